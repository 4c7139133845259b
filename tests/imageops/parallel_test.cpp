// Work split by rows across threads gives the bytes one thread gives.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "imageops/dither.h"
#include "imageops/parallel.h"
#include "imageops/transform.h"

namespace {

// Just above the threshold, with sizes that do not divide evenly.
const int kW = 2111, kH = 1999;

std::vector<uchar> Noise(size_t n, uint32_t seed) {
    std::vector<uchar> v(n);
    for (uchar& b : v) {
        seed = seed * 1664525u + 1013904223u;
        b = (uchar)(seed >> 24);
    }
    return v;
}

struct ThreadCount {
    explicit ThreadCount(int n) { SetParallelThreads(n); }
    ~ThreadCount() { SetParallelThreads(0); }
};

// op's result on the input with 1 thread equals its result with several.
template <class Op>
void ExpectSameWithThreads(const std::vector<uchar>& input, Op op) {
    std::vector<uchar> one, many;
    {
        ThreadCount t(1);
        one = op(input);
    }
    for (int n : {2, 3, 7}) {
        ThreadCount t(n);
        many = op(input);
        ASSERT_EQ(one.size(), many.size()) << n << " threads";
        EXPECT_TRUE(one == many) << n << " threads";
    }
}

std::vector<uchar> Resized(const std::vector<uchar>& in, int newW, int newH) {
    uchar* p = AllocImageBuffer(kW, kH, 1);
    memcpy(p, in.data(), in.size());
    int w = kW, h = kH;
    ResizeImage(&p, &w, &h, newW, newH, nullptr);
    std::vector<uchar> out(p, p + (size_t)w * h);
    FreeImageBuffer(p);
    return out;
}

TEST(ParallelTest, RowsAreCoveredOnceAndSmallPicturesStayOnOneThread) {
    ThreadCount t(4);
    std::vector<int> seen(1001, 0);
    std::set<std::thread::id> ids;
    std::mutex lock;
    ParallelRows(1001, kParallelPixels, [&](int first, int end) {
        std::lock_guard<std::mutex> hold(lock);
        ids.insert(std::this_thread::get_id());
        for (int r = first; r < end; r++) seen[r]++;
    });
    EXPECT_EQ(std::vector<int>(1001, 1), seen);
    EXPECT_EQ(4u, ids.size());

    ids.clear();
    ParallelRows(1001, kParallelPixels - 1, [&](int, int) { ids.insert(std::this_thread::get_id()); });
    EXPECT_EQ(std::set<std::thread::id>{std::this_thread::get_id()}, ids);

    int calls = 0;
    ParallelRows(2, kParallelPixels, [&](int first, int end) {
        std::lock_guard<std::mutex> hold(lock);
        calls += end - first;
    });
    EXPECT_EQ(2, calls);  // never more ranges than rows
}

TEST(ParallelTest, ResizeGivesTheSameBytes) {
    std::vector<uchar> in = Noise((size_t)kW * kH, 1);
    // Enlarging repeats rows (the copy of the row above must not cross a
    // range's start); shrinking skips them.
    ExpectSameWithThreads(in, [](const std::vector<uchar>& v) { return Resized(v, 2311, 2777); });
    ExpectSameWithThreads(in, [](const std::vector<uchar>& v) { return Resized(v, 2003, 2001); });
}

TEST(ParallelTest, NearestColourMappingGivesTheSameBytes) {
    std::vector<uchar> pal = Noise(768, 7);
    uchar palette[256][3];
    memcpy(palette, pal.data(), sizeof palette);

    std::vector<uchar> rgb = Noise((size_t)kW * kH * 3, 4);
    ExpectSameWithThreads(rgb, [&](const std::vector<uchar>& v) {
        std::vector<uchar> out((size_t)kW * kH);
        EXPECT_TRUE(DitherRgbToPalette(v.data(), out.data(), kW, kH, palette, false));
        return out;
    });
}

}  // namespace
