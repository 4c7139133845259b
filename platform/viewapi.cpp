// The view's side of the seam: read-only queries of the model and the
// input entry points that turn user actions into PM messages.
#include <cstring>
#include "platform/pm_internal.h"

using namespace pm;

namespace {
// Without a buffer, or with cch of 0 or less, nothing is copied and the full length comes back, so
// a caller can size its buffer first. Otherwise the result is the number of bytes stored, which
// may be less than the text: "Cancel" with cch 4 stores "Can" and returns 3.
LONG CopyOut(const std::string& s, LONG cch, PCH buf) {
    if (!buf || cch <= 0) return (LONG)s.size();
    // cch is at least 1 here, so the subtraction cannot wrap; cch 1 stores just the terminator.
    size_t n = std::min(s.size(), (size_t)cch - 1);
    memcpy(buf, s.data(), n);
    buf[n] = 0;
    return (LONG)n;
}
}  // namespace

LONG PmQueryClassName(HWND hwnd, LONG cch, PCH buf) {
    std::lock_guard<std::mutex> g(pm::lock);
    Window* w = Win(hwnd);
    // An unknown window reads as an empty name, so the result is 0 and a given buffer still gets
    // its terminator.
    return CopyOut(w ? w->cls : "", cch, buf);
}

LONG PmQueryItemCount(HWND hwnd) {
    std::lock_guard<std::mutex> g(pm::lock);
    Window* w = Win(hwnd);
    return w ? (LONG)w->items.size() : 0;
}

// The -1 keeps a bad window or index apart from an item whose text is empty, which returns 0.
LONG PmQueryItemText(HWND hwnd, LONG index, LONG cch, PCH buf) {
    std::lock_guard<std::mutex> g(pm::lock);
    Window* w = Win(hwnd);
    if (!w || index < 0 || (size_t)index >= w->items.size()) return -1;
    return CopyOut(w->items[(size_t)index].text, cch, buf);
}

BOOL PmQueryItemSelected(HWND hwnd, LONG index) {
    std::lock_guard<std::mutex> g(pm::lock);
    Window* w = Win(hwnd);
    return w && index >= 0 && (size_t)index < w->items.size() && w->items[(size_t)index].selected;
}

LONG PmQueryTopIndex(HWND hwnd) {
    std::lock_guard<std::mutex> g(pm::lock);
    Window* w = Win(hwnd);
    return w ? w->topIndex : 0;
}

LONG PmQueryCheck(HWND hwnd) {
    std::lock_guard<std::mutex> g(pm::lock);
    Window* w = Win(hwnd);
    return w ? w->check : 0;
}

BOOL PmQuerySpin(HWND hwnd, LONG* value, LONG* lo, LONG* hi) {
    std::lock_guard<std::mutex> g(pm::lock);
    Window* w = Win(hwnd);
    if (!w || w->kind != K_SPIN) return FALSE;
    if (value) *value = w->spinValue;
    if (lo) *lo = w->spinArray.empty() ? w->spinLo : 0;
    // With a string array the limits are indexes: three strings give 0 to 2.
    if (hi) *hi = w->spinArray.empty() ? w->spinHi : (LONG)w->spinArray.size() - 1;
    return TRUE;
}

BOOL PmQuerySlider(HWND hwnd, LONG* pos, LONG* increments) {
    std::lock_guard<std::mutex> g(pm::lock);
    Window* w = Win(hwnd);
    if (!w || w->kind != K_SLIDER) return FALSE;
    if (pos) *pos = w->sliderPos;
    if (increments) *increments = w->sliderIncrements;
    return TRUE;
}

// The window's kind is not tested, so TRUE does not prove that hwnd is an entry field.
BOOL PmQueryEntry(HWND hwnd, LONG* textLimit, BOOL* readOnly) {
    std::lock_guard<std::mutex> g(pm::lock);
    Window* w = Win(hwnd);
    if (!w) return FALSE;
    if (textLimit) *textLimit = w->textLimit;
    if (readOnly) *readOnly = w->readOnly;
    return TRUE;
}

LONG PmQueryMenuCount(HWND hwndMenu) {
    std::lock_guard<std::mutex> g(pm::lock);
    Window* w = Win(hwndMenu);
    return w ? (LONG)w->menu.size() : 0;
}

BOOL PmQueryMenuItem(HWND hwndMenu, LONG pos, PMENUITEM item, LONG cch, PCH buf) {
    std::lock_guard<std::mutex> g(pm::lock);
    Window* w = Win(hwndMenu);
    if (!w || pos < 0 || (size_t)pos >= w->menu.size()) return FALSE;
    const MenuEntry& e = w->menu[(size_t)pos];
    if (item) *item = MENUITEM{(SHORT)pos, e.style, e.attr, (USHORT)e.id, e.sub, e.hItem};
    // The length is dropped, so the caller is not told when the text was cut; a null buf skips the
    // text.
    CopyOut(e.text, cch, buf);
    return TRUE;
}

BOOL PmQueryFrame(HWND hwndFrame, BOOL* minimized, BOOL* maximized, ULONG* fcf) {
    std::lock_guard<std::mutex> g(pm::lock);
    Window* w = Win(hwndFrame);
    if (!w || w->kind != K_FRAME) return FALSE;
    if (minimized) *minimized = w->minimized;
    if (maximized) *maximized = w->maximized;
    if (fcf) *fcf = w->fcf;
    return TRUE;
}

BOOL PmQueryModal(HWND hwndDlg) {
    std::lock_guard<std::mutex> g(pm::lock);
    Window* w = Win(hwndDlg);
    return w && w->modal;
}

// ---- Input
void PmViewKey(USHORT fs, UCHAR scancode, USHORT ch, USHORT vk) {
    // The active window gets the key when nothing has the focus; with neither, the key is dropped.
    HWND target = WinQueryFocus(HWND_DESKTOP);
    if (!target) target = WinQueryActiveWindow(HWND_DESKTOP);
    if (!target) return;
    WinPostMsg(target, WM_CHAR, MPFROMSH2CH(fs, 1, scancode), MPFROM2SHORT(ch, vk));
}

void PmViewMouse(HWND hwnd, ULONG msg, LONG x, LONG y, USHORT kc) {
    // Coordinates travel as signed 16-bit halves, so a position left of or below the window stays
    // negative.
    WinPostMsg(hwnd, msg, MPFROM2SHORT((SHORT)x, (SHORT)y), MPFROM2SHORT(0, kc));
}

// Where the user puts a window is where it stays, even partly off the screen.
void PmViewFramePos(HWND hwndFrame, LONG x, LONG y, LONG cx, LONG cy, ULONG fl) {
    // The flag must cover just this call; left set, it would mark later moves as the user's too.
    userPlacing = true;
    WinSetWindowPos(hwndFrame, 0, x, y, cx, cy, fl & (SWP_MOVE | SWP_SIZE));
    userPlacing = false;
}

void PmViewFrameMinMax(HWND hwndFrame, ULONG swpFlag) {
    // The mask drops SWP_MOVE and SWP_SIZE, so the zero coordinates are not applied as a position
    // or size.
    WinSetWindowPos(hwndFrame, 0, 0, 0, 0, 0, swpFlag & (SWP_MINIMIZE | SWP_MAXIMIZE | SWP_RESTORE));
}

void PmViewClose(HWND hwndFrame) {
    WinPostMsg(hwndFrame, WM_SYSCOMMAND, MPFROMSHORT(SC_CLOSE), MPFROM2SHORT(CMDSRC_OTHER, TRUE));
}

void PmViewFocus(HWND hwnd) { WinSetFocus(HWND_DESKTOP, hwnd); }

void PmViewActivate(HWND hwndFrame) { WinSetActiveWindow(HWND_DESKTOP, hwndFrame); }

void PmViewServe() {
    Self();
    Lock lk(pm::lock);
    // Entered with pm::lock held through lk, which is handed over with the call.
    ServeCalls(lk);
}
