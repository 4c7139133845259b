// Black-and-white dithering, error diffusion to the system colours and
// nearest-colour mapping to them.
#pragma once
#include <atomic>
#include <cstdint>
#include "core/image.h"

// In place: pixels become 0 (black) or 1 (white); *colorCount = 2.
void DitherBW(uchar* pixels, int width, int height, uchar* red, uchar* green, uchar* blue, int* colorCount);
// The contrast curve applied before the black-and-white dither.
void BuildContrastCurve(uchar curve[256]);

// Thread procedure working on the global working image. dialog: 0 when
// started by command 997 or the batch conversion; the colour manipulations
// dialog's window when started there (progress also goes to its title and
// message 1020 is sent to it at the end).
void DitherToSystemColors(ULONG dialog);
// Main thread, UM_DITHER_FINISHED from a dither started by command 997 or the
// batch: palette, display rebuild, then the menus' normal state.
void FinishDither(bool showOpenDialog);
#define UM_DITHER_DONE 1020
// The same dither of the working image on the calling thread, without
// windows, menus or progress texts (the converter's and tests' entry).
void DitherToSystemColorsNow();
// Set to stop a running dither at its next row; the thread then ends without
// touching the image again and clears the flag.
extern std::atomic<bool> ditherCancel;
// Stops the dither thread tid at its next row and waits until it has ended;
// afterwards nothing touches the image any more (the colour dialog's
// "Cancel Dither" restores its snapshot after this).
void CancelDitherThread(TID tid);

// The one generator of the dither's random start errors. Seeded on first
// use from PIXORAN_SEED when it holds a number, else from the clock, unless
// a test or the converter seeds it.
void SeedDitherRandom(uint32_t seed);
uint32_t DitherRandom();

// Serpentine error diffusion of an indexed picture onto a fixed palette.
// progress (may be null) receives each percentage worth showing.
// cancel (may be null) is checked before every row. Returns false when
// cancelled or short of memory; the pixels may then be partly rewritten.
typedef void (*DitherProgress)(int percent, void* context);
bool DitherToPalette(uchar* pixels, int width, int height, const Colormap* map, const uchar palette[256][3],
                     DitherProgress progress, void* context, const std::atomic<bool>* cancel);

// The same dither with the plain scan of all 256 entries per pixel: the
// reference the fast search is measured and checked against.
bool DitherToPaletteByScan(uchar* pixels, int width, int height, const Colormap* map,
                           const uchar palette[256][3], DitherProgress progress, void* context,
                           const std::atomic<bool>* cancel);

// 24-bit pixels (3 bytes each, rows in buffer order) straight onto the
// palette: the same serpentine dither with random start errors when dither
// is set, else each pixel's nearest palette colour (lowest index on ties).
// out receives width x height indices. False when short of memory.
bool DitherRgbToPalette(const uchar* rgb, uchar* out, int width, int height, const uchar palette[256][3],
                        bool dither);

// Maps every colour-map entry to its nearest palette colour (squared
// distance, lowest index on ties), rewrites the pixels, and makes the
// palette the colour map (count 256).
void MapToPalette(uchar* pixels, int width, int height, Colormap* map, int* colorCount,
                  const uchar palette[256][3]);
void MapToSystemColors();
