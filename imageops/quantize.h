// 24-to-8-bit conversion: exact test, median cut with error diffusion,
// fixed 3-3-2 palette with error diffusion, and ppmquant.
#pragma once
#include "picture/picture.h"

// QUANT_HIGH is the Options dialog's "High quality" button: Wu's cut with
// k-means for every 24-bit picture, whichever reader brings it;
// QUANT_HIGH_DITHER the same colours with Floyd-Steinberg diffusion (the
// converter's --quantize hq-dither).
enum QuantMethod { QUANT_QUICK = 605, QUANT_BEST = 608, QUANT_NOTBAD = 609, QUANT_HIGH = 641, QUANT_HIGH_DITHER = 642 };

// rgb: width x height pixels of R, G, B. Returns 0 on success, 1 on failure.
// *outPixels receives a new DosAllocMem'd index buffer (same row order),
// red/green/blue the map (entries not produced keep their values).
// method is a QuantMethod; QUANT_HIGH is Wu's cut (see ReaderQuantMethod).
int QuantizeColors(const uchar* rgb, int width, int height, uchar* red, uchar* green, uchar* blue,
                   int* outWidth, int* outHeight, uchar** outPixels, int method);
// The method for a reader that asks for wanted when the user chose chosen:
// the high-quality choices hold for every reader, whatever it asks for.
inline int ReaderQuantMethod(int wanted, int chosen) {
    return chosen == QUANT_HIGH || chosen == QUANT_HIGH_DITHER ? chosen : wanted;
}

// The steps QuantizeColors chooses from, each writing width x height
// indices to out and its colours into red/green/blue. QuickCheck succeeds
// (true) only when the picture has at most maxColors colours; the other
// three return 0 on success and 1 when working memory is short.
bool QuickCheck(const uchar* rgb, int64_t pixels, uchar* red, uchar* green, uchar* blue, uchar* out, int maxColors);
int Quant332Dither(const uchar* rgb, int width, int height, uchar* out, uchar* red, uchar* green, uchar* blue);
int MedianCutDither(const uchar* rgb, int width, int height, uchar* out, uchar* red, uchar* green, uchar* blue);
int ppmquant(const uchar* rgb, int width, int height, uchar* out, uchar* red, uchar* green, uchar* blue);

// While palette is set, QuantizeColors puts every picture of more than 255
// colours straight onto it (dithered or by nearest colour, see
// DitherRgbToPalette) and fills the map with it; DirectPaletteUsed then
// tells that it did since the last call. Null ends it.
void SetDirectPalette(const uchar (*palette)[3], bool dither);
bool DirectPaletteUsed();
