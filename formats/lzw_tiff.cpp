// LZW coding of a TIFF strip in segments coded side by side, then joined
// bit by bit into one stream.
#include "formats/lzw_tiff.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "formats/bitsegments.h"

namespace {

const unsigned kClear = 256, kEnd = 257, kFirst = 258;
const int kMinWidth = 9;
const unsigned kTableLimit = 4094;      // a Clear goes out when the next free code reaches this
const size_t kSegmentBytes = 256 << 10;  // input bytes per segment, rounded up to whole rows

// Codes packed most significant bit first; out must have room for every
// whole 32 bits put.
struct BitWriter {
    uint8_t* out;
    uint64_t acc = 0;
    int count = 0;  // bits in the low end of acc not yet stored

    void Put(unsigned code, int width) {
        acc = acc << width | code;
        count += width;
        if (count >= 32) {
            count -= 32;
            uint32_t w = (uint32_t)(acc >> count);
            out[0] = (uint8_t)(w >> 24), out[1] = (uint8_t)(w >> 16), out[2] = (uint8_t)(w >> 8), out[3] = (uint8_t)w;
            out += 4;
        }
    }
    // Stores the bits left over, the last byte padded with zero bits.
    void Flush() {
        for (; count > 0; count -= 8) *out++ = (uint8_t)(count >= 8 ? acc >> (count - 8) : acc << (8 - count));
        count = 0;
    }
};

// The string table, open addressing on the string's code and next byte:
// each slot holds key << 12 | code, 0 when free. Small enough to stay in
// the processor's nearest caches, where a direct table of every code's 256
// children (2 MB) misses on nearly every new string.
const int kHashBits = 14;
const uint32_t kHashMask = (1u << kHashBits) - 1;

struct Table {
    uint32_t slot[1u << kHashBits];
    uint16_t used[kTableLimit];  // the slot each code from kFirst was stored in
    unsigned next;               // the next free code
    int width;
    unsigned widthLimit;  // the code width grows when next passes this

    // The byte's part of the home slot does not wait for the string's code.
    static uint32_t Home(unsigned string, unsigned byte) { return (byte << (kHashBits - 8) ^ string) & kHashMask; }
    void Clear() {
        memset(slot, 0, sizeof slot);
        next = kFirst, width = kMinWidth, widthLimit = (1u << kMinWidth) - 1;
    }
    void Reset() {
        for (unsigned c = kFirst; c < next; c++) slot[used[c]] = 0;
        next = kFirst, width = kMinWidth, widthLimit = (1u << kMinWidth) - 1;
    }
    // The code of string key, or 0 with *at the free slot for it.
    unsigned Find(unsigned string, unsigned byte, uint32_t* at) const {
        const uint32_t key = string << 8 | byte;
        for (uint32_t h = Home(string, byte);; h = (h + 1) & kHashMask) {
            uint32_t s = slot[h];
            if (!s) {
                *at = h;
                return 0;
            }
            if (s >> 12 == key) return s & 0xFFF;
        }
    }
    // Adds string key as code next in slot at; true when the table is
    // full and a Clear must follow.
    bool Add(uint32_t key, uint32_t at) {
        slot[at] = key << 12 | next;
        used[next++] = (uint16_t)at;
        if (next == kTableLimit) return true;
        if (next > widthLimit) width++, widthLimit = (1u << width) - 1;
        return false;
    }
};

// Worst case: a code for every byte, a Clear per table, the ends.
size_t SegmentBound(size_t inputBytes) { return (inputBytes + inputBytes / 1024 + 8) * 12 / 8 + 8; }

// Codes rows first..end-1 from a fresh table; the stream goes on after
// the segment with a Clear, or ends with EndOfInformation after the last.
// The code after the last string has the width the decoder reaches once
// it has added that string's entry.
bool CodeSegment(Table* t, int first, int end, size_t rowBytes, bool last, const LzwRow& row, uint8_t* scratch,
                 BitSegment* seg) {
    seg->bytes = (uint8_t*)malloc(SegmentBound((size_t)(end - first) * rowBytes));
    if (!seg->bytes) return false;
    BitWriter out{seg->bytes};
    if (first == 0) out.Put(kClear, kMinWidth);
    const uint8_t* p = row(first, scratch);
    unsigned string = p[0];
    size_t i = 1;
    for (int y = first; y < end; y++, i = 0) {
        if (y > first) p = row(y, scratch);
        for (; i < rowBytes; i++) {
            uint32_t at = 0;
            if (unsigned code = t->Find(string, p[i], &at)) {
                string = code;
                continue;
            }
            out.Put(string, t->width);
            if (t->Add(string << 8 | p[i], at)) {
                out.Put(kClear, t->width);
                t->Reset();
            }
            string = p[i];
        }
    }
    out.Put(string, t->width);
    if (++t->next == kTableLimit) {
        out.Put(kClear, t->width);
        if (last) out.Put(kEnd, kMinWidth);
    } else {
        out.Put(last ? kEnd : kClear, t->next > t->widthLimit ? t->width + 1 : t->width);
    }
    t->next--;
    t->Reset();
    seg->bits = (uint64_t)(out.out - seg->bytes) * 8 + (uint64_t)out.count;
    out.Flush();
    return true;
}

}  // namespace

int LzwSegmentRows(int rows, size_t rowBytes) {
    size_t perSegment = (kSegmentBytes + rowBytes - 1) / rowBytes;
    return perSegment < (size_t)rows ? (int)perSegment : rows;
}

bool CodeLzwStrip(int rows, size_t rowBytes, const LzwRow& row, const LzwSink& write) {
    const int segmentRows = LzwSegmentRows(rows, rowBytes);
    const int count = (rows + segmentRows - 1) / segmentRows;
    // Each thread's table and row scratch.
    struct Work {
        Table table;
        std::vector<uint8_t> scratch;
    };
    auto makeCoder = [&]() -> SegmentCoder {
        std::shared_ptr<Work> w(new (std::nothrow) Work);
        if (!w) return {};
        try {
            w->scratch.resize(rowBytes);
        } catch (const std::bad_alloc&) {
            return {};
        }
        w->table.Clear();
        return [&, w](int s, BitSegment* seg) {
            int first = s * segmentRows, end = first + segmentRows < rows ? first + segmentRows : rows;
            return CodeSegment(&w->table, first, end, rowBytes, s == count - 1, row, w->scratch.data(), seg);
        };
    };
    return CodeSegmentsInOrder(count, (int64_t)rows * (int64_t)rowBytes, makeCoder, write);
}
