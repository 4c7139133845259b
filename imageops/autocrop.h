// Automatic border removal. method: 0 Regular, 1 Strict, 2 Average, 3 Loose,
// any other value is the tolerance itself.
#pragma once
#include "core/image.h"

void AutoCrop(uchar** pixels, int* width, int* height, int method);
