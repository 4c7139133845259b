// In-process load and save of 4000 x 3000 JPEG, BMP and TIFF files.
// The corpus is made once with ImageMagick and cjpeg in $BENCH_DIR
// (default /tmp/pixoran-bench-jbt). Whole-process figures beside djpeg,
// cjpeg and ImageMagick come from bench/jbt.sh.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/image.h"
#include "core/settings.h"
#include "formats/formats.h"
#include "tests/support/shown.h"
#include "platform/pmdos.h"
#include "platform/pmwin.h"

namespace {

// Times the readers and writers for JPEG, BMP and TIFF on files in one working directory. Corpus
// must run before any load or save: it creates the missing files, silences message boxes and sets
// the program's defaults, once per process. Load then reads a named file in each pass, while Save
// writes one picture, loaded beforehand, again and again to the same output file. Failures end a
// benchmark with an error message instead of a figure.
std::string Dir() {
    const char* d = getenv("BENCH_DIR");
    return d ? d : "/tmp/pixoran-bench-jbt";
}

std::string File(const char* name) { return Dir() + "/" + name; }

// Stands in for the user: a message box is answered with OK at once, so that none holds up a run.
ULONG Quiet(PCSZ, PCSZ, ULONG, void*) { return MBID_OK; }

// Makes whatever is missing of the corpus; true when all of it is there.
bool Corpus() {
    // -1 means not tried yet. Afterwards 0 or 1 is the remembered result, so a failed attempt is
    // not repeated for each benchmark.
    static int ready = -1;
    if (ready >= 0) return ready;
    std::string d = Dir();
    // Each test makes a file just when it is absent, and set -e turns the first failing command
    // into a failing exit status. The order matters: photo.ppm is the source of the JPEG files and
    // of p256.ppm, which in turn feeds the palette files.
    std::string script =
        "set -e; mkdir -p '" + d + "'; cd '" + d + "';"
        "[ -f photo.ppm ] || convert -seed 1 -size 4000x3000 plasma:fractal -depth 8 photo.ppm;"
        "[ -f photo.jpg ] || cjpeg -quality 90 photo.ppm > photo.jpg;"
        "[ -f grey.jpg ] || cjpeg -quality 90 -grayscale photo.ppm > grey.jpg;"
        "[ -f p256.ppm ] || convert photo.ppm -colors 256 p256.ppm;"
        "[ -f p256.bmp ] || convert p256.ppm -type Palette -compress None BMP3:p256.bmp;"
        "[ -f rle8.bmp ] || convert p256.ppm -type Palette BMP3:rle8.bmp;"
        "[ -f photo.bmp ] || convert photo.ppm -type TrueColor BMP3:photo.bmp;"
        "[ -f p256.tif ] || convert p256.ppm -type Palette -compress None p256.tif;"
        "[ -f p256-lzw.tif ] || convert p256.ppm -type Palette -compress LZW p256-lzw.tif;"
        "[ -f photo-lzw.tif ] || convert photo.ppm -compress LZW photo-lzw.tif";
    // The script goes inside double quotes here, so its own quoting has to use single quotes.
    ready = system(("bash -c \"" + script + "\" >/dev/null 2>&1").c_str()) == 0;
    // Static, so the pointer handed over stays valid after this function returns.
    static PMRESPONDER responder = {};
    responder.messageBox = Quiet;
    WinSetResponder(&responder);
    SetDefaultSettings(&settings, &slideSettings);
    // Comes after the defaults, which could otherwise overwrite it.
    settings.showLoadProgress = 0;
    return ready;
}

// A plain holder without a destructor: whoever fills it through LoadAny has to release pixels with
// FreeImageBuffer.
struct Picture {
    uchar* pixels = nullptr;
    int width = 0, height = 0, colorCount = 256;
    uchar red[256], green[256], blue[256];
    ImageInfo info = {};
};

// Picks the reader by the first eight bytes, not by the file name, and refuses shorter files. The
// file is closed again before the reader opens it by path.
bool LoadAny(const std::string& path, Picture* p, const ReadOptions& options = ReadOptions()) {
    FILE* f = fopen(path.c_str(), "rb");
    unsigned char header[8] = {};
    if (!f) return false;
    size_t got = fread(header, 1, 8, f);
    fclose(f);
    if (got < 8) return false;
    const FormatEntry* fmt = FindFormat(DetectFileType(header));
    if (!fmt) return false;
    OwnedPicture picture;
    fmt->read(path.c_str(), &picture, &p->info, options);
    p->width = picture.width;
    p->height = picture.height;
    p->colorCount = picture.colorCount;
    memcpy(p->red, picture.colormap.red, 256);
    memcpy(p->green, picture.colormap.green, 256);
    memcpy(p->blue, picture.colormap.blue, 256);
    // Takes the buffer away from the local owner, which ends with this function. From here on the
    // caller has to free it.
    p->pixels = picture.pixels.release();
    return p->pixels != nullptr;
}

void Load(benchmark::State& state, const char* name, int method) {
    if (!Corpus()) return state.SkipWithError("no corpus (ImageMagick and cjpeg needed)");
    ReadOptions options;
    options.quantizeMethod = method;
    // Each pass covers opening, type detection, reading, any colour reduction and freeing the
    // buffer.
    for (auto _ : state) {
        Picture p;
        if (!LoadAny(File(name), &p, options)) return state.SkipWithError("load failed");
        benchmark::DoNotOptimize(p.pixels);
        FreeImageBuffer(p.pixels);
    }
    // Items are pixels, 4000 x 3000 = 12,000,000 per pass.
    state.SetItemsProcessed(state.iterations() * 12000000);
}

// The 256-colour picture the save thread would hand over (top row first
// for JPEG and TIFF; the BMP writer takes the buffer as it is).
Picture* SaveSource() {
    static Picture p;
    static bool loaded = false;
    // Loaded at the first successful call and then kept for the whole process, so the save
    // benchmarks share one source and its loading is not timed.
    if (!loaded) loaded = Corpus() && LoadAny(File("p256.bmp"), &p);
    return loaded ? &p : nullptr;
}

// Options matter to JPEG and compression to TIFF. Other formats go to the BMP writer, which
// receives the format itself to tell the Windows and OS/2 kinds apart.
void Save(benchmark::State& state, int format, int compression, const WriteOptions& options = WriteOptions()) {
    Picture* p = SaveSource();
    if (!p) return state.SkipWithError("no corpus");
    std::string out = File("out.bin");
    for (auto _ : state) {
        // Starts as a failure; a writer reports success with 0.
        int rc = 1;
        if (format == FMT_JPEG)
            rc = Shown(writeJPEG(out.c_str(), p->pixels, p->width, p->height, p->red, p->green, p->blue, p->colorCount,
                           options));
        else if (format == FMT_TIFF)
            rc = Shown(writeTIFF(out.c_str(), p->pixels, p->width, p->height, p->red, p->green, p->blue, p->colorCount,
                           COLOR_FULL, compression));
        else
            rc = Shown(writeBMP(out.c_str(), p->pixels, p->width, p->height, p->red, p->green, p->blue, p->colorCount, format));
        if (rc != 0) return state.SkipWithError("save failed");
    }
    state.SetItemsProcessed(state.iterations() * 12000000);
}

void SaveJpegPlain(benchmark::State& state) {
    WriteOptions plain;
    plain.jpegSmooth = false;
    plain.jpegOptimize = false;
    Save(state, FMT_JPEG, 0, plain);
}

}  // namespace

// The arguments after the name are passed on as file and method. These three read the same JPEG,
// so their differences come from the quantize method.
BENCHMARK_CAPTURE(Load, jpeg_quick_libjpeg_one_pass, "photo.jpg", QUANT_QUICK)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Load, jpeg_best_libjpeg_two_pass, "photo.jpg", QUANT_BEST)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Load, jpeg_notbad_rgb_then_ppmquant, "photo.jpg", QUANT_NOTBAD)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Load, jpeg_grey, "grey.jpg", QUANT_BEST)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Load, bmp_8bit, "p256.bmp", QUANT_BEST)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Load, bmp_rle8, "rle8.bmp", QUANT_BEST)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Load, bmp_24bit_then_ppmquant, "photo.bmp", QUANT_BEST)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Load, tiff_palette, "p256.tif", QUANT_BEST)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Load, tiff_palette_lzw, "p256-lzw.tif", QUANT_BEST)->Unit(benchmark::kMillisecond);
// The same file with two quantize methods, so the pair shows what the choice costs after identical
// LZW decoding.
BENCHMARK_CAPTURE(Load, tiff_rgb_lzw_then_ppmquant, "photo-lzw.tif", QUANT_BEST)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Load, tiff_rgb_lzw_then_332, "photo-lzw.tif", QUANT_QUICK)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Save, jpeg_defaults_smooth_optimize, FMT_JPEG, 0)->Unit(benchmark::kMillisecond);
BENCHMARK(SaveJpegPlain)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Save, bmp_windows, FMT_WINBMP, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Save, bmp_os2, FMT_OS2BMP, 0)->Unit(benchmark::kMillisecond);
// The last argument is the TIFF compression code: 1 for none, 5 for LZW, 32773 for PackBits.
BENCHMARK_CAPTURE(Save, tiff_none, FMT_TIFF, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Save, tiff_lzw, FMT_TIFF, 5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Save, tiff_packbits, FMT_TIFF, 32773)->Unit(benchmark::kMillisecond);
