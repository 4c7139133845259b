// The TIFF strip's LZW coder: every stream is checked by a strict decoder
// written here (Clear first, widths growing one code early, no code the
// table does not hold yet, EndOfInformation last with nothing but padding
// after it) and by libtiff reading the written files; the bytes are the
// same on any number of threads.
#include "tests/formats/bmp_jpeg_tiff_support.h"

#include <tiffio.h>

#include <algorithm>

#include "formats/lzw_tiff.h"
#include "imageops/parallel.h"

using namespace jbt;

namespace {

// Decodes a whole stream; an empty string, or the first fault found.
std::string StrictDecode(const std::vector<uint8_t>& coded, std::vector<uint8_t>* out) {
    const uint8_t* data = coded.data();
    size_t size = coded.size();
    // Entry c is entry prefix[c] followed by last[c], first[c] its first byte.
    std::vector<int> prefix(4096, -1);
    std::vector<uint8_t> last(4096), first(4096);
    for (int i = 0; i < 256; i++) last[i] = first[i] = (uint8_t)i;
    uint64_t bitPos = 0, totalBits = (uint64_t)size * 8;
    auto read = [&](int width, unsigned* code) {
        if (bitPos + width > totalBits) return false;
        unsigned v = 0;
        for (int i = 0; i < width; i++, bitPos++) v = v << 1 | (data[bitPos / 8] >> (7 - bitPos % 8) & 1);
        *code = v;
        return true;
    };
    auto put = [&](unsigned code) {
        size_t at = out->size();
        for (int c = (int)code; c >= 0; c = prefix[c]) out->push_back(last[c]);
        std::reverse(out->begin() + (long)at, out->end());
    };
    unsigned code, entries = 258;
    int width = 9, previous = -1;
    if (!read(9, &code) || code != 256) return "no Clear first";
    for (;;) {
        if (!read(width, &code)) return "no EndOfInformation";
        if (code == 257) break;
        if (code == 256) {
            entries = 258, width = 9, previous = -1;
            continue;
        }
        if (code > entries || (code == entries && previous < 0) || (code >= 256 && code < 258))
            return "code " + std::to_string(code) + " beyond the table (" + std::to_string(entries) + ")";
        if (previous >= 0) {
            if (entries == 4093) return "table overflow without a Clear";
            prefix[entries] = previous;
            first[entries] = first[previous];
            last[entries] = first[code == entries ? previous : code];
            entries++;
        }
        put(code);
        previous = (int)code;
        // One code early: the width grows as the table reaches 511, 1023, 2047.
        if (entries + 1 >= (1u << width) && width < 12) width++;
    }
    if (totalBits - bitPos >= 8) return "bytes after EndOfInformation";
    for (; bitPos < totalBits; bitPos++)
        if (data[bitPos / 8] >> (7 - bitPos % 8) & 1) return "padding bits set";
    return "";
}

std::vector<uint8_t> Noise(size_t n, unsigned seed) {
    std::vector<uint8_t> v(n);
    for (uint8_t& b : v) seed = seed * 1103515245u + 12345u, b = (uint8_t)(seed >> 16);
    return v;
}

std::vector<uint8_t> Code(const std::vector<uint8_t>& bytes, int rows) {
    size_t rowBytes = bytes.size() / rows;
    std::vector<uint8_t> coded;
    auto row = [&](int y, uint8_t* scratch) -> const uint8_t* {
        // Half the rows come through the scratch row, as made rows do.
        if (y % 2) return bytes.data() + (size_t)y * rowBytes;
        memcpy(scratch, bytes.data() + (size_t)y * rowBytes, rowBytes);
        return scratch;
    };
    auto write = [&](const uint8_t* b, size_t n) { return coded.insert(coded.end(), b, b + n), true; };
    EXPECT_TRUE(CodeLzwStrip(rows, rowBytes, row, write));
    return coded;
}

}  // namespace

TEST(LzwTiff, StreamsDecodeToTheirRows) {
    const int segmentRows = LzwSegmentRows(1 << 20, 1000);
    std::vector<uint8_t> ramp(256 * 40), stripes(1000 * (3 * segmentRows + 7)), smooth(2048 * 2048);
    for (size_t i = 0; i < ramp.size(); i++) ramp[i] = (uint8_t)(i * 37);  // every value in each 256
    for (size_t i = 0; i < stripes.size(); i++) stripes[i] = (uint8_t)((i / 1000 % 5) * 50 + (i % 1000) / 100);
    for (size_t i = 0; i < smooth.size(); i++) smooth[i] = (uint8_t)((i % 2048) / 9 + (i / 2048) / 13 + i % 3);
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        int rows;
    } cases[] = {
        {"1 x 1", {7}, 1},
        {"2 x 1", {0, 0}, 1},
        {"3 rows of 1", {5, 5, 5}, 3},
        {"every value once", std::vector<uint8_t>(ramp.begin(), ramp.begin() + 256), 1},
        {"every value, in 40 rows of 256", ramp, 40},
        {"noise: the table fills hundreds of times", Noise(600 * 700, 1), 700},
        {"a run of 9 Mbytes over many segments", std::vector<uint8_t>(3000 * 3000, 0), 3000},
        {"a run of 9 Mbytes in one row: it fills the table", std::vector<uint8_t>(3000 * 3000, 0), 1},
        {"one long row", Noise(3 << 20, 2), 1},
        {"stripes over segment boundaries", stripes, 3 * segmentRows + 7},
        {"smooth ramps with grain", smooth, 2048},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> coded = Code(c.bytes, c.rows);
        std::vector<uint8_t> decoded;
        EXPECT_EQ(StrictDecode(coded, &decoded), "");
        EXPECT_TRUE(decoded == c.bytes) << decoded.size() << " bytes decoded of " << c.bytes.size();
    }
    // A run of n equal bytes takes about sqrt(2n) codes: the coder finds
    // the strings it has made.
    EXPECT_LT(Code(std::vector<uint8_t>(200000, 0), 1).size(), 1000u);
}

TEST(LzwTiff, EveryEndOfStreamDecodes) {
    // Each length ends the stream at another table size: the widths grow
    // (and the table fills) just before EndOfInformation somewhere here.
    for (const std::vector<uint8_t>& source : {Noise(5000, 3), Noise(5000, 4)})
        for (size_t n = 1; n <= source.size(); n++) {
            std::vector<uint8_t> bytes(source.begin(), source.begin() + n), decoded;
            std::vector<uint8_t> coded = Code(bytes, 1);
            ASSERT_EQ(StrictDecode(coded, &decoded), "") << n << " bytes";
            ASSERT_TRUE(decoded == bytes) << n << " bytes";
        }
}

TEST(LzwTiff, SameBytesOnAnyNumberOfThreads) {
    // Above the size that splits work across threads.
    const int w = 2003, h = 2011;
    std::vector<uint8_t> bytes = Noise((size_t)w * h, 5);
    for (size_t i = 0; i < bytes.size(); i++)
        if (i / w % 3) bytes[i] = (uint8_t)(i % w / 50);  // some rows compress well, some do not
    ASSERT_GE((int64_t)w * h, kParallelPixels);
    std::vector<uint8_t> first;
    for (int threads : {1, 2, 7, 16}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        SetParallelThreads(threads);
        std::vector<uint8_t> coded = Code(bytes, h);
        std::vector<uint8_t> decoded;
        if (first.empty()) {
            first = coded;
            EXPECT_EQ(StrictDecode(coded, &decoded), "");
            EXPECT_TRUE(decoded == bytes);
        }
        EXPECT_TRUE(coded == first);
    }
    SetParallelThreads(0);
}

namespace {

class LzwTiffFile : public FormatTest {};

std::vector<uint8_t> ReadStrip(const std::string& path, uint16_t* compression) {
    std::vector<uint8_t> strip;
    TIFF* t = TIFFOpen(path.c_str(), "r");
    if (!t) return strip;
    TIFFGetField(t, TIFFTAG_COMPRESSION, compression);
    uint32_t h = 0;
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
    tmsize_t row = TIFFScanlineSize(t);
    strip.resize((size_t)row * h);
    for (uint32_t y = 0; y < h; y++)
        if (TIFFReadScanline(t, strip.data() + (size_t)y * row, y, 0) < 0) strip.clear(), y = h;
    TIFFClose(t);
    return strip;
}

}  // namespace

TEST_F(LzwTiffFile, LibtiffReadsTheWrittenPixels) {
    uchar red[256], green[256], blue[256];
    for (int i = 0; i < 256; i++) red[i] = (uchar)i, green[i] = (uchar)(255 - i), blue[i] = (uchar)(i * 7);
    const struct {
        int width, height;
    } sizes[] = {{1, 1}, {1, 17}, {2, 5}, {3, 3}, {5, 7}, {8, 2}, {9, 9}, {13, 4}, {16, 16}, {17, 33}, {1021, 1500}};
    for (const auto& s : sizes) {
        SCOPED_TRACE(std::to_string(s.width) + " x " + std::to_string(s.height));
        std::vector<uint8_t> pixels = Noise((size_t)s.width * s.height, (unsigned)s.width);
        for (size_t i = 0; i < pixels.size() / 2; i++) pixels[i] = (uint8_t)(i / 9);  // a compressible half
        std::string out = Path("w.tif");
        ASSERT_EQ(Shown(writeTIFF(out.c_str(), pixels.data(), s.width, s.height, red, green, blue, 256, COLOR_FULL,
                                  COMPRESSION_LZW)), 0)
            << BoxList();
        uint16_t compression = 0;
        EXPECT_TRUE(ReadStrip(out, &compression) == pixels);
        EXPECT_EQ(compression, COMPRESSION_LZW);
        EXPECT_EQ(Shell("tiffinfo -D '" + out + "' 2>&1 | grep -qi error"), 256);  // grep finds nothing
        // libtiff's own coder gives other bytes but the same picture.
        ASSERT_EQ(Shell("tiffcp -c lzw '" + out + "' '" + Path("libtiff.tif") + "'"), 0);
        EXPECT_EQ(Shell("tiffcmp '" + out + "' '" + Path("libtiff.tif") + "'"), 0);
        EXPECT_EQ(Capture("compare -metric AE '" + out + "' '" + Path("libtiff.tif") + "' null: 2>&1"), "0");
    }
}

TEST_F(LzwTiffFile, EveryStyleDecodesAsItsUncompressedFile) {
    // Large enough to be coded on threads, with rows made for grey and
    // black and white.
    const int w = 2100, h = 2000;
    std::vector<uint8_t> pixels = Noise((size_t)w * h, 9);
    for (size_t i = 0; i < pixels.size(); i++)
        if (i / w % 4) pixels[i] = (uint8_t)((i % w) / 40 + (i / w) / 50);
    uchar red[256], green[256], blue[256];
    for (int i = 0; i < 256; i++) red[i] = (uchar)i, green[i] = (uchar)(i / 2), blue[i] = (uchar)(255 - i);
    for (int style : {COLOR_FULL, COLOR_GREY, COLOR_BW}) {
        SCOPED_TRACE("style " + std::to_string(style));
        std::string plain = Path("none.tif"), lzw = Path("lzw.tif");
        ASSERT_EQ(Shown(writeTIFF(plain.c_str(), pixels.data(), w, h, red, green, blue, 256, style, COMPRESSION_NONE)), 0);
        ASSERT_EQ(Shown(writeTIFF(lzw.c_str(), pixels.data(), w, h, red, green, blue, 256, style, COMPRESSION_LZW)), 0);
        uint16_t none = 0, coded = 0;
        std::vector<uint8_t> want = ReadStrip(plain, &none);
        ASSERT_FALSE(want.empty());
        EXPECT_TRUE(ReadStrip(lzw, &coded) == want);
        EXPECT_EQ(coded, COMPRESSION_LZW);
    }
    EXPECT_TRUE(Boxes().empty()) << BoxList();
}
