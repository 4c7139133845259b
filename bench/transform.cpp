// Geometric transforms on a 12-Mpixel picture: resizing (one pass over the
// destination with a column table), the display's nearest-neighbour
// scaling, rotation, mirroring and automatic cropping.
#include <benchmark/benchmark.h>

#include <cstring>

#include "core/display.h"
#include "imageops/autocrop.h"
#include "imageops/colormap.h"
#include "imageops/transform.h"
#include "platform/pmdos.h"

namespace {

const int kW = 4000, kH = 3000;

// Returns a new buffer of one byte per pixel, which the caller releases with FreeImageBuffer.
uchar* Picture() {
    uchar* p = AllocImageBuffer(kW, kH, 1);
    // Takes bits 24 to 31 of the product as the pixel, which scatters neighbouring values: k = 0,
    // 1, 2 give 0, 158, 60. The product is computed in 64 bits and does not overflow.
    for (int64_t k = 0; k < (int64_t)kW * kH; k++) p[k] = (uchar)(k * 2654435761u >> 24);
    return p;
}

// Argument: target size in percent of the picture's.
void BM_ResizeImage(benchmark::State& state) {
    int percent = (int)state.range(0);
    // Multiplying before dividing keeps the integer result exact: 110 percent gives 4400 x 3300,
    // 25 percent 1000 x 750.
    int nw = kW * percent / 100, nh = kH * percent / 100;
    for (auto _ : state) {
        state.PauseTiming();
        // ResizeImage receives the picture and its size by address and may change them, so each
        // round starts from a new picture. Making and freeing it is not timed.
        uchar* p = Picture();
        int w = kW, h = kH;
        state.ResumeTiming();
        ResizeImage(&p, &w, &h, nw, nh, nullptr);
        state.PauseTiming();
        FreeImageBuffer(p);
        state.ResumeTiming();
    }
    // Counts destination pixels, so the rate is per pixel produced, whatever the size of the
    // source.
    state.SetItemsProcessed(state.iterations() * (int64_t)nw * nh);
}

void BM_NearestScale(benchmark::State& state) {
    int percent = (int)state.range(0);
    int nw = kW * percent / 100, nh = kH * percent / 100;
    uchar* p = Picture();
    for (auto _ : state) {
        uchar* out = NearestScale(p, kW, kH, nw, nh);
        benchmark::DoNotOptimize(out);
        // This result is released with DosFreeMem, unlike the image buffers, which go to
        // FreeImageBuffer. The release is part of the time.
        DosFreeMem(out);
    }
    FreeImageBuffer(p);
    state.SetItemsProcessed(state.iterations() * (int64_t)nw * nh);
}

void BM_RotateImage(benchmark::State& state) {
    uchar* p = Picture();
    // Declared outside the loop because the same buffer is turned again and again: each call must
    // get the width and height that the last one left.
    int w = kW, h = kH;
    for (auto _ : state) RotateImage(p, &w, &h, (int)state.range(0));
    FreeImageBuffer(p);
    state.SetItemsProcessed(state.iterations() * (int64_t)kW * kH);
}

void BM_FlipImage(benchmark::State& state) {
    uchar* p = Picture();
    // Works on the same buffer in every round, so each call mirrors the result of the one before.
    for (auto _ : state) FlipImage(p, kW, kH, (int)state.range(0));
    FreeImageBuffer(p);
    state.SetItemsProcessed(state.iterations() * (int64_t)kW * kH);
}

// A 12-Mpixel picture in a 40-pixel frame. Argument: the method (0 Regular, 2 Average).
void BM_AutoCrop(benchmark::State& state) {
    uchar* framed = AllocImageBuffer(kW, kH, 1);
    // The frame has the single colour 7 and the inside varies from pixel to pixel: x = 100, y = 50
    // gives 100 ^ 50 = 86. Without the frame, 3920 x 2920 pixels remain.
    for (int y = 0; y < kH; y++)
        for (int x = 0; x < kW; x++)
            framed[(int64_t)y * kW + x] = x < 40 || y < 40 || x >= kW - 40 || y >= kH - 40 ? 7 : (uchar)(x ^ y);
    for (auto _ : state) {
        state.PauseTiming();
        uchar* p = AllocImageBuffer(kW, kH, 1);
        // The crop may change the picture, its address and its size, so each round gets a fresh
        // copy of the framed one.
        memcpy(p, framed, (size_t)kW * kH);
        int w = kW, h = kH;
        state.ResumeTiming();
        AutoCropSampled(&p, &w, &h, (int)state.range(0), nullptr, 0, 0, 0, 0);
        state.PauseTiming();
        FreeImageBuffer(p);
        state.ResumeTiming();
    }
    FreeImageBuffer(framed);
}

// The compaction and ordering every read picture goes through. Argument:
// 0 a picture of 256 colours (counted and renumbered), 1 of two colours in
// long runs, as a black-and-white scan.
void BM_OrderColormap(benchmark::State& state) {
    uchar* p = Picture();
    // Replaces the picture with runs of 37 ones followed by 148 zeros.
    if (state.range(0) == 1)
        for (int64_t k = 0; k < (int64_t)kW * kH; k++) p[k] = (uchar)((k / 37) % 5 == 0);
    uchar* work = AllocImageBuffer(kW, kH, 1);
    uchar red[256], green[256], blue[256];
    for (auto _ : state) {
        state.PauseTiming();
        // The pixels, the three colour tables and the count are all handed over for changing, so
        // they are restored before each round. Otherwise later rounds would start from a colormap
        // already in order.
        memcpy(work, p, (size_t)kW * kH);
        for (int i = 0; i < 256; i++) red[i] = (uchar)i, green[i] = (uchar)(i * 7), blue[i] = (uchar)(255 - i);
        int count = 256;
        state.ResumeTiming();
        OrderColormap(work, red, green, blue, kW, kH, &count);
    }
    FreeImageBuffer(work);
    FreeImageBuffer(p);
    state.SetItemsProcessed(state.iterations() * (int64_t)kW * kH);
}

}  // namespace

BENCHMARK(BM_AutoCrop)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResizeImage)->Arg(110)->Arg(90)->Arg(25)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NearestScale)->Arg(110)->Arg(90)->Arg(25)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RotateImage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrderColormap)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlipImage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
