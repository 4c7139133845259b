// Targa: files from netpbm and ImageMagick, what the writer writes read
// back by them, the layout rules and every refusal.
#include "tests/formats/raster_support.h"
#include "tests/support/peers.h"

using namespace rastertest;

namespace {

// Builds the 18 header bytes. The first is 0, so no ID field follows, and the 16-bit fields go low
// byte first: width 300 becomes 44, 1. The defaults describe a file without a colour map whose
// bottom row comes first.
Bytes TargaHeader(int type, int width, int height, int bits, int descriptor = 0, int mapType = 0, int mapOrigin = 0,
                  int mapLength = 0, int mapBits = 0) {
    // The casts are required, because a braced list does not accept an int that has to be narrowed
    // to uchar.
    return {0,
            (uchar)mapType,
            (uchar)type,
            (uchar)(mapOrigin & 255),
            (uchar)(mapOrigin >> 8),
            (uchar)(mapLength & 255),
            (uchar)(mapLength >> 8),
            (uchar)mapBits,
            0,
            0,
            0,
            0,
            (uchar)(width & 255),
            (uchar)(width >> 8),
            (uchar)(height & 255),
            (uchar)(height >> 8),
            (uchar)bits,
            (uchar)descriptor};
}

Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Takes three bytes a pixel, R G B, the top row first, whatever order the file under test uses.
Rgb Picture(int w, int h, const Bytes& rgbTopFirst) { return Rgb{w, h, rgbTopFirst}; }

class TargaTest : public RasterTest {
  protected:
    // Goes through a real file because the reader takes a path. case.tga is overwritten by each
    // call; l keeps the raw result for checks on the buffer and the info lines.
    Rgb LoadRgb(const Bytes& file, Loaded* l) {
        std::string path = Scratch("case.tga");
        WriteBytes(path, file);
        LoadFile(Shown<LoadTarga>, path, l);
        return l->ToRgb();
    }
};

TEST_F(TargaTest, PeerFilesLoadWithThePeersPixels) {
    if (!HaveTool("tgatoppm") || !HaveTool("convert")) SKIP_UNLESS_CI() << "netpbm or ImageMagick missing";
    Indexed im = MakeIndexed(37, 23, 200);
    std::string src = Scratch("tga_src.ppm");
    WritePpm(src, im.ToRgb());
    std::string grey = Scratch("tga_src.pgm");
    // The -mono cases need a grey source, so the colour picture is converted once here.
    ASSERT_TRUE(RunCommand("ppmtopgm '" + src + "' > '" + grey + "'"));
    struct Case {
        const char* name;
        std::string command;  // %s: the output file
    } cases[] = {
        {"netpbm rle", "ppmtotga '" + src + "' > %s"},
        {"netpbm raw", "ppmtotga -norle '" + src + "' > %s"},
        {"netpbm cmap rle", "ppmtotga -cmap '" + src + "' > %s"},
        {"netpbm cmap raw", "ppmtotga -cmap -norle '" + src + "' > %s"},
        {"netpbm cmap16", "ppmtotga -cmap16 -norle '" + src + "' > %s"},
        {"netpbm pamtotga, with an ID field", "pamtotga '" + src + "' > %s"},
        {"netpbm pamtotga raw", "pamtotga -norle '" + src + "' > %s"},
        {"netpbm grey rle", "ppmtotga -mono '" + grey + "' > %s"},
        {"netpbm grey raw", "ppmtotga -mono -norle '" + grey + "' > %s"},
        {"magick raw", "convert '" + src + "' -compress None %s"},
        {"magick rle", "convert '" + src + "' -compress RLE %s"},
        {"magick palette", "convert '" + src + "' -type Palette %s"},
        {"magick grey", "convert '" + src + "' -type Grayscale %s"},
        {"magick 32-bit", "convert '" + src + "' -alpha set -channel A -evaluate set 50%% %s"},
        {"magick bottom-up", "convert '" + src + "' -orient BottomLeft %s"},
        {"graphicsmagick", "gm convert '" + src + "' %s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out = Scratch("peer.tga");
        char cmd[4096];
        // The command is used as a format string. It must hold exactly one %s, and a percent sign
        // meant for the tool is doubled, as in the 32-bit case, where 50%% reaches the shell as
        // 50%.
        snprintf(cmd, sizeof cmd, c.command.c_str(), ("'" + out + "'").c_str());
        // A peer that fails is recorded and skipped, so the remaining commands still run; an
        // assertion would end the whole test here.
        if (!RunCommand(cmd)) {
            ADD_FAILURE() << "peer failed: " << cmd;
            continue;
        }
        Rgb expected;
        ASSERT_TRUE(PeerDecode("tgatoppm '%s'", out, &expected));
        Loaded l;
        LoadFile(Shown<LoadTarga>, out, &l);
        ASSERT_NE(l.pixels, nullptr) << BoxList();
        // The count is 256 for every layout, the grey and palette files included, and says nothing
        // about how many colours the picture uses.
        EXPECT_EQ(l.colorCount, 256);
        EXPECT_EQ(l.ToRgb(), expected);
    }
    EXPECT_TRUE(Boxes().empty()) << BoxList();
}

TEST_F(TargaTest, WrittenFilesReadBackInPeers) {
    if (!HaveTool("tgatoppm") || !HaveTool("convert")) SKIP_UNLESS_CI() << "netpbm or ImageMagick missing";
    // Run-length coding adds 8 to the image type: 2 becomes 10 for colour and 3 becomes 11 for
    // grey.
    struct Case {
        bool grey;
        int rle;
        int type;
    } cases[] = {{false, 0, 2}, {false, 1, 10}, {true, 0, 3}, {true, 1, 11}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // No style is passed to the writer below, so the grey map alone must make it choose 8-bit
        // grey. Width 301 needs both bytes of its field.
        Indexed im = MakeIndexed(301, 7, c.grey ? 60 : 200, c.grey);
        std::string out = Scratch("written.tga");
        ASSERT_EQ(Shown(writeTarga(out.c_str(), im.pixels.data(), im.width, im.height, im.red, im.green, im.blue,
                             im.colorCount, c.rle)),
                  0);
        Bytes file = ReadAll(out);
        ASSERT_GE(file.size(), 18u);
        EXPECT_EQ(file[2], c.type);
        EXPECT_EQ(file[16], c.grey ? 8 : 24);
        // Descriptor 0 means that the bottom row is stored first, so the peers have to turn the
        // picture over to match; convert is given -auto-orient for that.
        EXPECT_EQ(file[17], 0);
        for (const char* peer : {"tgatoppm '%s'", "convert '%s' -auto-orient -depth 8 ppm:-"}) {
            Rgb back;
            ASSERT_TRUE(PeerDecode(peer, out, &back)) << peer;
            EXPECT_EQ(back, im.ToRgb()) << peer;
        }
        Loaded l;
        LoadFile(Shown<LoadTarga>, out, &l);
        EXPECT_EQ(l.ToRgb(), im.ToRgb());
    }
}

TEST_F(TargaTest, GreyscaleStyleWritesGreyValues) {
    Indexed im = MakeIndexed(5, 2, 3);
    std::string out = Scratch("greystyle.tga");
    ASSERT_EQ(Shown(writeTarga(out.c_str(), im.pixels.data(), 5, 2, im.red, im.green, im.blue, 3, 0, COLOR_GREY)), 0);
    Bytes f = ReadAll(out);
    // The ten bytes after the header are one grey per pixel of the 5 x 2 picture, although the map
    // itself is in colour.
    ASSERT_EQ(f.size(), 18u + 10u);
    EXPECT_EQ(f[2], 3);
    // Bottom row first: file pixel 0 is the first pixel of the last row.
    const int greyOfEntry[3] = {119, 46, 82};  // of the three colours MakeIndexed gives
    // Index 5 is the start of the second row, since a row is five pixels wide. The file holds the
    // grey of that map entry, not the entry number.
    EXPECT_EQ(f[18], greyOfEntry[im.pixels[5]]);
}

TEST_F(TargaTest, RunLengthPacketsOfTheWriter) {
    // 300 equal pixels, then three different ones and a pair.
    Bytes row(300, 1);
    row.insert(row.end(), {2, 3, 4, 5, 5});
    // With every entry the same colour, packets that still separate 2, 3 and 4 show that runs are
    // formed on the pixel indices. The map is grey as well, so a pixel takes one byte, which the
    // walk below relies on.
    uchar map[256] = {};
    std::string out = Scratch("runs.tga");
    ASSERT_EQ(Shown(writeTarga(out.c_str(), row.data(), (int)row.size(), 1, map, map, map, 6, 1)), 0);
    Bytes f = ReadAll(out);
    Bytes packets;
    for (size_t i = 18; i < f.size();) {
        packets.push_back(f[i]);
        // A run packet is its header and one value. A raw packet is its header and header + 1
        // values, so header 2 moves on by 4 bytes.
        i += f[i] & 0x80 ? 2 : 1 + (f[i] + 1);
    }
    // A run of n has the header n + 127, with n at most 128, so 300 pixels split into 128 + 128 +
    // 44. Header 2 is the raw packet of three pixels, and 2 + 127 is the closing pair. The walk
    // goes to the end of the file, so nothing may follow the packets.
    EXPECT_EQ(packets, (Bytes{128 + 127, 128 + 127, 44 + 127, 2, 2 + 127}));
}

TEST_F(TargaTest, OriginInterleaveAndPacketsAcrossRows) {
    // 2 x 3 true colour; colours A..F top row first.
    Bytes top = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
    Bytes bgrRows[3];
    for (int r = 0; r < 3; r++)
        for (int x = 0; x < 2; x++) {
            const uchar* p = &top[(r * 2 + x) * 3];
            // The file stores blue first, so each pixel is turned round from the R G B bytes of
            // the expected picture.
            bgrRows[r].insert(bgrRows[r].end(), {p[2], p[1], p[0]});
        }
    Rgb expected = Picture(2, 3, top);
    Loaded a, b, c;
    EXPECT_EQ(LoadRgb(Cat(TargaHeader(2, 2, 3, 24, 0x20), Cat(Cat(bgrRows[0], bgrRows[1]), bgrRows[2])), &a), expected);
    // The same picture with the rows in reverse file order: without the 0x20 bit the first row in
    // the file is the bottom one.
    EXPECT_EQ(LoadRgb(Cat(TargaHeader(2, 2, 3, 24, 0x00), Cat(Cat(bgrRows[2], bgrRows[1]), bgrRows[0])), &b), expected);
    // Two-way interleave, top-left: file rows go to rows 0, 2, then 1.
    EXPECT_EQ(LoadRgb(Cat(TargaHeader(2, 2, 3, 24, 0x60), Cat(Cat(bgrRows[0], bgrRows[2]), bgrRows[1])), &c), expected);

    // A run of 3 over a raw packet: the run crosses the row end.
    Bytes rle = Cat(TargaHeader(10, 2, 2, 24, 0x20), {0x82, 0, 0, 200, 0x00, 0, 200, 0});
    Loaded d;
    // 0x82 repeats the red pixel (B 0, G 0, R 200) three times, filling row 0 and the first pixel
    // of row 1. 0x00 introduces one raw pixel, the green one.
    EXPECT_EQ(LoadRgb(rle, &d), Picture(2, 2, {200, 0, 0, 200, 0, 0, 200, 0, 0, 0, 200, 0}));
    // A run that runs past the last pixel is cut there.
    Loaded e;
    // 0xFF asks for 128 pixels where the picture has two.
    EXPECT_EQ(LoadRgb(Cat(TargaHeader(10, 2, 1, 24, 0x20), {0xFF, 9, 9, 9}), &e), Picture(2, 1, {9, 9, 9, 9, 9, 9}));
    EXPECT_TRUE(Boxes().empty()) << BoxList();
}

TEST_F(TargaTest, PixelEncodings) {
    // 16 bits: lo, hi with red in hi bits 2-6; 32 bits: B G R and a skipped byte.
    Loaded a;
    // The two words are 0x001F and 0x7C00. A full 5-bit channel of 31 must widen to 255, giving
    // pure blue and pure red.
    EXPECT_EQ(LoadRgb(Cat(TargaHeader(2, 2, 1, 16, 0x20), {0x1F, 0x00, 0x00, 0x7C}), &a),
              Picture(2, 1, {0, 0, 255, 255, 0, 0}));
    Loaded b;
    EXPECT_EQ(LoadRgb(Cat(TargaHeader(2, 1, 1, 32), {1, 2, 3, 99}), &b), Picture(1, 1, {3, 2, 1}));
    // Colour map from origin 10, 24-bit entries; index 11 and an index past
    // the table's loaded entries (black).
    Bytes mapped = Cat(TargaHeader(1, 3, 1, 8, 0x20, 1, 10, 2, 24), {10, 20, 30, 40, 50, 60, 11, 10, 200});
    Loaded c;
    // Map entries are B G R too: 10 is stored as 10 20 30 and shows as 30 20 10, and 11 shows as
    // 60 50 40.
    EXPECT_EQ(LoadRgb(mapped, &c), Picture(3, 1, {60, 50, 40, 30, 20, 10, 0, 0, 0}));
    // 16-bit indices into a 15-bit map.
    Bytes mapped16 = Cat(TargaHeader(1, 1, 1, 16, 0, 1, 300, 1, 15), {0xE0, 0x03, 0x2C, 0x01});
    Loaded d;
    // The index bytes 0x2C 0x01 make 44 + 256 = 300, the first entry of the map. Its value 0x03E0
    // has only the five green bits set.
    EXPECT_EQ(LoadRgb(mapped16, &d), Picture(1, 1, {0, 255, 0}));
    // Map origin + length + 1 just below the table size still loads.
    Bytes big = TargaHeader(1, 1, 1, 8, 0, 1, 16000, 382, 8);
    // Adds 382 one-byte map entries and one pixel. 16000 + 382 + 1 is 16383, one less than the
    // count in the "Too many colors" refusal.
    big.resize(big.size() + 382 + 1, 7);
    Loaded e;
    LoadRgb(big, &e);
    EXPECT_NE(e.pixels, nullptr);
    EXPECT_TRUE(Boxes().empty()) << BoxList();
}

TEST_F(TargaTest, TextsAndProgress) {
    Bytes f = Cat(TargaHeader(3, 2, 1, 8), {5, 6});
    Loaded l;
    LoadRgb(f, &l);
    ASSERT_NE(l.pixels, nullptr);
    EXPECT_STREQ(l.info.formatLine, "Gscale Targa, (20 bytes)");
    EXPECT_STREQ(l.info.sizeLine, "2 x 1");
    EXPECT_EQ(std::string(l.info.fileName), Scratch("case.tga"));
}

TEST_F(TargaTest, RefusedFiles) {
    struct Case {
        const char* file;
        // The title belongs to each case because the memory failures appear under a different one
        // from the rest.
        const char* title;
        const char* text;
    } cases[] = {
        {"trunc_header.tga", "Targa Error", "Targa error, reached EOF unexpectedly"},
        {"trunc_id.tga", "Targa Error", "Targa error, reached EOF unexpectedly"},
        {"trunc_data.tga", "Targa Error", "Targa error, reached EOF unexpectedly"},
        {"trunc_rle.tga", "Targa Error", "Targa error, reached EOF unexpectedly"},
        {"short_for_size.tga", "Targa Error", "Targa error, reached EOF unexpectedly"},
        {"bad_type.tga", "Targa Error", "unknown Targa image type 4"},
        {"mapped_without_map.tga", "Targa Error", "Mapped image (type 9) with color map type != 1"},
        {"bad_map_entry_size.tga", "Targa Error", "Unknown colormap pixel size - 12"},
        {"bad_pixel_size.tga", "Targa Error", "Unknown pixel size - 7"},
        {"too_many_colors.tga", "Targa Error", "Too many colors - 16384 in image"},
        {"zero_height.tga", "BMP Error", "Not enough memory for Targa read"},
        {"huge.tga", "BMP Error", "Not enough memory for Targa read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Boxes().clear();
        Loaded l;
        LoadFile(Shown<LoadTarga>, std::string(PIXORAN_TEST_DATA "/targa/") + c.file, &l);
        EXPECT_EQ(l.pixels, nullptr);
        ASSERT_EQ(Boxes().size(), 1u) << BoxList();
        EXPECT_EQ(Boxes()[0].title, c.title);
        EXPECT_EQ(Boxes()[0].text, c.text);
    }
}

TEST_F(TargaTest, HostileFilesThatLoad) {
    // Packets running over rows and past the end, indices beyond the map.
    for (const char* file : {"rle_past_end.tga", "index_beyond_map.tga"}) {
        SCOPED_TRACE(file);
        Loaded l;
        LoadFile(Shown<LoadTarga>, std::string(PIXORAN_TEST_DATA "/targa/") + file, &l);
        // Only the presence of a picture is checked here; the pixels such files give are not fixed
        // by this test.
        EXPECT_NE(l.pixels, nullptr) << BoxList();
    }
}

TEST_F(TargaTest, UnwritablePathReportsAndKeepsNothing) {
    uchar map[256] = {};
    uchar px[1] = {0};
    // This writer opens the path itself, so a directory that does not exist must come back as a
    // nonzero result and a box.
    EXPECT_NE(Shown(writeTarga("/nonexistent-dir/x.tga", px, 1, 1, map, map, map, 1, 0)), 0);
    EXPECT_TRUE(SawBox("Targa Write Error", "Couldn't open save file")) << BoxList();
}

}  // namespace
