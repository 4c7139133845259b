// Contrast curve, black-and-white dither, dither and mapping to a fixed palette.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "core/display.h"
#include "core/dither_thread.h"
#include "imageops/dither.h"
#include "imageops/nearest.h"
#include "platform/pmdos.h"
#include "platform/pmwin.h"
#include "resources/pixoran_dlg.h"

namespace {

typedef uchar Palette[256][3];

// A display-like palette: a 6 x 6 x 6 cube, a grey ramp, and repeats of
// black and white at the end, so that ties between entries occur.
void SystemLikePalette(Palette p) {
    int i = 0;
    for (int r = 0; r < 6; r++)
        for (int g = 0; g < 6; g++)
            for (int b = 0; b < 6; b++, i++) {
                p[i][0] = (uchar)(r * 51);
                p[i][1] = (uchar)(g * 51);
                p[i][2] = (uchar)(b * 51);
            }
    for (int k = 0; i < 248; i++, k++) p[i][0] = p[i][1] = p[i][2] = (uchar)(4 + k * 8);
    for (; i < 256; i++) p[i][0] = p[i][1] = p[i][2] = (i & 1) ? 255 : 0;
}

void RandomPalette(Palette p, uint32_t seed) {
    for (int i = 0; i < 256; i++)
        for (int c = 0; c < 3; c++) {
            seed = seed * 1664525u + 1013904223u;
            p[i][c] = (uchar)(seed >> 24);
        }
}

// A varied picture: a 256-entry map of gradients and noise, pixels mixing
// smooth areas with jumps.
struct Varied {
    int w, h;
    Colormap map;
    std::vector<uchar> pixels;
    Varied(int w_, int h_) : w(w_), h(h_), pixels((size_t)w_ * h_) {
        uint32_t s = 12345;
        for (int i = 0; i < 256; i++) {
            s = s * 1664525u + 1013904223u;
            map.red[i] = (uchar)i;
            map.green[i] = (uchar)(i < 128 ? 255 - 2 * i : (s >> 24));
            map.blue[i] = (uchar)((i * 37) & 255);
        }
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                s = s * 1664525u + 1013904223u;
                pixels[(size_t)y * w + x] = (uchar)(y < h / 2 ? (x + y) & 255 : (s >> 24));
            }
    }
};

}  // namespace

TEST(ContrastCurve, SampleValues) {
    uchar curve[256];
    BuildContrastCurve(curve);
    for (int x = 0; x <= 34; x++) EXPECT_EQ(curve[x], 0) << x;
    const int samples[][2] = {{48, 9}, {64, 24}, {96, 70}, {128, 127}, {160, 184}, {192, 230}};
    for (auto& s : samples) EXPECT_EQ(curve[s[0]], s[1]) << s[0];
    for (int x = 224; x < 256; x++) EXPECT_EQ(curve[x], 255) << x;
    for (int x = 1; x < 256; x++) EXPECT_GE(curve[x], curve[x - 1]) << x;
}

TEST(DitherBW, WhiteGreyAndTinyPictures) {
    struct Case {
        int w, h;
        uchar level;       // grey of every pixel's colour
        int minOnes, maxOnes;  // white pixels expected
    } cases[] = {
        {16, 16, 255, 256, 256},
        {16, 16, 0, 0, 0},
        {40, 40, 128, 760, 840},  // luminance 128, curve 127: about half
        {1, 1, 255, 1, 1},
        {1, 1, 128, 0, 1},
        {1, 5, 200, 0, 5},
    };
    for (const Case& c : cases) {
        uchar red[256], green[256], blue[256];
        memset(red, 77, 256);
        memset(green, 77, 256);
        memset(blue, 77, 256);
        red[3] = green[3] = blue[3] = c.level;
        std::vector<uchar> px((size_t)c.w * c.h, 3);
        int count = 4;
        DitherBW(px.data(), c.w, c.h, red, green, blue, &count);
        int ones = 0;
        bool binary = true;
        for (uchar v : px) {
            binary &= v <= 1;
            ones += v;
        }
        EXPECT_TRUE(binary);
        EXPECT_GE(ones, c.minOnes) << c.w << "x" << c.h << " level " << (int)c.level;
        EXPECT_LE(ones, c.maxOnes) << c.w << "x" << c.h << " level " << (int)c.level;
        EXPECT_EQ(count, 2);
        EXPECT_EQ(red[0] | green[0] | blue[0], 0);
        EXPECT_EQ(red[1] & green[1] & blue[1], 255);
        EXPECT_EQ(red[2], 77);  // entries from 2 on keep their contents
    }
}

TEST(DitherBW, TwoByTwoByHand) {
    // Curve 127 everywhere: 127 -> 0 (error 127: 55 right, 39 below, 7
    // below right); 182 -> 1 (error -73: -22 below, -13 below left);
    // 153 -> 1 (error -102: -44 right); 127 + 7 - 22 - 44 = 68 -> 0.
    uchar red[256] = {}, green[256] = {}, blue[256] = {};
    red[0] = green[0] = blue[0] = 128;
    std::vector<uchar> px(4, 0);
    int count = 1;
    DitherBW(px.data(), 2, 2, red, green, blue, &count);
    EXPECT_EQ(px, (std::vector<uchar>{0, 1, 1, 0}));
}

TEST(DitherBW, GreyGivesABalancedPattern) {
    // Mid grey alternates closely: no run of one colour in a row is long.
    uchar red[256] = {}, green[256] = {}, blue[256] = {};
    red[0] = green[0] = blue[0] = 128;
    std::vector<uchar> px(64 * 8, 0);
    int count = 1;
    DitherBW(px.data(), 64, 8, red, green, blue, &count);
    for (int y = 0; y < 8; y++) {
        int run = 1, longest = 1;
        for (int x = 1; x < 64; x++) {
            run = px[y * 64 + x] == px[y * 64 + x - 1] ? run + 1 : 1;
            longest = std::max(longest, run);
        }
        EXPECT_LE(longest, 3) << "row " << y;
    }
}

// Entries crowded into a 24-level corner, each of the first half repeated
// in the second: ties everywhere near them, far cells owned by few entries.
void CrowdedPalette(Palette p) {
    uint32_t s = 5;
    for (int i = 0; i < 128; i++)
        for (int c = 0; c < 3; c++) {
            s = s * 1664525u + 1013904223u;
            p[i][c] = p[255 - i][c] = (uchar)(100 + (s >> 24) % 24);
        }
}

TEST(DitherToPalette, FastSearchAgreesWithThePlainScanOnEveryPixel) {
    Palette palettes[3];
    SystemLikePalette(palettes[0]);
    RandomPalette(palettes[1], 99);
    CrowdedPalette(palettes[2]);
    // The short chain (where the processor has it) and the SSE2 one.
    for (bool shortChain : {true, false}) {
        UseShortDitherChain(shortChain);
        for (auto& pal : palettes) {
            Varied pic(347, 181);
            std::vector<uchar> fast = pic.pixels, plain = pic.pixels;
            SeedDitherRandom(7);
            ASSERT_TRUE(DitherToPalette(fast.data(), pic.w, pic.h, &pic.map, pal, nullptr, nullptr, nullptr));
            UseShortDitherChain(false);
            SeedDitherRandom(7);
            ASSERT_TRUE(DitherToPaletteByScan(plain.data(), pic.w, pic.h, &pic.map, pal, nullptr, nullptr, nullptr));
            UseShortDitherChain(shortChain);
            int differ = 0;
            for (size_t k = 0; k < fast.size(); k++) differ += fast[k] != plain[k];
            EXPECT_EQ(differ, 0) << "short chain " << shortChain;
        }
    }
    UseShortDitherChain(true);
}

TEST(ShortChainSuits, ReadsTheFeatureBitsAndTheAmdFamilyFromCpuid) {
    const uint32_t ssse3 = 1u << 9, bmi2 = 1u << 8;
    struct Case {
        const char* vendor;
        uint32_t maxLeaf, eax, ecx, ebx;
        bool suits;
    } cases[] = {
        {"GenuineIntel", 0x16, 0x000906ea, ssse3, bmi2, true},
        {"GenuineIntel", 0x16, 0x000906ea, 0, bmi2, false},      // no SSSE3
        {"GenuineIntel", 0x16, 0x000906ea, ssse3, 0, false},     // no BMI2
        {"GenuineIntel", 0x06, 0x000906ea, ssse3, bmi2, false},  // no leaf 7: its word is not read
        {"AuthenticAMD", 0x10, 0x00800f12, ssse3, bmi2, false},  // family 17h (Zen 1)
        {"AuthenticAMD", 0x10, 0x00870f10, ssse3, bmi2, false},  // family 17h (Zen 2)
        {"AuthenticAMD", 0x10, 0x00a20f10, ssse3, bmi2, true},   // family 19h
        {"AuthenticAMD", 0x10, 0x00b40f40, ssse3, bmi2, true},   // family 1Ah
        {"AuthenticAMD", 0x0d, 0x00660f01, ssse3, bmi2, true},   // family 15h
        {"HygonGenuine", 0x0d, 0x00900f01, ssse3, bmi2, true},   // family 18h
        {"GenuineIntel", 0x16, 0x00800f12, ssse3, bmi2, true},   // the same words, not AMD
    };
    for (const Case& c : cases) {
        ProcessorWords cpu = {};
        cpu.maxLeaf = c.maxLeaf;
        memcpy(cpu.vendor, c.vendor, 12);
        cpu.leaf1Eax = c.eax, cpu.leaf1Ecx = c.ecx, cpu.leaf7Ebx = c.maxLeaf >= 7 ? c.ebx : 0xffffffffu;
        EXPECT_EQ(ShortChainSuits(cpu), c.suits)
            << c.vendor << " " << std::hex << c.eax << " " << c.ecx << " " << c.ebx;
    }
}

TEST(DitherRgbToPalette, EveryCellOfTheCubeGetsThePlainScansAnswer) {
    // One pixel in each 4-level cell of the cube, at a different place in
    // each: every cell the search knows is built and looked up once. The
    // random palette needs more cells with several candidates than the
    // search keeps answers for, so the rest are searched from their lists.
    Palette palettes[3];
    SystemLikePalette(palettes[0]);
    RandomPalette(palettes[1], 4711);
    CrowdedPalette(palettes[2]);
    const int w = 512, h = 512;
    std::vector<uchar> rgb;
    uint32_t s = 99;
    for (int cell = 0; cell < w * h; cell++) {
        s = s * 1664525u + 1013904223u;
        rgb.insert(rgb.end(), {(uchar)((cell >> 12) << 2 | (s >> 24 & 3)),
                               (uchar)((cell >> 6 & 63) << 2 | (s >> 26 & 3)),
                               (uchar)((cell & 63) << 2 | (s >> 28 & 3))});
    }
    for (auto& pal : palettes) {
        uchar r[256], g[256], b[256];
        for (int i = 0; i < 256; i++) r[i] = pal[i][0], g[i] = pal[i][1], b[i] = pal[i][2];
        std::vector<uchar> out(w * h);
        ASSERT_TRUE(DitherRgbToPalette(rgb.data(), out.data(), w, h, pal, false));
        int differ = 0;
        for (int k = 0; k < w * h; k++)
            differ += out[k] != NearestScan(r, g, b, 256, rgb[3 * k], rgb[3 * k + 1], rgb[3 * k + 2]);
        EXPECT_EQ(differ, 0);
    }
}

// The dither written out step by step, with a plain scan: six error rows
// of width + 2 slots, serpentine order, shares truncated towards zero.
void ReferenceDither(std::vector<uchar>& px, int w, int h, const Colormap& map, const Palette pal) {
    std::vector<int> cur(3 * (w + 2)), next(3 * (w + 2));
    for (int slot = 0; slot < w + 2; slot++)
        for (int c = 0; c < 3; c++) cur[3 * slot + c] = (int)(DitherRandom() % 2048) - 1024;
    for (int y = 0; y < h; y++) {
        std::fill(next.begin(), next.end(), 0);
        int dir = y % 2 == 0 ? 1 : -1;
        for (int n = 0; n < w; n++) {
            int x = dir > 0 ? n : w - 1 - n, s = x + 1;
            uchar p = px[y * w + x];
            int v[3] = {map.red[p], map.green[p], map.blue[p]};
            for (int c = 0; c < 3; c++) v[c] = std::clamp(v[c] + cur[3 * s + c] / 1024, 0, 255);
            int best = 2000000000, bi = 0;
            for (int i = 0; i < 256; i++) {
                int d = (pal[i][0] - v[0]) * (pal[i][0] - v[0]) + (pal[i][1] - v[1]) * (pal[i][1] - v[1]) +
                        (pal[i][2] - v[2]) * (pal[i][2] - v[2]);
                if (d < best) best = d, bi = i;
            }
            for (int c = 0; c < 3; c++) {
                int e = (v[c] - pal[bi][c]) * 1024;
                cur[3 * (s + dir) + c] += 7 * e / 16;
                next[3 * (s - dir) + c] += 3 * e / 16;
                next[3 * s + c] += 5 * e / 16;
                next[3 * (s + dir) + c] += e / 16;
            }
            px[y * w + x] = (uchar)bi;
        }
        std::swap(cur, next);
    }
}

TEST(DitherToPalette, MatchesTheStepByStepDither) {
    Palette pal;
    SystemLikePalette(pal);
    for (bool shortChain : {true, false}) {
        UseShortDitherChain(shortChain);
        for (auto size : {std::pair{1, 1}, std::pair{1, 9}, std::pair{7, 1}, std::pair{61, 33}}) {
            Varied pic(size.first, size.second);
            std::vector<uchar> fast = pic.pixels, ref = pic.pixels;
            SeedDitherRandom(11);
            DitherToPalette(fast.data(), pic.w, pic.h, &pic.map, pal, nullptr, nullptr, nullptr);
            SeedDitherRandom(11);
            ReferenceDither(ref, pic.w, pic.h, pic.map, pal);
            EXPECT_EQ(fast, ref) << pic.w << "x" << pic.h << " short chain " << shortChain;
        }
    }
    UseShortDitherChain(true);
}

TEST(DitherRgbToPalette, SameAsTheIndexedDitherOfTheSameColours) {
    // The 24-bit pictures are the indexed ones spelled out: the dither (or
    // the nearest-colour mapping) must choose exactly the same entries.
    Palette pal;
    SystemLikePalette(pal);
    for (auto size : {std::pair{1, 1}, std::pair{7, 1}, std::pair{61, 33}, std::pair{347, 181}}) {
        Varied pic(size.first, size.second);
        std::vector<uchar> rgb;
        for (uchar p : pic.pixels) rgb.insert(rgb.end(), {pic.map.red[p], pic.map.green[p], pic.map.blue[p]});
        std::vector<uchar> indexed = pic.pixels, direct(pic.pixels.size(), 0), nearest(pic.pixels.size(), 0);
        SeedDitherRandom(5);
        ASSERT_TRUE(DitherToPalette(indexed.data(), pic.w, pic.h, &pic.map, pal, nullptr, nullptr, nullptr));
        SeedDitherRandom(5);
        ASSERT_TRUE(DitherRgbToPalette(rgb.data(), direct.data(), pic.w, pic.h, pal, true));
        EXPECT_EQ(direct, indexed) << pic.w << "x" << pic.h;
        ASSERT_TRUE(DitherRgbToPalette(rgb.data(), nearest.data(), pic.w, pic.h, pal, false));
        std::vector<uchar> mapped = pic.pixels;
        Colormap map = pic.map;
        int count = 256;
        MapToPalette(mapped.data(), pic.w, pic.h, &map, &count, pal);
        EXPECT_EQ(nearest, mapped) << pic.w << "x" << pic.h;
    }
}

TEST(DitherToPalette, SeedReproducesTheDither) {
    Palette pal;
    SystemLikePalette(pal);
    Varied pic(50, 40);
    std::vector<uchar> a = pic.pixels, b = pic.pixels, c = pic.pixels;
    SeedDitherRandom(1);
    DitherToPalette(a.data(), pic.w, pic.h, &pic.map, pal, nullptr, nullptr, nullptr);
    SeedDitherRandom(1);
    DitherToPalette(b.data(), pic.w, pic.h, &pic.map, pal, nullptr, nullptr, nullptr);
    SeedDitherRandom(2);
    DitherToPalette(c.data(), pic.w, pic.h, &pic.map, pal, nullptr, nullptr, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
}

TEST(DitherToPalette, ExactColoursStillVaryByTheStartErrors) {
    // The picture is one palette colour; the palette also holds its
    // neighbours one level away on each channel. Only the random start
    // errors of the first row can move a pixel: a start error of -1024 is a
    // whole level down on its channel (anything less truncates to 0).
    Palette pal = {};
    const int near[7][3] = {{100, 100, 100}, {99, 100, 100}, {100, 99, 100}, {100, 100, 99},
                            {101, 100, 100}, {100, 101, 100}, {100, 100, 101}};
    for (int i = 0; i < 7; i++)
        for (int c = 0; c < 3; c++) pal[i][c] = (uchar)near[i][c];
    Colormap map{};
    map.red[0] = map.green[0] = map.blue[0] = 100;
    const int w = 4096, h = 4;
    std::vector<uchar> px(w * h, 0);
    SeedDitherRandom(3);
    DitherToPalette(px.data(), w, h, &map, pal, nullptr, nullptr, nullptr);
    int moved = 0;
    for (int k = 0; k < w * h; k++) {
        EXPECT_LE(px[k], 6);
        moved += px[k] != 0;
        if (px[k] != 0) {
            EXPECT_LT(k, w) << "only the first row moves";
        }
    }
    EXPECT_GT(moved, 0);
}

TEST(DitherToPalette, ProgressAndCancellation) {
    Palette pal;
    SystemLikePalette(pal);
    struct Log {
        std::vector<int> shown;
        std::atomic<bool> cancel{false};
        int cancelAt = -1;
    };
    auto record = [](int percent, void* ctx) {
        Log* log = (Log*)ctx;
        log->shown.push_back(percent);
        if (percent == log->cancelAt) log->cancel = true;
    };
    {
        Varied pic(10, 100);
        Log log;
        ASSERT_TRUE(DitherToPalette(pic.pixels.data(), 10, 100, &pic.map, pal, record, &log, &log.cancel));
        std::vector<int> expect;
        for (int p = 0; p < 100; p += 5) expect.push_back(p);
        EXPECT_EQ(log.shown, expect);
    }
    {
        Varied pic(10, 7);  // 0, 14, 28, ...: every row grows by more than 4
        Log log;
        DitherToPalette(pic.pixels.data(), 10, 7, &pic.map, pal, record, &log, &log.cancel);
        EXPECT_EQ(log.shown, (std::vector<int>{0, 14, 28, 42, 57, 71, 85}));
    }
    {
        // Cancelled after row 50: rows from 51 on are never touched.
        Varied pic(10, 100);
        std::vector<uchar> px = pic.pixels;
        Log log;
        log.cancelAt = 50;
        EXPECT_FALSE(DitherToPalette(px.data(), 10, 100, &pic.map, pal, record, &log, &log.cancel));
        EXPECT_EQ(log.shown.back(), 50);
        EXPECT_TRUE(std::equal(px.begin() + 51 * 10, px.end(), pic.pixels.begin() + 51 * 10));
        EXPECT_FALSE(std::equal(px.begin(), px.begin() + 51 * 10, pic.pixels.begin()));
    }
}

TEST(MapToPalette, ExactColoursKeepTheirColour) {
    Palette pal;
    SystemLikePalette(pal);
    Colormap map{};
    // Entries 0-2 are palette colours (one of them a repeated black), 3-4 are not.
    const uchar colours[5][3] = {{51, 102, 153}, {0, 0, 0}, {255, 255, 255}, {50, 100, 160}, {130, 131, 129}};
    for (int i = 0; i < 5; i++) {
        map.red[i] = colours[i][0];
        map.green[i] = colours[i][1];
        map.blue[i] = colours[i][2];
    }
    std::vector<uchar> px = {0, 1, 2, 3, 4, 4, 3, 2, 1, 0};
    int count = 5;
    MapToPalette(px.data(), 5, 2, &map, &count, pal);
    EXPECT_EQ(count, 256);
    for (int i = 0; i < 256; i++) EXPECT_EQ(map.red[i], pal[i][0]);
    auto shown = [&](uchar index) {
        return std::vector<int>{map.red[index], map.green[index], map.blue[index]};
    };
    for (int k : {0, 1, 2, 7, 8, 9}) {
        int original = k < 5 ? k : 9 - k;
        EXPECT_EQ(shown(px[k]), (std::vector<int>{colours[original][0], colours[original][1], colours[original][2]}));
    }
    EXPECT_EQ(px[1], 0);  // black: the lowest of the equal entries
    EXPECT_EQ(shown(px[3]), (std::vector<int>{51, 102, 153}));
    EXPECT_EQ(shown(px[4]), (std::vector<int>{132, 132, 132}));
}

namespace {

std::vector<ULONG> dialogMessages;
MRESULT EXPENTRY DialogRecorder(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == UM_DITHER_DONE) dialogMessages.push_back(msg);
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// A dither thread started for a stand-in of the colour dialog, with a
// stand-in main frame; the test thread waits for it.
struct DitherThreadRun {
    HAB hab;
    HMQ hmq;
    HWND frame, dialog, savedFrame;
    Colormap startMap;
    std::vector<uchar> startPixels;
    DitherThreadRun() {
        hab = WinInitialize(0);
        hmq = WinCreateMsgQueue(hab, 0);
        WinRegisterClass(hab, "DitherDialog", DialogRecorder, 0, 0);
        frame = WinCreateWindow(HWND_OBJECT, "DitherDialog", "Pixoran V1.21 - a.gif", 0, 0, 0, 10, 10, 0, HWND_TOP,
                                1, nullptr, nullptr);
        dialog = WinCreateWindow(HWND_OBJECT, "DitherDialog", "Pixoran Color Manipulations", 0, 0, 0, 10, 10, 0,
                                 HWND_TOP, 1400, nullptr, nullptr);
        savedFrame = hwndFrame;
        hwndFrame = frame;
        SystemLikePalette(systemColors);
        Varied pic(64, 40);
        startMap = pic.map;
        startPixels = pic.pixels;
        image.pixels = AllocImageBuffer(64, 40, 1);
        memcpy(image.pixels, pic.pixels.data(), pic.pixels.size());
        image.width = 64;
        image.height = 40;
        image.colormap = pic.map;
        image.colorCount = 200;
        dialogMessages.clear();
    }
    void Run() {
        TID tid = 0;
        ASSERT_EQ(DosCreateThread(&tid, DitherToSystemColors, dialog, 0, 8192), (APIRET)NO_ERROR);
        DosWaitThread(&tid, DCWW_WAIT);
    }
    std::string Title(HWND h) {
        char text[210] = "";
        WinQueryWindowText(h, sizeof text, text);
        return text;
    }
    ~DitherThreadRun() {
        FreeImageBuffer(image.pixels);
        image.pixels = nullptr;
        hwndFrame = savedFrame;
        WinDestroyWindow(dialog);
        WinDestroyWindow(frame);
        WinDestroyMsgQueue(hmq);
        WinTerminate(hab);
    }
};

}  // namespace

TEST(DitherToSystemColors, FromTheColourDialog) {
    DitherThreadRun run;
    run.Run();
    EXPECT_EQ(dialogMessages, std::vector<ULONG>{UM_DITHER_DONE});
    EXPECT_EQ(run.Title(run.frame), "Pixoran V1.21 - a.gif");  // restored
    EXPECT_EQ(run.Title(run.dialog), "FS Dither 95% done.");   // the dialog restores its own
    EXPECT_EQ(image.colorCount, 256);
    for (int i = 0; i < 256; i++) {
        EXPECT_EQ(image.colormap.red[i], systemColors[i][0]);
        EXPECT_EQ(image.colormap.blue[i], systemColors[i][2]);
    }
}

TEST(DitherToSystemColors, CancelledBeforeTheFirstRowLeavesTheImageAlone) {
    DitherThreadRun run;
    ditherCancel = true;
    run.Run();
    EXPECT_FALSE(ditherCancel.load());  // the next dither starts afresh
    EXPECT_TRUE(dialogMessages.empty());
    EXPECT_EQ(run.Title(run.frame), "Pixoran V1.21 - a.gif");
    EXPECT_EQ(image.colorCount, 200);
    EXPECT_EQ(memcmp(&image.colormap, &run.startMap, sizeof(Colormap)), 0);
    EXPECT_EQ(std::vector<uchar>(image.pixels, image.pixels + 64 * 40), run.startPixels);
}
