// PNG: files from ImageMagick and netpbm in every colour type and depth,
// read with pngtopnm's pixels (alpha mixed on white); the writer's files
// read back by both peers with identical pixels; damaged files refused.
#include <cmath>

#include "tests/formats/raster_support.h"
#include "tests/support/peers.h"

using namespace rastertest;

namespace {

// Checks PNG loading and saving by exchanging files with command-line converters. In the reader
// test a peer writes the file, then both pngtopnm and LoadPNG decode it; in the writer test
// writePNG makes the file, and two peers and LoadPNG read it back. Pictures are compared in the
// top-row-first Rgb form. The damage test needs no peer: it saves one good file and loads altered
// copies of it. The fixture captures message boxes, so the peer tests can end by requiring that
// none appeared.
class PngTest : public RasterTest {};

// Without the tools a local run just reports false. With CI set a failure is recorded here as
// well, so a later skip cannot hide it. One list serves both peer tests, so a missing gm or
// pnmtopng also stops the writer test, which does not run them.
bool PeersPresent() {
    bool ok = HaveTool("convert") && HaveTool("gm") && HaveTool("pngtopnm") && HaveTool("pnmtopng");
    if (!ok && getenv("CI")) ADD_FAILURE() << "ImageMagick or netpbm missing in CI";
    return ok;
}

// Pictures of different size, or empty ones, give 0 and so fail a lower bound. Identical ones give
// 99, which avoids dividing by a zero error. A constant error of 8 levels has a mean square of 64
// and gives about 30.1 dB.
double Psnr(const Rgb& a, const Rgb& b) {
    if (a.width != b.width || a.height != b.height || a.rgb.size() != b.rgb.size() || a.rgb.empty()) return 0;
    double se = 0;
    for (size_t i = 0; i < a.rgb.size(); i++) se += (double)(a.rgb[i] - b.rgb[i]) * (a.rgb[i] - b.rgb[i]);
    if (se == 0) return 99;
    return 10 * log10(255.0 * 255.0 / (se / a.rgb.size()));
}

// A smooth colour picture with an alpha ramp source for the peers.
std::string MakeSource() {
    std::string src = Scratch("png_src.ppm");
    Rgb p{48, 20, {}};
    // 48 x 20 pixels give 960 distinct colours, more than a 256-entry map can hold. The largest
    // values are 47 * 5 = 235 and 19 * 12 = 228, and blue falls to 200 - 141 = 59, so no channel
    // wraps and the ramps stay smooth.
    for (int y = 0; y < p.height; y++)
        for (int x = 0; x < p.width; x++) p.rgb.insert(p.rgb.end(), {(uchar)(x * 5), (uchar)(y * 12), (uchar)(200 - x * 3)});
    WritePpm(src, p);
    return src;
}

TEST_F(PngTest, PeerFilesLoadWithThePeersPixels) {
    if (!PeersPresent()) SKIP_UNLESS_CI() << "peers missing";
    // The quotes belong to the shell command, so a scratch path with spaces stays one argument.
    std::string src = "'" + MakeSource() + "'";
    struct Case {
        const char* name;
        std::string command;  // writes the PNG to stdout
        bool exact;           // indexed data: the peer's pixels exactly
    } cases[] = {
        {"magick palette", "convert " + src + " -colors 50 -type Palette png8:-", true},
        {"magick palette with transparency", "convert " + src + " -colors 30 -alpha set -channel A -fx 'i<10?0:1' +channel png8:-", true},
        {"magick 1-bit grey", "convert " + src + " -monochrome png:-", true},
        {"netpbm 2-bit grey", "convert " + src + " -colorspace Gray -depth 2 pgm:- | pnmtopng", true},
        {"netpbm 4-bit grey", "convert " + src + " -colorspace Gray -depth 4 pgm:- | pnmtopng", true},
        {"magick 8-bit grey", "convert " + src + " -colorspace Gray png:-", true},
        {"magick 16-bit grey", "convert " + src + " -colorspace Gray -depth 16 png:-", true},
        {"netpbm grey with a transparent level", "convert " + src + " -colorspace Gray pgm:- | pnmtopng -transparent =gray50", true},
        {"magick grey with alpha", "convert " + src + " -colorspace Gray -alpha set -channel A -fx 'i/w' +channel png:-", false},
        {"magick RGB 8", "convert " + src + " png24:-", false},
        {"magick RGB 16", "convert " + src + " -depth 16 png48:-", false},
        {"magick RGBA 8", "convert " + src + " -alpha set -channel A -fx 'j/h' +channel png32:-", false},
        {"magick RGBA 16", "convert " + src + " -depth 16 -alpha set -channel A -fx 'j/h' +channel png64:-", false},
        {"magick interlaced RGB", "convert " + src + " -interlace PNG png24:-", false},
        {"netpbm interlaced palette", "convert " + src + " -colors 40 ppm:- | pnmtopng -interlace", true},
        // 256 colours or fewer in an RGB file reduce exactly.
        {"magick RGB 8, 40 colours", "convert " + src + " -colors 40 png24:-", true},
        {"netpbm RGB 16, 40 colours", "convert " + src + " -colors 40 -depth 16 ppm:- | pnmtopng", true},
        {"graphicsmagick palette", "gm convert " + src + " -colors 60 -type Palette png8:-", true},
        {"graphicsmagick RGBA", "gm convert " + src + " -operator Opacity Assign 40% png32:-", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out = Scratch("peer.png");
        // For a piped command the shell reports the status of the last program, here pnmtopng.
        ASSERT_TRUE(RunCommand(c.command + " > '" + out + "'"));
        Rgb expected;
        // The loader's result has no alpha channel to compare, so pngtopnm blends transparency
        // onto white to give an opaque reference.
        ASSERT_TRUE(PeerDecode("pngtopnm -mix -background=white '%s'", out, &expected));
        Loaded l;
        LoadFile(Shown<LoadPNG>, out, &l);
        ASSERT_NE(l.pixels, nullptr) << BoxList();
        // Loaded pictures are indices into 256 colours. Cases that may hold more colours cannot
        // match exactly and get a 30 dB bound, roughly 8 levels of average error.
        if (c.exact)
            EXPECT_EQ(l.ToRgb(), expected);
        else
            EXPECT_GE(Psnr(l.ToRgb(), expected), 30.0);
        // Searching backwards from position 0 can only match at the start, so this is a prefix
        // test.
        EXPECT_EQ(std::string(l.info.formatLine).rfind("PNG ", 0), 0u) << l.info.formatLine;
        EXPECT_NE(std::string(l.info.formatLine).find(" bytes)"), std::string::npos) << l.info.formatLine;
    }
    // The list is not cleared between cases, so a box raised by an earlier case still fails here.
    EXPECT_TRUE(Boxes().empty()) << BoxList();
}

TEST_F(PngTest, WrittenFilesReadBackInPeers) {
    if (!PeersPresent()) SKIP_UNLESS_CI() << "peers missing";
    struct Case {
        int colors;
        bool grey, blackAndWhite;
        const char* kind;  // what `file` style bytes 24/25 (depth, colour type) say
        int depth, colorType;
    } cases[] = {{2, false, true, "1-bit grey", 1, 0},  {2, false, false, "1-bit palette", 1, 3},
                 {4, false, false, "2-bit palette", 2, 3}, {16, false, false, "4-bit palette", 4, 3},
                 {200, false, false, "8-bit palette", 8, 3}, {60, true, false, "8-bit grey", 8, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // Width 37 leaves unused bits at the end of packed rows: at 1 bit a row takes 5 bytes with
        // 3 bits spare, at 4 bits 19 bytes with 4 spare.
        Indexed im = MakeIndexed(37, 9, c.colors, c.grey);
        // The two-colour cases differ just in their maps: pure black and white must be saved as
        // grey, other pairs as a palette. White is entry 0 here, while sample 0 is black in a
        // 1-bit grey PNG, so indices cannot be copied through unchanged.
        if (c.blackAndWhite) {
            im.red[0] = im.green[0] = im.blue[0] = 255;
            im.red[1] = im.green[1] = im.blue[1] = 0;
        }
        std::string out = Scratch("written.png");
        ASSERT_EQ(Shown(writePNG(DosPath(out).c_str(), im.pixels.data(), im.width, im.height, im.red, im.green, im.blue,
                           im.colorCount)),
                  0);
        Bytes f = ReadAll(out);
        // The 8-byte signature and the IHDR chunk (length 4, type 4, data 13, checksum 4) make 33
        // bytes. Width and height fill bytes 16 to 23, which puts depth at 24 and colour type at
        // 25.
        ASSERT_GE(f.size(), 33u);
        EXPECT_EQ(f[24], c.depth);
        EXPECT_EQ(f[25], c.colorType);
        // The peers may answer with different PNM kinds, such as P5 for a grey file; ReadPnm turns
        // them into the same RGB form.
        for (const char* peer : {"pngtopnm '%s'", "convert '%s' -depth 8 ppm:-"}) {
            Rgb back;
            ASSERT_TRUE(PeerDecode(peer, out, &back)) << peer;
            EXPECT_EQ(back, im.ToRgb()) << peer;
        }
        Loaded l;
        LoadFile(Shown<LoadPNG>, out, &l);
        EXPECT_EQ(l.ToRgb(), im.ToRgb());
    }
    EXPECT_TRUE(Boxes().empty()) << BoxList();
}

TEST_F(PngTest, DamagedFilesAreRefusedWithAMessage) {
    Indexed im = MakeIndexed(20, 10, 16);
    std::string good = Scratch("good.png");
    ASSERT_EQ(Shown(writePNG(good.c_str(), im.pixels.data(), im.width, im.height, im.red, im.green, im.blue, 16)), 0);
    Bytes f = ReadAll(good);
    struct Case {
        const char* name;
        // Byte 29 is the first checksum byte of IHDR (8 + 4 + 4 + 13). Byte 16 is the top byte of
        // the big-endian width, so 0x7F there turns 20 into 2130706452.
        Bytes bytes;
    } cases[] = {
        {"signature only", Bytes(f.begin(), f.begin() + 8)},
        {"cut in the image data", Bytes(f.begin(), f.begin() + (long)f.size() / 2)},
        {"bad header checksum", [&] { Bytes b = f; b[29] ^= 0xFF; return b; }()},
        {"huge size", [&] { Bytes b = f; b[16] = 0x7F; return b; }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing per case makes the count below belong to this file alone.
        Boxes().clear();
        std::string path = Scratch("bad.png");
        WriteBytes(path, c.bytes);
        Loaded l;
        LoadFile(Shown<LoadPNG>, path, &l);
        EXPECT_EQ(l.pixels, nullptr);
        // Stops the test on a wrong count, because the next line indexes the first box.
        ASSERT_EQ(Boxes().size(), 1u) << BoxList();
        EXPECT_EQ(Boxes()[0].title, "PNG Error");
    }
    // The eight signature bytes alone must be enough to recognise the type.
    unsigned char header[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    EXPECT_EQ(DetectFileType(header), FT_PNG);
}

}  // namespace
