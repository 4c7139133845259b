// Kernel services: the layer lock, thread records, safe points, waits that
// keep serving cross-thread requests, threads, the critical section,
// sleeping and beeping, memory.
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <unordered_set>
#include "platform/pm_internal.h"

namespace pm {

// The layer's state is never destroyed: worker threads may still use it
// while the process exits.
std::mutex& lock = *new std::mutex;
// One condition variable serves all state changes, so every waiter must recheck its own condition
// after waking.
std::condition_variable& changed = *new std::condition_variable;
// 0 means that no thread is inside the critical section; real thread ids start at 1.
TID critOwner = 0;
static int critDepth = 0;
const PMVIEW* view = nullptr;
const PMRESPONDER* responder = nullptr;
static std::map<TID, ThreadRec*>& threads = *new std::map<TID, ThreadRec*>;  // lives to the end of the process
// Id 1 is reserved for the process's main thread, and numbers are not reused.
static TID nextTid = 2;
static thread_local ThreadRec* self = nullptr;
// True while the main thread sits in the view's waitEvents, where the condition variable cannot
// reach it.
static std::atomic<bool> mainWaiting{false};

uint64_t NowMs() {
    using namespace std::chrono;
    return (uint64_t)duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// On Linux the main thread's kernel id equals the process id.
static bool IsProcessMainThread() { return (pid_t)syscall(SYS_gettid) == getpid(); }

// Makes a record the first time a thread not started by DosCreateThread enters the layer. That
// first call takes the lock, so a caller already holding it must let go first, as SafePoint and
// WaitServing do.
ThreadRec* Self() {
    if (self) return self;
    std::lock_guard<std::mutex> g(lock);
    ThreadRec* t = new ThreadRec;
    t->tid = IsProcessMainThread() ? 1 : nextTid++;
    t->handle = pthread_self();
    t->linuxTid = (int)syscall(SYS_gettid);
    t->nice = getpriority(PRIO_PROCESS, 0);
    threads[t->tid] = t;
    self = t;
    return t;
}

ThreadRec* FindThread(TID tid) {
    auto it = threads.find(tid);
    return it == threads.end() ? nullptr : it->second;
}

// Call with the lock held after changing anything a waiter may test. It wakes the condition
// variable's waiters and, if needed, the main thread inside the view.
void Notify() {
    changed.notify_all();
    if (view && view->wake && mainWaiting.load()) view->wake();
}

static bool HeldOff(ThreadRec* me) {
    if (critOwner != 0 && critOwner != me->tid) return true;
    // A pending kill overrides suspension, so a suspended thread can still wake up and end.
    return me->ours && me->suspendCount > 0 && !me->killPending;
}

// Suspension, kills and critical sections act here, not at arbitrary instructions. Needs lk held
// and returns with it held once the thread may go on; the lock may have been dropped meanwhile, so
// state read earlier must be read again.
void SafePoint(Lock& lk) {
    ThreadRec* me = self;
    if (!me) {
        lk.unlock();
        me = Self();
        lk.lock();
    }
    for (;;) {
        if (me->ours && me->killPending) {
            // pthread_exit unwinds the stack, and the destructors of Withdraw and ThreadEnd take
            // the lock again themselves.
            lk.unlock();
            pthread_exit(nullptr);
        }
        if (!HeldOff(me)) return;
        // A thread held back by another's critical section still answers the
        // owner's requests, so the owner can send to it.
        if (me->queue && critOwner && !me->queue->calls.empty() &&
            me->queue->calls.front()->sender == critOwner) {
            ServeCalls(lk);
            continue;
        }
        changed.wait(lk);
    }
}

// The lock is free again on return, so callers lock it anew and cannot rely on state seen here.
void EnterLayer() {
    Self();
    Lock lk(lock);
    SafePoint(lk);
}

// Runs the requests other threads queued for this one, oldest first, and tells whether there were
// any. The lock is dropped around each request, which may itself enter the layer.
bool ServeCalls(Lock& lk) {
    ThreadRec* me = self;
    if (!me || !me->queue) return false;
    bool any = false;
    // The queue is tested again each round because a request may have destroyed it.
    while (me->queue && !me->queue->calls.empty()) {
        std::shared_ptr<CrossCall> c = me->queue->calls.front();
        // Taken off the queue before it runs, so a nested ServeCalls cannot run it twice; the
        // shared pointer keeps it alive if its sender is killed.
        me->queue->calls.pop_front();
        lk.unlock();
        MRESULT r = c->fn();
        lk.lock();
        c->result = r;
        c->done = true;
        any = true;
        Notify();
    }
    return any;
}

// When the main thread last let the view handle its events (repaints, the
// window manager's ping): a queue that never runs dry must not starve them.
static uint64_t lastViewTurn;
static const uint64_t ViewTurnMs = 100;

static void ViewTurn(Lock& lk, ULONG maxMs) {
    const PMVIEW* v = view;
    if (!v || !v->waitEvents) return;
    // Set before the lock is released, so that a Notify from then on also calls the view's wake.
    mainWaiting = true;
    lk.unlock();
    v->waitEvents(maxMs);
    lk.lock();
    mainWaiting = false;
    lastViewTurn = NowMs();
}

// Returns true once done() holds, false once the deadline, an absolute NowMs time, has passed; 0
// means no deadline. Each round handles kills and suspension, then queued requests, then an
// overdue view turn, before it tests done() with the lock held.
bool WaitServing(Lock& lk, const std::function<bool()>& done, uint64_t deadline) {
    // Self() may need the lock to make a record, so it is released first and taken back on the
    // next line.
    ThreadRec* me = self ? self : (lk.unlock(), Self());
    if (!lk.owns_lock()) lk.lock();
    bool viewed = me->tid == MAIN_THREAD_ID && view && view->waitEvents;
    for (;;) {
        SafePoint(lk);
        if (ServeCalls(lk)) continue;
        if (viewed && NowMs() - lastViewTurn >= ViewTurnMs) {
            ViewTurn(lk, 0);
            continue;
        }
        if (done()) return true;
        uint64_t now = NowMs();
        if (deadline && now >= deadline) return false;
        uint64_t waitMs = deadline ? deadline - now : 1000;
        if (viewed) {
            // Main thread waits are cut into slices of at most 50 ms: with 200 ms left it waits
            // 50, with 30 left it waits 30.
            ViewTurn(lk, (ULONG)(waitMs > 50 ? 50 : waitMs));
        } else {
            changed.wait_for(lk, std::chrono::milliseconds(waitMs));
        }
    }
}

MsgQueue* MainQueue() {
    ThreadRec* t = FindThread(1);
    return t ? t->queue : nullptr;
}

// Runs fn on the thread that owns q and returns its result, with lk held on return. Without a
// queue, or on the caller's own, fn runs in place with the lock released.
MRESULT CallOnQueue(Lock& lk, MsgQueue* q, std::function<MRESULT()> fn) {
    ThreadRec* me = self ? self : (lk.unlock(), Self());
    if (!lk.owns_lock()) lk.lock();
    if (!q || q->tid == me->tid) {
        lk.unlock();
        MRESULT r = fn();
        lk.lock();
        return r;
    }
    // Shared with the queue, so a sender killed while it waits leaves
    // nothing dangling behind it.
    auto call = std::make_shared<CrossCall>();
    call->fn = std::move(fn);
    call->sender = me->tid;
    q->calls.push_back(call);
    Notify();
    // The main thread may be inside the view's own modal loop rather than a
    // layer wait: the view is woken to run PmViewServe.
    if (q->tid == MAIN_THREAD_ID && view && view->wake && !mainWaiting.load()) view->wake();
    // Takes the request back if the sender leaves before it is done, which happens when
    // pthread_exit unwinds a killed thread. The lock may or may not be held then, so it is taken
    // only if needed and left as found.
    struct Withdraw {
        Lock& lk;
        std::shared_ptr<CrossCall>& call;
        MsgQueue* q;
        ~Withdraw() {
            if (call->done) return;
            bool relock = !lk.owns_lock();
            if (relock) lk.lock();
            auto& c = q->calls;
            c.erase(std::remove(c.begin(), c.end(), call), c.end());
            if (relock) lk.unlock();
        }
    } withdraw{lk, call, q};
    // The sender serves its own queue while it waits, so two threads sending to each other do not
    // deadlock.
    WaitServing(lk, [&] { return call->done; }, 0);
    return call->result;
}

// Needs the lock held. Waiting senders get a null result and are marked done, so their Withdraw
// returns without touching the deleted queue.
void ReleaseQueue(MsgQueue* q) {
    for (auto& c : q->calls) {
        c->result = nullptr;
        c->done = true;
    }
    q->calls.clear();
    Notify();
    delete q;
}

}  // namespace pm

using namespace pm;

// ---- Memory
static std::mutex& memLock = *new std::mutex;
// Blocks handed out and not yet freed; DosFreeMem refuses any other pointer.
static std::unordered_set<void*>& blocks = *new std::unordered_set<void*>;

APIRET DosAllocMem(PVOID* ppb, ULONG cb, ULONG flag) {
    (void)flag;
    if (!ppb) return ERROR_INVALID_PARAMETER;
    *ppb = nullptr;
    if (cb == 0) return ERROR_INVALID_PARAMETER;
    // The memory arrives zeroed, and flag has no effect.
    void* p = calloc(1, cb);
    if (!p) return ERROR_NOT_ENOUGH_MEMORY;
    {
        std::lock_guard<std::mutex> g(memLock);
        blocks.insert(p);
    }
    *ppb = p;
    return NO_ERROR;
}

APIRET DosFreeMem(PVOID pb) {
    {
        std::lock_guard<std::mutex> g(memLock);
        // The address leaves the set before free; the other way round, another thread could be
        // given the same address and have its entry erased.
        if (!blocks.erase(pb)) return ERROR_INVALID_PARAMETER;
    }
    free(pb);
    return NO_ERROR;
}

// ---- Threads
struct ThreadEnd {
    ThreadRec* t;
    // Runs when the thread function returns and when pthread_exit unwinds. A critical section
    // still held is released, or the other threads would be held off for good, and Notify lets
    // DosWaitThread see the end.
    ~ThreadEnd() {
        std::lock_guard<std::mutex> g(pm::lock);
        t->finished = true;
        if (critOwner == t->tid) {
            critOwner = 0;
            critDepth = 0;
        }
        if (t->queue) {
            DropQueue(t->queue);  // a thread that ended without WinDestroyMsgQueue
            t->queue = nullptr;
        }
        Notify();
    }
};

static int baseNice = getpriority(PRIO_PROCESS, 0);

static void ApplyPriority(ThreadRec* t) {
    // SCHED_OTHER and SCHED_IDLE both require a static priority of 0.
    sched_param sp{};
    pthread_setschedparam(t->handle, t->policy, &sp);
    setpriority(PRIO_PROCESS, t->linuxTid, t->nice);  // best effort: lowering nice may be refused
}

static void* ThreadStart(void* arg) {
    ThreadRec* t = (ThreadRec*)arg;
    // Set directly, so Self() does not make a second record for this thread.
    self = t;
    {
        std::lock_guard<std::mutex> g(pm::lock);
        // Stored here too, since the thread may run before pthread_create has filled in the
        // handle.
        t->handle = pthread_self();
        t->linuxTid = (int)syscall(SYS_gettid);
        if (t->priorityPending) ApplyPriority(t);
        else t->nice = getpriority(PRIO_PROCESS, 0);
    }
    // Must exist before the first safe point, so that a thread killed while still suspended is
    // also marked finished.
    ThreadEnd end{t};
    {
        Lock lk(pm::lock);
        SafePoint(lk);  // CREATE_SUSPENDED waits here
    }
    t->fn(t->param);
    return nullptr;
}

APIRET DosCreateThread(PTID ptid, PFNTHREAD pfn, ULONG param, ULONG flag, ULONG cbStack) {
    if (!ptid || !pfn) return ERROR_INVALID_PARAMETER;
    EnterLayer();
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    size_t deflt = 0;
    pthread_attr_getstacksize(&attr, &deflt);
    size_t want = cbStack;
    // The request can only raise the size: the result is at least the system default and at least
    // 1 MiB.
    if (want < deflt) want = deflt;
    if (want < 1024 * 1024) want = 1024 * 1024;
    pthread_attr_setstacksize(&attr, want);
    // Nobody joins these threads; DosWaitThread watches the finished flag instead.
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    ThreadRec* t = new ThreadRec;
    t->ours = true;
    t->fn = pfn;
    t->param = param;
    t->suspendCount = (flag & CREATE_SUSPENDED) ? 1 : 0;
    {
        std::lock_guard<std::mutex> g(pm::lock);
        t->tid = nextTid++;
        threads[t->tid] = t;
    }
    // Copied because the thread may end, and a waiter may delete its record, before this function
    // returns.
    TID tid = t->tid;
    int rc = pthread_create(&t->handle, &attr, ThreadStart, t);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        std::lock_guard<std::mutex> g(pm::lock);
        threads.erase(tid);
        delete t;
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    *ptid = tid;
    return NO_ERROR;
}

TID DosQueryThreadId() { return Self()->tid; }



// PRTYC_IDLETIME is SCHED_IDLE; PRTYC_REGULAR is SCHED_OTHER with the delta
// (-31..31, higher is more urgent) as a nice value from the process's own
// (0..+19 above it). Raising a thread above the process's priority needs a
// privilege we do not assume, so positive deltas stop at the process's level.
APIRET DosSetPriority(ULONG scope, ULONG ulClass, LONG delta, ULONG tid) {
    EnterLayer();
    if (scope != PRTYS_THREAD && scope != PRTYS_PROCESS && scope != PRTYS_PROCESSTREE)
        return ERROR_INVALID_PARAMETER;
    if (delta < -31 || delta > 31) return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> g(pm::lock);
    ThreadRec* t = tid == 0 ? self : FindThread(tid);
    if (!t || t->finished) return ERROR_INVALID_THREADID;
    int policy = SCHED_OTHER;
    int nice = t->nice;
    switch (ulClass) {
    case PRTYC_NOCHANGE: break;
    case PRTYC_IDLETIME: policy = SCHED_IDLE; break;
    case PRTYC_REGULAR:
    case PRTYC_TIMECRITICAL:
    // Negative deltas spread over 19 nice steps, rounded up: -1 gives (19 + 30) / 31 = 1, -10
    // gives 220 / 31 = 7, and -31 gives 619 / 31 = 19.
    case PRTYC_FOREGROUNDSERVER: nice = delta >= 0 ? baseNice : baseNice + (-delta * 19 + 30) / 31; break;
    default: return ERROR_INVALID_PARAMETER;
    }
    if (nice > 19) nice = 19;
    if (ulClass == PRTYC_NOCHANGE) policy = t->policy;
    t->policy = policy;
    t->nice = nice;
    if (t->linuxTid == 0) {
        t->priorityPending = true;  // not started yet: it applies this itself
        return NO_ERROR;
    }
    ApplyPriority(t);
    return NO_ERROR;
}

// *ptid names the thread, or 0 for any thread made by DosCreateThread, and receives the id of the
// one that ended. Each end is reported once, because reporting deletes the record.
APIRET DosWaitThread(PTID ptid, ULONG option) {
    if (!ptid) return ERROR_INVALID_PARAMETER;
    Self();
    Lock lk(pm::lock);
    SafePoint(lk);
    TID want = *ptid;
    auto findDone = [&]() -> ThreadRec* {
        if (want != 0) {
            ThreadRec* t = FindThread(want);
            return t && t->finished ? t : nullptr;
        }
        for (auto& [id, t] : threads)
            if (t->ours && t->finished) return t;
        return nullptr;
    };
    if (want != 0) {
        ThreadRec* t = FindThread(want);
        if (!t || t == self) return ERROR_INVALID_THREADID;
        if (!t->ours && !t->finished) return ERROR_INVALID_THREADID;
    }
    // A thread whose end was reported is gone: its id is no longer valid.
    auto report = [&](ThreadRec* t) {
        *ptid = t->tid;
        threads.erase(t->tid);
        delete t;
        return NO_ERROR;
    };
    if (option == DCWW_NOWAIT) {
        ThreadRec* t = findDone();
        if (!t) return 294;  // ERROR_THREAD_NOT_TERMINATED
        return report(t);
    }
    if (want == 0) {
        bool anyRunning = false;
        for (auto& [id, t] : threads)
            if (t->ours) anyRunning = true;
        if (!anyRunning) return ERROR_INVALID_THREADID;
    }
    // The second test ends the wait when another waiter has already removed the record; findDone
    // alone would never become true.
    WaitServing(lk, [&] { return findDone() != nullptr || (want && !FindThread(want)); }, 0);
    ThreadRec* t = findDone();
    return t ? report(t) : ERROR_INVALID_THREADID;  // another waiter took it
}

// The thread stops at its next safe point, not at once. Calls add up: two suspensions need two
// resumes.
APIRET DosSuspendThread(TID tid) {
    EnterLayer();
    std::lock_guard<std::mutex> g(pm::lock);
    ThreadRec* t = FindThread(tid);
    if (!t || !t->ours || t->finished) return ERROR_INVALID_THREADID;
    t->suspendCount++;
    Notify();
    return NO_ERROR;
}

APIRET DosResumeThread(TID tid) {
    EnterLayer();
    std::lock_guard<std::mutex> g(pm::lock);
    ThreadRec* t = FindThread(tid);
    if (!t || !t->ours || t->finished) return ERROR_INVALID_THREADID;
    if (t->suspendCount == 0) return 90;  // ERROR_NOT_FROZEN
    t->suspendCount--;
    Notify();
    return NO_ERROR;
}

APIRET DosKillThread(TID tid) {
    EnterLayer();
    Lock lk(pm::lock);
    ThreadRec* t = FindThread(tid);
    if (!t || !t->ours || t->finished) return ERROR_INVALID_THREADID;
    if (t == self) {
        lk.unlock();
        pthread_exit(nullptr);
    }
    // Only a mark: the thread ends at its next safe point, and Notify wakes it if it is waiting.
    t->killPending = true;
    Notify();
    return NO_ERROR;
}

APIRET DosEnterCritSec() {
    Self();
    Lock lk(pm::lock);
    SafePoint(lk);
    // SafePoint returns only when the section is free or already ours, so this never takes it from
    // another thread. Nested entries just raise critDepth.
    critOwner = self->tid;
    critDepth++;
    return NO_ERROR;
}

APIRET DosExitCritSec() {
    Self();
    std::lock_guard<std::mutex> g(pm::lock);
    if (critOwner != self->tid || critDepth == 0) return 486;  // ERROR_CRITSEC_UNDERFLOW
    if (--critDepth == 0) {
        critOwner = 0;
        Notify();
    }
    return NO_ERROR;
}

APIRET DosSleep(ULONG msec) {
    Self();
    Lock lk(pm::lock);
    SafePoint(lk);
    if (msec == 0) {
        lk.unlock();
        sched_yield();
        lk.lock();
        SafePoint(lk);
        return NO_ERROR;
    }
    // The condition is never true, so only the deadline ends the sleep; requests and view events
    // are still handled meanwhile.
    WaitServing(lk, [] { return false; }, NowMs() + msec);
    return NO_ERROR;
}

APIRET DosBeep(ULONG freq, ULONG dur) {
    EnterLayer();
    // Accepts 37 to 32767 Hz.
    if (freq < 0x25 || freq > 0x7fff) return 395;  // ERROR_INVALID_FREQUENCY
    const PMVIEW* v;
    {
        std::lock_guard<std::mutex> g(pm::lock);
        v = view;
    }
    if (v && v->beep) v->beep(freq, dur);
    return NO_ERROR;
}

BOOL WinAlarm(HWND hwndDesktop, ULONG rgfType) {
    (void)hwndDesktop;
    static const ULONG freq[] = {440, 880, 220};  // warning, note, error
    EnterLayer();
    // rgfType indexes freq directly, so larger values are refused before the lookup.
    if (rgfType > WA_ERROR) return FALSE;
    const PMVIEW* v;
    {
        std::lock_guard<std::mutex> g(pm::lock);
        v = view;
    }
    if (v && v->beep) v->beep(freq[rgfType], 100);
    return TRUE;
}
