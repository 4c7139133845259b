#include "formats/bitsegments.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "imageops/parallel.h"

namespace {

// Moves a segment's bits shift (0..7) bits on, in place: the first byte's
// top bits become zero, for the end of the segment before. The buffer has
// room for the one byte more this may take.
void ShiftSegment(BitSegment* seg, int shift) {
    if (!shift) return;
    uint8_t* b = seg->bytes;
    const size_t bytes = (size_t)((seg->bits + 7) / 8);
    for (size_t j = (size_t)((seg->bits + shift + 7) / 8); j-- > 0;) {
        unsigned hi = j ? b[j - 1] : 0, lo = j < bytes ? b[j] : 0;
        b[j] = (uint8_t)(hi << (8 - shift) | lo >> shift);
    }
}

}  // namespace

bool CodeSegmentsInOrder(int count, int64_t work, const SegmentCoderMaker& makeCoder, const BitSink& write) {
    std::vector<BitSegment> segs(count);
    std::vector<char> coded(count, 0);
    std::atomic<int> nextSegment{0};
    std::atomic<bool> failed{false};
    std::mutex lock;
    bool joining = false;     // a thread is handing segments on
    int joined = 0;           // segments handed on
    uint64_t bitsBefore = 0;  // of the segments handed on
    uint8_t carry = 0;        // their last bits, when they end inside a byte

    // Hands segment s on, shifted to follow the bits before it; the byte
    // shared by the end of one segment and the start of the next is
    // handed on with the next.
    auto join = [&](int s) {
        BitSegment& seg = segs[s];
        int shift = (int)(bitsBefore % 8);
        ShiftSegment(&seg, shift);
        seg.bytes[0] |= carry;
        uint64_t end = (uint64_t)shift + seg.bits;
        size_t whole = (size_t)(end / 8);
        carry = end % 8 ? seg.bytes[whole] : 0;
        if (!write(seg.bytes, whole) || (s == count - 1 && end % 8 && !write(&carry, 1))) failed = true;
        bitsBefore += seg.bits;
        free(seg.bytes);
        seg.bytes = nullptr;
    };
    // After coding a segment, a thread hands on every coded segment that
    // follows those already handed on, unless another thread is at it.
    auto handOn = [&](int s) {
        {
            std::lock_guard<std::mutex> hold(lock);
            coded[s] = 1;
            if (joining) return;
            joining = true;
        }
        for (;;) {
            int next;
            {
                std::lock_guard<std::mutex> hold(lock);
                if (failed || joined == count || !coded[joined]) {
                    joining = false;
                    return;
                }
                next = joined;
            }
            join(next);
            std::lock_guard<std::mutex> hold(lock);
            joined++;
        }
    };
    // Each thread takes the next segment not yet coded until none is left,
    // so uneven segments still keep every thread busy.
    ParallelRows(count, work, [&](int, int) {
        SegmentCoder code = makeCoder();
        if (!code) {
            failed = true;
            return;
        }
        for (int s; !failed && (s = nextSegment++) < count;) {
            if (code(s, &segs[s]))
                handOn(s);
            else
                failed = true;
        }
    });
    for (BitSegment& seg : segs) free(seg.bytes);
    return !failed && joined == count;
}
