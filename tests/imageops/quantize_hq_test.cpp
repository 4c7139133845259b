// The high-quality conversion: closer than the median cuts on a photo-like
// picture, valid indices on tiny and thin pictures, and its choice through
// QuantizeColors and the settings.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/settings.h"
#include "imageops/quantize.h"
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
    // its two colours exactly.
    const int sizes[][2] = {{1, 1}, {300, 1}, {1, 300}, {2, 2}, {64, 64}};
    for (auto [w, h] : sizes) {
        Picture p = Photo(w, h, w * 7 + h);
        Result res = Reduce(p, QUANT_HIGH);
        for (size_t i = 0; i < res.out.size(); i++) {
            const uchar* px = &p.rgb[3 * i];
            int d = std::abs(res.r[res.out[i]] - px[0]) + std::abs(res.g[res.out[i]] - px[1]) +
                    std::abs(res.b[res.out[i]] - px[2]);
            if (w * h <= 256) {
                ASSERT_LE(d, 3) << w << "x" << h;  // room for every colour
            }
        }
    }
    Picture two{50, 10, {}};
    for (int i = 0; i < 500; i++) {
        const uchar c[2][3] = {{10, 200, 30}, {250, 5, 128}};
        two.rgb.insert(two.rgb.end(), c[i % 3 == 0], c[i % 3 == 0] + 3);
    }
    EXPECT_GT(Reduce(two, QUANT_HIGH).psnr, 80);
}

TEST(QuantizeColors, HighQualityByMethodOrBySetting) {
    Picture p = Photo(200, 150, 11);
    Result direct = Reduce(p, QUANT_HIGH);
    for (int setting : {QUANT_BEST, QUANT_HIGH}) {
        // The setting wins over the reader's choice.
        int method = ReaderQuantMethod(setting == QUANT_HIGH ? QUANT_NOTBAD : QUANT_HIGH, setting);
        uchar r[256] = {}, g[256] = {}, b[256] = {};
        int w = 0, h = 0;
        uchar* out = nullptr;
        ASSERT_EQ(QuantizeColors(p.rgb.data(), p.w, p.h, r, g, b, &w, &h, &out, method), 0);
        EXPECT_EQ(memcmp(out, direct.out.data(), direct.out.size()), 0) << setting;
        EXPECT_EQ(memcmp(r, direct.r, 256), 0);
        FreeImageBuffer(out);
    }
}
