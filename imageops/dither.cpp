// Black-and-white dithering with a contrast curve, serpentine error
// diffusion onto the display's own colours, and nearest-colour mapping.
#include "imageops/dither.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/display.h"
#include "core/menus.h"
#include "imageops/nearest.h"
#include "platform/pmdos.h"
#include "platform/pmwin.h"

std::atomic<bool> ditherCancel{false};

// ---------------------------------------------------------------------------
// Contrast curve: a natural cubic spline through four points, flattening the
// darkest and brightest eighths and steepening the middle.

static const int kKnots = 4;
static const double kKnotX[kKnots] = {0, 32, 224, 255};
static const double kKnotY[kKnots] = {0, 0, 255, 255};

// Second derivatives of the natural spline (0 at both ends), tridiagonal sweep.
static void SplineSecondDerivatives(const double* x, const double* y, int n, double* y2) {
    double u[kKnots];
    y2[0] = u[0] = 0.0;
    for (int i = 1; i < n - 1; i++) {
        double sig = (x[i] - x[i - 1]) / (x[i + 1] - x[i - 1]);
        double p = sig * y2[i - 1] + 2.0;
        y2[i] = (sig - 1.0) / p;
        u[i] = (y[i + 1] - y[i]) / (x[i + 1] - x[i]) - (y[i] - y[i - 1]) / (x[i] - x[i - 1]);
        u[i] = (6.0 * u[i] / (x[i + 1] - x[i - 1]) - sig * u[i - 1]) / p;
    }
    y2[n - 1] = 0.0;
    for (int k = n - 2; k >= 0; k--) y2[k] = y2[k] * y2[k + 1] + u[k];
}

static double SplineAt(const double* x, const double* y, const double* y2, int n, double at) {
    int lo = 0, hi = n - 1;
    while (hi - lo > 1) {
        int k = (hi + lo) >> 1;
        if (x[k] > at)
            hi = k;
        else
            lo = k;
    }
    double h = x[hi] - x[lo];
    double a = (x[hi] - at) / h, b = (at - x[lo]) / h;
    return a * y[lo] + b * y[hi] + ((a * a * a - a) * y2[lo] + (b * b * b - b) * y2[hi]) * (h * h) / 6.0;
}

void BuildContrastCurve(uchar curve[256]) {
    double y2[kKnots];
    SplineSecondDerivatives(kKnotX, kKnotY, kKnots, y2);
    for (int x = 0; x < 256; x++) {
        int v = (int)SplineAt(kKnotX, kKnotY, y2, kKnots, x);  // truncates towards zero
        curve[x] = (uchar)(v < 0 ? 0 : v > 255 ? 255 : v);
    }
}

// ---------------------------------------------------------------------------
// Black and white: Floyd-Steinberg in plain row order on the curved luminance.

void DitherBW(uchar* pixels, int width, int height, uchar* red, uchar* green, uchar* blue, int* colorCount) {
    if (!pixels || width < 1 || height < 1) return;
    uchar curve[256], level[256];
    BuildContrastCurve(curve);
    for (int i = 0; i < 256; i++) level[i] = curve[(11 * red[i] + 16 * green[i] + 5 * blue[i]) >> 5];

    // Two rows of values (this one and the one it spills into) give the
    // same results as a value per pixel at a fraction of the memory.
    int32_t* rows = (int32_t*)malloc(sizeof(int32_t) * 2 * (size_t)width);
    if (!rows) {
        ShowError("Not enough memory to ditherize");
        return;
    }
    int32_t* cur = rows;
    int32_t* next = rows + width;
    for (int x = 0; x < width; x++) cur[x] = level[pixels[x]];
    for (int y = 0; y < height; y++) {
        uchar* out = pixels + (int64_t)y * width;
        bool last = y == height - 1;
        if (!last) {
            const uchar* below = out + width;
            for (int x = 0; x < width; x++) next[x] = level[below[x]];
        }
        for (int x = 0; x < width; x++) {
            int v = cur[x], e;
            if (v >= 128) {
                out[x] = 1;
                e = v - 255;
            } else {
                out[x] = 0;
                e = v;
            }
            if (x < width - 1) cur[x + 1] += 7 * e / 16;
            if (last) continue;
            next[x] += 5 * e / 16;
            if (x > 0) next[x - 1] += 3 * e / 16;
            if (x < width - 1) next[x + 1] += e / 16;
        }
        int32_t* t = cur;
        cur = next;
        next = t;
    }
    free(rows);
    red[0] = green[0] = blue[0] = 0;
    red[1] = green[1] = blue[1] = 255;
    *colorCount = 2;
}

// ---------------------------------------------------------------------------
// The random start errors: one xorshift generator for the whole program.

static uint32_t randomState;
static bool randomSeeded;

void SeedDitherRandom(uint32_t seed) {
    randomState = seed ? seed : 0x9e3779b9u;
    randomSeeded = true;
}

uint32_t DitherRandom() {
    if (!randomSeeded) SeedDitherRandom((uint32_t)time(nullptr) * 2654435761u);
    uint32_t x = randomState;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    randomState = x;
    return x;
}

// ---------------------------------------------------------------------------
// Serpentine error diffusion in 1/1024 of a level onto a fixed palette.

struct ScanFinder {
    const uchar* red;
    const uchar* green;
    const uchar* blue;
    int operator()(int r, int g, int b) const { return NearestScan(red, green, blue, 256, r, g, b); }
};

struct TableFinder {
    const NearestTable* table;
    int operator()(int r, int g, int b) const { return NearestFind(table, r, g, b); }
};

static inline int Clamp255(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// Error rows: slot x + 1 holds pixel x, the outer slots catch what falls
// beyond the ends; three channels interleaved.
template <typename Finder>
static bool DiffuseRows(uchar* pixels, int width, int height, const Colormap* map, const uchar palette[256][3],
                        const Finder& nearest, DitherProgress progress, void* context,
                        const std::atomic<bool>* cancel) {
    size_t slots = (size_t)width + 2;
    int32_t* rows = (int32_t*)malloc(sizeof(int32_t) * 6 * slots);
    if (!rows) return false;
    int32_t* cur = rows;
    int32_t* next = rows + 3 * slots;
    for (size_t k = 0; k < 3 * slots; k++) cur[k] = (int32_t)(DitherRandom() % 2048) - 1024;

    int lastShown = -10;
    for (int y = 0; y < height; y++) {
        if (cancel && cancel->load(std::memory_order_relaxed)) {
            free(rows);
            return false;
        }
        memset(next, 0, sizeof(int32_t) * 3 * slots);
        uchar* row = pixels + (int64_t)y * width;
        bool forward = (y & 1) == 0;
        int step = forward ? 1 : -1;
        int x = forward ? 0 : width - 1;
        for (int n = 0; n < width; n++, x += step) {
            uchar p = row[x];
            int32_t* e0 = cur + 3 * (x + 1);
            int32_t* n0 = next + 3 * (x + 1);
            int v[3] = {Clamp255(map->red[p] + e0[0] / 1024), Clamp255(map->green[p] + e0[1] / 1024),
                        Clamp255(map->blue[p] + e0[2] / 1024)};
            int i = nearest(v[0], v[1], v[2]);
            for (int c = 0; c < 3; c++) {
                int32_t e = (v[c] - palette[i][c]) * 1024;
                e0[3 * step + c] += 7 * e / 16;   // next pixel in this row
                n0[-3 * step + c] += 3 * e / 16;  // diagonally behind, next row
                n0[c] += 5 * e / 16;              // below
                n0[3 * step + c] += e / 16;       // diagonally ahead
            }
            row[x] = (uchar)i;
        }
        int32_t* t = cur;
        cur = next;
        next = t;
        int percent = (int)((int64_t)y * 100 / height);
        if (percent > lastShown + 4) {
            lastShown = percent;
            if (progress) progress(percent, context);
        }
    }
    free(rows);
    return true;
}

static void SplitPalette(const uchar palette[256][3], uchar* r, uchar* g, uchar* b) {
    for (int i = 0; i < 256; i++) {
        r[i] = palette[i][0];
        g[i] = palette[i][1];
        b[i] = palette[i][2];
    }
}

bool DitherToPaletteByScan(uchar* pixels, int width, int height, const Colormap* map,
                           const uchar palette[256][3], DitherProgress progress, void* context,
                           const std::atomic<bool>* cancel) {
    if (!pixels || width < 1 || height < 1) return false;
    uchar r[256], g[256], b[256];
    SplitPalette(palette, r, g, b);
    return DiffuseRows(pixels, width, height, map, palette, ScanFinder{r, g, b}, progress, context, cancel);
}

bool DitherToPalette(uchar* pixels, int width, int height, const Colormap* map, const uchar palette[256][3],
                     DitherProgress progress, void* context, const std::atomic<bool>* cancel) {
    if (!pixels || width < 1 || height < 1) return false;
    uchar r[256], g[256], b[256];
    SplitPalette(palette, r, g, b);
    NearestTable* table = (NearestTable*)malloc(sizeof(NearestTable));
    if (!table || !NearestBuild(table, r, g, b, 256)) {
        // Short of memory for the search table: the plain scan gives the same result.
        free(table);
        return DiffuseRows(pixels, width, height, map, palette, ScanFinder{r, g, b}, progress, context, cancel);
    }
    bool done = DiffuseRows(pixels, width, height, map, palette, TableFinder{table}, progress, context, cancel);
    NearestFree(table);
    free(table);
    return done;
}

static void InstallPalette(Colormap* map, const uchar palette[256][3]) {
    for (int i = 0; i < 256; i++) {
        map->red[i] = palette[i][0];
        map->green[i] = palette[i][1];
        map->blue[i] = palette[i][2];
    }
}

void DitherToSystemColorsNow() {
    if (!DitherToPalette(image.pixels, image.width, image.height, &image.colormap, systemColors, nullptr,
                         nullptr, nullptr))
        return;
    InstallPalette(&image.colormap, systemColors);
    image.colorCount = 256;
}

// ---------------------------------------------------------------------------
// The dither thread.

struct DitherTitles {
    HWND dialog;
};

static void ShowDitherProgress(int percent, void* context) {
    const DitherTitles* t = (const DitherTitles*)context;
    char text[40];
    snprintf(text, sizeof text, "FS Dither %d%% done.", percent);
    WinSetWindowText(hwndFrame, text);
    if (t->dialog) WinSetWindowText(t->dialog, text);
}

void DitherToSystemColors(ULONG dialog) {
    HAB hab = WinInitialize(0);
    HMQ hmq = WinCreateMsgQueue(hab, 0);
    char title[201] = "";
    WinQueryWindowText(hwndFrame, sizeof title, title);

    bool openWasVisible = false;
    if (!dialog) {
        SetMenuState(DitherOn);
        if (hwndOpen && WinIsWindowVisible(hwndOpen)) {
            openWasVisible = true;
            WinShowWindow(hwndOpen, FALSE);
        }
    }

    DitherTitles titles = {dialog};
    bool done = DitherToPalette(image.pixels, image.width, image.height, &image.colormap, systemColors,
                                ShowDitherProgress, &titles, &ditherCancel);
    // A cancelled or failed dither leaves the colour map alone, so that the
    // image is never paired with a palette it was not mapped to.
    if (done) {
        InstallPalette(&image.colormap, systemColors);
        image.colorCount = 256;
    }
    WinSetWindowText(hwndFrame, title);

    if (dialog) {
        if (done) WinSendMsg(dialog, UM_DITHER_DONE, MPVOID, MPVOID);
    } else {
        SetMenuState(DitherOff);
        WinSetWindowText(hwndFrame, title);
        GpiResetPS(hpsClient, GRES_ALL);
        currentPalette = BuildPalette(image.colormap.red, image.colormap.green, image.colormap.blue,
                                      image.colorCount, PaletteRestoreThenBuild);
        if (openWasVisible) WinShowWindow(hwndOpen, TRUE);
        RebuildDisplay();
    }
    ditherCancel.store(false);
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
}

// ---------------------------------------------------------------------------
// Distance method: each colour-map entry to its nearest palette colour.

void MapToPalette(uchar* pixels, int width, int height, Colormap* map, int* colorCount,
                  const uchar palette[256][3]) {
    if (!pixels || width < 1 || height < 1) return;
    uchar r[256], g[256], b[256], lut[256];
    SplitPalette(palette, r, g, b);
    // Entries above the colour count carry no meaning, but a stray pixel
    // that uses one still gets a valid index.
    for (int i = 0; i < 256; i++) lut[i] = (uchar)NearestScan(r, g, b, 256, map->red[i], map->green[i], map->blue[i]);
    int64_t n = (int64_t)width * height;
    for (int64_t k = 0; k < n; k++) pixels[k] = lut[pixels[k]];
    InstallPalette(map, palette);
    *colorCount = 256;
}

void MapToSystemColors() {
    MapToPalette(image.pixels, image.width, image.height, &image.colormap, &image.colorCount, systemColors);
}
