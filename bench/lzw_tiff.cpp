// LZW coding of one 8-bit TIFF strip: our coder on one thread and on all,
// against libtiff's own coder writing the same strip to a file in /tmp.
// The picture is the 8-bit single-strip TIFF named by PIXORAN_BENCH_TIFF
// (for instance the p256.tif of bench/compare-peers.sh), or else a
// photo-like 4000 x 3000 picture made here.
#include <benchmark/benchmark.h>
#include <tiffio.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "formats/lzw_tiff.h"
#include "imageops/parallel.h"

namespace {

struct Picture {
    int width = 4000, height = 3000;
    std::vector<uint8_t> pixels;
    Picture() {
        if (const char* path = getenv("PIXORAN_BENCH_TIFF"))
            if (TIFF* t = TIFFOpen(path, "rc")) {  // c: the single strip as it is stored
                uint32_t w = 0, h = 0;
                TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w), TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
                pixels.resize((size_t)w * h);
                if (TIFFNumberOfStrips(t) == 1 && TIFFStripSize(t) == (tmsize_t)pixels.size() &&
                    TIFFReadEncodedStrip(t, 0, pixels.data(), (tmsize_t)pixels.size()) == (tmsize_t)pixels.size())
                    width = (int)w, height = (int)h;
                else
                    pixels.clear();
                TIFFClose(t);
            }
        if (!pixels.empty()) return;
        pixels.resize((size_t)width * height);
        unsigned seed = 12345;
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++) {
                double v = 128 + 60 * sin(x * 0.004 + sin(y * 0.003) * 2) + 50 * cos(y * 0.005 - x * 0.001);
                seed = seed * 1103515245u + 12345u;
                int p = (int)v + (int)((seed >> 16) % 9) - 4;
                pixels[(size_t)y * width + x] = (uint8_t)(p < 0 ? 0 : p > 255 ? 255 : p);
            }
    }
};

const Picture& Sample() {
    static Picture p;
    return p;
}

void BM_CodeLzwStrip(benchmark::State& state) {
    const Picture& p = Sample();
    SetParallelThreads((int)state.range(0));
    size_t size = 0;
    for (auto _ : state) {
        size = 0;
        CodeLzwStrip(
            p.height, (size_t)p.width,
            [&](int y, uint8_t*) -> const uint8_t* { return p.pixels.data() + (size_t)y * p.width; },
            [&](const uint8_t*, size_t n) { return size += n, true; });
    }
    SetParallelThreads(0);
    state.counters["bytes"] = (double)size;
    state.counters["pixels"] = (double)p.pixels.size();
}
// 0: every usable processor.
BENCHMARK(BM_CodeLzwStrip)->Arg(1)->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LibtiffLzwStrip(benchmark::State& state) {
    const Picture& p = Sample();
    std::string path = "/tmp/bench-lzw-" + std::to_string(getpid()) + ".tif";
    for (auto _ : state) {
        TIFF* t = TIFFOpen(path.c_str(), "w");
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, (uint32_t)p.width);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, (uint32_t)p.height);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, (uint32_t)p.height);
        TIFFWriteEncodedStrip(t, 0, (void*)p.pixels.data(), (tmsize_t)p.pixels.size());
        TIFFClose(t);
    }
    unlink(path.c_str());
}
BENCHMARK(BM_LibtiffLzwStrip)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
