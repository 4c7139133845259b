// The display bitmap and palette: palette negotiation with the colours the
// system keeps for itself, nearest-neighbour scaling, the bitmap builds and
// the fitting of the main window to a new picture.
#include "core/display.h"
#include "platform/outfile.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/program.h"
#include "core/settings.h"
#include "platform/pmdos.h"
#include "platform/pmwin.h"
#include "platform/view.h"
#include "resources/pixoran_dlg.h"

HPAL currentPalette;
// 0 when there is no bitmap, including after a failed creation; DrawDisplay then skips the
// drawing.
HBITMAP displayBitmap;
int32_t displayWidth, displayHeight;
// Where DrawDisplay last put the bitmap's lower left corner in the client; both are 0 when it
// fills the client.
int32_t displayOffsetX, displayOffsetY;
// Raised by RefreshDisplay while it replaces and draws the bitmap. RebuildDisplay clears it on
// each way out, including the one that builds nothing.
std::atomic<int32_t> paintBusy{0};
std::atomic<int32_t> loadPending{0};
std::atomic<bool> pictureInUse{false};
bool batchMode;
uchar systemColors[256][3];
int32_t freeColorSlots = 256;
HPS hpsClient;
HDC hdcClient;
int32_t activeFixedWindowSize;
int32_t activeDisplayMode = DISPLAY_KEEP_ASPECT;
// Just the first reservedColorCount entries are valid. After CaptureReservedColors, that count and
// freeColorSlots add up to 256.
uchar reservedColors[41][3];
int32_t reservedColorCount;
BITMAPINFOHEADER2 bitmapHeader;
PBITMAPINFO2 bitmapColorTable;

// The palette found at the first BuildPalette call, kept for the rest of the run so that it can be
// put back.
static ULONG savedPalette[256];
static LONG savedPaletteCount;
static bool savedPaletteTaken;

static void SplitRGB(ULONG c, uchar* rgb) {
    rgb[0] = (uchar)(c >> 16);
    rgb[1] = (uchar)(c >> 8);
    rgb[2] = (uchar)c;
}

// Several screen elements often share a colour, so each distinct one is counted once: 20 distinct
// colours leave freeColorSlots at 236. Starting again from 256 makes a repeated call give a fresh
// count.
void CaptureReservedColors() {
    LONG seen[41];
    int n = 0;
    freeColorSlots = 256;
    for (LONG index = SYSCLR_SHADOWHILITEBGND; index <= SYSCLR_HELPHILITE; index++) {
        LONG c = WinQuerySysColor(HWND_DESKTOP, index, 0) & 0xFFFFFF;
        bool known = false;
        for (int i = 0; i < n; i++) known = known || seen[i] == c;
        if (known) continue;
        seen[n] = c;
        SplitRGB((ULONG)c, reservedColors[n]);
        n++;
        freeColorSlots--;
    }
    reservedColorCount = n;
}

void LoadSystemColors(HPS hps) {
    if (ReadProgramFile(PaletteFilePath(), systemColors, sizeof systemColors)) return;
    // A missing file or one of another size is replaced by the device's colours.
    LONG colors[256] = {0};
    GpiQueryRealColors(hps, 0, 0, 256, colors);
    for (int i = 0; i < 256; i++) SplitRGB((ULONG)colors[i], systemColors[i]);
    // The colours in memory are used whether or not they can be saved; the file is written only
    // when CheckLinkChain returns 0.
    if (CheckLinkChain(PaletteFilePath()) == 0) WriteProgramFile(PaletteFilePath(), systemColors, sizeof systemColors);
}

static bool IsReserved(uchar r, uchar g, uchar b) {
    for (int i = 0; i < reservedColorCount; i++)
        if (reservedColors[i][0] == r && reservedColors[i][1] == g && reservedColors[i][2] == b) return true;
    return false;
}

// Selects hpal into the client's presentation space and deletes the palette
// it replaces. Returns false when the selection fails.
static bool SelectPalette(HPAL hpal) {
    HPAL old = GpiSelectPalette(hpsClient, hpal);
    if (old == PAL_ERROR) return false;
    if (old && old != hpal) {
        GpiDeletePalette(old);
        // The deleted palette may be the one currentPalette names, so the handle is cleared to
        // keep it from being selected or deleted again.
        if (old == currentPalette) currentPalette = 0;
    }
    return true;
}

// Selecting through SelectPalette also deletes the picture's palette if that was the one selected,
// and thereby clears currentPalette.
static void RestoreSavedPalette() {
    HPAL saved = GpiCreatePalette(habMain, LCOL_OVERRIDE_DEFAULT_COLORS | LCOL_PURECOLOR, LCOLF_CONSECRGB,
                                  (ULONG)savedPaletteCount, savedPalette);
    if (saved && saved != PAL_ERROR) SelectPalette(saved);
    if (!batchMode) {
        ULONG changed = 0;
        WinRealizePalette(hwndClient, hpsClient, &changed);
    }
}

// Returns a new palette that is not yet selected; CreateDisplayBitmap selects whatever
// currentPalette holds. PaletteRestore puts the saved palette back and returns 0, while other
// modes besides PaletteNormal restore it first and then build. A failed creation also returns 0,
// after an error message.
HPAL BuildPalette(const uchar* red, const uchar* green, const uchar* blue, int colorCount, PaletteMode mode) {
    if (!savedPaletteTaken) {
        savedPaletteTaken = true;
        savedPaletteCount = GpiQueryPaletteInfo(NULLHANDLE, hpsClient, 0, 0, 256, savedPalette);
        if (savedPaletteCount < 0 || savedPaletteCount > 256) savedPaletteCount = 0;
    }
    if (mode != PaletteNormal) {
        RestoreSavedPalette();
        if (mode == PaletteRestore) return 0;
    }
    int n = colorCount < 1 ? 1 : colorCount > 256 ? 256 : colorCount;
    ULONG options = LCOL_PURECOLOR;
    if (n <= freeColorSlots) {
        SetInfoText(imageInfo.colorsLine, "Got all %d colors.", n);
    } else {
        // Picture colours equal to a reserved one need no free slot. With 236 free slots and 256
        // colours, 20 matches give 256 and nothing is lost; 5 matches give 241, so 15 are missing
        // unless the system colours may be overridden.
        int m = freeColorSlots;
        for (int i = 0; i < n; i++) m += IsReserved(red[i], green[i], blue[i]);
        if (m == n)
            SetInfoText(imageInfo.colorsLine, "Lucky stiff, got all %d colors.", n);
        else if (!settings.overrideSystemColors)
            SetInfoText(imageInfo.colorsLine, "Got %d out of %d.", m, n);
        else {
            SetInfoText(imageInfo.colorsLine, "Got all %d, killed %d sys colors.", n, n - m);
            options |= LCOL_OVERRIDE_DEFAULT_COLORS;
        }
    }
    ULONG table[256];
    for (int i = 0; i < n; i++) table[i] = ((ULONG)red[i] << 16) | ((ULONG)green[i] << 8) | blue[i];
    HPAL hpal = GpiCreatePalette(habMain, options, LCOLF_CONSECRGB, (ULONG)n, table);
    if (!hpal || hpal == PAL_ERROR) {
        ShowError("Couldn't create palette");
        return 0;
    }
    return hpal;
}

// Bytes in a row of 8-bit pixels, rounded up to a multiple of 4: a width of 5 gives 8.
static LONG Stride(LONG width) { return ((width * 8 + 31) / 32) * 4; }

// The source rows are packed at width bytes, the result's rows are padded to Stride(newWidth). The
// result is a DosAllocMem block that the caller must release with DosFreeMem; running out of
// memory ends the program.
uchar* NearestScale(const uchar* pixels, int width, int height, int newWidth, int newHeight) {
    if (newWidth < 1) newWidth = 1;
    if (newHeight < 1) newHeight = 1;
    LONG stride = Stride(newWidth);
    PVOID block = nullptr;
    uint64_t size = (uint64_t)stride * (uint64_t)newHeight;
    // The size is computed in 64 bits and checked before the cast, which would otherwise cut a
    // large value down to a block that is too small.
    if (size > 0xFFFFFFFFu || DosAllocMem(&block, (ULONG)size, PAG_COMMIT | PAG_READ | PAG_WRITE) != NO_ERROR) {
        ShowFatalError("Couldn't get enough memory to display");
        exit(1);
    }
    int32_t* column = (int32_t*)malloc(sizeof(int32_t) * (size_t)newWidth);
    if (!column) {
        ShowFatalError("Unable to allocate enough memory for resizing, sorry");
        exit(1);
    }
    // The source column for each target column is worked out once and reused for every row. Going
    // from 4 to 10 columns gives 0 0 0 1 1 2 2 2 3 3.
    for (int k = 0; k < newWidth; k++) column[k] = (int32_t)((int64_t)k * width / newWidth);
    uchar* out = (uchar*)block;
    for (int j = 0; j < newHeight; j++) {
        int64_t r = (int64_t)j * height / newHeight;
        if (r > height - 1) r = height - 1;
        const uchar* src = pixels + r * width;
        uchar* dst = out + (size_t)j * stride;
        for (int k = 0; k < newWidth; k++) dst[k] = src[column[k]];
    }
    free(column);
    return out;
}

// Centres the bitmap. An odd remainder is rounded up: 7 spare pixels give 3.5 + 0.6, so 4, while
// 10 give 5. A bitmap as large as the client or larger starts at 0.
void ComputeDisplayOffset(LONG cw, LONG ch, LONG* x0, LONG* y0) {
    *x0 = cw > displayWidth ? (LONG)((cw - displayWidth) / 2.0 + 0.6) : 0;
    *y0 = ch > displayHeight ? (LONG)((ch - displayHeight) / 2.0 + 0.6) : 0;
}

// The pixels as PM wants them: rows aligned to 4 bytes.
static uchar* AlignedPixels() {
    int w = image.width, h = image.height;
    // Such rows are already aligned, so the picture's own buffer is returned. Whoever frees the
    // result must first compare it with image.pixels, as CreateDisplayBitmap does.
    if (w % 4 == 0) return image.pixels;
    LONG stride = Stride(w);
    PVOID block = nullptr;
    if (DosAllocMem(&block, (ULONG)(stride * h), PAG_COMMIT | PAG_READ | PAG_WRITE) != NO_ERROR) {
        ShowFatalError("Couldn't get enough memory to display");
        exit(1);
    }
    for (int r = 0; r < h; r++) memcpy((uchar*)block + (size_t)r * stride, image.pixels + (size_t)r * w, w);
    return (uchar*)block;
}

// Chooses the bitmap size for a client of cw x ch by the display mode and
// returns its bits (the pixels themselves when no copy is needed).
static uchar* ChooseBitmap(LONG cw, LONG ch) {
    // Expects displayWidth and displayHeight to hold the picture's size already; they change only
    // when the picture is scaled.
    int w = image.width, h = image.height;
    bool sameSize = w == cw && h == ch;
    switch (activeDisplayMode) {
    case DISPLAY_KEEP_ASPECT:
    case DISPLAY_SLIDE_CONST_HEIGHT:
    case DISPLAY_SLIDE_CONST_WIDTH:
        if (!sameSize) {
            // The smaller ratio makes both sides fit. Adding 0.9999 rounds up, yet tolerates a
            // tiny floating-point excess: 640 x 480 in a client of 800 x 500 gives 667 x 500.
            double scale = std::fmin((double)cw / w, (double)ch / h);
            displayWidth = (int32_t)(w * scale + 0.9999);
            displayHeight = (int32_t)(h * scale + 0.9999);
            if (displayWidth < 1) displayWidth = 1;
            if (displayHeight < 1) displayHeight = 1;
            return NearestScale(image.pixels, w, h, displayWidth, displayHeight);
        }
        break;
    case DISPLAY_DISTORT:
        if (!sameSize) {
            displayWidth = cw < 1 ? 1 : cw;
            displayHeight = ch < 1 ? 1 : ch;
            return NearestScale(image.pixels, w, h, displayWidth, displayHeight);
        }
        break;
    default:
        break;
    }
    return AlignedPixels();
}

void InitDisplayHeader() {
    memset(&bitmapHeader, 0, sizeof bitmapHeader);
    bitmapHeader.cbFix = sizeof bitmapHeader;
    bitmapHeader.cPlanes = 1;
    bitmapHeader.cBitCount = 8;
    // The table is allocated once and kept over later calls. If that fails it stays null, and
    // CreateDisplayBitmap skips filling it.
    if (!bitmapColorTable) {
        PVOID block = nullptr;
        if (DosAllocMem(&block, 1088, PAG_COMMIT | PAG_READ | PAG_WRITE) == NO_ERROR)
            bitmapColorTable = (PBITMAPINFO2)block;
    }
}

// Fills the header and colour table, selects the current palette and makes
// the new display bitmap from bits. Returns false when the palette could not
// be selected.
static bool CreateDisplayBitmap(uchar* bits) {
    // Takes over bits: unless they are the picture's own pixels they are freed before returning,
    // whether or not the bitmap could be made. displayWidth and displayHeight must already
    // describe them.
    SetInfoText(imageInfo.displaySizeLine, "%d x %d", displayWidth, displayHeight);
    bitmapHeader.cx = (ULONG)displayWidth;
    bitmapHeader.cy = (ULONG)displayHeight;
    bitmapHeader.cbImage = (ULONG)displayWidth * (ULONG)displayHeight;
    bitmapHeader.cclrUsed = (ULONG)image.colorCount;
    if (bitmapColorTable) {
        memcpy(bitmapColorTable, &bitmapHeader, sizeof bitmapHeader);
        for (int i = 0; i < image.colorCount && i < 256; i++) {
            RGB2& e = bitmapColorTable->argbColor[i];
            e.bBlue = image.colormap.blue[i];
            e.bGreen = image.colormap.green[i];
            e.bRed = image.colormap.red[i];
            e.fcOptions = 0;
        }
    }
    // Selected before the bitmap is created, so that the picture's palette is in hpsClient when
    // CBM_INIT loads the bits. A failure here does not stop the build; it is only passed back to
    // the caller.
    bool selected = SelectPalette(currentPalette);
    if (displayBitmap) GpiDeleteBitmap(displayBitmap);
    displayBitmap = GpiCreateBitmap(hpsClient, &bitmapHeader, CBM_INIT, bits, bitmapColorTable);
    if (!displayBitmap || displayBitmap == HBM_ERROR) {
        // HBM_ERROR is turned into 0 so that later code neither draws nor deletes an invalid
        // handle.
        displayBitmap = 0;
        ShowError("Bitmap init error %d error", (int)WinGetLastError(habMain));
        ShowError("hbm is 0");
    }
    if (bits != image.pixels) DosFreeMem(bits);
    RefreshImageInfo();
    return selected;
}

// Builds the bitmap at the picture's own size, without looking at the client or drawing anything.
void CreateInitialDisplay() {
    displayWidth = image.width;
    displayHeight = image.height;
    CreateDisplayBitmap(AlignedPixels());
}

static void DrawDisplay(LONG cw, LONG ch) {
    LONG x0, y0;
    ComputeDisplayOffset(cw, ch, &x0, &y0);
    displayOffsetX = x0;
    displayOffsetY = y0;
    RECTL all = {0, 0, cw, ch};
    // Margins exist only when an offset is not 0; otherwise the bitmap covers the client and the
    // fill is skipped.
    if (x0 || y0) WinFillRect(hpsClient, &all, CLR_BLACK);
    POINTL at = {x0, y0};
    if (displayBitmap) WinDrawBitmap(hpsClient, displayBitmap, nullptr, &at, 0, 0, DBM_NORMAL);
    // The area has just been drawn, so it is marked valid and causes no further paint message.
    WinValidateRect(hwndClient, &all, FALSE);
}

void RebuildDisplay() {
    RECTL r = {0, 0, 0, 0};
    WinQueryWindowRect(hwndClient, &r);
    LONG cw = r.xRight - r.xLeft, ch = r.yTop - r.yBottom;
    if (image.pixels) {
        displayWidth = image.width;
        displayHeight = image.height;
        // A client this small gets no new bitmap. It is still validated, since an invalid area
        // would keep producing paint messages.
        if (cw < 5 || ch < 5) {
            WinValidateRect(hwndClient, nullptr, FALSE);
            paintBusy = 0;
            return;
        }
        CreateDisplayBitmap(ChooseBitmap(cw, ch));
    }
    selection = SelectionRect{0, 0, 0, 0};
    // Sent rather than posted, so the handler has finished before the bitmap is drawn.
    if (!batchMode) WinSendMsg(hwndClient, UM_REALIZE, MPVOID, MPVOID);
    DrawDisplay(cw, ch);
    paintBusy = 0;
}

static LONG Div(int64_t a, int64_t b) { return b ? (LONG)(a / b) : 0; }

// Works out the frame's position and size for a picture of W x H, in screen coordinates that start
// at the bottom left. B and V are what the frame adds to the client's width and height. A key
// matching none of the four modes, or an empty picture, leaves the frame as it is.
void FitWindow(int key, const SWP& frame, LONG ccx, LONG ccy, LONG W, LONG H, const FitMetrics& m,
               LONG* x, LONG* y, LONG* cx, LONG* cy) {
    LONG fx = frame.x, fy = frame.y, fcx = frame.cx, fcy = frame.cy;
    LONG B = m.b, V = m.v, SW = m.sw, SH = m.sh;
    *x = fx, *y = fy, *cx = fcx, *cy = fcy;
    if (W < 1 || H < 1) return;
    if (key == DISPLAY_SLIDE_CONST_HEIGHT) {
        *cx = B + Div((int64_t)ccy * W, H);
        if (*x + *cx > SW) *cx = SW - *x;
        // Widens to the minimum by moving the left edge, so the right edge stays where it was.
        if (*cx < B + 10) {
            *x = *x + *cx - (B + 10);
            *cx = B + 10;
        }
    } else if (key == DISPLAY_SLIDE_CONST_WIDTH) {
        LONG h = Div((int64_t)ccx * H, W);
        *y = fy + fcy - V - h;
        // The part that would fall below the screen is taken off the height, which leaves the top
        // edge in place.
        if (*y < 0) {
            h += *y;
            *y = 0;
        }
        *cy = V + h;
        if (*y + *cy > SH) *cy = SH - *y;
        if (*cy < V + 5) {
            *y = *y + *cy - (V + 5);
            *cy = V + 5;
        }
    } else if (key == DISPLAY_KEEP_ASPECT || key == DISPLAY_DISTORT) {
        // room is the client width available if the left edge stays, top the client height
        // available if the top edge stays. The four cases below keep each edge that can stay;
        // otherwise the frame goes to the right or bottom edge of the screen.
        LONG room = SW - fx - B, top = fy + ccy;
        *cx = W + B;
        *cy = H + V;
        if (room >= W && top >= H) {
            *y = fy + fcy - V - H;
        } else if (room >= W) {
            *y = 0;
            if (*cy > SH) {
                *cx = B + Div((int64_t)W * (SH - V), H);
                *cy = SH;
            }
        } else if (top >= H) {
            *x = SW - W - B < 0 ? 0 : SW - W - B;
            *y = fy + fcy - V - H;
            // The height shrinks in proportion, and y rises by the same amount to keep the top
            // edge in place.
            if (*cx > SW) {
                LONG newCy = V + Div((int64_t)H * (SW - B), W);
                *y += *cy - newCy;
                *cy = newCy;
                *cx = SW;
            }
        } else {
            *x = SW - *cx < 0 ? 0 : SW - *cx;
            *y = 0;
            if (*cy > SH) {
                *cx = B + Div((int64_t)(*cx - B) * (SH - V), *cy - V);
                *cy = SH;
            }
            // Works on the size the height step may already have reduced. With B 8, V 28 and a
            // screen of 1024 x 768, a picture of 3000 x 1500 first becomes a frame of 1488 x 768
            // and then 1024 x 536.
            if (*cx > SW) {
                *cy = V + Div((int64_t)(*cy - V) * (SW - B), *cx - B);
                *cx = SW;
            }
        }
    }
}

// Below this width the title bar's buttons leave no readable part of the
// title; a narrower picture is centred in a client of this width.
static LONG MinimumFrameWidth() { return titleBarHeight ? 2 * sizeBorderX + 3 * titleBarHeight + 150 : 0; }

// Applies to the same four keys as FitWindow and must run after it. With the title bar hidden the
// minimum is 0, so nothing changes.
static void KeepTitleReadable(int key, LONG* x, LONG* cx) {
    if ((key != DISPLAY_SLIDE_CONST_HEIGHT && key != DISPLAY_SLIDE_CONST_WIDTH && key != DISPLAY_KEEP_ASPECT &&
         key != DISPLAY_DISTORT) || *cx >= MinimumFrameWidth()) return;
    *cx = MinimumFrameWidth();
    if (*x + *cx > screenWidth) *x = screenWidth - *cx < 0 ? 0 : screenWidth - *cx;
}

// A failed query counts as not minimized, so RefreshDisplay does not wait on it.
static bool FrameMinimized() {
    BOOL minimized = FALSE, maximized = FALSE;
    ULONG fcf = 0;
    return PmQueryFrame(hwndFrame, &minimized, &maximized, &fcf) && minimized;
}

void RefreshDisplay() {
    SWP frame = {}, client = {};
    if (!WinQueryWindowPos(hwndFrame, &frame)) ShowError("Error in positioning 1");
    if (!WinQueryWindowPos(hwndClient, &client)) ShowError("Error in positiong 2");
    if (FrameMinimized()) {
        // The main thread cannot see the frame restored while it waits: it
        // rebuilds for the current client and leaves the frame alone; the
        // restore's size message rebuilds again.
        if (OnMainThread()) {
            SetInfoText(imageInfo.sizeLine, "%d x %d", image.width, image.height);
            paintBusy = 1;
            RebuildDisplay();
            loadPending = 0;
            return;
        }
        while (FrameMinimized()) DosSleep(1000);
        // The positions read above belong to the minimized frame, so both are read again before
        // fitting.
        WinQueryWindowPos(hwndFrame, &frame);
        WinQueryWindowPos(hwndClient, &client);
    }
    FitMetrics m = {screenWidth, screenHeight, 2 * sizeBorderX, titleBarHeight,
                    titleBarHeight + 2 * sizeBorderY};
    LONG x, y, cx, cy;
    // Without a fixed window size the key is the display mode itself. A fixed size shifts it by
    // tens away from the mode, while ChooseBitmap still scales by activeDisplayMode.
    int key = 10 * activeFixedWindowSize + activeDisplayMode;
    FitWindow(key, frame, client.cx, client.cy, image.width, image.height, m, &x, &y, &cx, &cy);
    KeepTitleReadable(key, &x, &cx);
    // The client size the frame is about to have. The bitmap is built for it before the window
    // moves, so it fits once the new size is in place.
    LONG cw = cx - 2 * sizeBorderX, ch = cy - 2 * sizeBorderY - titleBarHeight;
    SetInfoText(imageInfo.sizeLine, "%d x %d", image.width, image.height);
    // Both flags go up before the old bitmap is replaced and come down after the new one is drawn.
    paintBusy = 1;
    loadPending = 1;
    if (image.pixels) {
        displayWidth = image.width;
        displayHeight = image.height;
        if (!CreateDisplayBitmap(ChooseBitmap(cw, ch))) ShowError("couldn't select palette");
    }
    // Activating would raise the frame above a dialog or message box that is
    // up (a slide can arrive while one is): then the frame only moves.
    ULONG activate = PmQueryModalCount() ? 0 : SWP_ACTIVATE;
    WinSetWindowPos(hwndFrame, HWND_TOP, x, y, 2 * sizeBorderX + cw, titleBarHeight + ch + 2 * sizeBorderY,
                    activate | SWP_NOADJUST | SWP_MOVE | SWP_SIZE);
    selection = SelectionRect{0, 0, 0, 0};
    // The new picture's palette must reach the screen as after a rebuild.
    if (!batchMode) WinSendMsg(hwndClient, UM_REALIZE, MPVOID, MPVOID);
    DrawDisplay(cw, ch);
    paintBusy = 0;
    loadPending = 0;
}

void ReleaseDisplay() {
    if (displayBitmap) GpiDeleteBitmap(displayBitmap);
    displayBitmap = 0;
    displayWidth = displayHeight = 0;
    // Puts the saved palette back and sets currentPalette to 0, the value returned for
    // PaletteRestore.
    currentPalette = BuildPalette(image.colormap.red, image.colormap.green, image.colormap.blue,
                                  image.colorCount, PaletteRestore);
    // Selecting no palette hands back the restored one. A palette cannot be deleted while it is
    // selected, so this has to come first.
    HPAL restored = GpiSelectPalette(hpsClient, NULLHANDLE);
    if (restored && restored != PAL_ERROR) GpiDeletePalette(restored);
    if (bitmapColorTable) DosFreeMem(bitmapColorTable);
    // Cleared so that a later InitDisplayHeader allocates a new table instead of using the freed
    // block.
    bitmapColorTable = nullptr;
}
