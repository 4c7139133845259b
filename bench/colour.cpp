// One step of a slider of the colour manipulations dialog with "Dynamic "
// on, as dragging an arm gives it: the shift, the 256 colour-map entries
// recomputed, a new palette selected and realized for the main window, and
// the window's picture recoloured through the palette (the view's snapshot
// of the surface). The program runs in-process without a view, with a
// 4000 x 3000 picture of 256 colours fitted to a 1920 x 1080 screen.
// Besides Google Benchmark's mean, "median_ms" is the median of the steps.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/program.h"
#include "core/display.h"
#include "core/program.h"
#include "dialogs/colour.h"
#include "platform/gpi_internal.h"
#include "platform/pmdos.h"
#include "platform/pmwin.h"
#include "platform/view.h"
#include "resources/pixoran_dlg.h"

namespace {

ULONG AnswerOk(PCSZ, PCSZ, ULONG, void*) { return MBID_OK; }
const PMRESPONDER responder = {AnswerOk, nullptr, nullptr, nullptr, nullptr, nullptr};

void Pump() {
    QMSG q;
    while (WinPeekMsg(habMain, &q, NULLHANDLE, 0, 0, PM_REMOVE)) WinDispatchMsg(habMain, &q);
}

struct Program {
    HWND dialog = 0;
    Program() {
        char templ[] = "/tmp/pixoran-bench-colour-XXXXXX";
        std::string dir = mkdtemp(templ);
        static std::string path = dir + "/pixoran";
        static char* argv[] = {path.data(), nullptr};
        WinSetResponder(&responder);
        PixoranStart(1, argv);
        WinShowWindow(hwndOpen, FALSE);
        const int w = 4000, h = 3000;
        uchar* px = AllocImageBuffer(w, h, 1);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) px[(size_t)y * w + x] = (uchar)((x / 16 + y / 12 * 7) & 255);
        FreeImageBuffer(image.pixels);
        image.pixels = px;
        image.width = w;
        image.height = h;
        for (int i = 0; i < 256; i++) {
            image.colormap.red[i] = (uchar)i;
            image.colormap.green[i] = (uchar)(255 - i);
            image.colormap.blue[i] = (uchar)(i * 7);
        }
        image.colorCount = 256;
        currentPalette = BuildPalette(image.colormap.red, image.colormap.green, image.colormap.blue, image.colorCount,
                                      PaletteNormal);
        RefreshDisplay();
        Pump();
        dialog = WinLoadDlg(HWND_DESKTOP, hwndFrame, ColorDlgProc, NULLHANDLE, DLG_COLORS, nullptr);
        PmViewClick(WinWindowFromID(dialog, IDC_CLR_DYNAMIC));
        Pump();
    }
};

Program& Shared() {
    static Program p;
    return p;
}

void BM_DynamicSliderStep(benchmark::State& st) {
    Program& p = Shared();
    HWND red = WinWindowFromID(p.dialog, IDC_CLR_RED);
    std::vector<uint32_t> rgb;
    std::vector<double> steps;
    LONG cx = 0, cy = 0;
    LONG arm = 51;
    for (auto _ : st) {
        auto t0 = std::chrono::steady_clock::now();
        arm = arm >= 102 ? 0 : arm + 1;  // sweeps the whole scale
        PmViewSlider(red, arm, TRUE);
        gpi::SnapshotWindow(hwndClient, rgb, &cx, &cy, nullptr);
        steps.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(steps.begin(), steps.end());
    st.counters["median_ms"] = steps.empty() ? 0 : steps[steps.size() / 2];
    st.counters["client_px"] = (double)cx * cy;
    // Back to 0: the map is the original one again.
    PmViewSlider(red, 51, TRUE);
    if (image.colormap.red[200] != 200 || image.colormap.green[200] != 55) st.SkipWithError("map not restored");
}
BENCHMARK(BM_DynamicSliderStep)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
