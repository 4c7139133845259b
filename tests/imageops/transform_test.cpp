// Rotation, mirroring, resizing, cropping from a selection and the zoom copy.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/display.h"
#include "core/selection.h"
#include "imageops/transform.h"
#include "platform/pmwin.h"
#include "tests/support/boxes.h"

namespace {

using testsupport::BoxLog;

// Runs the picture operations on small images of one byte per pixel and compares the outcome with
// bytes worked out by hand or with a direct index formula. Rows follow each other without padding,
// the bottom row first. Buffers come from AllocImageBuffer, through MakeImage or Pattern, and go
// back through FreeImageBuffer. Rotation and flipping keep the caller's pointer, while resizing
// and cropping take its address along with the sizes. The zoom test instead works through the
// global image, selection and display geometry, which it has to set up first.
uchar* MakeImage(int w, int h, const std::vector<uchar>& bytes) {
    uchar* p = AllocImageBuffer(w, h, 1);
    memcpy(p, bytes.data(), bytes.size());
    return p;
}

// Pixel (x, y) holds a value that tells where it came from.
uchar* Pattern(int w, int h) {
    // One step in x changes the value by 7 and one in y by 31, so a slip of one row or column
    // shows. Values wrap at 256 and do repeat: (31, 0) and (0, 7) both hold 218.
    uchar* p = AllocImageBuffer(w, h, 1);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) p[y * w + x] = (uchar)(x * 7 + y * 31 + 1);
    return p;
}

std::vector<uchar> Bytes(const uchar* p, int w, int h) { return std::vector<uchar>(p, p + w * h); }

}  // namespace

TEST(RotateImage, ThreeByTwoBothWays) {
    // Bottom row 1 2 3, top row 4 5 6.
    const std::vector<uchar> start = {1, 2, 3, 4, 5, 6};
    struct Case {
        int direction;
        std::vector<uchar> expect;  // 2 wide, 3 high, bottom row first
    } cases[] = {
        {0, {3, 6, 2, 5, 1, 4}},  // clockwise: top row reads 1 4
        {1, {4, 1, 5, 2, 6, 3}},  // counter-clockwise: top row reads 6 3
    };
    for (const Case& c : cases) {
        int w = 3, h = 2;
        uchar* p = MakeImage(w, h, start);
        RotateImage(p, &w, &h, c.direction);
        EXPECT_EQ(w, 2);
        EXPECT_EQ(h, 3);
        EXPECT_EQ(Bytes(p, w, h), c.expect) << "direction " << c.direction;
        FreeImageBuffer(p);
    }
}

TEST(RotateImage, RoundTripsAndDefinitionOnManySizes) {
    // Sizes cross the 64-pixel tiles of the rotation and include lines and odd sides.
    const int sizes[][2] = {{1, 1}, {1, 7}, {7, 1}, {3, 2}, {64, 64}, {65, 3}, {130, 67}, {67, 130}};
    for (auto& s : sizes) {
        int W = s[0], H = s[1];
        uchar* p = Pattern(W, H);
        std::vector<uchar> orig = Bytes(p, W, H);
        int w = W, h = H;
        RotateImage(p, &w, &h, 0);
        ASSERT_EQ(w, H);
        ASSERT_EQ(h, W);
        bool ok = true;
        // Row r of the turned picture is column W - 1 - r of the original, read from the bottom
        // up. For the 3 x 2 picture above, row 0 reads column 2, which is 3 then 6. The loops stop
        // at the first wrong pixel.
        for (int r = 0; r < h && ok; r++)
            for (int c = 0; c < w && ok; c++) ok = p[r * w + c] == orig[c * W + (W - 1 - r)];
        EXPECT_TRUE(ok) << W << "x" << H << " clockwise";
        RotateImage(p, &w, &h, 1);
        EXPECT_EQ(Bytes(p, w, h), orig) << W << "x" << H << " cw then ccw";
        // Starts from the restored original; an even number of turns also brings the swapped sides
        // back.
        for (int k = 0; k < 4; k++) RotateImage(p, &w, &h, 0);
        EXPECT_EQ(w, W);
        EXPECT_EQ(Bytes(p, w, h), orig) << W << "x" << H << " four turns";
        FreeImageBuffer(p);
    }
}

TEST(FlipImage, OddAndEvenSizes) {
    struct Case {
        int w, h, direction;
        std::vector<uchar> start, expect;
    } cases[] = {
        {2, 3, 1, {1, 2, 3, 4, 5, 6}, {5, 6, 3, 4, 1, 2}},  // middle row stays
        {2, 2, 1, {1, 2, 3, 4}, {3, 4, 1, 2}},
        {3, 2, 0, {1, 2, 3, 4, 5, 6}, {3, 2, 1, 6, 5, 4}},  // middle column stays
        {1, 1, 0, {9}, {9}},
        {1, 1, 1, {9}, {9}},
    };
    for (const Case& c : cases) {
        uchar* p = MakeImage(c.w, c.h, c.start);
        FlipImage(p, c.w, c.h, c.direction);
        EXPECT_EQ(Bytes(p, c.w, c.h), c.expect) << c.w << "x" << c.h << " dir " << c.direction;
        // A mirror undoes itself, so the second call must return the starting bytes.
        FlipImage(p, c.w, c.h, c.direction);
        EXPECT_EQ(Bytes(p, c.w, c.h), c.start);
        FreeImageBuffer(p);
    }
}

TEST(FlipImage, WideRowsMirrorEveryColumn) {
    // Rows long enough for the block-wise mirror, with odd and even middles.
    for (int w : {15, 16, 17, 24, 31, 33, 100}) {
        uchar* p = Pattern(w, 3);
        std::vector<uchar> orig = Bytes(p, w, 3);
        FlipImage(p, w, 3, 0);
        bool ok = true;
        // Column x takes column w - 1 - x of the same row: at width 17 column 0 takes 16, while
        // column 8 keeps its own value.
        for (int y = 0; y < 3; y++)
            for (int x = 0; x < w; x++) ok &= p[y * w + x] == orig[y * w + w - 1 - x];
        EXPECT_TRUE(ok) << "width " << w;
        FreeImageBuffer(p);
    }
}

// The expected bytes are picked, not averaged: new column i takes old column floor(i * w / nw),
// and rows work likewise. Going from 4 x 4 to 2 x 2 keeps rows and columns 0 and 2, hence 1, 3, 9,
// 11.
TEST(ResizeImage, EnlargeReduceAndOddRatios) {
    struct Case {
        int w, h, nw, nh;
        std::vector<uchar> start, expect;
    } cases[] = {
        {2, 2, 4, 4, {1, 2, 3, 4}, {1, 1, 2, 2, 1, 1, 2, 2, 3, 3, 4, 4, 3, 3, 4, 4}},
        {4, 4, 2, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, {1, 3, 9, 11}},
        {3, 1, 7, 1, {1, 2, 3}, {1, 1, 1, 2, 2, 3, 3}},  // floor(i * 3 / 7)
        {5, 2, 2, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {1, 3}},
    };
    for (const Case& c : cases) {
        uchar* p = MakeImage(c.w, c.h, c.start);
        int w = c.w, h = c.h;
        ImageInfo info{};
        // The buffer may be replaced, so p is passed by address and the one freed below is
        // whatever p then points to.
        ResizeImage(&p, &w, &h, c.nw, c.nh, &info);
        ASSERT_EQ(w, c.nw);
        ASSERT_EQ(h, c.nh);
        EXPECT_EQ(Bytes(p, w, h), c.expect) << c.w << "x" << c.h << " to " << c.nw << "x" << c.nh;
        EXPECT_EQ(std::string(info.sizeLine), std::to_string(c.nw) + " x " + std::to_string(c.nh));
        FreeImageBuffer(p);
    }
}

TEST(ResizeImage, SameSizeAndImpossibleSizesChangeNothing) {
    BoxLog boxes;
    const int targets[][2] = {{3, 2}, {0, 2}, {3, 0}, {-5, 2}, {70000, 2}};  // the last beyond the size limit
    for (auto& t : targets) {
        uchar* p = Pattern(3, 2);
        // Kept to show that a refused or needless resize leaves the caller with the very same
        // buffer, not just an equal one.
        uchar* before = p;
        int w = 3, h = 2;
        ImageInfo info{};
        // A marker text: it would be overwritten if the size line were updated in spite of the
        // refusal.
        strcpy(info.sizeLine, "old");
        const char* failure = ResizeImage(&p, &w, &h, t[0], t[1], &info);
        // The same size is no failure; the others return the first message.
        if (t[0] == 3 && t[1] == 2) EXPECT_EQ(failure, nullptr);
        else EXPECT_STREQ(failure, "Unable to allocate enough memory for resizing, sorry.");
        EXPECT_EQ(p, before);
        EXPECT_EQ(w, 3);
        EXPECT_EQ(h, 2);
        EXPECT_STREQ(info.sizeLine, "old");
        FreeImageBuffer(p);
    }
    // The caller shows the message; the operation shows nothing itself.
    EXPECT_TRUE(boxes.texts.empty());
}

// Selections are in display coordinates: subtract the offset, then scale by picture size over
// display size. In the first case x runs from (70 - 50) * 100 / 200 = 10 to 60 and y from 20 * 50
// / 100 = 10 to 30, giving 50 x 20 pixels. The right and top edges are exclusive.
TEST(CropToRect, SelectionsWithOffsetsAndScaling) {
    struct Case {
        const char* name;
        SelectionRect sel;
        int offX, offY, dw, dh;
        int left, bottom, w, h;  // expected part of the 100 x 50 picture
    } cases[] = {
        // Shown at twice its size, 50 pixels in from the left.
        {"scaled", {70, 20, 170, 60}, 50, 0, 200, 100, 10, 10, 50, 20},
        {"reversed corners", {170, 60, 70, 20}, 50, 0, 200, 100, 10, 10, 50, 20},
        {"unscaled", {13, 5, 40, 45}, 0, 0, 100, 50, 13, 5, 27, 40},
        {"shown at half size", {10, 10, 20, 20}, 0, 0, 50, 25, 20, 20, 20, 20},
        {"whole picture", {50, 0, 250, 100}, 50, 0, 200, 100, 0, 0, 100, 50},
        // 97 * 100 / 194 is exactly 50: the edge must not fall a pixel short.
        {"edge on a whole pixel", {97, 97, 194, 194}, 0, 0, 194, 194, 50, 25, 50, 25},
        // Reaching past the picture's left and bottom edges is clamped to them.
        {"outside left", {10, 0, 70, 40}, 50, 10, 200, 100, 0, 0, 10, 15},
    };
    for (const Case& c : cases) {
        uchar* p = Pattern(100, 50);
        std::vector<uchar> orig = Bytes(p, 100, 50);
        int w = 100, h = 50;
        // A copy, because the corners are expected to come back in order even when they were given
        // reversed.
        SelectionRect sel = c.sel;
        CropToRect(&p, &w, &h, &sel, c.offX, c.offY, c.dw, c.dh);
        EXPECT_LE(sel.xLeft, sel.xRight);
        EXPECT_LE(sel.yBottom, sel.yTop);
        ASSERT_EQ(w, c.w) << c.name;
        ASSERT_EQ(h, c.h) << c.name;
        bool same = true;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) same &= p[y * w + x] == orig[(y + c.bottom) * 100 + x + c.left];
        EXPECT_TRUE(same) << c.name;
        FreeImageBuffer(p);
    }
}

// The offset is half of what the first size has over the second, rounded up: 201 - 100 = 101 gives
// 51. It never goes negative, so 90 against 100 gives 0.
TEST(DisplayOffset, CentresRoundingHalfUp) {
    EXPECT_EQ(DisplayOffset(200, 100), 50);
    EXPECT_EQ(DisplayOffset(201, 100), 51);
    EXPECT_EQ(DisplayOffset(100, 100), 0);
    EXPECT_EQ(DisplayOffset(90, 100), 0);
}

TEST(Zoom, InAndOutRestoresThePictureBitForBit) {
    uchar* p = Pattern(40, 30);
    std::vector<uchar> orig = Bytes(p, 40, 30);
    image.pixels = p;
    image.width = 40;
    image.height = 30;
    // Display and picture have the same size and no offset, so selection coordinates are picture
    // coordinates.
    displayWidth = 40;
    displayHeight = 30;
    displayOffsetX = displayOffsetY = 0;
    HWND savedClient = hwndClient;
    hwndClient = NULLHANDLE;  // geometry from the display globals

    selection = {};
    EXPECT_FALSE(ZoomIn());  // no selection: nothing happens
    EXPECT_FALSE(HaveZoomCopy());

    // Covers columns 10 to 29 and rows 5 to 24, so the zoomed picture is 20 x 20 and starts with
    // the original pixel (10, 5).
    selection = {10, 5, 30, 25};
    ASSERT_TRUE(ZoomIn());
    EXPECT_TRUE(HaveZoomCopy());
    EXPECT_EQ(image.width, 20);
    EXPECT_EQ(image.height, 20);
    EXPECT_EQ(image.pixels[0], orig[5 * 40 + 10]);
    EXPECT_FALSE(ZoomIn());  // already zoomed in

    ASSERT_TRUE(ZoomOut());
    EXPECT_FALSE(HaveZoomCopy());
    EXPECT_EQ(image.width, 40);
    EXPECT_EQ(image.height, 30);
    EXPECT_EQ(Bytes(image.pixels, 40, 30), orig);
    EXPECT_FALSE(ZoomOut());

    // The selection is not set again here, so zooming in and out must have left a usable one
    // behind.
    ASSERT_TRUE(ZoomIn());
    // Without the copy there is no way back, so ZoomOut has to refuse.
    DropZoomCopy();  // a load discards the copy
    EXPECT_FALSE(HaveZoomCopy());
    EXPECT_FALSE(ZoomOut());

    // Frees the buffer image holds now rather than p, since zooming may have replaced it. The
    // pointer is then cleared so that nothing later uses freed memory through the global.
    FreeImageBuffer(image.pixels);
    image.pixels = nullptr;
    selection = {};
    hwndClient = savedClient;
}
