// The display path of the graphics layer: building a screen bitmap from
// 8-bit rows, drawing it into a window surface, realizing a palette, and
// the view's snapshot of the surface.
#include <benchmark/benchmark.h>
#include <vector>
#include "platform/gpi_internal.h"
#include "platform/pmgpi.h"
#include "platform/pmwin.h"

namespace {

// Times steps of drawing a 256-colour bitmap in a window. The constructor sets up the window, its
// presentation space, a selected palette and the bitmap data in the order in which they depend on
// one another. The benchmarks share one such scene, so its cost stays outside the timed loops, and
// they create and delete their own bitmaps.
struct Scene {
    HAB hab;
    HWND hwnd;
    HPS ps;
    HPAL pal;
    // One block for the 64-byte header and, straight after it, 256 colour entries of 4 bytes.
    std::vector<uint8_t> info = std::vector<uint8_t>(64 + 1024);
    std::vector<uint8_t> rows;
    LONG cx, cy;
    Scene(LONG w, LONG h) : cx(w), cy(h) {
        hab = WinInitialize(0);
        WinCreateMsgQueue(hab, 0);
        WinRegisterClass(hab, "BenchGpi", WinDefWindowProc, 0, 0);
        hwnd = WinCreateWindow(HWND_DESKTOP, "BenchGpi", "", WS_VISIBLE, 0, 0, w, h, 0, HWND_TOP, 1, nullptr, nullptr);
        SIZEL sz{0, 0};
        ps = GpiCreatePS(hab, WinOpenWindowDC(hwnd), &sz, PU_PELS | GPIT_MICRO | GPIA_ASSOC);
        std::vector<ULONG> colors(256);
        // Packed with red in the high byte: i = 2 gives red 2, green 253 and blue 14, or 0x02FD0E.
        for (int i = 0; i < 256; i++) colors[i] = (ULONG)(i << 16 | (255 - i) << 8 | (i * 7 & 255));
        pal = GpiCreatePalette(hab, LCOL_PURECOLOR, LCOLF_CONSECRGB, 256, colors.data());
        GpiSelectPalette(ps, pal);
        auto* bi = (BITMAPINFO2*)info.data();
        bi->cbFix = 64;
        bi->cx = (ULONG)w;
        bi->cy = (ULONG)h;
        bi->cPlanes = 1;
        bi->cBitCount = 8;
        bi->cclrUsed = 256;
        auto* rgb = (RGB2*)(info.data() + 64);
        // The same colours in the same order as the palette, but stored blue first: entry 2
        // becomes 14, 253, 2, 0.
        for (int i = 0; i < 256; i++) rgb[i] = RGB2{(BYTE)colors[i], (BYTE)(colors[i] >> 8), (BYTE)(colors[i] >> 16), 0};
        // Bitmap rows are padded to a multiple of four bytes: a width of 1021 would take 1024, and
        // 1024 stays as it is.
        rows.resize((size_t)((w + 3) / 4 * 4) * h);
        // As 13 is odd, the bytes run through all 256 indexes before they repeat.
        for (size_t i = 0; i < rows.size(); i++) rows[i] = (uint8_t)(i * 13);
    }
    // Passes info twice, as the header and as the colour table. The caller deletes the returned
    // bitmap.
    HBITMAP Bitmap() { return GpiCreateBitmap(ps, (PBITMAPINFOHEADER2)info.data(), CBM_INIT, rows.data(), (PBITMAPINFO2)info.data()); }
};

Scene& Shared() {
    static Scene s(1024, 768);
    return s;
}

void BM_CreateBitmap(benchmark::State& st) {
    Scene& s = Shared();
    for (auto _ : st) {
        HBITMAP h = s.Bitmap();
        GpiDeleteBitmap(h);
    }
    st.SetItemsProcessed(st.iterations() * s.cx * s.cy);
}
BENCHMARK(BM_CreateBitmap)->Unit(benchmark::kMillisecond);

void BM_DrawBitmap(benchmark::State& st) {
    Scene& s = Shared();
    // Created before the loop, so that drawing alone is timed.
    HBITMAP h = s.Bitmap();
    POINTL at{0, 0};
    for (auto _ : st) WinDrawBitmap(s.ps, h, nullptr, &at, 0, 0, DBM_NORMAL);
    st.SetItemsProcessed(st.iterations() * s.cx * s.cy);
    GpiDeleteBitmap(h);
}
BENCHMARK(BM_DrawBitmap)->Unit(benchmark::kMillisecond);

void BM_RealizePalette(benchmark::State& st) {
    Scene& s = Shared();
    for (auto _ : st) benchmark::DoNotOptimize(WinRealizePalette(s.hwnd, s.ps, nullptr));
}
BENCHMARK(BM_RealizePalette)->Unit(benchmark::kMicrosecond);

void BM_Snapshot(benchmark::State& st) {
    Scene& s = Shared();
    HBITMAP h = s.Bitmap();
    POINTL at{0, 0};
    // Drawn once beforehand to give the snapshots a picture to read. The rgb vector lives across
    // passes so its storage can be reused.
    WinDrawBitmap(s.ps, h, nullptr, &at, 0, 0, DBM_NORMAL);
    std::vector<uint32_t> rgb;
    LONG cx, cy;
    for (auto _ : st) gpi::SnapshotWindow(s.hwnd, rgb, &cx, &cy, nullptr);
    st.SetItemsProcessed(st.iterations() * s.cx * s.cy);
    GpiDeleteBitmap(h);
}
BENCHMARK(BM_Snapshot)->Unit(benchmark::kMillisecond);

}  // namespace
