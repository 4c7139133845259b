// LZW coding of a TIFF strip: codes of 9 to 12 bits, most significant bit
// first, the code width growing one code early, Clear (256) first and
// again before the table overflows, EndOfInformation (257) last.
//
// The strip is coded in segments of whole rows, each one after a Clear
// with a fresh table, so that large strips are coded on several threads.
// The segments are cut from the shape of the strip alone, so the coded
// bytes are the same whatever the number of threads.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>

#include "formats/bitsegments.h"

// Gives row y of the strip (rowBytes bytes): either scratch, filled, or a
// pointer into the caller's data. Called from several threads at once,
// each with its own scratch.
using LzwRow = std::function<const uint8_t*(int y, uint8_t* scratch)>;

// Takes the next bytes of the coded stream; false when they cannot be
// written.
using LzwSink = BitSink;

// Rows in each coded segment of a strip of that shape (the last one may
// be shorter).
int LzwSegmentRows(int rows, size_t rowBytes);

// Codes rows 0..rows-1 (rows >= 1, rowBytes >= 1) as one LZW stream,
// handed to write in pieces, in order. False when memory runs out or a
// write fails.
bool CodeLzwStrip(int rows, size_t rowBytes, const LzwRow& row, const LzwSink& write);
