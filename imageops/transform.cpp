// Quarter-turn rotation, mirroring, nearest-neighbour resizing and cropping
// to a rectangle.
#include "imageops/transform.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "imageops/parallel.h"

// Rotation walks the source in square tiles so that both the reads and the
// writes stay within a few cache lines per tile; inside a tile, blocks of
// 16 x 16 bytes are turned in registers.
static const int kTile = 64;
static const int kBlock = 16;

const char* const CropMemoryMessage = "Not enough memory for autocropping";

// out row j, bytes 0..15 = in column j of the 16 rows in[0], in[step], ...:
// a transpose of 16 x 16 bytes by four rounds of interleaving.
static void TransposeBlock(const uchar* in, int64_t inStep, uchar* out, int64_t outStep) {
#if defined(__SSE2__)
    __m128i a[16], b[16];
    for (int i = 0; i < 16; i++) a[i] = _mm_loadu_si128((const __m128i*)(in + i * inStep));
    for (int round = 0; round < 4; round++) {
        for (int i = 0; i < 8; i++) {
            b[2 * i] = _mm_unpacklo_epi8(a[i], a[i + 8]);
            b[2 * i + 1] = _mm_unpackhi_epi8(a[i], a[i + 8]);
        }
        for (int i = 0; i < 16; i++) a[i] = b[i];
    }
    for (int i = 0; i < 16; i++) _mm_storeu_si128((__m128i*)(out + i * outStep), a[i]);
#else  // the same bytes one at a time where the processor has no SSE2
    for (int j = 0; j < 16; j++)
        for (int i = 0; i < 16; i++) out[j * outStep + i] = in[i * inStep + j];
#endif
}

// One tile of the new picture: rows r0..r1-1, columns c0..c1-1, where new
// (c, r) = old (x(r), y(c)) as at(r, c) gives it; whole 16 x 16 blocks in
// registers, the edges byte by byte.
template <typename At>
static void RotateTile(uchar* dst, int h, int r0, int r1, int c0, int c1, At at) {
    int r = r0;
    for (; r + kBlock <= r1; r += kBlock) {
        int c = c0;
        for (; c + kBlock <= c1; c += kBlock) at.Block(r, c, dst + (int64_t)r * h + c, h);
        for (int rr = r; rr < r + kBlock; rr++)
            for (int cc = c; cc < c1; cc++) dst[(int64_t)rr * h + cc] = at.Pixel(rr, cc);
    }
    for (; r < r1; r++)
        for (int c = c0; c < c1; c++) dst[(int64_t)r * h + c] = at.Pixel(r, c);
}

// new (c, r) = old (w-1-r, c); the new image is h wide.
struct ClockwiseSource {
    const uchar* src;
    int w;
    uchar Pixel(int r, int c) const { return src[(int64_t)c * w + (w - 1 - r)]; }
    // New rows r..r+15 at columns c..c+15 are old columns w-1-r down to
    // w-16-r of rows c..c+15: a transpose of that block, rows reversed.
    void Block(int r, int c, uchar* out, int outStep) const {
        TransposeBlock(src + (int64_t)c * w + (w - 16 - r), w, out + (int64_t)15 * outStep, -(int64_t)outStep);
    }
};

// new (c, r) = old (r, h-1-c).
struct CounterClockwiseSource {
    const uchar* src;
    int w, h;
    uchar Pixel(int r, int c) const { return src[(int64_t)(h - 1 - c) * w + r]; }
    // Old rows h-1-c down to h-16-c at columns r..r+15: the block read from
    // its last row upwards.
    void Block(int r, int c, uchar* out, int outStep) const {
        TransposeBlock(src + (int64_t)(h - 1 - c) * w + r, -(int64_t)w, out, outStep);
    }
};

// Both build the new rows rowFirst..rowEnd-1.
template <typename At>
static void RotateRows(uchar* dst, int h, int rowFirst, int rowEnd, At at) {
    for (int r0 = rowFirst; r0 < rowEnd; r0 += kTile)
        for (int c0 = 0; c0 < h; c0 += kTile)
            RotateTile(dst, h, r0, std::min(r0 + kTile, rowEnd), c0, std::min(c0 + kTile, h), at);
}

// The new picture's rows split across threads on large pictures.
static void RotateInto(const uchar* src, uchar* dst, int w, int h, int direction) {
    ParallelRows(w, (int64_t)w * h, [=](int first, int end) {
        if (direction == 0)
            RotateRows(dst, h, first, end, ClockwiseSource{src, w});
        else
            RotateRows(dst, h, first, end, CounterClockwiseSource{src, w, h});
    });
}

const char* RotatePicture(uchar** pixels, int* width, int* height, int direction) {
    int w = *width, h = *height;
    if (!*pixels || w < 1 || h < 1) return nullptr;
    uchar* turned = AllocImageBuffer(w, h, 1);
    if (!turned) return "Not enough memory to rotate !";
    RotateInto(*pixels, turned, w, h, direction);
    FreeImageBuffer(*pixels);
    *pixels = turned;
    *width = h;
    *height = w;
    return nullptr;
}

const char* RotateImage(uchar* pixels, int* width, int* height, int direction) {
    int w = *width, h = *height;
    if (!pixels || w < 1 || h < 1) return nullptr;
    uchar* scratch = AllocImageBuffer(w, h, 1);
    if (!scratch) return "Not enough memory to rotate !";
    RotateInto(pixels, scratch, w, h, direction);
    memcpy(pixels, scratch, (size_t)w * (size_t)h);
    FreeImageBuffer(scratch);
    *width = h;
    *height = w;
    return nullptr;
}

// Column k changes places with column width-1-k: eight bytes at a time from
// both ends (a byte swap mirrors a block), then byte by byte in the middle.
static void MirrorRow(uchar* row, int width) {
    int k = 0;
    for (; 2 * k + 16 <= width; k += 8) {
        uint64_t front, back;
        memcpy(&front, row + k, 8);
        memcpy(&back, row + width - k - 8, 8);
        front = __builtin_bswap64(front);
        back = __builtin_bswap64(back);
        memcpy(row + k, &back, 8);
        memcpy(row + width - k - 8, &front, 8);
    }
    std::reverse(row + k, row + width - k);
}

void FlipImage(uchar* pixels, int width, int height, int direction) {
    if (!pixels || width < 1 || height < 1) return;
    if (direction == 1) {
        // Whole rows change places: the picture is turned upside down.
        uchar* tmp = (uchar*)malloc((size_t)width);
        for (int k = 0; k < height / 2; k++) {
            uchar* a = pixels + (int64_t)k * width;
            uchar* b = pixels + (int64_t)(height - 1 - k) * width;
            if (tmp) {
                memcpy(tmp, a, width);
                memcpy(a, b, width);
                memcpy(b, tmp, width);
            } else {
                for (int x = 0; x < width; x++) {
                    uchar t = a[x];
                    a[x] = b[x];
                    b[x] = t;
                }
            }
        }
        free(tmp);
        return;
    }
    for (int y = 0; y < height; y++) MirrorRow(pixels + (int64_t)y * width, width);
}

// Builds the new rows first..end-1, column i from old column map[i].
static void ResizeRows(const uchar* src, int w, int h, uchar* out, int newWidth, int newHeight,
                       const int32_t* map, int first, int end) {
    int prevRow = -1;
    for (int j = first; j < end; j++) {
        int sy = (int)((int64_t)j * h / newHeight);
        uchar* dst = out + (int64_t)j * newWidth;
        if (sy == prevRow) {
            // Enlarging repeats rows: copy the one just built.
            memcpy(dst, dst - newWidth, newWidth);
            continue;
        }
        const uchar* row = src + (int64_t)sy * w;
        for (int i = 0; i < newWidth; i++) dst[i] = row[map[i]];
        prevRow = sy;
    }
}

const char* ResizeImage(uchar** pixels, int* width, int* height, int newWidth, int newHeight, ImageInfo* info) {
    int w = *width, h = *height;
    if (!*pixels || w < 1 || h < 1 || (newWidth == w && newHeight == h)) return nullptr;
    uchar* out = newWidth >= 1 && newHeight >= 1 ? AllocImageBuffer(newWidth, newHeight, 1) : nullptr;
    if (!out) return "Unable to allocate enough memory for resizing, sorry.";
    int32_t* map = (int32_t*)malloc(sizeof(int32_t) * (size_t)newWidth);
    if (!map) {
        static const char* const mapMessage = "Unable to allocate enough memory for resizing, sorry";
        if (info) SetInfoText(info->noteLine, "%s", mapMessage);
        FreeImageBuffer(out);
        return mapMessage;
    }
    // map[i] = floor(i * w / newWidth), stepped exactly by quotient and remainder.
    int32_t q = 0, rem = 0, stepQ = w / newWidth, stepR = w % newWidth;
    for (int i = 0; i < newWidth; i++) {
        map[i] = q;
        q += stepQ;
        rem += stepR;
        if (rem >= newWidth) {
            rem -= newWidth;
            q++;
        }
    }

    const uchar* src = *pixels;
    ParallelRows(newHeight, (int64_t)newWidth * newHeight, [=](int first, int end) {
        ResizeRows(src, w, h, out, newWidth, newHeight, map, first, end);
    });
    free(map);
    FreeImageBuffer(*pixels);
    *pixels = out;
    *width = newWidth;
    *height = newHeight;
    if (info) SetInfoText(info->sizeLine, "%d x %d", newWidth, newHeight);
    return nullptr;
}

int DisplayOffset(int client, int displayed) {
    if (client <= displayed) return 0;
    return (int)((client - displayed) / 2.0 + 0.6);
}

bool CropBuffer(uchar** pixels, int* width, int* height, int left, int bottom, int newW, int newH) {
    uchar* out = AllocImageBuffer(newW, newH, 1);
    if (!out) return false;
    int w = *width;
    const uchar* src = *pixels + (int64_t)bottom * w + left;
    for (int y = 0; y < newH; y++) memcpy(out + (int64_t)y * newW, src + (int64_t)y * w, newW);
    FreeImageBuffer(*pixels);
    *pixels = out;
    *width = newW;
    *height = newH;
    return true;
}

static void NormaliseRect(SelectionRect* r) {
    if (r->xLeft > r->xRight) {
        int32_t t = r->xLeft;
        r->xLeft = r->xRight;
        r->xRight = t;
    }
    if (r->yBottom > r->yTop) {
        int32_t t = r->yBottom;
        r->yBottom = r->yTop;
        r->yTop = t;
    }
}

// Truncates towards zero, keeping the value inside [lo, hi] so that a
// selection drawn outside the picture cannot address pixels it does not have.
static int TruncClamped(double v, int lo, int hi) {
    if (!(v > lo)) return lo;  // also catches NaN
    if (v > hi) return hi;
    return (int)std::trunc(v);
}

const char* CropToRect(uchar** pixels, int* width, int* height, SelectionRect* rect, int offX, int offY,
                       int displayW, int displayH) {
    NormaliseRect(rect);
    int w = *width, h = *height;
    if (!*pixels || displayW < 1 || displayH < 1) return nullptr;
    // Multiply before dividing, so that edges on whole pixels stay whole.
    auto toX = [&](int32_t x) { return ((double)x - offX) * w / displayW; };
    auto toY = [&](int32_t y) { return ((double)y - offY) * h / displayH; };
    int left = TruncClamped(toX(rect->xLeft), 0, w);
    int right = TruncClamped(w - toX(rect->xRight), 0, w);
    int bottom = TruncClamped(toY(rect->yBottom), 0, h);
    int top = TruncClamped(h - toY(rect->yTop), 0, h);
    int newW = w - left - right, newH = h - bottom - top;
    if ((newW == w && newH == h) || newW < 1 || newH < 1) return nullptr;
    if (!CropBuffer(pixels, width, height, left, bottom, newW, newH)) return CropMemoryMessage;
    return nullptr;
}
