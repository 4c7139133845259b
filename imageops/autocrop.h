// Automatic border removal. method: 0 Regular, 1 Strict, 2 Average, 3 Loose,
// any other value is the tolerance itself.
#pragma once
#include "picture/picture.h"

// Both return the message to show when memory is short (the picture is then
// unchanged), else null.
// The border colours of the tolerant methods are sampled under sel (client
// pixels, picture shown at offX, offY with size displayW x displayH), or from
// the bottom-left corner when sel is null or all zero.
const char* AutoCropSampled(uchar** pixels, int* width, int* height, int method, const SelectionRect* sel,
                            int offX, int offY, int displayW, int displayH);
// The same with the border colours from the bottom-left corner.
const char* AutoCrop(uchar** pixels, int* width, int* height, int method);
