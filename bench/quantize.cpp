// Throughput of the 24-to-8-bit conversions on a 4000 x 3000
// photo-like picture. The picture is generated (fractal value noise, fixed
// seed) unless PIXORAN_BENCH_PPM names a binary PPM to use instead, e.g.
//   convert -seed 1 -size 4000x3000 plasma:fractal -depth 8 photo.ppm
// Each run reports the PSNR of its result against the original.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "formats/formatids.h"
#include "imageops/quantize.h"

namespace {

// The pixels are packed as three bytes each, red first, with no padding between rows, so rgb holds
// width * height * 3 bytes.
struct Picture {
    int width = 0, height = 0;
    std::vector<uchar> rgb;
};

// Mixes a lattice point and a seed into 32 bits; the unsigned products simply wrap. The same input
// gives the same output, so neighbouring cells agree on the corners they share.
uint32_t Hash(uint32_t x, uint32_t y, uint32_t seed) {
    uint32_t h = x * 0x8da6b343u ^ y * 0xd8163841u ^ seed * 0xcb1ab31fu;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    return h ^ (h >> 15);
}

// Bilinear lattice noise in 0..1 with the given cell size.
double LatticeNoise(int x, int y, int cell, uint32_t seed) {
    // The cell number and the position inside it: x = 700 with cells of 512 gives cx = 1 and fx =
    // 188 / 512, about 0.37.
    int cx = x / cell, cy = y / cell;
    double fx = double(x % cell) / cell, fy = double(y % cell) / cell;
    auto v = [&](int i, int j) { return (Hash(cx + i, cy + j, seed) & 0xffff) / 65535.0; };
    // Blends along x on the upper and lower edges of the cell, then along y between the two. At fx
    // = 0 and fy = 0 the result is the corner value itself, so there is no jump from cell to cell.
    double top = v(0, 0) + (v(1, 0) - v(0, 0)) * fx;
    double bottom = v(0, 1) + (v(1, 1) - v(0, 1)) * fx;
    return top + (bottom - top) * fy;
}

// Smooth large shapes with finer detail on top, like a photograph.
Picture Generate(int width, int height) {
    Picture p;
    p.width = width;
    p.height = height;
    p.rgb.resize((size_t)width * height * 3);
    uchar* out = p.rgb.data();
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            for (int c = 0; c < 3; c++) {
                // The seven weights 0.5, 0.25 and so on add up to just under 1. The sum is then
                // stretched for contrast: 0.5 becomes 128, while values below 0.1 clip to 0 and
                // those above about 0.9 to 255.
                double v = 0, amp = 0.5;
                // Cells shrink from 512 to 8 pixels as their weight halves. The seed c * 16 +
                // octave is different for each channel and octave, so the three channels vary
                // independently.
                for (int octave = 0, cell = 512; octave < 7; octave++, cell /= 2, amp *= 0.5)
                    v += amp * LatticeNoise(x, y, cell, c * 16 + octave);
                *out++ = (uchar)std::lround(std::fmin(255.0, std::fmax(0.0, (v - 0.1) * 320)));
            }
    return p;
}

bool ReadPPM(const char* path, Picture* p) {
    FILE* f = fopen(path, "rb");
    if (!f) return false;
    int maxval = 0;
    // The fgetc takes the single whitespace byte after the maximum value, leaving the file at the
    // first pixel. A header with comment lines does not match and is refused, as is any maximum
    // other than 255.
    bool ok = fscanf(f, "P6 %d %d %d", &p->width, &p->height, &maxval) == 3 && maxval == 255 && fgetc(f) != EOF &&
              p->width > 0 && p->height > 0;
    if (ok) {
        p->rgb.resize((size_t)p->width * p->height * 3);
        // A file shorter than its header promises counts as a failure. The picture may be partly
        // filled by then, so the caller must not use it.
        ok = fread(p->rgb.data(), 1, p->rgb.size(), f) == p->rgb.size();
    }
    fclose(f);
    return ok;
}

const Picture& Photo() {
    // Runs once, on the first call, so all conversions work on the same picture. An unset or empty
    // variable goes straight to the generated picture, an unreadable file does so after a message.
    static Picture p = [] {
        Picture q;
        const char* path = getenv("PIXORAN_BENCH_PPM");
        if (path && *path && ReadPPM(path, &q)) return q;
        if (path && *path) fprintf(stderr, "cannot read %s, generating a picture instead\n", path);
        return Generate(4000, 3000);
    }();
    return p;
}

// Looks each pixel's index up in the palette r, g, b and compares the colour with the original. A
// mean squared error of 65.025 gives 10 * log10(1000), or 30 dB.
double Psnr(const Picture& p, const uchar* index, const uchar* r, const uchar* g, const uchar* b) {
    double se = 0;
    size_t n = (size_t)p.width * p.height;
    for (size_t i = 0; i < n; i++) {
        const uchar* s = &p.rgb[3 * i];
        int k = index[i];
        double dr = s[0] - r[k], dg = s[1] - g[k], db = s[2] - b[k];
        se += dr * dr + dg * dg + db * db;
    }
    double mse = se / (3.0 * n);
    // An exact result would divide by zero, so it is reported as 99 dB.
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

void RunMethod(benchmark::State& state, int method) {
    const Picture& p = Photo();
    uchar r[256], g[256], b[256];
    uchar* out = nullptr;
    double psnr = 0;
    for (auto _ : state) {
        int w, h;
        // Zero means success. The index buffer comes back in out and has to be freed here after
        // each round.
        if (QuantizeColors(p.rgb.data(), p.width, p.height, r, g, b, &w, &h, &out, method) != 0) {
            state.SkipWithError("conversion failed");
            break;
        }
        // Measuring the error and freeing the buffer are kept out of the conversion time.
        state.PauseTiming();
        psnr = Psnr(p, out, r, g, b);
        FreeImageBuffer(out);
        out = nullptr;
        state.ResumeTiming();
    }
    state.counters["PSNR_dB"] = psnr;
    // Total megapixels over all rounds, which the library divides by the elapsed time: 12
    // megapixels in 0.1 s show as 120.
    state.counters["Mpix/s"] =
        benchmark::Counter(double(p.width) * p.height * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}

void BM_Quant332Dither(benchmark::State& s) { RunMethod(s, 605); }
void BM_ppmquant(benchmark::State& s) { RunMethod(s, 609); }
void BM_MedianCutDither(benchmark::State& s) { RunMethod(s, 608); }
void BM_HighQuality(benchmark::State& s) { RunMethod(s, QUANT_HIGH); }
void BM_HighQualityDither(benchmark::State& s) { RunMethod(s, QUANT_HIGH_DITHER); }

// QuickCheck on a 24-bit picture of 255 colours: the exact path.
void BM_QuickCheck(benchmark::State& state) {
    const Picture& p = Photo();
    // The 3-3-2 levels of the picture, less one: at most 255 colours.
    std::vector<uchar> rgb(p.rgb.size());
    // Masking leaves 8 * 8 * 4 = 256 possible colours; (250, 130, 70) becomes (224, 128, 64). The
    // brightest one is merged into its neighbour with less red, which leaves 255 and keeps within
    // the limit given to QuickCheck.
    for (size_t i = 0; i < rgb.size(); i += 3) {
        rgb[i] = p.rgb[i] & 0xE0;
        rgb[i + 1] = p.rgb[i + 1] & 0xE0;
        rgb[i + 2] = p.rgb[i + 2] & 0xC0;
        if (rgb[i] == 0xE0 && rgb[i + 1] == 0xE0 && rgb[i + 2] == 0xC0) rgb[i] = 0xC0;
    }
    int64_t pixels = (int64_t)p.width * p.height;
    std::vector<uchar> out(pixels);
    uchar r[256], g[256], b[256];
    for (auto _ : state) {
        // False means that the picture has more colours than the limit, so a failure here would
        // mean the masking above no longer holds.
        bool exact = QuickCheck(rgb.data(), pixels, r, g, b, out.data(), 255);
        if (!exact) {
            state.SkipWithError("picture has more than 255 colours");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["Mpix/s"] = benchmark::Counter(double(pixels) * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_Quant332Dither)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ppmquant)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_MedianCutDither)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_HighQuality)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_HighQualityDither)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_QuickCheck)->Unit(benchmark::kMillisecond)->MinTime(1.0);
