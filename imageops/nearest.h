// Exact nearest-colour search over a palette of up to 256 entries.
//
// The answer is always the one a plain scan gives: the entry with the
// smallest (R-r)^2 + (G-g)^2 + (B-b)^2, the lowest index winning ties.
// NearestFind gets there faster by cutting the RGB cube into 16 x 16 x 16
// cells and keeping, per cell, only the entries that can be nearest to some
// point of it, sorted by their lower-bound distance to the cell.
#pragma once
#include <cstdint>
#include "picture/picture.h"

#define NEAREST_CELLS 4096  // 16 x 16 x 16 cells of 16 levels per axis

struct NearestTable {
    uchar red[256], green[256], blue[256];
    int count;
    int32_t first[NEAREST_CELLS + 1];  // candidates of cell c: first[c] .. first[c+1]-1
    uchar* index;                      // candidate palette indices
    int32_t* bound;                    // their lower-bound distances to the cell
};

// Builds the table for entries 0..count-1 (1..256). Returns false when the
// working storage cannot be allocated; the table is then empty and must
// not be searched (NearestFree is still safe).
bool NearestBuild(NearestTable* table, const uchar* red, const uchar* green, const uchar* blue, int count);
void NearestFree(NearestTable* table);

// r, g, b in 0..255.
static inline int NearestFind(const NearestTable* t, int r, int g, int b) {
    int cell = ((r >> 4) << 8) | ((g >> 4) << 4) | (b >> 4);
    int best = 0x7fffffff, bestIndex = 0;
    for (int k = t->first[cell], end = t->first[cell + 1]; k < end; k++) {
        if (t->bound[k] > best) break;
        int i = t->index[k];
        int dr = t->red[i] - r, dg = t->green[i] - g, db = t->blue[i] - b;
        int d = dr * dr + dg * dg + db * db;
        if (d < best || (d == best && i < bestIndex)) {
            best = d;
            bestIndex = i;
        }
    }
    return bestIndex;
}

// The plain scan over entries 0..count-1 (reference and small palettes).
int NearestScan(const uchar* red, const uchar* green, const uchar* blue, int count, int r, int g, int b);
