// X11 bitmap: files from netpbm and ImageMagick, the writer's files read
// back by them, the text layout and every refusal.
#include "tests/formats/raster_support.h"
#include "tests/support/peers.h"

using namespace rastertest;

namespace {

// Checks LoadXBM and writeXBM against the decoders of other programs and against small literal
// files. ReadXbm fits LoadXBM to the signature LoadFile takes, leaving two arguments unused. Each
// load ends in a Loaded, whose ToRgb lets pictures be compared by colour instead of palette index,
// which matters because the reader and the test pictures order black and white differently.
// Boxes() holds the messages raised on the way, so a test can demand none or exactly one.
uchar* ReadXbm(const char* p, int* w, int* h, uchar* r, uchar* g, uchar* b, int*, ImageInfo* i, const ReadOptions&) {
    return Shown<LoadXBM>(p, w, h, r, g, b, i);
}

class XbmTest : public RasterTest {
  protected:
    // Every call rewrites the same scratch file. The caller keeps the Loaded, so it can still look
    // at the palette after the colours are returned.
    Rgb LoadText(const std::string& text, Loaded* l) {
        std::string path = Scratch("case.xbm");
        WriteText(path, text);
        LoadFile(ReadXbm, path, l);
        return l->ToRgb();
    }
};

// The pattern has no row separators, so it must hold exactly w * h characters: "#..#" at 2 x 2 is
// black on the diagonal from the top left.
Rgb Bits(int w, int h, const char* pattern) {  // '#' black, '.' white, top row first
    Rgb p{w, h, {}};
    for (const char* c = pattern; *c; c++) {
        uchar v = *c == '#' ? 0 : 255;
        p.rgb.insert(p.rgb.end(), {v, v, v});
    }
    return p;
}

// Index 0 is black and 1 white because writeXBM, which is passed no palette, gives the indices
// that meaning.
Indexed BlackAndWhite(int w, int h) {
    Indexed im = MakeIndexed(w, h, 2);
    im.red[0] = im.green[0] = im.blue[0] = 0;
    im.red[1] = im.green[1] = im.blue[1] = 255;
    return im;
}

TEST_F(XbmTest, PeerFilesLoadWithThePeersPixels) {
    if (!HaveTool("pbmtoxbm") || !HaveTool("xbmtopbm") || !HaveTool("convert")) SKIP_UNLESS_CI() << "peers missing";
    std::string src = Scratch("xbm_src.ppm");
    WritePpm(src, BlackAndWhite(37, 23).ToRgb());
    std::string s = "'" + src + "'";
    struct Case {
        const char* name;
        std::string command;  // writes the file to stdout
    } cases[] = {
        {"netpbm X11", "ppmtopgm " + s + " | pgmtopbm -threshold | pbmtoxbm"},
        {"magick", "convert " + s + " xbm:-"},
        {"graphicsmagick", "gm convert " + s + " xbm:-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out = Scratch("peer.xbm");
        ASSERT_TRUE(RunCommand(c.command + " > '" + out + "'"));
        Rgb expected;
        // xbmtopbm judges all three files, so the loader is held to what the file contains and not
        // to what the producing tool made of the source picture.
        ASSERT_TRUE(PeerDecode("xbmtopbm '%s'", out, &expected));
        Loaded l;
        LoadFile(ReadXbm, out, &l);
        ASSERT_NE(l.pixels, nullptr) << BoxList();
        EXPECT_EQ(l.ToRgb(), expected);
        char format[40];
        // The size shown is that of the whole file, header text included.
        snprintf(format, sizeof format, "X11 Bitmap, (%d bytes)", (int)ReadAll(out).size());
        EXPECT_STREQ(l.info.formatLine, format);
        EXPECT_STREQ(l.info.sizeLine, "37 x 23");
    }
    EXPECT_TRUE(Boxes().empty()) << BoxList();
}

TEST_F(XbmTest, WrittenFilesReadBackInPeers) {
    if (!HaveTool("xbmtopbm") || !HaveTool("convert")) SKIP_UNLESS_CI() << "peers missing";
    // Width 8 fills its byte, 10 leaves six spare bits in the second byte and 37 leaves three in
    // the fifth; none of them may show up as pixels.
    for (int width : {8, 10, 37}) {
        SCOPED_TRACE(width);
        Indexed im = BlackAndWhite(width, 13);
        std::string out = Scratch("written.xbm");
        ASSERT_EQ(Shown(writeXBM(im.pixels.data(), im.width, im.height, out.c_str())), 0);
        for (const char* peer : {"xbmtopbm '%s'", "convert '%s' -depth 8 ppm:-"}) {
            Rgb back;
            ASSERT_TRUE(PeerDecode(peer, out, &back)) << peer;
            EXPECT_EQ(back, im.ToRgb()) << peer;
        }
        Loaded l;
        LoadFile(ReadXbm, out, &l);
        EXPECT_EQ(l.ToRgb(), im.ToRgb());
    }
}

// The lowest bit is the leftmost pixel and black sets it: 0, 1, 0 gives bits 1, 0, 1, which with
// five spare ones make 0xfd, and 1, 1, 0 gives 0xfc. The names in the defines follow the file name
// without its extension.
TEST_F(XbmTest, WriterLayout) {
    uchar px[6] = {0, 1, 0, 1, 1, 0};
    std::string out = Scratch("small.xbm");
    ASSERT_EQ(Shown(writeXBM(px, 3, 2, out.c_str())), 0);
    Bytes f = ReadAll(out);
    // Spare high bits of each byte are 1; the last byte is followed by "};".
    EXPECT_EQ(std::string(f.begin(), f.end()),
              "#define small_width 3\n#define small_height 2\nstatic char small_bits[] = {\n 0xfd,0xfc};\n");

    // Long rows wrap after the column passes 72.
    Indexed im = BlackAndWhite(160, 2);
    ASSERT_EQ(Shown(writeXBM(im.pixels.data(), 160, 2, out.c_str())), 0);
    f = ReadAll(out);
    std::istringstream lines(std::string(f.begin(), f.end()));
    std::string line;
    int dataLines = 0;
    while (std::getline(lines, line)) {
        if (line.rfind(" 0x", 0) != 0) continue;
        dataLines++;
        // One space and fifteen entries of five characters, comma included, make 76. Fourteen
        // entries reach only 71, so the wrap has to wait for one more.
        EXPECT_LE(line.size(), 76u) << line;
    }
    EXPECT_EQ(dataLines, 3);  // 40 bytes: 15 + 15 + 10
}

TEST_F(XbmTest, ReadingRules) {
    struct Case {
        const char* name;
        const char* text;
        Rgb expected;
    } cases[] = {
        {"width 10 uses two bytes a row", "#define a_width 10\n#define a_height 1\nstatic char a_bits[] = {0x01,0x01};",
         Bits(10, 1, "#.......#.")},
        {"other names, upper-case digits", "#define foo 4\n#define bar 2\nchar x[] = { 0X00, 0xAF, 0xfA };",
         Bits(4, 2, "####.#.#")},
        {"first row is the top", "#define w 2\n#define h 2\n{0x01,0x02}", Bits(2, 2, "#..#")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Loaded l;
        // In the second case 0X00 is not taken as a byte, because of its capital X: 0xAF gives the
        // top row and 0xfA the next, each from its low four bits.
        EXPECT_EQ(LoadText(c.text, &l), c.expected);
        // White is at 0 and black at 1, the reverse of BlackAndWhite.
        EXPECT_EQ(l.red[0], 255);
        EXPECT_EQ(l.red[1], 0);
    }
    // "0xZZ" and "0x-1": digits that are not hexadecimal read as 0.
    Loaded l;
    LoadFile(ReadXbm, PIXORAN_TEST_DATA "/xbm/bad_tokens.xbm", &l);
    ASSERT_NE(l.pixels, nullptr);
    // 0xZZ gives the white row, while 0x-1 becomes 0x01, whose single set bit is the black pixel.
    EXPECT_EQ(l.ToRgb(), Bits(8, 2, "........#......."));
    Loaded m;
    LoadFile(ReadXbm, PIXORAN_TEST_DATA "/xbm/too_many_bytes.xbm", &m);
    // Bytes beyond the last row are ignored without a message.
    EXPECT_EQ(m.ToRgb(), Bits(8, 1, "#......."));
    EXPECT_TRUE(Boxes().empty()) << BoxList();
}

TEST_F(XbmTest, RefusedFiles) {
    struct Case {
        const char* file;
        const char* title;
        const char* text;
    } cases[] = {
        {"no_define.xbm", "X11 Bitmap Error", "EOF reached in header info."},
        {"bad_width.xbm", "X11 Bitmap Error", "Unable to read 'width'"},
        {"no_height.xbm", "X11 Bitmap Error", "EOF reached in header info."},
        {"bad_height.xbm", "X11 Bitmap Error", "Unable to read 'height'"},
        {"no_data.xbm", "X11 Bitmap Error", "No bitmap data found"},
        {"too_few_bytes.xbm", "X11 Bitmap Error", "The file would appear to be truncated."},
        {"cut_in_byte.xbm", "X11 Bitmap Error", "The file would appear to be truncated."},
        {"negative_width.xbm", "BMP Error", "Couldn't get enough memory in X11 file opening"},
        {"huge_width.xbm", "BMP Error", "Couldn't get enough memory in X11 file opening"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Exactly one box is expected per file, so those of the previous case must go first.
        Boxes().clear();
        Loaded l;
        LoadFile(ReadXbm, std::string(PIXORAN_TEST_DATA "/xbm/") + c.file, &l);
        EXPECT_EQ(l.pixels, nullptr);
        // Ends the test before Boxes()[0] could be read from an empty list.
        ASSERT_EQ(Boxes().size(), 1u) << BoxList();
        EXPECT_EQ(Boxes()[0].title, c.title);
        EXPECT_EQ(Boxes()[0].text, c.text);
    }
    Loaded l;
    LoadFile(ReadXbm, Scratch("missing.xbm"), &l);
    EXPECT_EQ(l.pixels, nullptr);
}

}  // namespace
