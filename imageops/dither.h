// Black-and-white dithering, error diffusion to the system colours and
// nearest-colour mapping to them.
#pragma once
#include "core/image.h"

// In place: pixels become 0 (black) or 1 (white); *colorCount = 2.
void DitherBW(uchar* pixels, int width, int height, uchar* red, uchar* green, uchar* blue, int* colorCount);
// Thread procedure working on the global working image.
void DitherToSystemColors(ULONG unused);
void MapToSystemColors();
