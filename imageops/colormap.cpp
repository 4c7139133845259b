// Colour map operations on an indexed image.
#include "imageops/colormap.h"

#include <cstring>
#include <mutex>

#include "imageops/parallel.h"

namespace {

struct UsedColor {
    uchar r, g, b;
    int32_t index;     // compacted index
    int32_t count;     // pixel count, 0 once placed
    int32_t distance;  // smallest squared distance to a placed colour
};

void RemapPixels(uchar* pixels, int64_t n, const uchar* table) {
    for (int64_t i = 0; i < n; i++) pixels[i] = table[pixels[i]];
}

// The same on a picture's rows, split across threads on large pictures.
void RemapRows(uchar* pixels, int width, int height, const uchar* table) {
    ParallelRows(height, (int64_t)width * height, [=](int first, int end) {
        RemapPixels(pixels + (int64_t)first * width, (int64_t)(end - first) * width, table);
    });
}

// Pixels per index. Four interleaved tallies, so that a run of one index
// does not wait on its own previous increment. A block of 64 pixels that
// are all 0 or 1, as in black and white pictures, is counted at once by
// adding its bytes.
void CountIndices(const uchar* pixels, int64_t n, int64_t* counts) {
    uint32_t part[4][256] = {};
    int64_t i = 0, twoValued = 0, ones = 0;
    const int64_t kBlock = 64;
    for (; i + kBlock <= n; i += kBlock) {
        uint64_t w[8], any = 0;
        memcpy(w, pixels + i, sizeof w);
        for (uint64_t v : w) any |= v;
        if (!(any & 0xFEFEFEFEFEFEFEFEull)) {
            // Eight words of 0s and 1s add up to at most 8 in each byte;
            // the multiplication sums the bytes into the top one.
            uint64_t sum = 0;
            for (uint64_t v : w) sum += v;
            twoValued += kBlock;
            ones += (int64_t)((sum * 0x0101010101010101ull) >> 56);
            continue;
        }
        for (int64_t j = i; j < i + kBlock; j += 4) {
            part[0][pixels[j]]++;
            part[1][pixels[j + 1]]++;
            part[2][pixels[j + 2]]++;
            part[3][pixels[j + 3]]++;
        }
    }
    for (; i < n; i++) part[0][pixels[i]]++;
    for (int k = 0; k < 256; k++) counts[k] = (int64_t)part[0][k] + part[1][k] + part[2][k] + part[3][k];
    counts[0] += twoValued - ones;
    counts[1] += ones;
}

// Pixels per index over the picture's rows, counted in bands of rows on
// large pictures and summed: whole numbers, the same for any split.
void CountRows(const uchar* pixels, int width, int height, int64_t* counts) {
    memset(counts, 0, 256 * sizeof *counts);
    std::mutex sumLock;
    ParallelRows(height, (int64_t)width * height, [&](int first, int end) {
        int64_t band[256];
        CountIndices(pixels + (int64_t)first * width, (int64_t)(end - first) * width, band);
        std::lock_guard<std::mutex> hold(sumLock);
        for (int k = 0; k < 256; k++) counts[k] += band[k];
    });
}

// Index of the unplaced record with the largest key; the first wins ties.
int LargestUnplaced(const UsedColor* rec, int n, bool byDistance) {
    int best = -1;
    int32_t bestKey = -1;
    for (int k = 0; k < n; k++) {
        if (rec[k].count == 0) continue;
        int32_t key = byDistance ? rec[k].distance : rec[k].count;
        if (key > bestKey) {
            bestKey = key;
            best = k;
        }
    }
    return best;
}

}  // namespace

void OrderColormap(uchar* pixels, uchar* red, uchar* green, uchar* blue, int width, int height, int* colorCount) {
    int64_t total = (int64_t)width * height;
    if (total <= 0) {
        *colorCount = 0;
        return;
    }
    int64_t counts[256];
    CountRows(pixels, width, height, counts);

    // Compaction: used indices keep their order and move down.
    UsedColor rec[256];
    uchar compact[256] = {};
    int n = 0;
    for (int i = 0; i < 256; i++) {
        if (counts[i] == 0) continue;
        red[n] = red[i];
        green[n] = green[i];
        blue[n] = blue[i];
        compact[i] = (uchar)n;
        // A count above the int32 range would still be "large"; clamp it.
        int32_t c = counts[i] > 0x7fffffff ? 0x7fffffff : (int32_t)counts[i];
        rec[n] = {red[n], green[n], blue[n], n, c, 200000};
        n++;
    }

    // Placement: most used first, then alternately the farthest colour and
    // the most used one (only the farthest among the first ten).
    int order[256];
    order[0] = LargestUnplaced(rec, n, false);
    rec[order[0]].count = 0;
    for (int i = 1; i < n; i++) {
        const UsedColor& p = rec[order[i - 1]];
        for (int k = 0; k < n; k++) {
            if (rec[k].count == 0) continue;
            int dr = rec[k].r - p.r, dg = rec[k].g - p.g, db = rec[k].b - p.b;
            int d = dr * dr + dg * dg + db * db;
            if (d < rec[k].distance) rec[k].distance = d;
        }
        bool byDistance = (i & 1) || i < 10;
        order[i] = LargestUnplaced(rec, n, byDistance);
        rec[order[i]].count = 0;
    }

    uchar position[256];
    for (int i = 0; i < n; i++) {
        const UsedColor& c = rec[order[i]];
        red[i] = c.r;
        green[i] = c.g;
        blue[i] = c.b;
        position[c.index] = (uchar)i;
    }
    // Old index -> compacted index -> position, in one pass.
    uchar table[256];
    bool identity = true;
    for (int i = 0; i < 256; i++) {
        table[i] = position[compact[i]];
        identity = identity && (counts[i] == 0 || table[i] == i);
    }
    // An image already compacted and ordered keeps its pixels.
    if (!identity) RemapRows(pixels, width, height, table);
    *colorCount = n;
}

void BrightenColors(uchar* red, uchar* green, uchar* blue, int colorCount) {
    uchar* comps[3] = {red, green, blue};
    for (uchar* c : comps)
        for (int i = 0; i < colorCount; i++) c[i] = c[i] >= 245 ? 255 : (uchar)(c[i] + 10);
}

void DarkenColors(uchar* red, uchar* green, uchar* blue, int colorCount) {
    uchar* comps[3] = {red, green, blue};
    for (uchar* c : comps)
        for (int i = 0; i < colorCount; i++) c[i] = c[i] < 10 ? 0 : (uchar)(c[i] - 10);
}

void GreyColors(uchar* red, uchar* green, uchar* blue, int colorCount) {
    for (int i = 0; i < colorCount; i++) {
        uchar lum = (uchar)((11 * red[i] + 16 * green[i] + 5 * blue[i]) >> 5);
        red[i] = green[i] = blue[i] = lum;
    }
}

void InvertColors(uchar* red, uchar* green, uchar* blue, int colorCount) {
    uchar* comps[3] = {red, green, blue};
    for (uchar* c : comps)
        for (int i = 0; i < colorCount; i++) c[i] = (uchar)(255 - c[i]);
}

void ReduceColors(uchar* pixels, uchar* red, uchar* green, uchar* blue, int width, int height, int* colorCount,
                  int newCount) {
    int n = *colorCount;
    if (newCount < 1) newCount = 1;
    if (newCount >= n) return;
    // Kept entries map to themselves; every other index, including stray
    // ones at or above the colour count, goes to its nearest kept entry.
    uchar table[256];
    for (int i = 0; i < newCount; i++) table[i] = (uchar)i;
    for (int i = 255; i >= newCount; i--) {
        int best = 200000000, bestIndex = 0;
        for (int j = 0; j < newCount; j++) {
            int dr = red[i] - red[j], dg = green[i] - green[j], db = blue[i] - blue[j];
            int d = dr * dr + dg * dg + db * db;
            if (d < best) {
                best = d;
                bestIndex = j;
            }
        }
        table[i] = (uchar)bestIndex;
    }
    int64_t total = (int64_t)width * height;
    if (total > 0) RemapPixels(pixels, total, table);
    *colorCount = newCount;
}
