// The display bitmap and palette: palette negotiation, scaling and the
// builds that turn the working image into what the main window shows.
#pragma once
#include <atomic>
#include "core/image.h"

enum PaletteMode { PaletteNormal, PaletteRestoreThenBuild, PaletteRestore };

extern HPAL currentPalette;
extern HBITMAP displayBitmap;
extern int32_t displayWidth, displayHeight;    // size shown
extern int32_t displayOffsetX, displayOffsetY; // where the bitmap sits in the client
extern std::atomic<int32_t> paintBusy;
extern std::atomic<int32_t> loadPending;
// A worker reads and writes the working image in place (the dither to the
// system colours): commands that change the picture or rebuild the display
// from it are refused, and size changes only repaint, until it has ended.
extern std::atomic<bool> pictureInUse;
extern bool batchMode;                          // -b / -bs: no window is shown
extern uchar systemColors[256][3];              // the display's real colours (R, G, B)
extern int32_t freeColorSlots;

void CaptureReservedColors();
void LoadSystemColors(HPS hps);
HPAL BuildPalette(const uchar* red, const uchar* green, const uchar* blue, int colorCount, PaletteMode mode);
uchar* NearestScale(const uchar* pixels, int width, int height, int newWidth, int newHeight);
void RebuildDisplay();
void RefreshDisplay();

// ---- Display state kept beside the builds.
#include "platform/pmgpi.h"
#include "platform/pmwin.h"
extern HPS hpsClient;                           // micro presentation space of the client
extern HDC hdcClient;                           // the client's window device context
extern int32_t activeFixedWindowSize;           // copies of fixedWindowSize and displayMode the
extern int32_t activeDisplayMode;               // display uses (a slide show swaps its own in)
extern uchar reservedColors[41][3];             // colours PM keeps for its windows (R, G, B)
extern int32_t reservedColorCount;
extern BITMAPINFOHEADER2 bitmapHeader;          // header of the display bitmap
extern PBITMAPINFO2 bitmapColorTable;           // header and 256 RGB2 entries (1088 bytes)

// Where a bitmap of displayWidth x displayHeight sits in a cw x ch client.
void ComputeDisplayOffset(LONG cw, LONG ch, LONG* x0, LONG* y0);
// Window fitting of RefreshDisplay: the new frame rectangle for a picture
// of W x H. key = 10 x activeFixedWindowSize + activeDisplayMode; frame and
// client are the current positions and sizes; B, T and V as the borders,
// title bar and title plus borders; sw, sh the screen.
struct FitMetrics { LONG sw, sh, b, t, v; };
void FitWindow(int key, const SWP& frame, LONG ccx, LONG ccy, LONG W, LONG H, const FitMetrics& m,
               LONG* x, LONG* y, LONG* cx, LONG* cy);
// Client create and close.
void InitDisplayHeader();                       // allocates the bitmap colour table
void CreateInitialDisplay();                    // the bitmap of the picture at its own size
void ReleaseDisplay();                          // bitmap, saved palette back, colour table
void PaintClient();                             // draws the bitmap, borders and selection
