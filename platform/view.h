// The seam between the window model and a view that shows it.
//
// The model (platform/) is the truth and runs without a view. A view
// (platform/qt/) attaches with WinSetView and is then told about every
// visible change through the PMVIEW table; it reads what it needs back with
// the query functions below, and turns what the user does into PM messages
// through the input entry points.
//
// Threads: the model may call the notification entries (windowCreated ...
// setActive) on ANY thread, including worker threads that change a title or
// a menu; the view must marshal them onto its own thread (for Qt: a queued
// call to the main thread) and must not block in them. The entries that
// need an answer (messageBox, popupMenu, trackRect, fileDialog) are called
// on the main thread only (the model forwards workers' requests there) and
// may run a nested event loop. No table entry but wake() is ever called
// with the layer's lock held, so every other entry may call back into the
// layer; wake() must only wake the view's thread.
//
// Waiting: while the main thread waits inside the layer (WinGetMsg,
// DosWaitThread, DosWaitEventSem, a modal dialog, DosSleep) the model calls
// waitEvents(ms) instead of blocking, so the view keeps processing its
// events; whenever something such a wait may be waiting for happens on
// another thread, the model calls wake() (from that thread). wake() is
// also called whenever a worker queues a request for the main thread (a
// sent message, a message box), even when the main thread is not waiting
// in the layer but, say, in the view's own modal loop: the view then calls
// PmViewServe() on the main thread (for Qt: a queued call), which runs
// those requests and keeps a worker waiting for the main thread from
// deadlocking with it. Calling PmViewServe() when nothing is queued is
// harmless.
//
// A null table (WinSetView(nullptr)) is the headless run; attaching or
// detaching a table installs or removes every entry, side services included.
#pragma once
#include "platform/os2def.h"
#include "platform/pmstddlg.h"
#include "platform/pmwin.h"

// The types of the view's side services (gpi_internal.h, help_internal.h).
namespace gpi {
typedef void (*PFNREPAINT)(HWND hwnd);
typedef BOOL (*PFNFILEDLG)(HWND owner, PFILEDLG pfild);  // fills szFullFile, TRUE for OK
struct _CLIPHOOKS;
}  // namespace gpi
namespace help {
enum ShowMode : int;
typedef void (*PFNSHOWHELP)(HWND hwndHelp, ShowMode mode, ULONG idPanel);
}  // namespace help

// What changed, for windowChanged (bit flags).
#define PMV_TEXT 0x0001      // window text / title
#define PMV_POS 0x0002       // position
#define PMV_SIZE 0x0004      // size
#define PMV_VISIBLE 0x0008   // visibility
#define PMV_ENABLED 0x0010   // enabled state
#define PMV_STATE 0x0020     // control state: items, selection, check, value, menu items
#define PMV_STYLE 0x0040     // style bits
#define PMV_ZORDER 0x0080
#define PMV_MINMAX 0x0100    // minimised / maximised / restored
#define PMV_PARENT 0x0200
#define PMV_ACCEL 0x0400     // accelerator table of a frame
#define PMV_ICON 0x0800      // icon of a frame (WM_SETICON)

typedef struct _PMVIEW {
    // Notifications (any thread, must not block).
    void (*windowCreated)(HWND hwnd);
    void (*windowDestroyed)(HWND hwnd);
    void (*windowChanged)(HWND hwnd, ULONG what);
    void (*invalidate)(HWND hwnd, const RECTL* rcl);  // null rcl: the whole window
    void (*beep)(ULONG freq, ULONG durMs);
    void (*setPointer)(HPOINTER hptr);
    void (*setFocus)(HWND hwnd);
    void (*setActive)(HWND hwndFrame);
    // Requests needing an answer (main thread only, may block).
    ULONG (*messageBox)(HWND owner, PCSZ text, PCSZ title, ULONG style);  // an MBID_*
    BOOL (*popupMenu)(HWND hwndMenu, HWND owner, LONG x, LONG y, LONG idItem, ULONG fs);
    BOOL (*trackRect)(HWND hwnd, PTRACKINFO pti);
    // Screen (any thread): fills the screen size; FALSE keeps 1920 x 1080.
    BOOL (*screenSize)(LONG* cx, LONG* cy);
    // Main-thread waiting (see above); either may be null.
    void (*waitEvents)(ULONG maxMs);
    void (*wake)();
    // Monitors (any thread; may be null): the work area, in model
    // coordinates, of the monitor holding the point (x, y), or of the
    // nearest one. Null or FALSE: the whole screen is one monitor.
    BOOL (*monitorRect)(LONG x, LONG y, PRECTL rcl);
    // Device pixels per model pixel, in thousandths (1500 on a desktop
    // scaled by 1.5); null or 0: 1000.
    LONG (*screenScale)();
    // Side services, each may be null. repaint (any thread, no lock held):
    // a drawing surface changed (drawing, realization, a device palette
    // change). fileDialog (main thread): the standard file dialog; null
    // answers Cancel. showHelp (the thread that asked for help): shows,
    // or hides, a help panel, the contents or the index. clipboard: the
    // desktop clipboard; null keeps a clipboard private to the program.
    gpi::PFNREPAINT repaint;
    gpi::PFNFILEDLG fileDialog;
    help::PFNSHOWHELP showHelp;
    const gpi::_CLIPHOOKS* clipboard;
} PMVIEW;

void WinSetView(const PMVIEW* view);  // null detaches

// ---- Queries of the model (any thread; no window procedure runs).
// The class name as registered ("#3" for WC_BUTTON ...); returns its length.
LONG PmQueryClassName(HWND hwnd, LONG cch, PCH buf);
// For list boxes and combination boxes (their list).
LONG PmQueryItemCount(HWND hwnd);
LONG PmQueryItemText(HWND hwnd, LONG index, LONG cch, PCH buf);  // -1 for a bad index
BOOL PmQueryItemSelected(HWND hwnd, LONG index);
LONG PmQueryTopIndex(HWND hwnd);
// Buttons: the check state (0, 1, 2) and the highlight; push buttons: BS_DEFAULT in the style.
LONG PmQueryCheck(HWND hwnd);
// Spin buttons: value and limits (or the array index and size for SPBM_SETARRAY).
BOOL PmQuerySpin(HWND hwnd, LONG* value, LONG* lo, LONG* hi);
// Sliders: arm position (increment index) and number of increments.
BOOL PmQuerySlider(HWND hwnd, LONG* pos, LONG* increments);
// Entry fields: text limit and read-only flag.
BOOL PmQueryEntry(HWND hwnd, LONG* textLimit, BOOL* readOnly);
// Menus: item count and item at a position (text into buf).
LONG PmQueryMenuCount(HWND hwndMenu);
BOOL PmQueryMenuItem(HWND hwndMenu, LONG pos, PMENUITEM item, LONG cch, PCH buf);
// Frames: minimised / maximised state and the frame creation flags.
BOOL PmQueryFrame(HWND hwndFrame, BOOL* minimized, BOOL* maximized, ULONG* fcf);
// Dialog frames: TRUE while the dialog runs modally.
BOOL PmQueryModal(HWND hwndDlg);
// The icon of a frame (its resource icon or WM_SETICON) or of an icon static.
HPOINTER PmQueryIcon(HWND hwnd);
// The images of a loaded pointer, every size registered; returns how many
// there are (at most max are copied).
LONG PmQueryPointerImages(HPOINTER hptr, POINTERIMAGE* images, LONG max);
// How many modal dialogs (WinProcessDlg) and message boxes are up now.
LONG PmQueryModalCount();
// Where the model keeps a top-level window owned by hwndOwner (0 or the
// desktop: an ownerless one): the work area of the monitor holding the
// program's main frame, in model coordinates.
BOOL PmQueryPlacementRect(HWND hwndOwner, PRECTL prcl);

// ---- Input entry points (main thread). Each turns a user action into the
// PM messages and state changes it produces.
// A key: posts WM_CHAR to the focus window; the message loop translates it
// through the accelerator tables (fs KC_*, ch the character, vk VK_*).
void PmViewKey(USHORT fs, UCHAR scancode, USHORT ch, USHORT vk);
// A mouse message (WM_MOUSEMOVE, WM_BUTTON1DOWN ...) at window coordinates
// (origin bottom left), with KC_* modifiers; posted to hwnd.
void PmViewMouse(HWND hwnd, ULONG msg, LONG x, LONG y, USHORT kc);
// A click on a button: check boxes and radio buttons change state (automatic
// styles), push buttons send WM_COMMAND (or WM_HELP / WM_SYSCOMMAND by their style).
void PmViewClick(HWND hwndButton);
// The user edited the text of an entry field, combination box or spin button.
void PmViewTextEdited(HWND hwnd, PCSZ text);
// The user selected (or deselected) a list item; in a combination box this
// also sets the entry text.
void PmViewListSelect(HWND hwnd, LONG index, BOOL select);
// Double click or Enter on a list box (or a combination box list).
void PmViewListEnter(HWND hwnd);
// Spin arrows (up TRUE / FALSE), and the end of a spin.
void PmViewSpin(HWND hwnd, BOOL up);
void PmViewSpinEnd(HWND hwnd);
// The slider arm moved to an increment; tracking TRUE while it is dragged.
void PmViewSlider(HWND hwnd, LONG pos, BOOL tracking);
// A menu item was chosen: WM_COMMAND, WM_SYSCOMMAND or WM_HELP to the menu's owner.
void PmViewMenuSelect(HWND hwndMenu, USHORT id);
// A popup or pull-down is about to open (WM_INITMENU to the owner).
void PmViewMenuInit(HWND hwndMenu);
// The window system moved or sized a top-level window (fl: SWP_MOVE | SWP_SIZE).
void PmViewFramePos(HWND hwndFrame, LONG x, LONG y, LONG cx, LONG cy, ULONG fl);
// The window system minimised, maximised or restored a frame (SWP_MINIMIZE ...).
void PmViewFrameMinMax(HWND hwndFrame, ULONG swpFlag);
// The user asked to close a frame (WM_SYSCOMMAND SC_CLOSE is posted).
void PmViewClose(HWND hwndFrame);
// Focus and activation moved by the user.
void PmViewFocus(HWND hwnd);
void PmViewActivate(HWND hwndFrame);
// Runs the requests worker threads queued for the main thread.
void PmViewServe();
