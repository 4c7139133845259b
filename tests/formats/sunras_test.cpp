// Sun raster: files from netpbm and ImageMagick, the writer's files read
// back by them, byte orders, depths, run-length data and every refusal.
#include "tests/formats/raster_support.h"
#include "tests/support/peers.h"

using namespace rastertest;

namespace {

// Adapts LoadSunRaster to the parameter list that LoadFile calls. The unnamed int* has no
// counterpart in the Sun reader's arguments, so it is dropped and nothing is written through it.
uchar* ReadSun(const char* p, int* w, int* h, uchar* r, uchar* g, uchar* b, int*, ImageInfo* i, const ReadOptions& o) {
    return Shown<LoadSunRaster>(p, w, h, r, g, b, i, o);
}

// Builds the 32 header bytes from separate fields, so a case can give any of them a value that
// disagrees with the data. littleEndian turns round each field, the leading constant included:
// width 3 is 0 0 0 3 by default and 3 0 0 0 with it.
Bytes SunHeader(uint32_t w, uint32_t h, uint32_t depth, uint32_t length, uint32_t type, uint32_t mapType,
                uint32_t mapLength, bool littleEndian = false) {
    uint32_t fields[8] = {0x59A66A95, w, h, depth, length, type, mapType, mapLength};
    Bytes out;
    for (uint32_t v : fields)
        for (int i = 0; i < 4; i++) out.push_back((uchar)(v >> (littleEndian ? 8 * i : 24 - 8 * i)));
    return out;
}

Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class SunTest : public RasterTest {
  protected:
    // Each call overwrites the same case.ras, so only the last file is left on disk. The result
    // also stays in l, where the caller can check the info lines.
    Rgb LoadBytes(const Bytes& file, Loaded* l) {
        std::string path = Scratch("case.ras");
        WriteBytes(path, file);
        LoadFile(ReadSun, path, l);
        return l->ToRgb();
    }
};

TEST_F(SunTest, PeerFilesLoadWithThePeersPixels) {
    if (!HaveTool("pnmtorast") || !HaveTool("rasttopnm") || !HaveTool("convert")) SKIP_UNLESS_CI() << "peers missing";
    std::string colour = Scratch("sun_src.ppm"), bw = Scratch("sun_src2.ppm");
    WritePpm(colour, MakeIndexed(37, 23, 200).ToRgb());
    // The two entries become pure black and pure white, so thresholding and the monochrome
    // conversion have only the extremes to sort.
    Indexed two = MakeIndexed(37, 23, 2);
    two.red[0] = two.green[0] = two.blue[0] = 0;
    two.red[1] = two.green[1] = two.blue[1] = 255;
    WritePpm(bw, two.ToRgb());
    std::string c = "'" + colour + "'", m = "'" + bw + "'";
    struct Case {
        const char* name;
        std::string command;  // writes the file to stdout
    } cases[] = {
        {"netpbm 8-bit", "pnmtorast " + c},
        {"netpbm 8-bit rle", "pnmtorast -rle " + c},
        {"netpbm 1-bit", "ppmtopgm " + m + " | pgmtopbm -threshold | pnmtorast"},
        {"netpbm 1-bit rle", "ppmtopgm " + m + " | pgmtopbm -threshold | pnmtorast -rle"},
        {"netpbm grey", "ppmtopgm " + c + " | pnmtorast"},
        {"magick 24-bit", "convert " + c + " sun:-"},
        {"magick 8-bit", "convert " + c + " -type Palette sun:-"},
        {"magick 1-bit", "convert " + m + " -monochrome sun:-"},
        {"magick rle", "convert " + c + " -type Palette -compress RLE sun:-"},
        {"graphicsmagick 24-bit", "gm convert " + c + " sun:-"},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.name);
        std::string out = Scratch("peer.ras");
        ASSERT_TRUE(RunCommand(cs.command + " > '" + out + "'"));
        Rgb expected;
        // The expected pixels come from rasttopnm reading this same file, not from the source
        // picture, so colours that a command reduced on the way do not count as differences.
        ASSERT_TRUE(PeerDecode("rasttopnm '%s'", out, &expected));
        Loaded l;
        LoadFile(ReadSun, DosPath(out), &l);
        ASSERT_NE(l.pixels, nullptr) << BoxList();
        EXPECT_EQ(l.ToRgb(), expected);
        EXPECT_STREQ(l.info.fileName, "peer.ras");
    }
    // The boxes are not cleared between cases, so one shown for any of the files fails the test
    // here.
    EXPECT_TRUE(Boxes().empty()) << BoxList();
}

TEST_F(SunTest, WrittenFilesReadBackInPeers) {
    if (!HaveTool("rasttopnm") || !HaveTool("convert")) SKIP_UNLESS_CI() << "peers missing";
    Indexed bw = MakeIndexed(10, 5, 2);
    bw.red[0] = bw.green[0] = bw.blue[0] = 0;
    bw.red[1] = bw.green[1] = bw.blue[1] = 255;
    Indexed colour = MakeIndexed(37, 9, 200);
    // A black and white map must come out as 1 bit in the full colour style too, while 200 colours
    // take 8. Both widths need filling: 10 pixels leave six spare bits in two bytes, and 37 bytes
    // are padded to 38.
    struct Case {
        const Indexed* im;
        int style, depth;
    } cases[] = {{&bw, COLOR_BW, 1}, {&bw, COLOR_FULL, 1}, {&colour, COLOR_FULL, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depth);
        const Indexed& im = *c.im;
        std::string out = Scratch("written.ras");
        FILE* f = fopen(out.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(Shown(writeSunRaster(f, im.pixels.data(), im.width, im.height, im.red, im.green, im.blue,
                                 im.colorCount, c.style)),
                  0);
        fclose(f);
        Bytes file = ReadAll(out);
        ASSERT_GE(file.size(), 32u);
        // Depth is the fourth big-endian field, bytes 12 to 15, so a value this small sits in byte
        // 15 alone.
        EXPECT_EQ(file[15], c.depth);
        for (const char* peer : {"rasttopnm '%s'", "convert '%s' -depth 8 ppm:-"}) {
            Rgb back;
            ASSERT_TRUE(PeerDecode(peer, out, &back)) << peer;
            EXPECT_EQ(back, im.ToRgb()) << peer;
        }
        Loaded l;
        LoadFile(ReadSun, out, &l);
        EXPECT_EQ(l.ToRgb(), im.ToRgb());
    }
}

TEST_F(SunTest, WriterLayout) {
    // 1 bit, width 10: two bytes a row, pixels 8 and 9 in the top bits.
    uchar map[256] = {0, 255};
    uchar row[10] = {0, 1, 1, 1, 1, 1, 1, 1, 0, 1};
    std::string out = Scratch("layout.ras");
    FILE* f = fopen(out.c_str(), "wb");
    ASSERT_EQ(Shown(writeSunRaster(f, row, 10, 1, map, map, map, 2, COLOR_BW)), 0);
    fclose(f);
    Bytes file = ReadAll(out);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 32), SunHeader(10, 1, 1, 2, 1, 0, 0));
    // Black, index 0 here, is a set bit. Pixels 0 1 1 1 1 1 1 1 give 1000 0000, and the last two,
    // 0 1, give 10 followed by six zero bits.
    EXPECT_EQ(Bytes(file.begin() + 32, file.end()), (Bytes{0x80, 0x80}));

    // Grayscale 8-bit of odd width: the grey values three times, rows padded.
    uchar red[256] = {255, 0, 0}, green[256] = {0, 255, 0}, blue[256] = {0, 0, 255};
    uchar px[3] = {0, 1, 2};
    f = fopen(out.c_str(), "wb");
    ASSERT_EQ(Shown(writeSunRaster(f, px, 3, 1, red, green, blue, 3, COLOR_GREY)), 0);
    fclose(f);
    file = ReadAll(out);
    // Length 4 is the row of three pixels with its padding byte; map length 9 is three entries in
    // each of three channels.
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 32), SunHeader(3, 1, 8, 4, 1, 1, 9));
    // The values fit weights of 11, 16 and 5 thirty-seconds, rounded down: 255 * 11 / 32 is 87,
    // 255 * 16 / 32 is 127 and 255 * 5 / 32 is 39.
    Bytes greys = {87, 127, 39};
    EXPECT_EQ(Bytes(file.begin() + 32, file.end()), Cat(Cat(Cat(greys, greys), greys), {0, 1, 2, 0}));
}

TEST_F(SunTest, ByteOrdersDepthsAndRuns) {
    Bytes data8 = {1, 2, 3, 0, 4, 5, 6, 0};  // 3 x 2, rows padded to 4 bytes
    Rgb greyRamp{3, 2, {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5, 6, 6, 6}};
    Loaded big, little;
    // The length field is 0 although eight data bytes follow, and the picture must load all the
    // same. With no map, a pixel value is its own grey.
    EXPECT_EQ(LoadBytes(Cat(SunHeader(3, 2, 8, 0, 1, 0, 0), data8), &big), greyRamp);
    EXPECT_EQ(LoadBytes(Cat(SunHeader(3, 2, 8, 0, 1, 0, 0, true), data8), &little), greyRamp);
    // The count is not the size on disk, which is 32 + 8 = 40 bytes. It equals the header plus 3 x
    // 2 pixels without row padding.
    EXPECT_STREQ(big.info.formatLine, "Sun   raster. (38 bytes)");

    // Depth 1 without a map: set bits are black.
    Loaded mono;
    // 0xA0 starts with the bits 1 0 1, hence black, white, black.
    EXPECT_EQ(LoadBytes(Cat(SunHeader(3, 1, 1, 2, 1, 0, 0), {0xA0, 0}), &mono),
              (Rgb{3, 1, {0, 0, 0, 255, 255, 255, 0, 0, 0}}));

    // Depth 1 with its own map: the bit is the index, as netpbm reads it.
    Loaded mono2;
    // The map holds all reds, then greens, then blues, so entry 0 is 200 10 10 and entry 1 is 10
    // 200 10. 0x30 starts with 0 0 1 1, which picks each entry twice.
    EXPECT_EQ(LoadBytes(Cat(SunHeader(4, 1, 1, 2, 1, 1, 6), {200, 10, 10, 200, 10, 10, 0x30, 0}), &mono2),
              (Rgb{4, 1, {200, 10, 10, 200, 10, 10, 10, 200, 10, 10, 200, 10}}));

    // 24 bits: type 1 stores B G R, type 3 R G B.
    Loaded bgr, rgb;
    // The fourth data byte pads the 3-byte row to an even length.
    EXPECT_EQ(LoadBytes(Cat(SunHeader(1, 1, 24, 3, 1, 0, 0), {0, 0, 0xFF, 0}), &bgr), (Rgb{1, 1, {255, 0, 0}}));
    EXPECT_EQ(LoadBytes(Cat(SunHeader(1, 1, 24, 3, 3, 0, 0), {0, 0, 0xFF, 0}), &rgb), (Rgb{1, 1, {0, 0, 255}}));
    // 32 bits: the first byte of each pixel is skipped.
    Loaded x32;
    EXPECT_EQ(LoadBytes(Cat(SunHeader(1, 1, 32, 4, 1, 0, 0), {9, 1, 2, 3}), &x32), (Rgb{1, 1, {3, 2, 1}}));

    // Run-length: a run crossing the row end, an escaped 0x80.
    Loaded runs;
    // Row 0 (top) is 7 7 7 and a padding 7, row 1 is 7 0x80 8 and a padding 0.
    EXPECT_EQ(LoadBytes(Cat(SunHeader(3, 2, 8, 0, 2, 0, 0), {0x80, 4, 7, 0x80, 0, 8, 0}), &runs),
              (Rgb{3, 2, {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 128, 128, 128, 8, 8, 8}}));
    // The file is 32 + 7 = 39 bytes, but the line again gives the header plus the six unpacked
    // pixels. In the data, count byte 4 stands for five 7s, and 0x80 followed by 0 for one literal
    // 0x80.
    EXPECT_STREQ(runs.info.formatLine, "Sun rle raster. (38 bytes)");

    // An RGB map of two entries.
    Loaded mapped;
    // Reds are 10 20, greens 30 40 and blues 50 60, so pixel 1 is 20 40 60 and pixel 0 is 10 30
    // 50.
    EXPECT_EQ(LoadBytes(Cat(SunHeader(2, 1, 8, 2, 1, 1, 6), {10, 20, 30, 40, 50, 60, 1, 0}), &mapped),
              (Rgb{2, 1, {20, 40, 60, 10, 30, 50}}));
    EXPECT_TRUE(Boxes().empty()) << BoxList();
}

TEST_F(SunTest, RefusedFiles) {
    struct Case {
        const char* file;
        const char* text;
    } cases[] = {
        {"not_sun.ras", "not a Sun rasterfile"},
        {"depth_4.ras", "Sun rasterfile image has unsupported depth"},
        {"type_4.ras", "Sun rasterfile of unsupported type"},
        {"maptype_3.ras", "Sun rasterfile colormap of unsupported type"},
        {"trunc_header.ras", "file read error"},
        {"trunc_data.ras", "file read error"},
        {"short_for_size.ras", "file read error"},
        {"maplen_ffffffff.ras", "file read error"},
        {"huge.ras", "Couldn't get enough memory in SunRaster file opening"},
        {"missing.ras", "unable to open file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Boxes().clear();
        Loaded l;
        LoadFile(ReadSun, std::string(PIXORAN_TEST_DATA "/sunras/") + c.file, &l);
        EXPECT_EQ(l.pixels, nullptr);
        // One refusal must give exactly one box. The assertion also guards the two reads of
        // element 0 below it.
        ASSERT_EQ(Boxes().size(), 1u) << BoxList();
        EXPECT_EQ(Boxes()[0].title, "SUN Error");
        EXPECT_EQ(Boxes()[0].text, c.text);
    }
}

TEST_F(SunTest, HostileFilesThatLoad) {
    // A run cut at the end of the data keeps the rows read so far.
    Loaded l;
    LoadFile(ReadSun, PIXORAN_TEST_DATA "/sunras/run_at_end.ras", &l);
    ASSERT_NE(l.pixels, nullptr) << BoxList();
    // The first row is complete; the second, which the data never filled, must be zero rather than
    // leftover memory.
    EXPECT_EQ(l.ToRgb(), (Rgb{4, 2, {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}));
    Loaded m;
    LoadFile(ReadSun, PIXORAN_TEST_DATA "/sunras/length_beyond_file.ras", &m);
    EXPECT_NE(m.pixels, nullptr) << BoxList();
}

}  // namespace
