// Encapsulated PostScript output of an indexed picture on a letter page,
// with an optional bitmap preview and optional run-length compression.
#pragma once
#include <cstdio>
#include "core/image.h"

enum PSColorType { PS_BW = 0, PS_GREY = 1, PS_COLOR = 2 };

// Writes pixels (W x H, bottom row first, as the working image holds them)
// as a one-page EPS file. width/height are the size on paper, left the left
// margin and vertical the margin from the top of the 11-inch page, all in
// inches. The pixels are not changed. Returns 0 when the whole file was
// written, 2 when it could not be opened (nothing is shown), 1 for other
// failures (reported); an existing file is then left as it was.
int writePS(const char* path, const uchar* pixels, const uchar* red, const uchar* green, const uchar* blue, int W,
            int H, int n, double width, double height, double left, double vertical, int preview, int compress,
            int landscape);
// Writes the preview section for pixels stored top row first. Returns -1
// on an output error, else 0.
int epsPreview(FILE* f, const uchar* pixels, int colorType, int W, int H, const uchar* red, const uchar* green,
               const uchar* blue, int n);
// Writes the lowest bit of each pixel as hex, rows top first, each line
// starting with prefix and holding at most 72 hex digits. -1 on an output error.
int WriteHexBitmap(FILE* f, const uchar* pixels, const char* prefix, int W, int H);
// Run-length encodes one row of W index bytes into out (room for 2 * W
// bytes); returns the number of bytes written.
int EncodeRLERow(const uchar* row, uchar* out, int W);
// The colour type the writer picks for a colour map of n entries.
int PSColorTypeOf(const uchar* red, const uchar* green, const uchar* blue, int n);
