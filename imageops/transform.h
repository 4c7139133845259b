// Geometric transforms on an index buffer (one byte per pixel, rows packed).
#pragma once
#include "picture/picture.h"

// The operations that can fail return the message to show (the caller shows
// it), or null when they are done or had nothing to do; on failure the
// picture is unchanged.
const char* RotateImage(uchar* pixels, int* width, int* height, int direction);  // 0 clockwise, 1 counter-clockwise
// The same, replacing *pixels (an AllocImageBuffer block) by the turned
// picture instead of copying it back.
const char* RotatePicture(uchar** pixels, int* width, int* height, int direction);
void FlipImage(uchar* pixels, int width, int height, int direction);             // 1 vertical, 0 horizontal
// Replaces *pixels (DosFreeMem) with a nearest-neighbour copy of newWidth x newHeight.
const char* ResizeImage(uchar** pixels, int* width, int* height, int newWidth, int newHeight, ImageInfo* info);

// Where a picture of `displayed` pixels sits in a client of `client` pixels
// (centred, a half pixel rounded up; 0 when it does not fit).
int DisplayOffset(int client, int displayed);
// Crops to rect (normalised in place), which is in client pixels, the
// picture shown at (offX, offY) with size displayW x displayH.
const char* CropToRect(uchar** pixels, int* width, int* height, SelectionRect* rect, int offX, int offY,
                       int displayW, int displayH);
// Replaces *pixels by columns left..left+newW-1 of rows bottom..bottom+newH-1.
// False (nothing changed) when the buffer cannot be had.
bool CropBuffer(uchar** pixels, int* width, int* height, int left, int bottom, int newW, int newH);

extern const char* const CropMemoryMessage;  // "Not enough memory for autocropping"
