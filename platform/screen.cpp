// Keeping top-level windows on the screen. Every frame whose parent is the
// desktop is placed wholly on one monitor when it is shown and whenever the
// program moves or sizes it: the monitor that holds the program's main
// frame (for the main frame itself, the monitor it is on). Moves the user
// makes through the view are left alone.
#include <algorithm>
#include "platform/pm_internal.h"

namespace pm {

HWND mainFrame = 0;
thread_local bool userPlacing = false;

namespace {

RECTL WholeScreen() {
    return RECTL{0, 0, WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN), WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN)};
}

// The monitor holding the point, or the nearest one (no lock held).
RECTL MonitorAt(LONG x, LONG y) {
    const PMVIEW* v = view;  // a pointer set once at attach
    RECTL r{};
    if (v && v->monitorRect && v->monitorRect(x, y, &r) && r.xRight > r.xLeft && r.yTop > r.yBottom) return r;
    return WholeScreen();
}

RECTL MonitorOfWindow(HWND hwnd) {
    SWP swp{};
    if (!WinQueryWindowPos(hwnd, &swp)) return WholeScreen();
    return MonitorAt(swp.x + swp.cx / 2, swp.y + swp.cy / 2);
}

// Lock held: the top-level window at or above h.
HWND TopLevel(HWND h) {
    Window* w = Win(h);
    while (w && w->parent != HWND_DESKTOP && Win(w->parent)) w = Win(w->parent);
    return w && w->parent == HWND_DESKTOP ? w->hwnd : 0;
}

// Lock held: the frame whose monitor a window owned by `owner` is kept on:
// the top of the owner chain, else the main frame; 0 when there is neither.
HWND Anchor(HWND owner) {
    HWND a = 0;
    for (int depth = 0; depth < 16 && owner > HWND_BOTTOM; depth++) {
        HWND top = TopLevel(owner);
        if (!top) break;
        a = top;
        owner = Win(top)->owner;
    }
    if (a) return a;
    return Win(mainFrame) ? mainFrame : 0;
}

// Lock held: a shown or hidden top-level frame in its normal state.
bool Placeable(Window* w) {
    return w && w->kind == K_FRAME && w->parent == HWND_DESKTOP && !w->minimized && !w->maximized;
}

// Where a window of the given size goes on the monitor: unchanged when it
// lies wholly on it; centred when its middle is elsewhere (another monitor,
// or off every screen); else moved just enough. A window larger than the
// monitor keeps its left edge and its top edge (the title bar) on it.
void FitToMonitor(const RECTL& mon, LONG* x, LONG* y, LONG cx, LONG cy) {
    if (*x >= mon.xLeft && *y >= mon.yBottom && *x + cx <= mon.xRight && *y + cy <= mon.yTop) return;
    LONG mx = *x + cx / 2, my = *y + cy / 2;
    if (mx < mon.xLeft || mx >= mon.xRight || my < mon.yBottom || my >= mon.yTop) {
        *x = mon.xLeft + (mon.xRight - mon.xLeft - cx) / 2;
        *y = mon.yBottom + (mon.yTop - mon.yBottom - cy) / 2;
    }
    *x = std::max(std::min(*x, mon.xRight - cx), mon.xLeft);
    *y = std::min(std::max(*y, mon.yBottom), mon.yTop - cy);
}

}  // namespace

// The monitor a placeable window of this position and size belongs on (no
// lock held); FALSE for windows the rule does not cover.
static bool PlacementMonitor(HWND hwnd, LONG x, LONG y, LONG cx, LONG cy, RECTL* mon) {
    HWND anchor;
    {
        std::lock_guard<std::mutex> g(pm::lock);
        Window* w = Win(hwnd);
        if (!Placeable(w)) return false;
        anchor = Anchor(w->owner);
        if (anchor == hwnd) anchor = 0;
    }
    *mon = anchor ? MonitorOfWindow(anchor) : MonitorAt(x + cx / 2, y + cy / 2);
    return true;
}

void PlaceOnScreen(HWND hwnd) {
    SWP swp{};
    if (!WinQueryWindowPos(hwnd, &swp)) return;
    RECTL mon;
    if (!PlacementMonitor(hwnd, swp.x, swp.y, swp.cx, swp.cy, &mon)) return;
    LONG x = swp.x, y = swp.y;
    FitToMonitor(mon, &x, &y, swp.cx, swp.cy);
    if (x != swp.x || y != swp.y) WinSetWindowPos(hwnd, 0, x, y, 0, 0, SWP_MOVE);
}

void KeepMoveOnScreen(HWND hwnd, LONG* x, LONG* y, LONG* cx, LONG* cy, ULONG* fl) {
    if (userPlacing || !(*fl & (SWP_MOVE | SWP_SIZE))) return;
    SWP swp{};
    if (!WinQueryWindowPos(hwnd, &swp) || !(swp.fl & SWP_SHOW)) return;
    LONG nx = (*fl & SWP_MOVE) ? *x : swp.x, ny = (*fl & SWP_MOVE) ? *y : swp.y;
    LONG ncx = (*fl & SWP_SIZE) ? std::max<LONG>(*cx, 0) : swp.cx, ncy = (*fl & SWP_SIZE) ? std::max<LONG>(*cy, 0) : swp.cy;
    RECTL mon;
    if (!PlacementMonitor(hwnd, nx, ny, ncx, ncy, &mon)) return;
    LONG fx = nx, fy = ny;
    FitToMonitor(mon, &fx, &fy, ncx, ncy);
    if (fx == nx && fy == ny) return;
    *x = fx, *y = fy;
    if (!(*fl & SWP_SIZE)) *cx = ncx, *cy = ncy;
    *fl |= SWP_MOVE;
}

void NoteStdWindow(HWND frame) {
    std::lock_guard<std::mutex> g(pm::lock);
    Window* w = Win(frame);
    if (w && w->parent == HWND_DESKTOP && !Win(mainFrame)) mainFrame = frame;
}

}  // namespace pm

using namespace pm;

LONG WinQueryScreenScale(HWND hwndDesktop) {
    (void)hwndDesktop;
    const PMVIEW* v = view;
    LONG s = v && v->screenScale ? v->screenScale() : 0;
    return s > 0 ? s : 1000;
}

BOOL PmQueryPlacementRect(HWND hwndOwner, PRECTL prcl) {
    if (!prcl) return FALSE;
    HWND anchor;
    {
        std::lock_guard<std::mutex> g(pm::lock);
        anchor = Anchor(hwndOwner);
    }
    *prcl = anchor ? MonitorOfWindow(anchor) : MonitorAt(0, 0);
    return TRUE;
}
