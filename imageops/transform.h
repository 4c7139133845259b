// Geometric transforms on an index buffer (one byte per pixel, rows packed).
#pragma once
#include "picture/picture.h"

void RotateImage(uchar* pixels, int* width, int* height, int direction);  // 0 clockwise, 1 counter-clockwise
void FlipImage(uchar* pixels, int width, int height, int direction);      // 1 vertical, 0 horizontal
// Replaces *pixels (DosFreeMem) with a nearest-neighbour copy of newWidth x newHeight.
void ResizeImage(uchar** pixels, int* width, int* height, int newWidth, int newHeight, ImageInfo* info);
// Replaces *pixels with the part under the selection rectangle (global SelectionRect and display offset).
void CropToSelection(uchar** pixels, int* width, int* height);

// Where a picture of `displayed` pixels sits in a client of `client` pixels
// (centred, a half pixel rounded up; 0 when it does not fit).
int DisplayOffset(int client, int displayed);
// The geometry the selection is drawn in: the bitmap's offset in the main
// client window and the displayed size.
void SelectionGeometry(int* offX, int* offY, int* displayW, int* displayH);
// CropToSelection without globals: rect (normalised in place) is in client
// pixels, the picture shown at (offX, offY) with size displayW x displayH.
void CropToRect(uchar** pixels, int* width, int* height, SelectionRect* rect, int offX, int offY,
                int displayW, int displayH);
// Replaces *pixels by columns left..left+newW-1 of rows bottom..bottom+newH-1.
// False (nothing changed) when the buffer cannot be had.
bool CropBuffer(uchar** pixels, int* width, int* height, int left, int bottom, int newW, int newH);

// Zoom on the working image. ZoomIn keeps a copy of the whole picture here
// and crops the picture to the selection; ZoomOut puts the copy back. The
// colour map is not kept. The dispatcher holds the zoomed flag and calls
// DropZoomCopy when a load or closing the window discards the copy.
bool ZoomIn();       // false (nothing changed) without a selection or memory
bool ZoomOut();      // false when no copy is kept
bool HaveZoomCopy();
void DropZoomCopy();
