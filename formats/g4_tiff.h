// CCITT Group 4 (T.6) coding of a 1-bit TIFF strip: each row coded in
// two dimensions against the row above it (an all-white row above the
// first), 0 bits as white, codes most significant bit first, EOFB last,
// the last byte padded with zero bits.
//
// A row's codes depend only on that row and the one above it, so the
// strip is coded in segments of whole rows on several threads and the
// segments are joined bit by bit. The segments are cut from the shape of
// the strip alone, so the coded bytes are the same whatever the number of
// threads.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>

#include "formats/bitsegments.h"

// Gives row y of the strip (rowBytes = (width + 7) / 8 bytes, the leftmost
// pixel in the top bit; bits past the width are ignored): either scratch,
// filled, or a pointer into the caller's data. Called from several
// threads at once, each with its own scratch.
using G4Row = std::function<const uint8_t*(int y, uint8_t* scratch)>;

// Takes the next bytes of the coded stream; false when they cannot be
// written.
using G4Sink = BitSink;

// Rows in each coded segment of a strip of that shape (the last one may
// be shorter).
int G4SegmentRows(int rows, int width);

// Codes rows 0..rows-1 (rows >= 1, width >= 1) as one Group 4 stream,
// handed to write in pieces, in order. False when memory runs out or a
// write fails.
bool CodeG4Strip(int rows, int width, const G4Row& row, const G4Sink& write);
