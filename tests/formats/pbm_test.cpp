// PBM, PGM and PPM: every magic number from netpbm and ImageMagick, the
// writer's files read back by them, the number syntax and every refusal.
#include "tests/formats/raster_support.h"
#include "tests/support/peers.h"

#include <algorithm>

#include "imageops/colormap.h"

using namespace rastertest;

namespace {

// Shared fixture for the netpbm tests. LoadText goes through a real file because the reader takes
// a path, so hand-written headers pass along the same LoadFile route as peer files and stored
// fixtures.
class PbmTest : public RasterTest {
  protected:
    // The table in NumberSyntaxAndStretching passes C strings, so the text ends at the first zero
    // byte. A raw sample of 0 can't be written there; its raw cases use 0x10, 0x20, 0x30 and 0x80.
    void LoadText(const std::string& text, Loaded* l) {
        std::string path = Scratch("case.pnm");
        WriteText(path, text);
        // Same adapter as ReadPBM below, which is not yet declared at this point. Both have to
        // change together if the signature of LoadPBM does.
        LoadFile([](const char* p, int* w, int* h, uchar* r, uchar* g, uchar* b, int*, ImageInfo* i, const ReadOptions& o) {
            return Shown<LoadPBM>(p, w, h, r, g, b, i, o);
        }, path, l);
    }
};

// Fits LoadPBM to the signature LoadFile and StatusAfterLoad call. The unnamed int* has no
// counterpart in LoadPBM and is dropped.
uchar* ReadPBM(const char* p, int* w, int* h, uchar* r, uchar* g, uchar* b, int*, ImageInfo* i, const ReadOptions& o) {
    return Shown<LoadPBM>(p, w, h, r, g, b, i, o);
}

// Repeats each value three times to make an RGB pixel. The number of values is not checked against
// w * h, so a table entry has to list exactly that many, top row first.
Rgb Grey(int w, int h, std::initializer_list<int> values) {
    Rgb p{w, h, {}};
    for (int v : values) p.rgb.insert(p.rgb.end(), {(uchar)v, (uchar)v, (uchar)v});
    return p;
}

// Every command writes one variant to a file, which is then decoded twice: by ImageMagick for the
// expected pixels and by LoadPBM. The expectation comes from the variant and not from the source
// picture, because thresholding, grey conversion and depth reduction have already changed the
// pixels by then.
TEST_F(PbmTest, PeerFilesLoadWithThePeersPixels) {
    if (!HaveTool("pnmtoplainpnm") || !HaveTool("convert")) SKIP_UNLESS_CI() << "netpbm or ImageMagick missing";
    // A width of 37 is no multiple of 8, so a raw one-bit row takes 5 bytes with 3 spare bits, and
    // a reader that ignored row padding would slant the picture.
    Indexed im = MakeIndexed(37, 23, 200);
    std::string src = Scratch("pnm_src.ppm");
    WritePpm(src, im.ToRgb());
    // Quoted for the shell, since the path is pasted into command lines.
    std::string s = "'" + src + "'";
    struct Case {
        const char* name;
        std::string command;  // writes the file to stdout
        // A printf pattern with a single %d, filled in below with the size of the file the peer
        // really wrote, as that size differs between tools.
        const char* format;
    } cases[] = {
        {"P6", "cat " + s, "PBM, raw.  (%d bytes)"},
        {"P3", "pnmtoplainpnm " + s, "PBM, ascii.  (%d bytes)"},
        {"P5", "ppmtopgm " + s, "PBM, raw.  (%d bytes)"},
        {"P2", "ppmtopgm " + s + " | pnmtoplainpnm", "PBM, ascii.  (%d bytes)"},
        {"P4", "ppmtopgm " + s + " | pgmtopbm -threshold", "PBM, raw.  (%d bytes)"},
        {"P1", "ppmtopgm " + s + " | pgmtopbm -threshold | pnmtoplainpnm", "PBM, ascii.  (%d bytes)"},
        {"P6 maxval 15", "pamdepth 15 " + s, "PBM, raw.  (%d bytes)"},
        {"P3 maxval 15", "pamdepth 15 " + s + " | pnmtoplainpnm", "PBM, ascii.  (%d bytes)"},
        {"P5 maxval 15", "ppmtopgm " + s + " | pamdepth 15", "PBM, raw.  (%d bytes)"},
        {"P6 16-bit", "pamdepth 65535 " + s, "PBM, raw.  (%d bytes)"},
        {"P5 16-bit", "ppmtopgm " + s + " | pamdepth 65535", "PBM, raw.  (%d bytes)"},
        {"P3 16-bit", "pamdepth 65535 " + s + " | pnmtoplainpnm", "PBM, ascii.  (%d bytes)"},
        {"magick P6", "convert " + s + " ppm:-", "PBM, raw.  (%d bytes)"},
        {"magick P3", "convert " + s + " -compress none ppm:-", "PBM, ascii.  (%d bytes)"},
        {"magick P2", "convert " + s + " -colorspace Gray -compress none pgm:-", "PBM, ascii.  (%d bytes)"},
        {"magick P4", "convert " + s + " -monochrome pbm:-", "PBM, raw.  (%d bytes)"},
        {"graphicsmagick P5", "gm convert " + s + " pgm:-", "PBM, raw.  (%d bytes)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out = Scratch("peer.pnm");
        ASSERT_TRUE(RunCommand(c.command + " > '" + out + "'"));
        Rgb expected;
        ASSERT_TRUE(PeerDecode("convert '%s' -depth 8 ppm:-", out, &expected));
        Loaded l;
        LoadFile(ReadPBM, DosPath(out), &l);
        ASSERT_NE(l.pixels, nullptr) << BoxList();
        EXPECT_EQ(l.ToRgb(), expected);
        char format[64];
        snprintf(format, sizeof format, c.format, (int)ReadAll(out).size());
        EXPECT_STREQ(l.info.formatLine, format);
        // The reader is given a whole path but has to report only its last component.
        EXPECT_STREQ(l.info.fileName, "peer.pnm");
        EXPECT_STREQ(l.info.noteLine, "");
    }
    // The box list is not cleared between cases, so a message from any of them fails here.
    EXPECT_TRUE(Boxes().empty()) << BoxList();
}

// Round trip in three directions: what writePBM produces must give the original colours in netpbm,
// in ImageMagick and in LoadPBM.
TEST_F(PbmTest, WrittenFilesReadBackInPeers) {
    if (!HaveTool("pnmtopnm") || !HaveTool("convert")) SKIP_UNLESS_CI() << "netpbm or ImageMagick missing";
    Indexed colour = MakeIndexed(23, 9, 200);
    Indexed grey = MakeIndexed(23, 9, 40, true);
    Indexed bw = MakeIndexed(21, 5, 2);
    // One-bit files hold only black and white, so the palette has to be exactly those two for the
    // comparison with im.ToRgb() to hold. The width of 21 again leaves 3 spare bits per row.
    bw.red[0] = bw.green[0] = bw.blue[0] = 0;
    bw.red[1] = bw.green[1] = bw.blue[1] = 255;
    struct Case {
        const Indexed* im;
        // The style alone doesn't settle the magic number. With COLOR_FULL the grey palette gives
        // P2 or P5 while the coloured one gives P3 or P6; raw chooses the second of each pair.
        int style, raw;
        const char* magic;
    } cases[] = {
        {&colour, COLOR_FULL, 0, "P3"}, {&colour, COLOR_FULL, 1, "P6"}, {&grey, COLOR_FULL, 0, "P2"},
        {&grey, COLOR_FULL, 1, "P5"},   {&grey, COLOR_GREY, 1, "P5"},   {&bw, COLOR_BW, 0, "P1"},
        {&bw, COLOR_BW, 1, "P4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.magic) + " style " + std::to_string(c.style));
        const Indexed& im = *c.im;
        std::string out = Scratch("written.pnm");
        ASSERT_EQ(Shown(writePBM(out.c_str(), im.pixels.data(), im.width, im.height, im.red, im.green, im.blue,
                           im.colorCount, c.style, c.raw)),
                  0);
        Bytes f = ReadAll(out);
        // Stops the case before the next line reads two bytes from a file that may be shorter.
        ASSERT_GE(f.size(), 2u);
        EXPECT_EQ(std::string(f.begin(), f.begin() + 2), c.magic);
        for (const char* peer : {"pnmtopnm '%s'", "convert '%s' -depth 8 ppm:-"}) {
            Rgb back;
            ASSERT_TRUE(PeerDecode(peer, out, &back)) << peer;
            EXPECT_EQ(back, im.ToRgb()) << peer;
        }
        Loaded l;
        LoadFile(ReadPBM, out, &l);
        EXPECT_EQ(l.ToRgb(), im.ToRgb());
    }
}

TEST_F(PbmTest, WriterLayout) {
    Indexed im = MakeIndexed(7, 1, 3);
    std::string out = Scratch("layout.ppm");
    ASSERT_EQ(Shown(writePBM(out.c_str(), im.pixels.data(), 7, 1, im.red, im.green, im.blue, 3, COLOR_FULL, 0)), 0);
    Bytes f = ReadAll(out);
    std::string text(f.begin(), f.end());
    // Header, then five pixels on the first line and two on the next.
    EXPECT_EQ(text.substr(0, 32), "P3\n# created by Pixoran\n7 1\n255\n");
    std::string body = text.substr(text.find("255\n") + 4);
    ASSERT_NE(body.find('\n'), std::string::npos);
    // Each pixel takes 12 characters, 4 per sample, so the line break sits at offset 60. The total
    // of 85 is 7 * 12 plus that one break, which means no newline follows the last pixel.
    EXPECT_EQ(body.find('\n'), 5u * 12u);
    EXPECT_EQ(body.size(), 7u * 12u + 1u);

    // B/W raw: black pixels are 1 bits and the spare low bits are 1.
    uchar bwMap[256] = {0, 255};
    // Index 0 is black and 1 is white here. The first eight pixels give bits 10000001, or 0x81;
    // the last two give 10, and six filler ones make 10111111, or 0xBF. The header is 29 bytes, as
    // P4 has no maximum line, so the data are bytes 29 and 30.
    uchar row[10] = {0, 1, 1, 1, 1, 1, 1, 0, 0, 1};
    ASSERT_EQ(Shown(writePBM(out.c_str(), row, 10, 1, bwMap, bwMap, bwMap, 2, COLOR_BW, 1)), 0);
    f = ReadAll(out);
    EXPECT_EQ(std::string(f.begin(), f.begin() + 29), "P4\n# created by Pixoran\n10 1\n");
    ASSERT_EQ(f.size(), 31u);
    EXPECT_EQ(f[29], 0x81);
    EXPECT_EQ(f[30], 0xBF);

    // A two-colour picture whose entry 0 is white keeps its colours.
    uchar wbMap[256] = {255, 0};
    // Same indexes with the palette swapped: the bits must follow the colours and not the index
    // values, so the first byte turns into 01111110, or 0x7E.
    ASSERT_EQ(Shown(writePBM(out.c_str(), row, 10, 1, wbMap, wbMap, wbMap, 2, COLOR_BW, 1)), 0);
    f = ReadAll(out);
    EXPECT_EQ(f[29], 0x7E);
}

// Each text is a complete file, and the table pins both the decoded pixels and the note. No case
// may raise a box: damaged data that can still be shown is reported through noteLine only.
TEST_F(PbmTest, NumberSyntaxAndStretching) {
    struct Case {
        const char* name;
        const char* text;
        // Maxima below 255 are stretched: with 15, a sample of 5 becomes 5 * 255 / 15 = 85, and
        // 200 is first limited to 15 and so gives 255. A maximum of 1023 is shifted instead: 512
        // >> 2 = 128. Missing data counts as zero, which is black in P5 but white in P1 and P4,
        // where a 0 bit means white.
        Rgb expected;
        // The truncation note also appears when the last number runs into the end of the file with
        // no separator after it. The pixel itself is kept: "1 2" still gives 1 and 2.
        const char* note;
    } cases[] = {
        {"P1 without separators", "P1 3 2 101010", Grey(3, 2, {0, 255, 0, 255, 0, 255}), ""},
        {"comment before the maximum", "P2 2 1\n# max follows\n 4 0 4 ", Grey(2, 1, {0, 255}), ""},
        {"commas and tabs", "P2,2\t1,255,7,9,", Grey(2, 1, {7, 9}), ""},
        {"maximum 1023 shifts by 2", "P2 3 1 1023 0 1023 512 ", Grey(3, 1, {0, 255, 128}), ""},
        {"last number ends the file", "P2 2 1 255 1 2", Grey(2, 1, {1, 2}), "File appears to be truncated."},
        {"P3 maximum 15 is stretched", "P3 1 1 15 15 0 5 ", Rgb{1, 1, {255, 0, 85}}, ""},
        {"sample above the maximum", "P2 2 1 15 15 200 ", Grey(2, 1, {255, 255}), ""},
        {"P1 missing pixels", "P1 2 2 1 0 1", Grey(2, 2, {0, 255, 0, 255}), "File appears to be truncated."},
        {"P5 cut short", "P5 2 2 255\n\x10\x20\x30", Grey(2, 2, {16, 32, 48, 0}), "File appears to be truncated."},
        {"P4 cut short", "P4 9 2\n\x80", Grey(9, 2, {0, 255, 255, 255, 255, 255, 255, 255, 255,
                                                    255, 255, 255, 255, 255, 255, 255, 255, 255}),
         "File appears to be truncated."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Loaded l;
        LoadText(c.text, &l);
        ASSERT_NE(l.pixels, nullptr) << BoxList();
        Rgb got = l.ToRgb();
        if (c.expected.rgb.size() == 0) continue;
        EXPECT_EQ(got, c.expected);
        EXPECT_STREQ(l.info.noteLine, c.note);
    }
    EXPECT_TRUE(Boxes().empty()) << BoxList();
}

// With a maximum above 255 the samples themselves are reduced to 8 bits, 1023 >> 2 = 255, so the
// palette has to stay a plain ramp. Scaling it as well would apply the maximum twice.
TEST_F(PbmTest, GreyRampOfMaximum1023) {
    Loaded l;
    LoadText("P2 1 1 1023 1023 ", &l);
    ASSERT_NE(l.pixels, nullptr);
    EXPECT_EQ(l.pixels[0], 255);
    EXPECT_EQ(l.red[128], 128);
    EXPECT_EQ(l.red[255], 255);
}

TEST_F(PbmTest, RefusedFiles) {
    struct Case {
        const char* file;
        // Header and pixel errors carry the title "PPM Error" whatever the magic number, while the
        // refusals over size name the actual format.
        const char* title;
        const char* text;
    } cases[] = {
        {"bad_magic.pnm", "PPM Error", "unknown format"},
        {"p7.pnm", "PPM Error", "unknown format"},
        {"maxval_0.pgm", "PPM Error", "Garbage characters in header."},
        {"header_garbage.ppm", "PPM Error", "Garbage characters in header."},
        {"pixel_garbage.pgm", "PPM Error", "Garbage characters in image data."},
        {"pixel_garbage.pbm", "PPM Error", "Garbage characters in image data."},
        {"width_20_digits.pbm", "PBM Error", "Couldn't get enough memory in PBM file opening"},
        {"zero_width.pgm", "PGM Error", "Couldn't get enough memory in PGM file opening"},
        {"huge_in_few_bytes.ppm", "PPM Error", "Couldn't get enough memory in PPM file opening"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Cleared for each case so that the count of exactly one box below refers to this file
        // alone.
        Boxes().clear();
        Loaded l;
        LoadFile(ReadPBM, std::string(PIXORAN_TEST_DATA "/pnm/") + c.file, &l);
        EXPECT_EQ(l.pixels, nullptr);
        // Has to stop the case on failure, because the next lines index the first box.
        ASSERT_EQ(Boxes().size(), 1u) << BoxList();
        EXPECT_EQ(Boxes()[0].title, c.title);
        EXPECT_EQ(Boxes()[0].text, c.text);
    }
}

// A file that can't be opened yields null without a message, unlike LoadPCX, which puts up a box
// for the same situation.
TEST_F(PbmTest, MissingFileFailsQuietly) {
    Loaded l;
    LoadFile(ReadPBM, Scratch("no-such-file.pnm"), &l);
    EXPECT_EQ(l.pixels, nullptr);
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(PbmTest, HostileFilesThatLoad) {
    // A file cut inside a token, a sample above the maximum, maximum values
    // beyond 16 bits.
    for (const char* file : {"cut_mid_token.ppm", "sample_above_maxval.ppm", "maxval_65536.pgm", "maxval_2_32.ppm"}) {
        SCOPED_TRACE(file);
        Loaded l;
        LoadFile(ReadPBM, std::string(PIXORAN_TEST_DATA "/pnm/") + file, &l);
        // Asks only that a picture comes back, not which pixels it holds; the value given to a
        // sample above the maximum is pinned in NumberSyntaxAndStretching.
        EXPECT_NE(l.pixels, nullptr) << BoxList();
    }
}

}  // namespace

namespace {

// Adapters like ReadPBM. LoadTarga and LoadPCX already have the common signature and appear in the
// table below without one.
uchar* ReadSunRas(const char* p, int* w, int* h, uchar* r, uchar* g, uchar* b, int*, ImageInfo* i, const ReadOptions& o) {
    return Shown<LoadSunRaster>(p, w, h, r, g, b, i, o);
}
// LoadRLE, like LoadXBM below, takes no ReadOptions, so that argument is dropped too.
uchar* ReadUtah(const char* p, int* w, int* h, uchar* r, uchar* g, uchar* b, int*, ImageInfo* i, const ReadOptions&) {
    return Shown<LoadRLE>(p, w, h, r, g, b, i);
}
uchar* ReadX11(const char* p, int* w, int* h, uchar* r, uchar* g, uchar* b, int*, ImageInfo* i, const ReadOptions&) {
    return Shown<LoadXBM>(p, w, h, r, g, b, i);
}

// The status line after a load of 20 rows, with Show Load Progress on and
// off: the last progress text is row 19's, 95%; the texts before the
// 24-to-8 conversion are shown either way; PCX, X11 bitmap and Utah RLE
// write no progress.
TEST_F(PbmTest, StatusTextsOfTheRasterReaders) {
    // Twenty rows make the last progress text predictable: 19 * 100 / 20 = 95. The grey picture
    // serves the formats that need no colour reduction, the coloured one those stored with 24
    // bits.
    Indexed grey = MakeIndexed(3, 20, 5, true), colour = MakeIndexed(3, 20, 5);
    std::string pgm = Scratch("status.pgm"), pbm = Scratch("status.pbm"), ppm = Scratch("status.ppm");
    std::string tga = Scratch("status.tga"), ras8 = Scratch("status8.ras"), ras24 = Scratch("status24.ras");
    std::string pcx = Scratch("status.pcx"), xbm = Scratch("status.xbm"), rle = Scratch("status.rle");
    Shown(writePBM(pgm.c_str(), grey.pixels.data(), 3, 20, grey.red, grey.green, grey.blue, 5, COLOR_GREY, 1));
    // Five greys don't survive as black and white, but only the status text is compared here,
    // never the pixels.
    Shown(writePBM(pbm.c_str(), grey.pixels.data(), 3, 20, grey.red, grey.green, grey.blue, 5, COLOR_BW, 1));
    Shown(writePBM(ppm.c_str(), colour.pixels.data(), 3, 20, colour.red, colour.green, colour.blue, 5, COLOR_FULL, 1));
    Shown(writeTarga(tga.c_str(), colour.pixels.data(), 3, 20, colour.red, colour.green, colour.blue, 5, 0));
    Shown(writePCX(pcx.c_str(), colour.pixels.data(), 3, 20, colour.red, colour.green, colour.blue, 5));
    Shown(writeXBM(grey.pixels.data(), 3, 20, xbm.c_str()));
    FILE* f = fopen(ras8.c_str(), "wb");
    Shown(writeSunRaster(f, colour.pixels.data(), 3, 20, colour.red, colour.green, colour.blue, 5, COLOR_FULL));
    // Closing flushes the buffered data; the loads below open the file by name and could otherwise
    // find it incomplete.
    fclose(f);
    // 24-bit Sun raster and colour Utah RLE, 1 x 20, all black.
    Bytes sun = {0x59, 0xA6, 0x6A, 0x95, 0, 0, 0, 1, 0, 0, 0, 20, 0, 0, 0, 24, 0, 0, 0, 80, 0, 0, 0, 1};
    // Fills the rest of the 32-byte header and the image data with zeros. The 80 data bytes are 20
    // rows of 4: three for the single 24-bit pixel and one to pad the row to an even length.
    sun.resize(32 + 80, 0);
    WriteBytes(ras24, sun);
    WriteBytes(rle, {0x52, 0xCC, 0, 0, 0, 0, 1, 0, 20, 0, 0, 3, 8, 0, 0, 0, 0, 0, 7, 0});
    struct Case {
        const char* name;
        ShownReaderFn read;
        std::string path;
        const char* on;
        const char* off;
    } cases[] = {
        {"PGM", ReadPBM, pgm, "PGM 95% read.", ""},
        {"PBM", ReadPBM, pbm, "PBM 95% read.", ""},
        {"PPM", ReadPBM, ppm, "PPM Quantizing colors, takes awhile", "PPM Quantizing colors, takes awhile"},
        {"Targa", Shown<LoadTarga>, tga, "Targa Quantizing colors, takes awhile", "Targa Quantizing colors, takes awhile"},
        {"Sun 8-bit", ReadSunRas, ras8, "SunRaster 95% read.", ""},
        {"Sun 24-bit", ReadSunRas, ras24, "SunRas Quantizing colors, takes awhile",
         "SunRas Quantizing colors, takes awhile"},
        {"Utah RLE", ReadUtah, rle, "RLE Quantizing colors, takes awhile", "RLE Quantizing colors, takes awhile"},
        {"PCX", Shown<LoadPCX>, pcx, "", ""},
        {"X11 bitmap", ReadX11, xbm, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StatusAfterLoad(c.read, c.path, true), c.on);
        // Run after the load with progress on, so a text left over from that load would fail the
        // cases that expect an empty line.
        EXPECT_EQ(StatusAfterLoad(c.read, c.path, false), c.off);
    }
    EXPECT_TRUE(Boxes().empty()) << BoxList();
}

}  // namespace

// Builds raw P4 files by hand next to the index array they stand for, orders that array with
// OrderColormap, and expects LoadPBM to deliver the same pixels and colours straight away.
TEST_F(PbmTest, RawBitsComeInTheOrderOfTheirColourMap) {
    // The reader puts the more common colour first; the picture is then
    // the one the ordering after loading makes of the bits as they stand
    // (0 white, 1 black), and that ordering leaves it as it is.
    struct Case {
        const char* name;
        int width, height;
        int blackEvery;  // 0: none; n: every nth pixel; -n: all but every nth
    } cases[] = {
        {"mostly white", 13, 5, 3},     {"mostly black", 13, 5, -3},  {"all white", 9, 4, 0},
        {"all black", 9, 4, -1},        {"as many of each", 8, 3, 2}, {"one black pixel", 1, 1, 1},
        {"narrow and tall", 7, 50, 3},  {"a byte and a bit wide, mostly black", 9, 40, -2},
        {"large, mostly black", 2100, 2000, -7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rows start on byte boundaries: a width of 9 takes 2 bytes and leaves 7 spare bits.
        const size_t rowBytes = ((size_t)c.width + 7) / 8;
        std::string file = "P4\n" + std::to_string(c.width) + " " + std::to_string(c.height) + "\n";
        std::vector<uchar> want((size_t)c.width * c.height);  // bottom row first, as read
        for (int y = 0; y < c.height; y++) {
            // Starting from all ones also sets the spare bits, so a reader that counted them as
            // black pixels could pick the wrong colour as the more common one.
            std::string row(rowBytes, '\xFF');  // the bits past the width are set
            for (int x = 0; x < c.width; x++) {
                // Counts across rows, so with width 13 and every third pixel the pattern moves
                // sideways from row to row. A value of 3 makes pixels 0, 3 and 6 black; -3 makes
                // those white and the others black.
                size_t i = (size_t)y * c.width + x;
                bool black = c.blackEvery > 0 ? i % c.blackEvery == 0 : c.blackEvery < 0 && i % -c.blackEvery != 0;
                // Clears the bit of a white pixel, highest bit first: x = 10 is in byte 1 under
                // mask 0x20.
                if (!black) row[x / 8] = (char)(row[x / 8] & ~(0x80 >> x % 8));
                // The file runs from the top row down while loaded pixels start with the bottom
                // row, so file row 0 goes to row height - 1.
                want[(size_t)(c.height - 1 - y) * c.width + x] = black;
            }
            file += row;
        }
        uchar red[256] = {255, 0}, green[256] = {255, 0}, blue[256] = {255, 0};
        int wantCount = 0;
        // Reorders want and the three palettes in place; from here on they hold the expected
        // result, not the bits as written.
        OrderColormap(want.data(), red, green, blue, c.width, c.height, &wantCount);

        std::string path = Scratch("bits.pbm");
        WriteText(path, file);
        Loaded l;
        LoadFile(ReadPBM, path, &l);
        ASSERT_NE(l.pixels, nullptr) << BoxList();
        ASSERT_EQ(l.width, c.width);
        // Copied before OrderColormap works on l.pixels in place; without the copy there would be
        // nothing left to show whether the pixels moved.
        std::vector<uchar> read(l.pixels, l.pixels + want.size());
        int count = 0;
        OrderColormap(l.pixels, l.red, l.green, l.blue, l.width, l.height, &count);
        // Compared as a plain condition so that a failure in the 2100 x 2000 case doesn't print
        // millions of bytes.
        EXPECT_TRUE(std::equal(read.begin(), read.end(), l.pixels)) << "the ordering moved pixels";
        EXPECT_TRUE(read == want);
        EXPECT_EQ(count, wantCount);
        for (int i = 0; i < 2; i++) EXPECT_EQ(l.red[i], red[i]) << "entry " << i;
    }
    EXPECT_TRUE(Boxes().empty()) << BoxList();
}
