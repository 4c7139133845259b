// Black-and-white dithering, error diffusion onto a palette and
// nearest-colour mapping to it. The dither of the working image to the
// system colours, with its thread, is core/dither_thread.h.
#pragma once
#include <atomic>
#include <cstdint>
#include "picture/picture.h"

// In place: pixels become 0 (black) or 1 (white); *colorCount = 2.
// Returns the message to show when memory is short (nothing changed), else null.
const char* DitherBW(uchar* pixels, int width, int height, uchar* red, uchar* green, uchar* blue, int* colorCount);
// The contrast curve applied before the black-and-white dither.
void BuildContrastCurve(uchar curve[256]);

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

// The same, one row at a time, for a picture that arrives in rows: rows
// given in turn get exactly what DitherRgbToPalette gives for those rows in
// that order (the start errors are drawn in Begin). Begin returns null
// when short of memory; End takes null.
struct RgbRowDither;
RgbRowDither* BeginRgbRowDither(int width, const uchar palette[256][3], bool dither);
void DitherRgbRow(RgbRowDither* d, const uchar* rgb, uchar* out);  // width pixels in, width indices out
void EndRgbRowDither(RgbRowDither* d);

// The serpentine dither takes a shorter path from one pixel to the next on
// processors with SSSE3 and a fast BMI2, chosen on the first dither; false keeps it on
// the SSE2 path (the answers are the same; tests compare the two).
void UseShortDitherChain(bool on);
// What the choice reads from the processor's cpuid: leaf 0 (the highest
// leaf and the vendor's 12 bytes), leaf 1's eax and ecx, leaf 7's ebx.
struct ProcessorWords {
    uint32_t maxLeaf;
    char vendor[12];
    uint32_t leaf1Eax, leaf1Ecx, leaf7Ebx;
};
bool ShortChainSuits(const ProcessorWords& cpu);

// Maps every colour-map entry to its nearest palette colour (squared
// distance, lowest index on ties), rewrites the pixels, and makes the
// palette the colour map (count 256).
void MapToPalette(uchar* pixels, int width, int height, Colormap* map, int* colorCount,
                  const uchar palette[256][3]);
// Makes the palette the colour map (all 256 entries).
void InstallPalette(Colormap* map, const uchar palette[256][3]);
