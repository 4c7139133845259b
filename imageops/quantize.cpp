// 24-to-8-bit conversion: exact palette test, fixed 3-3-2 palette with
// error diffusion, median cut over a 5-bit histogram with error diffusion,
// and ppmquant (median cut over the exact colours, nearest-colour mapping).
#include "imageops/quantize.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "imageops/dither.h"
#include "imageops/nearest.h"
#include "imageops/quantize_hq.h"

namespace {

// ---------------------------------------------------------------------------
// Shared working storage (the conversion is not re-entrant).

int32_t histogram5[32][32][32];  // pixel counts, later the inverse colour map

// FsRoundTable: e*k/16 rounded to nearest, halves away from zero, for the
// weights 1, 3, 5, 7, indexed by e + 256 for e in -256..255.
int32_t fsRound[4][512];
bool fsRoundReady;

void InitFsRound() {
    if (fsRoundReady) return;
    const int weights[4] = {1, 3, 5, 7};
    for (int t = 0; t < 4; t++)
        for (int e = -256; e < 256; e++) {
            int v = (std::abs(e) * weights[t] + 8) / 16;
            fsRound[t][e + 256] = e < 0 ? -v : v;
        }
    fsRoundReady = true;
}

inline int Clamp255(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// Floyd-Steinberg over the rows in buffer order, left to right: 7/16 to the
// right, 3/16 below left, 5/16 below, 1/16 below right, nothing beyond the
// picture's edges. pick(r, g, b) gives the colour index of a clamped pixel.
// Returns 1 when the rows cannot be allocated.
//
// The shares are gathered in registers and each cell of the next row is
// written once: after pixel x, cell x-1 is complete (its 1/16 from x-2, 5/16
// from x-1 and 3/16 from x).
template <typename Pick>
int DiffuseErrors(const uchar* rgb, int width, int height, uchar* out, const uchar* red, const uchar* green,
                  const uchar* blue, Pick pick) {
    // One spare cell in front of each row takes the below-left share of x = 0.
    size_t rowBytes = ((size_t)width + 1) * 3 * sizeof(int32_t);
    int32_t* cur = (int32_t*)malloc(rowBytes);
    int32_t* next = (int32_t*)malloc(rowBytes);
    if (!cur || !next) {
        free(cur);
        free(next);
        return 1;
    }
    InitFsRound();
    const int32_t* t1 = fsRound[0] + 256;
    const int32_t* t3 = fsRound[1] + 256;
    const int32_t* t5 = fsRound[2] + 256;
    const int32_t* t7 = fsRound[3] + 256;
    const int64_t rowLen = (int64_t)width * 3;
    for (int64_t k = 0; k < rowLen; k++) cur[3 + k] = rgb[k];
    for (int y = 0; y < height; y++) {
        // The last row's shares below go into the unused next row.
        if (y + 1 < height) {
            const uchar* src = rgb + (int64_t)(y + 1) * rowLen;
            for (int64_t k = 0; k < rowLen; k++) next[3 + k] = src[k];
        }
        const int32_t* c = cur + 3;
        int32_t* n = next + 3;
        uchar* o = out + (int64_t)y * width;
        int rightR = 0, rightG = 0, rightB = 0;  // 7/16 for pixel x
        int herR = 0, herG = 0, herB = 0;        // gathered for cell x-1 below
        int farR = 0, farG = 0, farB = 0;        // 1/16 from pixel x-1 for cell x
        for (int x = 0; x < width; x++, c += 3, n += 3) {
            int r = Clamp255(c[0] + rightR), g = Clamp255(c[1] + rightG), b = Clamp255(c[2] + rightB);
            int i = pick(r, g, b);
            o[x] = (uchar)i;
            int er = r - red[i], eg = g - green[i], eb = b - blue[i];
            rightR = t7[er], rightG = t7[eg], rightB = t7[eb];
            n[-3] += herR + t3[er];
            n[-2] += herG + t3[eg];
            n[-1] += herB + t3[eb];
            herR = farR + t5[er], herG = farG + t5[eg], herB = farB + t5[eb];
            farR = t1[er], farG = t1[eg], farB = t1[eb];
        }
        n[-3] += herR;
        n[-2] += herG;
        n[-1] += herB;
        std::swap(cur, next);
    }
    free(cur);
    free(next);
    return 0;
}

// ---------------------------------------------------------------------------
// QuickCheck: exact palette when there are at most maxColors colours.

const uint32_t NoKey = 0xFFFFFFFFu;

struct SmallColorSet {
    uint32_t key[4096];
    uchar index[4096];
};

inline uint32_t PackedAt(const uchar* p) { return (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2]; }
inline unsigned SmallSlot(uint32_t key) { return (key * 2654435761u) >> 20; }

// Position of key in the set, inserting it when absent; -1 when absent and
// full. The set holds at most 256 keys in 4096 slots, so a probe rarely
// goes past the first slot.
inline int FindOrAdd(SmallColorSet* s, uint32_t key, int* n, int limit) {
    unsigned h = SmallSlot(key);
    while (s->key[h] != NoKey) {
        if (s->key[h] == key) return (int)h;
        h = (h + 1) & 4095;
    }
    if (*n >= limit) return -1;
    s->key[h] = key;
    ++*n;
    return (int)h;
}

}  // namespace

bool QuickCheck(const uchar* rgb, int64_t pixels, uchar* red, uchar* green, uchar* blue, uchar* out,
                int maxColors) {
    int limit = std::min(maxColors, 256);
    SmallColorSet set;
    memset(set.key, 0xFF, sizeof set.key);
    int n = 0;
    for (int64_t i = 0; i < pixels; i++)
        if (FindOrAdd(&set, PackedAt(rgb + 3 * i), &n, limit) < 0) return false;
    // The map is the set in ascending packed order.
    uint32_t sorted[256];
    int k = 0;
    for (int h = 0; h < 4096; h++)
        if (set.key[h] != NoKey) sorted[k++] = set.key[h];
    std::sort(sorted, sorted + n);
    for (int i = 0; i < n; i++) {
        int h = FindOrAdd(&set, sorted[i], &k, limit);
        set.index[h] = (uchar)i;
        red[i] = (uchar)(sorted[i] >> 16);
        green[i] = (uchar)(sorted[i] >> 8);
        blue[i] = (uchar)sorted[i];
    }
    for (int64_t i = 0; i < pixels; i++) out[i] = set.index[FindOrAdd(&set, PackedAt(rgb + 3 * i), &k, limit)];
    return true;
}

// ---------------------------------------------------------------------------
// Quant332Dither: fixed 3-3-2 palette, error diffusion.
//
// Each channel's index bits and error depend on that channel alone, so the
// clamp, the truncation to the palette level, the error and its 7/16 share
// for the right neighbour come from one table lookup per channel, indexed
// by the unclamped value. Errors never exceed 63 in size (the largest gap
// between a value and its truncated level), so a value is the source byte
// plus at most 9/16 * 63 from above and 7/16 * 63 from the left: well
// inside the table's -1024..1023.

namespace {

struct Fold332 {
    int32_t share7;  // 7/16 of the error, rounded
    int16_t error;   // clamped value - palette level
    uint8_t bits;    // the channel's index bits
};

const int FoldLow = -1024, FoldSize = 2048;
Fold332 fold332[3][FoldSize];

void FillFold332(const uchar* red, const uchar* green, const uchar* blue) {
    for (int k = 0; k < FoldSize; k++) {
        int v = Clamp255(k + FoldLow);
        int br = v & 0xE0, bg = (v & 0xE0) >> 3, bb = (v & 0xC0) >> 6;
        int er = v - red[br], eg = v - green[bg], eb = v - blue[bb];
        fold332[0][k] = {fsRound[3][er + 256], (int16_t)er, (uint8_t)br};
        fold332[1][k] = {fsRound[3][eg + 256], (int16_t)eg, (uint8_t)bg};
        fold332[2][k] = {fsRound[3][eb + 256], (int16_t)eb, (uint8_t)bb};
    }
}

}  // namespace

int Quant332Dither(const uchar* rgb, int width, int height, uchar* out, uchar* red, uchar* green, uchar* blue) {
    for (int i = 0; i < 256; i++) {
        red[i] = (uchar)(((i & 0xE0) * 255 + 112) / 224);
        green[i] = (uchar)((((i << 3) & 0xE0) * 255 + 112) / 224);
        blue[i] = (uchar)((((i << 6) & 0xC0) * 255 + 96) / 192);
    }
    // Rows with a spare cell at each end for the shares beyond the edges.
    size_t rowBytes = ((size_t)width + 2) * 3 * sizeof(int32_t);
    int32_t* cur = (int32_t*)malloc(rowBytes);
    int32_t* next = (int32_t*)malloc(rowBytes);
    if (!cur || !next) {
        free(cur);
        free(next);
        return 1;
    }
    InitFsRound();
    FillFold332(red, green, blue);
    const int32_t* t1 = fsRound[0] + 256;
    const int32_t* t3 = fsRound[1] + 256;
    const int32_t* t5 = fsRound[2] + 256;
    const Fold332* fr = fold332[0] - FoldLow;
    const Fold332* fg = fold332[1] - FoldLow;
    const Fold332* fb = fold332[2] - FoldLow;
    const int64_t rowLen = (int64_t)width * 3;
    for (int64_t k = 0; k < rowLen; k++) cur[3 + k] = rgb[k];
    for (int y = 0; y < height; y++) {
        // The last row's shares below go into the unused next row.
        if (y + 1 < height) {
            const uchar* src = rgb + (int64_t)(y + 1) * rowLen;
            for (int64_t k = 0; k < rowLen; k++) next[3 + k] = src[k];
        }
        const int32_t* c = cur + 3;
        int32_t* n = next + 3;
        uchar* o = out + (int64_t)y * width;
        int rightR = 0, rightG = 0, rightB = 0;
        for (int x = 0; x < width; x++, c += 3, n += 3) {
            const Fold332& R = fr[c[0] + rightR];
            const Fold332& G = fg[c[1] + rightG];
            const Fold332& B = fb[c[2] + rightB];
            rightR = R.share7, rightG = G.share7, rightB = B.share7;
            o[x] = (uchar)(R.bits | G.bits | B.bits);
            int er = R.error, eg = G.error, eb = B.error;
            n[-3] += t3[er], n[-2] += t3[eg], n[-1] += t3[eb];
            n[0] += t5[er], n[1] += t5[eg], n[2] += t5[eb];
            n[3] += t1[er], n[4] += t1[eg], n[5] += t1[eb];
        }
        std::swap(cur, next);
    }
    free(cur);
    free(next);
    return 0;
}

namespace {

// ---------------------------------------------------------------------------
// MedianCutDither: median cut over the 5-bit histogram.

struct HistBox {
    HistBox* next;
    HistBox* prev;
    int32_t rmin, rmax, gmin, gmax, bmin, bmax;
    int32_t total;
};

const int MaxBoxes = 255;

struct BoxLists {
    HistBox pool[MaxBoxes];
    HistBox* freeList;
    HistBox* used;
};

HistBox* TakeFreeBox(BoxLists* L) {
    HistBox* b = L->freeList;
    L->freeList = b->next;
    if (L->freeList) L->freeList->prev = nullptr;
    b->prev = nullptr;
    b->next = L->used;
    if (L->used) L->used->prev = b;
    L->used = b;
    return b;
}

// Counts every pixel's 5-bit cell and bounds the first box by the cells used.
void FillHistogram5(const uchar* rgb, int64_t pixels, HistBox* box) {
    memset(histogram5, 0, sizeof histogram5);
    int32_t* h = &histogram5[0][0][0];
    for (int64_t i = 0; i < pixels; i++) {
        const uchar* p = rgb + 3 * i;
        h[(p[0] >> 3) << 10 | (p[1] >> 3) << 5 | (p[2] >> 3)]++;
    }
    int lo[3] = {999, 999, 999}, hi[3] = {-1, -1, -1};
    for (int r = 0; r < 32; r++)
        for (int g = 0; g < 32; g++)
            for (int b = 0; b < 32; b++) {
                if (histogram5[r][g][b] == 0) continue;
                const int v[3] = {r, g, b};
                for (int a = 0; a < 3; a++) {
                    lo[a] = std::min(lo[a], v[a]);
                    hi[a] = std::max(hi[a], v[a]);
                }
            }
    box->rmin = lo[0], box->rmax = hi[0];
    box->gmin = lo[1], box->gmax = hi[1];
    box->bmin = lo[2], box->bmax = hi[2];
    box->total = (int32_t)pixels;
}

bool AnyInBox(int r0, int r1, int g0, int g1, int b0, int b1) {
    for (int r = r0; r <= r1; r++)
        for (int g = g0; g <= g1; g++)
            for (int b = b0; b <= b1; b++)
                if (histogram5[r][g][b] != 0) return true;
    return false;
}

// Tightens each axis, red first, to the slices holding any pixel.
void ShrinkBox(HistBox* x) {
    if (x->rmin < x->rmax) {
        for (int r = x->rmin; r <= x->rmax; r++)
            if (AnyInBox(r, r, x->gmin, x->gmax, x->bmin, x->bmax)) {
                x->rmin = r;
                break;
            }
        if (x->rmin < x->rmax)
            for (int r = x->rmax; r >= x->rmin; r--)
                if (AnyInBox(r, r, x->gmin, x->gmax, x->bmin, x->bmax)) {
                    x->rmax = r;
                    break;
                }
    }
    if (x->gmin < x->gmax) {
        for (int g = x->gmin; g <= x->gmax; g++)
            if (AnyInBox(x->rmin, x->rmax, g, g, x->bmin, x->bmax)) {
                x->gmin = g;
                break;
            }
        if (x->gmin < x->gmax)
            for (int g = x->gmax; g >= x->gmin; g--)
                if (AnyInBox(x->rmin, x->rmax, g, g, x->bmin, x->bmax)) {
                    x->gmax = g;
                    break;
                }
    }
    if (x->bmin < x->bmax) {
        for (int b = x->bmin; b <= x->bmax; b++)
            if (AnyInBox(x->rmin, x->rmax, x->gmin, x->gmax, b, b)) {
                x->bmin = b;
                break;
            }
        if (x->bmin < x->bmax)
            for (int b = x->bmax; b >= x->bmin; b--)
                if (AnyInBox(x->rmin, x->rmax, x->gmin, x->gmax, b, b)) {
                    x->bmax = b;
                    break;
                }
    }
}

// The splittable box with the largest total; the one nearest the head wins ties.
HistBox* LargestBox(HistBox* used) {
    HistBox* best = nullptr;
    int32_t size = -1;
    for (HistBox* p = used; p; p = p->next)
        if ((p->rmin < p->rmax || p->gmin < p->gmax || p->bmin < p->bmax) && p->total > size) {
            size = p->total;
            best = p;
        }
    return best;
}

void SplitBox(BoxLists* L, HistBox* box) {
    int dR = box->rmax - box->rmin, dG = box->gmax - box->gmin, dB = box->bmax - box->bmin;
    int axis = (dR >= dG && dR >= dB) ? 0 : (dG >= dB ? 1 : 2);
    int lo = axis == 0 ? box->rmin : (axis == 1 ? box->gmin : box->bmin);
    int hi = axis == 0 ? box->rmax : (axis == 1 ? box->gmax : box->bmax);
    int32_t slice[32] = {};
    for (int r = box->rmin; r <= box->rmax; r++)
        for (int g = box->gmin; g <= box->gmax; g++)
            for (int b = box->bmin; b <= box->bmax; b++) {
                int s = axis == 0 ? r : (axis == 1 ? g : b);
                slice[s] += histogram5[r][g][b];
            }
    int32_t half = box->total / 2;
    int m = lo;
    for (int32_t sum = 0; m <= hi; m++)
        if ((sum += slice[m]) >= half) break;
    if (m == lo) m = lo + 1;
    int32_t below = 0, above = 0;
    for (int s = lo; s < m; s++) below += slice[s];
    for (int s = m; s <= hi; s++) above += slice[s];

    HistBox* fresh = TakeFreeBox(L);
    fresh->rmin = box->rmin, fresh->rmax = box->rmax;
    fresh->gmin = box->gmin, fresh->gmax = box->gmax;
    fresh->bmin = box->bmin, fresh->bmax = box->bmax;
    fresh->total = below;
    box->total = above;
    if (axis == 0) fresh->rmax = m - 1, box->rmin = m;
    if (axis == 1) fresh->gmax = m - 1, box->gmin = m;
    if (axis == 2) fresh->bmax = m - 1, box->bmin = m;
    ShrinkBox(fresh);
    ShrinkBox(box);
}

// CandidateList: the colours that can be nearest to some point of one
// coarse cell (32 levels per axis), sorted by their lower-bound distance.
struct CandidateList {
    int32_t count;
    int32_t entry[256][2];  // colour index, lower-bound distance
};

struct MedianCut {
    uchar red[256], green[256], blue[256];
    int colors;
    CandidateList* cells[512];
    bool failed;  // a candidate list could not be allocated
};

inline int WeightedSq(int dr, int dg, int db) { return 20 * dr * dr + 39 * dg * dg + 8 * db * db; }

CandidateList* CreateCandidates(MedianCut* mc, int cellIndex, int R, int G, int B) {
    CandidateList* list = (CandidateList*)malloc(sizeof(CandidateList));
    if (!list) {
        mc->failed = true;
        return nullptr;
    }
    int r0 = R & ~31, g0 = G & ~31, b0 = B & ~31;
    int r1 = r0 + 31, g1 = g0 + 31, b1 = b0 + 31;
    int n = 0, mindist = 2000000000;
    for (int i = 0; i < mc->colors; i++) {
        if ((mc->red[i] >> 5) != (r0 >> 5) || (mc->green[i] >> 5) != (g0 >> 5) || (mc->blue[i] >> 5) != (b0 >> 5))
            continue;
        list->entry[n][0] = i;
        list->entry[n][1] = 0;
        n++;
        int dr = mc->red[i] - r0, dg = mc->green[i] - g0, db = mc->blue[i] - b0;
        if (dr < 16) dr = 31 - dr;
        if (dg < 16) dg = 31 - dg;
        if (db < 16) db = 31 - db;
        mindist = std::min(mindist, WeightedSq(dr, dg, db));
    }
    for (int i = 0; i < mc->colors; i++) {
        if ((mc->red[i] >> 5) == (r0 >> 5) && (mc->green[i] >> 5) == (g0 >> 5) && (mc->blue[i] >> 5) == (b0 >> 5))
            continue;
        int c[3] = {mc->red[i], mc->green[i], mc->blue[i]};
        int lo[3] = {r0, g0, b0}, hi[3] = {r1, g1, b1}, d[3];
        for (int a = 0; a < 3; a++) d[a] = c[a] < lo[a] ? lo[a] - c[a] : (c[a] > hi[a] ? c[a] - hi[a] : 0);
        int bound = WeightedSq(d[0], d[1], d[2]);
        if (bound < mindist) {
            list->entry[n][0] = i;
            list->entry[n][1] = bound;
            n++;
        }
    }
    // Ascending bounds; equal bounds keep their order (the position is part
    // of the key).
    uint64_t keys[256];
    for (int k = 0; k < n; k++) keys[k] = (uint64_t)(uint32_t)list->entry[k][1] << 16 | (uint64_t)k << 8 | list->entry[k][0];
    std::sort(keys, keys + n);
    for (int k = 0; k < n; k++) {
        list->entry[k][0] = (int32_t)(keys[k] & 255);
        list->entry[k][1] = (int32_t)(keys[k] >> 16);
    }
    list->count = n;
    mc->cells[cellIndex] = list;
    return list;
}

CandidateList* CandidatesFor(MedianCut* mc, int R, int G, int B) {
    int cell = (R >> 5) * 64 + (G >> 5) * 8 + (B >> 5);
    if (mc->cells[cell]) return mc->cells[cell];
    return CreateCandidates(mc, cell, R, G, B);
}

// The candidate with the smallest distance, searched in lower-bound order.
// Scale 8: distances in 8-bit units to (R, G, B); scale 1: in 5-bit units.
int SearchCandidates(const MedianCut* mc, const CandidateList* list, int R, int G, int B, bool fiveBit) {
    int best = 2000000000, bestIndex = 0;
    for (int k = 0; k < list->count && list->entry[k][1] < best; k++) {
        int c = list->entry[k][0];
        int d = fiveBit ? WeightedSq((mc->red[c] >> 3) - (R >> 3), (mc->green[c] >> 3) - (G >> 3),
                                     (mc->blue[c] >> 3) - (B >> 3))
                        : WeightedSq(mc->red[c] - R, mc->green[c] - G, mc->blue[c] - B);
        if (d < best) {
            best = d;
            bestIndex = c;
        }
    }
    return bestIndex;
}

void FreeCandidates(MedianCut* mc) {
    for (CandidateList*& c : mc->cells) {
        free(c);
        c = nullptr;
    }
}

// Inverse map: every populated 5-bit cell gets its nearest colour, every
// empty one -1.
bool BuildInverseMap(MedianCut* mc) {
    for (int r = 0; r < 32; r++)
        for (int g = 0; g < 32; g++)
            for (int b = 0; b < 32; b++) {
                int32_t& cell = histogram5[r][g][b];
                if (cell == 0) {
                    cell = -1;
                    continue;
                }
                CandidateList* list = CandidatesFor(mc, 8 * r, 8 * g, 8 * b);
                if (!list) return false;
                cell = SearchCandidates(mc, list, 8 * r, 8 * g, 8 * b, false);
            }
    return true;
}

}  // namespace

int MedianCutDither(const uchar* rgb, int width, int height, uchar* out, uchar* red, uchar* green, uchar* blue) {
    BoxLists* L = (BoxLists*)malloc(sizeof(BoxLists));
    MedianCut* mc = (MedianCut*)calloc(1, sizeof(MedianCut));
    if (!L || !mc) {
        free(L);
        free(mc);
        return 1;
    }
    for (int i = 0; i < MaxBoxes; i++) {
        L->pool[i].next = i + 1 < MaxBoxes ? &L->pool[i + 1] : nullptr;
        L->pool[i].prev = i > 0 ? &L->pool[i - 1] : nullptr;
    }
    L->freeList = &L->pool[0];
    L->used = nullptr;
    int64_t pixels = (int64_t)width * height;
    FillHistogram5(rgb, pixels, TakeFreeBox(L));
    while (L->freeList) {
        HistBox* box = LargestBox(L->used);
        if (!box) break;
        SplitBox(L, box);
    }
    for (HistBox* p = L->used; p; p = p->next, mc->colors++) {
        int i = mc->colors;
        red[i] = mc->red[i] = (uchar)(4 * (p->rmin + p->rmax));
        green[i] = mc->green[i] = (uchar)(4 * (p->gmin + p->gmax));
        blue[i] = mc->blue[i] = (uchar)(4 * (p->bmin + p->bmax));
    }
    free(L);

    int result = 1;
    if (BuildInverseMap(mc)) {
        // A byte copy of the inverse map stays in the first-level cache;
        // 255 marks a cell not searched yet (colour indices stop at 254).
        static uchar inverse[32768];
        const int32_t* cells = &histogram5[0][0][0];
        for (int k = 0; k < 32768; k++) inverse[k] = cells[k] < 0 ? 255 : (uchar)cells[k];
        result = DiffuseErrors(rgb, width, height, out, mc->red, mc->green, mc->blue, [mc](int r, int g, int b) {
            uchar& cell = inverse[(r >> 3) << 10 | (g >> 3) << 5 | (b >> 3)];
            if (cell == 255) {
                CandidateList* list = CandidatesFor(mc, r, g, b);
                if (!list) return 0;
                cell = (uchar)SearchCandidates(mc, list, r, g, b, true);
            }
            return (int)cell;
        });
        if (mc->failed) result = 1;
    }
    FreeCandidates(mc);
    free(mc);
    return result;
}

namespace {

// ---------------------------------------------------------------------------
// ppmquant: median cut over the exact (possibly reduced) colours.
//
// The histogram is given up and the picture's components halved (255 ->
// 127 -> 63 ...) until it holds at most MaxHistColors colours. Instead of
// rebuilding a histogram at every level, one pass counts the colours at
// level 2 (0..63) in order of first appearance; every lower level follows
// from that list alone, first appearances included, since halving is a
// function of the colour it halves. Only pictures with few enough colours
// at level 2 take further passes, to see whether level 1 or 0 fits.

const int MaxHistColors = 32767;
const int HashSize = 6553;
const int PpmColors = 255;
const int Level1Side = 128, Level2Side = 64;

struct HistEntry {
    uchar r, g, b;
    int32_t count;
};

struct CutBox {
    int32_t first, entries, pixels;
};

// scale[k] maps an original component to its value after k halvings;
// maxlevel[k] is that level's largest value.
struct Levels {
    int maxlevel[9];
    uchar scale[9][256];
};

void FillLevels(Levels* lv) {
    lv->maxlevel[0] = 255;
    for (int c = 0; c < 256; c++) lv->scale[0][c] = (uchar)c;
    for (int k = 1; k < 9; k++) {
        int oldmax = lv->maxlevel[k - 1], newmax = oldmax / 2;
        lv->maxlevel[k] = newmax;
        for (int c = 0; c < 256; c++) lv->scale[k][c] = (uchar)(lv->scale[k - 1][c] * newmax / oldmax);
    }
}

// Open-addressing table from packed colour to a small number (1-based).
struct ColorSlots {
    uint32_t* key;
    uint16_t* slot;
    uint32_t mask;
};

bool SlotsInit(ColorSlots* s, uint32_t size) {
    s->key = (uint32_t*)malloc(size * sizeof(uint32_t));
    s->slot = (uint16_t*)calloc(size, sizeof(uint16_t));
    s->mask = size - 1;
    if (!s->key || !s->slot) return false;
    memset(s->key, 0xFF, size * sizeof(uint32_t));
    return true;
}

void SlotsFree(ColorSlots* s) {
    free(s->key);
    free(s->slot);
    s->key = nullptr;
    s->slot = nullptr;
}

inline uint16_t* SlotOf(ColorSlots* s, uint32_t key) {
    uint32_t h = (key * 2654435761u) >> 8 & s->mask;
    while (s->key[h] != key) {
        if (s->key[h] == NoKey) {
            s->key[h] = key;
            break;
        }
        h = (h + 1) & s->mask;
    }
    return &s->slot[h];
}

// The colours of one level in order of first appearance, with counts.
struct LevelHistogram {
    int level;
    HistEntry* firstSeen;
    int count;
};

// Exact colours (level 0); false when there are more than MaxHistColors.
// slots is left holding each colour's 1-based number.
bool ExactHistogram(const uchar* rgb, int64_t pixels, ColorSlots* slots, LevelHistogram* h) {
    int n = 0;
    for (int64_t i = 0; i < pixels; i++) {
        const uchar* p = rgb + 3 * i;
        uint16_t* num = SlotOf(slots, PackedAt(p));
        if (*num == 0) {
            if (n == MaxHistColors) return false;
            h->firstSeen[n] = {p[0], p[1], p[2], 0};
            *num = (uint16_t)++n;
        }
        h->firstSeen[*num - 1].count++;
    }
    h->count = n;
    h->level = 0;
    return true;
}

// Level-2 counts per colour and the colours in order of first appearance.
struct BaseLevel {
    int32_t* counts;  // Level2Side^3 (and as many for the second tally)
    int32_t* order;   // keys r << 12 | g << 6 | b
    int n;
};

bool CountBaseLevel(const uchar* rgb, int64_t pixels, const Levels* lv, BaseLevel* base) {
    const int64_t cube = (int64_t)Level2Side * Level2Side * Level2Side;
    // Two tallies taken by turns, so that a run of one colour does not wait
    // on its own previous increment; first appearances come from a bit set
    // small enough for the first-level cache.
    base->counts = (int32_t*)calloc(2 * cube, sizeof(int32_t));
    base->order = (int32_t*)malloc(std::min(pixels, cube) * sizeof(int32_t));
    base->n = 0;
    if (!base->counts || !base->order) return false;
    uint64_t seen[cube / 64] = {};
    const uchar* s2 = lv->scale[2];
    int32_t* countA = base->counts;
    int32_t* countB = base->counts + cube;
    int32_t* order = base->order;
    int n = 0;
    auto visit = [&](const uchar* p, int32_t* counts) {
        int32_t key = s2[p[0]] << 12 | s2[p[1]] << 6 | s2[p[2]];
        uint64_t bit = 1ull << (key & 63);
        if (!(seen[key >> 6] & bit)) {
            seen[key >> 6] |= bit;
            order[n++] = key;
        }
        counts[key]++;
    };
    int64_t i = 0;
    for (; i + 1 < pixels; i += 2) {
        visit(rgb + 3 * i, countA);
        visit(rgb + 3 * i + 3, countB);
    }
    if (i < pixels) visit(rgb + 3 * i, countA);
    for (int64_t k = 0; k < cube; k++) countA[k] += countB[k];
    base->n = n;
    return true;
}

// Number of colours at level 1.
int64_t Level1Colors(const uchar* rgb, int64_t pixels, const Levels* lv, bool* ok) {
    const int64_t words = (int64_t)Level1Side * Level1Side * Level1Side / 64;
    uint64_t* seen = (uint64_t*)calloc(words, sizeof(uint64_t));
    *ok = seen != nullptr;
    if (!seen) return 0;
    const uchar* s1 = lv->scale[1];
    for (int64_t i = 0; i < pixels; i++) {
        const uchar* p = rgb + 3 * i;
        uint32_t key = (uint32_t)s1[p[0]] << 14 | (uint32_t)s1[p[1]] << 7 | s1[p[2]];
        seen[key >> 6] |= 1ull << (key & 63);
    }
    int64_t n = 0;
    for (int64_t w = 0; w < words; w++) n += __builtin_popcountll(seen[w]);
    free(seen);
    return n;
}

// The histogram at level k >= 2 from the level-2 one; false when it has
// more than MaxHistColors colours. number (side^3, zeroed) receives each
// colour's 1-based number.
bool DeriveLevel(const BaseLevel* base, const Levels* lv, int k, uint16_t* number, LevelHistogram* h) {
    uchar down[Level2Side];
    for (int v = 0; v < Level2Side; v++) {
        int x = v;
        for (int j = 3; j <= k; j++) x = x * lv->maxlevel[j] / lv->maxlevel[j - 1];
        down[v] = (uchar)x;
    }
    const int side = lv->maxlevel[k] + 1;
    int n = 0;
    for (int i = 0; i < base->n; i++) {
        int32_t key2 = base->order[i];
        int r = down[key2 >> 12], g = down[key2 >> 6 & 63], b = down[key2 & 63];
        uint16_t* num = &number[(r * side + g) * side + b];
        if (*num == 0) {
            if (n == MaxHistColors) return false;
            h->firstSeen[n] = {(uchar)r, (uchar)g, (uchar)b, 0};
            *num = (uint16_t)++n;
        }
        h->firstSeen[*num - 1].count += base->counts[key2];
    }
    h->count = n;
    h->level = k;
    return true;
}

// The histogram at level 1 straight from the pixels (it is known to fit).
bool Level1Histogram(const uchar* rgb, int64_t pixels, const Levels* lv, uint16_t* number, LevelHistogram* h) {
    const uchar* s1 = lv->scale[1];
    int n = 0;
    for (int64_t i = 0; i < pixels; i++) {
        const uchar* p = rgb + 3 * i;
        uint16_t* num = &number[s1[p[0]] << 14 | s1[p[1]] << 7 | s1[p[2]]];
        if (*num == 0) {
            if (n == MaxHistColors) return false;
            h->firstSeen[n] = {s1[p[0]], s1[p[1]], s1[p[2]], 0};
            *num = (uint16_t)++n;
        }
        h->firstSeen[*num - 1].count++;
    }
    h->count = n;
    h->level = 1;
    return true;
}

// The entries in the order a chained hash of HashSize buckets yields them:
// buckets in order, each chain newest first. false on lack of memory.
bool FlattenInHashOrder(const LevelHistogram* h, HistEntry* entries) {
    int n = h->count;
    int32_t* start = (int32_t*)calloc(HashSize + 1, sizeof(int32_t));
    int32_t* bucket = (int32_t*)malloc((n + 1) * sizeof(int32_t));
    if (!start || !bucket) {
        free(start);
        free(bucket);
        return false;
    }
    for (int k = 0; k < n; k++) {
        const HistEntry& e = h->firstSeen[k];
        bucket[k] = (int32_t)((33023u * e.r + 30013u * e.g + 27011u * e.b) % HashSize);
        start[bucket[k] + 1]++;
    }
    for (int b = 0; b < HashSize; b++) start[b + 1] += start[b];
    for (int k = n - 1; k >= 0; k--) entries[start[bucket[k]]++] = h->firstSeen[k];
    free(start);
    free(bucket);
    return true;
}

// Stable counting sort of entries by one channel (0 red, 1 green, 2 blue).
void SortByChannel(HistEntry* e, int n, int channel, HistEntry* tmp) {
    int32_t pos[257] = {};
    auto key = [channel](const HistEntry& x) { return channel == 0 ? x.r : (channel == 1 ? x.g : x.b); };
    for (int i = 0; i < n; i++) pos[key(e[i]) + 1]++;
    for (int v = 0; v < 256; v++) pos[v + 1] += pos[v];
    for (int i = 0; i < n; i++) tmp[pos[key(e[i])]++] = e[i];
    memcpy(e, tmp, n * sizeof(HistEntry));
}

// Median cut of the entries into at most PpmColors boxes; returns the number.
int CutBoxes(HistEntry* e, int n, int32_t total, CutBox* boxes, HistEntry* tmp) {
    boxes[0] = {0, n, total};
    int nb = 1;
    while (nb < PpmColors) {
        int bi = 0;
        while (bi < nb && boxes[bi].entries < 2) bi++;
        if (bi == nb) break;
        CutBox& box = boxes[bi];
        HistEntry* be = e + box.first;
        int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
        for (int i = 0; i < box.entries; i++) {
            const int v[3] = {be[i].r, be[i].g, be[i].b};
            for (int a = 0; a < 3; a++) {
                lo[a] = std::min(lo[a], v[a]);
                hi[a] = std::max(hi[a], v[a]);
            }
        }
        int sr = 77 * (hi[0] - lo[0]), sg = 150 * (hi[1] - lo[1]), sb = 29 * (hi[2] - lo[2]);
        int channel = (sr >= sg && sr >= sb) ? 0 : (sg >= sb ? 1 : 2);
        SortByChannel(be, box.entries, channel, tmp);
        int32_t lower = be[0].count, half = box.pixels / 2;
        int i = 1;
        while (i < box.entries - 1 && lower < half) lower += be[i++].count;
        boxes[nb++] = {box.first + i, box.entries - i, box.pixels - lower};
        box.entries = i;
        box.pixels = lower;
        // Most pixels first; only two boxes changed, so insertion sort it.
        for (int a = 1; a < nb; a++)
            for (int b = a; b > 0 && boxes[b - 1].pixels < boxes[b].pixels; b--) std::swap(boxes[b - 1], boxes[b]);
    }
    return nb;
}

// Colour of each box: the count-weighted mean of its entries, in level
// units. Entries no box produces stay black.
void BoxColors(const HistEntry* e, const CutBox* boxes, int nb, int maxlevel, uchar* r, uchar* g, uchar* b) {
    memset(r, 0, PpmColors);
    memset(g, 0, PpmColors);
    memset(b, 0, PpmColors);
    for (int k = 0; k < nb; k++) {
        int64_t sum[3] = {}, n = 0;
        for (int i = boxes[k].first; i < boxes[k].first + boxes[k].entries; i++) {
            sum[0] += (int64_t)e[i].r * e[i].count;
            sum[1] += (int64_t)e[i].g * e[i].count;
            sum[2] += (int64_t)e[i].b * e[i].count;
            n += e[i].count;
        }
        r[k] = (uchar)std::min<int64_t>(sum[0] / n, maxlevel);
        g[k] = (uchar)std::min<int64_t>(sum[1] / n, maxlevel);
        b[k] = (uchar)std::min<int64_t>(sum[2] / n, maxlevel);
    }
}

// Nearest map entry of every histogram colour. Palette and colours are
// scaled by one integer factor, which multiplies every distance by its
// square: the nearest entry and its ties stay those of the level's units.
bool NearestOfColors(const LevelHistogram* h, int maxlevel, const uchar* r, const uchar* g, const uchar* b,
                     uchar* indexOf) {
    NearestTable* near = (NearestTable*)malloc(sizeof(NearestTable));
    if (!near) return false;
    int f = 255 / maxlevel;
    uchar pr[PpmColors], pg[PpmColors], pb[PpmColors];
    for (int i = 0; i < PpmColors; i++) {
        pr[i] = (uchar)(r[i] * f);
        pg[i] = (uchar)(g[i] * f);
        pb[i] = (uchar)(b[i] * f);
    }
    bool ok = NearestBuild(near, pr, pg, pb, PpmColors);
    if (ok) {
        for (int k = 0; k < h->count; k++) {
            const HistEntry& e = h->firstSeen[k];
            indexOf[k] = (uchar)NearestFind(near, e.r * f, e.g * f, e.b * f);
        }
    }
    NearestFree(near);
    free(near);
    return ok;
}

// Working storage of one ppmquant call.
struct PpmWork {
    BaseLevel base;
    ColorSlots slots;   // exact colours -> number (level 0)
    uint16_t* number;   // level colour -> number (levels >= 1)
    HistEntry* firstSeen;
    HistEntry* entries;
    HistEntry* tmp;
    CutBox* boxes;
    uchar* indexOf;     // number - 1 -> map index
    uchar* mapOf;       // level colour -> map index (levels >= 1)
};

void FreePpmWork(PpmWork* w) {
    free(w->base.counts);
    free(w->base.order);
    SlotsFree(&w->slots);
    free(w->number);
    free(w->firstSeen);
    free(w->entries);
    free(w->tmp);
    free(w->boxes);
    free(w->indexOf);
    free(w->mapOf);
}

// Finds the level and its histogram. Returns false on lack of memory.
bool PpmHistogram(const uchar* rgb, int64_t pixels, const Levels* lv, PpmWork* w, LevelHistogram* h) {
    h->firstSeen = w->firstSeen;
    bool fitsAt1 = pixels <= MaxHistColors;
    if (!fitsAt1) {
        if (!CountBaseLevel(rgb, pixels, lv, &w->base)) return false;
        if (w->base.n <= MaxHistColors) {
            // Level 2 fits; levels 1 and 0 may too (more colours, more passes).
            bool ok;
            fitsAt1 = Level1Colors(rgb, pixels, lv, &ok) <= MaxHistColors;
            if (!ok) return false;
        }
    }
    if (fitsAt1) {
        if (!SlotsInit(&w->slots, 65536)) return false;
        if (ExactHistogram(rgb, pixels, &w->slots, h)) return true;
        w->number = (uint16_t*)calloc((size_t)Level1Side * Level1Side * Level1Side, sizeof(uint16_t));
        return w->number && Level1Histogram(rgb, pixels, lv, w->number, h);
    }
    // Level 2 and below from the level-2 list, until one fits.
    for (int k = 2; k <= 8; k++) {
        int side = lv->maxlevel[k] + 1;
        free(w->number);
        w->number = (uint16_t*)calloc((size_t)side * side * side, sizeof(uint16_t));
        if (!w->number) return false;
        if (DeriveLevel(&w->base, lv, k, w->number, h)) return true;
    }
    return false;  // not reached: level 8 has at most 8 colours
}

}  // namespace

int ppmquant(const uchar* rgb, int width, int height, uchar* out, uchar* red, uchar* green, uchar* blue) {
    int64_t pixels = (int64_t)width * height;
    Levels lv;
    FillLevels(&lv);
    PpmWork w;
    memset(&w, 0, sizeof w);
    w.firstSeen = (HistEntry*)malloc(MaxHistColors * sizeof(HistEntry));
    w.entries = (HistEntry*)malloc(MaxHistColors * sizeof(HistEntry));
    w.tmp = (HistEntry*)malloc(MaxHistColors * sizeof(HistEntry));
    w.boxes = (CutBox*)malloc(PpmColors * sizeof(CutBox));
    w.indexOf = (uchar*)malloc(MaxHistColors);
    LevelHistogram h;
    bool ok = w.firstSeen && w.entries && w.tmp && w.boxes && w.indexOf && PpmHistogram(rgb, pixels, &lv, &w, &h);
    uchar mr[PpmColors], mg[PpmColors], mb[PpmColors];
    int maxlevel = ok ? lv.maxlevel[h.level] : 255;
    ok = ok && FlattenInHashOrder(&h, w.entries);
    if (ok) {
        int nb = CutBoxes(w.entries, h.count, (int32_t)pixels, w.boxes, w.tmp);
        BoxColors(w.entries, w.boxes, nb, maxlevel, mr, mg, mb);
        ok = NearestOfColors(&h, maxlevel, mr, mg, mb, w.indexOf);
    }
    if (ok && h.level == 0) {
        for (int64_t i = 0; i < pixels; i++) out[i] = w.indexOf[*SlotOf(&w.slots, PackedAt(rgb + 3 * i)) - 1];
    } else if (ok) {
        // Map index per level colour, then one lookup per pixel.
        const int side = maxlevel + 1;
        w.mapOf = (uchar*)malloc((size_t)side * side * side);
        ok = w.mapOf != nullptr;
        if (ok) {
            for (int k = 0; k < h.count; k++) {
                const HistEntry& e = h.firstSeen[k];
                w.mapOf[(e.r * side + e.g) * side + e.b] = w.indexOf[k];
            }
            const uchar* sc = lv.scale[h.level];
            const uchar* mapOf = w.mapOf;
            for (int64_t i = 0; i < pixels; i++) {
                const uchar* p = rgb + 3 * i;
                out[i] = mapOf[(sc[p[0]] * side + sc[p[1]]) * side + sc[p[2]]];
            }
        }
    }
    if (ok) {
        for (int i = 0; i < PpmColors; i++) {
            red[i] = (uchar)(mr[i] * 255 / maxlevel);
            green[i] = (uchar)(mg[i] * 255 / maxlevel);
            blue[i] = (uchar)(mb[i] * 255 / maxlevel);
        }
    }
    FreePpmWork(&w);
    return ok ? 0 : 1;
}

// The converter's direct path (see SetDirectPalette).
static const uchar (*directPalette)[3];
static bool directDither, directUsed;

void SetDirectPalette(const uchar (*palette)[3], bool dither) {
    directPalette = palette;
    directDither = dither;
    directUsed = false;
}

bool DirectPaletteUsed() { return directUsed; }

int QuantizeColors(const uchar* rgb, int width, int height, uchar* red, uchar* green, uchar* blue, int* outWidth,
                   int* outHeight, uchar** outPixels, int method) {
    *outPixels = nullptr;
    // Pixel counts are held in 32 bits.
    if ((int64_t)width * height > 0x7fffffff) return 1;
    uchar* out = AllocImageBuffer(width, height, 1);
    if (!out) return 1;
    *outWidth = width;
    *outHeight = height;
    *outPixels = out;
    int64_t pixels = (int64_t)width * height;
    if (QuickCheck(rgb, pixels, red, green, blue, out, 255)) return 0;
    if (directPalette) {
        if (!DitherRgbToPalette(rgb, out, width, height, directPalette, directDither)) return 1;
        for (int i = 0; i < 256; i++) red[i] = directPalette[i][0], green[i] = directPalette[i][1], blue[i] = directPalette[i][2];
        directUsed = true;
        return 0;
    }
    if (method == QUANT_HIGH)
        return QuantizeHighQuality(rgb, width, height, out, red, green, blue);
    if (method == QUANT_HIGH_DITHER)
        return QuantizeHighQualityDither(rgb, width, height, out, red, green, blue);
    if (method == 605) return Quant332Dither(rgb, width, height, out, red, green, blue);
    if (method == 609) return ppmquant(rgb, width, height, out, red, green, blue);
    return MedianCutDither(rgb, width, height, out, red, green, blue);
}
