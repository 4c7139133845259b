// High-quality 24-to-8-bit conversion: Wu's variance-minimising cut over a
// 6-bit-per-channel histogram, refined by k-means passes over the
// histogram's cells, then nearest-colour mapping through the cells.
#include "imageops/quantize_hq.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

const int Bits = 6;
const int Side = 1 << Bits;  // cells per axis
const int Grid = Side + 1;   // moment tables carry a zero border at index 0
const int KMeansPasses = 2;

inline int At(int r, int g, int b) { return (r * Grid + g) * Grid + b; }

// Cumulative moments of the histogram: pixel count, sums of each channel
// and of the squared magnitude, over the cells (0, r] x (0, g] x (0, b].
struct Moments {
    std::vector<int64_t> w, r, g, b;
    std::vector<double> m2;
};

// A box of cells (r0, r1] x (g0, g1] x (b0, b1].
struct Box {
    int r0, r1, g0, g1, b0, b1;
};

template <typename T>
T Volume(const Box& c, const std::vector<T>& m) {
    return m[At(c.r1, c.g1, c.b1)] - m[At(c.r1, c.g1, c.b0)] - m[At(c.r1, c.g0, c.b1)] + m[At(c.r1, c.g0, c.b0)] -
           m[At(c.r0, c.g1, c.b1)] + m[At(c.r0, c.g1, c.b0)] + m[At(c.r0, c.g0, c.b1)] - m[At(c.r0, c.g0, c.b0)];
}

struct Sums {
    double w, r, g, b;
};

Sums BoxSums(const Box& c, const Moments& m) {
    return {(double)Volume(c, m.w), (double)Volume(c, m.r), (double)Volume(c, m.g), (double)Volume(c, m.b)};
}

double Variance(const Box& c, const Moments& m) {
    Sums s = BoxSums(c, m);
    if (s.w <= 0) return 0;
    return Volume(c, m.m2) - (s.r * s.r + s.g * s.g + s.b * s.b) / s.w;
}

int& Lower(Box& c, int axis) { return axis == 0 ? c.r0 : axis == 1 ? c.g0 : c.b0; }
int& Upper(Box& c, int axis) { return axis == 0 ? c.r1 : axis == 1 ? c.g1 : c.b1; }

// The best cut of c along axis: the position whose two halves have the
// largest sum of squared means times counts; -1 when no cut leaves both
// halves non-empty.
double BestCut(Box c, int axis, const Moments& m, const Sums& whole, int* cutOut) {
    double best = 0;
    *cutOut = -1;
    int lo = Lower(c, axis), hi = Upper(c, axis);
    for (int i = lo + 1; i < hi; i++) {
        Upper(c, axis) = i;
        Sums a = BoxSums(c, m);
        if (a.w <= 0) continue;
        double bw = whole.w - a.w;
        if (bw <= 0) break;
        double br = whole.r - a.r, bg = whole.g - a.g, bb = whole.b - a.b;
        double score = (a.r * a.r + a.g * a.g + a.b * a.b) / a.w + (br * br + bg * bg + bb * bb) / bw;
        if (score > best) {
            best = score;
            *cutOut = i;
        }
    }
    return best;
}

bool Cut(Box* a, Box* b, const Moments& m) {
    Sums whole = BoxSums(*a, m);
    int cuts[3];
    double scores[3];
    for (int axis = 0; axis < 3; axis++) scores[axis] = BestCut(*a, axis, m, whole, &cuts[axis]);
    int axis = 0;
    if (scores[1] > scores[axis]) axis = 1;
    if (scores[2] > scores[axis]) axis = 2;
    if (cuts[axis] < 0) return false;
    *b = *a;
    Upper(*a, axis) = cuts[axis];
    Lower(*b, axis) = cuts[axis];
    return true;
}

// Wu's cut: repeatedly split the box of largest variance.
std::vector<Box> WuBoxes(const Moments& m, int wanted) {
    std::vector<Box> boxes(1, Box{0, Side, 0, Side, 0, Side});
    std::vector<double> variance(1, Variance(boxes[0], m));
    while ((int)boxes.size() < wanted) {
        int pick = -1;
        double most = 0;
        for (size_t i = 0; i < boxes.size(); i++)
            if (variance[i] > most) most = variance[i], pick = (int)i;
        if (pick < 0) break;
        Box next;
        if (!Cut(&boxes[pick], &next, m)) {
            variance[pick] = 0;
            continue;
        }
        boxes.push_back(next);
        variance[pick] = Variance(boxes[pick], m);
        variance.push_back(Variance(next, m));
    }
    return boxes;
}

// One occupied cell: its mean colour and pixel count.
struct Cell {
    float r, g, b;
    double w;
    int index;  // the cell's place in the 64^3 grid
};

struct Centre {
    float r, g, b;
};

inline float Distance(const Cell& p, const Centre& c) {
    float dr = p.r - c.r, dg = p.g - c.g, db = p.b - c.b;
    return dr * dr + dg * dg + db * db;
}

// Nearest centre to p, starting from the guess; the centres are sorted by
// green, so the scan stops on each side once the green gap alone exceeds
// the best distance.
int Nearest(const Cell& p, const std::vector<Centre>& c, int guess) {
    int best = guess;
    float bestD = Distance(p, c[guess]);
    int n = (int)c.size();
    int start = (int)(std::lower_bound(c.begin(), c.end(), p.g, [](const Centre& a, float g) { return a.g < g; }) -
                      c.begin());
    for (int i = start; i < n; i++) {
        float dg = c[i].g - p.g;
        if (dg * dg >= bestD) break;
        float d = Distance(p, c[i]);
        if (d < bestD) bestD = d, best = i;
    }
    for (int i = start - 1; i >= 0; i--) {
        float dg = p.g - c[i].g;
        if (dg * dg >= bestD) break;
        float d = Distance(p, c[i]);
        if (d < bestD) bestD = d, best = i;
    }
    return best;
}

void SortByGreen(std::vector<Centre>* c, std::vector<int>* assign) {
    int n = (int)c->size();
    std::vector<int> order(n), rank(n);
    for (int i = 0; i < n; i++) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return (*c)[a].g < (*c)[b].g; });
    std::vector<Centre> sorted(n);
    for (int i = 0; i < n; i++) sorted[i] = (*c)[order[i]], rank[order[i]] = i;
    *c = sorted;
    for (int& a : *assign) a = rank[a];
}

// k-means over the cells, weighted by their counts; empty centres stay.
void Refine(const std::vector<Cell>& cells, std::vector<Centre>* centres, std::vector<int>* assign) {
    int n = (int)centres->size();
    std::vector<double> sr(n), sg(n), sb(n), sw(n);
    for (int pass = 0; pass < KMeansPasses; pass++) {
        SortByGreen(centres, assign);
        std::fill(sr.begin(), sr.end(), 0);
        std::fill(sg.begin(), sg.end(), 0);
        std::fill(sb.begin(), sb.end(), 0);
        std::fill(sw.begin(), sw.end(), 0);
        for (size_t i = 0; i < cells.size(); i++) {
            const Cell& p = cells[i];
            int k = Nearest(p, *centres, (*assign)[i]);
            (*assign)[i] = k;
            sr[k] += p.r * p.w;
            sg[k] += p.g * p.w;
            sb[k] += p.b * p.w;
            sw[k] += p.w;
        }
        for (int k = 0; k < n; k++)
            if (sw[k] > 0) (*centres)[k] = {(float)(sr[k] / sw[k]), (float)(sg[k] / sw[k]), (float)(sb[k] / sw[k])};
    }
    SortByGreen(centres, assign);
    for (size_t i = 0; i < cells.size(); i++) (*assign)[i] = Nearest(cells[i], *centres, (*assign)[i]);
}

inline uchar Level(float v) { return (uchar)std::lround(std::min(255.0f, std::max(0.0f, v))); }

}  // namespace

int QuantizeHighQuality(const uchar* rgb, int width, int height, uchar* out, uchar* red, uchar* green, uchar* blue) {
    int64_t count = (int64_t)width * height;
    if (count <= 0) return 0;
    Moments m;
    size_t cells = (size_t)Grid * Grid * Grid;
    struct Bin {
        uint64_t n, r, g, b;
    };
    std::vector<Bin> histogram((size_t)Side * Side * Side);
    m.w.assign(cells, 0);
    m.r.assign(cells, 0);
    m.g.assign(cells, 0);
    m.b.assign(cells, 0);
    m.m2.assign(cells, 0);

    const int shift = 8 - Bits;
    for (int64_t i = 0; i < count; i++) {
        const uchar* p = rgb + i * 3;
        int c = ((p[0] >> shift) << (2 * Bits)) | ((p[1] >> shift) << Bits) | (p[2] >> shift);
        Bin& h = histogram[c];
        h.n++;
        h.r += p[0];
        h.g += p[1];
        h.b += p[2];
    }

    // Moments per cell (the squared sum from the cell's mean: the variance
    // inside a cell is below a quarter of a cell and the same for all
    // cuts), then cumulated along each axis.
    std::vector<Cell> occupied;
    for (int r = 0; r < Side; r++)
        for (int g = 0; g < Side; g++)
            for (int b = 0; b < Side; b++) {
                int c = (r << (2 * Bits)) | (g << Bits) | b;
                const Bin& h = histogram[c];
                if (!h.n) continue;
                double w = (double)h.n;
                int at = At(r + 1, g + 1, b + 1);
                m.w[at] = (int64_t)h.n;
                m.r[at] = (int64_t)h.r;
                m.g[at] = (int64_t)h.g;
                m.b[at] = (int64_t)h.b;
                double mr = h.r / w, mg = h.g / w, mb = h.b / w;
                m.m2[at] = w * (mr * mr + mg * mg + mb * mb);
                occupied.push_back({(float)mr, (float)mg, (float)mb, w, c});
            }
    for (int r = 1; r < Grid; r++)
        for (int g = 0; g < Grid; g++)
            for (int b = 0; b < Grid; b++) {
                int a = At(r, g, b), below = At(r - 1, g, b);
                m.w[a] += m.w[below], m.r[a] += m.r[below], m.g[a] += m.g[below], m.b[a] += m.b[below];
                m.m2[a] += m.m2[below];
            }
    for (int r = 0; r < Grid; r++)
        for (int g = 1; g < Grid; g++)
            for (int b = 0; b < Grid; b++) {
                int a = At(r, g, b), below = At(r, g - 1, b);
                m.w[a] += m.w[below], m.r[a] += m.r[below], m.g[a] += m.g[below], m.b[a] += m.b[below];
                m.m2[a] += m.m2[below];
            }
    for (int r = 0; r < Grid; r++)
        for (int g = 0; g < Grid; g++)
            for (int b = 1; b < Grid; b++) {
                int a = At(r, g, b), below = At(r, g, b - 1);
                m.w[a] += m.w[below], m.r[a] += m.r[below], m.g[a] += m.g[below], m.b[a] += m.b[below];
                m.m2[a] += m.m2[below];
            }

    std::vector<Box> boxes = WuBoxes(m, 256);
    std::vector<Centre> centres;
    std::vector<uint8_t> boxOf((size_t)Side * Side * Side, 0);
    for (size_t k = 0; k < boxes.size(); k++) {
        const Box& c = boxes[k];
        Sums s = BoxSums(c, m);
        if (s.w > 0) centres.push_back({(float)(s.r / s.w), (float)(s.g / s.w), (float)(s.b / s.w)});
        else centres.push_back({0, 0, 0});
        for (int r = c.r0; r < c.r1; r++)
            for (int g = c.g0; g < c.g1; g++)
                for (int b = c.b0; b < c.b1; b++) boxOf[(r << (2 * Bits)) | (g << Bits) | b] = (uint8_t)k;
    }
    std::vector<int> assign(occupied.size());
    for (size_t i = 0; i < occupied.size(); i++) assign[i] = boxOf[occupied[i].index];
    Refine(occupied, &centres, &assign);

    // Each cell maps to its nearest centre; every pixel through its cell.
    std::vector<uint8_t>& lookup = boxOf;
    for (size_t i = 0; i < occupied.size(); i++) lookup[occupied[i].index] = (uint8_t)assign[i];
    for (size_t k = 0; k < centres.size(); k++) {
        red[k] = Level(centres[k].r);
        green[k] = Level(centres[k].g);
        blue[k] = Level(centres[k].b);
    }
    for (int64_t i = 0; i < count; i++) {
        const uchar* p = rgb + i * 3;
        out[i] = lookup[((p[0] >> shift) << (2 * Bits)) | ((p[1] >> shift) << Bits) | (p[2] >> shift)];
    }
    return 0;
}
