// Device contexts, presentation spaces, attributes, coordinate conversion,
// and the drawing targets (window surfaces, memory bitmaps, printer pages)
// with the primitives that draw on them: filled rectangles, lines, boxes.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include "platform/gpi_internal.h"
#include "platform/gpi_target.h"
#include "platform/pm_internal.h"
#include "platform/pmwin.h"

namespace gpi {

// These tables own the objects behind the handles and are guarded by gpi's lock. Other code keeps
// handles and looks the object up again, because a pointer may be deleted as soon as the lock is
// released.
static std::map<HDC, DC*> dcs;
static std::map<HPS, PS*> spaces;
std::map<HBITMAP, Bitmap*> bitmaps;
static std::map<HWND, Surface*> surfaces;
static std::map<HWND, HDC> windowDCs;
// Each kind of handle counts up from its own range, so one passed in place of another is normally
// not found instead of naming the wrong object.
static LHANDLE nextPS = 0x10000001, nextDC = 0x20000001;
LHANDLE nextBitmap = 0x30000001;
static PFNREPAINT repaintHook = nullptr;
static PMPRINTHOOKS printHooks{};

// Returns null for an unknown handle. The caller must hold the lock and keep it for as long as it
// uses the pointer; the other Find functions here work the same way.
PS* FindPS(HPS h) {
    auto it = spaces.find(h);
    return it == spaces.end() ? nullptr : it->second;
}
DC* FindDC(HDC h) {
    auto it = dcs.find(h);
    return it == dcs.end() ? nullptr : it->second;
}
Bitmap* FindBitmap(HBITMAP h) {
    auto it = bitmaps.find(h);
    return it == bitmaps.end() ? nullptr : it->second;
}
Surface* FindSurface(HWND hwnd) {
    auto it = surfaces.find(hwnd);
    return it == surfaces.end() ? nullptr : it->second;
}

// Clears the handle wherever a space or bitmap still refers to it. It takes no lock, so the caller
// must hold it.
void DeselectPaletteEverywhere(HPAL h) {
    for (auto& [k, ps] : spaces)
        if (ps->pal == h) ps->pal = 0;
    for (auto& [k, b] : bitmaps)
        if (b->pal == h) b->pal = 0;
}

// Returns a copy of the handles, so a caller can loop without the lock and even drop surfaces on
// the way.
std::vector<HWND> SurfaceWindows() {
    Guard g(lock);
    std::vector<HWND> out;
    for (auto& [h, s] : surfaces) out.push_back(h);
    return out;
}

void SetRepaintHook(PFNREPAINT fn) {
    Guard g(lock);
    repaintHook = fn;
}

// Must be called after the drawing lock is released, as the hook is foreign code. A zero hwnd
// means each window that has a surface.
void NotifyRepaint(HWND hwnd) {
    PFNREPAINT fn;
    {
        Guard g(lock);
        fn = repaintHook;
    }
    if (!fn) return;
    if (hwnd) {
        fn(hwnd);
        return;
    }
    for (HWND w : SurfaceWindows()) fn(w);
}

BOOL SnapshotWindow(HWND hwnd, std::vector<uint32_t>& rgb, LONG* cx, LONG* cy, uint64_t* serial) {
    Guard g(lock);
    Surface* s = FindSurface(hwnd);
    if (!s || s->cx <= 0 || s->cy <= 0) return FALSE;
    // A surface value is reduced to nine bits, so 512 precomputed colours replace a colour lookup
    // for each pixel.
    uint32_t lut[512];
    for (int v = 0; v < 512; v++) lut[v] = SurfaceColor(*s, (uint16_t)v);
    rgb.resize((size_t)s->cx * s->cy);
    for (LONG y = 0; y < s->cy; y++) {
        // Surfaces store the bottom row first and the snapshot the top row first. With three rows,
        // output row 0 is read from surface row 2.
        const uint16_t* src = &s->px[(size_t)(s->cy - 1 - y) * s->cx];
        uint32_t* dst = &rgb[(size_t)y * s->cx];
        for (LONG x = 0; x < s->cx; x++) dst[x] = lut[src[x] & 0x1FF];
    }
    *cx = s->cx;
    *cy = s->cy;
    // Read under the same lock as the pixels, so the number belongs to exactly this picture.
    if (serial) *serial = s->serial;
    return TRUE;
}

// ---- Sizes and units

static LONG UnitsPerInch(ULONG options, LONG dpi) {
    // Units of 0.1 mm give 254 to the inch, units of 0.01 mm give 2540. For pixels the answer is
    // the device's own resolution, so conversions change nothing.
    switch (options & 0x1C) {
    case PU_LOMETRIC: return 254;
    case PU_HIMETRIC: return 2540;
    case PU_LOENGLISH: return 100;
    case PU_HIENGLISH: return 1000;
    case PU_TWIPS: return 1440;
    default: return dpi;  // PU_PELS, PU_ARBITRARY
    }
}

// Starts from a size of 1 by 1 at 96 dpi, so a space without a device context still gives callers
// a resolution they can divide by.
static void DeviceSize(PS* ps, LONG* cx, LONG* cy, LONG* dpiX, LONG* dpiY) {
    *cx = *cy = 1;
    *dpiX = *dpiY = 96;
    DC* dc = FindDC(ps->hdc);
    if (!dc) return;
    *dpiX = dc->dpiX;
    *dpiY = dc->dpiY;
    if (dc->hwnd) {
        Surface* s = FindSurface(dc->hwnd);
        if (s) { *cx = s->cx; *cy = s->cy; }
    } else if (dc->type == OD_MEMORY) {
        Bitmap* b = FindBitmap(ps->bmp);
        if (b) { *cx = b->cx; *cy = b->cy; }
        else if (ps->size.cx > 0 && ps->size.cy > 0) { *cx = ps->size.cx; *cy = ps->size.cy; }
    } else {
        *cx = dc->pageCx;
        *cy = dc->pageCy;
    }
}

// Brings a window surface to the window's current size (content stays at
// the bottom left). The window model is asked without the lock held.
static HWND WindowOfPS(HPS hps) {
    Guard g(lock);
    PS* ps = FindPS(hps);
    DC* dc = ps ? FindDC(ps->hdc) : nullptr;
    return dc ? dc->hwnd : 0;
}

// Row 0 is the bottom row, so copying from index 0 keeps the bottom left corner in place. Going
// from 100 by 50 to 80 by 60 keeps 80 by 50 pixels and adds ten black rows at the top.
static void ResizeSurface(Surface* s, LONG cx, LONG cy) {
    if (cx == s->cx && cy == s->cy) return;
    cx = std::max<LONG>(0, std::min<LONG>(cx, 16384));
    cy = std::max<LONG>(0, std::min<LONG>(cy, 16384));
    std::vector<uint16_t> px((size_t)cx * cy, (uint16_t)(SURF_DEVICE | NearestDeviceSlot(0)));
    for (LONG y = 0; y < std::min(cy, s->cy); y++)
        for (LONG x = 0; x < std::min(cx, s->cx); x++) px[(size_t)y * cx + x] = s->px[(size_t)y * s->cx + x];
    s->px.swap(px);
    s->cx = cx;
    s->cy = cy;
    s->serial++;
}

// Drawing functions call this before they take the lock. The surface is looked up again
// afterwards, since it may have been dropped while the window was asked for its size.
void SyncSurface(HPS hps) {
    HWND hwnd = WindowOfPS(hps);
    if (!hwnd) return;
    RECTL r{0, 0, 0, 0};
    if (!WinQueryWindowRect(hwnd, &r)) return;
    Guard g(lock);
    Surface* s = FindSurface(hwnd);
    if (s) ResizeSurface(s, r.xRight - r.xLeft, r.yTop - r.yBottom);
}

// ---- Drawing targets

Target TargetOf(PS* ps) {
    // If there is nothing to draw on, the target is returned without a kind, and Read and Write
    // then do nothing. The pointers inside are good only while the caller holds the lock.
    Target t;
    t.ps = ps;
    t.hpal = ps->pal;
    t.pal = ps->pal ? FindPalette(ps->pal) : nullptr;
    DC* dc = FindDC(ps->hdc);
    if (!dc) return t;
    if (dc->hwnd) {
        Surface* s = FindSurface(dc->hwnd);
        if (!s) return t;
        t.kind = T_SURFACE;
        t.s = s;
        t.cx = s->cx;
        t.cy = s->cy;
        // Surface pixels can hold palette indexes, so the surface needs the colours that belong to
        // them. Slots past the end of a shorter palette are set to 0.
        if (t.pal) {
            for (size_t i = 0; i < 256; i++) s->drawColors[i] = i < t.pal->colors.size() ? t.pal->colors[i] : 0;
        }
    } else if (dc->type == OD_MEMORY) {
        Bitmap* b = FindBitmap(ps->bmp);
        if (!b) return t;
        t.kind = T_BITMAP;
        t.b = b;
        t.cx = b->cx;
        t.cy = b->cy;
    } else if ((dc->type == OD_QUEUED || dc->type == OD_DIRECT) && dc->inDoc) {
        t.kind = T_PAGE;
        t.dc = dc;
        t.cx = dc->pageCx;
        t.cy = dc->pageCy;
    }
    return t;
}

// Does no range check; the caller must keep x and y inside the bitmap. The result is a table index
// up to 8 bits and 0xRRGGBB for 24.
uint32_t BitmapGet(const Bitmap* b, LONG x, LONG y) {
    const uint8_t* row = b->data + (size_t)y * b->stride;
    switch (b->bits) {
    // The leftmost pixel is the highest bit: x = 10 is in byte 1, shifted right by 5.
    case 1: return row[x >> 3] >> (7 - (x & 7)) & 1;
    case 4: return (x & 1) ? row[x >> 1] & 0xF : row[x >> 1] >> 4;
    case 8: return row[x];
    default: {
        const uint8_t* p = row + (size_t)x * 3;
        return (uint32_t)p[2] << 16 | (uint32_t)p[1] << 8 | p[0];
    }
    }
}

// Counterpart of BitmapGet. Pixels of 1 and 4 bits share a byte with neighbours, so the byte is
// read, changed in part and written back.
void BitmapSet(Bitmap* b, LONG x, LONG y, uint32_t v) {
    uint8_t* row = b->data + (size_t)y * b->stride;
    switch (b->bits) {
    case 1: {
        uint8_t m = (uint8_t)(0x80 >> (x & 7));
        row[x >> 3] = (uint8_t)((v & 1) ? row[x >> 3] | m : row[x >> 3] & ~m);
        break;
    }
    case 4:
        if (x & 1) row[x >> 1] = (uint8_t)((row[x >> 1] & 0xF0) | (v & 0xF));
        else row[x >> 1] = (uint8_t)((row[x >> 1] & 0x0F) | (v & 0xF) << 4);
        break;
    case 8: row[x] = (uint8_t)v; break;
    default: {
        uint8_t* p = row + (size_t)x * 3;
        p[0] = (uint8_t)v;
        p[1] = (uint8_t)(v >> 8);
        p[2] = (uint8_t)(v >> 16);
    }
    }
}

// Returns the value as stored, not a colour: a slot for surfaces, an index or RGB for bitmaps, RGB
// for pages. ValueRGB translates it. Coordinates must already be clipped, as for Write.
uint32_t Read(const Target& t, LONG x, LONG y) {
    switch (t.kind) {
    case T_SURFACE: return t.s->px[(size_t)y * t.cx + x];
    case T_BITMAP: return BitmapGet(t.b, x, y);
    case T_PAGE: return t.dc->page[(size_t)y * t.cx + x];
    default: return 0;
    }
}

void Write(Target& t, LONG x, LONG y, uint32_t v) {
    switch (t.kind) {
    case T_SURFACE: t.s->px[(size_t)y * t.cx + x] = (uint16_t)v; break;
    case T_BITMAP: BitmapSet(t.b, x, y, v); break;
    case T_PAGE: t.dc->page[(size_t)y * t.cx + x] = v & 0xFFFFFF; break;
    default: break;
    }
}

// Translates a stored value to RGB. An index beyond the bitmap's colour table gives black.
uint32_t ValueRGB(const Target& t, uint32_t v) {
    switch (t.kind) {
    case T_SURFACE: return SurfaceColor(*t.s, (uint16_t)v);
    case T_BITMAP:
        if (t.b->bits == 24) return v;
        return v < t.b->table.size() ? t.b->table[v] : 0;
    default: return v & 0xFFFFFF;
    }
}

// Finds the stored value whose colour is nearest to rgb. For surfaces and bitmaps with a table the
// way back through ValueRGB can therefore give a slightly different colour.
uint32_t ValueOfRGB(const Target& t, uint32_t rgb) {
    rgb &= 0xFFFFFF;
    switch (t.kind) {
    case T_SURFACE: return SURF_DEVICE | (uint32_t)NearestDeviceSlot(rgb);
    case T_BITMAP:
        if (t.b->bits == 24) return rgb;
        return (uint32_t)Nearest(t.b->table.data(), (int)t.b->table.size(), rgb);
    default: return rgb;
    }
}

// The value a palette-relative colour takes in the target: surfaces keep
// the logical index, bitmaps made with the same palette too.
uint32_t ValueOfLogical(const Target& t, int index, uint32_t rgb) {
    switch (t.kind) {
    case T_SURFACE: return (uint32_t)index;
    case T_BITMAP:
        // The index is kept only if the bitmap and the space share the same palette. The test for
        // a non-zero handle stops two missing palettes from counting as equal.
        if (t.b->bits == 8 && t.b->pal && t.b->pal == t.hpal) return (uint32_t)index;
        return ValueOfRGB(t, rgb);
    default: return rgb;
    }
}

static uint32_t StandardColor(LONG clr) {
    static const uint32_t std16[16] = {0xFFFFFF, 0x0000FF, 0xFF0000, 0xFF00FF, 0x00FF00, 0x00FFFF,
                                       0xFFFF00, 0x000000, 0x808080, 0x000080, 0x800000, 0x800080,
                                       0x008000, 0x008080, 0x808000, 0xCCCCCC};
    switch (clr) {
    case CLR_WHITE: case CLR_TRUE: return 0xFFFFFF;
    case CLR_BLACK: case CLR_FALSE: case CLR_DEFAULT: return 0;
    default:
        // Values 0 to 15 pick a standard colour, so 1 is blue. Larger ones are taken as RGB, and
        // negative ones not named above become black.
        if (clr >= 0 && clr < 16) return std16[clr];
        if (clr >= 16) return (uint32_t)clr & 0xFFFFFF;
        return 0;
    }
}

uint32_t ValueOfColor(const Target& t, LONG clr) {
    // With a palette, clr is an index and is cut to the last entry: 40 in a palette of 16 colours
    // becomes 15. Negative values such as CLR_WHITE keep their standard meaning.
    if (clr >= 0 && t.pal && !t.pal->colors.empty()) {
        int i = std::min<int>(clr, (int)t.pal->colors.size() - 1);
        return ValueOfLogical(t, i, t.pal->colors[i]);
    }
    return ValueOfRGB(t, StandardColor(clr));
}

// The bits that inverting flips: the low eight for a surface, 1, 15 or 255 for bitmaps of 1, 4 or
// 8 bits, and the full RGB value otherwise.
uint32_t InvertMask(const Target& t) {
    if (t.kind == T_SURFACE) return 0xFF;
    if (t.kind == T_BITMAP && t.b->bits <= 8) return (1u << t.b->bits) - 1;
    return 0xFFFFFF;
}

// Applying the same value twice restores the old one. On surfaces the bits above the low eight are
// kept: 0x105 with 0x0F gives 0x10A, and once more gives 0x105.
uint32_t XorValue(const Target& t, uint32_t old, uint32_t v) {
    if (t.kind == T_SURFACE) return old ^ (v & 0xFF);
    return (old ^ v) & InvertMask(t);
}

// The clipping point for lines and outlines, which may run outside the target. FM_INVERT ignores
// v, and mixes not listed here overwrite the pixel.
void Plot(Target& t, LONG x, LONG y, uint32_t v, LONG mix) {
    if (x < 0 || y < 0 || x >= t.cx || y >= t.cy) return;
    switch (mix) {
    case FM_XOR: Write(t, x, y, XorValue(t, Read(t, x, y), v)); break;
    case FM_INVERT: Write(t, x, y, XorValue(t, Read(t, x, y), InvertMask(t))); break;
    case FM_LEAVEALONE: break;
    default: Write(t, x, y, v); break;
    }
}

static void Changed(Target& t) {
    if (t.kind == T_SURFACE) t.s->serial++;
}

// ---- Device contexts

static DC* NewDC(LONG type, HDC* out) {
    // Enters the new context in dcs, which owns it from then on. The caller must hold the lock.
    DC* dc = new DC;
    dc->type = type;
    *out = nextDC++;
    dcs[*out] = dc;
    return dc;
}

HDC NewWindowDC(HWND hwnd) {
    Guard g(lock);
    auto it = windowDCs.find(hwnd);
    // A window has one device context, and opening it again returns the same handle. A surface
    // left over from an earlier context is reused with its picture.
    if (it != windowDCs.end() && FindDC(it->second)) return it->second;
    HDC h;
    DC* dc = NewDC(OD_DIRECT, &h);
    dc->hwnd = hwnd;
    windowDCs[hwnd] = h;
    if (!FindSurface(hwnd)) {
        auto* s = new Surface;
        s->hwnd = hwnd;
        surfaces[hwnd] = s;
    }
    return h;
}

}  // namespace gpi

using namespace gpi;

// Surfaces of windows that no longer exist are dropped when a window DC
// is opened, so windows that come and go do not accumulate them.
static void DropSurface(HWND hwnd) {
    Guard g(lock);
    auto it = windowDCs.find(hwnd);
    if (it != windowDCs.end()) {
        if (DC* dc = FindDC(it->second)) {
            // Spaces may outlive the context, so their link is cut before it is deleted. Drawing
            // on them afterwards finds no target.
            for (auto& [k, ps] : spaces)
                if (ps->hdc == it->second) ps->hdc = 0;
            dcs.erase(it->second);
            delete dc;
        }
        windowDCs.erase(it);
    }
    auto s = surfaces.find(hwnd);
    if (s != surfaces.end()) {
        delete s->second;
        surfaces.erase(s);
    }
}

HDC WinOpenWindowDC(HWND hwnd) {
    Dev();
    if (!hwnd || !WinIsWindow(0, hwnd)) return 0;
    // Loops over a copy of the handles, because DropSurface erases from the map. WinIsWindow is
    // asked without gpi's lock held.
    for (HWND w : SurfaceWindows())
        if (w != hwnd && !WinIsWindow(0, w)) DropSurface(w);
    return NewWindowDC(hwnd);
}

// Passing null removes the hooks, and the functions that would use them fall back to built-in
// answers.
void DevSetPrintHooks(const PMPRINTHOOKS* hooks) {
    Guard g(lock);
    printHooks = hooks ? *hooks : PMPRINTHOOKS{};
}

// Copies the caller's data, asks the page hook for sizes without the lock, and creates the context
// only when the page is acceptable. A refusal therefore leaves nothing to clean up.
HDC DevOpenDC(HAB, LONG lType, PCSZ, LONG lCount, PDEVOPENDATA pdopData, HDC) {
    Dev();
    if (lType != OD_MEMORY && lType != OD_INFO && lType != OD_QUEUED && lType != OD_DIRECT) return 0;
    std::vector<std::string> fields(9);
    std::vector<uint8_t> driv;
    bool present[9] = {};
    for (LONG i = 0; pdopData && i < lCount && i < 9; i++) {
        if (!pdopData[i]) continue;
        present[i] = true;
        if (i == 2) {
            const DRIVDATA* d = (const DRIVDATA*)pdopData[i];
            // Entry 2 is a binary block that states its own length. A length below the structure
            // size or above 65536 is not believed, and just the fixed structure is copied.
            LONG cb = d->cb >= (LONG)sizeof(DRIVDATA) && d->cb <= 65536 ? d->cb : (LONG)sizeof(DRIVDATA);
            driv.assign((const uint8_t*)d, (const uint8_t*)d + cb);
        } else {
            // Strings are cut to 4095 characters, so a missing terminator cannot make the copy run
            // on.
            fields[i] = strnlen(pdopData[i], 4096) < 4096 ? pdopData[i] : std::string(pdopData[i], 4095);
        }
    }
    DEVOPENSTRUC probe{};
    // Defaults when no hook answers: 2550 by 3300 pixels at 300 dpi is 8.5 by 11 inches.
    LONG cx = 2550, cy = 3300, dx = 300, dy = 300;
    PMPRINTHOOKS hooks;
    {
        Guard g(lock);
        hooks = printHooks;
    }
    if (lType != OD_MEMORY) {
        // The structure is filled as an array of nine pointers, so its members must stay
        // pointer-sized and in the order of the caller's array. Entries not passed remain null.
        PSZ* slots = (PSZ*)&probe;
        for (int i = 0; i < 9; i++)
            if (present[i]) slots[i] = i == 2 ? (PSZ)driv.data() : (PSZ)fields[i].c_str();
        if (hooks.pageInfo && !hooks.pageInfo(&probe, &cx, &cy, &dx, &dy)) return 0;
        // Limits a page to 2^26 pixels. The product is formed in 64 bits, as it could overflow a
        // LONG.
        if (cx <= 0 || cy <= 0 || dx <= 0 || dy <= 0 || (int64_t)cx * cy > (int64_t)1 << 26) return 0;
    }
    Guard g(lock);
    HDC h;
    DC* dc = NewDC(lType, &h);
    dc->fields = fields;
    dc->drivData = driv;
    // These pointers lead into the context's own copies. fields and drivData must not be changed
    // afterwards, or dop would point to freed memory.
    PSZ* slots = (PSZ*)&dc->dop;
    for (int i = 0; i < 9; i++)
        if (present[i]) slots[i] = i == 2 ? (PSZ)dc->drivData.data() : (PSZ)dc->fields[i].c_str();
    if (lType != OD_MEMORY) {
        dc->pageCx = cx;
        dc->pageCy = cy;
        dc->dpiX = dx;
        dc->dpiY = dy;
    }
    return h;
}

HMF DevCloseDC(HDC hdc) {
    Guard g(lock);
    DC* dc = FindDC(hdc);
    if (!dc) return DEV_ERROR;
    if (PS* ps = FindPS(dc->ps)) ps->hdc = 0;
    if (dc->hwnd) windowDCs.erase(dc->hwnd);
    // dc->ps names just the associated space. Spaces from WinGetPS refer to the context without
    // being recorded there, so they have to be searched for. The window's surface is kept.
    for (auto& [k, ps] : spaces)
        if (ps->hdc == hdc) ps->hdc = 0;
    dcs.erase(hdc);
    delete dc;
    return DEV_OK;
}

HDC GpiQueryDevice(HPS hps) {
    Guard g(lock);
    PS* ps = FindPS(hps);
    // A bad space gives -1, while 0 means a valid space with no device context.
    return ps ? ps->hdc : (HDC)-1;
}

BOOL DevQueryCaps(HDC hdc, LONG lStart, LONG lCount, PLONG alArray) {
    Guard g(lock);
    DC* dc = FindDC(hdc);
    if (!dc || lStart < 0 || lCount < 0 || !alArray) return FALSE;
    LONG caps[40] = {};
    // A window context has type OD_DIRECT too, so hwnd is what tells it from a printer.
    bool printer = dc->type == OD_QUEUED || dc->type == OD_DIRECT ? !dc->hwnd : false;
    printer = printer || dc->type == OD_INFO;
    LONG cx = printer ? dc->pageCx : 0, cy = printer ? dc->pageCy : 0;
    if (dc->hwnd) {
        Surface* s = FindSurface(dc->hwnd);
        if (s) { cx = s->cx; cy = s->cy; }
    }
    caps[CAPS_TECHNOLOGY] = printer ? CAPS_TECH_RASTER_PRINTER : CAPS_TECH_RASTER_DISPLAY;
    caps[CAPS_WIDTH] = cx;
    caps[CAPS_HEIGHT] = cy;
    // Pixels per metre: 96 dpi divided by 0.0254 rounds to 3780.
    caps[CAPS_HORIZONTAL_RESOLUTION] = (LONG)std::lround(dc->dpiX / 0.0254);
    caps[CAPS_VERTICAL_RESOLUTION] = (LONG)std::lround(dc->dpiY / 0.0254);
    caps[CAPS_HORIZONTAL_FONT_RES] = dc->dpiX;
    caps[CAPS_VERTICAL_FONT_RES] = dc->dpiY;
    caps[CAPS_COLOR_PLANES] = 1;
    caps[CAPS_COLOR_BITCOUNT] = printer ? 24 : 8;
    caps[CAPS_COLORS] = printer ? 16777216 : 256;
    caps[CAPS_PHYS_COLORS] = printer ? 16777216 : 256;
    caps[CAPS_COLOR_INDEX] = printer ? 16777215 : 255;
    caps[CAPS_ADDITIONAL_GRAPHICS] = printer ? 0 : CAPS_PALETTE_MANAGER;
    // Items past the end of the table read as 0 instead of failing the call.
    for (LONG i = 0; i < lCount; i++) alArray[i] = lStart + i < 40 ? caps[lStart + i] : 0;
    return TRUE;
}

// A new page is white and as large as the device's page.
static void StartPage(DC* dc) { dc->page.assign((size_t)dc->pageCx * dc->pageCy, 0xFFFFFF); }

// Turns the finished page so that its top row comes first and adds it to the document. The page
// buffer is empty afterwards, so StartPage must follow if the document goes on.
static void FinishPage(DC* dc) {
    std::vector<uint32_t> top((size_t)dc->pageCx * dc->pageCy);
    for (LONG y = 0; y < dc->pageCy; y++)
        memcpy(&top[(size_t)y * dc->pageCx], &dc->page[(size_t)(dc->pageCy - 1 - y) * dc->pageCx],
               (size_t)dc->pageCx * 4);
    dc->pages.push_back(std::move(top));
    dc->page.clear();
}

// A document runs from DEVESC_STARTDOC through any number of DEVESC_NEWFRAME calls to
// DEVESC_ENDDOC or DEVESC_ABORTDOC. All cases but ENDDOC finish under the lock; ENDDOC leaves the
// switch to call the spooler.
LONG DevEscape(HDC hdc, LONG lCode, LONG lInCount, PBYTE pbInData, PLONG plOutCount, PBYTE pbOutData) {
    std::vector<std::vector<uint32_t>> pages;
    DEVOPENSTRUC dop;
    std::string name;
    LONG cx, cy, dpiX, dpiY;
    PMPRINTHOOKS hooks;
    {
        Guard g(lock);
        DC* dc = FindDC(hdc);
        if (!dc) return DEVESC_ERROR;
        bool printer = (dc->type == OD_QUEUED || dc->type == OD_DIRECT) && !dc->hwnd;
        switch (lCode) {
        case DEVESC_QUERYESCSUPPORT: {
            if (!pbInData || lInCount < 4) return DEVESC_ERROR;
            LONG q;
            memcpy(&q, pbInData, 4);
            bool ok = q == DEVESC_QUERYESCSUPPORT ||
                      (printer && (q == DEVESC_STARTDOC || q == DEVESC_ENDDOC || q == DEVESC_ABORTDOC ||
                                   q == DEVESC_NEWFRAME));
            return ok ? DEV_OK : DEVESC_NOTIMPLEMENTED;
        }
        case DEVESC_STARTDOC:
            if (!printer) return DEVESC_NOTIMPLEMENTED;
            if (dc->inDoc) return DEVESC_ERROR;
            // The name need not be terminated; it ends at the first zero byte or after lInCount
            // bytes.
            dc->docName = pbInData && lInCount > 0 ? std::string((const char*)pbInData, strnlen((const char*)pbInData, (size_t)lInCount)) : "";
            dc->pages.clear();
            StartPage(dc);
            dc->inDoc = true;
            return DEV_OK;
        case DEVESC_NEWFRAME:
            if (!printer) return DEVESC_NOTIMPLEMENTED;
            if (!dc->inDoc) return DEVESC_ERROR;
            FinishPage(dc);
            StartPage(dc);
            return DEV_OK;
        // Accepted outside a document as well, where it just clears buffers.
        case DEVESC_ABORTDOC:
            if (!printer) return DEVESC_NOTIMPLEMENTED;
            dc->inDoc = false;
            dc->page.clear();
            dc->pages.clear();
            return DEV_OK;
        case DEVESC_ENDDOC:
            if (!printer) return DEVESC_NOTIMPLEMENTED;
            if (!dc->inDoc) return DEVESC_ERROR;
            // The current page always counts: starting, one new frame and ending gives two pages,
            // even if nothing was drawn on the second.
            FinishPage(dc);
            dc->inDoc = false;
            // Takes the pages out of the context, so they can be handed over without copying and
            // the context is ready for another document.
            pages.swap(dc->pages);
            dop = dc->dop;
            name = dc->docName;
            cx = dc->pageCx;
            cy = dc->pageCy;
            dpiX = dc->dpiX;
            dpiY = dc->dpiY;
            hooks = printHooks;
            break;
        default:
            return DEVESC_NOTIMPLEMENTED;
        }
    }
    // DEVESC_ENDDOC: hand the document to the spooler without the lock held.
    BOOL ok = TRUE;
    if (hooks.spool) {
        std::vector<PMPRINTPAGE> list;
        // The list points into pages, which must stay unchanged until the hook returns.
        for (auto& p : pages) list.push_back(PMPRINTPAGE{p.data(), cx, cy});
        ok = hooks.spool(&dop, name.c_str(), list.data(), (ULONG)list.size(), dpiX, dpiY);
    }
    if (ok && pbOutData && plOutCount && *plOutCount >= 2) {
        USHORT job = 1;
        memcpy(pbOutData, &job, 2);
        *plOutCount = 2;
    }
    return ok ? DEV_OK : DEVESC_ERROR;
}

LONG DevPostDeviceModes(HAB hab, PDRIVDATA pdrivDriverData, PCSZ pszDriverName, PCSZ pszDeviceName, PCSZ pszName,
                        ULONG flOptions) {
    PMPRINTHOOKS hooks;
    {
        Guard g(lock);
        hooks = printHooks;
    }
    // Without a hook, a call with no buffer returns the size the caller has to provide, and a call
    // with one succeeds and leaves it as it is.
    if (hooks.deviceModes)
        return hooks.deviceModes(hab, pdrivDriverData, pszDriverName, pszDeviceName, pszName, flOptions);
    return pdrivDriverData ? DEV_OK : (LONG)sizeof(DRIVDATA);
}

// ---- Presentation spaces

static void DefaultLine(LINEBUNDLE& l) {
    // Clears the fields not set below, such as usEnd and usJoin. GpiSetAttrs and GpiQueryAttrs
    // take their idea of a default from here as well.
    l = LINEBUNDLE{};
    l.lColor = CLR_DEFAULT;
    l.lBackColor = CLR_DEFAULT;
    l.usMixMode = FM_DEFAULT;
    l.usBackMixMode = BM_DEFAULT;
    l.fxWidth = LINEWIDTH_DEFAULT;
    l.lGeomWidth = 1;
    l.usType = LINETYPE_DEFAULT;
}

HPS GpiCreatePS(HAB, HDC hdc, PSIZEL psizlSize, ULONG flOptions) {
    Dev();
    Guard g(lock);
    bool assoc = (flOptions & GPIA_ASSOC) != 0;
    DC* dc = hdc ? FindDC(hdc) : nullptr;
    // A context is associated with at most one space. Both refusals come before anything is
    // allocated.
    if (assoc && (!dc || dc->ps)) return 0;
    if ((flOptions & GPIT_MICRO) && !assoc) return 0;
    auto* ps = new PS;
    ps->options = flOptions & (0x1C | 0x0300 | GPIT_MICRO);
    // No unit given means pixels.
    if ((ps->options & 0x1C) == 0) ps->options |= PU_PELS;
    if (psizlSize) ps->size = *psizlSize;
    DefaultLine(ps->line);
    HPS h = nextPS++;
    spaces[h] = ps;
    if (assoc) {
        ps->hdc = hdc;
        dc->ps = h;
    }
    return h;
}

BOOL GpiAssociate(HPS hps, HDC hdc) {
    Guard g(lock);
    PS* ps = FindPS(hps);
    if (!ps) return FALSE;
    if (!hdc) {
        // The context is released only if it names this space, because a cached space can refer to
        // a context associated with another one.
        if (DC* old = FindDC(ps->hdc))
            if (old->ps == hps) old->ps = 0;
        ps->hdc = 0;
        return TRUE;
    }
    DC* dc = FindDC(hdc);
    // Neither side may be associated already; a space has to be detached with a zero hdc before it
    // can move to another device.
    if (!dc || ps->hdc || dc->ps) return FALSE;
    ps->hdc = hdc;
    dc->ps = hps;
    return TRUE;
}

BOOL GpiDestroyPS(HPS hps) {
    Guard g(lock);
    PS* ps = FindPS(hps);
    if (!ps) return FALSE;
    // Cuts the links from the context and the selected bitmap, which both live on, so neither
    // refers to the deleted space.
    if (DC* dc = FindDC(ps->hdc))
        if (dc->ps == hps) dc->ps = 0;
    if (Bitmap* b = FindBitmap(ps->bmp)) b->selectedIn = 0;
    spaces.erase(hps);
    delete ps;
    return TRUE;
}

// Resets the line attributes and the current position; the palette and
// the selected bitmap stay.
BOOL GpiResetPS(HPS hps, ULONG) {
    Guard g(lock);
    PS* ps = FindPS(hps);
    if (!ps) return FALSE;
    DefaultLine(ps->line);
    ps->pos = POINTL{0, 0};
    return TRUE;
}

ULONG GpiQueryPS(HPS hps, PSIZEL psizlSize) {
    SyncSurface(hps);
    Guard g(lock);
    PS* ps = FindPS(hps);
    if (!ps) return GPI_ERROR;
    if (psizlSize) {
        // A space created with its own size reports that. Otherwise the device size is converted:
        // 960 pixels at 96 dpi are 14400 twips.
        if (ps->size.cx > 0 && ps->size.cy > 0) {
            *psizlSize = ps->size;
        } else {
            LONG cx, cy, dx, dy;
            DeviceSize(ps, &cx, &cy, &dx, &dy);
            psizlSize->cx = (LONG)((int64_t)cx * UnitsPerInch(ps->options, dx) / dx);
            psizlSize->cy = (LONG)((int64_t)cy * UnitsPerInch(ps->options, dy) / dy);
        }
    }
    return ps->options;
}

HPS WinGetPS(HWND hwnd) {
    HDC hdc = WinOpenWindowDC(hwnd);
    if (!hdc) return 0;
    Guard g(lock);
    // The cached space is not entered in dc->ps, so it neither needs nor disturbs the window's
    // associated space, and several can be open at once.
    auto* ps = new PS;
    ps->options = PU_PELS | GPIT_MICRO;
    ps->hdc = hdc;
    ps->cached = true;
    ps->cachedFor = hwnd;
    DefaultLine(ps->line);
    // A cached space draws with the palette of the window's own space.
    if (DC* dc = FindDC(hdc))
        if (PS* own = FindPS(dc->ps)) ps->pal = own->pal;
    HPS h = nextPS++;
    spaces[h] = ps;
    return h;
}

BOOL WinReleasePS(HPS hps) {
    Guard g(lock);
    PS* ps = FindPS(hps);
    // Spaces made by GpiCreatePS are refused; they belong to GpiDestroyPS, which also undoes the
    // association.
    if (!ps || !ps->cached) return FALSE;
    spaces.erase(hps);
    delete ps;
    return TRUE;
}

HPS WinBeginPaint(HWND hwnd, HPS hps, PRECTL prclPaint) {
    HPS use = hps ? hps : WinGetPS(hwnd);
    if (!use) return 0;
    // The update rectangle has to be read before the validation below, which clears it.
    if (prclPaint) {
        pm::Lock lk(pm::lock);
        pm::Window* w = pm::Win(hwnd);
        *prclPaint = w ? w->update : RECTL{0, 0, 0, 0};
    }
    WinValidateRect(hwnd, nullptr, FALSE);
    SyncSurface(use);
    return use;
}

BOOL WinEndPaint(HPS hps) {
    bool cached;
    {
        Guard g(lock);
        PS* ps = FindPS(hps);
        if (!ps) return FALSE;
        cached = ps->cached;
    }
    // A space the program created itself survives the paint; one borrowed through WinGetPS is
    // given back.
    return cached ? WinReleasePS(hps) : TRUE;
}

BOOL GpiConvert(HPS hps, LONG lSrc, LONG lTarg, LONG lCount, PPOINTL aptlPoints) {
    SyncSurface(hps);
    Guard g(lock);
    PS* ps = FindPS(hps);
    if (!ps || lCount < 0 || (lCount && !aptlPoints)) return FALSE;
    if (lSrc < CVTC_WORLD || lSrc > CVTC_DEVICE || lTarg < CVTC_WORLD || lTarg > CVTC_DEVICE) return FALSE;
    bool fromDev = lSrc == CVTC_DEVICE, toDev = lTarg == CVTC_DEVICE;
    // Only the step to or from device pixels scales. The other coordinate spaces coincide, so
    // points pass between them unchanged.
    if (fromDev == toDev) return TRUE;
    LONG cx, cy, dx, dy;
    DeviceSize(ps, &cx, &cy, &dx, &dy);
    LONG ux = UnitsPerInch(ps->options, dx), uy = UnitsPerInch(ps->options, dy);
    for (LONG i = 0; i < lCount; i++) {
        POINTL& p = aptlPoints[i];
        if (toDev) {
            // Rounds to the nearest pixel: 254 units of 0.1 mm at 96 dpi become 96.
            p.x = (LONG)std::llround((double)p.x * dx / ux);
            p.y = (LONG)std::llround((double)p.y * dy / uy);
        } else {
            p.x = (LONG)std::llround((double)p.x * ux / dx);
            p.y = (LONG)std::llround((double)p.y * uy / dy);
        }
    }
    return TRUE;
}

// ---- Attributes

BOOL GpiSetAttrs(HPS hps, LONG lPrimType, ULONG flAttrMask, ULONG flDefMask, PBUNDLE ppbunAttrs) {
    Guard g(lock);
    PS* ps = FindPS(hps);
    if (!ps || lPrimType < PRIM_LINE || lPrimType > PRIM_IMAGE) return FALSE;
    if (lPrimType != PRIM_LINE) return TRUE;
    if (flAttrMask && !ppbunAttrs) return FALSE;
    LINEBUNDLE def;
    DefaultLine(def);
    const LINEBUNDLE* in = (const LINEBUNDLE*)ppbunAttrs;
    LINEBUNDLE& l = ps->line;
    // For each attribute the default mask wins over the value mask, and a field named in neither
    // keeps its value. The bundle may be null when only defaults are asked for, hence the tests on
    // in below.
    auto pick = [&](ULONG bit, auto& field, auto value, auto defValue) {
        if (flDefMask & bit) field = defValue;
        else if (flAttrMask & bit) field = value;
    };
    pick(LBB_COLOR, l.lColor, in ? in->lColor : 0, def.lColor);
    pick(LBB_BACK_COLOR, l.lBackColor, in ? in->lBackColor : 0, def.lBackColor);
    pick(LBB_MIX_MODE, l.usMixMode, in ? in->usMixMode : 0, def.usMixMode);
    pick(LBB_BACK_MIX_MODE, l.usBackMixMode, in ? in->usBackMixMode : 0, def.usBackMixMode);
    pick(LBB_WIDTH, l.fxWidth, in ? in->fxWidth : 0, def.fxWidth);
    pick(LBB_GEOM_WIDTH, l.lGeomWidth, in ? in->lGeomWidth : 0, def.lGeomWidth);
    pick(LBB_TYPE, l.usType, in ? in->usType : 0, def.usType);
    pick(LBB_END, l.usEnd, in ? in->usEnd : 0, def.usEnd);
    pick(LBB_JOIN, l.usJoin, in ? in->usJoin : 0, def.usJoin);
    return TRUE;
}

LONG GpiQueryAttrs(HPS hps, LONG lPrimType, ULONG flAttrMask, PBUNDLE ppbunAttrs) {
    Guard g(lock);
    PS* ps = FindPS(hps);
    if (!ps || lPrimType != PRIM_LINE || !ppbunAttrs) return GPI_ALTERROR;
    *(LINEBUNDLE*)ppbunAttrs = ps->line;
    LINEBUNDLE def;
    DefaultLine(def);
    const LINEBUNDLE& l = ps->line;
    LONG defaults = 0;
    // Compared by value, so an attribute explicitly set to its default is reported as default too.
    if (l.lColor == def.lColor) defaults |= LBB_COLOR;
    if (l.usMixMode == def.usMixMode) defaults |= LBB_MIX_MODE;
    if (l.lGeomWidth == def.lGeomWidth) defaults |= LBB_GEOM_WIDTH;
    if (l.usType == def.usType) defaults |= LBB_TYPE;
    return defaults & (LONG)flAttrMask;
}

// Shared lookup and locking for the single-attribute setters. Their lambdas capture nothing, which
// is what lets them convert to a plain function pointer.
static BOOL SetLineField(HPS hps, void (*set)(LINEBUNDLE&, LONG), LONG v) {
    Guard g(lock);
    PS* ps = FindPS(hps);
    if (!ps) return FALSE;
    set(ps->line, v);
    return TRUE;
}
BOOL GpiSetColor(HPS hps, LONG c) { return SetLineField(hps, [](LINEBUNDLE& l, LONG v) { l.lColor = v; }, c); }
BOOL GpiSetMix(HPS hps, LONG m) {
    return SetLineField(hps, [](LINEBUNDLE& l, LONG v) { l.usMixMode = (USHORT)v; }, m);
}
BOOL GpiSetLineType(HPS hps, LONG t) {
    return SetLineField(hps, [](LINEBUNDLE& l, LONG v) { l.usType = (USHORT)v; }, t);
}

// This position is where GpiLine starts and one corner of the box in GpiBox.
BOOL GpiSetCurrentPosition(HPS hps, PPOINTL pptlPoint) {
    Guard g(lock);
    PS* ps = FindPS(hps);
    if (!ps || !pptlPoint) return FALSE;
    ps->pos = *pptlPoint;
    return TRUE;
}

BOOL GpiQueryCurrentPosition(HPS hps, PPOINTL pptlPoint) {
    Guard g(lock);
    PS* ps = FindPS(hps);
    if (!ps || !pptlPoint) return FALSE;
    *pptlPoint = ps->pos;
    return TRUE;
}

LONG GpiMove(HPS hps, PPOINTL pptlPoint) { return GpiSetCurrentPosition(hps, pptlPoint) ? GPI_OK : GPI_ERROR; }

// ---- Primitives

// On/off pattern of each line type, one character per pixel.
static const char* LinePattern(USHORT type) {
    switch (type) {
    case LINETYPE_DOT: case LINETYPE_ALTERNATE: return "10";
    case LINETYPE_SHORTDASH: return "11110000";
    case LINETYPE_DASHDOT: return "1111110010";
    case LINETYPE_DOUBLEDOT: return "101000";
    case LINETYPE_LONGDASH: return "1111111100";
    case LINETYPE_DASHDOUBLEDOT: return "11111100101000";
    case LINETYPE_INVISIBLE: return "0";
    default: return "1";
    }
}

// Holds what one drawing call needs. Its step counter runs on from one line to the next, so a dash
// pattern continues round the corners of a box.
struct Pen {
    Target t;
    uint32_t value;
    LONG mix;
    const char* pattern;
    size_t step = 0;
    void Dot(LONG x, LONG y) {
        size_t n = strlen(pattern);
        // The step advances for gaps and clipped pixels too, so clipping does not shift the
        // dashes.
        if (pattern[step++ % n] == '1') Plot(t, x, y, value, mix);
    }
};

static bool MakePen(HPS hps, Pen& pen, PS** out) {
    PS* ps = FindPS(hps);
    if (!ps) return false;
    // The target comes first, because the value of a colour depends on what is drawn on. The lock
    // must be held until the pen is no longer used.
    pen.t = TargetOf(ps);
    pen.value = ValueOfColor(pen.t, ps->line.lColor);
    pen.mix = ps->line.usMixMode;
    pen.pattern = LinePattern(ps->line.usType);
    *out = ps;
    return true;
}

// Bresenham's algorithm for all directions, with dy kept negative. From (0, 0) to (3, 1) err
// starts at 2, and the pixels are (0, 0), (1, 0), (2, 1), (3, 1). last tells whether the end point
// is drawn; equal points give a single dot.
static void DrawLine(Pen& pen, POINTL a, POINTL b, bool last) {
    LONG dx = std::abs(b.x - a.x), dy = -std::abs(b.y - a.y);
    LONG sx = a.x < b.x ? 1 : -1, sy = a.y < b.y ? 1 : -1, err = dx + dy;
    LONG x = a.x, y = a.y;
    for (;;) {
        bool end = x == b.x && y == b.y;
        if (!end || last) pen.Dot(x, y);
        if (end) break;
        LONG e2 = 2 * err;
        if (e2 >= dy) { err += dy; x += sx; }
        if (e2 <= dx) { err += dx; y += sy; }
    }
}

LONG GpiLine(HPS hps, PPOINTL pptlEndPoint) {
    if (!pptlEndPoint) return GPI_ERROR;
    // Comes before the lock, because it asks the window model for the size.
    SyncSurface(hps);
    HWND w = 0;
    {
        Guard g(lock);
        Pen pen;
        PS* ps;
        if (!MakePen(hps, pen, &ps)) return GPI_ERROR;
        DrawLine(pen, ps->pos, *pptlEndPoint, true);
        ps->pos = *pptlEndPoint;
        Changed(pen.t);
        // The window is remembered here, and the hook is called once the lock is released.
        if (pen.t.kind == T_SURFACE) w = pen.t.s->hwnd;
    }
    if (w) NotifyRepaint(w);
    return GPI_OK;
}

// Each outline pixel is drawn exactly once, so an XOR box drawn twice
// leaves the target as it was.
static void BoxOutline(Pen& pen, LONG x0, LONG y0, LONG x1, LONG y1) {
    // A flat box has coinciding sides, and walking all four would draw pixels twice. A single line
    // avoids that.
    if (x0 == x1 || y0 == y1) {
        DrawLine(pen, POINTL{x0, y0}, POINTL{x1, y1}, true);
        return;
    }
    // Each side leaves out the corner drawn by the one before, and the last stops short of the
    // start. For corners (0, 0) and (2, 2) that makes 3 + 2 + 2 + 1 = 8 pixels.
    for (LONG x = x0; x <= x1; x++) pen.Dot(x, y0);
    for (LONG y = y0 + 1; y <= y1; y++) pen.Dot(x1, y);
    for (LONG x = x1 - 1; x >= x0; x--) pen.Dot(x, y1);
    for (LONG y = y1 - 1; y > y0; y--) pen.Dot(x0, y);
}

LONG GpiBox(HPS hps, LONG lControl, PPOINTL pptlPoint, LONG, LONG) {
    if (!pptlPoint || lControl < DRO_FILL || lControl > DRO_OUTLINEFILL) return GPI_ERROR;
    SyncSurface(hps);
    HWND w = 0;
    {
        Guard g(lock);
        Pen pen;
        PS* ps;
        if (!MakePen(hps, pen, &ps)) return GPI_ERROR;
        // The corners may come in any order. Both belong to the box, so the loops below include x1
        // and y1. The current position is not moved.
        LONG x0 = std::min(ps->pos.x, pptlPoint->x), x1 = std::max(ps->pos.x, pptlPoint->x);
        LONG y0 = std::min(ps->pos.y, pptlPoint->y), y1 = std::max(ps->pos.y, pptlPoint->y);
        // Clip the walk to the target so huge boxes cost only what is visible.
        if (x1 - x0 > 1 << 20 || y1 - y0 > 1 << 20) return GPI_ERROR;
        if (lControl & DRO_FILL) {
            for (LONG y = std::max<LONG>(y0, 0); y <= std::min<LONG>(y1, pen.t.cy - 1); y++)
                for (LONG x = std::max<LONG>(x0, 0); x <= std::min<LONG>(x1, pen.t.cx - 1); x++)
                    Plot(pen.t, x, y, pen.value, pen.mix);
        }
        if (lControl & DRO_OUTLINE) BoxOutline(pen, x0, y0, x1, y1);
        Changed(pen.t);
        if (pen.t.kind == T_SURFACE) w = pen.t.s->hwnd;
    }
    if (w) NotifyRepaint(w);
    return GPI_OK;
}

BOOL WinFillRect(HPS hps, PRECTL prcl, LONG lColor) {
    if (!prcl) return FALSE;
    SyncSurface(hps);
    HWND w = 0;
    {
        Guard g(lock);
        PS* ps = FindPS(hps);
        if (!ps) return FALSE;
        Target t = TargetOf(ps);
        uint32_t v = ValueOfColor(t, lColor);
        // Unlike GpiBox, the right and top edges are left out: {0, 0, 10, 5} fills 50 pixels. The
        // clipping here is what allows Write without a range check, and the space's mix mode is
        // not applied.
        LONG x0 = std::max<LONG>(prcl->xLeft, 0), x1 = std::min<LONG>(prcl->xRight, t.cx);
        LONG y0 = std::max<LONG>(prcl->yBottom, 0), y1 = std::min<LONG>(prcl->yTop, t.cy);
        for (LONG y = y0; y < y1; y++)
            for (LONG x = x0; x < x1; x++) Write(t, x, y, v);
        Changed(t);
        if (t.kind == T_SURFACE) w = t.s->hwnd;
    }
    if (w) NotifyRepaint(w);
    return TRUE;
}
