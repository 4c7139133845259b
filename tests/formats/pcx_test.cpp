// PCX: files from netpbm and ImageMagick in every depth the reader takes,
// the writer's files read back by them, its run-length layout and every
// refusal.
#include "tests/formats/raster_support.h"
#include "tests/support/peers.h"

using namespace rastertest;

namespace {

// Adds nothing to RasterTest; it gives these tests a suite name of their own.
class PcxTest : public RasterTest {};

// PIXORAN_TEST_DATA has to be a string literal, since it is joined to the directory name at
// compile time.
std::string Fixture(const char* name) { return std::string(PIXORAN_TEST_DATA "/pcx/") + name; }

// Sources with 2 to 200 colours are turned into PCX by several tools and options, and LoadPCX must
// agree with pcxtoppm on each resulting file.
TEST_F(PcxTest, PeerFilesLoadWithThePeersPixels) {
    if (!HaveTool("ppmtopcx") || !HaveTool("pcxtoppm") || !HaveTool("convert")) SKIP_UNLESS_CI() << "peers missing";
    struct Source {
        int colors;
        std::string path;
    } sources[] = {{2, ""}, {4, ""}, {8, ""}, {16, ""}, {200, ""}};
    // Taken by reference, so that the path is stored in the table for the src lambda to find.
    for (Source& s : sources) {
        s.path = Scratch("pcx_src" + std::to_string(s.colors) + ".ppm");
        WritePpm(s.path, MakeIndexed(37, 23, s.colors).ToRgb());
    }
    // Returns the quoted path for the shell. A colour count with no entry in sources gives an
    // empty string, so a new case needs a matching source. Both returns are std::string, which the
    // deduced return type requires.
    auto src = [&](int colors) {
        for (const Source& s : sources)
            if (s.colors == colors) return "'" + s.path + "'";
        return std::string();
    };
    struct Case {
        const char* name;
        std::string command;  // writes the file to stdout
    } cases[] = {
        {"netpbm 8-bit", "ppmtopcx " + src(200)},
        {"netpbm 16 colours in planes", "ppmtopcx -planes 4 " + src(16)},
        {"netpbm 16 colours packed", "ppmtopcx -packed " + src(16)},
        {"netpbm 8 colours in planes", "ppmtopcx -planes 3 " + src(8)},
        {"netpbm 16 colours", "ppmtopcx " + src(16)},
        {"netpbm 4 colours packed", "ppmtopcx -packed " + src(4)},
        {"netpbm 2 colours", "ppmtopcx " + src(2)},
        {"netpbm 16 colours forced to 8 bits", "ppmtopcx -8bit " + src(16)},
        {"magick palette", "convert " + src(200) + " -type Palette pcx:-"},
        {"magick 16 colours", "convert " + src(16) + " -type Palette pcx:-"},
        {"magick two colours", "convert " + src(2) + " -type Palette pcx:-"},
        {"graphicsmagick palette", "gm convert " + src(200) + " -type Palette pcx:-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out = Scratch("peer.pcx");
        ASSERT_TRUE(RunCommand(c.command + " > '" + out + "'"));
        Rgb expected;
        // netpbm is the judge here because it applies the palette of one-bit files as the reader
        // does; ImageMagick doesn't.
        ASSERT_TRUE(PeerDecode("pcxtoppm '%s'", out, &expected));
        Loaded l;
        LoadFile(Shown<LoadPCX>, out, &l);
        ASSERT_NE(l.pixels, nullptr) << BoxList();
        EXPECT_EQ(l.ToRgb(), expected);
        // The reader reports 256 colours whatever the depth, even for a two-colour file.
        EXPECT_EQ(l.colorCount, 256);
        char format[40];
        snprintf(format, sizeof format, "PCX (%d bytes)", (int)ReadAll(out).size());
        EXPECT_STREQ(l.info.formatLine, format);
    }
    EXPECT_TRUE(Boxes().empty()) << BoxList();
}

// Checks the header the writer chose for each number of colours, then the pixels in both peers and
// in LoadPCX.
TEST_F(PcxTest, WrittenFilesReadBackInPeers) {
    if (!HaveTool("pcxtoppm") || !HaveTool("convert")) SKIP_UNLESS_CI() << "peers missing";
    struct Case {
        // Up to 16 colours the writer uses one-bit planes, as many as the indexes need: 5 colours
        // don't fit in 2 planes and take 3. From 17 on it is one plane of 8 bits.
        int colors, bits, planes;
        bool blackAndWhite;
    } cases[] = {{2, 1, 1, true}, {2, 1, 1, false}, {4, 1, 2, false}, {5, 1, 3, false},
                 {16, 1, 4, false}, {17, 8, 1, false}, {200, 8, 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.colors);
        Indexed im = MakeIndexed(37, 9, c.colors);
        // The two-colour layout has to hold for a black and white palette and for any other pair
        // of colours.
        if (c.blackAndWhite) {
            im.red[0] = im.green[0] = im.blue[0] = 0;
            im.red[1] = im.green[1] = im.blue[1] = 255;
        }
        std::string out = Scratch("written.pcx");
        ASSERT_EQ(Shown(writePCX(out.c_str(), im.pixels.data(), im.width, im.height, im.red, im.green, im.blue,
                           im.colorCount)),
                  0);
        Bytes f = ReadAll(out);
        ASSERT_GE(f.size(), 128u);
        EXPECT_EQ(f[3], c.bits);
        EXPECT_EQ(f[65], c.planes);
        // Bytes per line, low byte first, rounded up to whole bytes only: 37 one-bit pixels take 5
        // bytes and 37 eight-bit pixels take 37.
        EXPECT_EQ(f[66] | f[67] << 8, (37 * c.bits + 7) / 8);
        for (const char* peer : {"pcxtoppm '%s'", "convert '%s' -depth 8 ppm:-"}) {
            // ImageMagick reads one-bit files as white for 0 bits and black for 1
            // bits whatever their palette; netpbm, like the reader, uses the palette.
            if (c.bits == 1 && c.planes == 1 && peer[0] == 'c') continue;
            Rgb back;
            ASSERT_TRUE(PeerDecode(peer, out, &back)) << peer;
            EXPECT_EQ(back, im.ToRgb()) << peer;
        }
        Loaded l;
        LoadFile(Shown<LoadPCX>, out, &l);
        EXPECT_EQ(l.ToRgb(), im.ToRgb());
    }
}

TEST_F(PcxTest, RunLengthLayoutOfTheWriter) {
    // 100 equal bytes, then 0xC5 alone and a plain byte; 17 colours: 8 bits.
    Bytes row(100, 5);
    row.push_back(0xC5);
    row.push_back(7);
    uchar map[256];
    for (int i = 0; i < 256; i++) map[i] = (uchar)i;
    std::string out = Scratch("runs.pcx");
    ASSERT_EQ(Shown(writePCX(out.c_str(), row.data(), (int)row.size(), 1, map, map, map, 256)), 0);
    Bytes f = ReadAll(out);
    // The 128-byte header, 7 encoded bytes, then the marker and 256 * 3 palette bytes.
    ASSERT_EQ(f.size(), 128u + 7u + 769u);
    // A run byte is 0xC0 plus a count of at most 63, so 100 fives are split into 63 (0xFF) and 37
    // (0xE5). A lone 0xC5 would itself read as a run of 5 and is therefore written as a run of
    // one, 0xC1 0xC5. The 7 has no such top bits and stands as it is.
    EXPECT_EQ(Bytes(f.begin() + 128, f.begin() + 135), (Bytes{0xFF, 5, 0xE5, 5, 0xC1, 0xC5, 7}));
    EXPECT_EQ(f[135], 12);
    // Header palette: entries past the colour count are white.
    uchar red[256] = {1, 2, 3}, green[256] = {4, 5, 6}, blue[256] = {7, 8, 9};
    ASSERT_EQ(Shown(writePCX(out.c_str(), row.data(), 8, 1, red, green, blue, 3)), 0);
    f = ReadAll(out);
    // The header palette starts at byte 16 with red, green and blue together for each entry, so
    // entry 3, the first unused one, is at bytes 25 to 27.
    EXPECT_EQ(Bytes(f.begin() + 16, f.begin() + 28), (Bytes{1, 4, 7, 2, 5, 8, 3, 6, 9, 255, 255, 255}));
}

// Line lengths that don't match the width, even 0, must still give a picture of the size stated in
// the header.
TEST_F(PcxTest, OddLinesLoad) {
    struct Case {
        const char* file;
        int width, height;
    } cases[] = {{"bpl_0.pcx", 20, 3}, {"bpl_1.pcx", 20, 3}, {"bpl_short_1bit.pcx", 30, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Loaded l;
        LoadFile(Shown<LoadPCX>, Fixture(c.file), &l);
        ASSERT_NE(l.pixels, nullptr) << BoxList();
        EXPECT_EQ(l.width, c.width);
        EXPECT_EQ(l.height, c.height);
    }
    // One byte per line of an 8-bit picture: the first pixel of each row
    // comes from the data, the rest are 0; top row first in the file.
    Loaded l;
    LoadFile(Shown<LoadPCX>, Fixture("bpl_1.pcx"), &l);
    // Loaded rows start at the bottom: with 20 x 3 pixels the top row, first in the file, begins
    // at index 40 and the bottom row at 0.
    EXPECT_EQ(l.pixels[2 * 20], 5);
    EXPECT_EQ(l.pixels[0], 7);
    EXPECT_EQ(l.pixels[1], 0);
    EXPECT_TRUE(Boxes().empty()) << BoxList();
}

TEST_F(PcxTest, LongerLinesThanTheWidthDropTheirExtraPixels) {
    // Width 2, 4 bytes per line, 8 bits: bytes 3 and 4 of each line are dropped.
    Bytes f = ReadAll(Fixture("bpl_1.pcx"));
    // Keeps only the fixture's header; the fields set below turn it into a 2 x 2 picture, and new
    // data is appended.
    f.resize(128);
    f[8] = 1;
    f[9] = 0;  // Xmax 1: width 2
    f[10] = 1;
    f[11] = 0;  // Ymax 1: height 2
    f[66] = 4;
    // Values below 0xC0 are literal bytes, so no run encoding is needed. The closing 12 is the
    // palette marker.
    Bytes data = {1, 2, 3, 4, 5, 6, 7, 8, 12};
    f.insert(f.end(), data.begin(), data.end());
    f.resize(f.size() + 768, 9);
    std::string path = Scratch("wide_lines.pcx");
    WriteBytes(path, f);
    Loaded l;
    LoadFile(Shown<LoadPCX>, path, &l);
    ASSERT_NE(l.pixels, nullptr) << BoxList();
    EXPECT_EQ(Bytes(l.pixels, l.pixels + 4), (Bytes{5, 6, 1, 2}));
    // Every palette byte is 9, so this shows that the dropped bytes were still consumed and the
    // palette was found behind them.
    EXPECT_EQ(l.red[0], 9);
}

// A palette that ends early is no refusal: the picture loads with a grey ramp, where entry n is n,
// and the note says so.
TEST_F(PcxTest, ShortPaletteFallsBackToGrey) {
    Loaded l;
    LoadFile(Shown<LoadPCX>, Fixture("short_palette.pcx"), &l);
    ASSERT_NE(l.pixels, nullptr);
    EXPECT_STREQ(l.info.noteLine, "Error reading PCX colormap.  Using grayscale");
    EXPECT_EQ(l.red[77], 77);
    EXPECT_EQ(l.blue[200], 200);
}

TEST_F(PcxTest, RefusedFiles) {
    std::string dir = PIXORAN_TEST_DATA "/pcx/";
    struct Case {
        const char* file;
        // The text is compared whole. Some messages include the path as it was passed in, which is
        // why dir is part of both the expectation and the call.
        std::string text;
    } cases[] = {
        {"not_pcx.pcx", dir + "not_pcx.pcx is not a PCX file"},
        {"bad_encoding.pcx", "PCX Error: " + dir + "bad_encoding.pcx has unknown encoding scheme"},
        {"trunc_header.pcx", "PCX - unexpected end of file"},
        {"trunc_data.pcx", "PCX - unexpected end of file"},
        {"trunc_run.pcx", "PCX - unexpected end of file"},
        {"planes_255.pcx", "PCX Error: Can't handle image with more than 4 planes"},
        {"run_past_end.pcx", "PCX Error: repeat count spans end of image, count = 63, nbytes = 4"},
        {"no_palette_marker.pcx", "PCX Error: bad color map signature"},
        {"huge.pcx", "Not enough memory to read pcx file"},
        {"missing.pcx", "Unable to open file " + dir + "missing.pcx"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Each file must raise exactly one box of its own, so those of the previous case are
        // removed first.
        Boxes().clear();
        Loaded l;
        LoadFile(Shown<LoadPCX>, dir + c.file, &l);
        EXPECT_EQ(l.pixels, nullptr);
        ASSERT_EQ(Boxes().size(), 1u) << BoxList();
        // Reading errors share this title, whereas the writer's open failure below uses "PCX Write
        // Error".
        EXPECT_EQ(Boxes()[0].title, "Viewer");
        EXPECT_EQ(Boxes()[0].text, c.text);
    }
}

TEST_F(PcxTest, UnwritablePathIsReported) {
    uchar map[256] = {};
    uchar px[1] = {0};
    // The directory doesn't exist, so opening the file fails. The caller has to learn of it both
    // from a nonzero result and from a box.
    EXPECT_NE(Shown(writePCX("/nonexistent-dir/x.pcx", px, 1, 1, map, map, map, 1)), 0);
    EXPECT_TRUE(SawBox("PCX Write Error", "Couldn't open save file")) << BoxList();
}

}  // namespace
