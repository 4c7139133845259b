// Black-and-white dithering with a contrast curve, serpentine error
// diffusion onto the display's own colours, and nearest-colour mapping.
#include "imageops/dither.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#if defined(__SSE2__) && !defined(PIXORAN_NO_SIMD)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <cpuid.h>
#endif

#include "imageops/nearest.h"  // NearestScan
#include "imageops/parallel.h"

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

const char* DitherBW(uchar* pixels, int width, int height, uchar* red, uchar* green, uchar* blue,
                     int* colorCount) {
    if (!pixels || width < 1 || height < 1) return nullptr;
    uchar curve[256], level[256];
    BuildContrastCurve(curve);
    for (int i = 0; i < 256; i++) level[i] = curve[(11 * red[i] + 16 * green[i] + 5 * blue[i]) >> 5];

    // Two rows of values (this one and the one it spills into) give the
    // same results as a value per pixel at a fraction of the memory.
    int32_t* rows = (int32_t*)malloc(sizeof(int32_t) * 2 * (size_t)width);
    if (!rows) return "Not enough memory to ditherize";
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
    return nullptr;
}

// ---------------------------------------------------------------------------
// The random start errors: one xorshift generator for the whole program.

static uint32_t randomState;
static bool randomSeeded;

// PIXORAN_SEED (a number) makes batch runs and benchmarks reproducible;
// otherwise the clock seeds the generator.
static uint32_t StartSeed() {
    const char* env = getenv("PIXORAN_SEED");
    char* end = nullptr;
    unsigned long v = env && *env ? strtoul(env, &end, 0) : 0;
    if (end && *end == '\0') return (uint32_t)v;
    return (uint32_t)time(nullptr) * 2654435761u;
}

void SeedDitherRandom(uint32_t seed) {
    randomState = seed ? seed : 0x9e3779b9u;
    randomSeeded = true;
}

uint32_t DitherRandom() {
    if (!randomSeeded) SeedDitherRandom(StartSeed());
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
    template <bool Short>
    uint32_t Packed(uint32_t rgb) const {
        return (uint32_t)NearestScan(red, green, blue, 256, (int)(rgb & 255), (int)(rgb >> 8 & 255), (int)(rgb >> 16));
    }
};

// Exact nearest colour from 8-level cells of the RGB cube, each built on
// first use: a cell that only one entry can win holds that entry; any other
// holds the entries that can be nearest somewhere in it.
namespace {

const int kCellBits = 5;  // 32 cells a side
const int kCells = 1 << (3 * kCellBits);
const uint32_t kSole = 0x80000000u;

struct FineSearch {
    const uchar* red;
    const uchar* green;
    const uchar* blue;
    int32_t low[3][32][256];   // squared distance from an entry to the nearest level of a cell slab
    int32_t high[3][32][256];  // ... and to the farthest
    uint32_t cell[kCells];     // 0: not built; kSole | index; else 1 + start in pool
    uint32_t* pool;            // per list: count, then the candidates' indices
    size_t used, capacity;
    uint16_t* fine;            // 4-level cells, 64 a side: the block of each (0: not built)
    uchar* blocks;             // 64 answers a block, one per level of its cell (BlockAt)
    int blockCount, blockCapacity;
};

void FillBounds(FineSearch* s) {
    const uchar* comp[3] = {s->red, s->green, s->blue};
    for (int c = 0; c < 3; c++)
        for (int k = 0; k < 32; k++) {
            int lo = k << 3, hi = lo + 7;
            for (int i = 0; i < 256; i++) {
                int v = comp[c][i];
                int below = v < lo ? lo - v : (v > hi ? v - hi : 0);
                int far = v - lo > hi - v ? v - lo : hi - v;
                s->low[c][k][i] = below * below;
                s->high[c][k][i] = far * far;
            }
        }
}

// Nearest of the candidates to (r, g, b): distance and index packed in one
// key, so the smallest key is the nearest entry and, among equals, the one
// of the lowest index, found without branches.
inline int NearestOf(const FineSearch* s, const uint32_t* list, int n, int r, int g, int b) {
    uint32_t best = 0xffffffffu;
    for (int k = 0; k < n; k++) {
        uint32_t i = list[k];
        int dr = s->red[i] - r, dg = s->green[i] - g, db = s->blue[i] - b;
        uint32_t key = (uint32_t)(dr * dr + dg * dg + db * db) << 8 | i;
        best = key < best ? key : best;
    }
    return (int)(best & 255);
}

// The squared distance from a level to entry c, less the level's own
// |v|^2 (the same for every entry), is |c|^2 - 2 v.c: linear in v. Kept per
// candidate as its value at a cell's low corner and its step per level, a
// cell is filled with a multiply-add per candidate and level in place of a
// distance. Candidates stay in index order and only a smaller key wins, so
// ties go to the lowest index, as with NearestOf.
struct CornerKeys {
    int n;
    uint32_t index[256];
    int32_t at[256], step[3][256];
};

void KeysFrom(const FineSearch* s, const uint32_t* list, int n, const int lo[3], CornerKeys* k) {
    k->n = n;
    for (int j = 0; j < n; j++) {
        uint32_t i = list[j];
        int c[3] = {s->red[i], s->green[i], s->blue[i]};
        k->index[j] = i;
        k->at[j] = c[0] * (c[0] - 2 * lo[0]) + c[1] * (c[1] - 2 * lo[1]) + c[2] * (c[2] - 2 * lo[2]);
        for (int ch = 0; ch < 3; ch++) k->step[ch][j] = -2 * c[ch];
    }
}

// Nearest candidate to the corner plus (dr, dg, db) levels.
inline int NearestFromCorner(const CornerKeys* k, int dr, int dg, int db) {
    int32_t best = k->at[0] + dr * k->step[0][0] + dg * k->step[1][0] + db * k->step[2][0];
    uint32_t who = k->index[0];
    for (int j = 1; j < k->n; j++) {
        int32_t key = k->at[j] + dr * k->step[0][j] + dg * k->step[1][j] + db * k->step[2][j];
        who = key < best ? k->index[j] : who;
        best = key < best ? key : best;
    }
    return (int)who;
}

// Whether one candidate is nearest at all eight corners of a cell of the
// given side, and so in all of it: the region where one entry wins (the
// lowest index winning ties) is an intersection of half-spaces, hence convex.
bool SoleOverCell(const CornerKeys* k, int side, int* first) {
    int far = side - 1;
#if defined(__SSE2__) && !defined(PIXORAN_NO_SIMD)
    // The four corners of the low blue level in one vector, those of the
    // high one in another, with the same keys and strict compare as
    // NearestFromCorner.
    __m128i bestLow = _mm_setzero_si128(), bestHigh = bestLow, whoLow = bestLow, whoHigh = bestLow;
    for (int j = 0; j < k->n; j++) {
        int32_t a = k->at[j], r = far * k->step[0][j], g = far * k->step[1][j];
        __m128i low = _mm_setr_epi32(a, a + r, a + g, a + r + g);
        __m128i high = _mm_add_epi32(low, _mm_set1_epi32(far * k->step[2][j]));
        __m128i who = _mm_set1_epi32((int)k->index[j]);
        __m128i lessLow = j ? _mm_cmplt_epi32(low, bestLow) : _mm_set1_epi32(-1);
        __m128i lessHigh = j ? _mm_cmplt_epi32(high, bestHigh) : _mm_set1_epi32(-1);
        bestLow = _mm_or_si128(_mm_and_si128(lessLow, low), _mm_andnot_si128(lessLow, bestLow));
        bestHigh = _mm_or_si128(_mm_and_si128(lessHigh, high), _mm_andnot_si128(lessHigh, bestHigh));
        whoLow = _mm_or_si128(_mm_and_si128(lessLow, who), _mm_andnot_si128(lessLow, whoLow));
        whoHigh = _mm_or_si128(_mm_and_si128(lessHigh, who), _mm_andnot_si128(lessHigh, whoHigh));
    }
    *first = _mm_cvtsi128_si32(whoLow);
    __m128i all = _mm_shuffle_epi32(whoLow, 0);
    __m128i same = _mm_and_si128(_mm_cmpeq_epi32(whoLow, all), _mm_cmpeq_epi32(whoHigh, all));
    return _mm_movemask_epi8(same) == 0xffff;
#else
    *first = NearestFromCorner(k, 0, 0, 0);
    for (int c = 1; c < 8; c++)
        if (NearestFromCorner(k, (c & 1) * far, (c >> 1 & 1) * far, (c >> 2) * far) != *first) return false;
    return true;
#endif
}

// Room in the pool for a list of n candidates; false when it cannot grow.
bool ReservePool(FineSearch* s, int n) {
    if (s->capacity - s->used >= (size_t)n + 1) return true;
    size_t cap = s->capacity ? s->capacity * 2 : 65536;
    uint32_t* grown = (uint32_t*)realloc(s->pool, cap * sizeof(uint32_t));
    if (!grown) return false;
    s->pool = grown;
    s->capacity = cap;
    return true;
}

// Returns false when the pool cannot grow; the caller then scans.
bool BuildCell(FineSearch* s, int cr, int cg, int cb, uint32_t* info) {
    const int32_t *lr = s->low[0][cr], *lg = s->low[1][cg], *lb = s->low[2][cb];
    const int32_t *hr = s->high[0][cr], *hg = s->high[1][cg], *hb = s->high[2][cb];
    // Candidates: entries whose nearest approach to the cell is no farther
    // than some entry's farthest point; every point's nearest is among them.
    int32_t minHigh = 0x7fffffff;
    for (int i = 0; i < 256; i++) {
        int32_t h = hr[i] + hg[i] + hb[i];
        if (h < minHigh) minHigh = h;
    }
    uint32_t cand[256];
    int n = 0;
#if defined(__SSE2__) && !defined(PIXORAN_NO_SIMD)
    // Four entries a step; few pass, so the loop over those that do is rare.
    const __m128i limit = _mm_set1_epi32(minHigh);
    for (int i = 0; i < 256; i += 4) {
        __m128i near = _mm_add_epi32(_mm_add_epi32(_mm_loadu_si128((const __m128i*)(lr + i)),
                                                   _mm_loadu_si128((const __m128i*)(lg + i))),
                                     _mm_loadu_si128((const __m128i*)(lb + i)));
        int pass = ~_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(near, limit))) & 15;
        for (; pass; pass &= pass - 1) cand[n++] = (uint32_t)(i + __builtin_ctz(pass));
    }
#else
    for (int i = 0; i < 256; i++)
        if (lr[i] + lg[i] + lb[i] <= minHigh) cand[n++] = (uint32_t)i;
#endif
    int lo[3] = {cr << 3, cg << 3, cb << 3};
    CornerKeys keys;
    KeysFrom(s, cand, n, lo, &keys);
    int first;
    if (SoleOverCell(&keys, 8, &first)) {
        *info = kSole | (uint32_t)first;
        return true;
    }
    if (!ReservePool(s, n)) return false;
    uint32_t* list = s->pool + s->used;
    list[0] = (uint32_t)n;
    memcpy(list + 1, cand, sizeof(uint32_t) * n);
    *info = 1 + (uint32_t)s->used;
    s->used += 1 + (size_t)n;
    return true;
}

// Every 4-level cell has a block of 64 answers, the nearest entry for each
// of its levels, so that a look-up is two loads and no search or branch:
// block 1 + i, filled with i, serves each cell that entry i owns alone;
// the others get a block of their own, filled when first used. kNoBlock:
// no room left, the cell's 8-level list is searched instead.
const int kSoleBlocks = 257, kMaxBlocks = 0xffff;
const uint16_t kNoBlock = 0xffff;

inline int BlockAt(int r, int g, int b) { return (b & 3) << 4 | (g & 3) << 2 | (r & 3); }

bool GrowBlocks(FineSearch* s) {
    if (s->blockCount < s->blockCapacity) return true;
    int cap = s->blockCapacity * 2;
    if (cap > kMaxBlocks) cap = kMaxBlocks;
    if (cap <= s->blockCount) return false;
    // Each block on a cache line of its own: a look-up touches one line.
    uchar* grown = (uchar*)aligned_alloc(64, (size_t)cap * 64);
    if (!grown) return false;
    memcpy(grown, s->blocks, (size_t)s->blockCount * 64);
    free(s->blocks);
    s->blocks = grown;
    s->blockCapacity = cap;
    return true;
}

// A block's 64 answers. With SSE2 the four reds of a green and blue level
// are one vector, the same keys and the same strict compare as
// NearestFromCorner, so the answers are the same, ties included.
void FillBlock(const CornerKeys* k, uchar* block) {
#if defined(__SSE2__) && !defined(PIXORAN_NO_SIMD)
    __m128i start[256];  // each candidate's key at the four reds of the corner's green and blue
    for (int j = 0; j < k->n; j++) {
        int32_t r = k->step[0][j];
        start[j] = _mm_setr_epi32(k->at[j], k->at[j] + r, k->at[j] + 2 * r, k->at[j] + 3 * r);
    }
    for (int db = 0; db < 4; db++)
        for (int dg = 0; dg < 4; dg++) {
            __m128i best = _mm_add_epi32(start[0], _mm_set1_epi32(dg * k->step[1][0] + db * k->step[2][0]));
            __m128i who = _mm_set1_epi32((int)k->index[0]);
            for (int j = 1; j < k->n; j++) {
                __m128i key = _mm_add_epi32(start[j], _mm_set1_epi32(dg * k->step[1][j] + db * k->step[2][j]));
                __m128i less = _mm_cmplt_epi32(key, best);
                best = _mm_or_si128(_mm_and_si128(less, key), _mm_andnot_si128(less, best));
                who = _mm_or_si128(_mm_and_si128(less, _mm_set1_epi32((int)k->index[j])), _mm_andnot_si128(less, who));
            }
            __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(who, who), who);
            int four = _mm_cvtsi128_si32(bytes);
            memcpy(block + BlockAt(0, dg, db), &four, 4);
        }
#else
    for (int dr = 0; dr < 4; dr++)
        for (int dg = 0; dg < 4; dg++)
            for (int db = 0; db < 4; db++) block[BlockAt(dr, dg, db)] = (uchar)NearestFromCorner(k, dr, dg, db);
#endif
}

// A 4-level cell from the candidates of the 8-level cell around it: those
// whose nearest approach to the small cell is within the smallest farthest
// point, then the same sole-owner test on its corners; a cell it fails
// gets each level's nearest of those candidates.
uint16_t BuildFineCell(FineSearch* s, uint32_t coarse, int r, int g, int b) {
    if (coarse & kSole) return (uint16_t)(1 + (coarse & 255));
    const uint32_t* list = s->pool + (coarse - 1);
    int n = (int)list[0];
    int lo[3] = {r & ~3, g & ~3, b & ~3};
    uint32_t cand[256];
    int32_t low[256];
    int32_t minHigh = 0x7fffffff;
    for (int k = 0; k < n; k++) {
        uint32_t i = list[1 + k];
        int v[3] = {s->red[i], s->green[i], s->blue[i]};
        int32_t near = 0, far = 0;
        for (int c = 0; c < 3; c++) {
            int a = lo[c], z = lo[c] + 3;
            int below = v[c] < a ? a - v[c] : (v[c] > z ? v[c] - z : 0);
            int most = v[c] - a > z - v[c] ? v[c] - a : z - v[c];
            near += below * below;
            far += most * most;
        }
        low[k] = near;
        if (far < minHigh) minHigh = far;
    }
    int m = 0;
    for (int k = 0; k < n; k++)
        if (low[k] <= minHigh) cand[m++] = list[1 + k];
    CornerKeys keys;
    KeysFrom(s, cand, m, lo, &keys);
    int first;
    if (SoleOverCell(&keys, 4, &first)) return (uint16_t)(1 + first);
    if (!GrowBlocks(s)) return kNoBlock;
    FillBlock(&keys, s->blocks + (size_t)s->blockCount * 64);
    return (uint16_t)s->blockCount++;
}

FineSearch* CreateFineSearch(const uchar* red, const uchar* green, const uchar* blue) {
    FineSearch* s = (FineSearch*)calloc(1, sizeof(FineSearch));
    if (!s) return nullptr;
    s->fine = (uint16_t*)calloc((size_t)1 << 18, sizeof(uint16_t));
    s->blockCapacity = 1024;
    s->blocks = (uchar*)aligned_alloc(64, (size_t)s->blockCapacity * 64);
    if (!s->fine || !s->blocks) {
        free(s->fine);
        free(s->blocks);
        free(s);
        return nullptr;
    }
    for (int i = 0; i < 256; i++) memset(s->blocks + (size_t)(1 + i) * 64, i, 64);
    s->blockCount = kSoleBlocks;
    s->red = red;
    s->green = green;
    s->blue = blue;
    FillBounds(s);
    return s;
}

void FreeFineSearch(FineSearch* s) {
    if (!s) return;
    free(s->fine);
    free(s->blocks);
    free(s->pool);
    free(s);
}

// Builds the small cell, and its 8-level cell first, on first use. Returns
// the cell's block, kNoBlock when it has none; 0 when the pool cannot grow.
__attribute__((noinline)) uint16_t EnsureCell(FineSearch* s, int r, int g, int b, uint16_t* slot) {
    uint32_t* coarse = &s->cell[(r >> 3) << 10 | (g >> 3) << 5 | (b >> 3)];
    if (!*coarse && !BuildCell(s, r >> 3, g >> 3, b >> 3, coarse)) return 0;
    return *slot = BuildFineCell(s, *coarse, r, g, b);
}

// A cell not built yet, or one without a block of its own.
__attribute__((noinline)) int NearestOutsideBlocks(FineSearch* s, int r, int g, int b) {
    uint16_t* slot = &s->fine[(b >> 2) << 12 | (g >> 2) << 6 | (r >> 2)];
    uint16_t block = *slot ? *slot : EnsureCell(s, r, g, b, slot);
    if (block == 0) return NearestScan(s->red, s->green, s->blue, 256, r, g, b);
    if (block != kNoBlock) return s->blocks[(size_t)block * 64 + BlockAt(r, g, b)];
    uint32_t coarse = s->cell[(r >> 3) << 10 | (g >> 3) << 5 | (b >> 3)];
    const uint32_t* list = s->pool + (coarse - 1);
    return NearestOf(s, list + 1, (int)list[0], r, g, b);
}

// The bits of x where mask has them, packed towards bit 0 (BMI2 pext, one
// step in place of five; the caller checks that the processor has it).
inline uint64_t GatherBits(uint64_t x, uint64_t mask) {
#if defined(__x86_64__)
    uint64_t bits;  // 64 bits wide: an index as it stands, with no widening step
    asm("pextq %[mask], %[x], %[bits]" : [bits] "=r"(bits) : [x] "r"(x), [mask] "r"(mask));
    return bits;
#else
    return 0;
#endif
}

// rgb: red | green << 8 | blue << 16. The small cells are laid out blue
// first, red last, which takes the fewest steps from those bytes. Short:
// the cell and the place in its block each gathered in one step.
template <bool Short = false>
__attribute__((always_inline)) inline uint32_t FineNearest(FineSearch* s, uint32_t rgb) {
    size_t cell = Short ? GatherBits(rgb, 0xfcfcfc) : (rgb >> 2 & 0x3f) | (rgb >> 4 & 0xfc0) | (rgb >> 6 & 0x3f000);
    size_t block = s->fine[cell];
    if (__builtin_expect(block == 0 || block == kNoBlock, 0))
        return (uint32_t)NearestOutsideBlocks(s, (int)(rgb & 255), (int)(rgb >> 8 & 255), (int)(rgb >> 16));
    // The place in the block is added to the blocks' start while the cell
    // is loaded, so that one shift follows that load before the next.
    size_t at = Short ? GatherBits(rgb, 0x030303) : (rgb & 3) | (rgb >> 6 & 0xc) | (rgb >> 12 & 0x30);
    const uchar* answers = s->blocks + at;
    asm("" : "+r"(answers));  // kept as one address: the compiler would add it after the shift
    return answers[block * 64];
}

inline uint32_t FineNearest(FineSearch* s, int r, int g, int b) {
    return FineNearest(s, (uint32_t)r | (uint32_t)g << 8 | (uint32_t)b << 16);
}

}  // namespace

struct FineFinder {
    FineSearch* search;
    int operator()(int r, int g, int b) const { return (int)FineNearest(search, r, g, b); }
    template <bool Short>
    uint32_t Packed(uint32_t rgb) const {
        return FineNearest<Short>(search, rgb);
    }
};

static inline int Clamp255(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// Colours as four 32-bit lanes (red, green, blue, unused), the layout of
// the error rows as well: slot x + 1 holds pixel x, the outer slots catch
// what falls beyond the ends.
struct alignas(16) Lanes {
    int32_t v[4];
};

static inline int32_t Share16(int32_t x) { return x / 16; }  // truncates towards zero

// Where a row's colours come from: an indexed row through its colour map,
// or 24-bit pixels.
struct IndexedSource {
    const Lanes* colours;
    const uchar* row;
#if defined(__SSE2__) && !defined(PIXORAN_NO_SIMD)
    __m128i Load(int x) const { return _mm_load_si128((const __m128i*)&colours[row[x]]); }
#endif
    const int32_t* Get(int x, int32_t*) const { return colours[row[x]].v; }
};

struct RgbSource {
    const uchar* rgb;
#if defined(__SSE2__) && !defined(PIXORAN_NO_SIMD)
    __m128i Load(int x) const { return _mm_setr_epi32(rgb[3 * x], rgb[3 * x + 1], rgb[3 * x + 2], 0); }
#endif
    const int32_t* Get(int x, int32_t* v) const {
        v[0] = rgb[3 * x], v[1] = rgb[3 * x + 1], v[2] = rgb[3 * x + 2];
        return v;
    }
};

// The chosen colours as lanes: entry i, then from 256 on the same times
// 448 (the carried share's factor, see DiffuseRow).
static void FillChosenColours(Lanes* chosen, const uchar palette[256][3]) {
    for (int i = 0; i < 256; i++) {
        chosen[i] = {{palette[i][0], palette[i][1], palette[i][2], 0}};
        chosen[256 + i] = {{448 * palette[i][0], 448 * palette[i][1], 448 * palette[i][2], 0}};
    }
}

#if defined(__SSE2__) && !defined(PIXORAN_NO_SIMD)
// The error in 1/1024 of a level as whole levels, truncated towards zero.
// Short: SSSE3's absolute value and sign, three steps in place of four.
template <bool Short>
static inline __m128i WholeLevels(__m128i error) {
#if defined(__x86_64__)
    if (Short) {
        __m128i size;
        asm("pabsd %[error], %[size]" : [size] "=x"(size) : [error] "x"(error));
        size = _mm_srli_epi32(size, 10);
        asm("psignd %[error], %[size]" : [size] "+x"(size) : [error] "x"(error));
        return size;
    }
#endif
    __m128i bias = _mm_and_si128(_mm_srai_epi32(error, 31), _mm_set1_epi32(1023));
    return _mm_srai_epi32(_mm_add_epi32(error, bias), 10);
}
#endif

// Whether a processor suits the short chain, from its cpuid words: SSSE3
// (leaf 1, ecx bit 9), BMI2 (leaf 7, ebx bit 8), and not an AMD family 17h
// core (Zen 1 and 2), which takes many cycles for a pext.
bool ShortChainSuits(const ProcessorWords& cpu) {
    bool ssse3 = cpu.leaf1Ecx >> 9 & 1, bmi2 = cpu.maxLeaf >= 7 && (cpu.leaf7Ebx >> 8 & 1);
    uint32_t family = cpu.leaf1Eax >> 8 & 0xf;
    if (family == 0xf) family += cpu.leaf1Eax >> 20 & 0xff;
    bool amd = memcmp(cpu.vendor, "AuthenticAMD", 12) == 0;
    return ssse3 && bmi2 && !(amd && family == 0x17);
}

// The processor is asked on the first dither, not at program start, so
// that a run that does not dither never pays for it.
static bool ShortChainFits() {
#if defined(__x86_64__) && defined(__SSE2__) && !defined(PIXORAN_NO_SIMD)
    ProcessorWords cpu = {};
    uint32_t a, b, c, d;
    if (!__get_cpuid(0, &a, &b, &c, &d)) return false;
    cpu.maxLeaf = a;
    memcpy(cpu.vendor, &b, 4);
    memcpy(cpu.vendor + 4, &d, 4);
    memcpy(cpu.vendor + 8, &c, 4);
    __get_cpuid(1, &cpu.leaf1Eax, &b, &cpu.leaf1Ecx, &d);
    if (a >= 7) __get_cpuid_count(7, 0, &a, &cpu.leaf7Ebx, &c, &d);
    return ShortChainSuits(cpu);
#else
    return false;
#endif
}

static std::atomic<int> shortChain{-1};  // -1: the processor not asked yet

static bool UsesShortChain() {
    int on = shortChain.load(std::memory_order_relaxed);
    if (__builtin_expect(on < 0, 0)) {
        int fits = ShortChainFits();
        on = shortChain.compare_exchange_strong(on, fits) ? fits : on;  // a test's choice stands
    }
    return on;
}

void UseShortDitherChain(bool on) { shortChain = on && ShortChainFits(); }

// One row in the direction Step (+1 left to right, -1 right to left).
template <int Step, bool Short, typename Finder, typename Source>
static void DiffuseRow(uchar* row, int width, const Source& source, const Lanes* chosenColours,
                       const Finder& nearest, const Lanes* cur, Lanes* next) {
    int x = Step > 0 ? 0 : width - 1;
#if defined(__SSE2__) && !defined(PIXORAN_NO_SIMD)
    const __m128i zero = _mm_setzero_si128();
    // The error carried to the next pixel of the row stays in a register:
    // its share of this pixel's error plus what the row above left there.
    __m128i carry = _mm_load_si128((const __m128i*)&cur[x + 1]);
    const Lanes* chosen448 = chosenColours + 256;
    for (int n = 0; n < width; n++, x += Step) {
        __m128i colour = source.Load(x);
        __m128i level = _mm_add_epi32(colour, WholeLevels<Short>(carry));
        // Saturating packs limit each channel to 0..255.
        __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(level, level), zero);
        uint32_t rgb = (uint32_t)_mm_cvtsi128_si32(bytes);
        __m128i v = _mm_unpacklo_epi16(_mm_unpacklo_epi8(bytes, zero), zero);
        // The error is a whole number of levels times 1024, so each share
        // k/16 of it is exactly 64 k times the level difference: no
        // truncation to mend. The carried share, 448 (v - chosen), is
        // prepared up to the chosen colour while the search runs, so that
        // one load and one subtraction follow it.
        __m128i v448 = _mm_sub_epi32(_mm_slli_epi32(v, 9), _mm_slli_epi32(v, 6));
        __m128i ahead448 = _mm_add_epi32(_mm_load_si128((const __m128i*)&cur[x + 1 + Step]), v448);
        uint32_t i = nearest.template Packed<Short>(rgb);  // the fourth lane is 0
        carry = _mm_sub_epi32(ahead448, _mm_load_si128((const __m128i*)&chosen448[i]));  // next in row
        __m128i d = _mm_sub_epi32(v, _mm_load_si128((const __m128i*)&chosenColours[i]));
        __m128i e1 = _mm_slli_epi32(d, 6);
        __m128i e3 = _mm_add_epi32(_mm_slli_epi32(d, 7), e1);
        __m128i e5 = _mm_add_epi32(_mm_slli_epi32(d, 8), e1);
        __m128i* behind = (__m128i*)&next[x + 1 - Step];
        __m128i* below = (__m128i*)&next[x + 1];
        __m128i* ahead = (__m128i*)&next[x + 1 + Step];
        _mm_store_si128(behind, _mm_add_epi32(_mm_load_si128(behind), e3));
        _mm_store_si128(below, _mm_add_epi32(_mm_load_si128(below), e5));
        _mm_store_si128(ahead, _mm_add_epi32(_mm_load_si128(ahead), e1));
        row[x] = (uchar)i;
    }
#else
    int32_t carry[3] = {cur[x + 1].v[0], cur[x + 1].v[1], cur[x + 1].v[2]};
    for (int n = 0; n < width; n++, x += Step) {
        int32_t own[3];
        const int32_t* colour = source.Get(x, own);
        int v[3];
        for (int c = 0; c < 3; c++) v[c] = Clamp255(colour[c] + carry[c] / 1024);
        int i = nearest(v[0], v[1], v[2]);
        for (int c = 0; c < 3; c++) {
            int32_t e = (v[c] - chosenColours[i].v[c]) * 1024;
            carry[c] = cur[x + 1 + Step].v[c] + Share16(7 * e);  // next pixel in this row
            next[x + 1 - Step].v[c] += Share16(3 * e);          // diagonally behind, next row
            next[x + 1].v[c] += Share16(5 * e);                 // below
            next[x + 1 + Step].v[c] += Share16(e);              // diagonally ahead
        }
        row[x] = (uchar)i;
    }
#endif
}

// Row y: even rows run left to right, odd ones right to left.
template <typename Finder, typename Source>
static void DiffuseRowOfNumber(int y, uchar* row, int width, const Source& source, const Lanes* chosenColours,
                               const Finder& nearest, const Lanes* cur, Lanes* next) {
    bool odd = y & 1, brief = UsesShortChain();
    if (brief && !odd)
        DiffuseRow<1, true>(row, width, source, chosenColours, nearest, cur, next);
    else if (brief)
        DiffuseRow<-1, true>(row, width, source, chosenColours, nearest, cur, next);
    else if (!odd)
        DiffuseRow<1, false>(row, width, source, chosenColours, nearest, cur, next);
    else
        DiffuseRow<-1, false>(row, width, source, chosenColours, nearest, cur, next);
}

// rgb, when given, supplies the colours (3 bytes a pixel) in place of
// pixels and map; the indices go to pixels either way.
template <typename Finder>
static bool DiffuseRows(uchar* pixels, int width, int height, const Colormap* map, const uchar palette[256][3],
                        const Finder& nearest, DitherProgress progress, void* context,
                        const std::atomic<bool>* cancel, const uchar* rgb = nullptr) {
    size_t slots = (size_t)width + 2;
    Lanes* rows = (Lanes*)aligned_alloc(16, sizeof(Lanes) * 2 * slots);
    Lanes* tables = (Lanes*)aligned_alloc(16, sizeof(Lanes) * 768);
    if (!rows || !tables) {
        free(rows);
        free(tables);
        return false;
    }
    Lanes* colours = tables;
    Lanes* chosenColours = tables + 256;
    if (map)
        for (int i = 0; i < 256; i++) colours[i] = {{map->red[i], map->green[i], map->blue[i], 0}};
    FillChosenColours(chosenColours, palette);
    Lanes* cur = rows;
    Lanes* next = rows + slots;
    for (size_t k = 0; k < slots; k++) {
        for (int c = 0; c < 3; c++) cur[k].v[c] = (int32_t)(DitherRandom() % 2048) - 1024;
        cur[k].v[3] = 0;
    }

    int lastShown = -10;
    bool done = true;
    for (int y = 0; y < height; y++) {
        if (cancel && cancel->load(std::memory_order_relaxed)) {
            done = false;
            break;
        }
        memset((void*)next, 0, sizeof(Lanes) * slots);
        uchar* row = pixels + (int64_t)y * width;
        if (rgb) {
            RgbSource source{rgb + (int64_t)y * width * 3};
            DiffuseRowOfNumber(y, row, width, source, chosenColours, nearest, cur, next);
        } else {
            IndexedSource source{colours, row};
            DiffuseRowOfNumber(y, row, width, source, chosenColours, nearest, cur, next);
        }
        Lanes* t = cur;
        cur = next;
        next = t;
        int percent = (int)((int64_t)y * 100 / height);
        if (percent > lastShown + 4) {
            lastShown = percent;
            if (progress) progress(percent, context);
        }
    }
    free(rows);
    free(tables);
    return done;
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
    FineSearch* search = CreateFineSearch(r, g, b);
    if (!search)  // short of memory for the search: the plain scan gives the same result
        return DiffuseRows(pixels, width, height, map, palette, ScanFinder{r, g, b}, progress, context, cancel);
    bool done = DiffuseRows(pixels, width, height, map, palette, FineFinder{search}, progress, context, cancel);
    FreeFineSearch(search);
    return done;
}

// Each pixel onto its nearest palette colour, with a search of its own.
static void NearestRun(const uchar* rgb, uchar* out, int64_t count, const uchar* r, const uchar* g,
                       const uchar* b) {
    FineSearch* search = CreateFineSearch(r, g, b);
    for (int64_t i = 0; i < count; i++) {
        const uchar* p = rgb + 3 * i;
        out[i] = (uchar)(search ? FineNearest(search, p[0], p[1], p[2]) : NearestScan(r, g, b, 256, p[0], p[1], p[2]));
    }
    FreeFineSearch(search);
}

// The state of a 24-bit picture going onto the palette one row at a time.
struct RgbRowDither {
    int width;
    bool dither;
    int row;  // rows done: even rows run left to right, odd ones right to left
    uchar red[256], green[256], blue[256];
    const uchar (*palette)[3];
    FineSearch* search;  // null when short of memory: the plain scan gives the same answers
    Lanes* cur;
    Lanes* next;
    Lanes* chosenColours;
    Lanes* storage;
};

void EndRgbRowDither(RgbRowDither* d) {
    if (!d) return;
    FreeFineSearch(d->search);
    free(d->storage);
    free(d);
}

RgbRowDither* BeginRgbRowDither(int width, const uchar palette[256][3], bool dither) {
    if (width < 1) return nullptr;
    RgbRowDither* d = (RgbRowDither*)calloc(1, sizeof(RgbRowDither));
    if (!d) return nullptr;
    d->width = width;
    d->dither = dither;
    d->palette = palette;
    SplitPalette(palette, d->red, d->green, d->blue);
    d->search = CreateFineSearch(d->red, d->green, d->blue);
    if (!dither) return d;
    size_t slots = (size_t)width + 2;
    d->storage = (Lanes*)aligned_alloc(16, sizeof(Lanes) * (2 * slots + 512));
    if (!d->storage) {
        EndRgbRowDither(d);
        return nullptr;
    }
    d->cur = d->storage;
    d->next = d->cur + slots;
    d->chosenColours = d->next + slots;
    FillChosenColours(d->chosenColours, palette);
    for (size_t k = 0; k < slots; k++) {
        for (int c = 0; c < 3; c++) d->cur[k].v[c] = (int32_t)(DitherRandom() % 2048) - 1024;
        d->cur[k].v[3] = 0;
    }
    return d;
}

template <typename Finder>
static void DitherOneRgbRow(RgbRowDither* d, const uchar* rgb, uchar* out, const Finder& nearest) {
    memset((void*)d->next, 0, sizeof(Lanes) * ((size_t)d->width + 2));
    RgbSource source{rgb};
    DiffuseRowOfNumber(d->row, out, d->width, source, d->chosenColours, nearest, d->cur, d->next);
    Lanes* t = d->cur;
    d->cur = d->next;
    d->next = t;
}

void DitherRgbRow(RgbRowDither* d, const uchar* rgb, uchar* out) {
    if (!d->dither) {
        for (int x = 0; x < d->width; x++, rgb += 3)
            out[x] = (uchar)(d->search ? FineNearest(d->search, rgb[0], rgb[1], rgb[2])
                                       : NearestScan(d->red, d->green, d->blue, 256, rgb[0], rgb[1], rgb[2]));
    } else if (d->search) {
        DitherOneRgbRow(d, rgb, out, FineFinder{d->search});
    } else {
        DitherOneRgbRow(d, rgb, out, ScanFinder{d->red, d->green, d->blue});
    }
    d->row++;
}

bool DitherRgbToPalette(const uchar* rgb, uchar* out, int width, int height, const uchar palette[256][3],
                        bool dither) {
    if (!rgb || !out || width < 1 || height < 1) return false;
    if (!dither) {
        uchar r[256], g[256], b[256];
        SplitPalette(palette, r, g, b);
        // Each thread builds its own cells: the search is exact, so the
        // answer does not depend on which cells a thread has seen.
        ParallelRows(height, (int64_t)width * height, [&](int first, int end) {
            int64_t from = (int64_t)first * width, count = (int64_t)(end - first) * width;
            NearestRun(rgb + 3 * from, out + from, count, r, g, b);
        });
        return true;
    }
    RgbRowDither* d = BeginRgbRowDither(width, palette, true);
    if (!d) return false;
    for (int y = 0; y < height; y++) DitherRgbRow(d, rgb + (int64_t)y * width * 3, out + (int64_t)y * width);
    EndRgbRowDither(d);
    return true;
}

void InstallPalette(Colormap* map, const uchar palette[256][3]) {
    for (int i = 0; i < 256; i++) {
        map->red[i] = palette[i][0];
        map->green[i] = palette[i][1];
        map->blue[i] = palette[i][2];
    }
}

// ---------------------------------------------------------------------------
// Distance method: each colour-map entry to its nearest palette colour.

static void MapThrough(const uchar lut[256], uchar* pixels, int64_t count) {
    for (int64_t k = 0; k < count; k++) pixels[k] = lut[pixels[k]];
}

void MapToPalette(uchar* pixels, int width, int height, Colormap* map, int* colorCount,
                  const uchar palette[256][3]) {
    if (!pixels || width < 1 || height < 1) return;
    uchar r[256], g[256], b[256], lut[256];
    SplitPalette(palette, r, g, b);
    // Entries above the colour count carry no meaning, but a stray pixel
    // that uses one still gets a valid index.
    for (int i = 0; i < 256; i++) lut[i] = (uchar)NearestScan(r, g, b, 256, map->red[i], map->green[i], map->blue[i]);
    // One thread: a table look-up per byte waits on memory, and split across
    // two cores it was measured no faster.
    MapThrough(lut, pixels, (int64_t)width * height);
    InstallPalette(map, palette);
    *colorCount = 256;
}
