// The 256-colour palette device and logical palettes: creation, selection,
// queries and realization (which logical colour lands in which device slot).
#include <algorithm>
#include <cstring>
#include <mutex>
#include "platform/gpi_internal.h"
#include "platform/pmwin.h"

namespace gpi {

// Emulates a display device with 256 colour slots and keeps the logical palettes that programs
// load into it. The device is filled once, on first use, with the reserved system colours and a
// general set of others. GpiCreatePalette stores a palette under a handle and GpiSelectPalette
// ties it to a presentation space, but its colours reach the device only when WinRealizePalette
// assigns slots and records the index-to-slot map in the window's surface. SurfaceColor reads
// pixels through that map, so new device colours show without rewriting pixels. The Gpi calls hold
// lock while they use the palette table.
std::recursive_mutex lock;
// Owns the Palette objects: an entry lives from GpiCreatePalette until GpiDeletePalette erases and
// deletes it.
static std::map<HPAL, Palette*> palettes;
static HPAL nextPalette = 0x50000001;
static Device device;
static std::once_flag deviceOnce;

// Reserved colours: the distinct system colours, in query order, as the
// program's own reserved-colour capture sees them.
static int QueryReservedColors(uint32_t* out) {
    int n = 0;
    for (LONG i = SYSCLR_SHADOWHILITEBGND; i <= SYSCLR_HELPHILITE; i++) {
        uint32_t c = (uint32_t)WinQuerySysColor(HWND_DESKTOP, i, 0) & 0xFFFFFF;
        // Searches only the n colours stored so far. The caller's array needs room for one entry
        // per index in the range, because no size is checked here.
        if (std::find(out, out + n, c) == out + n) out[n++] = c;
    }
    return n;
}

// Reserved colours sit at both ends of the device palette (black at 0 and
// white at 255 when they are among them); the free slots between them
// hold a 6x6x6 colour cube and then a grey ramp, skipping any colour that
// is already present.
static void SetUpDevice() {
    uint32_t res[64];
    int n = QueryReservedColors(res);
    Device& d = device;
    memset(d.reserved, 0, sizeof d.reserved);
    std::vector<uint32_t> rest;
    bool black = false, white = false;
    for (int i = 0; i < n; i++) {
        if (res[i] == 0) black = true;
        else if (res[i] == 0xFFFFFF) white = true;
        else rest.push_back(res[i]);
    }
    int lo = 0, hi = 255;
    if (black) { d.defaults[lo] = 0; d.reserved[lo++] = true; }
    if (white) { d.defaults[hi] = 0xFFFFFF; d.reserved[hi--] = true; }
    // The other reserved colours are split between the two ends, the low end taking the odd one.
    // With black, white and five more, slots 1 to 3 get the first three and slots 254 and 253 the
    // last two.
    size_t half = (rest.size() + 1) / 2;
    for (size_t i = 0; i < rest.size(); i++) {
        int slot = i < half ? lo++ : hi--;
        d.defaults[slot] = rest[i];
        d.reserved[slot] = true;
    }
    d.reservedCount = n;
    std::vector<uint32_t> used(res, res + n);
    auto present = [&](uint32_t c) { return std::find(used.begin(), used.end(), c) != used.end(); };
    std::vector<uint32_t> fill;
    int freeCount = 256 - n;
    for (int r = 0; r < 6 && (int)fill.size() < freeCount; r++)
        for (int g = 0; g < 6 && (int)fill.size() < freeCount; g++)
            for (int b = 0; b < 6 && (int)fill.size() < freeCount; b++) {
                // Six levels per channel, 51 apart, run from 0 to 255: r=1, g=2, b=5 gives
                // 0x3366FF.
                uint32_t c = (uint32_t)(r * 51) << 16 | (uint32_t)(g * 51) << 8 | (uint32_t)(b * 51);
                if (!present(c)) { fill.push_back(c); used.push_back(c); }
            }
    // Each pass halves the step, so the greys stay evenly spread wherever the free slots run out:
    // first 16, 32 up to 240, then 8, 24, 40 and so on, as the multiples of 16 are already
    // present.
    for (int step = 16; step >= 1 && (int)fill.size() < freeCount; step /= 2)
        for (int v = step; v < 256 && (int)fill.size() < freeCount; v += step) {
            uint32_t c = (uint32_t)v << 16 | (uint32_t)v << 8 | (uint32_t)v;
            if (!present(c)) { fill.push_back(c); used.push_back(c); }
        }
    size_t k = 0;
    for (int s = 0; s < 256; s++)
        if (!d.reserved[s]) d.defaults[s] = k < fill.size() ? fill[k++] : 0;
    // The device starts out showing the defaults. Afterwards Realize changes hw only, while
    // defaults stays as the reference for restoring reserved slots.
    memcpy(d.hw, d.defaults, sizeof d.hw);
    d.ready = true;
}

// Sets the device up on the first call, whichever thread makes it. The entry points below that
// need the device call this before they take lock, so that the system colour queries do not run
// inside their own guard.
Device& Dev() {
    std::call_once(deviceOnce, SetUpDevice);
    return device;
}

// Squared distance in RGB. The largest value, black to white, is 3 * 255 * 255 = 195075, well
// below the 1 << 30 that the searches start from.
static inline int Dist(uint32_t a, uint32_t b) {
    int dr = (int)(a >> 16 & 0xFF) - (int)(b >> 16 & 0xFF);
    int dg = (int)(a >> 8 & 0xFF) - (int)(b >> 8 & 0xFF);
    int db = (int)(a & 0xFF) - (int)(b & 0xFF);
    return dr * dr + dg * dg + db * db;
}

// On a tie the lowest index wins, because only a strictly smaller distance replaces the best. An
// empty table gives 0.
int Nearest(const uint32_t* colors, int n, uint32_t rgb) {
    int best = 0, bestD = 1 << 30;
    for (int i = 0; i < n; i++) {
        int d = Dist(colors[i], rgb);
        if (d < bestD) { bestD = d; best = i; if (d == 0) break; }
    }
    return best;
}

int NearestDeviceSlot(uint32_t rgb) { return Nearest(Dev().hw, 256, rgb & 0xFFFFFF); }

// With SURF_DEVICE set, the low byte of v is a device slot. Otherwise it is a logical index: on a
// realized surface index 5 with map[5] = 20 shows hw[20], and on others it shows the surface's own
// drawColors[5].
uint32_t SurfaceColor(const Surface& s, uint16_t v) {
    if (v & SURF_DEVICE) return device.hw[v & 0xFF];
    return s.realized ? device.hw[s.map[v & 0xFF]] : s.drawColors[v & 0xFF];
}

// Call with lock held and use the result only while holding it, since GpiDeletePalette frees the
// object under the same lock.
Palette* FindPalette(HPAL h) {
    auto it = palettes.find(h);
    return it == palettes.end() ? nullptr : it->second;
}

// Places the palette's colours in the device; returns the number of device
// slots whose colour changed. Exact matches of reserved colours use those
// slots, repeated colours share a slot, the rest take the free slots in
// order; with LCOL_OVERRIDE_DEFAULT_COLORS the reserved slots no entry
// matched are taken next. Entries left over show the nearest colour the
// device then holds for this palette.
static int Realize(const Palette& p, uint8_t* map) {
    Device& d = Dev();
    uint32_t hw[256];
    memcpy(hw, d.hw, sizeof hw);
    // The reserved colours come back whenever a palette is realized; only an
    // overriding palette may take their slots again.
    for (int s = 0; s < 256; s++)
        if (d.reserved[s]) hw[s] = d.defaults[s];
    // mine marks slots given to this palette's own colours; matched marks reserved slots that an
    // entry hits exactly and that must therefore not be overridden.
    bool mine[256] = {}, matched[256] = {};
    std::map<uint32_t, int> seen;
    std::vector<int> freeSlots, pending;
    for (int s = 0; s < 256; s++)
        if (!d.reserved[s]) freeSlots.push_back(s);
    size_t nextFree = 0;
    int n = (int)std::min<size_t>(p.colors.size(), 256);
    for (int i = 0; i < n; i++) {
        uint32_t c = p.colors[i];
        int slot = -1;
        for (int s = 0; s < 256 && slot < 0; s++)
            if (d.reserved[s] && d.defaults[s] == c) slot = s;
        if (slot >= 0) { matched[slot] = true; map[i] = (uint8_t)slot; continue; }
        auto it = seen.find(c);
        if (it != seen.end()) { map[i] = (uint8_t)it->second; continue; }
        if (nextFree < freeSlots.size()) {
            slot = freeSlots[nextFree++];
            hw[slot] = c;
            mine[slot] = true;
            seen[c] = slot;
            map[i] = (uint8_t)slot;
        } else {
            // Reserved slots are not handed out yet, because a later entry may still match one
            // exactly. With 20 reserved colours and 256 distinct others, 236 entries get free
            // slots and 20 wait here.
            pending.push_back(i);
        }
    }
    std::vector<int> left;
    for (size_t k = 0; k < pending.size(); k++) {
        int i = pending[k];
        uint32_t c = p.colors[i];
        // An equal colour earlier in pending may have received a slot in this same loop.
        auto it = seen.find(c);
        if (it != seen.end()) { map[i] = (uint8_t)it->second; continue; }
        int slot = -1;
        if (p.options & LCOL_OVERRIDE_DEFAULT_COLORS)
            for (int s = 0; s < 256 && slot < 0; s++)
                if (d.reserved[s] && !matched[s] && !mine[s]) slot = s;
        if (slot < 0) { left.push_back(i); continue; }
        hw[slot] = c;
        mine[slot] = true;
        seen[c] = slot;
        map[i] = (uint8_t)slot;
    }
    for (int i : left) {
        int best = -1, bestD = 1 << 30;
        for (int s = 0; s < 256; s++) {
            // A free slot that is not mine still holds a colour from an earlier palette and is
            // left out, since this palette has no claim on it.
            bool usable = mine[s] || (d.reserved[s] && hw[s] == d.defaults[s]);
            if (!usable) continue;
            int dd = Dist(hw[s], p.colors[i]);
            if (dd < bestD) { bestD = dd; best = s; }
        }
        map[i] = (uint8_t)(best < 0 ? 0 : best);
    }
    // Indices past the palette's end show its last colour: with 16 entries, map[16] to map[255]
    // repeat map[15].
    for (int i = n; i < 256; i++) map[i] = map[n > 0 ? n - 1 : 0];
    int changed = 0;
    for (int s = 0; s < 256; s++)
        if (hw[s] != d.hw[s]) changed++;
    memcpy(d.hw, hw, sizeof hw);
    return changed;
}

}  // namespace gpi

using namespace gpi;

HPAL GpiCreatePalette(HAB, ULONG flOptions, ULONG ulFormat, ULONG ulCount, PULONG aulTable) {
    Dev();
    if (!aulTable || ulCount == 0) return 0;
    auto* p = new Palette;
    p->options = flOptions;
    // These formats list plain colours from index 0 on. The mask clears the top byte, so that
    // entries compare equal to device colours in Realize.
    if (ulFormat == LCOLF_CONSECRGB || ulFormat == LCOLF_RGB || ulFormat == LCOLF_DEFAULT) {
        if (ulCount > 256) { delete p; return 0; }
        for (ULONG i = 0; i < ulCount; i++) p->colors.push_back(aulTable[i] & 0xFFFFFF);
    } else if (ulFormat == LCOLF_INDRGB) {  // index, colour pairs
        if (ulCount % 2 || ulCount > 512) { delete p; return 0; }
        for (ULONG i = 0; i < ulCount; i += 2) {
            ULONG idx = aulTable[i];
            if (idx > 255) { delete p; return 0; }
            // Indices may come in any order and leave gaps, which stay black: a lone pair for
            // index 3 makes a palette of four entries. When an index is repeated, the last pair
            // wins.
            if (p->colors.size() <= idx) p->colors.resize(idx + 1, 0);
            p->colors[idx] = aulTable[i + 1] & 0xFFFFFF;
        }
    } else {
        delete p;
        return 0;
    }
    Guard g(lock);
    HPAL h = nextPalette++;
    palettes[h] = p;
    return h;
}

// Only records the choice and returns the previous handle. A handle of 0 selects no logical
// palette, which makes WinRealizePalette put the surface back on its own colours.
HPAL GpiSelectPalette(HPS hps, HPAL hpal) {
    Guard g(lock);
    PS* ps = FindPS(hps);
    if (!ps || (hpal && !FindPalette(hpal))) return PAL_ERROR;
    HPAL old = ps->pal;
    ps->pal = hpal;
    return old;
}

HPAL GpiQueryPalette(HPS hps) {
    Guard g(lock);
    PS* ps = FindPS(hps);
    return ps ? ps->pal : PAL_ERROR;
}

BOOL GpiDeletePalette(HPAL hpal) {
    Guard g(lock);
    Palette* p = FindPalette(hpal);
    if (!p) return FALSE;
    // Comes before the erase, while the handle still resolves, so that no presentation space is
    // left naming a deleted palette.
    DeselectPaletteEverywhere(hpal);
    palettes.erase(hpal);
    delete p;
    return TRUE;
}

// Returns the size of the whole palette, not the number copied, so a null array just asks for the
// size. Start 250 with count 20 on 256 colours copies 6 and returns 256. Without any palette the
// device defaults are reported.
LONG GpiQueryPaletteInfo(HPAL hpal, HPS hps, ULONG, ULONG ulStart, ULONG ulCount, PULONG aulArray) {
    Dev();
    Guard g(lock);
    const uint32_t* colors;
    ULONG size;
    if (!hpal) {
        PS* ps = FindPS(hps);
        if (!ps) return (LONG)PAL_ERROR;
        hpal = ps->pal;
    }
    if (hpal) {
        Palette* p = FindPalette(hpal);
        if (!p) return (LONG)PAL_ERROR;
        colors = p->colors.data();
        size = (ULONG)p->colors.size();
    } else {
        colors = device.defaults;
        size = 256;
    }
    for (ULONG i = 0; aulArray && i < ulCount && ulStart + i < size; i++) aulArray[i] = colors[ulStart + i];
    return (LONG)size;
}

BOOL GpiSetPaletteEntries(HPAL hpal, ULONG ulFormat, ULONG ulStart, ULONG ulCount, const ULONG* aulTable) {
    Guard g(lock);
    Palette* p = FindPalette(hpal);
    // The sum is taken in 64 bits, so that a huge start plus count cannot wrap round and pass the
    // limit.
    if (!p || !aulTable || ulFormat != LCOLF_CONSECRGB || ulStart + (uint64_t)ulCount > 256) return FALSE;
    // Writing past the end grows the palette: 4 entries from index 20 on a 16-colour palette give
    // 24 colours, with 16 to 19 black. The device shows the changes at the next realization.
    if (p->colors.size() < ulStart + ulCount) p->colors.resize(ulStart + ulCount, 0);
    for (ULONG i = 0; i < ulCount; i++) p->colors[ulStart + i] = aulTable[i] & 0xFFFFFF;
    return TRUE;
}

LONG GpiQueryRealColors(HPS hps, ULONG flOptions, LONG lStart, LONG lCount, PLONG alColors) {
    Dev();
    Guard g(lock);
    if (!FindPS(hps) || lStart < 0 || lCount < 0 || !alColors) return 0;
    const uint32_t* src = (flOptions & LCOLOPT_REALIZED) ? device.hw : device.defaults;
    LONG n = 0;
    for (; n < lCount && lStart + n < 256; n++) alColors[n] = (LONG)src[lStart + n];
    return n;
}

LONG WinRealizePalette(HWND hwnd, HPS hps, PULONG) {
    Dev();
    int changed = 0;
    HWND self = 0;
    {
        Guard g(lock);
        PS* ps = FindPS(hps);
        if (!ps) return (LONG)PAL_ERROR;
        DC* dc = FindDC(ps->hdc);
        // The window behind the presentation space's device context takes precedence over the hwnd
        // argument.
        self = dc && dc->hwnd ? dc->hwnd : hwnd;
        Surface* s = FindSurface(self);
        Palette* p = ps->pal ? FindPalette(ps->pal) : nullptr;
        if (p) {
            uint8_t map[256];
            changed = Realize(*p, map);
            if (s) {
                memcpy(s->map, map, sizeof map);
                s->realized = true;
                s->serial++;
            }
        } else if (s) {
            // With no palette selected, SurfaceColor goes back to drawColors. The device colours
            // stay as they are, so changed remains 0.
            s->realized = false;
            s->serial++;
        }
    }
    // The slots are shared, so other windows may now show wrong colours and are asked to realize
    // again. The window just handled is left out, or it would answer its own change. The guard
    // above has already been released here.
    if (changed) {
        for (HWND w : SurfaceWindows())
            if (w != hwnd && w != self) WinPostMsg(w, WM_REALIZEPALETTE, MPVOID, MPVOID);
    }
    NotifyRepaint(changed ? 0 : self);
    return changed;
}
