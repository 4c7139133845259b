// Frame windows: standard windows, frame controls, the frame procedure,
// positions and sizes, minimise / maximise / restore, painting requests.
#include <algorithm>
#include "platform/pm_internal.h"

using namespace pm;

namespace {
// Returns the first child with this id, or 0. The caller must hold pm::lock, because the child
// list and the windows are read directly.
HWND Child(Window* w, ULONG id) {
    for (HWND c : w->children)
        if (Window* cw = Win(c); cw && cw->id == id) return c;
    return 0;
}

// Takes pm::lock itself. The lock is a plain std::mutex, so calling this with it already held
// would deadlock; code inside a locked block uses Child instead.
HWND ClientOf(HWND frame) {
    std::lock_guard<std::mutex> g(pm::lock);
    Window* w = Win(frame);
    return w ? Child(w, FID_CLIENT) : 0;
}

// The client rectangle of a frame: inside the border, below the title bar
// and the menu bar, when the frame has them.
RECTL ClientRect(Window* w) {
    // Works in bottom-left coordinates with pm::lock held by the caller. If the border is 4 and
    // the title bar 20, a 200 by 100 frame without a menu gives {4, 4, 196, 76}. When several
    // border flags are set, the sizing border wins, then the dialog border.
    LONG bx = 0, by = 0;
    if (w->fcf & FCF_SIZEBORDER) {
        bx = WinQuerySysValue(HWND_DESKTOP, SV_CXSIZEBORDER);
        by = WinQuerySysValue(HWND_DESKTOP, SV_CYSIZEBORDER);
    } else if (w->fcf & FCF_DLGBORDER) {
        bx = WinQuerySysValue(HWND_DESKTOP, SV_CXDLGFRAME);
        by = WinQuerySysValue(HWND_DESKTOP, SV_CYDLGFRAME);
    } else if (w->fcf & FCF_BORDER) {
        bx = WinQuerySysValue(HWND_DESKTOP, SV_CXBORDER);
        by = WinQuerySysValue(HWND_DESKTOP, SV_CYBORDER);
    }
    LONG top = by;
    if (Child(w, FID_TITLEBAR)) top += WinQuerySysValue(HWND_DESKTOP, SV_CYTITLEBAR);
    if (Child(w, FID_MENU)) top += WinQuerySysValue(HWND_DESKTOP, SV_CYMENU);
    RECTL r{bx, by, w->cx - bx, w->cy - top};
    // A frame smaller than its borders, such as one just created with size 0, gets an empty
    // rectangle instead of an inverted one.
    if (r.xRight < r.xLeft) r.xRight = r.xLeft;
    if (r.yTop < r.yBottom) r.yTop = r.yBottom;
    return r;
}

// Places the client in the frame's client rectangle.
void FormatFrame(HWND frame) {
    HWND client;
    RECTL r;
    {
        std::lock_guard<std::mutex> g(pm::lock);
        Window* w = Win(frame);
        if (!w || w->kind != K_FRAME) return;
        client = Child(w, FID_CLIENT);
        if (!client) return;
        r = ClientRect(w);
    }
    // Called after the lock is released, since WinSetWindowPos takes it again. If the client's
    // size changes, that call also sends the client its WM_SIZE.
    WinSetWindowPos(client, 0, r.xLeft, r.yBottom, r.xRight - r.xLeft, r.yTop - r.yBottom, SWP_MOVE | SWP_SIZE);
}

// Creates the controls that fcf asks for as children of the frame, at size 0. Their FID_ ids are
// how Child and ClientRect find them later. idRes names both the menu and the accelerator table.
void CreateControls(HWND frame, ULONG fcf, PCSZ title, ULONG idRes) {
    if (fcf & FCF_TITLEBAR)
        WinCreateWindow(frame, WC_TITLEBAR, title, WS_VISIBLE, 0, 0, 0, 0, frame, HWND_TOP, FID_TITLEBAR, nullptr,
                        nullptr);
    if (fcf & FCF_SYSMENU) CreateSystemMenu(frame);
    if (fcf & (FCF_MINBUTTON | FCF_MAXBUTTON)) CreateMinMaxMenu(frame);
    if (fcf & FCF_MENU) WinLoadMenu(frame, 0, idRes);
    if (fcf & FCF_VERTSCROLL)
        WinCreateWindow(frame, WC_SCROLLBAR, "", WS_VISIBLE, 0, 0, 0, 0, frame, HWND_TOP, FID_VERTSCROLL, nullptr,
                        nullptr);
    if (fcf & FCF_HORZSCROLL)
        WinCreateWindow(frame, WC_SCROLLBAR, "", WS_VISIBLE, 0, 0, 0, 0, frame, HWND_TOP, FID_HORZSCROLL, nullptr,
                        nullptr);
    if (fcf & FCF_ACCELTABLE) {
        HACCEL a = WinLoadAccelTable(0, 0, idRes);
        if (a) WinSetAccelTable(0, a, frame);
    }
}
}  // namespace

namespace pm {
// Windows owned by a sibling stay above it (in front of it in the list,
// which runs from the top), whatever moved it: a dialog above the frame
// that owns it, a dialog's own dialogs above the dialog.
void KeepOwnedAbove(std::vector<HWND>& siblings, HWND owner, int depth) {
    // Ownership is followed at most this deep, so windows that own each other in a circle cannot
    // recurse for ever.
    if (depth > 16) return;
    // Collected first, because the loop below erases from and inserts into the list that is being
    // searched.
    std::vector<HWND> owned;
    for (HWND s : siblings)
        if (Window* sw = Win(s); sw && s != owner && sw->owner == owner) owned.push_back(s);
    for (HWND o : owned) {
        siblings.erase(std::remove(siblings.begin(), siblings.end(), o), siblings.end());
        // Inserting right in front of the owner keeps the owned windows in their old order. With A
        // and B owned by F, the list F, A, B becomes A, F, B and then A, B, F. The owner must be
        // in the list, otherwise the window lands at the end.
        siblings.insert(std::find(siblings.begin(), siblings.end(), owner), o);
        KeepOwnedAbove(siblings, o, depth + 1);
    }
}

// Frames do little themselves: commands and notifications go on to the client, system commands
// turn into WinSetWindowPos or WinShowWindow calls, and the remaining messages reach
// WinDefWindowProc. Messages are sent with pm::lock released, because the receiving procedure may
// call functions that take it.
MRESULT EXPENTRY FrameProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case WM_COMMAND:
    case WM_HELP:
    case WM_CONTROL:
    case WM_INITMENU:
    case WM_MENUSELECT:
    case WM_MENUEND:
    case WM_ACTIVATE:
    case WM_MINMAXFRAME: {
        // Without a client the answer is null. For WM_MINMAXFRAME that means not handled, so
        // WinSetWindowPos carries out the change itself.
        HWND client = ClientOf(hwnd);
        return client ? WinSendMsg(client, msg, mp1, mp2) : nullptr;
    }
    case WM_CLOSE: {
        HWND client = ClientOf(hwnd);
        // The client decides what closing means; the default procedure is used for the frame only
        // when there is no client.
        if (client) return WinSendMsg(client, WM_CLOSE, mp1, mp2);
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
    case WM_SYSCOMMAND:
        switch (SHORT1FROMMP(mp1)) {
        case SC_MINIMIZE: WinSetWindowPos(hwnd, 0, 0, 0, 0, 0, SWP_MINIMIZE); break;
        case SC_MAXIMIZE: WinSetWindowPos(hwnd, 0, 0, 0, 0, 0, SWP_MAXIMIZE); break;
        case SC_RESTORE: WinSetWindowPos(hwnd, 0, 0, 0, 0, 0, SWP_RESTORE); break;
        case SC_HIDE: WinShowWindow(hwnd, FALSE); break;
        case SC_CLOSE: {
            HWND client = ClientOf(hwnd);
            // Posted, not sent, so the window is closed from the queue after the current system
            // command has returned.
            WinPostMsg(client ? client : hwnd, WM_CLOSE, nullptr, nullptr);
            break;
        }
        default: break;
        }
        return nullptr;
    // The client follows the frame's size here. This is also how the client of a new standard
    // window first gets its place, as both are created with size 0.
    case WM_SIZE: FormatFrame(hwnd); return nullptr;
    case WM_SETICON: {
        {
            std::lock_guard<std::mutex> g(pm::lock);
            Window* w = Win(hwnd);
            if (!w) return nullptr;
            w->icon = LONGFROMMP(mp1);
        }
        // Outside the inner block, so the view is told after the lock has been released.
        ViewChanged(hwnd, PMV_ICON);
        return MRFROMLONG(TRUE);
    }
    case WM_QUERYICON: {
        std::lock_guard<std::mutex> g(pm::lock);
        Window* w = Win(hwnd);
        return MRFROMLONG(w ? w->icon : 0);
    }
    case WM_QUERYFRAMECTLCOUNT: {
        std::lock_guard<std::mutex> g(pm::lock);
        Window* w = Win(hwnd);
        return MRFROMSHORT(w ? w->children.size() : 0);
    }
    default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

MRESULT EXPENTRY TitleBarProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}
}  // namespace pm

HWND WinCreateStdWindow(HWND hwndParent, ULONG flStyle, PULONG pflCreateFlags, PCSZ pszClientClass,
                        PCSZ pszTitle, ULONG styleClient, HMODULE hmod, ULONG idResources, HWND* phwndClient) {
    (void)hmod;
    // Builds the frame first, then its controls, then the client, and shows the frame last. The
    // frame is created without WS_VISIBLE so that it does not appear half built.
    ULONG fcf = pflCreateFlags ? *pflCreateFlags : 0;
    if (phwndClient) *phwndClient = 0;
    HWND frame = WinCreateWindow(hwndParent, WC_FRAME, pszTitle, flStyle & ~WS_VISIBLE, 0, 0, 0, 0, 0, HWND_TOP,
                                 idResources, nullptr, nullptr);
    if (!frame) return 0;
    {
        std::lock_guard<std::mutex> g(pm::lock);
        Window* w = Win(frame);
        // Stored before any resizing, because ClientRect picks the border widths from these flags.
        w->fcf = fcf;
        if (fcf & FCF_ICON) w->icon = PointerForResource(idResources);
    }
    CreateControls(frame, fcf, pszTitle, idResources);
    if (pszClientClass && *pszClientClass) {
        // Placed at the bottom, behind the frame controls created just before.
        HWND client = WinCreateWindow(frame, pszClientClass, nullptr, styleClient, 0, 0, 0, 0, frame, HWND_BOTTOM,
                                      FID_CLIENT, nullptr, nullptr);
        if (!client) {
            // A frame whose client could not be made is useless to the caller, so it is destroyed
            // too. *phwndClient is still 0 from the start of the function.
            WinDestroyWindow(frame);
            return 0;
        }
        if (phwndClient) *phwndClient = client;
    }
    NoteStdWindow(frame);
    if (flStyle & WS_VISIBLE) WinShowWindow(frame, TRUE);
    return frame;
}

BOOL WinCreateFrameControls(HWND hwndFrame, FRAMECDATA* pfcdata, PCSZ pszTitle) {
    if (!pfcdata) return FALSE;
    ULONG fcf;
    // Copied into a string, so the text taken from the window below remains valid after the lock
    // is released.
    std::string title = pszTitle ? pszTitle : "";
    {
        std::lock_guard<std::mutex> g(pm::lock);
        Window* w = Win(hwndFrame);
        if (!w || w->kind != K_FRAME) return FALSE;
        fcf = pfcdata->flCreateFlags;
        // Controls that exist already are not made twice.
        if (Child(w, FID_TITLEBAR)) fcf &= ~FCF_TITLEBAR;
        if (Child(w, FID_SYSMENU)) fcf &= ~FCF_SYSMENU;
        if (Child(w, FID_MINMAX)) fcf &= ~FCF_MINMAX;
        if (Child(w, FID_MENU)) fcf &= ~FCF_MENU;
        w->fcf |= pfcdata->flCreateFlags;
        if (title.empty()) title = w->text;
    }
    CreateControls(hwndFrame, fcf, title.c_str(), pfcdata->idResources);
    // Adding a title bar or menu shrinks the client area but does not resize the frame, so no
    // WM_SIZE would do this.
    FormatFrame(hwndFrame);
    ViewChanged(hwndFrame, PMV_STYLE);
    return TRUE;
}

// Destroying a frame control reformats its frame (the client grows).
void FrameControlGone(HWND frame) { FormatFrame(frame); }

// Runs in stages: minimise, maximise or restore for frames, then position, size and order under
// one lock, then notifications with the lock released. The window is looked up again after each
// stage that calls out, since a message handler may have destroyed it.
BOOL WinSetWindowPos(HWND hwnd, HWND hwndInsertBehind, LONG x, LONG y, LONG cx, LONG cy, ULONG fl) {
    EnterLayer();
    bool frame;
    {
        std::lock_guard<std::mutex> g(pm::lock);
        Window* w = Win(hwnd);
        if (!w) return FALSE;
        frame = w->kind == K_FRAME;
    }
    ULONG mm = fl & (SWP_MINIMIZE | SWP_MAXIMIZE | SWP_RESTORE);
    if (mm && frame) {
        // The initialiser follows the member order of SWP, with height before width and y before
        // x.
        SWP swp{fl, cy, cx, y, x, hwndInsertBehind, hwnd, 0, 0};
        // The client sees this through FrameProc and may take over the change by returning a
        // non-null result. The frame's state is then left untouched.
        bool handled = WinSendMsg(hwnd, WM_MINMAXFRAME, MPFROMP(&swp), nullptr) != nullptr;
        if (!handled) {
            LONG scx = WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN), scy = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
            bool resize = false;
            LONG nx = 0, ny = 0, ncx = 0, ncy = 0;
            {
                std::lock_guard<std::mutex> g(pm::lock);
                Window* w = Win(hwnd);
                if (!w) return FALSE;
                bool normal = !w->minimized && !w->maximized;
                if (mm & SWP_MINIMIZE) {
                    // The rectangle is saved only from the normal state. A window of 300 by 200
                    // that is maximised, then minimised, then restored so returns to 300 by 200
                    // and not to the screen size.
                    if (normal) w->rx = w->x, w->ry = w->y, w->rcx = w->cx, w->rcy = w->cy;
                    w->minimized = true;
                    w->maximized = false;
                } else if (mm & SWP_MAXIMIZE) {
                    if (normal) w->rx = w->x, w->ry = w->y, w->rcx = w->cx, w->rcy = w->cy;
                    w->minimized = false;
                    w->maximized = true;
                    resize = true;
                    nx = 0, ny = 0, ncx = scx, ncy = scy;
                } else if (!normal) {
                    w->minimized = false;
                    w->maximized = false;
                    resize = true;
                    nx = w->rx, ny = w->ry, ncx = w->rcx, ncy = w->rcy;
                }
            }
            ViewChanged(hwnd, PMV_MINMAX);
            // This nested call carries just the move and size flags, so it cannot enter the
            // minimise and maximise branch again.
            if (resize) WinSetWindowPos(hwnd, 0, nx, ny, ncx, ncy, SWP_MOVE | SWP_SIZE);
        }
    }
    // Receives the addresses of the position, size and flags, so the steps below use whatever
    // values it leaves.
    KeepMoveOnScreen(hwnd, &x, &y, &cx, &cy, &fl);
    bool sized = false;
    LONG ocx = 0, ocy = 0, ncx = 0, ncy = 0;
    ULONG what = 0;
    {
        std::lock_guard<std::mutex> g(pm::lock);
        Window* w = Win(hwnd);
        if (!w) return FALSE;
        // Setting the present position again reports no change. The size below is treated the same
        // way, which keeps needless WM_SIZE messages away.
        if (fl & SWP_MOVE && (w->x != x || w->y != y)) {
            w->x = x, w->y = y;
            what |= PMV_POS;
        }
        if (fl & SWP_SIZE) {
            if (cx < 0) cx = 0;
            if (cy < 0) cy = 0;
            if (w->cx != cx || w->cy != cy) {
                ocx = w->cx, ocy = w->cy;
                w->cx = cx, w->cy = cy;
                ncx = cx, ncy = cy;
                sized = true;
                what |= PMV_SIZE;
            }
        }
        if (fl & SWP_ZORDER) {
            // The list runs from the top. The window is taken out before the new place is looked
            // up: moving C behind A in A, B, C first gives A, B and then A, C, B.
            if (std::vector<HWND>* siblings = ChildrenOf(w->parent)) {
                auto& c = *siblings;
                c.erase(std::remove(c.begin(), c.end(), hwnd), c.end());
                if (hwndInsertBehind == HWND_BOTTOM) c.push_back(hwnd);
                else if (hwndInsertBehind == HWND_TOP || !Win(hwndInsertBehind)) c.insert(c.begin(), hwnd);
                else c.insert(std::find(c.begin(), c.end(), hwndInsertBehind) + (c.empty() ? 0 : 1), hwnd);
                // Moving the owner alone could leave its dialogs below it, so they are pulled up
                // again.
                KeepOwnedAbove(c, hwnd, 0);
            }
            what |= PMV_ZORDER;
        }
        if (sized && w->kind == K_USER) {
            // Windows of program classes must repaint completely after a size change, so the whole
            // new area becomes the update rectangle.
            w->invalid = true;
            w->update = RECTL{0, 0, cx, cy};
        }
    }
    if (what) ViewChanged(hwnd, what);
    // Sent after the new size is stored, so a handler that queries the window sees the new values.
    // mp1 carries the old size and mp2 the new one.
    if (sized) WinSendMsg(hwnd, WM_SIZE, MPFROM2SHORT(ocx, ocy), MPFROM2SHORT(ncx, ncy));
    if (fl & SWP_SHOW) WinShowWindow(hwnd, TRUE);
    if (fl & SWP_HIDE) WinShowWindow(hwnd, FALSE);
    if (fl & SWP_ACTIVATE) WinSetActiveWindow(HWND_DESKTOP, hwnd);
    return TRUE;
}

BOOL WinQueryWindowPos(HWND hwnd, PSWP pswp) {
    if (!pswp) return FALSE;
    if (hwnd == HWND_DESKTOP) {
        // The desktop is answered from the system values instead of being looked up as a window.
        LONG cx = WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN), cy = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
        *pswp = SWP{SWP_SHOW, cy, cx, 0, 0, 0, HWND_DESKTOP, 0, 0};
        return TRUE;
    }
    std::lock_guard<std::mutex> g(pm::lock);
    Window* w = Win(hwnd);
    if (!w) return FALSE;
    ULONG fl = (w->style & WS_VISIBLE) ? SWP_SHOW : SWP_HIDE;
    if (w->minimized) fl |= SWP_MINIMIZE;
    if (w->maximized) fl |= SWP_MAXIMIZE;
    *pswp = SWP{fl, w->cy, w->cx, w->y, w->x, 0, hwnd, 0, 0};
    return TRUE;
}

BOOL WinQueryWindowRect(HWND hwnd, PRECTL prclDest) {
    if (!prclDest) return FALSE;
    if (hwnd == HWND_DESKTOP) {
        *prclDest = RECTL{0, 0, WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN), WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN)};
        return TRUE;
    }
    std::lock_guard<std::mutex> g(pm::lock);
    Window* w = Win(hwnd);
    if (!w) return FALSE;
    *prclDest = RECTL{0, 0, w->cx, w->cy};
    return TRUE;
}

// Adds up the offsets along the parent chain, ending at the first handle Win does not find. An
// unknown handle therefore gives {0, 0}. The caller must hold pm::lock.
static POINTL Origin(HWND h) {
    POINTL p{0, 0};
    for (Window* w = Win(h); w; w = Win(w->parent)) p.x += w->x, p.y += w->y;
    return p;
}

BOOL WinMapWindowPoints(HWND hwndFrom, HWND hwndTo, PPOINTL prgptl, LONG cwpt) {
    if (!prgptl || cwpt < 0) return FALSE;
    std::lock_guard<std::mutex> g(pm::lock);
    POINTL a = Origin(hwndFrom), b = Origin(hwndTo);
    // Goes through desktop coordinates and changes the points in place. From a window at (100, 50)
    // to one at (30, 20), the point (5, 5) becomes (75, 35).
    for (LONG i = 0; i < cwpt; i++) prgptl[i].x += a.x - b.x, prgptl[i].y += a.y - b.y;
    return TRUE;
}

static RECTL pointerPos{0, 0, 0, 0};

BOOL WinQueryPointerPos(HWND hwndDesktop, PPOINTL pptl) {
    (void)hwndDesktop;
    if (!pptl) return FALSE;
    pptl->x = pointerPos.xLeft;
    pptl->y = pointerPos.yBottom;
    return TRUE;
}

// Invalid regions are kept as one bounding rectangle. Without a view the
// model itself delivers WM_PAINT to invalid visible windows of program
// classes when their queue is otherwise idle; with a view, the view paints.
BOOL WinInvalidateRect(HWND hwnd, const RECTL* prcl, BOOL fIncludeChildren) {
    (void)fIncludeChildren;
    const PMVIEW* v;
    {
        std::lock_guard<std::mutex> g(pm::lock);
        Window* w = Win(hwnd);
        if (!w) return FALSE;
        RECTL r = prcl ? *prcl : RECTL{0, 0, w->cx, w->cy};
        // An old rectangle counts only while the window is still invalid. Otherwise the union
        // would drag in an area painted long ago. {0, 0, 10, 10} and {20, 5, 30, 8} combine to {0,
        // 0, 30, 10}.
        if (!w->invalid) {
            w->update = r;
        } else {
            w->update.xLeft = std::min(w->update.xLeft, r.xLeft);
            w->update.yBottom = std::min(w->update.yBottom, r.yBottom);
            w->update.xRight = std::max(w->update.xRight, r.xRight);
            w->update.yTop = std::max(w->update.yTop, r.yTop);
        }
        // Other kinds of window are never marked invalid here; for them the view's invalidate call
        // below does the work.
        w->invalid = w->kind == K_USER;
        // The pointer is read under the lock but called after its release, so the view may call
        // back into the window functions.
        v = view;
        Notify();
    }
    if (v && v->invalidate) v->invalidate(hwnd, prcl);
    return TRUE;
}

BOOL WinValidateRect(HWND hwnd, const RECTL* prcl, BOOL fIncludeChildren) {
    (void)prcl;
    (void)fIncludeChildren;
    std::lock_guard<std::mutex> g(pm::lock);
    Window* w = Win(hwnd);
    if (!w) return FALSE;
    // Validates the whole window. WinBeginPaint relies on this and reads the update rectangle
    // first.
    w->invalid = false;
    w->update = RECTL{0, 0, 0, 0};
    return TRUE;
}

BOOL WinUpdateWindow(HWND hwnd) {
    bool paint;
    {
        std::lock_guard<std::mutex> g(pm::lock);
        Window* w = Win(hwnd);
        if (!w) return FALSE;
        // With a view attached the view does the painting, so nothing is sent from here.
        paint = w->invalid && !view;
    }
    // Sent without the lock, because a WM_PAINT handler normally calls WinBeginPaint, which takes
    // it.
    if (paint) WinSendMsg(hwnd, WM_PAINT, nullptr, nullptr);
    return TRUE;
}
