// The save copy: row order per format, displayed size, colour styles.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "core/save.h"
#include "core/settings.h"
#include "tests/support/scratch.h"

namespace {

// 4 x 3, rows bottom first: row y holds 10 * y + x.
struct Source {
    std::vector<uchar> pixels;
    Colormap map = {};
    SaveSource src;
    // Pixel values are taken modulo the colour count, so each index has a colour. With 256 the
    // rows stay 0..3, 10..13 and 20..23; with 16 the top row 20..23 becomes 4..7; with 2 the
    // pixels are just 0 and 1.
    explicit Source(int colors) {
        for (int y = 0; y < 3; y++)
            for (int x = 0; x < 4; x++) pixels.push_back((uchar)((10 * y + x) % colors));
        // The map is filled past the colour count, so a test can tell whether entries beyond it
        // were touched. The cast wraps: red[86] is 258, stored as 2.
        for (int i = 0; i < 256; i++) {
            map.red[i] = (uchar)(i * 3);
            map.green[i] = (uchar)(255 - i);
            map.blue[i] = (uchar)(i * 7);
        }
        // src points into this object's own vector and map, so a copied Source would still refer
        // to the original's members.
        src = {pixels.data(), 4, 3, &map, colors};
    }
};

// Releasing in the destructor also covers an ASSERT that returns from the test early.
struct Copy : SaveCopy {
    ~Copy() { ReleaseSaveCopy(this); }
};

}  // namespace

TEST(SaveCopy, RowOrderIsReversedForEveryFormatButBmp) {
    Source s(256);
    const int formats[] = {FMT_GIF, FMT_JPEG, FMT_OS2BMP, FMT_WINBMP, FMT_TIFF, FMT_SUNRAS, FMT_TARGA,
                           FMT_TARGA_RLE, FMT_PBM_ASCII, FMT_PBM_RAW, FMT_PCX, FMT_PNG};
    for (int format : formats) {
        SCOPED_TRACE(format);
        Copy c;
        // Zero for both displayed sizes keeps the 4 x 3 of the source, so index 11 below is the
        // last pixel.
        ASSERT_EQ(PrepareSaveCopy(&s.src, "C:\\out.x", format, COLOR_FULL, 1, 0, 0, &c), 0);
        bool bmp = format == FMT_OS2BMP || format == FMT_WINBMP;
        // 20 starts the top row (y = 2) and 3 ends the bottom row (y = 0). Unreversed rows run
        // from 0 to 23 instead.
        EXPECT_EQ(c.pixels[0], bmp ? 0 : 20);
        EXPECT_EQ(c.pixels[11], bmp ? 23 : 3);
        EXPECT_STREQ(c.path, "C:\\out.x");
        EXPECT_EQ(c.colorCount, 256);
        EXPECT_EQ(memcmp(c.red, s.map.red, 256), 0);
    }
}

TEST(SaveCopy, ColourStyles) {
    {  // Grayscale changes the copy's colours only, below the colour count.
        Source s(16);
        Copy c;
        ASSERT_EQ(PrepareSaveCopy(&s.src, "a", FMT_GIF, COLOR_GREY, 1, 0, 0, &c), 0);
        // These fit (11 red + 16 green + 5 blue) / 32, rounded down. Entry 1 is (3, 254, 7): 33 +
        // 4064 + 35 = 4132, and 4132 / 32 gives 129.
        const uchar grey[16] = {127, 129, 130, 132, 134, 135, 137, 138, 140, 142, 143, 145, 147, 148, 150, 151};
        for (int i = 0; i < 16; i++) {
            uchar g = grey[i];
            EXPECT_EQ(c.red[i], g);
            EXPECT_EQ(c.green[i], g);
            EXPECT_EQ(c.blue[i], g);
        }
        EXPECT_EQ(c.red[16], s.map.red[16]);
        EXPECT_EQ(s.map.red[5], 15);  // the source keeps its colours
        EXPECT_EQ(c.pixels[0], 20 % 16);
    }
    {  // B/W Dithered: to black and white.
        Source s(16);
        Copy c;
        ASSERT_EQ(PrepareSaveCopy(&s.src, "a", FMT_GIF, COLOR_BW, 1, 0, 0, &c), 0);
        EXPECT_EQ(c.colorCount, 2);
        for (int i = 0; i < 12; i++) EXPECT_LE(c.pixels[i], 1);
    }
    {  // A two-colour picture keeps its own colours and pixels.
        Source s(2);
        Copy c;
        ASSERT_EQ(PrepareSaveCopy(&s.src, "a", FMT_GIF, COLOR_BW, 1, 0, 0, &c), 0);
        EXPECT_EQ(c.colorCount, 2);
        // The source has 3 here, whereas dithering to black and white would have left 255.
        EXPECT_EQ(c.red[1], s.map.red[1]);
        EXPECT_EQ(c.pixels[0], 0);   // top row: 20 % 2
        EXPECT_EQ(c.pixels[1], 1);
    }
    {  // X11 bitmaps are always dithered, even in full colour.
        Source s(2);
        Copy c;
        ASSERT_EQ(PrepareSaveCopy(&s.src, "a", FMT_XBM, COLOR_FULL, 1, 0, 0, &c), 0);
        EXPECT_EQ(c.colorCount, 2);
        EXPECT_EQ(c.red[0], 0);
        EXPECT_EQ(c.red[1], 255);
    }
    {  // CCITT compression makes any TIFF save black and white.
        Source s(16);
        for (int compression : {3, 4}) {
            // Declared inside the loop, so one copy is released before the next is prepared.
            Copy c;
            ASSERT_EQ(PrepareSaveCopy(&s.src, "a", FMT_TIFF, COLOR_FULL, compression, 0, 0, &c), 0);
            EXPECT_EQ(c.colorMode, COLOR_BW);
            EXPECT_EQ(c.colorCount, 2);
        }
        Copy lzw;
        ASSERT_EQ(PrepareSaveCopy(&s.src, "a", FMT_TIFF, COLOR_FULL, 5, 0, 0, &lzw), 0);
        EXPECT_EQ(lzw.colorMode, COLOR_FULL);
    }
}

TEST(SaveCopy, DisplayedSizeAndFailures) {
    Source s(256);
    Copy half;
    ASSERT_EQ(PrepareSaveCopy(&s.src, "a", FMT_GIF, COLOR_FULL, 1, 2, 2, &half), 0);
    EXPECT_EQ(half.width, 2);
    EXPECT_EQ(half.height, 2);
    Copy same;
    ASSERT_EQ(PrepareSaveCopy(&s.src, "a", FMT_GIF, COLOR_FULL, 1, 4, 3, &same), 0);
    EXPECT_EQ(same.width, 4);
    SaveSource none = {nullptr, 4, 3, &s.map, 256};
    Copy empty;
    // A source without pixels fails with 1 and leaves the copy's pointer null.
    EXPECT_EQ(PrepareSaveCopy(&none, "a", FMT_GIF, COLOR_FULL, 1, 0, 0, &empty), 1);
    EXPECT_EQ(empty.pixels, nullptr);
    Copy unknown;
    // Preparing accepts an unknown format; the failure comes from the write.
    ASSERT_EQ(PrepareSaveCopy(&s.src, "/nonexistent-dir/x", 999, COLOR_FULL, 1, 0, 0, &unknown), 0);
    EXPECT_NE(WriteSaveCopy(&unknown), 0);  // no writer for that format
}

// The writer's choices reach it: the settings give the options, and the
// JPEG quality and Huffman optimisation change the file written.
TEST(SaveCopy, WriteOptionsReachTheWriter) {
    // These are globals shared with the other tests in the process, so both are put back before
    // the files are written.
    Settings saved = settings;
    int savedCompression = tiffCompression;
    settings.saveColorMode = COLOR_GREY, settings.jpegQuality = 33, settings.jpegSmooth = 0;
    settings.jpegSmoothFactor = 40, settings.jpegOptimize = 0, tiffCompression = 5;
    WriteOptions o = WriteOptionsFromSettings();
    EXPECT_EQ(o.colorMode, COLOR_GREY);
    EXPECT_EQ(o.compression, 5);
    EXPECT_EQ(o.jpegQuality, 33);
    EXPECT_FALSE(o.jpegSmooth);
    EXPECT_EQ(o.jpegSmoothFactor, 40);
    EXPECT_FALSE(o.jpegOptimize);
    settings = saved;
    tiffCompression = savedCompression;

    testsupport::ScratchDir dir;
    Source s(256);
    auto written = [&](int quality, bool optimize) {
        WriteOptions w;
        w.jpegQuality = quality, w.jpegOptimize = optimize;
        std::string path = dir.path + "/q.jpg";
        // EXPECT is needed here, since ASSERT cannot be used in a lambda that returns a value.
        EXPECT_EQ(WriteImageAs(path.c_str(), FMT_JPEG, w, &s.src), 0);
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    std::string low = written(5, true), high = written(95, true), plain = written(95, false);
    EXPECT_NE(low, high);
    EXPECT_NE(high, plain);
    // An unreadable file would give an empty string, which could pass both comparisons above.
    EXPECT_FALSE(high.empty());
}
