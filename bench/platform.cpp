// The platform layer's hot paths: a posted message through the loop, a
// message sent to another thread's window, a directory read with one find
// call, and a list box filled with sorted insertion.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include "platform/pmdos.h"
#include "platform/pmwin.h"

namespace {

// Answers WM_USER with its first parameter plus one, so 1 comes back as 2. Everything else goes to
// the default procedure.
MRESULT EXPENTRY CountProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_USER) return MRFROMLONG(LONGFROMMP(mp1) + 1);
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// Sets up what a thread needs to receive messages, each step relying on the one before, and takes
// it down in reverse order. The window is a child of HWND_OBJECT, so nothing is displayed.
struct Pm {
    HAB hab;
    HMQ hmq;
    HWND hwnd;
    Pm() {
        hab = WinInitialize(0);
        hmq = WinCreateMsgQueue(hab, 0);
        WinRegisterClass(hab, "Count", CountProc, 0, 0);
        hwnd = WinCreateWindow(HWND_OBJECT, "Count", "", 0, 0, 0, 0, 0, 0, HWND_TOP, 1, nullptr, nullptr);
    }
    ~Pm() {
        WinDestroyWindow(hwnd);
        WinDestroyMsgQueue(hmq);
        WinTerminate(hab);
    }
};

void BM_PostGetDispatch(benchmark::State& state) {
    Pm pm;
    QMSG q;
    for (auto _ : state) {
        // One message is posted and one taken in each round, so the queue does not grow and
        // WinGetMsg finds a message waiting.
        WinPostMsg(pm.hwnd, WM_USER, MPFROMLONG(1), nullptr);
        WinGetMsg(pm.hab, &q, 0, 0, 0);
        benchmark::DoNotOptimize(WinDispatchMsg(pm.hab, &q));
    }
}
BENCHMARK(BM_PostGetDispatch);

// The target handle is set before the worker starts and can be a plain variable. The other two
// change while both threads run and are therefore atomic.
HWND target;
std::atomic<long> sent;
std::atomic<bool> stop;
void Sender(ULONG) {
    HAB hab = WinInitialize(0);
    while (!stop) {
        WinSendMsg(target, WM_USER, MPFROMLONG(1), nullptr);
        // Counted only after WinSendMsg has returned, so a higher count means that a whole round
        // trip has ended.
        sent++;
    }
    WinTerminate(hab);
}

// Round trips of a message sent by a worker to a main-thread window that
// the main thread serves while it waits.
void BM_CrossThreadSend(benchmark::State& state) {
    Pm pm;
    target = pm.hwnd;
    stop = false;
    sent = 0;
    TID tid;
    DosCreateThread(&tid, Sender, 0, 0, 8192);
    long before = 0;
    for (auto _ : state) {
        // The round lasts until the count differs from this reading: from 5, it ends once 6 or
        // more is seen. Peeking with PM_NOREMOVE keeps the main thread answering meanwhile.
        before = sent;
        QMSG q;
        while (sent == before) WinPeekMsg(pm.hab, &q, 0, 0, 0, PM_NOREMOVE);  // serves the sends
    }
    stop = true;
    DosWaitThread(&tid, DCWW_WAIT);
}
BENCHMARK(BM_CrossThreadSend);

void BM_FindThousandFiles(benchmark::State& state) {
    char tmpl[] = "/tmp/pixoran_bench_XXXXXX";
    std::string dir = mkdtemp(tmpl);
    for (int i = 0; i < 1000; i++) {
        std::string p = dir + "/file" + std::to_string(i) + (i % 2 ? ".gif" : ".jpg");
        FILE* f = fopen(p.c_str(), "wb");
        fclose(f);
    }
    // The pattern is in upper case and the files end in .gif, so matching has to ignore case to
    // find the 500 odd-numbered ones.
    std::string pattern = PosixPathToDos(dir.c_str()) + "\\*.GIF";
    std::vector<BYTE> buf(286000);
    for (auto _ : state) {
        // Both the handle and the count are set again in each round because DosFindFirst
        // overwrites them. The count goes in as the most entries wanted and comes back as the
        // number found.
        HDIR h = HDIR_SYSTEM;
        ULONG n = 1000;
        DosFindFirst(pattern.c_str(), &h, 0, buf.data(), (ULONG)buf.size(), &n, FIL_STANDARD);
        DosFindClose(h);
        benchmark::DoNotOptimize(n);
    }
    std::string cmd = "rm -rf " + dir;
    (void)!system(cmd.c_str());
}
BENCHMARK(BM_FindThousandFiles);

void BM_ListBoxSortedInsert(benchmark::State& state) {
    Pm pm;
    HWND lb = WinCreateWindow(pm.hwnd, WC_LISTBOX, "", 0, 0, 0, 0, 0, pm.hwnd, HWND_TOP, 2, nullptr, nullptr);
    char text[32];
    for (auto _ : state) {
        WinSendMsg(lb, LM_DELETEALL, nullptr, nullptr);
        for (int i = 0; i < state.range(0); i++) {
            // 7919 and 10007 are different primes, so the texts do not repeat within 1000 items.
            // They arrive unsorted, as item0, item7919, item5831, which makes the insertions land
            // all over the list.
            snprintf(text, sizeof text, "item%d", (i * 7919) % 10007);
            WinSendMsg(lb, LM_INSERTITEM, MPFROMSHORT(LIT_SORTASCENDING), MPFROMP(text));
        }
    }
}
BENCHMARK(BM_ListBoxSortedInsert)->Arg(1000);

}  // namespace
