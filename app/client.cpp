// The client window of class "Viewer": creation and closing of its drawing
// resources, painting and resizing, the palette messages, the selection
// rectangle drawn with mouse button 2, the popup menu, dropped files and the
// slide-show advance.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "app/commands.h"
#include "app/program.h"
#include "core/commands.h"
#include "core/dither_thread.h"
#include "core/display.h"
#include "core/load.h"
#include "core/selection.h"
#include "core/menus.h"
#include "core/program.h"
#include "core/save.h"
#include "core/settings.h"
#include "dialogs/slideshow.h"
#include "imageops/dither.h"
#include "dialogs/colour.h"
#include "platform/pmdos.h"
#include "platform/pmdrag.h"
#include "platform/pmgpi.h"
#include "platform/pmwin.h"
#include "resources/pixoran_dlg.h"

namespace {

// Stays 1 until the first WM_PAINT is served. Paint takes a separate path while it is set, and
// Create sets it again for a new window.
int32_t firstPaint = 1;
// Nonzero from a minimize that switched settings.aggressivePalette off until the restore that
// switches it on again; see MinMax.
int32_t aggressiveSuspended;

// Four zeros are the "no selection" state, which TrackSelection stores for a drag that is too
// small. One nonzero edge is enough, so a rectangle from 0,0 to 50,40 counts.
bool HaveSelection() {
    return selection.xLeft || selection.yBottom || selection.xRight || selection.yTop;
}

void ClientSize(LONG* cw, LONG* ch) {
    RECTL r = {0, 0, 0, 0};
    WinQueryWindowRect(hwndClient, &r);
    *cw = r.xRight - r.xLeft;
    *ch = r.yTop - r.yBottom;
}

// Draws with whatever attributes hpsClient has at the moment, so TrackSelection calls
// SetSelectionAttrs first.
void DrawSelectionBox() {
    POINTL lowerLeft = {selection.xLeft, selection.yBottom};
    POINTL upperRight = {selection.xRight, selection.yTop};
    GpiSetCurrentPosition(hpsClient, &lowerLeft);
    GpiBox(hpsClient, DRO_OUTLINE, &upperRight, 0, 0);
}

// Called after PaintClient has drawn outside WM_PAINT: with the area marked valid, the same
// picture is not painted a second time.
void ValidateAll(HWND hwnd) {
    RECTL all = {-10, -10, 2000, 2000};
    WinValidateRect(hwnd, &all, FALSE);
}

// Callers repaint only for a result above 0, so neither "no change" nor an error value leads to
// drawing. The count in changed is required by the call but not used.
LONG Realize(HWND hwnd) {
    ULONG changed = 0;
    return WinRealizePalette(hwnd, hpsClient, &changed);
}

// The order matters: the device context is needed for the presentation space, and that in turn for
// LoadSystemColors. The built-in picture is installed before the first display is created.
MRESULT Create(HWND hwnd) {
    hwndClient = hwnd;
    hwndFrame = WinQueryWindow(hwnd, QW_PARENT);
    firstPaint = 1;
    aggressiveSuspended = 0;
    // The advance event starts reset, so a wait on it blocks until somebody posts it. The codec
    // event below starts posted, so its first waiter passes at once.
    DosCreateEventSem(nullptr, &slideAdvance, DC_SEM_SHARED, FALSE);
    DosCreateEventSem(nullptr, &jpegCodecFree, DC_SEM_SHARED, TRUE);
    hdcClient = WinOpenWindowDC(hwnd);
    SIZEL page = {0, 0};
    // GPIA_ASSOC ties the space to the window's device context, and PU_PELS makes its units pels,
    // so window coordinates can be used for drawing unchanged.
    hpsClient = GpiCreatePS(habMain, hdcClient, &page, PU_PELS | GPIT_MICRO | GPIA_ASSOC);
    LoadSystemColors(hpsClient);
    InitDisplayHeader();
    // The active values are copies of the settings. Options takes them over again only after its
    // dialog has been accepted.
    activeFixedWindowSize = settings.fixedWindowSize;
    activeDisplayMode = settings.displayMode;
    InstallInternalImage();
    CreateInitialDisplay();
    return MRFROMLONG(0);
}

// Every worker that reads the picture or hands one back ends before the
// picture and the display are freed: a slide show and a dither stop at their
// next slide or row, a load at the end of its decoding (the decoded picture
// is dropped), a save when its file is complete. Waiting serves what they
// still ask of this thread; with programClosing set they ask nothing more.
void StopWorkers() {
    StopSlideThread();
    if (ditherThreadId) CancelDitherThread(ditherThreadId);
    // The wait gets a copy because DosWaitThread writes a thread id back through the pointer, and
    // the global can change while the thread ends.
    TID load = loadThreadId;
    if (load) DosWaitThread(&load, DCWW_WAIT);
    TID save = saveThreadId;
    if (save) DosWaitThread(&save, DCWW_WAIT);
}

// The flag comes first, then the windows disappear, then the workers end, and only then is
// anything freed. The presentation space goes before the device context it is associated with.
MRESULT Close(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    programClosing = true;
    CloseColorDialog();  // its dither must stop before the picture goes
    WinShowWindow(hwndOpen, FALSE);
    WinShowWindow(hwndInfo, FALSE);
    WinShowWindow(hwndFrame, FALSE);
    StopWorkers();
    if (displayBitmap) GpiDeleteBitmap(displayBitmap);
    displayBitmap = 0;
    if (image.pixels) DosFreeMem(image.pixels);
    image.pixels = nullptr;
    if (zoomed) ReleaseZoomBackup();
    ReleaseDisplay();
    GpiDestroyPS(hpsClient);
    // A zero handle tells code that still runs after the close, such as Size and the end of
    // ColorCenter, that nothing is left to draw on.
    hpsClient = 0;
    DevCloseDC(hdcClient);
    hdcClient = 0;
    // The default handling of WM_CLOSE posts WM_QUIT, so the message loop ends only after the
    // cleanup above.
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// A size message is dropped when there is no presentation space or when drawing is already under
// way.
MRESULT Size() {
    if (!hpsClient || paintBusy) return MRFROMLONG(0);
    paintBusy = 1;
    // While a load is pending or a worker holds the picture, its pixels must not be read for a
    // rebuild. The existing bitmap is only drawn again at its new offset.
    if (loadPending || pictureInUse) PaintClient();
    else RebuildDisplay();
    return MRFROMLONG(0);
}

MRESULT Paint(HWND hwnd) {
    RECTL update = {0, 0, 0, 0};
    if (firstPaint) {
        if (!batchMode) Realize(hwnd);
        HPS hps = WinBeginPaint(hwnd, hpsClient, &update);
        POINTL origin = {0, 0};
        if (displayBitmap) WinDrawBitmap(hps, displayBitmap, nullptr, &origin, 0, 0, DBM_NORMAL);
        // Cleared before the information window is requested, so a paint caused by that request
        // takes the normal path below.
        firstPaint = 0;
        WinEndPaint(hps);
        if (!batchMode && settings.showImageInfo) {
            // Sent, not posted: ShowImageInfo activates its window before the call returns, and
            // the two lines below then give activation and focus back to the main window.
            WinSendMsg(hwndFrame, WM_COMMAND, MPFROMSHORT(CMD_IMAGE_INFO), MPVOID);
            WinSetActiveWindow(HWND_DESKTOP, hwndFrame);
            WinSetFocus(HWND_DESKTOP, hwndClient);
        }
        return MRFROMLONG(0);
    }
    HPS hps = WinBeginPaint(hwnd, hpsClient, &update);
    // Passing hpsClient to WinBeginPaint clips it to the update region, so PaintClient can redraw
    // everything and only the invalid part changes. An all-zero rectangle means there is nothing
    // to draw, but WinEndPaint must still follow.
    if (!paintBusy && update.xLeft + update.yBottom + update.xRight + update.yTop != 0) PaintClient();
    WinEndPaint(hps);
    return MRFROMLONG(0);
}

MRESULT MinMax(MPARAM mp1) {
    PSWP swp = (PSWP)PVOIDFROMMP(mp1);
    if (!swp) return MRFROMLONG(0);
    if (swp->fl & SWP_MINIMIZE) {
        WinShowWindow(hwndInfo, FALSE);
        WinSetWindowPos(hwndOpen, NULLHANDLE, 0, 0, 0, 0, SWP_MINIMIZE);
        // Remembers whether the option was on, so the restore does not switch it on for a user who
        // had it off. With the option off, both values stay 0.
        aggressiveSuspended = settings.aggressivePalette != 0;
        if (aggressiveSuspended) settings.aggressivePalette = 0;
    } else if (swp->fl & SWP_RESTORE) {
        WinSetWindowPos(hwndOpen, NULLHANDLE, 0, 0, 0, 0, SWP_RESTORE);
        if (settings.showImageInfo) WinShowWindow(hwndInfo, TRUE);
        if (aggressiveSuspended) settings.aggressivePalette = 1;
        aggressiveSuspended = 0;
    }
    return MRFROMLONG(0);
}

void PopupMenu(MPARAM mp1) {
    if (!hwndPopupMenu) return;
    // The casts to SHORT keep the sign of the coordinates. The point is then mapped to the frame,
    // since the menu is positioned relative to the frame window.
    POINTL at = {(SHORT)SHORT1FROMMP(mp1), (SHORT)SHORT2FROMMP(mp1)};
    WinMapWindowPoints(hwndClient, hwndFrame, &at, 1);
    WinPopupMenu(hwndFrame, hwndFrame, hwndPopupMenu, at.x, at.y, CMD_OPTIONS,
                 PU_POSITIONONITEM | PU_HCONSTRAIN | PU_VCONSTRAIN | PU_MOUSEBUTTON1 | PU_MOUSEBUTTON2);
}

// Tracks a new selection rectangle from the pointer position and keeps it
// inside the displayed bitmap.
void TrackSelection(HWND hwnd, MPARAM mp1) {
    LONG x = (SHORT)SHORT1FROMMP(mp1), y = (SHORT)SHORT2FROMMP(mp1);
    WinSetFocus(HWND_DESKTOP, hwnd);
    SetSelectionAttrs();
    if (HaveSelection()) DrawSelectionBox();
    LONG cw, ch;
    ClientSize(&cw, &ch);
    TRACKINFO ti = {};
    ti.cxBorder = ti.cyBorder = 1;
    // Tracking starts with an empty rectangle beside the pointer, and its edges then follow the
    // mouse.
    ti.rclTrack = RECTL{x - 1, y + 2, x - 1, y + 2};
    ti.rclBoundary = RECTL{0, 0, cw + 1, ch + 1};
    ti.ptlMinTrackSize = POINTL{1, 1};
    ti.ptlMaxTrackSize = POINTL{cw + 1, ch + 1};
    ti.fs = TF_LEFT | TF_RIGHT | TF_BOTTOM | TF_STANDARD | TF_ALLINBOUNDARY;
    WinTrackRect(hwnd, hpsClient, &ti);
    RECTL r = ti.rclTrack;
    // Dragging past the starting point can exchange the edges. The size test and the clamping
    // below need left <= right and bottom <= top.
    if (r.xLeft > r.xRight) std::swap(r.xLeft, r.xRight);
    if (r.yBottom > r.yTop) std::swap(r.yBottom, r.yTop);
    // A drag under 2 pels in either direction counts as a click and clears the selection: edges
    // 100 and 101 give a width of 1.
    if (r.xRight - r.xLeft < 2 || r.yTop - r.yBottom < 2) {
        selection = SelectionRect{0, 0, 0, 0};
        return;
    }
    LONG x0, y0;
    ComputeDisplayOffset(cw, ch, &x0, &y0);
    // Limits the edges to the bitmap. With x0 = 100 and displayWidth = 600 they stay within
    // 100..700, so a left edge of 40 becomes 100.
    if (r.xLeft < x0) r.xLeft = x0;
    if (r.xRight > x0 + displayWidth) r.xRight = x0 + displayWidth;
    if (r.yBottom < y0) r.yBottom = y0;
    if (r.yTop > y0 + displayHeight) r.yTop = y0 + displayHeight;
    selection = SelectionRect{r.xLeft, r.yBottom, r.xRight, r.yTop};
    SetSelectionAttrs();
    DrawSelectionBox();
}

// The state of the Files item stands for "a load may start". DragOver and Drop both ask here, so
// they apply the same rule.
bool FilesMenuEnabled() { return hwndPopupMenu && !MenuItemDisabled(CMD_FILES); }

MRESULT DragOver(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    PDRAGINFO info = (PDRAGINFO)PVOIDFROMMP(mp1);
    if (FilesMenuEnabled() && info && DrgAccessDraginfo(info)) {
        PDRAGITEM item = DrgQueryDragitemPtr(info, 0);
        if (item && DrgVerifyRMF(item, DRM_OS2FILE, nullptr)) return MRFROM2SHORT(DOR_DROP, DO_UNKNOWN);
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

MRESULT Drop(HWND hwnd, MPARAM mp1) {
    PDRAGINFO info = (PDRAGINFO)PVOIDFROMMP(mp1);
    if (!info || !DrgAccessDraginfo(info)) return MRFROMLONG(0);
    PDRAGITEM item = DrgQueryDragitemPtr(info, 0);
    // A drop is taken only while a load could start, as the drag-over said.
    if (item && FilesMenuEnabled()) {
        // The path holds both parts at their longest: 300 + 60 characters and the terminator need
        // 361 bytes.
        char container[301] = "", target[61] = "", path[362];
        DrgQueryStrName(item->hstrContainerName, sizeof container, container);
        DrgQueryStrName(item->hstrTargetName, sizeof target, target);
        snprintf(path, sizeof path, "%s%s", container, target);
        WinSetActiveWindow(HWND_DESKTOP, hwndFrame);
        WinSetFocus(HWND_DESKTOP, hwnd);
        WinSetDlgItemText(hwndOpen, IDC_CURRENTFILE, path);
        // CMD_LOAD carries no name, so the path is placed in the Open File window first. The
        // command is posted so that the load begins after the drag structures below are released.
        WinPostMsg(hwndFrame, WM_COMMAND, MPFROMSHORT(CMD_LOAD), MPVOID);
    }
    DrgDeleteDraginfoStrHandles(info);
    DrgFreeDraginfo(info);
    return MRFROMLONG(0);
}

}  // namespace

void PaintClient() {
    LONG cw, ch, x0, y0;
    ClientSize(&cw, &ch);
    ComputeDisplayOffset(cw, ch, &x0, &y0);
    if (x0 || y0) {
        // Blackens the margins around the bitmap. For an 800 x 600 client, a 600 x 400 bitmap and
        // offsets of 100, the strips are x 0..100, y 0..100, x 700..800 and y 500..600; they
        // overlap at the corners.
        RECTL strips[4] = {{0, 0, x0, ch},
                           {0, 0, cw, y0},
                           {x0 + displayWidth, 0, cw, ch},
                           {0, y0 + displayHeight, cw, ch}};
        for (RECTL& r : strips) WinFillRect(hpsClient, &r, CLR_BLACK);
    }
    POINTL at = {x0, y0};
    if (displayBitmap) WinDrawBitmap(hpsClient, displayBitmap, nullptr, &at, 0, 0, DBM_NORMAL);
    if (HaveSelection()) DrawSelectionBox();
    // Ends the guard that Size sets before it calls this function.
    paintBusy = 0;
}

MRESULT EXPENTRY ClientWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case WM_CREATE: return Create(hwnd);
    case WM_CLOSE: return Close(hwnd, msg, mp1, mp2);
    case WM_COMMAND: return DispatchCommand(mp1, mp2);
    case WM_SIZE: return Size();
    case WM_PAINT: return Paint(hwnd);
    case WM_ACTIVATE:
        if (SHORT1FROMMP(mp1) == 1 && !batchMode && Realize(hwndFrame) > 0) {
            PaintClient();
            ValidateAll(hwnd);
        }
        return MRFROMLONG(0);
    case WM_REALIZEPALETTE:
        // Leaving the switch hands the message to the default procedure, whereas returning 0 would
        // mark it as handled.
        if (batchMode || !settings.aggressivePalette) break;
        if (Realize(hwnd) > 0 && !paintBusy) {
            PaintClient();
            ValidateAll(hwnd);
        }
        return MRFROMLONG(0);
    case UM_REALIZE:
        if (WinQueryFocus(HWND_DESKTOP) == hwnd) {
            WinSetFocus(HWND_DESKTOP, HWND_DESKTOP);
            WinSetFocus(HWND_DESKTOP, hwnd);
        }
        if (!batchMode) Realize(hwnd);
        return MRFROMLONG(0);
    // A worker passes its decoded picture in mp1, and it is installed here on the window's thread.
    // The slide flag decides whether the show or an ordinary load takes it; a null pointer is
    // ignored.
    case UM_PICTURE_READY: {
        LoadedPicture* p = (LoadedPicture*)PVOIDFROMMP(mp1);
        if (p && p->slide) FinishSlide(p);
        else if (p) FinishLoad(p);
        return MRFROMLONG(0);
    }
    case UM_DITHER_FINISHED: FinishDither(LONGFROMMP(mp1) != 0); return MRFROMLONG(0);
    case UM_SLIDESHOW_ENDED: EndSlideShow(); return MRFROMLONG(0);
    case WM_MINMAXFRAME: return MinMax(mp1);
    case WM_BUTTON1DBLCLK: PopupMenu(mp1); return MRFROMLONG(TRUE);
    case WM_BUTTON2DOWN: TrackSelection(hwnd, mp1); return MRFROMLONG(TRUE);
    case WM_BUTTON2DBLCLK: DosPostEventSem(slideAdvance); return MRFROMLONG(TRUE);
    case DM_DRAGOVER: return DragOver(hwnd, msg, mp1, mp2);
    case DM_DROP: return Drop(hwnd, mp1);
    default: break;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}
