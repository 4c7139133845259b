// The candidate-list search must give the plain scan's index everywhere.
#include <gtest/gtest.h>

#include <cstdlib>

#include "imageops/nearest.h"

namespace {

// Compares NearestFind with NearestScan on palettes of different shapes, over a strided grid of
// the colour cube. ExpectAgreesEverywhere runs the whole life of a table: NearestBuild, the
// lookups, then NearestFree. Only the first n palette entries are filled, so n has to go along
// with the arrays.
struct Palette {
    uchar r[256], g[256], b[256];
    int n;
};

// Every channel stays within spread of one random centre, clamped to 0..255, so a small spread
// gives a tight cluster.
Palette RandomPalette(unsigned seed, int n, int spread) {
    Palette p;
    p.n = n;
    srand(seed);
    int cr = rand() % 256, cg = rand() % 256, cb = rand() % 256;
    for (int i = 0; i < n; i++) {
        p.r[i] = (uchar)std::clamp(cr + rand() % (2 * spread + 1) - spread, 0, 255);
        p.g[i] = (uchar)std::clamp(cg + rand() % (2 * spread + 1) - spread, 0, 255);
        p.b[i] = (uchar)std::clamp(cb + rand() % (2 * spread + 1) - spread, 0, 255);
    }
    return p;
}

// The modulo makes greys repeat: step 16 gives 16 different greys, entry 16 being black again like
// entry 0.
Palette GreyRamp(int n, int step) {
    Palette p;
    p.n = n;
    for (int i = 0; i < n; i++) p.r[i] = p.g[i] = p.b[i] = (uchar)std::min(255, (i * step) % 256);
    return p;
}

void ExpectAgreesEverywhere(const Palette& p, int stride) {
    NearestTable t;
    ASSERT_TRUE(NearestBuild(&t, p.r, p.g, p.b, p.n));
    int mismatches = 0;
    for (int r = 0; r < 256; r += stride)
        for (int g = 0; g < 256; g += stride)
            for (int b = 0; b < 256; b += stride) {
                int want = NearestScan(p.r, p.g, p.b, p.n, r, g, b);
                // Counts every mismatch but reports only the first four.
                if (NearestFind(&t, r, g, b) != want && ++mismatches < 5)
                    ADD_FAILURE() << "at " << r << "," << g << "," << b << " want " << want;
            }
    EXPECT_EQ(mismatches, 0);
    NearestFree(&t);
}

}  // namespace

TEST(Nearest, AgreesWithPlainScan) {
    // Spread palettes, clustered ones (long candidate lists), duplicates and
    // equidistant entries (ties resolved to the lowest index), one entry.
    ExpectAgreesEverywhere(RandomPalette(1, 256, 128), 3);
    ExpectAgreesEverywhere(RandomPalette(2, 255, 10), 3);
    ExpectAgreesEverywhere(RandomPalette(3, 17, 255), 3);
    ExpectAgreesEverywhere(GreyRamp(256, 0), 5);    // all black: index 0 everywhere
    ExpectAgreesEverywhere(GreyRamp(256, 16), 3);   // many duplicates, ties on every midpoint
    ExpectAgreesEverywhere(GreyRamp(1, 0), 7);
    Palette cube;
    cube.n = 0;
    for (int i = 0; i < 216; i++, cube.n++) {
        // Six levels per channel, 51 apart: entry 43 is (51, 51, 51) and entry 215 is white.
        cube.r[i] = (uchar)(i / 36 * 51);
        cube.g[i] = (uchar)(i / 6 % 6 * 51);
        cube.b[i] = (uchar)(i % 6 * 51);
    }
    ExpectAgreesEverywhere(cube, 3);
}
