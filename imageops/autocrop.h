// Automatic border removal. method: 0 Regular, 1 Strict, 2 Average, 3 Loose,
// any other value is the tolerance itself.
#pragma once
#include "picture/picture.h"

void AutoCrop(uchar** pixels, int* width, int* height, int method);
// AutoCrop without globals: the border colours of the tolerant methods are
// sampled under sel (client pixels, picture shown at offX, offY with size
// displayW x displayH), or from the bottom-left corner when sel is null or all zero.
void AutoCropSampled(uchar** pixels, int* width, int* height, int method, const SelectionRect* sel,
                     int offX, int offY, int displayW, int displayH);
