// Bounded byte input, checked byte output and small helpers shared by the
// readers and writers.
#include "formats/bytesource.h"
#include "formats/formatids.h"

#include "imageops/transform.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include "imageops/quantize.h"
#include "platform/pmdos.h"

// Serves decoders from a 64 KiB window that moves along a file, or from one window over a whole
// memory block, and gathers writers' output in a buffer of the same size. A file's own position
// stays at windowStart + len while pos marks the reader's place, and refills, direct reads and
// seeks rely on that. Trouble is kept in the flags hitEnd and failed for callers to test later.
// The remaining helpers report progress, turn pictures and prepare their colours.
bool OpenByteSource(ByteSource* s, const char* path) {
    // Resetting first leaves file null after a failed open, so CloseByteSource then has nothing to
    // close.
    MemoryByteSource(s, nullptr, 0);
    FILE* f = DosFOpen(path, "rb");
    if (!f) return false;
    int64_t size = -1;
    if (fseeko(f, 0, SEEK_END) == 0) size = ftello(f);
    if (size < 0 || fseeko(f, 0, SEEK_SET) != 0) {
        fclose(f);
        return false;
    }
    s->file = f;
    // data points into the struct itself, so an open file source must not be copied: the copy
    // would read through the original's buffer. len is still 0, so the first read loads the
    // window.
    s->data = s->buffer;
    s->fileSize = size;
    return true;
}

void MemoryByteSource(ByteSource* s, const uchar* data, size_t size) {
    s->file = nullptr;
    s->data = data;
    s->len = size;
    s->pos = 0;
    s->windowStart = 0;
    s->fileSize = (int64_t)size;
    s->hitEnd = false;
}

void CloseByteSource(ByteSource* s) {
    if (s->file) fclose(s->file);
    s->file = nullptr;
}

// Loads the next window of the file; false at the end.
static bool NextWindow(ByteSource* s) {
    if (!s->file) return false;
    // The old length must be added before fread replaces len, or later offsets would lag by a
    // window. At the end len becomes 0, so repeated calls add nothing.
    s->windowStart += (int64_t)s->len;
    s->pos = 0;
    s->len = fread(s->buffer, 1, sizeof s->buffer, s->file);
    return s->len > 0;
}

int RefillByteSource(ByteSource* s) {
    if (!NextWindow(s)) {
        s->hitEnd = true;
        return -1;
    }
    return s->data[s->pos++];
}

size_t ReadBytes(ByteSource* s, void* dst, size_t n) {
    uchar* out = (uchar*)dst;
    size_t done = 0;
    while (done < n) {
        if (s->pos == s->len) {
            // Large reads go straight from the file into the destination.
            if (s->file && n - done >= sizeof s->buffer) {
                // The used-up window is counted and emptied, then the bytes read directly are
                // counted too, which keeps ByteSourceOffset in step with the file.
                s->windowStart += (int64_t)s->len;
                s->pos = s->len = 0;
                size_t got = fread(out + done, 1, n - done, s->file);
                s->windowStart += (int64_t)got;
                done += got;
                if (done < n) s->hitEnd = true;
                return done;
            }
            if (!NextWindow(s)) {
                s->hitEnd = true;
                return done;
            }
        }
        size_t take = s->len - s->pos;
        if (take > n - done) take = n - done;
        memcpy(out + done, s->data + s->pos, take);
        s->pos += take;
        done += take;
    }
    return done;
}

uint32_t ReadLE16(ByteSource* s) {
    int lo = ReadByte(s), hi = ReadByte(s);
    // With a single byte 0x34 left the result is 0x34; with none it is 0.
    if (hi < 0) return lo < 0 ? 0 : (uint32_t)lo;
    return (uint32_t)lo | (uint32_t)hi << 8;
}

uint32_t ReadBE32(ByteSource* s) {
    uchar b[4] = {0, 0, 0, 0};
    ReadBytes(s, b, 4);
    return (uint32_t)b[0] << 24 | (uint32_t)b[1] << 16 | (uint32_t)b[2] << 8 | b[3];
}

int64_t ByteSourceOffset(const ByteSource* s) { return s->windowStart + (int64_t)s->pos; }

int64_t ByteSourceRemaining(const ByteSource* s) {
    int64_t left = s->fileSize - ByteSourceOffset(s);
    return left > 0 ? left : 0;
}

void SeekByteSource(ByteSource* s, int64_t offset) {
    if (offset < 0) offset = 0;
    if (offset > s->fileSize) {
        s->hitEnd = true;
        offset = s->fileSize;
    }
    if (!s->file) {
        s->pos = (size_t)offset;
        return;
    }
    // A target inside the window needs no file access. The window's end counts as inside: pos then
    // equals len, and the next read continues where the file already stands.
    if (offset >= s->windowStart && offset <= s->windowStart + (int64_t)s->len) {
        s->pos = (size_t)(offset - s->windowStart);
        return;
    }
    if (fseeko(s->file, offset, SEEK_SET) != 0) {
        s->hitEnd = true;
        return;
    }
    s->windowStart = offset;
    s->pos = s->len = 0;
}

void SkipBytes(ByteSource* s, int64_t n) {
    if (n <= 0) return;
    int64_t here = ByteSourceOffset(s);
    // Comparing n with what is left, instead of adding it to here first, keeps a huge length from
    // overflowing.
    if (n > s->fileSize - here) {
        SeekByteSource(s, s->fileSize);
        s->hitEnd = true;
        return;
    }
    SeekByteSource(s, here + n);
}

void InitByteSink(ByteSink* k, FILE* f) {
    k->file = f;
    k->len = 0;
    k->failed = (f == nullptr);
}

void FlushByteSink(ByteSink* k) {
    if (k->len && !k->failed && fwrite(k->buffer, 1, k->len, k->file) != k->len) k->failed = true;
    // len is cleared even after a failure, so the write functions still find room while the output
    // is dropped.
    k->len = 0;
}

void WriteSinkBytes(ByteSink* k, const void* src, size_t n) {
    const uchar* p = (const uchar*)src;
    if (n >= sizeof k->buffer) {
        // Buffered bytes must go out before the large block, or the file would hold them in the
        // wrong order.
        FlushByteSink(k);
        if (!k->failed && fwrite(p, 1, n, k->file) != n) k->failed = true;
        return;
    }
    if (k->len + n > sizeof k->buffer) FlushByteSink(k);
    memcpy(k->buffer + k->len, p, n);
    k->len += n;
}

void WriteSinkBE32(ByteSink* k, uint32_t v) {
    WriteSinkByte(k, (v >> 24) & 0xFF);
    WriteSinkByte(k, (v >> 16) & 0xFF);
    WriteSinkByte(k, (v >> 8) & 0xFF);
    WriteSinkByte(k, v & 0xFF);
}

void WriteSinkText(ByteSink* k, const char* pattern, ...) {
    char text[512];
    va_list ap;
    va_start(ap, pattern);
    int n = vsnprintf(text, sizeof text, pattern, ap);
    va_end(ap);
    if (n < 0) {
        k->failed = true;
        return;
    }
    // vsnprintf returns the length of the whole text, so anything longer than 511 characters is
    // cut to the 511 that text holds.
    WriteSinkBytes(k, text, (size_t)n < sizeof text ? (size_t)n : sizeof text - 1);
}

bool FinishByteSink(ByteSink* k) {
    FlushByteSink(k);
    // fwrite may only have filled the C library's buffer, so fflush brings out a late error such
    // as a full disk. The file stays open for the caller to close.
    if (!k->failed && fflush(k->file) != 0) k->failed = true;
    return !k->failed;
}

void ShowRowProgress(StatusFn progress, const char* pattern, int row, int height) {
    if (!progress || height <= 0) return;
    // The product is 64-bit so that tall pictures cannot overflow it. At height 200, rows 10 and
    // 11 both give 5 and send the text, while row 12 gives 6 and is silent.
    int percent = (int)((int64_t)row * 100 / height);
    if (percent % 5) return;
    char text[64];
    snprintf(text, sizeof text, pattern, percent);
    progress(text);
}

// Swaps through a small buffer on the stack, so turning a picture over
// never fails for want of memory.
void ReverseRows(uchar* pixels, int64_t rowBytes, int height) {
    if (rowBytes <= 0) return;
    uchar tmp[4096];
    // With an odd height the middle row stays where it is.
    for (int j = 0; j < height / 2; j++) {
        uchar* a = pixels + (int64_t)j * rowBytes;
        uchar* b = pixels + (int64_t)(height - 1 - j) * rowBytes;
        for (int64_t x = 0; x < rowBytes; x += (int64_t)sizeof tmp) {
            // A row of 10000 bytes is swapped in pieces of 4096, 4096 and 1808.
            size_t n = (size_t)std::min<int64_t>((int64_t)sizeof tmp, rowBytes - x);
            memcpy(tmp, a + x, n);
            memcpy(a + x, b + x, n);
            memcpy(b + x, tmp, n);
        }
    }
}

uchar* QuantizeReaderRGB(uchar* rgb, int width, int height, uchar* red, uchar* green, uchar* blue, int wanted,
                         int chosen, StatusFn status, const char* statusText) {
    if (statusText && status) status(statusText);
    int outWidth = width, outHeight = height;
    uchar* pixels = nullptr;
    int failed = QuantizeColors(rgb, width, height, red, green, blue, &outWidth, &outHeight, &pixels,
                                ReaderQuantMethod(wanted, chosen));
    // rgb is released on success and failure alike, so the caller must not use it afterwards.
    FreeImageBuffer(rgb);
    if (failed) {
        FreeImageBuffer(pixels);
        return nullptr;
    }
    return pixels;
}

void BlackEntries(const uchar* red, const uchar* green, const uchar* blue, int colorCount, bool black[256]) {
    // The loop reads 256 entries whatever colorCount is, so the three maps must be that long.
    for (int i = 0; i < 256; i++) black[i] = GreyOf(red[i], green[i], blue[i]) < 128;
    if (colorCount == 2) {
        int g0 = GreyOf(red[0], green[0], blue[0]), g1 = GreyOf(red[1], green[1], blue[1]);
        // Greys of 200 and 240 would both count as white above; comparing them makes entry 0 black
        // and entry 1 white.
        black[0] = g0 <= g1;
        black[1] = !black[0];
    }
}

const char* OrientPicture(uchar* pixels, int* width, int* height, int orientation) {
    const char* failure = nullptr;
    switch (orientation) {
    case 2: FlipImage(pixels, *width, *height, 0); break;
    case 3: FlipImage(pixels, *width, *height, 0), FlipImage(pixels, *width, *height, 1); break;
    case 4: FlipImage(pixels, *width, *height, 1); break;
    case 5:  // transpose
        // The flip must come second, because it uses the width and height as the turn left them. A
        // failed turn skips it, so the picture is not left half turned.
        if (!(failure = RotateImage(pixels, width, height, 0))) FlipImage(pixels, *width, *height, 0);
        break;
    case 6: failure = RotateImage(pixels, width, height, 0); break;
    case 7:  // transverse
        if (!(failure = RotateImage(pixels, width, height, 0))) FlipImage(pixels, *width, *height, 1);
        break;
    case 8: failure = RotateImage(pixels, width, height, 1); break;
    default: break;
    }
    return failure;
}

int ExifOrientation(const uchar* data, size_t size) {
    if (size < 14 || memcmp(data, "Exif\0\0", 6) != 0) return 0;
    const uchar* tiff = data + 6;
    size_t n = size - 6;
    bool little = tiff[0] == 'I' && tiff[1] == 'I';
    if (!little && !(tiff[0] == 'M' && tiff[1] == 'M')) return 0;
    auto u16 = [&](size_t off) -> unsigned {
        // A field that would run past the data reads as 0, which fails the tests for 42 and for
        // the tag below.
        return off + 2 > n ? 0 : little ? tiff[off] | tiff[off + 1] << 8 : tiff[off] << 8 | tiff[off + 1];
    };
    auto u32 = [&](size_t off) -> uint32_t {
        return off + 4 > n ? 0 : little ? u16(off) | (uint32_t)u16(off + 2) << 16 : (uint32_t)u16(off) << 16 | u16(off + 2);
    };
    if (u16(2) != 42) return 0;
    size_t ifd = u32(4);
    if (ifd + 2 > n) return 0;
    unsigned entries = u16(ifd);
    for (unsigned i = 0; i < entries; i++) {
        // An entry is 12 bytes: tag at 0, type at 2, count at 4, value at 8. With ifd at 8 the
        // first entry starts at 10 and its value at 18.
        size_t e = ifd + 2 + 12 * (size_t)i;
        if (e + 12 > n) break;
        if (u16(e) == 0x0112 && u16(e + 2) == 3) {
            // A 16-bit value sits at the start of the four-byte value field in both byte orders,
            // so u16 fits here where u32 would not.
            unsigned v = u16(e + 8);
            return v >= 1 && v <= 8 ? (int)v : 0;
        }
    }
    return 0;
}
