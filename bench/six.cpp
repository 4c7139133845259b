// Load and save of a 4000 x 3000 picture in Targa (raw and run-length),
// PPM/PGM/PBM (raw and ASCII), PCX, Sun raster, X11 bitmap and Utah RLE,
// in process. bench/six.sh times the whole converter against ImageMagick.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/image.h"
#include "platform/outfile.h"
#include "core/settings.h"
#include "formats/formats.h"
#include "tests/support/shown.h"

namespace {

const int W = 4000, H = 3000;

// A photo-like 256-colour picture, top row first, with a black-and-white
// copy for the one-bit formats.
struct Picture {
    // Both hold one palette index per pixel: pixels uses 0 to 255 with the three colour tables, bw
    // only 0 and 1 with bwMap.
    std::vector<uchar> pixels, bw;
    uchar red[256], green[256], blue[256];
    uchar bwMap[256];
    Picture() : pixels((size_t)W * H), bw((size_t)W * H) {
        // The three ramps differ, so the palette is in colour: entry 100 is red 100, green 155,
        // blue 244. In bwMap entry 0 is black and the others are white.
        for (int i = 0; i < 256; i++) {
            red[i] = (uchar)i;
            green[i] = (uchar)(255 - i);
            blue[i] = (uchar)((i * 5) & 255);
            bwMap[i] = i ? 255 : 0;
        }
        // A fixed seed makes the picture the same on every run, so timings and file sizes can be
        // compared.
        unsigned seed = 12345;
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) {
                double v = 128 + 60 * sin(x * 0.004 + sin(y * 0.003) * 2) + 50 * cos(y * 0.005 - x * 0.001);
                seed = seed * 1103515245u + 12345u;
                // Adds noise from -4 to 4 to the smooth waves. The waves stay within 18 to 238, so
                // the clamping below is only a guard should the amplitudes be raised.
                int p = (int)v + (int)((seed >> 16) % 9) - 4;
                size_t i = (size_t)y * W + x;
                pixels[i] = (uchar)(p < 0 ? 0 : p > 255 ? 255 : p);
                bw[i] = pixels[i] > 128 ? 1 : 0;
            }
    }
};

// Built on the first call and then shared, so a caller that times its work should call this
// beforehand.
const Picture& Pic() {
    static Picture p;
    return p;
}

// One directory serves the whole process, which lets a load benchmark read what the save benchmark
// wrote. If it cannot be made, the files go to /tmp itself.
std::string Dir() {
    static std::string dir;
    if (dir.empty()) {
        char pattern[] = "/tmp/pixoran-bench-six-XXXXXX";
        const char* made = mkdtemp(pattern);
        dir = made ? made : "/tmp";
    }
    return dir;
}

std::string PathOf(const char* name) { return Dir() + "/" + name; }

enum Kind { TgaRaw, TgaRle, PpmRaw, PpmAscii, PgmRaw, PbmRaw, Pcx, Sun, Xbm };

// Returns 0 on success. The one-bit formats get the bw pixels, PBM with a two-entry map; the rest
// get the 256-colour picture.
int Write(Kind kind, const char* path) {
    const Picture& p = Pic();
    const uchar* px = p.pixels.data();
    switch (kind) {
    case TgaRaw: return Shown(writeTarga(path, px, W, H, p.red, p.green, p.blue, 256, 0));
    case TgaRle: return Shown(writeTarga(path, px, W, H, p.red, p.green, p.blue, 256, 1));
    case PpmRaw: return Shown(writePBM(path, px, W, H, p.red, p.green, p.blue, 256, COLOR_FULL, 1));
    case PpmAscii: return Shown(writePBM(path, px, W, H, p.red, p.green, p.blue, 256, COLOR_FULL, 0));
    case PgmRaw: return Shown(writePBM(path, px, W, H, p.red, p.green, p.blue, 256, COLOR_GREY, 1));
    case PbmRaw: return Shown(writePBM(path, p.bw.data(), W, H, p.bwMap, p.bwMap, p.bwMap, 2, COLOR_BW, 1));
    case Pcx: return Shown(writePCX(path, px, W, H, p.red, p.green, p.blue, 256));
    case Sun: {
        FILE* f = OpenOutputFile(path);
        int r = Shown(writeSunRaster(f, px, W, H, p.red, p.green, p.blue, 256, COLOR_FULL));
        // The close comes first in the expression, so the file is closed even after a failed
        // write, and it is told whether the write went well. If either fails, the result is
        // nonzero.
        return CloseOutputFile(f, r == 0) || r;
    }
    case Xbm: return Shown(writeXBM(p.bw.data(), W, H, path));
    }
    return 1;
}

// The file names serve both as benchmark names and as paths in the scratch directory. Entries are
// registered in this order, each save ahead of its load.
const struct {
    const char* file;
    Kind kind;
} jobs[] = {
    {"raw.tga", TgaRaw}, {"rle.tga", TgaRle}, {"raw.ppm", PpmRaw}, {"ascii.ppm", PpmAscii}, {"raw.pgm", PgmRaw},
    {"raw.pbm", PbmRaw}, {"pic.pcx", Pcx},    {"pic.ras", Sun},    {"pic.xbm", Xbm},
};

// The four functions from here on give their loaders the common ShownReaderFn signature. They drop
// the colour count, and for XBM and RLE also the options, which those loaders do not take.
uchar* ReadPbm(const char* p, int* w, int* h, uchar* r, uchar* g, uchar* b, int*, ImageInfo* i, const ReadOptions& o) {
    return Shown<LoadPBM>(p, w, h, r, g, b, i, o);
}
uchar* ReadSun(const char* p, int* w, int* h, uchar* r, uchar* g, uchar* b, int*, ImageInfo* i, const ReadOptions& o) {
    return Shown<LoadSunRaster>(p, w, h, r, g, b, i, o);
}
uchar* ReadXbm(const char* p, int* w, int* h, uchar* r, uchar* g, uchar* b, int*, ImageInfo* i, const ReadOptions&) {
    return Shown<LoadXBM>(p, w, h, r, g, b, i);
}
uchar* ReadRle(const char* p, int* w, int* h, uchar* r, uchar* g, uchar* b, int*, ImageInfo* i, const ReadOptions&) {
    return Shown<LoadRLE>(p, w, h, r, g, b, i);
}

// The Targa and PCX loaders already have the common signature and need no adapter. The default
// covers the PPM, PGM and PBM kinds, which share one loader.
ShownReaderFn ReaderFor(Kind kind) {
    switch (kind) {
    case TgaRaw:
    case TgaRle: return Shown<LoadTarga>;
    case Pcx: return Shown<LoadPCX>;
    case Sun: return ReadSun;
    case Xbm: return ReadXbm;
    default: return ReadPbm;
    }
}

void BM_Save(benchmark::State& state, Kind kind, const char* file) {
    std::string path = PathOf(file);
    Pic();  // built before the clock starts
    for (auto _ : state)
        if (Write(kind, path.c_str()) != 0) state.SkipWithError("write failed");
    // Items are pixels, so the reported rates can be compared between formats.
    state.SetItemsProcessed(state.iterations() * (int64_t)W * H);
}

// One timed load, including the release of the pixels. The colour count and info start afresh on
// each call, so nothing carries over from the load before.
void LoadOnce(benchmark::State& state, ShownReaderFn read, const std::string& path) {
    int w, h, count = 256;
    uchar r[256], g[256], b[256];
    ImageInfo info{};
    uchar* px = read(path.c_str(), &w, &h, r, g, b, &count, &info, ReadOptions());
    if (!px) state.SkipWithError("load failed");
    FreeImageBuffer(px);
}

void BM_Load(benchmark::State& state, Kind kind, const char* file) {
    std::string path = PathOf(file);
    // The file is written only if it is not there yet. A load can thus run alone under a benchmark
    // filter, and after a save it uses that file.
    if (access(path.c_str(), R_OK) != 0 && Write(kind, path.c_str()) != 0) state.SkipWithError("no input");
    for (auto _ : state) LoadOnce(state, ReaderFor(kind), path);
    state.SetItemsProcessed(state.iterations() * (int64_t)W * H);
}

// Utah RLE has no writer: netpbm makes the input from the raw PPM.
void BM_LoadRle(benchmark::State& state) {
    std::string ppm = PathOf("raw.ppm"), rle = PathOf("pic.rle");
    if (access(ppm.c_str(), R_OK) != 0) Write(PpmRaw, ppm.c_str());
    // The converter is started only when pic.rle is absent. The shell returns a nonzero status if
    // pnmtorle cannot be found, and the benchmark is then skipped.
    if (access(rle.c_str(), R_OK) != 0 &&
        system(("pnmtorle '" + ppm + "' > '" + rle + "' 2>/dev/null").c_str()) != 0) {
        state.SkipWithError("pnmtorle missing");
        return;
    }
    for (auto _ : state) LoadOnce(state, ReadRle, rle);
    state.SetItemsProcessed(state.iterations() * (int64_t)W * H);
}

// Adds a Save and a Load benchmark for each job, then the RLE load, which has no Save beside it.
// The return value exists only so that a variable can be initialised with it.
int Register() {
    for (const auto& j : jobs) {
        benchmark::RegisterBenchmark((std::string("Save/") + j.file).c_str(), BM_Save, j.kind, j.file)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("Load/") + j.file).c_str(), BM_Load, j.kind, j.file)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("Load/pic.rle", BM_LoadRle)->Unit(benchmark::kMillisecond);
    return 0;
}

// Initialising this constant runs Register before main, so the benchmarks are known by the time
// the library looks for them.
const int registered = Register();

}  // namespace
