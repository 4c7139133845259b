// A coded stream made in segments on several threads: each segment is
// coded on its own, then shifted to the bit where the one before it ended
// and handed on in order while the rest are still being coded, so that
// only the segments coded ahead of the writer are held.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>

// A coded segment: bits bits, most significant first, in bytes from
// malloc with room for one byte more than they take (for the shift).
struct BitSegment {
    uint8_t* bytes = nullptr;
    uint64_t bits = 0;
};

// Takes the next bytes of the stream; false when they cannot be written.
using BitSink = std::function<bool(const uint8_t* bytes, size_t size)>;

// One thread's coder: codes segment s into *seg; false when it cannot.
using SegmentCoder = std::function<bool(int s, BitSegment* seg)>;

// Makes the coder of one thread, with its own working memory; an empty
// function when that memory cannot be had.
using SegmentCoderMaker = std::function<SegmentCoder()>;

// Codes segments 0..count-1 (work: the amount of input, which decides how
// many threads pay) and hands the joined stream to write, the last byte
// padded with zero bits. False when a coder fails or a write fails.
bool CodeSegmentsInOrder(int count, int64_t work, const SegmentCoderMaker& makeCoder, const BitSink& write);
