// Automatic removal of a uniform border: the exact "Regular" method and the
// tolerant method that learns the border colours from a small sample.
#include "imageops/autocrop.h"

#include "imageops/transform.h"

// Limits the distinct pixel values in a sample, so that a varied one cannot make most of the 256
// values count as border.
static const int kMaxSampleColors = 10;

// Strip widths to cut, in pixels; bottom counts from row 0, the first in memory.
struct Border {
    int left, right, bottom, top;
};

static bool ColumnIs(const uchar* p, int w, int h, int x, uchar ref) {
    for (int y = 0; y < h; y++)
        if (p[(int64_t)y * w + x] != ref) return false;
    return true;
}

// False when the picture is mostly (or wholly) the reference colour.
static bool RegularBorder(const uchar* p, int w, int h, Border* b) {
    int64_t n = (int64_t)w * h;
    uchar ref = p[0];
    // The run of ref from the start of the buffer; only whole rows count, so w = 10 and f = 37
    // give bottom = 3.
    int64_t f = 0;
    while (f < n && p[f] == ref) f++;
    // Past this test at least one pixel differs from ref, which stops each scan below inside the
    // picture.
    if (f > n / 2) return false;
    b->bottom = (int)(f / w);
    int64_t l = n - 1;
    while (l > 0 && p[l] == ref) l--;
    b->top = (int)((n - 1 - l) / w);
    int left = 0;
    while (left < w && ColumnIs(p, w, h, left, ref)) left++;
    // A strip over half the width is dropped without giving up the crop: w = 10 and left = 6 give
    // 0.
    b->left = left > w / 2 ? 0 : left;
    int c = w - 1;
    while (c >= 0 && ColumnIs(p, w, h, c, ref)) c--;
    b->right = c < w / 2 ? 0 : w - 1 - c;
    return true;
}

static void AddSample(bool* inSample, int* count, uchar colour) {
    if (*count >= kMaxSampleColors || inSample[colour]) return;
    inSample[colour] = true;
    ++*count;
}

static void SampleCorner(const uchar* p, int w, int h, bool* inSample) {
    int count = 0;
    for (int c = 0; c < 5 && c < w; c++)
        for (int r = 0; r < 5 && r < h; r++) AddSample(inSample, &count, p[(int64_t)r * w + c]);
}

// The selection mapped to image coordinates with integer arithmetic; the
// rows and columns it covers inside the picture give the border colours.
static void SampleSelection(const uchar* p, int w, int h, SelectionRect s, int offX, int offY, int dw, int dh,
                            bool* inSample) {
    // A drag can run either way, so the edges are put in order; s is a copy.
    if (s.xLeft > s.xRight) {
        int32_t t = s.xLeft;
        s.xLeft = s.xRight;
        s.xRight = t;
    }
    if (s.yBottom > s.yTop) {
        int32_t t = s.yBottom;
        s.yBottom = s.yTop;
        s.yTop = t;
    }
    // Client to image pixels, widened before the product: xLeft 60, offX 10, w 400 and dw 200 give
    // x1 = 100. The caller keeps dw and dh above 0.
    int64_t x1 = ((int64_t)s.xLeft - offX) * w / dw, x2 = ((int64_t)s.xRight - offX) * w / dw;
    int64_t y1 = ((int64_t)s.yBottom - offY) * h / dh, y2 = ((int64_t)s.yTop - offY) * h / dh;
    // A selection wholly outside the picture leaves an empty range and no sample; rows and columns
    // then score 0.
    if (y2 > h) y2 = h;
    if (x2 > w) x2 = w;
    if (y1 < 0) y1 = 0;
    if (x1 < 0) x1 = 0;
    int count = 0;
    for (int64_t y = y1; y < y2; y++)
        for (int64_t x = x1; x < x2; x++) AddSample(inSample, &count, p[y * w + x]);
}

static int RowCount(const uchar* p, int w, int y, const bool* inSample) {
    const uchar* row = p + (int64_t)y * w;
    int n = 0;
    for (int x = 0; x < w; x++) n += inSample[row[x]];
    return n;
}

static int ColumnCount(const uchar* p, int w, int h, int x, const bool* inSample) {
    int n = 0;
    for (int y = 0; y < h; y++) n += inSample[p[(int64_t)y * w + x]];
    return n;
}

// A one-pixel-wide or -high picture has a divisor of 0; it counts as 1 there,
// so a single pixel scores 0 or 100.
static int64_t Score(int count, int divisor) { return (int64_t)count * 100 / (divisor > 0 ? divisor : 1); }

static bool ThresholdBorder(const uchar* p, int w, int h, int t, const bool* inSample, Border* b) {
    // Rows count while their share of sampled values is strictly above t: at w = 101 and t = 95,
    // 96 hits score 96 and pass, 95 do not.
    int bottom = 0;
    while (bottom < h && Score(RowCount(p, w, bottom, inSample), w - 1) > t) bottom++;
    if (bottom > h / 2) return false;
    int top = 0;
    while (top < h && Score(RowCount(p, w, h - 1 - top, inSample), w - 1) > t) top++;
    // Columns have no half limit: left and right can overlap, and CropBorder then refuses them.
    int left = 0;
    while (left < w && Score(ColumnCount(p, w, h, left, inSample), h - 1) > t) left++;
    int right = 0;
    while (right < w && Score(ColumnCount(p, w, h, w - 1 - right, inSample), h) > t) right++;
    *b = {left, right, bottom, top};
    return true;
}

static int Threshold(int method) {
    switch (method) {
    case 1: return 95;
    case 2: return 75;
    case 3: return 60;
    // Tolerances of 1 to 3 cannot be given, as those numbers pick presets; 0 never arrives here.
    default: return method;
    }
}

// A border that leaves nothing is refused with the memory message too.
static const char* CropBorder(uchar** pixels, int* width, int* height, const Border& b) {
    int w = *width, h = *height;
    int newW = w - b.left - b.right, newH = h - b.bottom - b.top;
    if (newW == w && newH == h) return nullptr;
    // The size test comes first, so CropBuffer is not asked for an empty picture.
    if (newW < 1 || newH < 1 || !CropBuffer(pixels, width, height, b.left, b.bottom, newW, newH))
        return CropMemoryMessage;
    return nullptr;
}

const char* AutoCropSampled(uchar** pixels, int* width, int* height, int method, const SelectionRect* sel,
                            int offX, int offY, int displayW, int displayH) {
    const uchar* p = *pixels;
    int w = *width, h = *height;
    // The helpers read p[0] and divide by w, so empty pictures stop here.
    if (!p || w < 1 || h < 1) return nullptr;
    Border b;
    if (method == 0) {
        if (!RegularBorder(p, w, h, &b)) return nullptr;
    } else {
        bool inSample[256] = {};
        bool drawn = sel && (sel->xLeft || sel->yBottom || sel->xRight || sel->yTop);
        if (drawn && displayW > 0 && displayH > 0)
            SampleSelection(p, w, h, *sel, offX, offY, displayW, displayH, inSample);
        else
            SampleCorner(p, w, h, inSample);
        if (!ThresholdBorder(p, w, h, Threshold(method), inSample, &b)) return nullptr;
    }
    return CropBorder(pixels, width, height, b);
}

const char* AutoCrop(uchar** pixels, int* width, int* height, int method) {
    // With no selection the corner is sampled, so the zero display sizes are never divided by.
    return AutoCropSampled(pixels, width, height, method, nullptr, 0, 0, 0, 0);
}
