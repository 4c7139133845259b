// Geometric transforms on an index buffer (one byte per pixel, rows packed).
#pragma once
#include "core/image.h"

void RotateImage(uchar* pixels, int* width, int* height, int direction);  // 0 clockwise, 1 counter-clockwise
void FlipImage(uchar* pixels, int width, int height, int direction);      // 1 vertical, 0 horizontal
// Replaces *pixels (DosFreeMem) with a nearest-neighbour copy of newWidth x newHeight.
void ResizeImage(uchar** pixels, int* width, int* height, int newWidth, int newHeight, ImageInfo* info);
// Replaces *pixels with the part under the selection rectangle (global SelectionRect and display offset).
void CropToSelection(uchar** pixels, int* width, int* height);
