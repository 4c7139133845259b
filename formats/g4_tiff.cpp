// CCITT Group 4 coding of a TIFF strip in segments coded side by side,
// then joined bit by bit into one stream. Each row is turned into the
// positions where its colour changes, and the modes are chosen on those
// lists rather than pixel by pixel.
#include "formats/g4_tiff.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "formats/bitsegments.h"

namespace {

const size_t kSegmentBytes = 64 << 10;  // packed input bytes per segment, rounded up to whole rows

struct Code {
    uint32_t bits;
    uint32_t length;
};

// The modes' codes.
const Code kPass = {0x1, 4};        // 0001
const Code kHorizontal = {0x1, 3};  // 001
// Vertical modes by a1 - b1 + 3: VL3, VL2, VL1, V0, VR1, VR2, VR3.
const Code kVertical[7] = {{0x02, 7}, {0x02, 6}, {0x2, 3}, {0x1, 1}, {0x3, 3}, {0x03, 6}, {0x03, 7}};
const Code kEndOfBlock = {0x001001, 24};  // two EOLs
const Code kMakeup2560 = {0x1F, 12};      // the longest makeup code, white and black alike

// The run length code words, as their bits: terminating codes for 0..63,
// makeup codes for 64..1728 in steps of 64, and the makeup codes both
// colours share for 1792..2560.
const char* const kWhiteTerminating[64] = {
    "00110101", "000111",   "0111",     "1000",     "1011",     "1100",     "1110",     "1111",
    "10011",    "10100",    "00111",    "01000",    "001000",   "000011",   "110100",   "110101",
    "101010",   "101011",   "0100111",  "0001100",  "0001000",  "0010111",  "0000011",  "0000100",
    "0101000",  "0101011",  "0010011",  "0100100",  "0011000",  "00000010", "00000011", "00011010",
    "00011011", "00010010", "00010011", "00010100", "00010101", "00010110", "00010111", "00101000",
    "00101001", "00101010", "00101011", "00101100", "00101101", "00000100", "00000101", "00001010",
    "00001011", "01010010", "01010011", "01010100", "01010101", "00100100", "00100101", "01011000",
    "01011001", "01011010", "01011011", "01001010", "01001011", "00110010", "00110011", "00110100"};
const char* const kWhiteMakeup[27] = {
    "11011",     "10010",     "010111",    "0110111",   "00110110",  "00110111",  "01100100",
    "01100101",  "01101000",  "01100111",  "011001100", "011001101", "011010010", "011010011",
    "011010100", "011010101", "011010110", "011010111", "011011000", "011011001", "011011010",
    "011011011", "010011000", "010011001", "010011010", "011000",    "010011011"};
const char* const kBlackTerminating[64] = {
    "0000110111",   "010",          "11",           "10",           "011",          "0011",
    "0010",         "00011",        "000101",       "000100",       "0000100",      "0000101",
    "0000111",      "00000100",     "00000111",     "000011000",    "0000010111",   "0000011000",
    "0000001000",   "00001100111",  "00001101000",  "00001101100",  "00000110111",  "00000101000",
    "00000010111",  "00000011000",  "000011001010", "000011001011", "000011001100", "000011001101",
    "000001101000", "000001101001", "000001101010", "000001101011", "000011010010", "000011010011",
    "000011010100", "000011010101", "000011010110", "000011010111", "000001101100", "000001101101",
    "000011011010", "000011011011", "000001010100", "000001010101", "000001010110", "000001010111",
    "000001100100", "000001100101", "000001010010", "000001010011", "000000100100", "000000110111",
    "000000111000", "000000100111", "000000101000", "000001011000", "000001011001", "000000101011",
    "000000101100", "000001011010", "000001100110", "000001100111"};
const char* const kBlackMakeup[27] = {
    "0000001111",    "000011001000",  "000011001001",  "000001011011",  "000000110011",  "000000110100",
    "000000110101",  "0000001101100", "0000001101101", "0000001001010", "0000001001011", "0000001001100",
    "0000001001101", "0000001110010", "0000001110011", "0000001110100", "0000001110101", "0000001110110",
    "0000001110111", "0000001010010", "0000001010011", "0000001010100", "0000001010101", "0000001011010",
    "0000001011011", "0000001100100", "0000001100101"};
const char* const kSharedMakeup[13] = {"00000001000",  "00000001100",  "00000001101",  "000000010010", "000000010011",
                                       "000000010100", "000000010101", "000000010110", "000000010111", "000000011100",
                                       "000000011101", "000000011110", "000000011111"};

Code FromText(const char* text) {
    Code c = {0, 0};
    for (; *text; text++, c.length++) c.bits = c.bits << 1 | (unsigned)(*text - '0');
    return c;
}

// Runs 0..kLongestRun take one entry: a makeup code, when 64 or more,
// and the terminating code joined. Longer runs first take 2560s.
const int kLongestRun = 2560 + 63;

struct RunCodes {
    Code run[2][kLongestRun + 1];  // white, black

    RunCodes() {
        const char* const* terminating[2] = {kWhiteTerminating, kBlackTerminating};
        const char* const* makeup[2] = {kWhiteMakeup, kBlackMakeup};
        for (int colour = 0; colour < 2; colour++)
            for (int n = 0; n <= kLongestRun; n++) {
                Code t = FromText(terminating[colour][n % 64]);
                if (n < 64) {
                    run[colour][n] = t;
                    continue;
                }
                int step = n / 64;  // 1..40
                Code m = FromText(step <= 27 ? makeup[colour][step - 1] : kSharedMakeup[step - 28]);
                run[colour][n] = {m.bits << t.length | t.bits, m.length + t.length};
            }
    }
};

const RunCodes& TheRunCodes() {
    static const RunCodes codes;
    return codes;
}

// Codes packed most significant bit first into a buffer that grows; the
// caller makes room for each row before coding it.
struct BitWriter {
    uint8_t* start = nullptr;
    uint8_t* out = nullptr;
    size_t capacity = 0;
    uint64_t acc = 0;
    int count = 0;  // bits in the low end of acc not yet stored

    // At most 32 bits at a time.
    void Put(uint32_t bits, uint32_t length) {
        acc = acc << length | bits;
        count += (int)length;
        if (count >= 32) {
            count -= 32;
            uint32_t w = (uint32_t)(acc >> count);
            out[0] = (uint8_t)(w >> 24), out[1] = (uint8_t)(w >> 16), out[2] = (uint8_t)(w >> 8), out[3] = (uint8_t)w;
            out += 4;
        }
    }
    void Put(Code c) { Put(c.bits, c.length); }
    bool Reserve(size_t bytes) {
        size_t used = (size_t)(out - start);
        if (capacity - used >= bytes) return true;
        size_t grown = capacity * 2 > used + bytes ? capacity * 2 : used + bytes;
        uint8_t* moved = (uint8_t*)realloc(start, grown);
        if (!moved) return false;
        start = moved, out = moved + used, capacity = grown;
        return true;
    }
    // Stores the bits left over, the last byte padded with zero bits.
    void Flush() {
        for (; count > 0; count -= 8) *out++ = (uint8_t)(count >= 8 ? acc >> (count - 8) : acc << (8 - count));
        count = 0;
    }
};

// The most bytes one row's codes can take, with room for the end of the
// stream and for a shift by up to 7 bits: a vertical or half a horizontal
// mode per change on the row (at most 27 bits), a pass per two changes
// on the row above (4 bits), a 2560 makeup per 2560 pixels.
size_t RowBound(int width) { return (size_t)width * 4 + (size_t)width / 1280 + 32; }

void PutRun(BitWriter* out, const Code* codes, int run) {
    for (; run > kLongestRun; run -= 2560) out->Put(kMakeup2560);
    out->Put(codes[run]);
}

// The positions where row (width pixels, a white pixel before the first)
// changes colour, then width three times. The row is read in 64-bit
// words from a copy padded to whole words. Returns the number of changes.
int FindChanges(const uint8_t* row, int width, uint8_t* padded, int32_t* changes) {
    const size_t rowBytes = ((size_t)width + 7) / 8;
    const size_t words = ((size_t)width + 63) / 64;
    memcpy(padded, row, rowBytes);
    // The bits past the width repeat the last pixel, so that no change is
    // found there.
    const int last = (int)(padded[(width - 1) / 8] >> (7 - (width - 1) % 8) & 1);
    if (width % 8) {
        const uint8_t keep = (uint8_t)(0xFF00 >> (width % 8));
        padded[rowBytes - 1] = (uint8_t)((padded[rowBytes - 1] & keep) | (last ? ~keep : 0));
    }
    memset(padded + rowBytes, last ? 0xFF : 0, words * 8 - rowBytes);
    int n = 0;
    uint64_t before = 0;  // the pixel before the word, in the top bit
    for (size_t i = 0; i < words; i++) {
        uint64_t w;
        memcpy(&w, padded + i * 8, 8);
        w = __builtin_bswap64(w);
        uint64_t d = w ^ (w >> 1 | before);
        before = w << 63;
        const int32_t base = (int32_t)(i * 64);
        while (d) {
            int at = __builtin_clzll(d);
            changes[n++] = base + at;
            d &= ~(0x8000000000000000ull >> at);
        }
    }
    changes[n] = changes[n + 1] = changes[n + 2] = width;
    return n;
}

// One row in two dimensions: a holds the row's changes, b those of the
// row above. The colour of a0 is white before an even number of the
// row's changes; b1 is the first change above to the right of a0 that
// turns to the other colour, which is the change above with the same
// parity as a1's.
void CodeRow(const int32_t* a, const int32_t* b, int width, BitWriter* out) {
    const RunCodes& codes = TheRunCodes();
    int a0 = -1, ia = 0, jb = 0;
    for (;;) {
        while (b[jb] <= a0) jb++;
        const int kb = jb + ((jb ^ ia) & 1);
        const int b1 = b[kb], b2 = b[kb + 1], a1 = a[ia];
        if (b2 < a1) {
            out->Put(kPass);
            a0 = b2;
        } else if ((unsigned)(a1 - b1 + 3) <= 6) {
            out->Put(kVertical[a1 - b1 + 3]);
            a0 = a1;
            ia++;
        } else {
            const int a2 = a[ia + 1], colour = ia & 1;
            out->Put(kHorizontal);
            PutRun(out, codes.run[colour], a1 - (a0 < 0 ? 0 : a0));
            PutRun(out, codes.run[colour ^ 1], a2 - a1);
            a0 = a2;
            ia += 2;
        }
        if (a0 >= width) return;
    }
}

// Working rows of one thread.
struct Scratch {
    std::vector<uint8_t> row, padded;
    std::vector<int32_t> above, current;

    bool Allocate(int width) {
        try {
            row.resize(((size_t)width + 7) / 8);
            padded.resize(((size_t)width + 63) / 64 * 8);
            above.resize((size_t)width + 4);
            current.resize((size_t)width + 4);
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }
};

// Codes rows first..end-1, the row before first (or white) as the
// reference; the last segment ends with EOFB.
bool CodeSegment(int first, int end, int width, bool last, const G4Row& row, Scratch* s, BitSegment* seg) {
    BitWriter out;
    const size_t bound = RowBound(width);
    // Room for noise, whose codes take about as many bytes as its pixels:
    // the buffer seldom grows.
    const size_t input = (size_t)(end - first) * (((size_t)width + 7) / 8);
    if (!out.Reserve(input + input / 4 + bound)) return false;
    int32_t* above = s->above.data();
    int32_t* current = s->current.data();
    if (first > 0)
        FindChanges(row(first - 1, s->row.data()), width, s->padded.data(), above);
    else
        above[0] = above[1] = above[2] = width;
    for (int y = first; y < end; y++) {
        if (!out.Reserve(bound)) {
            free(out.start);
            return false;
        }
        FindChanges(row(y, s->row.data()), width, s->padded.data(), current);
        CodeRow(current, above, width, &out);
        int32_t* t = above;
        above = current, current = t;
    }
    if (last) out.Put(kEndOfBlock);
    seg->bytes = out.start;
    seg->bits = (uint64_t)(out.out - out.start) * 8 + (uint64_t)out.count;
    out.Flush();
    return true;
}

}  // namespace

int G4SegmentRows(int rows, int width) {
    const size_t rowBytes = ((size_t)width + 7) / 8;
    size_t perSegment = (kSegmentBytes + rowBytes - 1) / rowBytes;
    return perSegment < (size_t)rows ? (int)perSegment : rows;
}

bool CodeG4Strip(int rows, int width, const G4Row& row, const G4Sink& write) {
    TheRunCodes();  // made once, before the threads start
    const int segmentRows = G4SegmentRows(rows, width);
    const int count = (rows + segmentRows - 1) / segmentRows;
    auto makeCoder = [&]() -> SegmentCoder {
        auto scratch = std::make_shared<Scratch>();
        if (!scratch->Allocate(width)) return {};
        return [&, scratch](int s, BitSegment* seg) {
            int first = s * segmentRows, end = first + segmentRows < rows ? first + segmentRows : rows;
            return CodeSegment(first, end, width, s == count - 1, row, scratch.get(), seg);
        };
    };
    return CodeSegmentsInOrder(count, (int64_t)rows * width, makeCoder, write);
}
