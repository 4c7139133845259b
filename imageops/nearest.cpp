// Exact nearest-colour search: candidate lists per 16-level cell.
#include "imageops/nearest.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Per axis, cell coordinate and entry: the squared distance from the entry's
// component to the nearest and to the farthest level of the cell.
struct AxisBounds {
    // Squared distances along one axis stay at or below 255 * 255, so a sum over three axes fits
    // easily in 32 bits.
    int32_t low[16][256];
    int32_t high[16][256];
};

void FillAxis(AxisBounds* a, const uchar* comp, int count) {
    for (int c = 0; c < 16; c++) {
        int lo = c * 16, hi = lo + 15;
        for (int i = 0; i < count; i++) {
            int v = comp[i];
            // Zero when the component lies inside the cell. For cell 2, levels 32..47, a component
            // of 50 gives below 3 and far 18, stored as 9 and 324.
            int below = v < lo ? lo - v : (v > hi ? v - hi : 0);
            int far = std::max(std::abs(v - lo), std::abs(v - hi));
            a->low[c][i] = below * below;
            a->high[c][i] = far * far;
        }
    }
}

// Sorted keys (bound << 8 | index) of the entries that can be nearest to
// some point of the cell; returns their number.
int CellCandidates(const AxisBounds* ax, int count, int cr, int cg, int cb, uint32_t* keys) {
    const AxisBounds& R = ax[0];
    const AxisBounds& G = ax[1];
    const AxisBounds& B = ax[2];
    // Some entry is within minFar of every point in the cell, so an entry whose low bound exceeds
    // it can never be nearest there.
    int32_t minFar = 0x7fffffff;
    for (int i = 0; i < count; i++)
        minFar = std::min(minFar, R.high[cr][i] + G.high[cg][i] + B.high[cb][i]);
    int n = 0;
    for (int i = 0; i < count; i++) {
        int32_t low = R.low[cr][i] + G.low[cg][i] + B.low[cb][i];
        // An entry whose bound equals the best far distance may still tie.
        if (low <= minFar) keys[n++] = (uint32_t)low << 8 | (uint32_t)i;
    }
    // The bound sits in the high bits, so keys sort by bound and then by index. NearestFind relies
    // on this order to stop at the first bound above its best.
    std::sort(keys, keys + n);
    return n;
}

}  // namespace

bool NearestBuild(NearestTable* t, const uchar* red, const uchar* green, const uchar* blue, int count) {
    // Cleared before the count check, so NearestFree can follow a failed build.
    t->index = nullptr;
    t->bound = nullptr;
    t->count = 0;
    memset(t->first, 0, sizeof t->first);
    if (count < 1 || count > 256) return false;
    memcpy(t->red, red, count);
    memcpy(t->green, green, count);
    memcpy(t->blue, blue, count);
    t->count = count;

    AxisBounds* ax = (AxisBounds*)malloc(3 * sizeof(AxisBounds));
    uint32_t* keys = (uint32_t*)malloc(256 * sizeof(uint32_t));
    int64_t capacity = 8 * NEAREST_CELLS;
    t->index = (uchar*)malloc(capacity);
    t->bound = (int32_t*)malloc(capacity * sizeof(int32_t));
    bool ok = ax && keys && t->index && t->bound;
    if (ok) {
        FillAxis(&ax[0], red, count);
        FillAxis(&ax[1], green, count);
        FillAxis(&ax[2], blue, count);
    }
    int32_t at = 0;
    // Cells are numbered as in NearestFind, red in the high four bits: cell 0x123 is red 1, green
    // 2, blue 3.
    for (int c = 0; ok && c < NEAREST_CELLS; c++) {
        t->first[c] = at;
        int n = CellCandidates(ax, count, c >> 8, (c >> 4) & 15, c & 15, keys);
        // A cell adds at most 256 candidates, so the total stays within 4096 * 256 and fits
        // first[].
        if (at + n > capacity) {
            capacity = std::max<int64_t>(2 * capacity, at + n);
            // Each successful realloc is stored at once because the old block is gone. A failed
            // one leaves the old block in place for NearestFree.
            uchar* index = (uchar*)realloc(t->index, capacity);
            if (index) t->index = index;
            int32_t* bound = (int32_t*)realloc(t->bound, capacity * sizeof(int32_t));
            if (bound) t->bound = bound;
            ok = index && bound;
            if (!ok) break;
        }
        for (int k = 0; k < n; k++, at++) {
            t->index[at] = (uchar)(keys[k] & 255);
            t->bound[at] = (int32_t)(keys[k] >> 8);
        }
    }
    // The extra entry ends the last cell's range, which NearestFind reads as first[cell + 1].
    t->first[NEAREST_CELLS] = at;
    free(ax);
    free(keys);
    if (!ok) NearestFree(t);
    return ok;
}

// The pointers must be null or from malloc, so NearestBuild has to run first. Clearing them makes
// a second call harmless.
void NearestFree(NearestTable* t) {
    free(t->index);
    free(t->bound);
    t->index = nullptr;
    t->bound = nullptr;
    t->count = 0;
    memset(t->first, 0, sizeof t->first);
}

int NearestScan(const uchar* red, const uchar* green, const uchar* blue, int count, int r, int g, int b) {
    int best = 0x7fffffff, bestIndex = 0;
    for (int i = 0; i < count; i++) {
        int dr = red[i] - r, dg = green[i] - g, db = blue[i] - b;
        int d = dr * dr + dg * dg + db * db;
        // Strictly less keeps the lowest index on ties; with count 0 the result is 0.
        if (d < best) {
            best = d;
            bestIndex = i;
        }
    }
    return bestIndex;
}
