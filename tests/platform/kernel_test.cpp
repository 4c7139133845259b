// Kernel services: semaphores and their time-outs, suspension and killing
// at safe points, the critical section against message dispatch, memory,
// priorities, file search with masks and packed dates, path mapping.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>
#include <string>
#include <thread>
#include <vector>
#include "platform/pmdos.h"
#include "platform/pmwin.h"
#include "tests/support/scratch.h"

namespace {

// Reads the monotonic clock, so a change of the system time cannot disturb a measurement. Just the
// difference of two readings means anything.
uint64_t Ms() {
    using namespace std::chrono;
    return (uint64_t)duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Creates a file of the given size and sets its times. A failed ASSERT returns from Touch alone,
// so the calling test goes on without the file.
void Touch(const std::string& path, size_t size, time_t mtime) {
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::string data(size, 'x');
    fwrite(data.data(), 1, size, f);
    fclose(f);
    // The times are set after fclose, because writing the data would stamp the file with the
    // current time again.
    utimbuf t{mtime, mtime};
    utime(path.c_str(), &t);
}

// ---- Memory and semaphores

TEST(Kernel, AllocMemIsZeroFilledAndFreeRejectsForeignPointers) {
    PVOID p = nullptr;
    ASSERT_EQ(DosAllocMem(&p, 100000, PAG_COMMIT | PAG_READ | PAG_WRITE), NO_ERROR);
    const BYTE* b = (const BYTE*)p;
    EXPECT_TRUE(std::all_of(b, b + 100000, [](BYTE v) { return v == 0; }));
    EXPECT_EQ(DosFreeMem(p), NO_ERROR);
    int local;
    // The address of a local variable was not handed out by DosAllocMem, so the call has to report
    // an error instead of freeing it.
    EXPECT_NE(DosFreeMem(&local), NO_ERROR);
    EXPECT_NE(DosAllocMem(&p, 0, PAG_COMMIT), NO_ERROR);
}

TEST(Kernel, EventSemaphorePostCountsAndResets) {
    HEV hev;
    ASSERT_EQ(DosCreateEventSem(nullptr, &hev, DC_SEM_SHARED, FALSE), NO_ERROR);
    // The start value 99 would show a query that reports success without writing the count.
    ULONG count = 99;
    EXPECT_EQ(DosQueryEventSem(hev, &count), NO_ERROR);
    EXPECT_EQ(count, 0u);
    // On a semaphore that is not posted the immediate form reports a time-out rather than blocking
    // the test.
    EXPECT_EQ(DosWaitEventSem(hev, SEM_IMMEDIATE_RETURN), (APIRET)ERROR_TIMEOUT);
    EXPECT_EQ(DosPostEventSem(hev), NO_ERROR);
    // The second post returns a code other than NO_ERROR but still counts, which is why the query
    // below gives 2.
    EXPECT_EQ(DosPostEventSem(hev), (APIRET)ERROR_ALREADY_POSTED);
    DosQueryEventSem(hev, &count);
    EXPECT_EQ(count, 2u);
    // The wait passes at once and leaves the semaphore posted: the reset after it still finds the
    // count of 2.
    EXPECT_EQ(DosWaitEventSem(hev, SEM_INDEFINITE_WAIT), NO_ERROR);
    // A reset hands back the posts gathered so far and clears them. A second one finds nothing to
    // clear and says so with its own code.
    EXPECT_EQ(DosResetEventSem(hev, &count), NO_ERROR);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(DosResetEventSem(hev, &count), (APIRET)ERROR_ALREADY_RESET);
    EXPECT_EQ(DosCloseEventSem(hev), NO_ERROR);
    EXPECT_EQ(DosPostEventSem(hev), (APIRET)ERROR_INVALID_HANDLE);

    ASSERT_EQ(DosCreateEventSem(nullptr, &hev, DC_SEM_SHARED, TRUE), NO_ERROR);
    EXPECT_EQ(DosWaitEventSem(hev, 10000), NO_ERROR);  // created posted: no wait
    DosCloseEventSem(hev);
}

// Shared between PostLater and the test below. It has to be created before the thread starts and
// closed after the thread has ended.
HEV lateSem;
void PostLater(ULONG) {
    // The delay gives the main thread time to enter its wait, so the post ends a wait already
    // under way.
    DosSleep(30);
    DosPostEventSem(lateSem);
}

TEST(Kernel, WaitTimesOutOrEndsEarlyWhenPosted) {
    ASSERT_EQ(DosCreateEventSem(nullptr, &lateSem, 0, FALSE), NO_ERROR);
    uint64_t t0 = Ms();
    EXPECT_EQ(DosWaitEventSem(lateSem, 60), (APIRET)ERROR_TIMEOUT);
    // Five milliseconds less than the 60 asked for, since both clock readings are cut to whole
    // milliseconds.
    EXPECT_GE(Ms() - t0, 55u);

    TID tid;
    ASSERT_EQ(DosCreateThread(&tid, PostLater, 0, 0, 8192), NO_ERROR);
    t0 = Ms();
    EXPECT_EQ(DosWaitEventSem(lateSem, 60000), NO_ERROR);
    // The bound is half the time-out, so a slow machine passes while a wait that missed the post
    // and ran its full 60 seconds fails.
    EXPECT_LT(Ms() - t0, 30000u);  // long before the time-out
    // Joins the thread before the close, because PostLater may still be inside DosPostEventSem
    // when the wait above returns.
    DosWaitThread(&tid, DCWW_WAIT);
    DosCloseEventSem(lateSem);
}

// ---- Threads at safe points

std::atomic<int> ticks;
// Set by a thread function that gets past its loop or its wait. The kill tests read it after
// joining the thread and expect it to be still false.
std::atomic<bool> pastLoop;
// Stays false during the test, so Ticker leaves its loop through the kill and not by itself.
std::atomic<bool> stopTicking;
void Ticker(ULONG) {
    while (!stopTicking) {
        ticks++;
        DosSleep(1);  // a safe point
    }
    pastLoop = true;
}

// Sleeps before reading, so that a tick already begun when the thread was stopped is included in
// the count.
int SettledTicks() {
    DosSleep(30);
    return ticks.load();
}

// Takes one thread through its states: created suspended, running, suspended, running again,
// killed. The shared flags are reset before the thread exists, so it cannot see values from an
// earlier test.
TEST(Kernel, SuspendResumeAndKillActAtSafePoints) {
    ticks = 0;
    pastLoop = false;
    stopTicking = false;
    TID tid;
    ASSERT_EQ(DosCreateThread(&tid, Ticker, 0, CREATE_SUSPENDED, 8192), NO_ERROR);
    EXPECT_EQ(SettledTicks(), 0);  // created suspended: not running yet
    ASSERT_EQ(DosResumeThread(tid), NO_ERROR);
    while (ticks < 3) DosSleep(1);

    ASSERT_EQ(DosSuspendThread(tid), NO_ERROR);
    // The reference count is taken 30 ms after the suspension. A thread still running would tick
    // about once a millisecond and soon exceed the single tick allowed below.
    int held = SettledTicks();
    // At most the tick already under way when the suspension came.
    EXPECT_LE(SettledTicks() - held, 1);
    // Measured against the same reference, not the previous reading: over both pauses together the
    // count may grow by one at most.
    EXPECT_LE(SettledTicks() - held, 1);
    // The loop after this waits for three ticks beyond held, one of which might be the late tick.
    // With held at 5 it ends at 8, which takes a thread that really runs again.
    EXPECT_EQ(DosResumeThread(tid), NO_ERROR);
    while (ticks <= held + 2) DosSleep(1);

    ASSERT_EQ(DosKillThread(tid), NO_ERROR);
    EXPECT_EQ(DosWaitThread(&tid, DCWW_WAIT), NO_ERROR);
    EXPECT_FALSE(pastLoop.load());  // it ended inside its loop
    // Once the thread has been waited for its identifier is no longer valid, for resuming as well
    // as for a wait that does not block.
    EXPECT_EQ(DosResumeThread(tid), (APIRET)ERROR_INVALID_THREADID);
    EXPECT_EQ(DosWaitThread(&tid, DCWW_NOWAIT), (APIRET)ERROR_INVALID_THREADID);
}

// Nobody posts this semaphore, so the kill is the one way out of the wait in KillWhileWaiting.
HEV never;
void KillWhileWaiting(ULONG) {
    // Tells the test that the thread is running and about to wait.
    ticks = 1;
    DosWaitEventSem(never, SEM_INDEFINITE_WAIT);
    pastLoop = true;
}

TEST(Kernel, KillEndsAThreadBlockedInAWait) {
    ticks = 0;
    pastLoop = false;
    ASSERT_EQ(DosCreateEventSem(nullptr, &never, 0, FALSE), NO_ERROR);
    TID tid;
    ASSERT_EQ(DosCreateThread(&tid, KillWhileWaiting, 0, 0, 8192), NO_ERROR);
    while (ticks == 0) DosSleep(1);
    // The thread may be just before its wait or already in it. In both cases it has to end without
    // reaching the line that sets pastLoop.
    ASSERT_EQ(DosKillThread(tid), NO_ERROR);
    EXPECT_EQ(DosWaitThread(&tid, DCWW_WAIT), NO_ERROR);
    EXPECT_FALSE(pastLoop.load());
    EXPECT_EQ(DosCloseEventSem(never), NO_ERROR);  // the killed waiter no longer holds it
}

// inCrit is true just while the section is held. critEntered stays true afterwards, so a thread
// spinning on it cannot miss the moment.
std::atomic<bool> inCrit, critEntered;
void HoldCritSec(ULONG) {
    DosEnterCritSec();
    critEntered = true;
    inCrit = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(80));  // program code, no layer call
    // Cleared before the section is left: a thread let go by DosExitCritSec must already read
    // false, or it would be counted as having run inside.
    inCrit = false;
    DosExitCritSec();
}

// Counts both kinds of breach: the window procedure running while the section is held, and
// LayerCaller getting through its DosSleep too early.
std::atomic<int> dispatchedInCrit;
std::atomic<int> dispatched;
MRESULT EXPENTRY CritProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_USER) {
        dispatched++;
        if (inCrit) dispatchedInCrit++;
        return nullptr;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// Spins with the standard yield, which is no layer call, until the section is owned. The DosSleep
// after that is the call expected to be held back.
void LayerCaller(ULONG) {
    while (!critEntered) std::this_thread::yield();
    DosSleep(0);  // held back while the critical section is owned
    if (inCrit) dispatchedInCrit++;
}

TEST(Kernel, CriticalSectionHoldsOffDispatchAndOtherThreadsLayerCalls) {
    HAB hab = WinInitialize(0);
    HMQ hmq = WinCreateMsgQueue(hab, 0);
    WinRegisterClass(hab, "Crit", CritProc, 0, 0);
    HWND h = WinCreateWindow(HWND_OBJECT, "Crit", "", 0, 0, 0, 0, 0, 0, HWND_TOP, 1, nullptr, nullptr);
    // Reset before the threads are created, as both of them act on these flags at once.
    inCrit = critEntered = false;
    dispatchedInCrit = dispatched = 0;
    TID holder, caller;
    // The caller is created first, so it exists before the holder can take the section.
    ASSERT_EQ(DosCreateThread(&caller, LayerCaller, 0, 0, 8192), NO_ERROR);
    ASSERT_EQ(DosCreateThread(&holder, HoldCritSec, 0, 0, 8192), NO_ERROR);
    while (!critEntered) std::this_thread::yield();
    // Posting is a layer call too, so it waits; the dispatch must not run
    // the procedure while the section is held.
    WinPostMsg(h, WM_USER, nullptr, nullptr);
    QMSG q;
    ASSERT_TRUE(WinGetMsg(hab, &q, 0, 0, 0));
    WinDispatchMsg(hab, &q);
    // Both threads are joined before the counters are read, so neither can still change them.
    DosWaitThread(&holder, DCWW_WAIT);
    DosWaitThread(&caller, DCWW_WAIT);
    // Shows that the message did arrive. Without this, the zero expected below could also mean
    // that nothing was dispatched.
    EXPECT_EQ(dispatched.load(), 1);
    EXPECT_EQ(dispatchedInCrit.load(), 0);
    EXPECT_EQ(DosExitCritSec(), 486u);  // not owned
    WinDestroyWindow(h);
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
}

std::atomic<int> observedPolicy, observedNice;
// Changes the priority of the calling thread and reads the result from inside it, because on Linux
// the policy and the nice value belong to the single thread. A non-zero argument selects the idle
// class.
void SetOwnPriority(ULONG idle) {
    DosSetPriority(PRTYS_THREAD, idle ? PRTYC_IDLETIME : PRTYC_REGULAR, idle ? 0 : -31, 0);
    observedPolicy = sched_getscheduler(0);
    observedNice = getpriority(PRIO_PROCESS, 0);
}

TEST(Kernel, PrioritiesMapToIdleSchedulingAndNiceValues) {
    // The nice value the test was started with. The expected result is relative to it, so the test
    // also holds when run under nice.
    int base = getpriority(PRIO_PROCESS, 0);
    TID tid;
    ASSERT_EQ(DosCreateThread(&tid, SetOwnPriority, 1, 0, 8192), NO_ERROR);
    DosWaitThread(&tid, DCWW_WAIT);
    EXPECT_EQ(observedPolicy.load(), SCHED_IDLE);
    ASSERT_EQ(DosCreateThread(&tid, SetOwnPriority, 0, 0, 8192), NO_ERROR);
    DosWaitThread(&tid, DCWW_WAIT);
    EXPECT_EQ(observedPolicy.load(), SCHED_OTHER);
    // The lowest regular priority adds 19 to the nice value, capped at 19: a base of 0 gives 19,
    // and a base of -5 gives 14.
    EXPECT_EQ(observedNice.load(), std::min(19, base + 19));
    EXPECT_EQ(DosSetPriority(PRTYS_THREAD, PRTYC_REGULAR, 0, 999999), (APIRET)ERROR_INVALID_THREADID);
}

// ---- File search

struct Entry {
    std::string name;
    ULONG attr;
    ULONG size;
    FDATE date;
};

// Runs one find call for up to `max` entries and walks the packed buffer.
APIRET Find(const std::string& pattern, ULONG attr, std::vector<Entry>* out, ULONG max = 1000,
            ULONG cb = 286000) {
    std::vector<BYTE> buf(cb);
    HDIR h = HDIR_CREATE;
    // Passes the most entries wanted and comes back with the number found.
    ULONG n = max;
    APIRET rc = DosFindFirst(pattern.c_str(), &h, attr, buf.data(), cb, &n, FIL_STANDARD);
    // On an error nothing is added to out, and the code goes back to the caller for comparison.
    if (rc != NO_ERROR) return rc;
    BYTE* p = buf.data();
    for (ULONG i = 0; i < n; i++) {
        FILEFINDBUF3* e = (FILEFINDBUF3*)p;
        out->push_back({std::string(e->achName, e->cchName), e->attrFile, e->cbFile, e->fdateLastWrite});
        // The offset counts from the current entry and is 0 in the last one. A zero any earlier
        // would make the loop read the same entry again, which the check below reports.
        p += e->oNextEntryOffset;
        if (!e->oNextEntryOffset) {
            EXPECT_EQ(i + 1, n);
        }
    }
    DosFindClose(h);
    return rc;
}

std::vector<std::string> Names(const std::vector<Entry>& v) {
    std::vector<std::string> n;
    for (const Entry& e : v) n.push_back(e.name);
    return n;
}

TEST(Kernel, FindMatchesMasksCaseInsensitivelyWithAttributesSizesAndPackedDates) {
    testsupport::ScratchDir scratch("pixoran-kernel");
    std::string dir = scratch.path;
    struct tm when{};
    // struct tm counts years from 1900 and months from 0, so this is 12 December 2021. With
    // tm_isdst at -1, mktime works out daylight saving itself.
    when.tm_year = 2021 - 1900;
    when.tm_mon = 11;
    when.tm_mday = 12;
    when.tm_hour = 10;
    when.tm_isdst = -1;
    time_t t = mktime(&when);
    Touch(dir + "/a.GIF", 3, t);
    Touch(dir + "/b.gif", 5, t);
    Touch(dir + "/c.jpg", 7, t);
    Touch(dir + "/README", 1, t);
    Touch(dir + "/.hidden", 1, t);
    mkdir((dir + "/sub").c_str(), 0755);

    std::string dos = PosixPathToDos(dir.c_str());
    // A mask is tried with an attribute filter. "*.*" also finds README, which has no dot.
    // FILE_HIDDEN and FILE_DIRECTORY add entries to the plain files, while MUST_HAVE_DIRECTORY
    // leaves nothing but directories.
    struct Case {
        const char* mask;
        ULONG attr;
        std::vector<std::string> want;
    } cases[] = {
        {"*.gif", FILE_NORMAL, {"a.GIF", "b.gif"}},
        {"?.GiF", FILE_NORMAL, {"a.GIF", "b.gif"}},
        {"*.*", FILE_NORMAL, {"a.GIF", "b.gif", "c.jpg", "README"}},
        {"*", FILE_NORMAL, {"a.GIF", "b.gif", "c.jpg", "README"}},
        {"*", FILE_HIDDEN, {".hidden", "a.GIF", "b.gif", "c.jpg", "README"}},
        {"*", MUST_HAVE_DIRECTORY | FILE_DIRECTORY, {".", "..", "sub"}},
        {"*", MUST_HAVE_DIRECTORY, {".", "..", "sub"}},
        {"*", FILE_DIRECTORY, {".", "..", "a.GIF", "b.gif", "c.jpg", "README", "sub"}},
        {"readme", FILE_NORMAL, {"README"}},
    };
    for (const Case& c : cases) {
        std::vector<Entry> got;
        EXPECT_EQ(Find(dos + "\\" + c.mask, c.attr, &got), NO_ERROR) << c.mask;
        std::vector<std::string> names = Names(got);
        // Both lists are sorted, so the test does not depend on the order in which the directory
        // is read.
        std::sort(names.begin(), names.end());
        std::vector<std::string> want = c.want;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(names, want) << c.mask;
    }

    std::vector<Entry> got;
    ASSERT_EQ(Find(dos + "\\b.gif", 0, &got), NO_ERROR);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].size, 5u);
    EXPECT_EQ(got[0].attr & FILE_DIRECTORY, 0u);
    // The packed year counts from 1980, so 2021 is 41. The month counts from 1, so 11 in struct tm
    // becomes 12.
    EXPECT_EQ(got[0].date.year, 41);
    EXPECT_EQ(got[0].date.month, 12);
    EXPECT_EQ(got[0].date.day, 12);

    got.clear();
    // A directory without a match and a missing directory give different codes.
    EXPECT_EQ(Find(dos + "\\*.png", 0, &got), (APIRET)ERROR_NO_MORE_FILES);
    EXPECT_EQ(Find(dos + "\\nodir\\*.gif", 0, &got), (APIRET)ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(Find(dos + "\\*", 0, &got, 1000, 8), 111u);  // no room for one entry

    // One entry at a time through DosFindNext.
    BYTE buf[sizeof(FILEFINDBUF3)];
    HDIR h = HDIR_CREATE;
    ULONG n = 1;
    std::set<std::string> seen;
    ASSERT_EQ(DosFindFirst((dos + "\\*").c_str(), &h, 0, buf, sizeof buf, &n, FIL_STANDARD), NO_ERROR);
    do {
        seen.insert(((FILEFINDBUF3*)buf)->achName);
        // The count is both input and output, so it has to be set again before each DosFindNext.
        n = 1;
    } while (DosFindNext(h, buf, sizeof buf, &n) == NO_ERROR);
    EXPECT_EQ(seen.size(), 4u);
    EXPECT_EQ(DosFindClose(h), NO_ERROR);
    EXPECT_EQ(DosFindClose(h), (APIRET)ERROR_INVALID_HANDLE);

}

// ---- Paths, drives and directories

TEST(Kernel, PathMappingBothWays) {
    // The drive letter may have either case, and both kinds of slash separate. In the third row
    // ".." cancels "a" and "." is dropped, leaving /b/c. A relative name stays relative.
    struct {
        const char* dos;
        const char* posix;
    } toPosix[] = {
        {"C:\\tmp\\x.gif", "/tmp/x.gif"},
        {"c:\\", "/"},
        {"C:\\a\\..\\b\\.\\c", "/b/c"},
        {"C:/mixed\\slashes", "/mixed/slashes"},
        {"/already/posix", "/already/posix"},
        {"rel\\name.gif", "rel/name.gif"},
    };
    for (auto& c : toPosix) EXPECT_EQ(DosPathToPosix(c.dos), c.posix) << c.dos;
    // A drive without a mapping gives an empty string.
    EXPECT_EQ(DosPathToPosix("Q:\\unmapped"), "");

    struct {
        const char* posix;
        const char* dos;
    } toDos[] = {
        {"/tmp/x.gif", "C:\\tmp\\x.gif"},
        {"/", "C:\\"},
        {"/a/../b//c/", "C:\\b\\c"},
    };
    for (auto& c : toDos) EXPECT_EQ(PosixPathToDos(c.posix), c.dos) << c.posix;

    char cwd[4096];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    // In the root directory the base is left empty, otherwise the expected path would begin with
    // two slashes.
    std::string base = strcmp(cwd, "/") == 0 ? "" : cwd;
    EXPECT_EQ(DosPathToPosix(PosixPathToDos("rel.gif").c_str()), base + "/rel.gif");

    std::string prog = DosProgramPath();
    EXPECT_EQ(prog.substr(0, 3), "C:\\");
    EXPECT_NE(prog.find("test_platform"), std::string::npos);
}

// Runs in a child process: the drive map is read once per process.
void CheckMappedDrives() {
    bool ok;
    {  // removed before the exit, which runs no destructors
        testsupport::ScratchDir scratch("pixoran-kernel");
        std::string dir = scratch.path;
        // The lower-case letter is accepted. The entry without an equals sign and the one with a
        // relative path are dropped, as the drive map below shows.
        setenv("PIXORAN_DRIVES", ("d=" + dir + ";bad;E=relative").c_str(), 1);
        ULONG disk, map;
        DosQueryCurrentDisk(&disk, &map);
        // Bit 0 stands for A:, so bits 2 and 3 are C: and D:.
        ok = map == ((1u << 2) | (1u << 3));
        ok &= DosPathToPosix("D:\\pics\\a.gif") == dir + "/pics/a.gif";
        // The directory can be reached through C: as well, but the mapped drive has to win on the
        // way back.
        ok &= PosixPathToDos((dir + "/pics/a.gif").c_str()) == "D:\\pics\\a.gif";
        // Drives are numbered from 1 here: 4 is D:, and 5 is E:, whose entry was dropped.
        ok &= DosSetDefaultDisk(4) == NO_ERROR;
        ok &= DosSetDefaultDisk(5) == ERROR_INVALID_DRIVE;
        DosQueryCurrentDisk(&disk, &map);
        ok &= disk == 4;
    }
    // The result leaves the child as its exit code, which EXPECT_EXIT compares with 0.
    exit(ok ? 0 : 1);
}

TEST(Kernel, FurtherDrivesMapThroughTheEnvironment) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process, whatever ran before
    EXPECT_EXIT(CheckMappedDrives(), ::testing::ExitedWithCode(0), "");
}

TEST(Kernel, CurrentDirectoryAndDelete) {
    testsupport::ScratchDir scratch("pixoran-kernel");
    std::string dir = scratch.path;
    mkdir((dir + "/sub").c_str(), 0755);
    Touch(dir + "/sub/f.txt", 2, time(nullptr));
    ULONG disk, map;
    DosQueryCurrentDisk(&disk, &map);
    EXPECT_EQ(disk, 3u);  // C:
    EXPECT_TRUE(map & (1u << 2));

    std::string dos = PosixPathToDos(dir.c_str());
    ASSERT_EQ(DosSetCurrentDir(dos.c_str()), NO_ERROR);
    ASSERT_EQ(DosSetCurrentDir("sub"), NO_ERROR);  // relative to the current one
    BYTE buf[CCHMAXPATH];
    ULONG cb = sizeof buf;
    ASSERT_EQ(DosQueryCurrentDir(0, buf, &cb), NO_ERROR);
    EXPECT_EQ(std::string("C:\\") + (char*)buf, dos + "\\sub");  // reported without the leading backslash
    // Two bytes cannot hold the path, so the call has to fail instead of cutting it short.
    cb = 2;
    EXPECT_EQ(DosQueryCurrentDir(0, buf, &cb), 111u);
    // A failed change must leave the current directory alone, because the relative open below
    // still relies on it.
    EXPECT_EQ(DosSetCurrentDir("C:\\no\\such\\dir"), (APIRET)ERROR_PATH_NOT_FOUND);

    FILE* f = DosFOpen("f.txt", "rb");  // relative names follow the current directory
    ASSERT_NE(f, nullptr);
    fclose(f);
    EXPECT_EQ(DosDelete((dos + "\\sub\\f.txt").c_str()), NO_ERROR);
    EXPECT_EQ(DosDelete((dos + "\\sub\\f.txt").c_str()), (APIRET)ERROR_FILE_NOT_FOUND);
    // DosDelete removes files and refuses a directory.
    EXPECT_EQ(DosDelete((dos + "\\sub").c_str()), (APIRET)ERROR_ACCESS_DENIED);
    // The current directory belongs to the whole process, so the test leaves the scratch directory
    // before that is removed.
    DosSetCurrentDir("C:\\");
}

}  // namespace

namespace {
std::atomic<bool> priorityGo;
// Holds the thread in its own code until the test lets it go, then reads the policy it really runs
// under.
void WaitThenObserve(ULONG) {
    while (!priorityGo) std::this_thread::yield();
    observedPolicy = sched_getscheduler(0);
}

TEST(Kernel, PriorityOfAThreadJustCreatedIsApplied) {
    priorityGo = false;
    TID tid;
    ASSERT_EQ(DosCreateThread(&tid, WaitThenObserve, 0, CREATE_SUSPENDED, 8192), NO_ERROR);
    // The thread is still suspended here, so the priority has to take hold before its function has
    // run.
    EXPECT_EQ(DosSetPriority(PRTYS_THREAD, PRTYC_IDLETIME, -2, tid), NO_ERROR);
    DosResumeThread(tid);
    priorityGo = true;
    DosWaitThread(&tid, DCWW_WAIT);
    EXPECT_EQ(observedPolicy.load(), SCHED_IDLE);
}
}  // namespace
