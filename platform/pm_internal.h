// Internal state of the platform layer shared by its sources: the layer
// lock, thread records, message queues and the window model. Not for use
// above platform/.
#pragma once
#include <pthread.h>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>
#include "platform/pmdos.h"
#include "platform/pmwin.h"
#include "platform/view.h"

namespace pm {

// One lock guards every piece of layer state; one condition variable is
// broadcast on every change a waiter may care about (semaphore posts,
// thread ends, queued messages, replies, resumes, the end of a critical
// section). Window procedures and view calls never run with it held.
extern std::mutex& lock;
extern std::condition_variable& changed;
typedef std::unique_lock<std::mutex> Lock;

struct MsgQueue;

struct ThreadRec {
    TID tid = 0;
    bool ours = false;         // started by DosCreateThread: can be suspended and killed
    bool finished = false;
    int suspendCount = 0;
    bool killPending = false;
    MsgQueue* queue = nullptr;
    PFNTHREAD fn = nullptr;
    ULONG param = 0;
    pthread_t handle{};
    int nice = 0;
    int policy = 0;  // SCHED_OTHER
    int linuxTid = 0;
    bool priorityPending = false;
};

// A request that another thread runs on a queue's thread: a sent message
// or any call that must happen there (a message box on the main thread).
struct CrossCall {
    std::function<MRESULT()> fn;
    MRESULT result = nullptr;
    bool done = false;
    TID sender = 0;
};

struct Timer {
    HWND hwnd;
    ULONG id;
    ULONG interval;
    uint64_t due;  // monotonic ms
};

struct MsgQueue {
    HMQ hmq = 0;
    TID tid = 0;
    std::deque<QMSG> posted;
    std::deque<std::shared_ptr<CrossCall>> calls;
    std::vector<Timer> timers;
};

ThreadRec* Self();          // the calling thread's record (created on first use)
ThreadRec* FindThread(TID tid);  // lock held
extern TID critOwner;       // thread inside DosEnterCritSec, 0 when none
extern const PMVIEW* view;  // attached view, null when headless
extern const PMRESPONDER* responder;

uint64_t NowMs();
void Notify();  // lock held: wake every waiter (and the view's waiting main thread)

// Safe point: kill and suspension take effect here and the critical section
// of another thread holds the caller back. Lock held; may release it while
// waiting. Never returns for a killed thread.
void SafePoint(Lock& lk);
// Safe point for a call entry (takes the lock itself).
void EnterLayer();

// Waits, with the lock held, until done() is true or the deadline passes
// (deadline 0: none). Meanwhile serves calls queued to the caller's message
// queue, honours the safe point and, on the main thread with a view,
// lets the view process its events. Returns done().
bool WaitServing(Lock& lk, const std::function<bool()>& done, uint64_t deadline);
// Runs the queued cross-thread calls of the caller's queue; lock held.
bool ServeCalls(Lock& lk);
// Runs fn on the thread of queue q and returns its result; the caller
// waits serving its own queue. Runs in place when q is the caller's.
MRESULT CallOnQueue(Lock& lk, MsgQueue* q, std::function<MRESULT()> fn);
MsgQueue* MainQueue();  // lock held: the main thread's queue or null
void ReleaseQueue(MsgQueue* q);  // lock held: ends pending calls, frees
void DropQueue(MsgQueue* q);     // lock held: unregisters, detaches its windows, releases

// ---- Window model
enum Kind {
    K_USER, K_FRAME, K_BUTTON, K_STATIC, K_ENTRY, K_LISTBOX, K_COMBO, K_SPIN, K_SLIDER,
    K_MENU, K_TITLEBAR, K_SCROLLBAR, K_MLE
};

struct ListItem {
    std::string text;
    ULONG handle = 0;
    bool selected = false;
};

struct MenuEntry {
    SHORT id;
    USHORT style;
    USHORT attr;
    std::string text;
    HWND sub;
    ULONG hItem;
};

struct Window {
    HWND hwnd = 0;
    std::string cls;
    Kind kind = K_USER;
    PFNWP proc = nullptr;
    PFNWP classProc = nullptr;
    ULONG id = 0;
    HWND parent = 0;
    HWND owner = 0;
    std::string text;
    ULONG style = 0;
    LONG x = 0, y = 0, cx = 0, cy = 0;
    bool enabled = true;
    MsgQueue* queue = nullptr;
    TID tid = 0;
    std::vector<HWND> children;  // z-order, top first
    std::vector<uint8_t> words;
    bool destroying = false;
    // Frame state
    ULONG fcf = 0;
    bool minimized = false, maximized = false;
    LONG rx = 0, ry = 0, rcx = 0, rcy = 0;  // restore position
    HACCEL accel = 0;
    bool isDialog = false, dismissed = false, modal = false;
    ULONG dlgResult = 0;
    // Control state
    std::vector<ListItem> items;
    LONG topIndex = 0;
    LONG check = 0;
    bool hilite = false;
    LONG textLimit = 32;
    bool changed = false, readOnly = false;
    LONG spinLo = 0, spinHi = 0, spinValue = 0;
    std::vector<std::string> spinArray;
    HWND spinMaster = 0;
    LONG sliderPos = 0, sliderIncrements = 0;
    bool listShowing = false;
    std::vector<MenuEntry> menu;
    HPOINTER icon = 0;
    bool invalid = false;  // needs a paint
    RECTL update{0, 0, 0, 0};
};

extern std::map<HWND, Window*>& windows;  // lives to the end of the process
Window* Win(HWND h);  // lock held: null for an invalid handle
// Lock held: the children of a window or of the desktop, topmost first;
// null for an invalid handle.
std::vector<HWND>* ChildrenOf(HWND parent);
// Lock held: moves the windows owned by owner (and theirs) just above it
// in its siblings' list, so that owned windows stay above their owners.
void KeepOwnedAbove(std::vector<HWND>& siblings, HWND owner, int depth = 0);
bool IsDescendant(HWND h, HWND ancestor);  // lock held
HWND FrameOf(HWND h);  // lock held: the nearest frame at or above h
// Calls the window procedure on the caller's thread (no lock held).
MRESULT CallProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
// Tells the view (no lock held).
void ViewChanged(HWND hwnd, ULONG what);
// Sends WM_CONTROL (id, code) to the owner of a control (no lock held).
void NotifyOwner(HWND hwnd, USHORT code, MPARAM mp2);
void NotifyOwner(HWND hwnd, USHORT code);

// Top-level windows on the screen (screen.cpp; no lock held).
extern HWND mainFrame;               // the first standard window: its monitor holds the others
extern thread_local bool userPlacing;  // the view reports a move or size the user made
void NoteStdWindow(HWND frame);
void PlaceOnScreen(HWND hwnd);       // a top-level frame about to be shown
void KeepMoveOnScreen(HWND hwnd, LONG* x, LONG* y, LONG* cx, LONG* cy, ULONG* fl);  // a WinSetWindowPos

// Class procedures of the standard controls (controls.cpp, menus.cpp).
MRESULT EXPENTRY FrameProc(HWND, ULONG, MPARAM, MPARAM);
MRESULT EXPENTRY ButtonProc(HWND, ULONG, MPARAM, MPARAM);
MRESULT EXPENTRY StaticProc(HWND, ULONG, MPARAM, MPARAM);
MRESULT EXPENTRY EntryProc(HWND, ULONG, MPARAM, MPARAM);
MRESULT EXPENTRY ListBoxProc(HWND, ULONG, MPARAM, MPARAM);
MRESULT EXPENTRY ComboProc(HWND, ULONG, MPARAM, MPARAM);
MRESULT EXPENTRY SpinProc(HWND, ULONG, MPARAM, MPARAM);
MRESULT EXPENTRY SliderProc(HWND, ULONG, MPARAM, MPARAM);
MRESULT EXPENTRY MenuProc(HWND, ULONG, MPARAM, MPARAM);
MRESULT EXPENTRY TitleBarProc(HWND, ULONG, MPARAM, MPARAM);
void InitControl(Window* w, PVOID ctlData);  // lock held: state from style and data
HPOINTER PointerForResource(ULONG idres);  // any lock state: 0 when not registered

// Text change rules per control (entry limit); lock held.
void SetTextLocked(Window* w, const char* text);
// Notification a text change raises (EN_CHANGE ...), 0 for none.
USHORT TextChangeNotice(Kind k);

// Menus (menus.cpp)
HWND CreateMenuFromDef(HWND parent, HWND owner, const MENUDEF* items, ULONG count, ULONG id);
HWND CreateSystemMenu(HWND frame);
HWND CreateMinMaxMenu(HWND frame);
bool FindMenuItem(HWND menu, USHORT id, HWND* inMenu, size_t* index, bool deep);  // lock held

// Accelerators (accel.cpp)
bool TranslateChar(QMSG* qmsg);  // no lock held

// Registered resources
const DLGDEF* FindDialog(ULONG id);
const MENUTREEDEF* FindMenuTree(ULONG id);
const ACCELTABLEDEF* FindAccelTable(ULONG id);

}  // namespace pm
