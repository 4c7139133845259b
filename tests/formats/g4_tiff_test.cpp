// The TIFF strip's Group 4 coder: its stream is byte for byte the one
// libtiff's own Group 4 codec writes for the same rows, on any number of
// threads, and files written with it read back through libtiff.
#include "tests/formats/bmp_jpeg_tiff_support.h"

#include <tiffio.h>

#include "formats/g4_tiff.h"
#include "imageops/parallel.h"

using namespace jbt;

namespace {

// Packed rows, the leftmost pixel in the top bit, the bits past the
// width 0.
struct Bits {
    int width = 0, height = 0;
    size_t rowBytes = 0;
    std::vector<uint8_t> bytes;

    Bits(int w, int h) : width(w), height(h), rowBytes(((size_t)w + 7) / 8), bytes(rowBytes * h) {}
    void Set(int x, int y, bool on) {
        uint8_t& b = bytes[(size_t)y * rowBytes + x / 8];
        b = (uint8_t)(on ? b | 0x80 >> x % 8 : b & ~(0x80 >> x % 8));
    }
};

unsigned Next(unsigned* seed) { return *seed = *seed * 1103515245u + 12345u, *seed >> 16; }

Bits Noise(int w, int h, unsigned seed) {
    Bits b(w, h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) b.Set(x, y, Next(&seed) & 1);
    return b;
}

Bits Filled(int w, int h, bool black) {
    Bits b(w, h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) b.Set(x, y, black);
    return b;
}

// Strokes and blocks that drift from row to row, as text and drawings
// do: mostly vertical modes, some passes and horizontal runs.
Bits TextLike(int w, int h, unsigned seed) {
    Bits b(w, h);
    std::vector<int> left, right;
    for (int x = 0; x < w; x += 1 + (int)(Next(&seed) % 40)) {
        left.push_back(x);
        right.push_back(x + 1 + (int)(Next(&seed) % 12));
    }
    for (int y = 0; y < h; y++) {
        for (size_t k = 0; k < left.size(); k++) {
            if (Next(&seed) % 9 == 0) left[k] += (int)(Next(&seed) % 7) - 3;
            if (Next(&seed) % 9 == 0) right[k] += (int)(Next(&seed) % 7) - 3;
            if ((y / 7 + k) % 5 == 0) continue;  // gaps: passes over strokes above
            for (int x = left[k] < 0 ? 0 : left[k]; x < right[k] && x < w; x++) b.Set(x, y, true);
        }
    }
    return b;
}

// Runs of any length up to n, so that every makeup code and runs past
// the longest one are coded.
Bits LongRuns(int w, int h, int n, unsigned seed) {
    Bits b(w, h);
    bool on = false;
    for (size_t i = 0; i < (size_t)w * h;) {
        size_t run = Next(&seed) % 3 ? Next(&seed) % (unsigned)n : Next(&seed) % 70;
        for (size_t k = 0; k < run && i < (size_t)w * h; k++, i++) b.Set((int)(i % w), (int)(i / w), on);
        on = !on;
    }
    return b;
}

// libtiff's Group 4 codec on the same rows: the strip it writes.
std::vector<uint8_t> LibtiffStrip(const Bits& b, const std::string& path) {
    std::vector<uint8_t> strip;
    TIFF* t = TIFFOpen(path.c_str(), "w");
    if (!t) return strip;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, (uint32_t)b.width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, (uint32_t)b.height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, (uint32_t)b.height);
    bool ok = TIFFWriteEncodedStrip(t, 0, (void*)b.bytes.data(), (tmsize_t)b.bytes.size()) >= 0;
    TIFFClose(t);
    if (!ok || !(t = TIFFOpen(path.c_str(), "r"))) return strip;
    strip.resize((size_t)TIFFRawStripSize(t, 0));
    if (TIFFReadRawStrip(t, 0, strip.data(), (tmsize_t)strip.size()) != (tmsize_t)strip.size()) strip.clear();
    TIFFClose(t);
    return strip;
}

// Ours, with the bits past the width set: they are not part of the row.
std::vector<uint8_t> OurStrip(const Bits& b) {
    std::vector<uint8_t> coded;
    auto row = [&](int y, uint8_t* scratch) -> const uint8_t* {
        memcpy(scratch, b.bytes.data() + (size_t)y * b.rowBytes, b.rowBytes);
        if (b.width % 8) scratch[b.rowBytes - 1] |= (uint8_t)(0xFF >> b.width % 8);
        return scratch;
    };
    auto write = [&](const uint8_t* p, size_t n) { return coded.insert(coded.end(), p, p + n), true; };
    EXPECT_TRUE(CodeG4Strip(b.height, b.width, row, write));
    return coded;
}

class G4Tiff : public FormatTest {};

}  // namespace

TEST_F(G4Tiff, StripIsLibtiffsOwn) {
    struct Case {
        std::string name;
        Bits bits;
    };
    std::vector<Case> cases = {
        {"1 x 1 white", Filled(1, 1, false)},
        {"1 x 1 black", Filled(1, 1, true)},
        {"all white", Filled(300, 40, false)},
        {"all black", Filled(300, 40, true)},
        {"one row of noise", Noise(1001, 1, 1)},
        {"a tall column", Noise(3, 5000, 2)},
        {"text-like", TextLike(1728, 300, 3)},
        {"text-like, odd width", TextLike(1237, 211, 4)},
        {"long runs in wide rows", LongRuns(9001, 30, 9000, 5)},
        {"long runs in one row", LongRuns(60000, 1, 20000, 6)},
        {"runs near every makeup length", LongRuns(3000, 200, 2700, 7)},
        {"large text-like over many segments", TextLike(2480, 3508, 8)},
    };
    for (int w = 1; w <= 80; w++) {
        cases.push_back({"noise " + std::to_string(w) + " wide", Noise(w, 1 + w % 7 * 3, 100 + w)});
        cases.push_back({"text-like " + std::to_string(w) + " wide", TextLike(w, 9, 200 + w)});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> want = LibtiffStrip(c.bits, Path("libtiff.tif"));
        ASSERT_FALSE(want.empty());
        std::vector<uint8_t> got = OurStrip(c.bits);
        ASSERT_EQ(got.size(), want.size());
        size_t at = 0;
        while (at < got.size() && got[at] == want[at]) at++;
        EXPECT_EQ(at, got.size()) << "first difference at byte " << at;
    }
}

TEST_F(G4Tiff, SameBytesOnAnyNumberOfThreads) {
    // Above the size that splits work across threads.
    Bits b = TextLike(2100, 2000, 9);
    for (int y = 0; y < 2000; y += 3)
        for (int x = y % 1000; x < y % 1000 + 900; x++) b.Set(x, y, (x * 7 + y) % 5 < 2);
    ASSERT_GE((int64_t)b.width * b.height, kParallelPixels);
    const std::vector<uint8_t> want = LibtiffStrip(b, Path("libtiff.tif"));
    ASSERT_GT(G4SegmentRows(b.height, b.width) * 4, 0);
    ASSERT_LT(G4SegmentRows(b.height, b.width) * 4, b.height);  // several segments
    for (int threads : {1, 2, 7, 16}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        SetParallelThreads(threads);
        EXPECT_TRUE(OurStrip(b) == want);
    }
    SetParallelThreads(0);
}

TEST_F(G4Tiff, WrittenFilesReadBackThroughLibtiff) {
    // Index 0 the lighter colour, then the darker one: the written bits
    // are turned so that 1 stays white.
    const struct {
        int width, height;
        uchar first, second;
    } cases[] = {{1, 1, 0, 255}, {7, 3, 255, 0}, {64, 64, 0, 255}, {1237, 999, 255, 0}, {2100, 2000, 10, 200}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        unsigned seed = (unsigned)c.width;
        std::vector<uint8_t> pixels((size_t)c.width * c.height);
        for (size_t i = 0; i < pixels.size(); i++) pixels[i] = (i / 37 + i / c.width) % 3 ? Next(&seed) % 9 == 0 : 1;
        uchar red[256] = {c.first, c.second}, green[256] = {c.first, c.second}, blue[256] = {c.first, c.second};
        std::string plain = Path("none.tif"), g4 = Path("g4.tif");
        ASSERT_EQ(Shown(writeTIFF(plain.c_str(), pixels.data(), c.width, c.height, red, green, blue, 2, COLOR_BW,
                                  COMPRESSION_NONE)), 0);
        ASSERT_EQ(Shown(writeTIFF(g4.c_str(), pixels.data(), c.width, c.height, red, green, blue, 2, COLOR_BW,
                                  COMPRESSION_CCITTFAX4)), 0)
            << BoxList();
        EXPECT_EQ(Shell("tiffinfo -D '" + g4 + "' 2>&1 | grep -qi error"), 256);  // grep finds nothing
        EXPECT_EQ(Shell("tiffcmp '" + plain + "' '" + g4 + "'"), 0);
        EXPECT_EQ(Capture("compare -metric AE '" + plain + "' '" + g4 + "' null: 2>&1"), "0");
    }
    EXPECT_TRUE(Boxes().empty()) << BoxList();
}
