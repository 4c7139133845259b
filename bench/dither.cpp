// Dither to a fixed 256-colour palette on a 12-Mpixel picture: the plain
// 256-entry scan per pixel against the candidate-list search, plus the
// black-and-white dither and the distance mapping.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "imageops/dither.h"

namespace {

// Times several ways of reducing the same synthetic 4000 x 3000 picture to few colours. One photo
// is built on first use and shared by the benchmarks, which copy its pixels, or expand them to 24
// bits, before the timed work so that the shared picture stays unchanged. The palettes are rebuilt
// from fixed formulas or a fixed seed, so runs are comparable. Both 256-colour searches go through
// one template, and its flag picks the function under test.
const int kW = 4000, kH = 3000;

// Red, green and blue per entry. As a parameter this array type decays to a pointer, so the
// functions below fill the caller's own array.
typedef uchar Palette[256][3];

// A display-like palette: 6 x 6 x 6 cube, a grey ramp, black and white repeats.
void CubePalette(Palette p) {
    int i = 0;
    // Fills entries 0 to 215, blue changing fastest: r = 1, g = 2, b = 3 lands at 36 + 12 + 3 = 51
    // and holds 51, 102, 153.
    for (int r = 0; r < 6; r++)
        for (int g = 0; g < 6; g++)
            for (int b = 0; b < 6; b++, i++) {
                p[i][0] = (uchar)(r * 51);
                p[i][1] = (uchar)(g * 51);
                p[i][2] = (uchar)(b * 51);
            }
    // Goes on with the running i: 32 greys in entries 216 to 247, from 4 up to 4 + 31 * 8 = 252.
    for (int k = 0; i < 248; i++, k++) p[i][0] = p[i][1] = p[i][2] = (uchar)(4 + k * 8);
    // The last eight entries alternate, black at even and white at odd indexes, so the palette
    // holds duplicate colours.
    for (; i < 256; i++) p[i][0] = p[i][1] = p[i][2] = (i & 1) ? 255 : 0;
}

void RandomPalette(Palette p) {
    uint32_t s = 4711;
    for (int i = 0; i < 256; i++)
        for (int c = 0; c < 3; c++) {
            // The unsigned product wraps at 32 bits, and the top byte of the state becomes the
            // component. With a constant start value the palette is the same in every run.
            s = s * 1664525u + 1013904223u;
            p[i][c] = (uchar)(s >> 24);
        }
}

// A photo-like picture: smooth colour fields with fine noise, through a
// 256-entry map whose neighbouring entries are similar colours.
struct Photo {
    Colormap map;
    std::vector<uchar> pixels;
    Photo() : pixels((size_t)kW * kH) {
        for (int i = 0; i < 256; i++) {
            map.red[i] = (uchar)i;
            map.green[i] = (uchar)(128 + 127 * std::sin(i / 23.0));
            map.blue[i] = (uchar)(128 + 127 * std::cos(i / 37.0));
        }
        uint32_t s = 1;
        for (int y = 0; y < kH; y++)
            for (int x = 0; x < kW; x++) {
                s = s * 1664525u + 1013904223u;
                double v = 128 + 60 * std::sin(x / 310.0) * std::cos(y / 170.0) + 50 * std::sin((x + y) / 97.0);
                // The top three bits of s give noise from -4 to 3: v = 180.7 with top bits 7
                // becomes 180 + 7 - 4 = 183.
                int k = (int)v + (int)(s >> 29) - 4;
                pixels[(size_t)y * kW + x] = (uchar)(k < 0 ? 0 : k > 255 ? 255 : k);
            }
    }
};

Photo& ThePhoto() {
    static Photo photo;
    return photo;
}

template <bool Fast>
void BM_Dither(benchmark::State& state) {
    Palette pal;
    if (state.range(0) == 0)
        CubePalette(pal);
    else
        RandomPalette(pal);
    Photo& photo = ThePhoto();
    std::vector<uchar> work(photo.pixels.size());
    for (auto _ : state) {
        state.PauseTiming();
        // Restored outside the timing because the dither gets this buffer to work on. Reseeding
        // gives both searches the same random sequence in each pass.
        work = photo.pixels;
        SeedDitherRandom(1);
        state.ResumeTiming();
        bool ok = Fast ? DitherToPalette(work.data(), kW, kH, &photo.map, pal, nullptr, nullptr, nullptr)
                       : DitherToPaletteByScan(work.data(), kW, kH, &photo.map, pal, nullptr, nullptr, nullptr);
        benchmark::DoNotOptimize(ok);
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)kW * kH);
}

void BM_DitherPlainScan(benchmark::State& state) { BM_Dither<false>(state); }
void BM_DitherFastSearch(benchmark::State& state) { BM_Dither<true>(state); }

void BM_DitherBW(benchmark::State& state) {
    Photo& photo = ThePhoto();
    std::vector<uchar> work(photo.pixels.size());
    for (auto _ : state) {
        state.PauseTiming();
        work = photo.pixels;
        // The function receives writable map arrays and a pointer to the count, so it gets fresh
        // copies and the shared photo keeps its own map.
        Colormap map = photo.map;
        int count = 256;
        state.ResumeTiming();
        DitherBW(work.data(), kW, kH, map.red, map.green, map.blue, &count);
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)kW * kH);
}

void BM_MapToPalette(benchmark::State& state) {
    Palette pal;
    CubePalette(pal);
    Photo& photo = ThePhoto();
    std::vector<uchar> work(photo.pixels.size());
    for (auto _ : state) {
        state.PauseTiming();
        work = photo.pixels;
        Colormap map = photo.map;
        int count = 256;
        state.ResumeTiming();
        MapToPalette(work.data(), kW, kH, &map, &count, pal);
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)kW * kH);
}

// The photo's 24-bit pixels onto the palette: each to its nearest colour,
// or dithered (one row at a time).
void RgbToPalette(benchmark::State& state, bool dither) {
    Palette pal;
    CubePalette(pal);
    Photo& photo = ThePhoto();
    std::vector<uchar> rgb(photo.pixels.size() * 3), out(photo.pixels.size());
    for (size_t k = 0; k < photo.pixels.size(); k++) {
        uchar i = photo.pixels[k];
        rgb[3 * k] = photo.map.red[i];
        rgb[3 * k + 1] = photo.map.green[i];
        // Flipping the low three bits of blue by position gives pixels of one map entry up to
        // eight different colours: 200 at k = 5 becomes 205.
        rgb[3 * k + 2] = (uchar)(photo.map.blue[i] ^ (k & 7));
    }
    // Nothing is restored between passes, as the result goes to a separate buffer.
    for (auto _ : state) DitherRgbToPalette(rgb.data(), out.data(), kW, kH, pal, dither);
    state.SetItemsProcessed(state.iterations() * (int64_t)kW * kH);
}
void BM_NearestRgb(benchmark::State& state) { RgbToPalette(state, false); }
void BM_DitherRgb(benchmark::State& state) { RgbToPalette(state, true); }

}  // namespace

// Argument: 0 display-like cube palette, 1 random palette.
BENCHMARK(BM_DitherPlainScan)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2);
// Fixed iteration counts keep these long passes from being repeated until a minimum time is
// reached.
BENCHMARK(BM_DitherFastSearch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_DitherBW)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_MapToPalette)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_DitherRgb)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_NearestRgb)->Unit(benchmark::kMillisecond)->Iterations(5);
