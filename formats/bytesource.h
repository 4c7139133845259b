// Bounded byte input and checked byte output for the format readers and
// writers. A ByteSource never reads past the end of its data: a read there
// yields nothing and sets hitEnd, so a decoder can stop or note the
// truncation. A ByteSink buffers output and remembers the first failed
// write, so a writer checks one flag instead of every call.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include "picture/picture.h"
#include "platform/outfile.h"
#include "formats/result.h"

struct ByteSource {
    FILE* file;           // null for a memory source
    const uchar* data;    // current window: the buffer or the whole memory
    size_t len;           // bytes valid in the window
    size_t pos;           // next byte in the window
    int64_t windowStart;  // file offset of data[0]
    int64_t fileSize;
    bool hitEnd;          // a read wanted bytes past the end
    uchar buffer[1 << 16];
};

// Opens a DOS or POSIX path for binary reading; false when it cannot.
bool OpenByteSource(ByteSource* s, const char* path);
void MemoryByteSource(ByteSource* s, const uchar* data, size_t size);
void CloseByteSource(ByteSource* s);

int RefillByteSource(ByteSource* s);  // slow path of ReadByte

// The next byte, or -1 (and hitEnd) at the end.
inline int ReadByte(ByteSource* s) {
    if (s->pos < s->len) return s->data[s->pos++];
    return RefillByteSource(s);
}
// Copies up to n bytes; returns how many were there (fewer sets hitEnd).
size_t ReadBytes(ByteSource* s, void* dst, size_t n);
// Little- and big-endian fields; missing bytes read as 0 and set hitEnd.
uint32_t ReadLE16(ByteSource* s);
uint32_t ReadBE32(ByteSource* s);
// Moves forward or to an offset; beyond the end sets hitEnd.
void SkipBytes(ByteSource* s, int64_t n);
void SeekByteSource(ByteSource* s, int64_t offset);
int64_t ByteSourceOffset(const ByteSource* s);
// Bytes left before the end.
int64_t ByteSourceRemaining(const ByteSource* s);

struct ByteSink {
    FILE* file;
    size_t len;
    bool failed;
    uchar buffer[1 << 16];
};

void InitByteSink(ByteSink* k, FILE* f);
void FlushByteSink(ByteSink* k);
void WriteSinkBytes(ByteSink* k, const void* src, size_t n);
inline void WriteSinkByte(ByteSink* k, int b) {
    if (k->len == sizeof k->buffer) FlushByteSink(k);
    k->buffer[k->len++] = (uchar)b;
}
void WriteSinkBE32(ByteSink* k, uint32_t v);
void WriteSinkText(ByteSink* k, const char* pattern, ...) __attribute__((format(printf, 2, 3)));
// Flushes; true when every write so far succeeded.
bool FinishByteSink(ByteSink* k);

// A working buffer of n zeroed elements, freed with its holder; null when
// memory is short (it never throws).
template <class T>
std::unique_ptr<T[]> NewWorkBuffer(size_t n) {
    return std::unique_ptr<T[]>(new (std::nothrow) T[n ? n : 1]());
}

// Shared reader helpers.
// Passes the progress text for a row to progress (null: none) when the
// row's percentage is a multiple of 5.
void ShowRowProgress(StatusFn progress, const char* pattern, int row, int height);
// Swaps row j with row height-1-j; rowBytes per row.
void ReverseRows(uchar* pixels, int64_t rowBytes, int height);
// The one 24-to-8 hand-off of every reader: the status text (if any) passed
// to status first, then rgb reduced with the reader's own method wanted
// unless the user chose "High quality" (chosen, ReadOptions::quantizeMethod;
// see ReaderQuantMethod). Releases rgb; null when the conversion failed.
uchar* QuantizeReaderRGB(uchar* rgb, int width, int height, uchar* red, uchar* green, uchar* blue, int wanted,
                         int chosen, StatusFn status, const char* statusText);
// Turns a picture (one byte per pixel) upright for an EXIF or TIFF
// orientation 2..8, in place; 1 and unknown values leave it alone. Returns
// the message of a turn that could not be made (the picture then stays as
// it was read), else null.
const char* OrientPicture(uchar* pixels, int* width, int* height, int orientation);
// The EXIF orientation (1..8) in the body of an APP1 marker, 0 when none.
int ExifOrientation(const uchar* data, size_t size);
// Grey value of a map entry, as the writers compute it.
inline int GreyOf(int r, int g, int b) { return (r * 11 + g * 16 + b * 5) >> 5; }
// For one-bit output: which map entries count as black. With two entries
// the darker one is black (entry 0 when they are equally dark); otherwise
// an entry is black when its grey value is below 128.
void BlackEntries(const uchar* red, const uchar* green, const uchar* blue, int colorCount, bool black[256]);
