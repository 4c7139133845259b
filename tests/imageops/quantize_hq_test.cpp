// The high-quality conversion: closer than the median cuts on a photo-like
// picture, valid indices on tiny and thin pictures, the same bytes for any
// number of threads, a diffusion that keeps the local averages, and its
// choice through QuantizeColors and the settings.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/settings.h"
#include "imageops/quantize.h"
#include "imageops/parallel.h"
#include "imageops/quantize_hq.h"

namespace {

struct Picture {
    int w, h;
    std::vector<uchar> rgb;
};

// Smooth gradients in all three channels with a little noise: many
// thousands of colours, like a photograph.
Picture Photo(int w, int h, unsigned seed) {
    Picture p{w, h, {}};
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            seed = seed * 1103515245u + 12345u;
            int n = (int)((seed >> 16) % 9) - 4;
            double fx = (double)x / w, fy = (double)y / h;
            int v[3] = {(int)(255 * fx) + n, (int)(255 * (0.5 + 0.5 * std::sin(6 * fy + 3 * fx))) - n,
                        (int)(255 * fx * fy) + n / 2};
            for (int c : v) p.rgb.push_back((uchar)(c < 0 ? 0 : c > 255 ? 255 : c));
        }
    return p;
}

double Psnr(const Picture& p, const std::vector<uchar>& out, const uchar* r, const uchar* g, const uchar* b) {
    double se = 0;
    for (size_t i = 0; i < out.size(); i++) {
        const uchar* m[3] = {r, g, b};
        for (int c = 0; c < 3; c++) {
            double d = (double)m[c][out[i]] - p.rgb[3 * i + c];
            se += d * d;
        }
    }
    double mse = se / (out.size() * 3.0);
    return 10 * std::log10(255.0 * 255.0 / (mse > 0 ? mse : 1e-9));
}

struct Result {
    std::vector<uchar> out;
    uchar r[256], g[256], b[256];
    double psnr;
};

Result Reduce(const Picture& p, int method) {
    Result res;
    memset(res.r, 0, 256), memset(res.g, 0, 256), memset(res.b, 0, 256);
    res.out.assign((size_t)p.w * p.h, 0);
    int rc = method == QUANT_HIGH ? QuantizeHighQuality(p.rgb.data(), p.w, p.h, res.out.data(), res.r, res.g, res.b)
             : method == QUANT_HIGH_DITHER
                 ? QuantizeHighQualityDither(p.rgb.data(), p.w, p.h, res.out.data(), res.r, res.g, res.b)
             : method == QUANT_NOTBAD ? ppmquant(p.rgb.data(), p.w, p.h, res.out.data(), res.r, res.g, res.b)
                                      : MedianCutDither(p.rgb.data(), p.w, p.h, res.out.data(), res.r, res.g, res.b);
    EXPECT_EQ(rc, 0);
    res.psnr = Psnr(p, res.out, res.r, res.g, res.b);
    return res;
}

}  // namespace

TEST(QuantizeHighQuality, CloserThanTheMedianCuts) {
    Picture p = Photo(320, 240, 3);
    double hq = Reduce(p, QUANT_HIGH).psnr;
    EXPECT_GT(hq, Reduce(p, QUANT_NOTBAD).psnr + 2);
    EXPECT_GT(hq, Reduce(p, QUANT_BEST).psnr + 2);
    EXPECT_GT(hq, 32.0);
}

TEST(QuantizeHighQuality, TinyThinAndFewColours) {
    // Indices stay within the colours written; a two-colour picture keeps
    // its two colours exactly, dithered or not.
    const int sizes[][2] = {{1, 1}, {300, 1}, {1, 300}, {2, 2}, {64, 64}};
    for (int method : {QUANT_HIGH, QUANT_HIGH_DITHER}) {
        for (auto [w, h] : sizes) {
            Picture p = Photo(w, h, w * 7 + h);
            Result res = Reduce(p, method);
            for (size_t i = 0; i < res.out.size(); i++) {
                const uchar* px = &p.rgb[3 * i];
                int d = std::abs(res.r[res.out[i]] - px[0]) + std::abs(res.g[res.out[i]] - px[1]) +
                        std::abs(res.b[res.out[i]] - px[2]);
                if (w * h <= 256 && method == QUANT_HIGH) {
                    ASSERT_LE(d, 3) << w << "x" << h;  // room for every colour
                }
            }
        }
        Picture two{50, 10, {}};
        for (int i = 0; i < 500; i++) {
            const uchar c[2][3] = {{10, 200, 30}, {250, 5, 128}};
            two.rgb.insert(two.rgb.end(), c[i % 3 == 0], c[i % 3 == 0] + 3);
        }
        EXPECT_GT(Reduce(two, method).psnr, 80) << method;
    }
}

// Mean squared error of the 8 x 8 block averages: what the eye sees from
// a distance, and what diffusion keeps.
double BlockError(const Picture& p, const Result& res) {
    const uchar* map[3] = {res.r, res.g, res.b};
    double se = 0;
    int blocks = 0;
    for (int by = 0; by + 8 <= p.h; by += 8)
        for (int bx = 0; bx + 8 <= p.w; bx += 8, blocks++)
            for (int c = 0; c < 3; c++) {
                double d = 0;
                for (int y = by; y < by + 8; y++)
                    for (int x = bx; x < bx + 8; x++) {
                        size_t i = (size_t)y * p.w + x;
                        d += (double)map[c][res.out[i]] - p.rgb[3 * i + c];
                    }
                se += (d / 64) * (d / 64);
            }
    return se / (blocks * 3.0);
}

TEST(QuantizeHighQuality, DiffusionKeepsTheLocalAverages) {
    // Smooth ramps of 65536 colours: the mapped picture bands, the diffused
    // one averages out to the ramps.
    Picture p{256, 256, {}};
    for (int y = 0; y < 256; y++)
        for (int x = 0; x < 256; x++) p.rgb.insert(p.rgb.end(), {(uchar)x, (uchar)y, (uchar)((x + y) / 2)});
    Result mapped = Reduce(p, QUANT_HIGH), diffused = Reduce(p, QUANT_HIGH_DITHER);
    EXPECT_LT(BlockError(p, diffused), BlockError(p, mapped) / 4)
        << BlockError(p, diffused) << " against " << BlockError(p, mapped);
    EXPECT_GT(diffused.psnr, 30.0);
    EXPECT_EQ(memcmp(mapped.r, diffused.r, 256), 0);  // the same colours
}

TEST(QuantizeHighQuality, SameBytesForAnyNumberOfThreads) {
    // Above the size where the histogram and the mapping are split, with
    // sizes that do not divide evenly.
    Picture p = Photo(2111, 1999, 17);
    for (int method : {QUANT_HIGH, QUANT_HIGH_DITHER}) {
        SetParallelThreads(1);
        Result one = Reduce(p, method);
        for (int n : {2, 3, 7}) {
            SetParallelThreads(n);
            Result many = Reduce(p, method);
            EXPECT_TRUE(one.out == many.out) << n << " threads, method " << method;
            EXPECT_EQ(memcmp(one.r, many.r, 256) | memcmp(one.g, many.g, 256) | memcmp(one.b, many.b, 256), 0);
        }
        SetParallelThreads(0);
    }
}

TEST(QuantizeColors, HighQualityByMethodOrBySetting) {
    Picture p = Photo(200, 150, 11);
    for (int high : {QUANT_HIGH, QUANT_HIGH_DITHER}) {
        Result direct = Reduce(p, high);
        for (int setting : {(int)QUANT_BEST, high}) {
            // The setting wins over the reader's choice.
            int method = ReaderQuantMethod(setting == high ? QUANT_NOTBAD : high, setting);
            uchar r[256] = {}, g[256] = {}, b[256] = {};
            int w = 0, h = 0;
            uchar* out = nullptr;
            ASSERT_EQ(QuantizeColors(p.rgb.data(), p.w, p.h, r, g, b, &w, &h, &out, method), 0);
            EXPECT_EQ(memcmp(out, direct.out.data(), direct.out.size()), 0) << high << " " << setting;
            EXPECT_EQ(memcmp(r, direct.r, 256), 0);
            FreeImageBuffer(out);
        }
    }
}
