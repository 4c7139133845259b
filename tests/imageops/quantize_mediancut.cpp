// MedianCutDither's mapping against a plain rendering of its steps: given
// the colours the median cut chose, the inverse map (candidate lists per
// coarse cell, searched in lower-bound order) and the Floyd-Steinberg pass
// must give the same index for every pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <map>
#include <vector>

#include "imageops/quantize.h"

namespace {

// Renders MedianCutDither's mapping a second time, slowly and openly, and demands identical
// indices. The test draws a noisy picture, runs MedianCutDither and reads its colours back into a
// Palette, so the choice of colours is taken as given. PlainMapping then fills a table with one
// cell per 5-bit colour, using PlainCandidates to list the colours worth trying and PlainSearch to
// pick one, and spreads the errors row by row. Order matters throughout, since ties go to
// whichever candidate is tried first.
struct Palette {
    std::vector<int> r, g, b;
};

using Candidates = std::vector<std::array<int, 2>>;  // colour, lower bound

int Weighted(int dr, int dg, int db) { return 20 * dr * dr + 39 * dg * dg + 8 * db * db; }

// Inside colours get bound 0, outside ones their distance to the nearest side of the 32-wide cell.
// An outside colour is kept only if that bound beats mindist, the smallest worst-case distance of
// an inside colour. With no colour inside, mindist stays huge and the whole palette is listed.
Candidates PlainCandidates(const Palette& p, int R, int G, int B) {
    int lo[3] = {R & ~31, G & ~31, B & ~31};
    Candidates list;
    int mindist = 2000000000;
    auto inside = [&](size_t i) { return p.r[i] >> 5 == lo[0] >> 5 && p.g[i] >> 5 == lo[1] >> 5 && p.b[i] >> 5 == lo[2] >> 5; };
    for (size_t i = 0; i < p.r.size(); i++) {
        if (!inside(i)) continue;
        list.push_back({(int)i, 0});
        int d[3] = {p.r[i] - lo[0], p.g[i] - lo[1], p.b[i] - lo[2]};
        // Measures to the farther side of the cell: offset 5 becomes 26, offset 20 stays 20.
        for (int& x : d)
            if (x < 16) x = 31 - x;
        mindist = std::min(mindist, Weighted(d[0], d[1], d[2]));
    }
    for (size_t i = 0; i < p.r.size(); i++) {
        if (inside(i)) continue;
        int c[3] = {p.r[i], p.g[i], p.b[i]}, d[3];
        // With lo 64, colour 50 gives 14, 80 gives 0 and 100 gives 5.
        for (int a = 0; a < 3; a++) d[a] = c[a] < lo[a] ? lo[a] - c[a] : (c[a] > lo[a] + 31 ? c[a] - lo[a] - 31 : 0);
        int bound = Weighted(d[0], d[1], d[2]);
        if (bound < mindist) list.push_back({(int)i, bound});
    }
    // Equal bounds keep their insertion order, which decides between equally distant colours.
    for (size_t pass = 0; pass < list.size(); pass++)  // bubble sort, strict swaps
        for (size_t k = 0; k + 1 < list.size(); k++)
            if (list[k][1] > list[k + 1][1]) std::swap(list[k], list[k + 1]);
    return list;
}

int PlainSearch(const Palette& p, const Candidates& list, int R, int G, int B, bool fiveBit) {
    int best = 2000000000, bestIndex = 0;
    for (const auto& e : list) {
        if (e[1] >= best) break;
        int c = e[0];
        int d = fiveBit ? Weighted((p.r[c] >> 3) - (R >> 3), (p.g[c] >> 3) - (G >> 3), (p.b[c] >> 3) - (B >> 3))
                        : Weighted(p.r[c] - R, p.g[c] - G, p.b[c] - B);
        if (d < best) best = d, bestIndex = c;
    }
    return bestIndex;
}

// Rounds the size and then restores the sign, so +5 and -5 at weight 7 give +2 and -2. Shares are
// rounded one by one and need not add up to e: an error of 1 vanishes altogether.
int Share(int e, int k) {
    int v = (std::abs(e) * k + 8) / 16;
    return e < 0 ? -v : v;
}

std::vector<uchar> PlainMapping(const std::vector<uchar>& rgb, int w, int h, const Palette& p) {
    std::map<int, Candidates> cells;
    auto listFor = [&](int R, int G, int B) -> const Candidates& {
        int key = (R >> 5) * 64 + (G >> 5) * 8 + (B >> 5);
        auto it = cells.find(key);
        if (it == cells.end()) it = cells.emplace(key, PlainCandidates(p, R, G, B)).first;
        return it->second;
    };
    std::vector<int> inverse(32768, 0);
    // The table starts as a histogram; used cells are then replaced by an index and empty ones by
    // -1.
    for (size_t i = 0; i < rgb.size(); i += 3) inverse[(rgb[i] >> 3) << 10 | (rgb[i + 1] >> 3) << 5 | rgb[i + 2] >> 3]++;
    for (int c = 0; c < 32768; c++) {
        if (inverse[c] == 0) {
            inverse[c] = -1;
            continue;
        }
        int R = (c >> 10) * 8, G = (c >> 5 & 31) * 8, B = (c & 31) * 8;
        inverse[c] = PlainSearch(p, listFor(R, G, B), R, G, B, false);
    }
    std::vector<uchar> out(w * h);
    std::vector<int> cur(rgb.begin(), rgb.begin() + 3 * w), next(3 * w);
    for (int y = 0; y < h; y++) {
        bool last = y == h - 1;
        if (!last) next.assign(rgb.begin() + 3 * w * (y + 1), rgb.begin() + 3 * w * (y + 2));
        for (int x = 0; x < w; x++) {
            int v[3];
            // The error below is taken from the clamped value, so any excess outside 0..255 is
            // dropped.
            for (int a = 0; a < 3; a++) v[a] = std::clamp(cur[3 * x + a], 0, 255);
            int& cell = inverse[(v[0] >> 3) << 10 | (v[1] >> 3) << 5 | v[2] >> 3];
            // Diffusion can reach a cell no source pixel fell in. The reference stores the answer
            // for later pixels, and as the search sees only the 5-bit colour, it does not matter
            // which pixel comes first.
            if (cell < 0) cell = PlainSearch(p, listFor(v[0], v[1], v[2]), v[0], v[1], v[2], true);
            out[y * w + x] = (uchar)cell;
            int col[3] = {p.r[cell], p.g[cell], p.b[cell]};
            for (int a = 0; a < 3; a++) {
                int e = v[a] - col[a];
                if (x + 1 < w) cur[3 * (x + 1) + a] += Share(e, 7);
                if (last) continue;
                next[3 * x + a] += Share(e, 5);
                if (x > 0) next[3 * (x - 1) + a] += Share(e, 3);
                if (x + 1 < w) next[3 * (x + 1) + a] += Share(e, 1);
            }
        }
        // The next row already carries its errors; the old buffer is refilled at the top of the
        // loop.
        std::swap(cur, next);
    }
    return out;
}

std::vector<uchar> Picture(int w, int h, unsigned seed) {
    std::vector<uchar> px;
    srand(seed);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            int n = rand() % 61 - 30;
            px.push_back((uchar)std::clamp(x * 255 / w + n, 0, 255));
            px.push_back((uchar)std::clamp((x * y) % 256 - n, 0, 255));
            px.push_back((uchar)std::clamp(255 - y * 255 / h + n / 2, 0, 255));
        }
    return px;
}

}  // namespace

TEST(MedianCutDither, MappingMatchesPlainSteps) {
    // The one-pixel sides leave out the neighbours to the side or below.
    const int sizes[][2] = {{257, 193}, {1, 64}, {64, 1}};
    for (auto [w, h] : sizes) {
        std::vector<uchar> rgb = Picture(w, h, w + h);
        uchar r[256], g[256], b[256];
        std::fill(r, r + 256, 1);
        std::vector<uchar> out(w * h);
        ASSERT_EQ(MedianCutDither(rgb.data(), w, h, out.data(), r, g, b), 0);
        Palette p;
        // Box colours are even, so the first 1 marks the end of those written.
        for (int i = 0; i < 255 && r[i] != 1; i++) p.r.push_back(r[i]), p.g.push_back(g[i]), p.b.push_back(b[i]);
        ASSERT_GT(p.r.size(), 1u) << w << "x" << h;
        EXPECT_TRUE(PlainMapping(rgb, w, h, p) == out) << w << "x" << h;
    }
}
