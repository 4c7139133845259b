// Bitmaps: creation from 1, 4, 8 and 24-bit data, selection into memory
// presentation spaces, reading their bits back in any of those depths, and
// copying them onto targets (WinDrawBitmap, GpiBitBlt with stretching).
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include "platform/gpi_target.h"

namespace gpi {

// Rows are padded to whole 32-bit words, so 5 pixels at 24 bits need 120 bits, which round up to 4
// words or 16 bytes. The product is taken in 64 bits so that a wide row cannot overflow it.
static LONG Stride(LONG cx, int bits) { return (LONG)((((int64_t)bits * cx + 31) / 32) * 4); }

// Depth is planes times bits per plane, and a plane count of zero is read as one.
static int InfoBits(const BITMAPINFO2* info) {
    int planes = info->cPlanes ? info->cPlanes : 1;
    return planes * info->cBitCount;
}

static bool ValidBits(int bits) { return bits == 1 || bits == 4 || bits == 8 || bits == 24; }

// Only the BITMAPINFOHEADER2 family (cbFix 16 to 64), uncompressed.
static bool ValidInfo(const BITMAPINFO2* info) {
    // The size is checked before other fields are read, because InfoColors also uses cbFix as the
    // offset of the colour table.
    if (!info || info->cbFix < 16 || info->cbFix > 64) return false;
    // ulCompression ends at byte 20, so a shorter header does not contain it and counts as
    // uncompressed.
    if (info->cbFix >= 20 && info->ulCompression != BCA_UNCOMP) return false;
    return ValidBits(InfoBits(info));
}

// The colours start right after the header the caller declared, so their position follows cbFix
// and not the size of the struct.
static RGB2* InfoColors(const BITMAPINFO2* info) { return (RGB2*)((uint8_t*)info + info->cbFix); }

// Returns the colours as 0xRRGGBB values, or an empty table for 24-bit data, which carries no
// indices.
static std::vector<uint32_t> InfoTable(const BITMAPINFO2* info) {
    int bits = InfoBits(info);
    std::vector<uint32_t> t;
    if (bits > 8) return t;
    ULONG n = 1u << bits;
    // A smaller cclrUsed shortens the table: 8-bit data with cclrUsed 16 yields 16 entries, while
    // zero or 256 yields the full 256.
    if (info->cbFix >= 40 && info->cclrUsed && info->cclrUsed < n) n = info->cclrUsed;
    const RGB2* c = InfoColors(info);
    for (ULONG i = 0; i < n; i++) t.push_back((uint32_t)c[i].bRed << 16 | (uint32_t)c[i].bGreen << 8 | c[i].bBlue);
    return t;
}

static std::vector<uint32_t> DefaultTable(int bits) {
    static const uint32_t vga[16] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080,
                                     0x008080, 0xC0C0C0, 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00,
                                     0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
    if (bits == 1) return {0x000000, 0xFFFFFF};
    if (bits == 4) return std::vector<uint32_t>(vga, vga + 16);
    if (bits == 8) return std::vector<uint32_t>(Dev().defaults, Dev().defaults + 256);
    return {};
}

// A borrowed view of raw rows, read with the bitmap accessors.
static Bitmap RawRows(const uint8_t* data, LONG cx, LONG cy, int bits) {
    Bitmap r;
    r.data = (uint8_t*)data;
    r.cx = cx;
    r.cy = cy;
    r.bits = bits;
    r.stride = Stride(cx, bits);
    return r;
}

// Writes rows [r0, r0 + n) of b from data described by info; colours are
// matched to what b holds (its palette's indices, its colour table or RGB).
static void FillRows(Bitmap* b, LONG r0, LONG n, const uint8_t* data, const BITMAPINFO2* info) {
    int srcBits = InfoBits(info);
    Bitmap src = RawRows(data, b->cx, n, srcBits);
    std::vector<uint32_t> table = InfoTable(info);
    if (srcBits <= 8) {
        uint32_t lut[256] = {};
        bool identity = srcBits == b->bits;
        for (size_t i = 0; i < 256; i++) {
            // Indices beyond the supplied table keep their number when both depths agree, and
            // otherwise become 0.
            if (i >= table.size()) lut[i] = b->bits == 24 ? 0 : (srcBits == b->bits ? (uint32_t)i : 0);
            else if (b->bits == 24) lut[i] = table[i];
            else if (i < b->table.size() && b->table[i] == table[i]) lut[i] = (uint32_t)i;
            else lut[i] = (uint32_t)Nearest(b->table.data(), (int)b->table.size(), table[i]);
            // One entry that maps elsewhere is enough to rule out the plain row copy below. The
            // test before it favours an equal colour at the same position, so a table with
            // duplicate colours can still pass as identity.
            if (lut[i] != i) identity = false;
        }
        for (LONG y = 0; y < n; y++) {
            if (identity) {
                // Depth and width agree here, so both strides are equal and a whole row can be
                // copied, padding included.
                memcpy(b->data + (size_t)(r0 + y) * b->stride, data + (size_t)y * src.stride, (size_t)b->stride);
                continue;
            }
            for (LONG x = 0; x < b->cx; x++) BitmapSet(b, x, r0 + y, lut[BitmapGet(&src, x, y) & 0xFF]);
        }
        return;
    }
    // Remembers the match for a 24-bit colour, so a repeated colour does not search the table
    // again.
    std::unordered_map<uint32_t, uint32_t> cache;
    for (LONG y = 0; y < n; y++)
        for (LONG x = 0; x < b->cx; x++) {
            uint32_t rgb = BitmapGet(&src, x, y);
            if (b->bits == 24) {
                BitmapSet(b, x, r0 + y, rgb);
                continue;
            }
            auto it = cache.find(rgb);
            uint32_t v = it != cache.end() ? it->second
                                           : (cache[rgb] = (uint32_t)Nearest(b->table.data(), (int)b->table.size(), rgb));
            BitmapSet(b, x, r0 + y, v);
        }
}

// Allocates and registers a bitmap under a fresh handle; the caller must hold the lock. On failure
// it returns null and leaves *out unset. The colour table stays empty, so callers fill it for
// depths up to 8.
static Bitmap* NewBitmap(LONG cx, LONG cy, int bits, HBITMAP* out) {
    if (cx <= 0 || cy <= 0 || !ValidBits(bits)) return nullptr;
    int64_t stride = (((int64_t)bits * cx + 31) / 32) * 4;
    // Pixel data is capped at 2^31 bytes. The sum is done in 64 bits, so the check itself cannot
    // wrap.
    if (stride * cy > ((int64_t)1 << 31)) return nullptr;
    // Zeroed memory means a bitmap without initial data starts as index 0, or black at 24 bits.
    uint8_t* data = (uint8_t*)calloc((size_t)(stride * cy), 1);
    if (!data) return nullptr;
    auto* b = new Bitmap;
    b->cx = cx;
    b->cy = cy;
    b->bits = bits;
    b->stride = (LONG)stride;
    b->data = data;
    *out = nextBitmap++;
    bitmaps[*out] = b;
    return b;
}

// rows must already use the padded stride and the bitmap's own row order, since they are copied as
// one block. A null rows leaves the pixels zero.
HBITMAP MakeBitmap(LONG cx, LONG cy, int bits, const uint8_t* rows, const uint32_t* table, int tableSize) {
    Guard g(lock);
    HBITMAP h;
    Bitmap* b = NewBitmap(cx, cy, bits, &h);
    if (!b) return 0;
    // Entries past what the depth can address are dropped: at 4 bits, at most 16 are taken.
    if (bits <= 8) b->table.assign(table, table + std::min(tableSize, 1 << bits));
    if (rows) memcpy(b->data, rows, (size_t)b->stride * cy);
    return h;
}

// Expands the pixels to 0xRRGGBB, tightly packed with no row padding. Indices beyond the colour
// table come out black.
BOOL BitmapToRGB(HBITMAP hbm, std::vector<uint32_t>& rgb, LONG* cx, LONG* cy) {
    Guard g(lock);
    Bitmap* b = FindBitmap(hbm);
    if (!b) return FALSE;
    rgb.resize((size_t)b->cx * b->cy);
    for (LONG y = 0; y < b->cy; y++)
        for (LONG x = 0; x < b->cx; x++) {
            uint32_t v = BitmapGet(b, x, y);
            if (b->bits <= 8) v = v < b->table.size() ? b->table[v] : 0;
            // Bitmap row 0 is the bottom one, while the output starts at the top: with cy 3, row 0
            // lands in output row 2.
            rgb[(size_t)(b->cy - 1 - y) * b->cx + x] = v;
        }
    *cx = b->cx;
    *cy = b->cy;
    return TRUE;
}

// The value a source colour takes in the target: palette surfaces keep
// logical indices (the palette's own index when the colour is there).
static uint32_t MapRGB(const Target& t, uint32_t rgb) {
    if (t.kind == T_SURFACE && t.pal && !t.pal->colors.empty())
        return (uint32_t)Nearest(t.pal->colors.data(), (int)t.pal->colors.size(), rgb);
    return ValueOfRGB(t, rgb);
}

struct Source {
    Bitmap* b = nullptr;    // memory bitmap
    Target t;               // or any target read back through its colours
    LONG cx = 0, cy = 0;
};

// Scales from onto dst by picking one source pixel for each target pixel, without blending.
// Colours are translated to target values first and then combined according to rop. The caller
// holds the lock.
static void Blit(Target& t, const Source& src, RECTL dst, RECTL from, LONG rop) {
    LONG tw = dst.xRight - dst.xLeft, th = dst.yTop - dst.yBottom;
    LONG sw = from.xRight - from.xLeft, sh = from.yTop - from.yBottom;
    // Empty or reversed rectangles draw nothing, which also keeps tw and th from being zero
    // divisors below.
    if (tw <= 0 || th <= 0 || sw <= 0 || sh <= 0) return;
    uint32_t lut[256];
    bool indexed = src.b && src.b->bits <= 8;
    // A source of up to 8 bits has at most 256 values, so they are translated once here instead of
    // per pixel.
    if (indexed) {
        const Bitmap* b = src.b;
        for (size_t i = 0; i < 256; i++) {
            uint32_t rgb = i < b->table.size() ? b->table[i] : 0;
            // The inversion is applied to the colour before mapping, because inverting an index
            // would give an unrelated colour.
            if (rop == ROP_NOTSRCCOPY) rgb ^= 0xFFFFFF;
            // With a shared palette, or an equal colour at the same place, the index is kept as it
            // is. A nearest-colour search could choose another entry of the same colour.
            bool samePal = t.pal && i < t.pal->colors.size() &&
                           ((b->pal && b->pal == t.hpal) || t.pal->colors[i] == rgb) && rop != ROP_NOTSRCCOPY;
            if (t.kind == T_SURFACE && samePal) lut[i] = (uint32_t)i;
            else if (t.kind == T_BITMAP && t.b->bits == 8 && b->pal && t.b->pal == b->pal) lut[i] = (uint32_t)i;
            else lut[i] = MapRGB(t, rgb);
        }
    }
    std::unordered_map<uint32_t, uint32_t> cache;
    // Clipping limits the loops alone. Scaling below still uses the unclipped dst, so a partly
    // hidden image keeps its position and proportions.
    LONG y0 = std::max<LONG>(dst.yBottom, 0), y1 = std::min<LONG>(dst.yTop, t.cy);
    LONG x0 = std::max<LONG>(dst.xLeft, 0), x1 = std::min<LONG>(dst.xRight, t.cx);
    std::vector<LONG> cols;
    // Source columns are worked out once for all rows. With sw 4 and tw 8, the target column at
    // offset 5 reads source offset 5 * 4 / 8 = 2.
    for (LONG x = x0; x < x1; x++) cols.push_back(from.xLeft + (LONG)((int64_t)(x - dst.xLeft) * sw / tw));
    for (LONG y = y0; y < y1; y++) {
        LONG sy = from.yBottom + (LONG)((int64_t)(y - dst.yBottom) * sh / th);
        // Target pixels whose source lies outside the image are left untouched.
        if (sy < 0 || sy >= src.cy) continue;
        for (LONG x = x0; x < x1; x++) {
            LONG sx = cols[(size_t)(x - x0)];
            if (sx < 0 || sx >= src.cx) continue;
            // The display path: 8-bit rows into a window surface.
            if (indexed && src.b->bits == 8 && t.kind == T_SURFACE && rop == ROP_SRCCOPY) {
                const uint8_t* srow = src.b->data + (size_t)sy * src.b->stride;
                uint16_t* drow = &t.s->px[(size_t)y * t.cx];
                for (LONG xx = x; xx < x1; xx++) {
                    LONG c = cols[(size_t)(xx - x0)];
                    if (c >= 0 && c < src.cx) drow[xx] = (uint16_t)lut[srow[c]];
                }
                break;
            }
            uint32_t v;
            if (indexed) {
                v = lut[BitmapGet(src.b, sx, sy) & 0xFF];
            } else {
                // A 24-bit bitmap yields RGB directly; a source without a bitmap is read as a
                // target value and converted back to RGB.
                uint32_t rgb = src.b ? BitmapGet(src.b, sx, sy) : ValueRGB(src.t, Read(src.t, sx, sy));
                if (rop == ROP_NOTSRCCOPY) rgb ^= 0xFFFFFF;
                auto it = cache.find(rgb);
                v = it != cache.end() ? it->second : (cache[rgb] = MapRGB(t, rgb));
            }
            // The XOR works on the target's current value and the translated source value, so the
            // target pixel must be read before it is written.
            if (rop == ROP_SRCINVERT) Write(t, x, y, XorValue(t, Read(t, x, y), v));
            else Write(t, x, y, v);
        }
    }
}

// The right and top edges are exclusive, and the rectangle is clipped to the target. The pattern
// value matters just for the default case.
static void FillWith(Target& t, RECTL r, LONG rop, uint32_t pattern) {
    for (LONG y = std::max<LONG>(r.yBottom, 0); y < std::min<LONG>(r.yTop, t.cy); y++)
        for (LONG x = std::max<LONG>(r.xLeft, 0); x < std::min<LONG>(r.xRight, t.cx); x++) {
            switch (rop) {
            case ROP_DSTINVERT: Write(t, x, y, XorValue(t, Read(t, x, y), InvertMask(t))); break;
            case ROP_ZERO: Write(t, x, y, ValueOfRGB(t, 0)); break;
            case ROP_ONE: Write(t, x, y, ValueOfRGB(t, 0xFFFFFF)); break;
            default: Write(t, x, y, pattern); break;
            }
        }
}

// Orders two opposite corners given in either order: (9,2) and (3,7) become left 3, bottom 2,
// right 9, top 7.
static RECTL Normal(POINTL a, POINTL b) {
    return RECTL{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

// Bumps the surface's serial and hands back its window. Call it with the lock held; *w keeps its
// old value for other targets, so callers start it at 0 and notify once the lock is released.
static void Touch(Target& t, HWND* w) {
    if (t.kind == T_SURFACE) {
        t.s->serial++;
        *w = t.s->hwnd;
    }
}

}  // namespace gpi

using namespace gpi;

HBITMAP GpiCreateBitmap(HPS hps, PBITMAPINFOHEADER2 pbmpNew, ULONG flOptions, PBYTE pbInitData,
                        PBITMAPINFO2 pbmiInfoTable) {
    if (!pbmpNew || pbmpNew->cbFix < 16) return 0;
    int bits = (pbmpNew->cPlanes ? pbmpNew->cPlanes : 1) * pbmpNew->cBitCount;
    // The 2^24 limit lets both sizes be cast to LONG without changing sign.
    if (!ValidBits(bits) || pbmpNew->cx == 0 || pbmpNew->cy == 0 || pbmpNew->cx > (1u << 24) ||
        pbmpNew->cy > (1u << 24))
        return 0;
    bool init = (flOptions & CBM_INIT) && pbInitData;
    if (init && !ValidInfo(pbmiInfoTable)) return 0;
    // FillRows steps through the data using the new bitmap's width, so a differing width in the
    // info would misplace the rows. A width of 0 is not compared.
    if (pbmiInfoTable && pbmiInfoTable->cx != 0 && init && pbmiInfoTable->cx != pbmpNew->cx) return 0;
    Dev();
    Guard g(lock);
    PS* ps = hps ? FindPS(hps) : nullptr;
    if (hps && !ps) return 0;
    Palette* pal = ps && ps->pal ? FindPalette(ps->pal) : nullptr;
    HBITMAP h;
    Bitmap* b = NewBitmap((LONG)pbmpNew->cx, (LONG)pbmpNew->cy, bits, &h);
    if (!b) return 0;
    // A palette selected in the presentation space wins over the supplied table. Its handle is
    // kept too, so that Blit can recognise a shared palette and keep indices.
    if (bits == 8 && pal) {
        b->table = pal->colors;
        b->pal = ps->pal;
    } else if (bits <= 8 && ValidInfo(pbmiInfoTable) && InfoBits(pbmiInfoTable) == bits) {
        b->table = InfoTable(pbmiInfoTable);
    } else if (bits <= 8) {
        b->table = DefaultTable(bits);
    }
    // This has to follow the choice of table, because FillRows matches the incoming colours
    // against it.
    if (init) FillRows(b, 0, b->cy, pbInitData, pbmiInfoTable);
    return h;
}

// Returns the previously selected handle; passing 0 just deselects. The presentation space must
// belong to a memory device context without a window.
HBITMAP GpiSetBitmap(HPS hps, HBITMAP hbm) {
    Guard g(lock);
    PS* ps = FindPS(hps);
    DC* dc = ps ? FindDC(ps->hdc) : nullptr;
    if (!dc || dc->type != OD_MEMORY || dc->hwnd) return HBM_ERROR;
    Bitmap* b = hbm ? FindBitmap(hbm) : nullptr;
    // A bitmap can be selected into one presentation space at a time, though selecting it again
    // into the same one is allowed.
    if (hbm && (!b || (b->selectedIn && b->selectedIn != hps))) return HBM_ERROR;
    HBITMAP old = ps->bmp;
    // The old link is cleared before the new one is set, so reselecting the same bitmap still ends
    // with selectedIn equal to hps.
    if (Bitmap* ob = FindBitmap(old)) ob->selectedIn = 0;
    ps->bmp = hbm;
    if (b) b->selectedIn = hps;
    return old;
}

BOOL GpiDeleteBitmap(HBITMAP hbm) {
    Guard g(lock);
    Bitmap* b = FindBitmap(hbm);
    if (!b) return FALSE;
    // Deleting a selected bitmap is allowed; its presentation space is emptied first so that it
    // does not keep the stale handle.
    if (PS* ps = FindPS(b->selectedIn))
        if (ps->bmp == hbm) ps->bmp = 0;
    bitmaps.erase(hbm);
    free(b->data);
    delete b;
    return TRUE;
}

BOOL GpiQueryBitmapInfoHeader(HBITMAP hbm, PBITMAPINFOHEADER2 pbmpData) {
    Guard g(lock);
    Bitmap* b = FindBitmap(hbm);
    if (!b || !pbmpData || pbmpData->cbFix < 16) return FALSE;
    BITMAPINFOHEADER2 h{};
    h.cbFix = pbmpData->cbFix;
    h.cx = (ULONG)b->cx;
    h.cy = (ULONG)b->cy;
    h.cPlanes = 1;
    h.cBitCount = (USHORT)b->bits;
    h.cbImage = (ULONG)((int64_t)b->stride * b->cy);
    h.cclrUsed = b->bits <= 8 ? (ULONG)b->table.size() : 0;
    // Copies no more than the caller's declared header size. With cbFix 16, the output ends after
    // cBitCount.
    memcpy(pbmpData, &h, std::min<ULONG>(pbmpData->cbFix, sizeof h));
    return TRUE;
}

// Reads rows from the selected bitmap and returns how many are available. The caller's info sets
// the output depth and receives the matching colour table.
LONG GpiQueryBitmapBits(HPS hps, LONG lScanStart, LONG lScans, PBYTE pbBuffer, PBITMAPINFO2 pbmiInfoTable) {
    Guard g(lock);
    PS* ps = FindPS(hps);
    Bitmap* b = ps ? FindBitmap(ps->bmp) : nullptr;
    if (!b || !pbmiInfoTable || pbmiInfoTable->cbFix < 16 || pbmiInfoTable->cbFix > 64 || lScanStart < 0 || lScans < 0)
        return GPI_ALTERROR;
    int outBits = InfoBits(pbmiInfoTable);
    if (!ValidBits(outBits)) return GPI_ALTERROR;
    std::vector<uint32_t> table;
    bool sameIndices = false;
    if (outBits <= 8) {
        // If the bitmap's table fits the requested depth, indices pass through unchanged: 16
        // colours read as 8-bit data keep theirs. A 256-colour table read at 4 bits is matched to
        // the default 16 colours instead.
        if (b->bits <= 8 && b->table.size() <= (1u << outBits)) {
            table = b->table;
            sameIndices = true;
        } else {
            table = DefaultTable(outBits);
        }
        RGB2* c = InfoColors(pbmiInfoTable);
        // The full table for the depth is written, 256 entries at 8 bits, so the caller must
        // provide that much room after the header. Unused entries become black.
        for (size_t i = 0; i < (1u << outBits); i++) {
            uint32_t v = i < table.size() ? table[i] : 0;
            c[i] = RGB2{(BYTE)v, (BYTE)(v >> 8), (BYTE)(v >> 16), 0};
        }
    }
    // With cy 100, start 90 and 20 rows requested, 10 remain; a start past the end gives 0.
    LONG n = std::max<LONG>(0, std::min<LONG>(lScans, b->cy - lScanStart));
    // A null buffer still fills in the colour table and reports the row count.
    if (!pbBuffer) return n;
    LONG outStride = Stride(b->cx, outBits);
    if (outBits == b->bits && (outBits == 24 || sameIndices)) {
        for (LONG y = 0; y < n; y++)
            memcpy(pbBuffer + (size_t)y * outStride, b->data + (size_t)(lScanStart + y) * b->stride, (size_t)outStride);
        return n;
    }
    Bitmap out = RawRows(pbBuffer, b->cx, n, outBits);
    std::unordered_map<uint32_t, uint32_t> cache;
    for (LONG y = 0; y < n; y++) {
        // Clearing the row first gives the padding bytes a defined value, since the pixel loop
        // does not write them.
        memset(pbBuffer + (size_t)y * outStride, 0, (size_t)outStride);
        for (LONG x = 0; x < b->cx; x++) {
            uint32_t v = BitmapGet(b, x, lScanStart + y);
            if (outBits <= 8 && sameIndices) {
                BitmapSet(&out, x, y, v);
                continue;
            }
            uint32_t rgb = b->bits <= 8 ? (v < b->table.size() ? b->table[v] : 0) : v;
            if (outBits == 24) {
                BitmapSet(&out, x, y, rgb);
                continue;
            }
            auto it = cache.find(rgb);
            uint32_t idx = it != cache.end() ? it->second
                                             : (cache[rgb] = (uint32_t)Nearest(table.data(), (int)table.size(), rgb));
            BitmapSet(&out, x, y, idx);
        }
    }
    return n;
}

// The first row in the buffer goes to row lScanStart, and rows past the top are ignored. Returns
// the number of rows stored.
LONG GpiSetBitmapBits(HPS hps, LONG lScanStart, LONG lScans, PBYTE pbBuffer, PBITMAPINFO2 pbmiInfoTable) {
    Guard g(lock);
    PS* ps = FindPS(hps);
    Bitmap* b = ps ? FindBitmap(ps->bmp) : nullptr;
    if (!b || !pbBuffer || !ValidInfo(pbmiInfoTable) || lScanStart < 0 || lScans < 0) return GPI_ALTERROR;
    LONG n = std::max<LONG>(0, std::min<LONG>(lScans, b->cy - lScanStart));
    FillRows(b, lScanStart, n, pbBuffer, pbmiInfoTable);
    return n;
}

BOOL WinDrawBitmap(HPS hpsDst, HBITMAP hbm, PRECTL pwrcSrc, PPOINTL pptlDst, LONG, LONG, ULONG fl) {
    SyncSurface(hpsDst);
    HWND w = 0;
    {
        Guard g(lock);
        PS* ps = FindPS(hpsDst);
        Bitmap* b = FindBitmap(hbm);
        if (!ps || !b) return FALSE;
        Target t = TargetOf(ps);
        RECTL from = pwrcSrc ? *pwrcSrc : RECTL{0, 0, b->cx, b->cy};
        // The source is clamped before the target size is derived, so an unstretched draw shrinks
        // with it: asking for 50 columns of a 40-wide bitmap draws 40.
        from.xLeft = std::max<LONG>(from.xLeft, 0);
        from.yBottom = std::max<LONG>(from.yBottom, 0);
        from.xRight = std::min<LONG>(from.xRight, b->cx);
        from.yTop = std::min<LONG>(from.yTop, b->cy);
        RECTL dst;
        if (fl & DBM_STRETCH) {
            if (!pptlDst) return FALSE;
            // With DBM_STRETCH the pointer must refer to a whole RECTL, not a single point.
            dst = *(const RECTL*)pptlDst;
        } else {
            POINTL at = pptlDst ? *pptlDst : POINTL{0, 0};
            dst = RECTL{at.x, at.y, at.x + (from.xRight - from.xLeft), at.y + (from.yTop - from.yBottom)};
        }
        Source src;
        src.b = b;
        src.cx = b->cx;
        src.cy = b->cy;
        Blit(t, src, dst, from, ROP_SRCCOPY);
        // The inversion runs over dst after the copy, so it acts on the pixels just drawn.
        if (fl & DBM_INVERT) FillWith(t, dst, ROP_DSTINVERT, 0);
        Touch(t, &w);
    }
    // The guard's scope has ended by now, so the notification is sent after this function has
    // released the lock.
    if (w) NotifyRepaint(w);
    return TRUE;
}

// The first two points give the target rectangle, the third the source corner, and an optional
// fourth the opposite source corner, which allows stretching.
LONG GpiBitBlt(HPS hpsTarget, HPS hpsSource, LONG lCount, PPOINTL aptlPoints, LONG lRop, ULONG) {
    if (!aptlPoints || lCount < 2 || lCount > 4) return GPI_ERROR;
    bool usesSource = lRop == ROP_SRCCOPY || lRop == ROP_SRCINVERT || lRop == ROP_NOTSRCCOPY;
    bool noSource = lRop == ROP_DSTINVERT || lRop == ROP_ZERO || lRop == ROP_ONE || lRop == ROP_PATCOPY;
    if (!usesSource && !noSource) return GPI_ERROR;
    // Operations that read a source need at least its corner, while the others manage with two
    // points.
    if (usesSource && lCount < 3) return GPI_ERROR;
    SyncSurface(hpsTarget);
    if (usesSource) SyncSurface(hpsSource);
    HWND w = 0;
    {
        Guard g(lock);
        PS* tps = FindPS(hpsTarget);
        if (!tps) return GPI_ERROR;
        Target t = TargetOf(tps);
        RECTL dst = Normal(aptlPoints[0], aptlPoints[1]);
        if (noSource) {
            // The pattern for ROP_PATCOPY is the current line colour, used as a solid fill.
            FillWith(t, dst, lRop, ValueOfColor(t, tps->line.lColor));
        } else {
            PS* sps = FindPS(hpsSource);
            if (!sps) return GPI_ERROR;
            Source src;
            // A selected bitmap is read directly, which lets Blit use its indices and palette;
            // otherwise the source's own target is read back through its colours.
            src.b = FindBitmap(sps->bmp);
            if (src.b) {
                src.cx = src.b->cx;
                src.cy = src.b->cy;
            } else {
                src.t = TargetOf(sps);
                if (src.t.kind == T_NONE) return GPI_ERROR;
                src.cx = src.t.cx;
                src.cy = src.t.cy;
            }
            RECTL from;
            if (lCount == 4) {
                from = Normal(aptlPoints[2], aptlPoints[3]);
            } else {
                // With three points the source takes the target's size, so scaling is 1:1: a 20 by
                // 10 target and a corner at (5,5) read up to (25,15), exclusive.
                from = RECTL{aptlPoints[2].x, aptlPoints[2].y, aptlPoints[2].x + (dst.xRight - dst.xLeft),
                             aptlPoints[2].y + (dst.yTop - dst.yBottom)};
            }
            Blit(t, src, dst, from, lRop);
        }
        Touch(t, &w);
    }
    if (w) NotifyRepaint(w);
    return GPI_OK;
}
