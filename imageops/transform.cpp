// Quarter-turn rotation, mirroring, nearest-neighbour resizing and cropping
// to a rectangle.
#include "imageops/transform.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "imageops/parallel.h"

// Rotation walks the source in square tiles so that both the reads and the
// writes stay within a few cache lines per tile.
static const int kTile = 64;

const char* const CropMemoryMessage = "Not enough memory for autocropping";

// Both build the new rows rowFirst..rowEnd-1.
static void RotateClockwise(const uchar* src, uchar* dst, int w, int h, int rowFirst, int rowEnd) {
    // new (c, r) = old (w-1-r, c); the new image is h wide.
    for (int r0 = rowFirst; r0 < rowEnd; r0 += kTile)
        for (int c0 = 0; c0 < h; c0 += kTile) {
            int r1 = r0 + kTile < rowEnd ? r0 + kTile : rowEnd;
            int c1 = c0 + kTile < h ? c0 + kTile : h;
            for (int r = r0; r < r1; r++) {
                uchar* out = dst + (int64_t)r * h;
                const uchar* in = src + (w - 1 - r);
                for (int c = c0; c < c1; c++) out[c] = in[(int64_t)c * w];
            }
        }
}

static void RotateCounterClockwise(const uchar* src, uchar* dst, int w, int h, int rowFirst, int rowEnd) {
    // new (c, r) = old (r, h-1-c).
    for (int r0 = rowFirst; r0 < rowEnd; r0 += kTile)
        for (int c0 = 0; c0 < h; c0 += kTile) {
            int r1 = r0 + kTile < rowEnd ? r0 + kTile : rowEnd;
            int c1 = c0 + kTile < h ? c0 + kTile : h;
            for (int r = r0; r < r1; r++) {
                uchar* out = dst + (int64_t)r * h;
                const uchar* in = src + r;
                for (int c = c0; c < c1; c++) out[c] = in[(int64_t)(h - 1 - c) * w];
            }
        }
}

const char* RotateImage(uchar* pixels, int* width, int* height, int direction) {
    int w = *width, h = *height;
    if (!pixels || w < 1 || h < 1) return nullptr;
    uchar* scratch = AllocImageBuffer(w, h, 1);
    if (!scratch) return "Not enough memory to rotate !";
    // One thread: split across two cores the rotation was measured no faster
    // (it waits on memory), so it is not split.
    if (direction == 0)
        RotateClockwise(pixels, scratch, w, h, 0, w);
    else
        RotateCounterClockwise(pixels, scratch, w, h, 0, w);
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
