// The graphics model without a view: bitmaps of every depth, the palette
// device, window surfaces, XOR boxes, stretching blits and printer pages.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <vector>
#include "platform/gpi_internal.h"
#include "platform/pmgpi.h"
#include "platform/pmwin.h"
#include "tests/support/pm.h"

namespace {

using testsupport::Pm;

HWND MakeWindow(HAB hab, LONG cx, LONG cy) {
    WinRegisterClass(hab, "GpiTest", WinDefWindowProc, 0, 0);
    return WinCreateWindow(HWND_DESKTOP, "GpiTest", "", WS_VISIBLE, 0, 0, cx, cy, 0, HWND_TOP, 1, nullptr, nullptr);
}

// A BITMAPINFO2 block with room for 256 colours.
struct Info {
    alignas(4) uint8_t bytes[64 + 256 * 4] = {};
    BITMAPINFO2* get() { return (BITMAPINFO2*)bytes; }
    BITMAPINFOHEADER2* hdr() { return (BITMAPINFOHEADER2*)bytes; }
    RGB2* colors() { return (RGB2*)(bytes + 64); }
};

Info MakeInfo(LONG cx, LONG cy, int bits, const std::vector<uint32_t>& table) {
    Info i;
    BITMAPINFO2* b = i.get();
    b->cbFix = 64;
    b->cx = (ULONG)cx;
    b->cy = (ULONG)cy;
    b->cPlanes = 1;
    b->cBitCount = (USHORT)bits;
    b->cclrUsed = (ULONG)table.size();
    for (size_t k = 0; k < table.size(); k++)
        i.colors()[k] = RGB2{(BYTE)table[k], (BYTE)(table[k] >> 8), (BYTE)(table[k] >> 16), 0};
    return i;
}

LONG Stride(LONG cx, int bits) { return ((bits * cx + 31) / 32) * 4; }

HPS MemoryPS(HAB hab, HDC* dc) {
    *dc = DevOpenDC(hab, OD_MEMORY, "*", 0, nullptr, 0);
    SIZEL sz{0, 0};
    return GpiCreatePS(hab, *dc, &sz, PU_PELS | GPIA_ASSOC);
}

std::vector<uint32_t> Snapshot(HWND hwnd) {
    std::vector<uint32_t> rgb;
    LONG cx, cy;
    EXPECT_TRUE(gpi::SnapshotWindow(hwnd, rgb, &cx, &cy, nullptr));
    return rgb;
}

HPAL Palette(HAB hab, std::vector<ULONG> colors, ULONG opts = LCOL_PURECOLOR) {
    return GpiCreatePalette(hab, opts, LCOLF_CONSECRGB, (ULONG)colors.size(), colors.data());
}

// The device palette is shared by the whole process: a test that realizes
// palettes gives the device back the real colours it found, however it ends.
struct DevicePaletteGuard {
    HWND hwnd;
    HPS ps;
    std::vector<ULONG> real = std::vector<ULONG>(256);
    bool restored = false;
    DevicePaletteGuard(HWND w, HPS p) : hwnd(w), ps(p) {
        GpiQueryRealColors(ps, 0, 0, 256, (LONG*)real.data());
    }
    void Restore() {
        if (restored) return;
        restored = true;
        GpiSelectPalette(ps, Palette(WinQueryAnchorBlock(hwnd), real, LCOL_PURECOLOR | LCOL_OVERRIDE_DEFAULT_COLORS));
        WinRealizePalette(hwnd, ps, nullptr);
    }
    ~DevicePaletteGuard() { Restore(); }
};

}  // namespace

// Rows of every depth go in with CBM_INIT and come back unchanged, and the
// 24-bit view of them shows the colour table's colours.
TEST(GpiBitmap, EachDepthRoundTrips) {
    Pm pm;
    HDC dc;
    HPS ps = MemoryPS(pm.hab, &dc);
    const LONG cx = 7, cy = 3;
    struct Case { int bits; std::vector<uint32_t> table; };
    std::vector<Case> cases = {
        {1, {0x000000, 0xFFFFFF}},
        {4, {0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0x123456, 0x654321, 0xABCDEF, 0xFFFFFF}},
        {8, {0x101010, 0x202020, 0x303030, 0x404040, 0x505050, 0x606060, 0x707070, 0x808080, 0x909090}},
        {24, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        LONG stride = Stride(cx, c.bits);
        std::vector<uint8_t> rows((size_t)stride * cy, 0);
        std::vector<uint32_t> expect;
        for (LONG y = 0; y < cy; y++)
            for (LONG x = 0; x < cx; x++) {
                uint8_t* row = &rows[(size_t)y * stride];
                uint32_t idx = (uint32_t)(x + y * cx);
                if (c.bits == 1) { idx &= 1; row[x / 8] |= (uint8_t)(idx << (7 - x % 8)); }
                if (c.bits == 4) { idx %= c.table.size(); row[x / 2] |= (uint8_t)(x % 2 ? idx : idx << 4); }
                if (c.bits == 8) { idx %= c.table.size(); row[x] = (uint8_t)idx; }
                if (c.bits == 24) {
                    uint32_t rgb = 0x010203u * (idx + 1);
                    row[x * 3] = (uint8_t)rgb;
                    row[x * 3 + 1] = (uint8_t)(rgb >> 8);
                    row[x * 3 + 2] = (uint8_t)(rgb >> 16);
                    expect.push_back(rgb & 0xFFFFFF);
                } else {
                    expect.push_back(c.table[idx]);
                }
            }
        Info info = MakeInfo(cx, cy, c.bits, c.table);
        HBITMAP hbm = GpiCreateBitmap(ps, info.hdr(), CBM_INIT, rows.data(), info.get());
        ASSERT_NE(hbm, 0u);
        BITMAPINFOHEADER2 h{};
        h.cbFix = sizeof h;
        ASSERT_TRUE(GpiQueryBitmapInfoHeader(hbm, &h));
        EXPECT_EQ(h.cx, (ULONG)cx);
        EXPECT_EQ(h.cy, (ULONG)cy);
        EXPECT_EQ(h.cBitCount, c.bits);
        EXPECT_EQ(h.cclrUsed, c.table.size());

        ASSERT_EQ(GpiSetBitmap(ps, hbm), 0u);
        Info back = MakeInfo(cx, cy, c.bits, {});
        back.get()->cclrUsed = 0;
        std::vector<uint8_t> got((size_t)stride * cy, 0xEE);
        EXPECT_EQ(GpiQueryBitmapBits(ps, 0, cy, got.data(), back.get()), cy);
        EXPECT_EQ(got, rows);
        for (size_t k = 0; k < c.table.size(); k++) {
            RGB2 e = back.colors()[k];
            EXPECT_EQ((uint32_t)e.bRed << 16 | (uint32_t)e.bGreen << 8 | e.bBlue, c.table[k]);
        }
        Info rgb = MakeInfo(cx, cy, 24, {});
        std::vector<uint8_t> full((size_t)Stride(cx, 24) * cy);
        EXPECT_EQ(GpiQueryBitmapBits(ps, 0, cy, full.data(), rgb.get()), cy);
        for (LONG y = 0; y < cy; y++)
            for (LONG x = 0; x < cx; x++) {
                const uint8_t* p = &full[(size_t)y * Stride(cx, 24) + (size_t)x * 3];
                EXPECT_EQ((uint32_t)p[2] << 16 | (uint32_t)p[1] << 8 | p[0], expect[(size_t)(y * cx + x)]) << x << "," << y;
            }
        GpiSetBitmap(ps, 0);
        GpiDeleteBitmap(hbm);
    }
    GpiDestroyPS(ps);
    DevCloseDC(dc);
}

TEST(GpiBitmap, RefusesImpossibleAndMalformed) {
    Pm pm;
    HDC dc;
    HPS ps = MemoryPS(pm.hab, &dc);
    uint8_t px[16] = {};
    Info info = MakeInfo(4, 4, 8, {0, 0xFFFFFF});
    BITMAPINFOHEADER2 h = *info.hdr();
    h.cx = 0;
    EXPECT_EQ(GpiCreateBitmap(ps, &h, CBM_INIT, px, info.get()), 0u);
    h = *info.hdr();
    h.cx = h.cy = 0x00FFFFFF;  // 2^48 bytes
    EXPECT_EQ(GpiCreateBitmap(ps, &h, 0, nullptr, nullptr), 0u);
    h = *info.hdr();
    h.cBitCount = 7;
    EXPECT_EQ(GpiCreateBitmap(ps, &h, 0, nullptr, nullptr), 0u);
    info.get()->ulCompression = BCA_RLE8;
    EXPECT_EQ(GpiCreateBitmap(ps, info.hdr(), CBM_INIT, px, info.get()), 0u);
    EXPECT_EQ(GpiSelectPalette(ps, 0x7777), PAL_ERROR);
    EXPECT_EQ(GpiSelectPalette(0x7777, 0), PAL_ERROR);
    EXPECT_EQ(GpiSetBitmap(ps, 0x7777), HBM_ERROR);
    GpiDestroyPS(ps);
    DevCloseDC(dc);
}

// The device: reserved colours at fixed slots, a realized palette taking
// free slots, overflow entries falling back to the nearest colour, and the
// override flag taking reserved slots too.
TEST(GpiPalette, RealizationFollowsTheNegotiation) {
    Pm pm;
    HWND hwnd = MakeWindow(pm.hab, 16, 16);
    HDC dc = WinOpenWindowDC(hwnd);
    SIZEL sz{0, 0};
    HPS ps = GpiCreatePS(pm.hab, dc, &sz, PU_PELS | GPIT_MICRO | GPIA_ASSOC);
    ASSERT_NE(ps, 0u);
    LONG real[256];
    ASSERT_EQ(GpiQueryRealColors(ps, 0, 0, 256, real), 256);
    // The default palette is the real colours, and realizing them changes nothing.
    ULONG saved[256];
    ASSERT_EQ(GpiQueryPaletteInfo(0, ps, 0, 0, 256, saved), 256);
    for (int i = 0; i < 256; i++) EXPECT_EQ(saved[i], (ULONG)real[i]);
    std::vector<ULONG> restore(saved, saved + 256);
    HPAL sys = Palette(pm.hab, restore, LCOL_PURECOLOR | LCOL_OVERRIDE_DEFAULT_COLORS);
    GpiSelectPalette(ps, sys);
    EXPECT_EQ(WinRealizePalette(hwnd, ps, nullptr), 0);
    DevicePaletteGuard restoreDevice(hwnd, ps);

    // Count the distinct reserved colours the way the program does.
    std::vector<ULONG> reserved;
    for (LONG i = SYSCLR_SHADOWHILITEBGND; i <= SYSCLR_HELPHILITE; i++) {
        ULONG c = (ULONG)WinQuerySysColor(HWND_DESKTOP, i, 0) & 0xFFFFFF;
        if (std::find(reserved.begin(), reserved.end(), c) == reserved.end()) reserved.push_back(c);
    }
    ASSERT_GE(reserved.size(), 15u);
    ASSERT_LE(reserved.size(), 30u);
    int freeSlots = 256 - (int)reserved.size();

    // A full palette of new colours: the free slots take the first ones,
    // the rest show the nearest colour available.
    std::vector<ULONG> colors;
    for (int i = 0; i < 256; i++) colors.push_back(0x010000u * (ULONG)i + 0x000101u * (ULONG)(i % 7) + 0x3);
    HPAL big = Palette(pm.hab, colors);
    GpiSelectPalette(ps, big);
    EXPECT_EQ(WinRealizePalette(hwnd, ps, nullptr), freeSlots);
    EXPECT_EQ(WinRealizePalette(hwnd, ps, nullptr), 0);  // nothing changes the second time
    LONG now[256];
    GpiQueryRealColors(ps, LCOLOPT_REALIZED, 0, 256, now);
    int present = 0;
    for (ULONG c : colors) present += std::count(now, now + 256, (LONG)c) ? 1 : 0;
    EXPECT_EQ(present, freeSlots);
    // With the override the reserved slots are given up too.
    HPAL over = Palette(pm.hab, colors, LCOL_PURECOLOR | LCOL_OVERRIDE_DEFAULT_COLORS);
    GpiSelectPalette(ps, over);
    EXPECT_EQ(WinRealizePalette(hwnd, ps, nullptr), (LONG)reserved.size());
    GpiQueryRealColors(ps, LCOLOPT_REALIZED, 0, 256, now);
    present = 0;
    for (ULONG c : colors) present += std::count(now, now + 256, (LONG)c) ? 1 : 0;
    EXPECT_EQ(present, 256);
    // Restoring the saved palette gives back the real colours exactly.
    GpiSelectPalette(ps, sys);
    EXPECT_GT(WinRealizePalette(hwnd, ps, nullptr), 0);
    GpiQueryRealColors(ps, LCOLOPT_REALIZED, 0, 256, now);
    EXPECT_EQ(0, memcmp(now, real, sizeof now));
    // Reserved colours in a palette use their own slots and cost none.
    std::vector<ULONG> withReserved(reserved.begin(), reserved.end());
    withReserved.push_back(0x123457);
    HPAL mixed = Palette(pm.hab, withReserved);
    GpiSelectPalette(ps, mixed);
    EXPECT_EQ(WinRealizePalette(hwnd, ps, nullptr), 1);
    restoreDevice.Restore();
    GpiDestroyPS(ps);
}

// Drawing puts palette indices into the surface; realizing another palette
// recolours what is shown without drawing again.
TEST(GpiPalette, NewPaletteRecoloursTheSurface) {
    Pm pm;
    HWND hwnd = MakeWindow(pm.hab, 8, 4);
    HDC dc = WinOpenWindowDC(hwnd);
    SIZEL sz{0, 0};
    HPS ps = GpiCreatePS(pm.hab, dc, &sz, PU_PELS | GPIT_MICRO | GPIA_ASSOC);
    DevicePaletteGuard restoreDevice(hwnd, ps);
    std::vector<ULONG> p1 = {0x102030, 0x405060, 0x708090, 0xA0B0C0};
    std::vector<ULONG> p2 = {0xFF0001, 0x00FF01, 0x0100FF, 0x808081};
    HPAL h1 = Palette(pm.hab, p1);
    GpiSelectPalette(ps, h1);
    std::vector<uint32_t> table(p1.begin(), p1.end());
    Info info = MakeInfo(8, 4, 8, table);
    std::vector<uint8_t> rows(8 * 4);
    for (size_t i = 0; i < rows.size(); i++) rows[i] = (uint8_t)(i % 4);
    HBITMAP hbm = GpiCreateBitmap(ps, info.hdr(), CBM_INIT, rows.data(), info.get());
    POINTL at{0, 0};
    ASSERT_TRUE(WinDrawBitmap(ps, hbm, nullptr, &at, 0, 0, DBM_NORMAL));
    WinRealizePalette(hwnd, ps, nullptr);
    std::vector<uint32_t> shot = Snapshot(hwnd);
    ASSERT_EQ(shot.size(), 32u);
    for (size_t i = 0; i < shot.size(); i++) {
        size_t row = 3 - i / 8, col = i % 8;  // snapshot is top row first
        EXPECT_EQ(shot[i], p1[rows[row * 8 + col]]);
    }
    HPAL h2 = Palette(pm.hab, p2);
    GpiSelectPalette(ps, h2);
    GpiDeletePalette(h1);
    EXPECT_GT(WinRealizePalette(hwnd, ps, nullptr), 0);
    shot = Snapshot(hwnd);
    for (size_t i = 0; i < shot.size(); i++) {
        size_t row = 3 - i / 8, col = i % 8;
        EXPECT_EQ(shot[i], p2[rows[row * 8 + col]]);
    }
    // Absolute colours are not affected by the palette: the black border stays black.
    RECTL strip{0, 0, 1, 4};
    WinFillRect(ps, &strip, CLR_BLACK);
    shot = Snapshot(hwnd);
    EXPECT_EQ(shot[0], 0u);
    GpiDeleteBitmap(hbm);
    restoreDevice.Restore();
    GpiDestroyPS(ps);
}

// The selection box: white, XOR, dotted, geometric width 6. Drawing it twice
// leaves the surface as it was, and the first drawing changes it.
TEST(GpiDraw, XorBoxTwiceRestoresTheSurface) {
    Pm pm;
    HWND hwnd = MakeWindow(pm.hab, 40, 30);
    HDC dc = WinOpenWindowDC(hwnd);
    SIZEL sz{0, 0};
    HPS ps = GpiCreatePS(pm.hab, dc, &sz, PU_PELS | GPIT_MICRO | GPIA_ASSOC);
    DevicePaletteGuard restoreDevice(hwnd, ps);
    HPAL pal = Palette(pm.hab, {0x000000, 0x336699, 0xFFFFFF, 0x996633});
    GpiSelectPalette(ps, pal);
    WinRealizePalette(hwnd, ps, nullptr);
    RECTL all{0, 0, 40, 30};
    WinFillRect(ps, &all, 1);
    RECTL part{10, 5, 25, 20};
    WinFillRect(ps, &part, 3);
    std::vector<uint32_t> before = Snapshot(hwnd);
    LINEBUNDLE lb{};
    lb.lColor = CLR_WHITE;
    lb.usMixMode = FM_XOR;
    lb.lGeomWidth = 6;
    lb.usType = LINETYPE_DOT;
    ASSERT_TRUE(GpiSetAttrs(ps, PRIM_LINE, LBB_COLOR | LBB_MIX_MODE | LBB_GEOM_WIDTH | LBB_TYPE, 0, &lb));
    struct { POINTL a, b; } boxes[] = {{{2, 3}, {30, 25}}, {{30, 25}, {2, 3}}, {{5, 5}, {5, 20}}, {{-5, -5}, {60, 10}}};
    for (auto& box : boxes) {
        GpiSetCurrentPosition(ps, &box.a);
        EXPECT_EQ(GpiBox(ps, DRO_OUTLINE, &box.b, 0, 0), GPI_OK);
        EXPECT_NE(Snapshot(hwnd), before);
        GpiSetCurrentPosition(ps, &box.a);
        GpiBox(ps, DRO_OUTLINE, &box.b, 0, 0);
        EXPECT_EQ(Snapshot(hwnd), before);
    }
    restoreDevice.Restore();
    GpiDestroyPS(ps);
}

// A 2 x 2 bitmap blitted into a 4 x 4 one with four points doubles every
// pixel; three points copy without stretching, clipped to the target.
TEST(GpiDraw, BitBltStretchesAndClips) {
    Pm pm;
    HDC sdc, tdc;
    HPS sps = MemoryPS(pm.hab, &sdc), tps = MemoryPS(pm.hab, &tdc);
    std::vector<uint32_t> table = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
    Info si = MakeInfo(2, 2, 8, table);
    uint8_t src[8] = {1, 2, 0, 0, 3, 4, 0, 0};
    HBITMAP sb = GpiCreateBitmap(sps, si.hdr(), CBM_INIT, src, si.get());
    Info ti = MakeInfo(4, 4, 8, table);
    uint8_t zero[16] = {};
    HBITMAP tb = GpiCreateBitmap(tps, ti.hdr(), CBM_INIT, zero, ti.get());
    GpiSetBitmap(sps, sb);
    GpiSetBitmap(tps, tb);
    POINTL pts[4] = {{0, 0}, {4, 4}, {0, 0}, {2, 2}};
    EXPECT_EQ(GpiBitBlt(tps, sps, 4, pts, ROP_SRCCOPY, BBO_IGNORE), GPI_OK);
    uint8_t out[16];
    GpiQueryBitmapBits(tps, 0, 4, out, ti.get());
    const uint8_t want[16] = {1, 1, 2, 2, 1, 1, 2, 2, 3, 3, 4, 4, 3, 3, 4, 4};
    EXPECT_EQ(0, memcmp(out, want, 16));
    POINTL three[3] = {{3, 3}, {9, 9}, {0, 0}};
    EXPECT_EQ(GpiBitBlt(tps, sps, 3, three, ROP_SRCCOPY, BBO_IGNORE), GPI_OK);
    GpiQueryBitmapBits(tps, 0, 4, out, ti.get());
    EXPECT_EQ(out[15], 1);  // source (0,0) lands at (3,3), the rest is clipped
    EXPECT_EQ(out[14], 4);
    EXPECT_EQ(GpiBitBlt(tps, sps, 4, pts, 0x1234, BBO_IGNORE), GPI_ERROR);
    GpiSetBitmap(sps, 0);
    GpiSetBitmap(tps, 0);
    GpiDeleteBitmap(sb);
    GpiDeleteBitmap(tb);
    GpiDestroyPS(sps);
    GpiDestroyPS(tps);
    DevCloseDC(sdc);
    DevCloseDC(tdc);
}

// A printer context: page size in twips, world-to-device conversion, and a
// bitmap copied onto the page reaching the spooler hook.
namespace {
std::vector<uint32_t> spooled;
LONG spooledCx, spooledCy;
std::string spooledName;
BOOL PageInfo(const DEVOPENSTRUC*, LONG* cx, LONG* cy, LONG* dx, LONG* dy) {
    *cx = 85, *cy = 110, *dx = 10, *dy = 10;  // 8.5 x 11 inches at 10 pels per inch
    return TRUE;
}
BOOL Spool(const DEVOPENSTRUC* dop, PCSZ name, const PMPRINTPAGE* pages, ULONG count, LONG, LONG) {
    EXPECT_STREQ(dop->pszLogAddress, "LPT1Q");
    EXPECT_EQ(count, 1u);
    spooledName = name;
    spooled.assign(pages[0].rgb, pages[0].rgb + (size_t)pages[0].cx * pages[0].cy);
    spooledCx = pages[0].cx;
    spooledCy = pages[0].cy;
    return TRUE;
}
}  // namespace

TEST(GpiPrinter, PageReachesTheSpooler) {
    Pm pm;
    PMPRINTHOOKS hooks{PageInfo, Spool, nullptr};
    DevSetPrintHooks(&hooks);
    char queue[] = "LPT1Q", driver[] = "PSCRIPT";
    PSZ fields[9] = {queue, driver};
    HDC pdc = DevOpenDC(pm.hab, OD_QUEUED, "*", 2, fields, 0);
    ASSERT_NE(pdc, 0u);
    SIZEL zero{0, 0};
    HPS pps = GpiCreatePS(pm.hab, pdc, &zero, PU_TWIPS | GPIA_ASSOC);
    SIZEL page;
    GpiQueryPS(pps, &page);
    EXPECT_EQ(page.cx, 8 * 1440 + 720);
    EXPECT_EQ(page.cy, 11 * 1440);
    POINTL corners[2] = {{1440, 1440}, {2880, 2160}};
    ASSERT_TRUE(GpiConvert(pps, CVTC_WORLD, CVTC_DEVICE, 2, corners));
    EXPECT_EQ(corners[0].x, 10);
    EXPECT_EQ(corners[1].y, 15);
    HDC mdc;
    HPS mps = MemoryPS(pm.hab, &mdc);
    std::vector<uint32_t> table = {0x000000, 0xFF0000};
    Info info = MakeInfo(2, 1, 8, table);
    uint8_t px[4] = {0, 1, 0, 0};
    HBITMAP hbm = GpiCreateBitmap(mps, info.hdr(), CBM_INIT, px, info.get());
    GpiSetBitmap(mps, hbm);
    char doc[] = "Pixoran print";
    EXPECT_EQ(DevEscape(pdc, DEVESC_STARTDOC, 13, (PBYTE)doc, nullptr, nullptr), DEV_OK);
    POINTL pts[4] = {corners[0], corners[1], {0, 0}, {2, 1}};
    EXPECT_EQ(GpiBitBlt(pps, mps, 4, pts, ROP_SRCCOPY, BBO_IGNORE), GPI_OK);
    EXPECT_EQ(DevEscape(pdc, DEVESC_ENDDOC, 0, nullptr, nullptr, nullptr), DEV_OK);
    ASSERT_EQ(spooledCx, 85);
    ASSERT_EQ(spooledCy, 110);
    EXPECT_EQ(spooledName, "Pixoran print");
    auto at = [](LONG x, LONG y) { return spooled[(size_t)(110 - 1 - y) * 85 + x]; };
    EXPECT_EQ(at(10, 10), 0x000000u);  // left half of the picture: black
    EXPECT_EQ(at(19, 14), 0xFF0000u);  // right half: red
    EXPECT_EQ(at(20, 10), 0xFFFFFFu);  // outside: paper
    EXPECT_EQ(at(10, 15), 0xFFFFFFu);
    DevSetPrintHooks(nullptr);
    GpiDestroyPS(pps);
    DevCloseDC(pdc);
}
