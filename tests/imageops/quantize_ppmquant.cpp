// ppmquant: known small histograms, rescaling of rich pictures, and the
// whole result against a plain rendering of its steps (a chained colour
// hash rebuilt at every halving, a scan of all 255 entries per colour).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "imageops/quantize.h"

namespace {

// Checks ppmquant on a histogram small enough to work out by hand, then against PlainPpmquant on
// noise and gradients. PlainPpmquant counts colours with PlainHistogram, halving the levels until
// they fit, splits boxes of colours, averages each box into a palette entry, maps the pixels and
// only then scales the palette back to 0..255. Ties are settled by position, so the histogram
// order and the stable sorts are part of the expected result.
struct Map {
    uchar r[256], g[256], b[256];
};

struct Entry {
    uchar c[3];
    int32_t count;
};

// A box is the run of histogram entries from first to first + entries - 1, and pixels is the sum
// of their counts. Splitting reorders entries only within the box's own run.
struct Box {
    int32_t first, entries, pixels;
};

// The histogram as a chained hash of 6553 buckets yields it, or false above
// 32767 colours.
bool PlainHistogram(const std::vector<uchar>& px, std::vector<Entry>* out) {
    std::vector<std::vector<Entry>> buckets(6553);
    size_t colours = 0;
    for (size_t i = 0; i < px.size(); i += 3) {
        auto& chain = buckets[(33023u * px[i] + 30013u * px[i + 1] + 27011u * px[i + 2]) % 6553];
        auto it = std::find_if(chain.begin(), chain.end(), [&](const Entry& e) {
            return e.c[0] == px[i] && e.c[1] == px[i + 1] && e.c[2] == px[i + 2];
        });
        if (it != chain.end()) {
            it->count++;
            continue;
        }
        // The 32768th different colour gives up before out is touched.
        if (++colours > 32767) return false;
        // A new colour goes to the front of its chain, so each bucket reads newest first. The
        // stable sorts later keep this order among equal channel values, which can decide where a
        // box is cut.
        chain.insert(chain.begin(), Entry{{px[i], px[i + 1], px[i + 2]}, 1});
    }
    out->clear();
    for (auto& chain : buckets) out->insert(out->end(), chain.begin(), chain.end());
    return true;
}

void PlainPpmquant(std::vector<uchar> px, std::vector<uchar>* out, Map* m) {
    int maxlevel = 255;
    std::vector<Entry> e;
    while (!PlainHistogram(px, &e)) {
        int newmax = maxlevel / 2;
        // Works on the values already reduced, not on the originals: 200 becomes 99 at 0..127,
        // then 49 at 0..63.
        for (uchar& c : px) c = (uchar)(c * newmax / maxlevel);
        maxlevel = newmax;
    }
    std::vector<Box> boxes = {{0, (int32_t)e.size(), (int32_t)(px.size() / 3)}};
    while (boxes.size() < 255) {
        // The boxes are sorted by falling pixel count, so this finds the most populated one that
        // still has two colours. If there is none, the palette ends up with fewer than 255 boxes.
        size_t bi = 0;
        while (bi < boxes.size() && boxes[bi].entries < 2) bi++;
        if (bi == boxes.size()) break;
        Box& box = boxes[bi];
        int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
        for (int k = box.first; k < box.first + box.entries; k++)
            for (int a = 0; a < 3; a++) lo[a] = std::min<int>(lo[a], e[k].c[a]), hi[a] = std::max<int>(hi[a], e[k].c[a]);
        // Spans are weighted by channel: a red span of 100 gives 7700 and loses to a green span of
        // 52 with 7800. Ties go to red, then green.
        int s[3] = {77 * (hi[0] - lo[0]), 150 * (hi[1] - lo[1]), 29 * (hi[2] - lo[2])};
        int a = (s[0] >= s[1] && s[0] >= s[2]) ? 0 : (s[1] >= s[2] ? 1 : 2);
        std::stable_sort(e.begin() + box.first, e.begin() + box.first + box.entries,
                         [a](const Entry& x, const Entry& y) { return x.c[a] < y.c[a]; });
        // Both halves keep at least one entry. Reds 10, 20, 30, 40 on 1, 3, 2, 5 pixels have half
        // = 5; lower grows 1, 4, 6, so the cut falls after 30 and leaves 40 alone with 5 pixels.
        int32_t lower = e[box.first].count, half = box.pixels / 2;
        int i = 1;
        while (i < box.entries - 1 && lower < half) lower += e[box.first + i++].count;
        Box fresh = {box.first + i, box.entries - i, box.pixels - lower};
        // box refers into the vector, so it is updated before push_back, which may move the
        // elements.
        box.entries = i;
        box.pixels = lower;
        boxes.push_back(fresh);
        std::stable_sort(boxes.begin(), boxes.end(), [](const Box& x, const Box& y) { return x.pixels > y.pixels; });
    }
    // Entries without a box stay black and still take part in the search below.
    int pal[255][3] = {};
    for (size_t b = 0; b < boxes.size(); b++)
        for (int a = 0; a < 3; a++) {
            int64_t sum = 0, n = 0;
            for (int k = boxes[b].first; k < boxes[b].first + boxes[b].entries; k++)
                sum += (int64_t)e[k].c[a] * e[k].count, n += e[k].count;
            // An average weighted by pixel count, rounded down.
            pal[b][a] = (int)std::min<int64_t>(sum / n, maxlevel);
        }
    std::map<int, int> cache;
    out->resize(px.size() / 3);
    for (size_t i = 0; i < px.size(); i += 3) {
        int key = px[i] << 16 | px[i + 1] << 8 | px[i + 2];
        auto it = cache.find(key);
        if (it == cache.end()) {
            int best = 2000000000, bestIndex = 0;
            for (int k = 0; k < 255; k++) {
                int d = 0;
                for (int a = 0; a < 3; a++) d += (pal[k][a] - px[i + a]) * (pal[k][a] - px[i + a]);
                // The strict comparison gives ties to the lowest index.
                if (d < best) best = d, bestIndex = k;
            }
            it = cache.emplace(key, bestIndex).first;
        }
        (*out)[i / 3] = (uchar)it->second;
    }
    for (int k = 0; k < 255; k++) {
        // Comes after the mapping, because pixels and palette must share the reduced scale while
        // distances are taken. At maxlevel 127, level 99 becomes 198.
        m->r[k] = (uchar)(pal[k][0] * 255 / maxlevel);
        m->g[k] = (uchar)(pal[k][1] * 255 / maxlevel);
        m->b[k] = (uchar)(pal[k][2] * 255 / maxlevel);
    }
}

// Values are multiples of 256 / levels: 10 levels give 0, 25, up to 225, hence at most 1000
// colours.
std::vector<uchar> Noise(int pixels, int levels, unsigned seed) {
    std::vector<uchar> px(pixels * 3);
    srand(seed);
    for (uchar& c : px) c = (uchar)(rand() % levels * (256 / levels));
    return px;
}

// With maxValue 125 one halving leaves 0..62 and a second 0..30, at most 29791 colours, which fits
// the histogram.
std::vector<uchar> NoiseUpTo(int pixels, int maxValue, unsigned seed) {
    std::vector<uchar> px(pixels * 3);
    srand(seed);
    for (uchar& c : px) c = (uchar)(rand() % (maxValue + 1));
    return px;
}

// 40000 colours at full precision, 10112 once halved to 0..127.
std::vector<uchar> Gradient40000() {
    std::vector<uchar> px;
    for (int i = 0; i < 40000; i++) px.insert(px.end(), {(uchar)(i % 256), (uchar)(i / 256 % 256), 0});
    return px;
}

}  // namespace

TEST(ppmquant, KnownHistogramAndBlackLeftovers) {
    // Reds 10, 20, 30, 40 on 1, 3, 2, 5 pixels: boxes are split by pixel
    // count, the most populated box first in the final map.
    std::vector<uchar> px;
    const int reds[4] = {30, 40, 10, 20}, counts[4] = {2, 5, 1, 3};
    for (int k = 0; k < 4; k++)
        for (int j = 0; j < counts[k]; j++) px.insert(px.end(), {(uchar)reds[k], 0, 0});
    Map m;
    // A filler other than 0 shows that the black leftovers were really written.
    memset(&m, 5, sizeof m);
    std::vector<uchar> out(px.size() / 3);
    ASSERT_EQ(ppmquant(px.data(), (int)out.size(), 1, out.data(), m.r, m.g, m.b), 0);
    const int wantRed[4] = {40, 20, 30, 10};
    for (int i = 0; i < 4; i++) EXPECT_EQ(m.r[i], wantRed[i]) << i;
    for (int i = 4; i < 255; i++) ASSERT_TRUE(m.r[i] == 0 && m.g[i] == 0 && m.b[i] == 0) << "entry " << i;
    EXPECT_EQ(m.r[255], 5) << "entry 255 is not produced";
    for (size_t i = 0; i < out.size(); i++) EXPECT_EQ(m.r[out[i]], px[3 * i]);
}

TEST(ppmquant, RichPictureIsRescaledAndScaledBack) {
    std::vector<uchar> px = Gradient40000();
    Map m;
    std::vector<uchar> out(40000);
    ASSERT_EQ(ppmquant(px.data(), 200, 200, out.data(), m.r, m.g, m.b), 0);
    std::vector<bool> level127(256);
    // Marks the values a 0..127 level can scale back to: 1 gives 2, 64 gives 128, and 1 itself is
    // never reached.
    for (int c = 0; c < 128; c++) level127[c * 255 / 127] = true;
    for (int i = 0; i < 255; i++) ASSERT_TRUE(level127[m.r[i]] && level127[m.g[i]] && m.b[i] == 0) << i;
}

TEST(ppmquant, SameResultAsPlainSteps) {
    struct Case {
        const char* what;
        std::vector<uchar> px;
        int w, h;
    };
    const Case cases[] = {
        {"1000 colours, no halving", Noise(40000, 10, 1), 250, 160},
        {"one halving", Gradient40000(), 160, 250},
        {"halved to 0..63", NoiseUpTo(60000, 125, 4), 240, 250},
        {"halved to 0..31", Noise(60000, 256, 2), 300, 200},
        {"few entries per box", Noise(50000, 4, 3), 250, 200},
    };
    for (const Case& c : cases) {
        Map want, got;
        // Entry 255 is not written by PlainPpmquant, so both maps start from zero for the
        // comparison of the whole struct.
        memset(&got, 0, sizeof got);
        memset(&want, 0, sizeof want);
        std::vector<uchar> wantPx, gotPx(c.w * c.h);
        PlainPpmquant(c.px, &wantPx, &want);
        ASSERT_EQ(ppmquant(c.px.data(), c.w, c.h, gotPx.data(), got.r, got.g, got.b), 0) << c.what;
        EXPECT_EQ(memcmp(&want, &got, sizeof want), 0) << c.what << ": colour map";
        EXPECT_TRUE(wantPx == gotPx) << c.what << ": pixels";
    }
}
