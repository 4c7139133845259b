// 24-to-8-bit conversion: exact palettes, the 3-3-2 palette, both median
// cuts and ppmquant against a plain rendering of its steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "imageops/quantize.h"

namespace {

// Three 256-entry planes, indexed together by a pixel's output value. The struct holds nothing but
// uchar arrays, so a single memset can fill it.
struct Map {
    uchar r[256], g[256], b[256];
};

// The fill value is a marker: tests pick one that the call under test would not write at the entry
// they check, so an entry still holding it was left untouched.
Map FilledMap(uchar v) {
    Map m;
    memset(&m, v, sizeof m);
    return m;
}

struct Rgb {
    int w, h;
    std::vector<uchar> px;
    void Put(int r, int g, int b) {
        px.push_back((uchar)r);
        px.push_back((uchar)g);
        px.push_back((uchar)b);
    }
};

// Deterministic picture with smooth gradients and noise of the given amplitude.
Rgb Varied(int w, int h, int noise, unsigned seed) {
    // Red grows with x, green with y and blue with x + y. The noise n lies in -noise..noise and is
    // added to red but subtracted from green, so it shifts hue as well as brightness. With noise
    // 0, rand() is not called and the gradients stay pure.
    Rgb img{w, h, {}};
    srand(seed);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            int n = noise ? rand() % (2 * noise + 1) - noise : 0;
            img.Put(std::clamp(x * 255 / w + n, 0, 255), std::clamp(y * 255 / h - n, 0, 255),
                    std::clamp((x + y) * 127 / (w + h) + 64 + n / 2, 0, 255));
        }
    return img;
}

// Distinct colours 0..count-1 spread over the cube, in shuffled order.
Rgb DistinctColors(int count) {
    Rgb img{count, 1, {}};
    for (int i = 0; i < count; i++) {
        // 97 is prime, so i * 97 % count visits each k once unless count is a multiple of 97. Blue
        // is k itself, which keeps the colours distinct up to a count of 256; beyond that the
        // bytes wrap and colours repeat.
        int k = (i * 97) % count;
        img.Put(k * 7 % 256, k * 13 % 256, k);
    }
    return img;
}

}  // namespace

TEST(QuickCheck, ExactAtMost255Colours) {
    struct Case {
        int colours, method;
        bool exact;
    };
    // The two sides of the limit: 255 colours must come back exactly whichever median cut is asked
    // for, while 256 go to the requested method, here the 3-3-2 one.
    const Case cases[] = {{1, 608, true}, {2, 609, true}, {255, 608, true}, {256, 605, false}};
    for (const Case& c : cases) {
        Rgb img = DistinctColors(c.colours);
        Map m = FilledMap(7);
        int w = 0, h = 0;
        uchar* out = nullptr;
        ASSERT_EQ(QuantizeColors(img.px.data(), img.w, img.h, m.r, m.g, m.b, &w, &h, &out, c.method), 0);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(w, img.w);
        EXPECT_EQ(h, img.h);
        if (c.exact) {
            for (int i = 0; i < img.w; i++) {
                EXPECT_EQ(m.r[out[i]], img.px[3 * i]);
                EXPECT_EQ(m.g[out[i]], img.px[3 * i + 1]);
                EXPECT_EQ(m.b[out[i]], img.px[3 * i + 2]);
            }
            // Strictly ascending packed values also prove that no colour was entered twice.
            for (int i = 1; i < c.colours; i++)
                EXPECT_LT(m.r[i - 1] << 16 | m.g[i - 1] << 8 | m.b[i - 1], m.r[i] << 16 | m.g[i] << 8 | m.b[i])
                    << "map sorted by packed value";
            // The exact cases end at 255 colours, so this index is at most 255 and stays inside
            // the map.
            EXPECT_EQ(m.r[c.colours], 7) << "entries past the colours keep their values";
        } else {
            // Index 255 has all its red bits set and index 1 has blue level 1, which give 255 and
            // 85. Neither equals the fill value 7, so the palette must have been written.
            EXPECT_EQ(m.r[255], 255) << "the 3-3-2 palette ran";
            EXPECT_EQ(m.b[1], 85);
        }
        FreeImageBuffer(out);
    }
}

TEST(QuickCheck, SingleColourAllZero) {
    Rgb img{5, 3, {}};
    for (int i = 0; i < 15; i++) img.Put(12, 34, 56);
    Map m = FilledMap(9);
    // Prefilled with 99 so that the zeros expected below can only come from the call.
    std::vector<uchar> out(15, 99);
    ASSERT_TRUE(QuickCheck(img.px.data(), 15, m.r, m.g, m.b, out.data(), 255));
    EXPECT_EQ(out, std::vector<uchar>(15, 0));
    EXPECT_EQ(m.r[0], 12);
    EXPECT_EQ(m.g[0], 34);
    EXPECT_EQ(m.b[0], 56);
    EXPECT_EQ(m.r[1], 9);
}

TEST(QuantizeColors, RefusesImpossibleSize) {
    uchar rgb[3] = {};
    Map m = FilledMap(0);
    int w = -1, h = -1;
    // Starts as a non-null pointer, so the null check below shows that the refusal itself clears
    // the output pointer.
    uchar* out = (uchar*)&m;
    EXPECT_EQ(QuantizeColors(rgb, 0, 1, m.r, m.g, m.b, &w, &h, &out, 608), 1);
    EXPECT_EQ(out, nullptr);
}

TEST(Quant332Dither, PaletteLevels) {
    Rgb img = Varied(4, 4, 0, 1);
    Map m = FilledMap(0);
    std::vector<uchar> out(16);
    ASSERT_EQ(Quant332Dither(img.px.data(), 4, 4, out.data(), m.r, m.g, m.b), 0);
    // The levels are i * 255 / 7 and i * 255 / 3 rounded to nearest. An index is laid out as
    // rrrgggbb: 78 is 010 011 10, so red is 73, green 109 and blue 170.
    const int rg[8] = {0, 36, 73, 109, 146, 182, 219, 255}, bl[4] = {0, 85, 170, 255};
    for (int i = 0; i < 256; i++) {
        EXPECT_EQ(m.r[i], rg[i >> 5]) << i;
        EXPECT_EQ(m.g[i], rg[(i >> 2) & 7]) << i;
        EXPECT_EQ(m.b[i], bl[i & 3]) << i;
    }
}

TEST(Quant332Dither, TruncatedIndexAndRoundedShares) {
    // Red only; worked by hand with shares e*k/16 rounded half away from
    // zero. In the second fixture the 5/16 of -8 is -3 (not -2), which takes
    // 34 below the 32 threshold.
    struct Case {
        int w, h;
        std::vector<int> red, want;
    };
    // In the first fixture 40 gives index 32, level 36, error 4, and passes 2 to the right. 102
    // gives 96, level 109, error -7, and passes -3. 197 gives 192, level 219, error -22, and
    // passes -7 down, so the final 128 becomes 121 and drops to index 96. The 5 below falls to -3
    // and is clamped to 0.
    const Case cases[] = {
        {3, 2, {40, 100, 200, 250, 5, 128}, {32, 96, 192, 224, 0, 96}},
        {1, 2, {65, 34}, {64, 0}},
    };
    for (const Case& c : cases) {
        Rgb img{c.w, c.h, {}};
        for (int v : c.red) img.Put(v, 0, 0);
        Map m = FilledMap(0);
        std::vector<uchar> out(c.w * c.h);
        ASSERT_EQ(Quant332Dither(img.px.data(), c.w, c.h, out.data(), m.r, m.g, m.b), 0);
        EXPECT_EQ(std::vector<int>(out.begin(), out.end()), c.want);
    }
}

TEST(Quant332Dither, MidGreyMixesNeighbouringLevels) {
    const int w = 64, h = 64;
    Rgb img{w, h, {}};
    for (int i = 0; i < w * h; i++) img.Put(128, 128, 128);
    Map m = FilledMap(0);
    std::vector<uchar> out(w * h);
    ASSERT_EQ(Quant332Dither(img.px.data(), w, h, out.data(), m.r, m.g, m.b), 0);
    int64_t sum[3] = {};
    std::set<int> reds, blues;
    for (uchar i : out) {
        reds.insert(m.r[i]);
        blues.insert(m.b[i]);
        sum[0] += m.r[i], sum[1] += m.g[i], sum[2] += m.b[i];
    }
    // 128 lies between red levels 109 and 146 and between blue levels 85 and 170. Truncation first
    // picks the upper level, and the negative error then pulls neighbours to the lower one. The
    // mean stays near 128 only if the shares add up to the whole error.
    EXPECT_EQ(reds, (std::set<int>{109, 146}));
    EXPECT_EQ(blues, (std::set<int>{85, 170}));
    for (int c = 0; c < 3; c++) EXPECT_NEAR(sum[c] / double(w * h), 128.0, 1.0);
}

TEST(MedianCutDither, KnownHistograms) {
    // Pixels (red, green) at 5-bit slice centres, so every pixel is exactly
    // its box's colour and the diffusion carries no error.
    struct Cell {
        int r5, g5, count;
    };
    struct Case {
        const char* what;
        std::vector<Cell> cells;
        std::vector<std::pair<int, int>> wantMap;  // (red, green) per index
    };
    // The wanted maps fix the order of the entries as well as their colours, so a change in which
    // box is split or where its halves are stored fails here even if the picture looks the same.
    const Case cases[] = {
        {"median in the first slice moves the cut one slice up",
         {{0, 0, 100}, {10, 0, 50}, {20, 0, 30}, {31, 0, 20}},
         {{160, 0}, {80, 0}, {0, 0}, {248, 0}}},
        {"median inside the box", {{0, 0, 10}, {5, 0, 10}, {10, 0, 10}, {15, 0, 10}},
         {{80, 0}, {40, 0}, {0, 0}, {120, 0}}},
        {"equal totals: the box nearest the head is split",
         {{0, 0, 5}, {0, 31, 5}, {31, 0, 5}, {31, 31, 5}},
         {{248, 0}, {0, 0}, {0, 248}, {248, 248}}},
    };
    for (const Case& c : cases) {
        Rgb img{0, 1, {}};
        for (const Cell& cell : c.cells)
            for (int k = 0; k < cell.count; k++) img.Put(cell.r5 * 8, cell.g5 * 8, 0);
        // The width is known only once the cells are spelled out; the first case gives 200 pixels
        // in one row.
        img.w = (int)img.px.size() / 3;
        Map m = FilledMap(1);
        std::vector<uchar> out(img.w);
        ASSERT_EQ(MedianCutDither(img.px.data(), img.w, 1, out.data(), m.r, m.g, m.b), 0) << c.what;
        for (size_t i = 0; i < c.wantMap.size(); i++) {
            EXPECT_EQ(m.r[i], c.wantMap[i].first) << c.what << " entry " << i;
            EXPECT_EQ(m.g[i], c.wantMap[i].second) << c.what << " entry " << i;
            EXPECT_EQ(m.b[i], 0) << c.what;
        }
        // The marker 1 cannot be mistaken for a box colour, since those are multiples of 8.
        EXPECT_EQ(m.r[c.wantMap.size()], 1) << c.what << ": only the boxes' entries are written";
        for (int i = 0; i < img.w; i++) {
            EXPECT_EQ(m.r[out[i]], img.px[3 * i]) << c.what << " pixel " << i;
            EXPECT_EQ(m.g[out[i]], img.px[3 * i + 1]) << c.what << " pixel " << i;
        }
    }
}

TEST(MedianCutDither, OneCellGivesOneColour) {
    Rgb img{512, 1, {}};
    // The 512 colours fill one 5-bit cell, 80 to 87 on each channel. They are too many for the
    // exact palette, so the call really reaches the median cut. The expected 80 is the cell's
    // lower edge, not the mean of its pixels.
    for (int i = 0; i < 512; i++) img.Put(80 + i % 8, 80 + i / 8 % 8, 80 + i / 64);
    Map m = FilledMap(0);
    int w, h;
    uchar* out = nullptr;
    ASSERT_EQ(QuantizeColors(img.px.data(), 512, 1, m.r, m.g, m.b, &w, &h, &out, 608), 0);
    for (int i = 0; i < 512; i++) ASSERT_EQ(out[i], 0);
    EXPECT_EQ(m.r[0], 80);
    EXPECT_EQ(m.g[0], 80);
    EXPECT_EQ(m.b[0], 80);
    FreeImageBuffer(out);
}

TEST(MedianCutDither, AtMost255ColoursAndClose) {
    Rgb img = Varied(300, 200, 40, 5);
    Map m = FilledMap(0);
    std::vector<uchar> out(300 * 200);
    ASSERT_EQ(MedianCutDither(img.px.data(), 300, 200, out.data(), m.r, m.g, m.b), 0);
    int64_t err = 0;
    for (size_t i = 0; i < out.size(); i++) {
        ASSERT_LT(out[i], 255);
        // Blue is left out of the sum, hence two samples per pixel in the average below.
        err += std::abs(m.r[out[i]] - img.px[3 * i]) + std::abs(m.g[out[i]] - img.px[3 * i + 1]);
    }
    EXPECT_LT(err / double(out.size() * 2), 20.0);
}

TEST(QuantizeColors, TinyAndThinPictures) {
    // Every method on 1 x 1, single rows and single columns of many colours:
    // indices stay within the colours the method produced.
    const int sizes[][2] = {{1, 1}, {300, 1}, {1, 300}, {2, 2}};
    for (auto [w, h] : sizes) {
        Rgb img = Varied(w, h, 60, w * 7 + h);
        for (int method : {605, 608, 609}) {
            Map m = FilledMap(0);
            // Calling the methods directly skips the exact-palette check, which would otherwise
            // answer for the pictures with few colours. The 255 prefill makes a pixel that a
            // median cut never wrote fail its limit.
            std::vector<uchar> out(w * h, 255);
            int res = method == 605   ? Quant332Dither(img.px.data(), w, h, out.data(), m.r, m.g, m.b)
                      : method == 608 ? MedianCutDither(img.px.data(), w, h, out.data(), m.r, m.g, m.b)
                                      : ppmquant(img.px.data(), w, h, out.data(), m.r, m.g, m.b);
            ASSERT_EQ(res, 0) << w << "x" << h << " method " << method;
            int limit = method == 605 ? 256 : 255;
            for (uchar i : out) ASSERT_LT(i, limit) << w << "x" << h << " method " << method;
        }
    }
}

TEST(Quant332Dither, SameAsPlainDiffusion) {
    // A plain Floyd-Steinberg with the truncating 3-3-2 index, on a noisy
    // picture whose errors reach every neighbour and both edges.
    const int w = 97, h = 61;
    Rgb img = Varied(w, h, 90, 11);
    // Integer division truncates towards zero, so negative errors are negated first to round the
    // same way as positive ones: -8 * 5 / 16 is -2.5 and becomes -3, just as 8 gives 3.
    auto share = [](int e, int k) { return e < 0 ? -((-e * k + 8) / 16) : (e * k + 8) / 16; };
    Map m = FilledMap(0);
    std::vector<uchar> out(w * h);
    ASSERT_EQ(Quant332Dither(img.px.data(), w, h, out.data(), m.r, m.g, m.b), 0);
    // Kept as int because accumulated errors may leave 0..255. Values are clamped when read, and
    // the error is taken from the clamped value, so whatever was clipped is not passed on.
    std::vector<int> v(img.px.begin(), img.px.end());
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            int* p = &v[3 * (y * w + x)];
            int c[3];
            for (int a = 0; a < 3; a++) c[a] = std::clamp(p[a], 0, 255);
            // For example (200, 100, 130) gives 192 | 12 | 2 = 206.
            int i = (c[0] & 0xE0) | ((c[1] & 0xE0) >> 3) | ((c[2] & 0xC0) >> 6);
            // Stops at the first mismatch, because a wrong index would change the errors that
            // later pixels receive.
            ASSERT_EQ(out[y * w + x], i) << x << "," << y;
            const uchar* col[3] = {m.r, m.g, m.b};
            for (int a = 0; a < 3; a++) {
                int e = c[a] - col[a][i];
                // The edge checks matter because the rows lie end to end in v: without them the
                // last column would add its right share to the start of the next row, and the
                // first column its lower-left share to the end of its own row. The last row has
                // nothing below it, and writing there would run past v.
                if (x + 1 < w) p[3 + a] += share(e, 7);
                if (y + 1 == h) continue;
                p[3 * w + a] += share(e, 5);
                if (x > 0) p[3 * w - 3 + a] += share(e, 3);
                if (x + 1 < w) p[3 * w + 3 + a] += share(e, 1);
            }
        }
}
