// GIF decode and encode of a 4000 x 3000 picture in 256 colours.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/image.h"
#include "core/settings.h"
#include "formats/formats.h"
#include "tests/support/shown.h"

namespace {

// Times the GIF reader and writer on one large 256-colour picture. SamplePath supplies a file kept
// between runs, which the decode benchmark reads directly and EncodeSample decodes once as input
// for the writer. The synthetic Picture is built just when that file has to be written without
// ImageMagick. Both benchmarks change the program's global settings before their loops.
const int W = 4000, H = 3000;

// Smooth photo-like structure with grain: what a 256-colour reduction of
// a photograph looks like to the LZW coder.
struct Picture {
    std::vector<uchar> pixels;
    uchar red[256], green[256], blue[256];
    Picture() : pixels((size_t)W * H) {
        for (int i = 0; i < 256; i++) {
            red[i] = (uchar)i;
            green[i] = (uchar)(255 - i);
            blue[i] = (uchar)((i * 5) & 255);
        }
        unsigned seed = 12345;
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) {
                double v = 128 + 60 * sin(x * 0.004 + sin(y * 0.003) * 2) + 50 * cos(y * 0.005 - x * 0.001);
                seed = seed * 1103515245u + 12345u;
                // Noise from -4 to 4, added to a smooth value and clamped to a byte: v = 150.6
                // with noise -3 gives index 147.
                int noise = (int)((seed >> 16) % 9) - 4;
                int p = (int)v + noise;
                pixels[(size_t)y * W + x] = (uchar)(p < 0 ? 0 : p > 255 ? 255 : p);
            }
    }
};

const Picture& Sample() {
    static Picture p;
    return p;
}

// The decode sample: ImageMagick's plasma fractal reduced to 256 colours
// (made once and kept in /tmp, as making it takes seconds), or the
// synthetic picture when ImageMagick is missing.
std::string SamplePath() {
    static std::string path;
    if (!path.empty()) return path;
    // Set before the file exists, so later calls in this process return at once, whichever way the
    // file was made.
    path = "/tmp/pixoran-bench-plasma-4000x3000.gif";
    if (access(path.c_str(), R_OK) == 0) return path;
    // Written under a name with the process id and moved into place after success, so an
    // interrupted conversion leaves no partial file under the final name. The gif: prefix names
    // the format, which the temporary name's ending does not.
    std::string temp = path + "." + std::to_string(getpid());
    std::string cmd = "convert -size 4000x3000 -seed 1 plasma:fractal -colors 256 gif:" + temp + " 2>/dev/null && mv " +
                      temp + " " + path;
    if (system(cmd.c_str()) == 0) return path;
    const Picture& p = Sample();
    FILE* f = fopen(path.c_str(), "wb");
    if (f) {
        Shown(writeGIF(f, p.pixels.data(), W, H, p.red, p.green, p.blue, 256));
        fclose(f);
    }
    return path;
}

// The encode sample: the decoded plasma picture (top row first).
struct EncodeSample {
    std::vector<uchar> pixels;
    uchar red[256], green[256], blue[256];
    int width = 0, height = 0, colorCount = 256;
    EncodeSample() {
        ImageInfo info;
        uchar* p = Shown<LoadGIF>(SamplePath().c_str(), &width, &height, red, green, blue, &colorCount, &info);
        if (!p) return;
        pixels.resize((size_t)width * height);
        // Reverses the row order: with 3000 rows, output row 0 comes from loaded row 2999. Rows
        // are packed at exactly width bytes, without padding.
        for (int y = 0; y < height; y++)
            memcpy(&pixels[(size_t)y * width], p + (size_t)(height - 1 - y) * width, width);
        FreeImageBuffer(p);
    }
};

void BM_GifDecode(benchmark::State& state) {
    settings.showLoadProgress = 0;
    std::string path = SamplePath();
    uchar red[256], green[256], blue[256];
    ImageInfo info;
    for (auto _ : state) {
        // The count goes in by pointer, so it is set to 256 again for each pass.
        int w, h, count = 256;
        uchar* pixels = Shown<LoadGIF>(path.c_str(), &w, &h, red, green, blue, &count, &info);
        benchmark::DoNotOptimize(pixels);
        FreeImageBuffer(pixels);
    }
    // Counts decoded pixels at one byte each, not the compressed size, which file_MB reports
    // separately in units of 1,000,000 bytes.
    state.SetBytesProcessed(state.iterations() * (int64_t)W * H);
    state.counters["file_MB"] = 0;
    FILE* f = fopen(path.c_str(), "rb");
    if (f) {
        fseek(f, 0, SEEK_END);
        state.counters["file_MB"] = ftell(f) / 1e6;
        fclose(f);
    }
}
BENCHMARK(BM_GifDecode)->Unit(benchmark::kMillisecond);

void BM_GifEncode(benchmark::State& state) {
    settings.saveColorMode = COLOR_FULL;
    // Static, because Google Benchmark may call this function several times to settle the
    // iteration count, and the decoding should happen once.
    static EncodeSample p;
    char dir[] = "/tmp/pixoran-bench-gif-XXXXXX";
    std::string path = std::string(mkdtemp(dir)) + "/out.gif";
    for (auto _ : state) {
        // Opening and closing are part of the measured time, and "wb" empties the previous pass's
        // output.
        FILE* f = fopen(path.c_str(), "wb");
        Shown(writeGIF(f, p.pixels.data(), p.width, p.height, p.red, p.green, p.blue, p.colorCount));
        fclose(f);
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)p.width * p.height);
    unlink(path.c_str());
    // mkdtemp has put the real name into dir. The file must go first, since rmdir removes just
    // empty directories.
    rmdir(dir);
}
BENCHMARK(BM_GifEncode)->Unit(benchmark::kMillisecond);

}  // namespace
