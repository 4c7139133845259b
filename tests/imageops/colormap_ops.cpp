// Colour map compaction/ordering, the four map edits and colour reduction.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "imageops/colormap.h"

namespace {

// Exercises OrderColormap, the in-place map edits and ReduceColors on maps held as three parallel
// arrays indexed by pixel value. OrderColormap rewrites pixels and map together, so its tests look
// each new pixel up in the new map and expect the colour it had before. Two of them give entry i
// the red value i, which makes the red of a moved entry name its old index. ReduceColors, by
// contrast, changes the pixels and the count but leaves the map as it was.
struct Map {
    uchar r[256], g[256], b[256];
};

Map FilledMap(uchar fill) {
    Map m;
    memset(m.r, fill, 256);
    memset(m.g, fill, 256);
    memset(m.b, fill, 256);
    return m;
}

// The values are cut to a byte, so callers keep them within 0 to 255.
void SetEntry(Map& m, int i, int r, int g, int b) {
    m.r[i] = (uchar)r;
    m.g[i] = (uchar)g;
    m.b[i] = (uchar)b;
}

}  // namespace

TEST(OrderColormap, PlacementAndTies) {
    struct Case {
        const char* what;
        std::vector<uchar> pixels;
        std::vector<int> wantPixels;
        int wantCount;
    };
    // Entry i of the map is (i, 0, 0) except where set below.
    const Case cases[] = {
        {"two used indices, more frequent first", {7, 200, 200, 7, 200}, {1, 0, 0, 1, 0}, 2},
        {"equal counts: lower index first", {200, 7, 7, 200}, {1, 0, 0, 1}, 2},
        {"single colour", {42, 42, 42}, {0, 0, 0}, 1},
    };
    for (const Case& c : cases) {
        Map m = FilledMap(0);
        for (int i = 0; i < 256; i++) SetEntry(m, i, i, 0, 0);
        std::vector<uchar> px = c.pixels;
        // Starts at a value no result can have, so a count that was never stored would show.
        int n = -1;
        // The picture is a single row. In the first case 200 occurs three times and 7 twice, so
        // 200 moves to index 0 and 7 to index 1.
        OrderColormap(px.data(), m.r, m.g, m.b, (int)px.size(), 1, &n);
        EXPECT_EQ(n, c.wantCount) << c.what;
        for (size_t i = 0; i < px.size(); i++) EXPECT_EQ(px[i], c.wantPixels[i]) << c.what << " pixel " << i;
        for (size_t i = 0; i < px.size(); i++) EXPECT_EQ(m.r[px[i]], c.pixels[i]) << c.what << " colour " << i;
    }
}

TEST(OrderColormap, BlocksOfZerosAndOnesCountLikeAnyOther) {
    // The most used index comes first, the lower one on a tie; pictures of
    // 0s and 1s are counted a block at a time, other values one by one.
    struct Case {
        const char* what;
        size_t size;
        // Must be odd or even along with the number of places left for 0s and 1s, or no split has
        // this difference.
        int onesOverZeros;  // 1s minus 0s among the 0s and 1s
        std::vector<std::pair<size_t, uchar>> others;  // other values at those positions
    } cases[] = {
        {"two 1s more, whole blocks", 64 * 6 + 2, 2, {}},
        {"one 1 more, a short tail", 64 * 5 + 7, 1, {}},
        {"as many of each", 64 * 4, 0, {}},
        {"one 1 more and a 2 in one block", 64 * 5 + 4, 1, {{70, 2}}},
        {"254 and 3 in blocks of 0s and 1s", 64 * 8 + 2, -1, {{5, 254}, {200, 3}, {511, 3}}},
        {"one 0 more beside five 255s", 64 * 3, -1, {{0, 255}, {64, 255}, {65, 255}, {66, 255}, {191, 255}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The 0s and 1s scattered over the places the other values leave.
        const size_t spare = c.size - c.others.size(), ones = (spare + c.onesOverZeros) / 2;
        // Of 514 pixels with three others, 511 places remain; a difference of -1 then gives 255
        // ones and leaves 256 zeros.
        std::vector<uchar> bits(spare, 0);
        std::fill(bits.begin(), bits.begin() + (long)ones, 1);
        // A fixed shuffle: swaps keep the counts, and the multiplier makes the same arrangement on
        // every run. Stopping at i = 2 keeps the divisor from reaching 0.
        for (size_t i = spare; i > 1; i--) std::swap(bits[i - 1], bits[i * 7919 % (i - 1)]);
        std::vector<uchar> px(c.size, 0);
        std::vector<bool> taken(c.size, false);
        for (auto& o : c.others) px[o.first] = o.second, taken[o.first] = true;
        // k moves on only at free places, so the shuffled bits are used up exactly.
        for (size_t i = 0, k = 0; i < c.size; i++)
            if (!taken[i]) px[i] = bits[k++];
        int64_t counts[256] = {};
        for (uchar v : px) counts[v]++;
        ASSERT_EQ(counts[1] - counts[0], c.onesOverZeros);
        // The strict comparison below keeps the lower index on a tie, so with 128 of each the
        // expected winner is 0.
        int most = 0;
        for (int v = 1; v < 256; v++)
            if (counts[v] > counts[most]) most = v;
        Map m = FilledMap(0);
        for (int i = 0; i < 256; i++) SetEntry(m, i, i, 0, 0);
        std::vector<uchar> before = px;
        int n = 0;
        OrderColormap(px.data(), m.r, m.g, m.b, (int)px.size(), 1, &n);
        EXPECT_EQ(m.r[0], most);
        for (size_t i = 0; i < px.size(); i++) ASSERT_EQ(m.r[px[i]], before[i]) << "pixel " << i;
    }
}

TEST(OrderColormap, FarthestThenMostUsed) {
    // Twelve greys at scattered indices; 128 is the most used. Positions 1..9
    // take the colour farthest from all placed ones; position 10 takes the
    // most used remaining (61, although 60 is farther), 11 the farthest.
    // 40 and 150 tie at position 5: 150 has the lower index and comes first.
    Map m = FilledMap(0);
    // After 128, grey 0 is 128 away and 255 only 127, so 0 comes second and 255 third. Next is 62,
    // whose nearest placed grey is 62 away, then 100 at 28, and then 150 and 40 tie at 22.
    const int greys[12] = {0, 20, 40, 128, 140, 150, 250, 255, 60, 61, 62, 100};
    const int counts[12] = {5, 1, 2, 50, 9, 9, 3, 1, 7, 8, 6, 4};
    std::vector<uchar> px;
    for (int i = 0; i < 12; i++) {
        // Indices fall from 250 to 30 as i rises, so a later grey has the lower index: 150 sits at
        // index 150 and 40 at 210, which settles their tie.
        SetEntry(m, 250 - i * 20, greys[i], greys[i], greys[i]);
        px.insert(px.end(), counts[i], (uchar)(250 - i * 20));
    }
    int n = 0;
    OrderColormap(px.data(), m.r, m.g, m.b, (int)px.size(), 1, &n);
    ASSERT_EQ(n, 12);
    const int want[12] = {128, 0, 255, 62, 100, 150, 40, 20, 140, 250, 61, 60};
    for (int i = 0; i < 12; i++) EXPECT_EQ(m.r[i], want[i]) << "position " << i;
    // k walks the pixels in the order they were appended, a run of counts[i] for each grey.
    for (size_t i = 0, k = 0; i < 12; i++)
        for (int j = 0; j < counts[i]; j++, k++) ASSERT_EQ(m.r[px[k]], greys[i]);
}

TEST(OrderColormap, NoPixelsKeepsMap) {
    Map m = FilledMap(9);
    // Preset to something other than 0 to show that the count is written even for an empty
    // picture.
    int n = 5;
    OrderColormap(nullptr, m.r, m.g, m.b, 0, 0, &n);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(m.r[0], 9);
}

TEST(ColormapEdits, Arithmetic) {
    struct Case {
        // GreyColors is left out of this table because its result mixes the three channels, so one
        // input value per case would not describe it.
        void (*op)(uchar*, uchar*, uchar*, int);
        int in, want;
    };
    // Brightening adds 10 and stops at 255, darkening takes 10 away and stops at 0. The inputs lie
    // on both sides of each limit, such as 244 to 254 and 250 to 255.
    const Case cases[] = {
        {BrightenColors, 240, 250}, {BrightenColors, 250, 255}, {BrightenColors, 245, 255},
        {BrightenColors, 244, 254}, {BrightenColors, 0, 10},    {DarkenColors, 5, 0},
        {DarkenColors, 10, 0},      {DarkenColors, 9, 0},       {DarkenColors, 11, 1},
        {DarkenColors, 255, 245},   {InvertColors, 0, 255},     {InvertColors, 100, 155},
    };
    for (const Case& c : cases) {
        Map m = FilledMap(77);
        SetEntry(m, 0, c.in, c.in, c.in);
        c.op(m.r, m.g, m.b, 1);
        EXPECT_EQ(m.r[0], c.want);
        EXPECT_EQ(m.g[0], c.want);
        EXPECT_EQ(m.b[0], c.want);
        EXPECT_EQ(m.r[1], 77) << "entries past the count are untouched";
    }
    Map m = FilledMap(0);
    SetEntry(m, 0, 255, 0, 0);
    SetEntry(m, 1, 0, 255, 0);
    SetEntry(m, 2, 0, 0, 255);
    SetEntry(m, 3, 200, 100, 50);
    GreyColors(m.r, m.g, m.b, 4);
    // The pure colours expose the weight of each channel: green counts for about half (127 of
    // 255), red for about a third (87) and blue for the least (39).
    const int lum[4] = {87, 127, 39, 126};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(m.r[i], lum[i]);
        EXPECT_EQ(m.g[i], lum[i]);
        EXPECT_EQ(m.b[i], lum[i]);
    }
}

TEST(ColormapEdits, InvertTwiceRestores) {
    Map m, orig;
    // Each channel runs differently, so a mix-up between channels would not cancel out unseen.
    for (int i = 0; i < 256; i++) SetEntry(m, i, i, 255 - i, i * 7 % 256);
    orig = m;
    InvertColors(m.r, m.g, m.b, 256);
    InvertColors(m.r, m.g, m.b, 256);
    // Map is nothing but byte arrays and has no padding, so comparing raw memory is exact.
    EXPECT_EQ(memcmp(&m, &orig, sizeof m), 0);
}

TEST(ReduceColors, Cases) {
    Map m = FilledMap(0);
    SetEntry(m, 0, 0, 0, 0);
    SetEntry(m, 1, 255, 255, 255);
    SetEntry(m, 2, 200, 200, 200);  // nearer white
    SetEntry(m, 3, 100, 100, 100);  // nearer black
    SetEntry(m, 4, 128, 128, 128);  // 128^2*3 to black, 127^2*3 to white
    SetEntry(m, 5, 0, 0, 10);       // nearest kept at N=4 is black
    const std::vector<uchar> px = {0, 1, 2, 3, 4, 5, 5, 4};
    struct Case {
        int n;
        std::vector<uchar> want;
    };
    // Pixels at or above N go to the nearest of the first N entries. Grey 128 goes to 100 at N =
    // 4, being 28 away against 72 for 200, but to white at N = 2. With N equal to the count
    // nothing moves.
    const Case cases[] = {
        {6, {0, 1, 2, 3, 4, 5, 5, 4}},
        {4, {0, 1, 2, 3, 3, 0, 0, 3}},
        {2, {0, 1, 1, 0, 1, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        // Each case works on fresh copies, since the pixels are rewritten in place.
        Map mm = m;
        std::vector<uchar> p = px;
        int count = 6;
        ReduceColors(p.data(), mm.r, mm.g, mm.b, 4, 2, &count, c.n);
        EXPECT_EQ(count, c.n);
        EXPECT_EQ(p, c.want) << "N = " << c.n;
        EXPECT_EQ(memcmp(&mm, &m, sizeof m), 0) << "the map itself is not changed";
    }
}
