// The window model without a view: queues, posting and sending across
// threads, dialogs, controls, menus, accelerators, frames.
#include <gtest/gtest.h>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>
#include "platform/pmdos.h"
#include "platform/pmwin.h"

namespace {

struct Pm {
    HAB hab = 0;
    HMQ hmq = 0;
    Pm() {
        hab = WinInitialize(0);
        hmq = WinCreateMsgQueue(hab, 0);
    }
    ~Pm() {
        WinSetResponder(nullptr);
        WinDestroyMsgQueue(hmq);
        WinTerminate(hab);
    }
};

std::vector<ULONG> seen;
MRESULT EXPENTRY RecordProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_USER + 1) return MRFROMLONG(LONGFROMMP(mp1) * 2);
    seen.push_back(msg);
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

HWND MakeWindow() {
    WinRegisterClass(0, "Record", RecordProc, 0, 8);
    return WinCreateWindow(HWND_OBJECT, "Record", "", 0, 0, 0, 10, 10, 0, HWND_TOP, 7, nullptr, nullptr);
}

TEST(WindowModel, PostThenGetDispatchesInOrderAndQuitEndsLoop) {
    Pm pm;
    seen.clear();
    HWND h = MakeWindow();
    ASSERT_NE(h, 0u);
    WinPostMsg(h, WM_USER + 2, nullptr, nullptr);
    WinPostMsg(h, WM_USER + 3, nullptr, nullptr);
    WinPostMsg(h, WM_CLOSE, nullptr, nullptr);  // default processing posts WM_QUIT
    QMSG q;
    while (WinGetMsg(pm.hab, &q, 0, 0, 0)) WinDispatchMsg(pm.hab, &q);
    EXPECT_EQ(q.msg, (ULONG)WM_QUIT);
    std::vector<ULONG> want = {WM_CREATE, WM_USER + 2, WM_USER + 3, WM_CLOSE};
    EXPECT_EQ(seen, want);
    WinDestroyWindow(h);
    EXPECT_FALSE(WinIsWindow(pm.hab, h));
    EXPECT_FALSE(WinPostMsg(h, WM_USER, nullptr, nullptr));
}

HWND crossTarget;
std::atomic<ULONG> crossResult;
void SendFromWorker(ULONG) {
    HAB hab = WinInitialize(0);
    crossResult = LONGFROMMR(WinSendMsg(crossTarget, WM_USER + 1, MPFROMLONG(21), nullptr));
    WinTerminate(hab);
}

TEST(WindowModel, SendAcrossThreadsRunsOnOwnerWhileItWaits) {
    Pm pm;
    crossTarget = MakeWindow();
    crossResult = 0;
    TID tid;
    ASSERT_EQ(DosCreateThread(&tid, SendFromWorker, 0, 0, 8192), NO_ERROR);
    // The main thread only waits for the worker: the wait serves the send.
    ASSERT_EQ(DosWaitThread(&tid, DCWW_WAIT), NO_ERROR);
    EXPECT_EQ(crossResult.load(), 42u);
    WinDestroyWindow(crossTarget);
}

}  // namespace
