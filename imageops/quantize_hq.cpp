// High-quality 24-to-8-bit conversion: Wu's variance-minimising cut over a
// 5-bit-per-channel histogram, refined by k-means passes over the
// histogram's cells, then either a nearest-colour mapping through 6-bit
// cells or a Floyd-Steinberg diffusion onto the colours found.
//
// The histogram is counted by rows on several threads on large pictures;
// its sums are integers, so the colours and indices are the same for any
// number of threads.
#include "imageops/quantize_hq.h"

#include <sched.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

#include "imageops/parallel.h"

namespace {

const int Bits = 5;
const int Side = 1 << Bits;  // cells per axis
const int Grid = Side + 1;   // moment tables carry a zero border at index 0
const int Cells = Side * Side * Side;
const int KMeansPasses = 2;

// The mapping's cells are finer than the histogram's: each histogram cell
// holds 8 of them.
const int MapBits = 6;
const int MapCells = 1 << (3 * MapBits);

inline int At(int r, int g, int b) { return (r * Grid + g) * Grid + b; }
inline int CellOf(const uchar* p) { return ((p[0] >> 3) << (2 * Bits)) | ((p[1] >> 3) << Bits) | (p[2] >> 3); }
inline int MapCellOf(const uchar* p) { return ((p[0] >> 2) << (2 * MapBits)) | ((p[1] >> 2) << MapBits) | (p[2] >> 2); }

struct Bin {
    uint64_t n, r, g, b;
};

void CountRun(const uchar* rgb, int64_t count, Bin* bins) {
    for (int64_t i = 0; i < count; i++) {
        const uchar* p = rgb + i * 3;
        Bin& h = bins[CellOf(p)];
        h.n++;
        h.r += p[0];
        h.g += p[1];
        h.b += p[2];
    }
}

// The histogram of the picture; large pictures are counted in bands of
// rows, one histogram per band, then summed.
std::vector<Bin> CountColours(const uchar* rgb, int width, int height) {
    int64_t pixels = (int64_t)width * height;
    // A split wider than the processors there are only adds histograms to sum.
    int bands = std::min({ParallelThreads(pixels), UsableProcessors(), height});
    if (bands <= 1) {
        std::vector<Bin> bins(Cells, Bin{0, 0, 0, 0});
        CountRun(rgb, pixels, bins.data());
        return bins;
    }
    std::vector<Bin> perBand((size_t)bands * Cells, Bin{0, 0, 0, 0});
    ParallelRows(bands, pixels, [&](int first, int end) {
        for (int k = first; k < end; k++) {
            int y0 = (int)((int64_t)k * height / bands), y1 = (int)((int64_t)(k + 1) * height / bands);
            CountRun(rgb + (int64_t)y0 * width * 3, (int64_t)(y1 - y0) * width, &perBand[(size_t)k * Cells]);
        }
    });
    std::vector<Bin> bins(perBand.begin(), perBand.begin() + Cells);
    for (int k = 1; k < bands; k++) {
        const Bin* from = &perBand[(size_t)k * Cells];
        for (int c = 0; c < Cells; c++) {
            bins[c].n += from[c].n, bins[c].r += from[c].r;
            bins[c].g += from[c].g, bins[c].b += from[c].b;
        }
    }
    return bins;
}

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
    int index;  // the cell's place in the histogram
};

// The moments of the occupied cells (the squared sum from the cell's mean:
// the variance inside a cell is the same for all cuts), cumulated along
// each axis.
Moments MomentsOf(const std::vector<Bin>& bins, std::vector<Cell>* occupied) {
    Moments m;
    size_t size = (size_t)Grid * Grid * Grid;
    m.w.assign(size, 0), m.r.assign(size, 0), m.g.assign(size, 0), m.b.assign(size, 0), m.m2.assign(size, 0);
    for (int r = 0; r < Side; r++)
        for (int g = 0; g < Side; g++)
            for (int b = 0; b < Side; b++) {
                int c = (r << (2 * Bits)) | (g << Bits) | b;
                const Bin& h = bins[c];
                if (!h.n) continue;
                double w = (double)h.n;
                int at = At(r + 1, g + 1, b + 1);
                m.w[at] = (int64_t)h.n, m.r[at] = (int64_t)h.r, m.g[at] = (int64_t)h.g, m.b[at] = (int64_t)h.b;
                double mr = h.r / w, mg = h.g / w, mb = h.b / w;
                m.m2[at] = w * (mr * mr + mg * mg + mb * mb);
                occupied->push_back({(float)mr, (float)mg, (float)mb, w, c});
            }
    const int step[3] = {Grid * Grid, Grid, 1};
    for (int axis = 0; axis < 3; axis++)
        for (int r = 0; r < Grid; r++)
            for (int g = 0; g < Grid; g++)
                for (int b = 0; b < Grid; b++) {
                    int along = axis == 0 ? r : axis == 1 ? g : b;
                    if (!along) continue;
                    int a = At(r, g, b), below = a - step[axis];
                    m.w[a] += m.w[below], m.r[a] += m.r[below], m.g[a] += m.g[below], m.b[a] += m.b[below];
                    m.m2[a] += m.m2[below];
                }
    return m;
}

struct Centre {
    float r, g, b;
};

inline float Distance(float r, float g, float b, const Centre& c) {
    float dr = r - c.r, dg = g - c.g, db = b - c.b;
    return dr * dr + dg * dg + db * db;
}

// Nearest centre to (r, g, b), starting from the guess; the centres are
// sorted by green, so the scan outwards from the guess stops on each side
// once the green gap alone exceeds the best distance.
int Nearest(float r, float g, float b, const std::vector<Centre>& c, int guess) {
    int best = guess;
    float bestD = Distance(r, g, b, c[guess]);
    int n = (int)c.size();
    for (int i = guess + 1; i < n; i++) {
        float dg = c[i].g - g;
        if (dg > 0 && dg * dg >= bestD) break;
        float d = Distance(r, g, b, c[i]);
        if (d < bestD) bestD = d, best = i;
    }
    for (int i = guess - 1; i >= 0; i--) {
        float dg = g - c[i].g;
        if (dg > 0 && dg * dg >= bestD) break;
        float d = Distance(r, g, b, c[i]);
        if (d < bestD) bestD = d, best = i;
    }
    return best;
}

int Nearest(const Cell& p, const std::vector<Centre>& c, int guess) { return Nearest(p.r, p.g, p.b, c, guess); }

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

// The colours: Wu's boxes, then k-means from them. Fills assign with each
// occupied cell's centre.
std::vector<Centre> ChooseColours(const std::vector<Bin>& bins, std::vector<Cell>* occupied, std::vector<int>* assign) {
    Moments m = MomentsOf(bins, occupied);
    std::vector<Box> boxes = WuBoxes(m, 256);
    std::vector<Centre> centres;
    std::vector<uint8_t> boxOf(Cells, 0);
    for (size_t k = 0; k < boxes.size(); k++) {
        const Box& c = boxes[k];
        Sums s = BoxSums(c, m);
        if (s.w > 0) centres.push_back({(float)(s.r / s.w), (float)(s.g / s.w), (float)(s.b / s.w)});
        else centres.push_back({0, 0, 0});
        for (int r = c.r0; r < c.r1; r++)
            for (int g = c.g0; g < c.g1; g++)
                for (int b = c.b0; b < c.b1; b++) boxOf[(r << (2 * Bits)) | (g << Bits) | b] = (uint8_t)k;
    }
    assign->resize(occupied->size());
    for (size_t i = 0; i < occupied->size(); i++) (*assign)[i] = boxOf[(*occupied)[i].index];
    Refine(*occupied, &centres, assign);
    return centres;
}

// The nearest centres to the middles of the 8 fine cells of histogram
// cell c, in one scan: from the cell's own centre outwards along green,
// until the green gap to the middles alone exceeds every best distance.
void NearestForFineCells(int c, int guess, const std::vector<Centre>& centres, std::vector<uint8_t>* table) {
    int r = (c >> (2 * Bits)) << 1, g = ((c >> Bits) & (Side - 1)) << 1, b = (c & (Side - 1)) << 1;
    float mr[8], mg[8], mb[8], bestD[8];
    int best[8];
    for (int k = 0; k < 8; k++) {
        mr[k] = (r + (k >> 2)) * 4 + 1.5f, mg[k] = (g + ((k >> 1) & 1)) * 4 + 1.5f, mb[k] = (b + (k & 1)) * 4 + 1.5f;
        best[k] = guess;
        bestD[k] = Distance(mr[k], mg[k], mb[k], centres[guess]);
    }
    auto worst = [&] { return *std::max_element(bestD, bestD + 8); };
    float lowG = g * 4 + 1.5f, highG = lowG + 4;
    float lowR = r * 4 + 1.5f, lowB = b * 4 + 1.5f;
    auto gap = [](float v, float low) { return v < low ? low - v : v > low + 4 ? v - low - 4 : 0.0f; };
    auto visit = [&](int i) {
        const Centre& t = centres[i];
        float dr = gap(t.r, lowR), dg = gap(t.g, lowG), db = gap(t.b, lowB);
        if (dr * dr + dg * dg + db * db >= worst()) return;  // farther than every best from all 8
        for (int k = 0; k < 8; k++) {
            float d = Distance(mr[k], mg[k], mb[k], centres[i]);
            if (d < bestD[k]) bestD[k] = d, best[k] = i;
        }
    };
    int n = (int)centres.size();
    for (int i = guess + 1; i < n; i++) {
        float dg = centres[i].g - highG;
        if (dg > 0 && dg * dg >= worst()) break;
        visit(i);
    }
    for (int i = guess - 1; i >= 0; i--) {
        float dg = lowG - centres[i].g;
        if (dg > 0 && dg * dg >= worst()) break;
        visit(i);
    }
    for (int k = 0; k < 8; k++)
        (*table)[((r + (k >> 2)) << (2 * MapBits)) | ((g + ((k >> 1) & 1)) << MapBits) | (b + (k & 1))] =
            (uint8_t)best[k];
}

// The nearest centre for each fine cell inside an occupied histogram cell;
// other fine cells hold no pixel.
std::vector<uint8_t> MapTable(const std::vector<Cell>& occupied, const std::vector<int>& assign,
                              const std::vector<Centre>& centres) {
    std::vector<uint8_t> table(MapCells, 0);
    // Each entry depends on its cell alone: the split cannot change it.
    // The searches cost the same on a small picture of many colours as on
    // a large one, so the split goes by the cells, not the pixels.
    int64_t work = occupied.size() >= 4096 ? kParallelPixels : 0;
    ParallelRows((int)occupied.size(), work, [&](int first, int end) {
        for (int i = first; i < end; i++) NearestForFineCells(occupied[i].index, assign[i], centres, &table);
    });
    return table;
}

void MapPixels(const uchar* rgb, int width, int height, const std::vector<uint8_t>& table, uchar* out) {
    ParallelRows(height, (int64_t)width * height, [&](int first, int end) {
        int64_t from = (int64_t)first * width, to = (int64_t)end * width;
        for (int64_t i = from; i < to; i++) out[i] = table[MapCellOf(rgb + i * 3)];
    });
}

// Floyd-Steinberg diffusion onto the colours, in serpentine rows. The
// colour for a diffused value comes from a table of cells (5 bits of red
// and blue, 6 of green), each holding the nearest colour to its middle and
// that colour's levels; the error carried on is the pixel's own, held
// within MaxError levels so that a colour the map lacks does not smear
// along the rows.
const int DitherRB = 5, DitherG = 6;
const int MaxError = 32;

class Diffuser {
public:
    Diffuser(const uchar* red, const uchar* green, const uchar* blue, int colours)
        : table_((size_t)1 << (2 * DitherRB + DitherG)) {
        std::vector<int> order(colours);
        for (int k = 0; k < colours; k++) order[k] = k;
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return green[a] < green[b]; });
        std::vector<Centre> levels;  // the colours sorted by green
        for (int k : order) levels.push_back({(float)red[k], (float)green[k], (float)blue[k]});
        const float rbWidth = 1 << (8 - DitherRB), gWidth = 1 << (8 - DitherG);
        int guess = 0;
        for (int r = 0; r < (1 << DitherRB); r++)
            for (int g = 0; g < (1 << DitherG); g++)
                for (int b = 0; b < (1 << DitherRB); b++) {
                    guess = Nearest((r + 0.5f) * rbWidth - 0.5f, (g + 0.5f) * gWidth - 0.5f,
                                    (b + 0.5f) * rbWidth - 0.5f, levels, guess);
                    int k = order[guess];
                    table_[(r << (DitherRB + DitherG)) | (g << DitherRB) | b] =
                        (uint32_t)k | (uint32_t)red[k] << 8 | (uint32_t)green[k] << 16 | (uint32_t)blue[k] << 24;
                }
    }

    void Run(const uchar* rgb, int width, int height, uchar* out) const {
        // Errors in sixteenths, one pixel of margin on each side.
        std::vector<int> here((size_t)(width + 2) * 3, 0), below((size_t)(width + 2) * 3, 0);
        for (int y = 0; y < height; y++) {
            std::fill(below.begin(), below.end(), 0);
            bool forward = (y & 1) == 0;
            int step = forward ? 1 : -1;
            const uchar* row = rgb + (int64_t)y * width * 3;
            uchar* outRow = out + (int64_t)y * width;
            int ahead[3] = {0, 0, 0};  // the error passed to the next pixel of the row
            for (int i = 0, x = forward ? 0 : width - 1; i < width; i++, x += step) {
                const int* e = &here[(size_t)(x + 1) * 3];
                int v[3];
                for (int c = 0; c < 3; c++) v[c] = std::clamp(row[x * 3 + c] + ((e[c] + ahead[c] + 8) >> 4), 0, 255);
                uint32_t entry = table_[((v[0] >> (8 - DitherRB)) << (DitherRB + DitherG)) |
                                        ((v[1] >> (8 - DitherG)) << DitherRB) | (v[2] >> (8 - DitherRB))];
                outRow[x] = (uchar)entry;
                int* under = &below[(size_t)(x + 1) * 3];
                for (int c = 0; c < 3; c++) {
                    int err = std::clamp(v[c] - (int)((entry >> (8 * (c + 1))) & 0xff), -MaxError, MaxError);
                    ahead[c] = err * 7;
                    under[c - 3 * step] += err * 3;
                    under[c] += err * 5;
                    under[c + 3 * step] += err;
                }
            }
            here.swap(below);
        }
    }

private:
    std::vector<uint32_t> table_;  // index, then red, green and blue levels
};

// The colours for the picture, written to the map; returns how many.
int FindColours(const uchar* rgb, int width, int height, uchar* red, uchar* green, uchar* blue,
                std::vector<Cell>* occupied, std::vector<int>* assign, std::vector<Centre>* centres) {
    *centres = ChooseColours(CountColours(rgb, width, height), occupied, assign);
    for (size_t k = 0; k < centres->size(); k++) {
        red[k] = Level((*centres)[k].r);
        green[k] = Level((*centres)[k].g);
        blue[k] = Level((*centres)[k].b);
    }
    return (int)centres->size();
}

}  // namespace

int QuantizeHighQualityDither(const uchar* rgb, int width, int height, uchar* out, uchar* red, uchar* green,
                              uchar* blue) {
    if (width < 1 || height < 1) return 0;
    try {
        std::vector<Cell> occupied;
        std::vector<int> assign;
        std::vector<Centre> centres;
        int colours = FindColours(rgb, width, height, red, green, blue, &occupied, &assign, &centres);
        Diffuser(red, green, blue, colours).Run(rgb, width, height, out);
    } catch (const std::bad_alloc&) {
        return 1;  // the threads allocate nothing: only these tables can fail
    }
    return 0;
}

int QuantizeHighQuality(const uchar* rgb, int width, int height, uchar* out, uchar* red, uchar* green, uchar* blue) {
    if (width < 1 || height < 1) return 0;
    try {
        std::vector<Cell> occupied;
        std::vector<int> assign;
        std::vector<Centre> centres;
        FindColours(rgb, width, height, red, green, blue, &occupied, &assign, &centres);
        MapPixels(rgb, width, height, MapTable(occupied, assign, centres), out);
    } catch (const std::bad_alloc&) {
        return 1;
    }
    return 0;
}
