// High-quality 24-to-8-bit conversion for photographs: Wu's
// variance-minimising cut refined by k-means, up to 256 colours, mapped to
// the nearest colour or diffused onto the colours (Floyd-Steinberg).
#pragma once
#include "picture/picture.h"

// rgb: width x height pixels of R, G, B; out receives width x height
// indices, red/green/blue the colours (entries not produced keep their
// values). Returns 0, or 1 when its working tables cannot be allocated.
int QuantizeHighQuality(const uchar* rgb, int width, int height, uchar* out, uchar* red, uchar* green, uchar* blue);

// The same colours, with the pixels diffused onto them (Floyd-Steinberg,
// serpentine rows). Returns 0 or 1 as above.
int QuantizeHighQualityDither(const uchar* rgb, int width, int height, uchar* out, uchar* red, uchar* green,
                              uchar* blue);
