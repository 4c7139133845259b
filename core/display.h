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
extern bool batchMode;                          // -b / -bs: no window is shown
extern uchar systemColors[256][3];              // the display's real colours (R, G, B)
extern int32_t freeColorSlots;

void CaptureReservedColors();
void LoadSystemColors(HPS hps);
HPAL BuildPalette(const uchar* red, const uchar* green, const uchar* blue, int colorCount, PaletteMode mode);
uchar* NearestScale(const uchar* pixels, int width, int height, int newWidth, int newHeight);
void RebuildDisplay();
void RefreshDisplay();
