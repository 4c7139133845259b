// The window model: anchor blocks and queues, classes, windows, messages,
// texts, visibility, enabled state, window words, relations.
#include <algorithm>
#include <cstring>
#include "platform/pm_internal.h"

namespace pm {

// Never destroyed: windows still open at exit stay reachable, as in PM,
// where the end of the process takes them.
std::map<HWND, Window*>& windows = *new std::map<HWND, Window*>;
// Counts upward from 0x10000 under the lock, so a destroyed window's handle is not handed to a
// newer window and a stale handle simply fails the lookup in Win.
static HWND nextHwnd = 0x10000;
static HMQ nextHmq = 0x100;
static std::map<HMQ, MsgQueue*>& queues = *new std::map<HMQ, MsgQueue*>;  // lives to the end of the process

// What a new window copies from its class. The kind matters besides the procedure, because two
// classes can share a procedure and still have to be told apart.
struct ClassRec {
    PFNWP proc;
    ULONG style;
    ULONG cbData;
    Kind kind;
};
static std::map<std::string, ClassRec>& classes = *new std::map<std::string, ClassRec>;

// Fills the table once; the lock must be held. It has to run before a program's own class is
// entered: a single earlier entry would make the map non-empty and the public classes would then
// never be added. That is why WinRegisterClass calls it before storing.
static void RegisterPublicClasses() {
    if (!classes.empty()) return;
    classes[WC_FRAME] = {FrameProc, CS_FRAME, 0, K_FRAME};
    classes[WC_BUTTON] = {ButtonProc, 0, 0, K_BUTTON};
    classes[WC_STATIC] = {StaticProc, 0, 0, K_STATIC};
    classes[WC_ENTRYFIELD] = {EntryProc, 0, 0, K_ENTRY};
    classes[WC_LISTBOX] = {ListBoxProc, 0, 0, K_LISTBOX};
    classes[WC_COMBOBOX] = {ComboProc, 0, 0, K_COMBO};
    classes[WC_SPINBUTTON] = {SpinProc, 0, 0, K_SPIN};
    classes[WC_SLIDER] = {SliderProc, 0, 0, K_SLIDER};
    classes[WC_MENU] = {MenuProc, 0, 0, K_MENU};
    classes[WC_TITLEBAR] = {TitleBarProc, 0, 0, K_TITLEBAR};
    // Scroll bars share the static control's procedure and multi-line fields that of the entry
    // field, so only the kind separates them.
    classes[WC_SCROLLBAR] = {StaticProc, 0, 0, K_SCROLLBAR};
    classes[WC_MLE] = {EntryProc, 0, 0, K_MLE};
}

// Call with the lock held and drop the pointer before releasing it, since WinDestroyWindow deletes
// the record. The desktop and the object window have no record and give null, which is what ends
// the walks up the parent chain.
Window* Win(HWND h) {
    auto it = windows.find(h);
    return it == windows.end() ? nullptr : it->second;
}

// A window counts as its own descendant. HWND_DESKTOP as ancestor gives false, because the walk
// compares records and the desktop has none.
bool IsDescendant(HWND h, HWND ancestor) {
    for (Window* w = Win(h); w; w = Win(w->parent))
        if (w->hwnd == ancestor) return true;
    return false;
}

// The search starts at the window itself, so a frame is its own answer; 0 means that no frame lies
// on the way up.
HWND FrameOf(HWND h) {
    for (Window* w = Win(h); w; w = Win(w->parent))
        if (w->kind == K_FRAME) return w->hwnd;
    return 0;
}

// Copies the procedure under the lock and calls it after release. Procedures call back into these
// functions, which take the same non-recursive mutex, so calling with the lock held would
// deadlock. A window that is gone gives null, which a caller cannot tell from a procedure that
// answered zero.
MRESULT CallProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    PFNWP proc;
    {
        std::lock_guard<std::mutex> g(lock);
        Window* w = Win(hwnd);
        if (!w) return nullptr;
        proc = w->proc;
    }
    return proc ? proc(hwnd, msg, mp1, mp2) : nullptr;
}

// Must be called without the lock, which it takes itself to copy the view pointer. The callback
// then runs unlocked and may query the window.
void ViewChanged(HWND hwnd, ULONG what) {
    const PMVIEW* v;
    {
        std::lock_guard<std::mutex> g(lock);
        v = view;
    }
    if (v && v->windowChanged) v->windowChanged(hwnd, what);
}

// Sends WM_CONTROL with the id in the low word and the code in the high word of mp1: id 5 with
// code 2 gives 0x00020005. The owner and id are copied first because WinSendMsg takes the lock
// again. A window without an owner sends nothing.
void NotifyOwner(HWND hwnd, USHORT code, MPARAM mp2) {
    HWND owner;
    USHORT id;
    {
        std::lock_guard<std::mutex> g(lock);
        Window* w = Win(hwnd);
        if (!w) return;
        owner = w->owner;
        id = (USHORT)w->id;
    }
    if (owner) WinSendMsg(owner, WM_CONTROL, MPFROM2SHORT(id, code), mp2);
}

void NotifyOwner(HWND hwnd, USHORT code) { NotifyOwner(hwnd, code, MPFROMHWND(hwnd)); }

// Forgets a queue: its windows can no longer receive messages, waiting
// senders are released. Lock held.
void DropQueue(MsgQueue* q) {
    // Removing the handle first makes WinPostQueueMsg refuse it from here on.
    queues.erase(q->hmq);
    // With a null queue WinPostMsg fails, while WinSendMsg runs the procedure directly on the
    // sender's thread.
    for (auto& [h, w] : windows)
        if (w->queue == q) w->queue = nullptr;
    // Comes last, when neither the map nor a window leads to the queue any more.
    ReleaseQueue(q);
}

}  // namespace pm

using namespace pm;

// ---- Anchor blocks and queues
HAB WinInitialize(ULONG flOptions) {
    (void)flOptions;
    ThreadRec* t = Self();
    EnterLayer();
    std::lock_guard<std::mutex> g(pm::lock);
    RegisterPublicClasses();
    // The anchor block is simply the thread's id, the same value WinQueryAnchorBlock reads back
    // from a window.
    return (HAB)t->tid;
}

// Leaves the thread's queue and windows as they are; those go through WinDestroyMsgQueue and
// WinDestroyWindow.
BOOL WinTerminate(HAB hab) {
    (void)hab;
    EnterLayer();
    return TRUE;
}

// The requested size is ignored; the queue grows as needed, and WinPostMsg sets its own limit.
// Windows take the queue their thread has when they are created, so a queue made later does not
// reach older windows.
HMQ WinCreateMsgQueue(HAB hab, LONG cmsg) {
    (void)hab;
    (void)cmsg;
    ThreadRec* t = Self();
    EnterLayer();
    std::lock_guard<std::mutex> g(pm::lock);
    RegisterPublicClasses();
    if (t->queue) return 0;  // one queue per thread
    MsgQueue* q = new MsgQueue;
    q->hmq = nextHmq++;
    q->tid = t->tid;
    queues[q->hmq] = q;
    t->queue = q;
    return q->hmq;
}

// A thread can destroy its own queue only; another thread's handle gives FALSE just like an
// unknown one.
BOOL WinDestroyMsgQueue(HMQ hmq) {
    ThreadRec* t = Self();
    EnterLayer();
    std::lock_guard<std::mutex> g(pm::lock);
    auto it = queues.find(hmq);
    if (it == queues.end() || it->second != t->queue) return FALSE;
    DropQueue(t->queue);
    // Clearing the pointer lets the thread create a new queue later.
    t->queue = nullptr;
    return TRUE;
}

// An unknown window, the desktop included, reports anchor block 1.
HAB WinQueryAnchorBlock(HWND hwnd) {
    std::lock_guard<std::mutex> g(pm::lock);
    Window* w = Win(hwnd);
    return w ? (HAB)w->tid : (HAB)1;
}

ULONG WinGetLastError(HAB hab) {
    (void)hab;
    return 0;
}

// ---- Classes and windows
BOOL WinRegisterClass(HAB hab, PCSZ pszClassName, PFNWP pfnWndProc, ULONG flStyle, ULONG cbWindowData) {
    (void)hab;
    if (!pszClassName || !*pszClassName || !pfnWndProc) return FALSE;
    EnterLayer();
    std::lock_guard<std::mutex> g(pm::lock);
    RegisterPublicClasses();
    // Names beginning with '#' are refused. Any other name is entered, or replaces an earlier
    // entry; existing windows keep the procedure they copied at creation.
    if (pszClassName[0] == '#') return FALSE;
    classes[pszClassName] = {pfnWndProc, flStyle, cbWindowData, K_USER};
    return TRUE;
}

// Lock held. The desktop and object window are tested by value because Win has no record of them.
static bool ValidParent(HWND h) { return h == HWND_DESKTOP || h == HWND_OBJECT || Win(h); }

// Builds the record and links it under one lock, then sends WM_CREATE unlocked, and tells the view
// last. Returns 0 for an unknown class or parent, or when WM_CREATE refuses.
HWND WinCreateWindow(HWND hwndParent, PCSZ pszClass, PCSZ pszName, ULONG flStyle, LONG x, LONG y, LONG cx,
                     LONG cy, HWND hwndOwner, HWND hwndInsertBehind, ULONG id, PVOID pCtlData, PVOID pPresParams) {
    (void)pPresParams;
    if (!pszClass) return 0;
    ThreadRec* t = Self();
    EnterLayer();
    HWND h;
    {
        std::lock_guard<std::mutex> g(pm::lock);
        RegisterPublicClasses();
        if (!ValidParent(hwndParent)) return 0;
        auto it = classes.find(pszClass);
        if (it == classes.end()) return 0;
        Window* w = new Window;
        w->hwnd = h = nextHwnd++;
        w->cls = pszClass;
        w->kind = it->second.kind;
        w->proc = w->classProc = it->second.proc;
        w->id = id;
        w->parent = hwndParent;
        // An unknown owner does not fail the call; the window is just created without one.
        w->owner = (hwndOwner == HWND_DESKTOP || Win(hwndOwner)) ? hwndOwner : 0;
        w->text = pszName ? pszName : "";
        w->style = flStyle;
        w->enabled = !(flStyle & WS_DISABLED);
        w->x = x, w->y = y, w->cx = cx, w->cy = cy;
        // May be null when the thread has no queue: posts to the window then fail and sends run on
        // the sender's thread.
        w->queue = t->queue;
        w->tid = t->tid;
        // At least four zeroed bytes, so that a ULONG at offset 0 works even for a class that
        // asked for none. With cbData 0, index 0 is in range and index 1 is not.
        w->words.assign(it->second.cbData < 4 ? 4 : it->second.cbData, 0);
        InitControl(w, pCtlData);
        // The record must be in the map before WM_CREATE, since both CallProc and the procedure
        // find the window by its handle.
        windows[h] = w;
        // The front of a child list is the top of the stacking order. Everything but HWND_BOTTOM
        // goes on top. Object windows have no list and stay unlinked, so WinWindowFromID has to
        // find them through the map.
        if (std::vector<HWND>* c = ChildrenOf(hwndParent)) {
            if (hwndInsertBehind == HWND_BOTTOM) c->push_back(h);
            else c->insert(c->begin(), h);
        }
    }
    // A non-zero answer to WM_CREATE means the procedure refuses the window, and the finished
    // record is taken down again.
    if (CallProc(h, WM_CREATE, pCtlData, nullptr) != nullptr) {
        WinDestroyWindow(h);
        return 0;
    }
    const PMVIEW* v;
    {
        std::lock_guard<std::mutex> g(pm::lock);
        // The procedure may have destroyed its own window during WM_CREATE, so the handle is
        // looked up afresh.
        if (!Win(h)) return 0;
        v = view;
    }
    if (v && v->windowCreated) v->windowCreated(h);
    return h;
}

static std::vector<HWND>& desktopChildren = *new std::vector<HWND>;

// Lock held. The pointer leads into live data and is good only until the lock is released. The
// desktop's list is kept apart because it has no record; the object window and unknown handles
// give null.
std::vector<HWND>* pm::ChildrenOf(HWND parent) {
    if (parent == HWND_DESKTOP) return &desktopChildren;
    Window* p = Win(parent);
    return p ? &p->children : nullptr;
}

static void Unlink(Window* w) {
    if (std::vector<HWND>* c = ChildrenOf(w->parent)) c->erase(std::remove(c->begin(), c->end(), w->hwnd), c->end());
}

// Works from the outside in: WM_DESTROY arrives while the window and its children still exist,
// then the children go, then owned windows, and the record is deleted last. The lock is released
// around each of these steps, because they run window procedures.
BOOL WinDestroyWindow(HWND hwnd) {
    EnterLayer();
    std::vector<HWND> children;
    {
        std::lock_guard<std::mutex> g(pm::lock);
        Window* w = Win(hwnd);
        if (!w || w->destroying) return FALSE;
        // The mark makes a second call for the same window, for instance from its own WM_DESTROY
        // handling, return FALSE instead of recursing without end.
        w->destroying = true;
        // A copy, because each destroyed child removes itself from the parent's list during the
        // loop.
        children = w->children;
    }
    CallProc(hwnd, WM_DESTROY, nullptr, nullptr);
    for (HWND c : children) WinDestroyWindow(c);
    // Windows owned by this one (dialogs, popup menus) go with it.
    std::vector<HWND> owned;
    {
        std::lock_guard<std::mutex> g(pm::lock);
        // The handles are collected first and destroyed after the lock is released, as destroying
        // erases entries from this very map. Owned windows with another parent are left alone here
        // and lose their owner below.
        for (auto& [h, o] : windows)
            if (o->owner == hwnd && o->parent == HWND_DESKTOP && !o->destroying) owned.push_back(h);
    }
    for (HWND o : owned) WinDestroyWindow(o);
    const PMVIEW* v;
    HWND reformat = 0;
    {
        std::lock_guard<std::mutex> g(pm::lock);
        Window* w = Win(hwnd);
        if (!w) return TRUE;
        Window* p = Win(w->parent);
        // Losing one of a frame's standard controls makes the frame arrange the rest again, unless
        // the frame itself is being destroyed. The handle is kept and used once the record is gone
        // and the lock is free.
        if (p && p->kind == K_FRAME && !p->destroying && w->id >= FID_SYSMENU && w->id <= FID_HORZSCROLL)
            reformat = p->hwnd;
        Unlink(w);
        // Otherwise NotifyOwner would go on sending to a dead handle.
        for (auto& [h, o] : windows)
            if (o->owner == hwnd) o->owner = 0;
        // Timers are searched in all queues, not just the window's own, so none stays behind for
        // this handle.
        for (auto& [hq, q] : queues) {
            for (auto it = q->timers.begin(); it != q->timers.end();)
                it = it->hwnd == hwnd ? q->timers.erase(it) : it + 1;
        }
        windows.erase(hwnd);
        delete w;
        v = view;
        Notify();
    }
    extern void FocusWindowGone(HWND);
    // Called unlocked and after the erase, so a lookup of the handle already finds nothing.
    FocusWindowGone(hwnd);
    if (v && v->windowDestroyed) v->windowDestroyed(hwnd);
    if (reformat) {
        extern void FrameControlGone(HWND);
        FrameControlGone(reformat);
    }
    return TRUE;
}

BOOL WinIsWindow(HAB hab, HWND hwnd) {
    (void)hab;
    std::lock_guard<std::mutex> g(pm::lock);
    return Win(hwnd) != nullptr;
}

// Returns the replaced procedure so that the new one can pass messages on to it. classProc keeps
// the class's original. A call already under way finishes in the old procedure, as CallProc has
// copied it.
PFNWP WinSubclassWindow(HWND hwnd, PFNWP pfnwp) {
    EnterLayer();
    std::lock_guard<std::mutex> g(pm::lock);
    Window* w = Win(hwnd);
    if (!w || !pfnwp) return nullptr;
    PFNWP old = w->proc;
    w->proc = pfnwp;
    return old;
}

// Looks at direct children only. With duplicate ids an ordinary parent gives the topmost child,
// while the desktop and object window give the lowest handle, that is the window created first,
// because there the search goes through the map.
HWND WinWindowFromID(HWND hwndParent, ULONG id) {
    EnterLayer();
    std::lock_guard<std::mutex> g(pm::lock);
    if (hwndParent == HWND_DESKTOP || hwndParent == HWND_OBJECT) {
        for (auto& [h, w] : windows)
            if (w->parent == hwndParent && w->id == id) return h;
        return 0;
    }
    Window* p = Win(hwndParent);
    if (!p) return 0;
    for (HWND c : p->children) {
        Window* w = Win(c);
        if (w && w->id == id) return c;
    }
    return 0;
}

HWND WinQueryWindow(HWND hwnd, LONG cmd) {
    EnterLayer();
    std::lock_guard<std::mutex> g(pm::lock);
    // The desktop has no record, so its top and bottom are answered here; other commands on it end
    // in 0 below.
    if (hwnd == HWND_DESKTOP && (cmd == QW_TOP || cmd == QW_BOTTOM)) {
        if (desktopChildren.empty()) return 0;
        return cmd == QW_TOP ? desktopChildren.front() : desktopChildren.back();
    }
    Window* w = Win(hwnd);
    if (!w) return 0;
    std::vector<HWND>* siblings = ChildrenOf(w->parent);
    switch (cmd) {
    case QW_PARENT: return w->parent;
    case QW_OWNER: return w->owner;
    // The nearest frame at or above the owner; if there is none, the owner itself.
    case QW_FRAMEOWNER: {
        HWND f = FrameOf(w->owner);
        return f ? f : w->owner;
    }
    case QW_TOP: return w->children.empty() ? 0 : w->children.front();
    case QW_BOTTOM: return w->children.empty() ? 0 : w->children.back();
    // Lists run from top to bottom, so the next window is the one beneath. The ends of the list
    // give 0, as do object windows, which have no siblings list.
    case QW_NEXT:
    case QW_PREV: {
        if (!siblings) return 0;
        auto& c = *siblings;
        auto it = std::find(c.begin(), c.end(), hwnd);
        if (it == c.end()) return 0;
        if (cmd == QW_NEXT) return it + 1 == c.end() ? 0 : *(it + 1);
        return it == c.begin() ? 0 : *(it - 1);
    }
    default: return 0;
    }
}

// Window words: QWL_USER (offset 0 ...) holds the class's window data; the
// negative indices read the window's own fields.
USHORT WinQueryWindowUShort(HWND hwnd, LONG index) {
    std::lock_guard<std::mutex> g(pm::lock);
    Window* w = Win(hwnd);
    if (!w) return 0;
    if (index == QWS_ID) return (USHORT)w->id;
    // The sign is tested before the cast, as a negative index would turn into a huge size_t. With
    // four bytes of data, index 2 is the last valid one.
    if (index < 0 || (size_t)index + 2 > w->words.size()) return 0;
    USHORT v;
    // Copied bytewise because an offset need not be aligned for the type.
    memcpy(&v, &w->words[(size_t)index], 2);
    return v;
}

ULONG WinQueryWindowULong(HWND hwnd, LONG index) {
    std::lock_guard<std::mutex> g(pm::lock);
    Window* w = Win(hwnd);
    if (!w) return 0;
    // The stored style can be out of date for these three bits, so they are masked off and rebuilt
    // from the fields. A window created with WS_DISABLED and enabled later still has the bit in
    // its style, but the answer leaves it out.
    if (index == QWL_STYLE) {
        ULONG s = w->style & ~(WS_DISABLED | WS_MINIMIZED | WS_MAXIMIZED);
        if (!w->enabled) s |= WS_DISABLED;
        if (w->minimized) s |= WS_MINIMIZED;
        if (w->maximized) s |= WS_MAXIMIZED;
        return s;
    }
    if (index == QWS_ID) return w->id;
    if (index < 0 || (size_t)index + 4 > w->words.size()) return 0;
    ULONG v;
    memcpy(&v, &w->words[(size_t)index], 4);
    return v;
}

BOOL WinSetWindowULong(HWND hwnd, LONG index, ULONG ul) {
    bool styleChanged = false;
    {
        std::lock_guard<std::mutex> g(pm::lock);
        Window* w = Win(hwnd);
        if (!w) return FALSE;
        // The enabled field must follow the style, because the queries read the field and not the
        // bit. The view is told of the change, but no WM_ENABLE or WM_SHOW is sent.
        if (index == QWL_STYLE) {
            w->style = ul;
            w->enabled = !(ul & WS_DISABLED);
            styleChanged = true;
        } else {
            if (index < 0 || (size_t)index + 4 > w->words.size()) return FALSE;
            memcpy(&w->words[(size_t)index], &ul, 4);
        }
    }
    if (styleChanged) ViewChanged(hwnd, PMV_STYLE | PMV_VISIBLE | PMV_ENABLED);
    return TRUE;
}

PVOID WinQueryWindowPtr(HWND hwnd, LONG index) {
    std::lock_guard<std::mutex> g(pm::lock);
    Window* w = Win(hwnd);
    if (!w || index < 0) return nullptr;
    // A pointer may need more room than the class reserved: where it takes 8 bytes, index 0 does
    // not fit in the minimum of 4, so the data grow to 8. The added bytes are zero, so a pointer
    // never set reads as null on the usual platforms.
    if ((size_t)index + sizeof(PVOID) > w->words.size()) w->words.resize((size_t)index + sizeof(PVOID), 0);
    PVOID p;
    memcpy(&p, &w->words[(size_t)index], sizeof p);
    return p;
}

// Grows the data in the same way as the query, so storing does not depend on the size the class
// registered.
BOOL WinSetWindowPtr(HWND hwnd, LONG index, PVOID p) {
    std::lock_guard<std::mutex> g(pm::lock);
    Window* w = Win(hwnd);
    if (!w || index < 0) return FALSE;
    if ((size_t)index + sizeof(PVOID) > w->words.size()) w->words.resize((size_t)index + sizeof(PVOID), 0);
    memcpy(&w->words[(size_t)index], &p, sizeof p);
    return TRUE;
}

// ---- Texts (any thread: the model changes at once, the view is told)
BOOL WinSetWindowText(HWND hwnd, PCSZ pszText) {
    EnterLayer();
    USHORT notice = 0;
    HWND titlebar = 0;
    {
        std::lock_guard<std::mutex> g(pm::lock);
        Window* w = Win(hwnd);
        if (!w) return FALSE;
        std::string before = w->text;
        SetTextLocked(w, pszText ? pszText : "");
        // Compared after SetTextLocked, so that what counts is the text the window really holds.
        // Setting the same text again tells neither view nor owner, which also stops two handlers
        // that keep setting each other's text.
        if (w->text == before) return TRUE;
        notice = TextChangeNotice(w->kind);
        // A frame passes its text on to its title bar. The call is made after unlocking, and goes
        // one level deep unless that child is itself a frame.
        if (w->kind == K_FRAME) {
            for (HWND c : w->children) {
                Window* cw = Win(c);
                if (cw && cw->id == FID_TITLEBAR) titlebar = c;
            }
        }
    }
    ViewChanged(hwnd, PMV_TEXT);
    if (titlebar) WinSetWindowText(titlebar, pszText);
    if (notice) NotifyOwner(hwnd, notice);
    return TRUE;
}

LONG WinQueryWindowText(HWND hwnd, LONG cchBufferMax, PCH pchBuffer) {
    if (!pchBuffer || cchBufferMax <= 0) return 0;
    std::lock_guard<std::mutex> g(pm::lock);
    Window* w = Win(hwnd);
    if (!w) {
        pchBuffer[0] = 0;
        return 0;
    }
    size_t n = w->text.size();
    // One place is kept for the terminator: "Window" in a buffer of 5 becomes "Wind" and the
    // result is 4. The size is checked to be positive above, so the subtraction cannot wrap.
    if (n > (size_t)cchBufferMax - 1) n = (size_t)cchBufferMax - 1;
    memcpy(pchBuffer, w->text.data(), n);
    pchBuffer[n] = 0;
    return (LONG)n;
}

// Does not count the terminator, so a buffer for the whole text needs one more.
LONG WinQueryWindowTextLength(HWND hwnd) {
    std::lock_guard<std::mutex> g(pm::lock);
    Window* w = Win(hwnd);
    return w ? (LONG)w->text.size() : 0;
}

BOOL WinSetDlgItemText(HWND hwndDlg, ULONG idItem, PCSZ pszText) {
    HWND h = WinWindowFromID(hwndDlg, idItem);
    return h ? WinSetWindowText(h, pszText) : FALSE;
}

ULONG WinQueryDlgItemText(HWND hwndDlg, ULONG idItem, LONG cchBufferMax, PSZ pchBuffer) {
    HWND h = WinWindowFromID(hwndDlg, idItem);
    if (!h) {
        // A missing control still leaves a valid empty string, so callers can use the buffer
        // without testing the result.
        if (pchBuffer && cchBufferMax > 0) pchBuffer[0] = 0;
        return 0;
    }
    return (ULONG)WinQueryWindowText(h, cchBufferMax, pchBuffer);
}

BOOL WinSetDlgItemShort(HWND hwndDlg, ULONG idItem, USHORT usValue, BOOL fSigned) {
    char buf[16];
    // The same 16 bits print as -1 or 65535 for 0xFFFF, depending on fSigned.
    snprintf(buf, sizeof buf, "%d", fSigned ? (int)(SHORT)usValue : (int)usValue);
    return WinSetDlgItemText(hwndDlg, idItem, buf);
}

BOOL WinQueryDlgItemShort(HWND hwndDlg, ULONG idItem, SHORT* pResult, BOOL fSigned) {
    char buf[32];
    if (!pResult) return FALSE;
    if (!WinWindowFromID(hwndDlg, idItem)) return FALSE;
    WinQueryDlgItemText(hwndDlg, idItem, sizeof buf, buf);
    char* end;
    long v = strtol(buf, &end, 10);
    // Refuses text without digits and text with anything after the number; strtol itself allows
    // leading blanks and a sign. The result is left untouched on failure.
    if (end == buf || *end) return FALSE;
    // The range follows fSigned. An unsigned 40000 passes and is stored with the same bits, -25536
    // as a SHORT, so the caller has to read it back as a USHORT.
    if (fSigned ? (v < -32768 || v > 32767) : (v < 0 || v > 65535)) return FALSE;
    *pResult = (SHORT)v;
    return TRUE;
}

MRESULT WinSendDlgItemMsg(HWND hwndDlg, ULONG idItem, ULONG msg, MPARAM mp1, MPARAM mp2) {
    HWND h = WinWindowFromID(hwndDlg, idItem);
    return h ? WinSendMsg(h, msg, mp1, mp2) : nullptr;
}

// ---- Enabled state and visibility
BOOL WinEnableWindow(HWND hwnd, BOOL fEnable) {
    EnterLayer();
    {
        std::lock_guard<std::mutex> g(pm::lock);
        Window* w = Win(hwnd);
        if (!w) return FALSE;
        // Nothing changes, so no WM_ENABLE is sent and the view is not called.
        if (w->enabled == (fEnable != 0)) return TRUE;
        w->enabled = fEnable != 0;
    }
    ViewChanged(hwnd, PMV_ENABLED);
    WinSendMsg(hwnd, WM_ENABLE, MPFROMSHORT(fEnable ? 1 : 0), nullptr);
    return TRUE;
}

// Reads the window's own flag only; unlike visibility, a disabled parent makes no difference here.
BOOL WinIsWindowEnabled(HWND hwnd) {
    std::lock_guard<std::mutex> g(pm::lock);
    Window* w = Win(hwnd);
    return w && w->enabled;
}

BOOL WinEnableControl(HWND hwndDlg, ULONG id, BOOL fEnable) {
    HWND h = WinWindowFromID(hwndDlg, id);
    return h ? WinEnableWindow(h, fEnable) : FALSE;
}

// A window that becomes visible needs painting, with its children.
static void MarkInvalid(Window* w) {
    // Lock held. Only windows of program-registered classes keep an update area; it covers the
    // whole window from its own origin. The walk still goes through controls, as such a window may
    // lie below one.
    if (w->kind == K_USER) {
        w->invalid = true;
        w->update = RECTL{0, 0, w->cx, w->cy};
    }
    for (HWND c : w->children)
        if (Window* cw = Win(c)) MarkInvalid(cw);
}

BOOL WinShowWindow(HWND hwnd, BOOL fShow) {
    EnterLayer();
    // Placed before the style bit is set, so the view first sees the window at its final position.
    // It must stay outside the locked block, since WinIsWindowVisible takes the lock.
    if (fShow && !WinIsWindowVisible(hwnd)) PlaceOnScreen(hwnd);
    {
        std::lock_guard<std::mutex> g(pm::lock);
        Window* w = Win(hwnd);
        if (!w) return FALSE;
        bool vis = (w->style & WS_VISIBLE) != 0;
        // Compares the window's own bit, not its effective visibility: showing a child of a hidden
        // parent still sets the bit and sends WM_SHOW.
        if (vis == (fShow != 0)) return TRUE;
        if (fShow) w->style |= WS_VISIBLE;
        else w->style &= ~WS_VISIBLE;
        if (fShow) MarkInvalid(w);
        Notify();
    }
    ViewChanged(hwnd, PMV_VISIBLE);
    WinSendMsg(hwnd, WM_SHOW, MPFROMSHORT(fShow ? 1 : 0), nullptr);
    return TRUE;
}

// Visible when the window and all its parents up to the desktop are.
BOOL WinIsWindowVisible(HWND hwnd) {
    std::lock_guard<std::mutex> g(pm::lock);
    Window* w = Win(hwnd);
    if (!w) return FALSE;
    for (; w; w = Win(w->parent))
        if (!(w->style & WS_VISIBLE)) return FALSE;
    return TRUE;
}

// ---- Messages
BOOL WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    EnterLayer();
    std::lock_guard<std::mutex> g(pm::lock);
    // A null window posts to the caller's own queue.
    MsgQueue* target = hwnd ? nullptr : Self()->queue;
    if (hwnd) {
        Window* w = Win(hwnd);
        if (w) target = w->queue;
    }
    // Covers an unknown window, a window whose queue is gone and a calling thread without a queue.
    if (!target) return FALSE;
    if (target->posted.size() >= 100000) return FALSE;  // a runaway poster
    QMSG q{hwnd, msg, mp1, mp2, (ULONG)NowMs(), {0, 0}, 0};
    target->posted.push_back(q);
    Notify();
    return TRUE;
}

BOOL WinPostQueueMsg(HMQ hmq, ULONG msg, MPARAM mp1, MPARAM mp2) {
    EnterLayer();
    std::lock_guard<std::mutex> g(pm::lock);
    auto it = queues.find(hmq);
    if (it == queues.end()) return FALSE;
    QMSG q{0, msg, mp1, mp2, (ULONG)NowMs(), {0, 0}, 0};
    it->second->posted.push_back(q);
    Notify();
    return TRUE;
}

// Runs the procedure on the thread that owns the window's queue. For the caller's own window, or
// one without a queue, that is a plain call; otherwise CallOnQueue is given the call to run.
MRESULT WinSendMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    Self();
    Lock lk(pm::lock);
    SafePoint(lk);
    Window* w = Win(hwnd);
    if (!w) return nullptr;
    MsgQueue* q = w->queue;
    if (!q || q->tid == Self()->tid) {
        // CallProc takes the lock itself, so it must be free here.
        lk.unlock();
        return CallProc(hwnd, msg, mp1, mp2);
    }
    // The call captures the handle, not the record, so a window destroyed in the meantime gives
    // null instead of a dangling pointer.
    return CallOnQueue(lk, q, [=] { return CallProc(hwnd, msg, mp1, mp2); });
}
