// The message loop (WinGetMsg, WinPeekMsg, WinDispatchMsg), timers, the
// default window procedure, focus and activation.
#include <algorithm>
#include "platform/pm_internal.h"

using namespace pm;

namespace {
// Both handles are guarded by pm::lock and are shared by all queues. 0 means that no window has
// the focus or is active.
HWND focus = 0;
HWND active = 0;

// The window filter also lets through messages for descendants of that window. A range of 0 to 0
// stands for all messages, otherwise both ends are included.
bool Matches(const QMSG& m, HWND filter, ULONG first, ULONG last) {
    if (filter && m.hwnd != filter && !IsDescendant(m.hwnd, filter)) return false;
    if (first == 0 && last == 0) return true;
    return m.msg >= first && m.msg <= last;
}

// Takes (or peeks) the first matching message, a due timer second; lock held.
bool Take(MsgQueue* q, HWND filter, ULONG first, ULONG last, QMSG* out, bool remove) {
    for (auto it = q->posted.begin(); it != q->posted.end(); ++it) {
        if (!Matches(*it, filter, first, last)) continue;
        *out = *it;
        if (remove) q->posted.erase(it);
        return true;
    }
    uint64_t now = NowMs();
    for (Timer& t : q->timers) {
        if (t.due > now) continue;
        QMSG m{t.hwnd, WM_TIMER, MPFROMSHORT(t.id), nullptr, (ULONG)now, {0, 0}, 0};
        if (!Matches(m, filter, first, last)) continue;
        *out = m;
        // The next tick counts from now, not from the missed due time, so late ticks are not made
        // up. With an interval of 100, due at 1000 and taken at 1350, there is one WM_TIMER and
        // the next is due at 1450.
        if (remove) t.due = now + t.interval;
        return true;
    }
    // Headless: paint invalid visible windows of program classes.
    if (!view && (filter == 0) && (first == 0 || (first <= WM_PAINT && WM_PAINT <= last))) {
        for (auto& [h, w] : windows) {
            if (w->queue != q || !w->invalid || w->kind != K_USER) continue;
            bool visible = true;
            // A window is painted only if it and all its ancestors have WS_VISIBLE. A hidden one
            // stays invalid and is found once it is shown.
            for (Window* a = w; a; a = Win(a->parent))
                if (!(a->style & WS_VISIBLE)) visible = false;
            if (!visible) continue;
            *out = QMSG{h, WM_PAINT, nullptr, nullptr, (ULONG)now, {0, 0}, 0};
            if (remove) w->invalid = false;  // the update rectangle stays for WinBeginPaint
            return true;
        }
    }
    return false;
}

// Input for a window that is disabled, or inside a disabled one (the owner
// of a modal dialog or message box), is not delivered: keys typed ahead, mouse
// clicks, and commands chosen from its menus or accelerators before the
// dialog came up are dropped, so no command of the owner runs behind the
// dialog. Lock held.
bool InputRefused(const QMSG& m) {
    bool input = m.msg == WM_CHAR || m.msg == WM_CONTEXTMENU || (m.msg >= WM_MOUSEMOVE && m.msg <= WM_BUTTON3DBLCLK);
    // Only commands from a menu or an accelerator count as input. A WM_COMMAND from another
    // source, such as a control or the program itself, is still delivered.
    if ((m.msg == WM_COMMAND || m.msg == WM_SYSCOMMAND) &&
        (SHORT1FROMMP(m.mp2) == CMDSRC_MENU || SHORT1FROMMP(m.mp2) == CMDSRC_ACCELERATOR))
        input = true;
    if (!input) return false;
    // The walk starts at the window itself, so one disabled window blocks everything below it.
    for (Window* w = Win(m.hwnd); w; w = Win(w->parent))
        if (!w->enabled) return true;
    return false;
}

// Returns the earliest due time, or 0 if the queue has no timers. Lock held.
uint64_t NextTimer(MsgQueue* q) {
    uint64_t next = 0;
    for (const Timer& t : q->timers)
        if (!next || t.due < next) next = t.due;
    return next;
}

// Returns the window in the parent chain that sits directly on the desktop, possibly h itself. It
// gives 0 if the chain never reaches the desktop, as under HWND_OBJECT. Lock held.
HWND TopFrame(HWND h) {
    HWND top = 0;
    for (Window* w = Win(h); w; w = Win(w->parent))
        if (w->parent == HWND_DESKTOP) top = w->hwnd;
    return top;
}
}  // namespace

BOOL WinGetMsg(HAB hab, PQMSG pqmsg, HWND hwndFilter, ULONG msgFilterFirst, ULONG msgFilterLast) {
    (void)hab;
    if (!pqmsg) return FALSE;
    Self();
    Lock lk(pm::lock);
    SafePoint(lk);
    MsgQueue* q = Self()->queue;
    // A thread without a queue gets WM_QUIT and FALSE, so that an ordinary message loop ends
    // instead of waiting.
    if (!q) {
        *pqmsg = QMSG{0, WM_QUIT, nullptr, nullptr, 0, {0, 0}, 0};
        return FALSE;
    }
    QMSG m{};
    for (;;) {
        // Computed anew on each pass, since taking a timer or starting another one changes the
        // earliest due time.
        uint64_t deadline = NextTimer(q);
        // Take has already removed the message when InputRefused looks at it, so going round the
        // loop again is what discards it.
        if (WaitServing(lk, [&] { return Take(q, hwndFilter, msgFilterFirst, msgFilterLast, &m, true); }, deadline) &&
            !InputRefused(m))
            break;
    }
    lk.unlock();
    if (m.msg == WM_CHAR) TranslateChar(&m);
    *pqmsg = m;
    // FALSE for WM_QUIT ends the caller's loop, though the message itself has been stored in
    // pqmsg.
    return m.msg != WM_QUIT;
}

BOOL WinPeekMsg(HAB hab, PQMSG pqmsg, HWND hwndFilter, ULONG msgFilterFirst, ULONG msgFilterLast, ULONG fl) {
    (void)hab;
    if (!pqmsg) return FALSE;
    Self();
    Lock lk(pm::lock);
    SafePoint(lk);
    ServeCalls(lk);
    MsgQueue* q = Self()->queue;
    if (!q) return FALSE;
    QMSG m{};
    for (;;) {
        if (!Take(q, hwndFilter, msgFilterFirst, msgFilterLast, &m, fl & PM_REMOVE)) return FALSE;
        // Refused input can be skipped only when it is removed. A mere peek would find the same
        // message forever, so it is handed out as it is.
        if (!(fl & PM_REMOVE) || !InputRefused(m)) break;
    }
    lk.unlock();
    // Translation waits for the removing call, so a key that is peeked first and taken later is
    // translated once here.
    if (m.msg == WM_CHAR && (fl & PM_REMOVE)) TranslateChar(&m);
    *pqmsg = m;
    return TRUE;
}

MRESULT WinDispatchMsg(HAB hab, PQMSG pqmsg) {
    (void)hab;
    if (!pqmsg) return nullptr;
    EnterLayer();
    // Messages without a window, such as ticks of a timer started with hwnd 0, have no procedure
    // to go to. The program must handle them in its own loop.
    if (!pqmsg->hwnd) return nullptr;
    return CallProc(pqmsg->hwnd, pqmsg->msg, pqmsg->mp1, pqmsg->mp2);
}

ULONG WinStartTimer(HAB hab, HWND hwnd, ULONG idTimer, ULONG dtTimeout) {
    (void)hab;
    EnterLayer();
    std::lock_guard<std::mutex> g(pm::lock);
    MsgQueue* q = nullptr;
    if (hwnd) {
        Window* w = Win(hwnd);
        if (!w) return 0;
        // The timer belongs to the queue of its window, which need not be the calling thread's.
        // Only a timer without a window uses the caller's queue.
        q = w->queue;
    } else {
        q = Self()->queue;
    }
    if (!q) return 0;
    // With an interval of 0 the timer would be due again the moment it was taken.
    if (dtTimeout == 0) dtTimeout = 1;
    for (Timer& t : q->timers) {
        // Window and id together identify a timer. Starting it again resets its interval and due
        // time instead of adding a second one.
        if (t.hwnd == hwnd && t.id == idTimer) {
            t.interval = dtTimeout;
            t.due = NowMs() + dtTimeout;
            // A WinGetMsg that is already waiting took its deadline from the old list, so the
            // waiters are notified of the change.
            Notify();
            return idTimer;
        }
    }
    q->timers.push_back(Timer{hwnd, idTimer, dtTimeout, NowMs() + dtTimeout});
    Notify();
    return idTimer;
}

// The queue is chosen as in WinStartTimer, so a timer without a window has to be stopped by the
// thread that started it. FALSE means that no such timer was running.
BOOL WinStopTimer(HAB hab, HWND hwnd, ULONG idTimer) {
    (void)hab;
    EnterLayer();
    std::lock_guard<std::mutex> g(pm::lock);
    MsgQueue* q = nullptr;
    if (hwnd) {
        Window* w = Win(hwnd);
        if (!w) return FALSE;
        q = w->queue;
    } else {
        q = Self()->queue;
    }
    if (!q) return FALSE;
    auto it = std::find_if(q->timers.begin(), q->timers.end(),
                           [&](const Timer& t) { return t.hwnd == hwnd && t.id == idTimer; });
    if (it == q->timers.end()) return FALSE;
    q->timers.erase(it);
    return TRUE;
}

MRESULT WinDefWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case WM_CLOSE:
        // By default closing a window ends the message loop that receives this WM_QUIT. A window
        // that should only disappear must handle WM_CLOSE itself.
        WinPostMsg(hwnd, WM_QUIT, nullptr, nullptr);
        return nullptr;
    case WM_CHAR: {
        HWND owner = 0;
        {
            std::lock_guard<std::mutex> g(pm::lock);
            Window* w = Win(hwnd);
            // Unhandled keys climb from a control to its owner. Frames and windows directly on the
            // desktop end the climb.
            if (w && w->parent != HWND_DESKTOP && w->kind != K_FRAME) owner = w->owner;
        }
        return owner ? WinSendMsg(owner, WM_CHAR, mp1, mp2) : nullptr;
    }
    case WM_CONTROLPOINTER: return mp2;
    case WM_ERASEBACKGROUND: return nullptr;
    default: return nullptr;
    }
}

// ---- Focus and activation
void FocusWindowGone(HWND hwnd) {
    std::lock_guard<std::mutex> g(pm::lock);
    if (focus == hwnd || (focus && !Win(focus))) focus = 0;
    if (active == hwnd || (active && !Win(active))) active = 0;
}

BOOL WinSetFocus(HWND hwndDesktop, HWND hwndSetFocus) {
    (void)hwndDesktop;
    EnterLayer();
    HWND old, top;
    const PMVIEW* v;
    {
        std::lock_guard<std::mutex> g(pm::lock);
        if (hwndSetFocus == HWND_DESKTOP) hwndSetFocus = 0;
        if (hwndSetFocus && !Win(hwndSetFocus)) return FALSE;
        old = focus;
        // This early return also ends the mutual calls between WinSetFocus and WinSetActiveWindow.
        if (old == hwndSetFocus) return TRUE;
        // The new focus is recorded before any message goes out, so a handler that calls
        // WinQueryFocus already sees it. The old window is told first, then the new one, both
        // without the lock.
        focus = hwndSetFocus;
        top = hwndSetFocus ? TopFrame(hwndSetFocus) : 0;
        v = view;
    }
    if (old) WinSendMsg(old, WM_SETFOCUS, MPFROMHWND(hwndSetFocus), MPFROMSHORT(FALSE));
    if (hwndSetFocus) WinSendMsg(hwndSetFocus, WM_SETFOCUS, MPFROMHWND(old), MPFROMSHORT(TRUE));
    if (top) WinSetActiveWindow(HWND_DESKTOP, top);
    if (v && v->setFocus) v->setFocus(hwndSetFocus);
    return TRUE;
}

HWND WinQueryFocus(HWND hwndDesktop) {
    (void)hwndDesktop;
    std::lock_guard<std::mutex> g(pm::lock);
    return focus;
}

BOOL WinSetActiveWindow(HWND hwndDesktop, HWND hwnd) {
    (void)hwndDesktop;
    EnterLayer();
    HWND old, now, f;
    const PMVIEW* v;
    {
        std::lock_guard<std::mutex> g(pm::lock);
        if (!Win(hwnd)) return FALSE;
        now = TopFrame(hwnd);
        old = active;
        // The active window comes to the top, the windows it owns above it.
        if (Window* nw = Win(now); nw && nw->parent == HWND_DESKTOP) {
            // The front of the desktop's child list is the top of the stacking order. This comes
            // before the test for an unchanged window, so activating the active window again still
            // raises it.
            auto& c = *ChildrenOf(HWND_DESKTOP);
            c.erase(std::remove(c.begin(), c.end(), now), c.end());
            c.insert(c.begin(), now);
            KeepOwnedAbove(c, now);
        }
        if (old == now) return TRUE;
        active = now;
        f = focus;
        v = view;
    }
    if (old) WinSendMsg(old, WM_ACTIVATE, MPFROMSHORT(FALSE), MPFROMHWND(now));
    WinSendMsg(now, WM_ACTIVATE, MPFROMSHORT(TRUE), MPFROMHWND(old));
    bool focusInside;
    HWND client = 0;
    {
        std::lock_guard<std::mutex> g(pm::lock);
        // When the call comes from WinSetFocus, the focus is already inside the frame and is left
        // alone.
        focusInside = f && (f == now || IsDescendant(f, now));
        if (Window* w = Win(now))
            for (HWND c : w->children)
                if (Window* cw = Win(c); cw && cw->id == FID_CLIENT) client = c;
    }
    // The focus moves to the client if the frame has one, otherwise to the frame. The nested call
    // comes back to WinSetActiveWindow, which finds the window already active and returns.
    if (!focusInside) WinSetFocus(HWND_DESKTOP, client ? client : now);
    if (v && v->setActive) v->setActive(now);
    return TRUE;
}

HWND WinQueryActiveWindow(HWND hwndDesktop) {
    (void)hwndDesktop;
    std::lock_guard<std::mutex> g(pm::lock);
    return active;
}
