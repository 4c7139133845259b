// Border removal: the exact method and the tolerant method at its strengths.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "imageops/autocrop.h"
#include "platform/pmwin.h"
#include "tests/support/boxes.h"

namespace {

using testsupport::BoxLog;

struct Picture {
    int w, h;
    uchar* p;
    Picture(int w_, int h_, const std::function<uchar(int, int)>& colour) : w(w_), h(h_) {
        p = AllocImageBuffer(w, h, 1);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) p[y * w + x] = colour(x, y);
    }
    ~Picture() { FreeImageBuffer(p); }
    uchar at(int x, int y) const { return p[y * w + x]; }
};

// A frame of colour 5, `frame` pixels wide, around a centre of colour 9.
std::function<uchar(int, int)> Framed(int w, int h, int frame) {
    return [=](int x, int y) -> uchar {
        return x < frame || y < frame || x >= w - frame || y >= h - frame ? 5 : 9;
    };
}

}  // namespace

TEST(AutoCrop, EachStrengthOnAFramedPicture) {
    struct Case {
        int method;
        int w, h, frame;  // the picture
        int cw, ch;       // its size afterwards
        bool refused;  // with the memory message
    } cases[] = {
        {0, 20, 12, 3, 14, 6, false},   // Regular
        {0, 30, 24, 5, 20, 14, false},
        // The tolerant methods sample the 5 x 5 corner, so their frame is 5 wide.
        {1, 30, 24, 5, 20, 14, false},   // Strict, 95
        {2, 30, 24, 5, 20, 14, false},   // Average, 75
        {3, 30, 24, 5, 20, 14, false},   // Loose, 60
        {80, 30, 24, 5, 20, 14, false},  // Custom
        // At 42 every left column scores at least 10 * 100 / 23 = 43 (the
        // left scan divides by H - 1) while the right one scores 41: the left
        // scan eats the whole picture, leaving nothing, which is refused.
        {42, 30, 24, 5, 30, 24, true},
    };
    for (const Case& c : cases) {
        BoxLog boxes;
        Picture pic(c.w, c.h, Framed(c.w, c.h, c.frame));
        int w = pic.w, h = pic.h;
        const char* failure = AutoCropSampled(&pic.p, &w, &h, c.method, nullptr, 0, 0, 0, 0);
        EXPECT_EQ(w, c.cw) << "method " << c.method;
        EXPECT_EQ(h, c.ch) << "method " << c.method;
        if (w != c.w) {
            EXPECT_EQ(std::vector<uchar>(pic.p, pic.p + w * h), std::vector<uchar>(w * h, 9));
        }
        EXPECT_STREQ(failure, c.refused ? "Not enough memory for autocropping" : nullptr) << "method " << c.method;
        EXPECT_TRUE(boxes.texts.empty()) << "method " << c.method;  // the caller shows it
    }
}

TEST(AutoCrop, UniformPictureIsLeftAlone) {
    for (int method : {0, 1, 2, 3, 40}) {
        BoxLog boxes;
        Picture pic(8, 6, [](int, int) { return (uchar)3; });
        uchar* before = pic.p;
        int w = 8, h = 6;
        AutoCropSampled(&pic.p, &w, &h, method, nullptr, 0, 0, 0, 0);
        EXPECT_EQ(pic.p, before);
        EXPECT_EQ(w, 8);
        EXPECT_EQ(h, 6);
        EXPECT_TRUE(boxes.texts.empty());
    }
}

TEST(AutoCrop, RegularKeepsTheRowOfTheLastDifferingPixel) {
    // Background 0; differing pixels at (2, 1) and (0, 3), the latter the
    // first pixel of its row and the last differing one in the buffer.
    Picture pic(6, 6, [](int x, int y) { return (uchar)((x == 2 && y == 1) || (x == 0 && y == 3)); });
    int w = 6, h = 6;
    AutoCropSampled(&pic.p, &w, &h, 0, nullptr, 0, 0, 0, 0);
    // One row goes at the bottom, the two above row 3 at the top; no column
    // goes on the left (column 0 holds a 1) nor on the right (the count
    // reaches the picture's left half).
    EXPECT_EQ(w, 6);
    EXPECT_EQ(h, 3);
    pic.w = w;
    pic.h = h;
    EXPECT_EQ(pic.at(2, 0), 1);
    EXPECT_EQ(pic.at(0, 2), 1);
}

TEST(AutoCrop, RegularIgnoresALeftFrameWiderThanHalf) {
    // Columns 0..5 and the bottom row are colour 0, the rest colour 1.
    Picture pic(10, 5, [](int x, int y) { return (uchar)(y > 0 && x >= 6); });
    int w = 10, h = 5;
    AutoCropSampled(&pic.p, &w, &h, 0, nullptr, 0, 0, 0, 0);
    EXPECT_EQ(w, 10);
    EXPECT_EQ(h, 4);
}

TEST(AutoCrop, ScoreEqualToTheThresholdIsNotBorder) {
    // 11 wide, so a row scores count * 10. Frame colour 5 fills the 5 x 5
    // sample corner; row 0 has 7 frame pixels (70), row 1 six (60).
    Picture pic(11, 8, [](int x, int y) -> uchar {
        if (y == 0) return x < 7 ? 5 : 2;
        if (y == 1) return x < 6 ? 5 : 2;
        return x < 5 ? 5 : 3;
    });
    int w = 11, h = 8;
    AutoCropSampled(&pic.p, &w, &h, 3, nullptr, 0, 0, 0, 0);  // Loose, 60
    EXPECT_EQ(h, 7);  // row 0 only
    EXPECT_EQ(w, 6);  // columns 0..4 are all frame
}

TEST(AutoCrop, SelectionChoosesTheBorderColours) {
    // Rows 0-1 and 10-11 colour 1, columns 0-4 colour 2, the rest colour 3;
    // shown at twice its size 10 pixels up in the client.
    auto colour = [](int x, int y) -> uchar {
        if (y < 2 || y >= 10) return 1;
        return x < 5 ? 2 : 3;
    };
    {
        // Selection over the bottom band only: colour 1 is border, colour 2 not.
        Picture pic(16, 12, colour);
        SelectionRect sel = {30, 12, 8, 14};  // x reversed: normalised first
        int w = 16, h = 12;
        AutoCropSampled(&pic.p, &w, &h, 2, &sel, 0, 10, 32, 24);
        EXPECT_EQ(w, 16);
        EXPECT_EQ(h, 8);  // both bands go: the whole picture is scanned
    }
    {
        // The corner sample sees colours 1 and 2, so the left columns go too.
        Picture pic(16, 12, colour);
        int w = 16, h = 12;
        AutoCropSampled(&pic.p, &w, &h, 2, nullptr, 0, 0, 0, 0);
        EXPECT_EQ(w, 11);
        EXPECT_EQ(h, 8);
    }
}

TEST(AutoCrop, OnePixelWidePicture) {
    // Rows 0-1 colour 0, the rest colour 1; the sample is pixel (0, 0).
    Picture pic(1, 8, [](int, int y) { return (uchar)(y >= 2); });
    SelectionRect sel = {0, 0, 1, 1};
    int w = 1, h = 8;
    AutoCropSampled(&pic.p, &w, &h, 2, &sel, 0, 0, 1, 8);
    EXPECT_EQ(w, 1);
    EXPECT_EQ(h, 6);
}
