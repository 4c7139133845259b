// Event semaphores. A wait on the main thread keeps serving the requests
// of worker threads (see WaitServing).
#include "platform/pm_internal.h"

using namespace pm;

namespace {
// All fields are read and changed with pm::lock held.
struct EventSem {
    bool posted = false;
    ULONG postCount = 0;
    int waiters = 0;
    bool closed = false;
};
std::map<HEV, EventSem*>& sems = *new std::map<HEV, EventSem*>;  // lives to the end of the process
// Handles count up from 0x100 and are not reused after a close, so a stale handle finds no entry
// in the map.
HEV nextSem = 0x100;

EventSem* Sem(HEV h) {
    auto it = sems.find(h);
    return it == sems.end() || it->second->closed ? nullptr : it->second;
}
}  // namespace

APIRET DosCreateEventSem(PCSZ name, PHEV phev, ULONG attr, BOOL32 state) {
    (void)name;
    (void)attr;
    if (!phev) return ERROR_INVALID_PARAMETER;
    EnterLayer();
    std::lock_guard<std::mutex> g(pm::lock);
    EventSem* s = new EventSem;
    s->posted = state != 0;
    HEV h = nextSem++;
    sems[h] = s;
    *phev = h;
    return NO_ERROR;
}

APIRET DosCloseEventSem(HEV hev) {
    EnterLayer();
    std::lock_guard<std::mutex> g(pm::lock);
    EventSem* s = Sem(hev);
    if (!s) return ERROR_INVALID_HANDLE;
    // A thread in DosWaitEventSem still holds the raw pointer, so deleting the semaphore under it
    // would leave its wait test reading freed memory.
    if (s->waiters > 0) return 301;  // ERROR_SEM_BUSY
    sems.erase(hev);
    delete s;
    return NO_ERROR;
}

APIRET DosPostEventSem(HEV hev) {
    EnterLayer();
    std::lock_guard<std::mutex> g(pm::lock);
    EventSem* s = Sem(hev);
    if (!s) return ERROR_INVALID_HANDLE;
    // Posts are counted even when the semaphore is already posted: three posts and then a reset
    // hand back 3.
    s->postCount++;
    bool was = s->posted;
    s->posted = true;
    Notify();
    return was ? ERROR_ALREADY_POSTED : NO_ERROR;
}

APIRET DosResetEventSem(HEV hev, PULONG pulPostCt) {
    EnterLayer();
    std::lock_guard<std::mutex> g(pm::lock);
    EventSem* s = Sem(hev);
    if (!s) return ERROR_INVALID_HANDLE;
    if (pulPostCt) *pulPostCt = s->postCount;
    bool was = s->posted;
    s->posted = false;
    s->postCount = 0;
    return was ? NO_ERROR : ERROR_ALREADY_RESET;
}

APIRET DosWaitEventSem(HEV hev, ULONG msec) {
    Self();
    Lock lk(pm::lock);
    SafePoint(lk);
    EventSem* s = Sem(hev);
    if (!s) return ERROR_INVALID_HANDLE;
    // A wait leaves the semaphore posted, so later waits also return at once until
    // DosResetEventSem is called.
    if (s->posted) return NO_ERROR;
    if (msec == SEM_IMMEDIATE_RETURN) return ERROR_TIMEOUT;
    // The value 0 stands for no deadline; otherwise the deadline is an absolute time in
    // milliseconds.
    uint64_t deadline = msec == SEM_INDEFINITE_WAIT ? 0 : NowMs() + msec;
    // Declared after lk, so it is destroyed first and the count goes down before lk gives up the
    // lock. DosCloseEventSem relies on this count.
    struct Waiting {
        EventSem* s;
        Waiting(EventSem* e) : s(e) { s->waiters++; }
        ~Waiting() { s->waiters--; }  // also when the thread is killed in the wait
    } waiting(s);
    bool ok = WaitServing(lk, [&] { return s->posted; }, deadline);
    return ok ? NO_ERROR : ERROR_TIMEOUT;
}

APIRET DosQueryEventSem(HEV hev, PULONG pulPostCt) {
    EnterLayer();
    std::lock_guard<std::mutex> g(pm::lock);
    EventSem* s = Sem(hev);
    if (!s) return ERROR_INVALID_HANDLE;
    if (!pulPostCt) return ERROR_INVALID_PARAMETER;
    *pulPostCt = s->postCount;
    return NO_ERROR;
}
