// Utah RLE: files from netpbm, the operations and their operand forms,
// background, colour maps and every refusal.
#include "tests/formats/raster_support.h"
#include "tests/support/peers.h"

using namespace rastertest;

namespace {

// Feeds Utah RLE files to LoadRLE and compares pixels, info lines and error texts. ReadRle adapts
// its shorter parameter list to the one LoadFile expects, dropping the colour count and the
// options. Input comes from three sources: netpbm's converters, files put together here from
// RleHeader and operation bytes, and stored files under PIXORAN_TEST_DATA. Results pass through
// Loaded, so expected pictures are written top row first although the format counts lines from the
// bottom.
uchar* ReadRle(const char* p, int* w, int* h, uchar* r, uchar* g, uchar* b, int*, ImageInfo* i, const ReadOptions&) {
    return Shown<LoadRLE>(p, w, h, r, g, b, i);
}

// Header up to the operations; map: mapChannels x 2^mapLog 16-bit entries.
Bytes RleHeader(int w, int h, int flags, int channels, int mapChannels = 0, int mapLog = 0, Bytes background = {},
                const std::vector<int>& map = {}) {
    Bytes out = {0x52, 0xCC, 0, 0, 0, 0, (uchar)w, (uchar)(w >> 8), (uchar)h, (uchar)(h >> 8), (uchar)flags,
                 (uchar)channels, 8, (uchar)mapChannels, (uchar)mapLog};
    // The fixed part above is 15 bytes long, and what follows has to make the header even, because
    // operations are read in pairs of bytes. One filler gives 16; three channels give 18; four
    // channels give 19 and need a pad byte to reach 20.
    if (flags & 0x02) {
        out.push_back(0);  // no background: one filler byte
    } else {
        // Channels without a given background get 0, and surplus values are cut off.
        background.resize((size_t)channels, 0);
        out.insert(out.end(), background.begin(), background.end());
        if (channels % 2 == 0) out.push_back(0);
    }
    // Map entries are stored low byte first, so 0x1100 becomes 00 11. The expected colours below
    // come from the high byte.
    for (int v : map) out.insert(out.end(), {(uchar)(v & 255), (uchar)(v >> 8)});
    return out;
}

Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class RleTest : public RasterTest {
  protected:
    // Every call overwrites the same scratch file. The Loaded stays with the caller, who can still
    // look at raw indices and the map after the picture is returned.
    Rgb LoadBytes(const Bytes& file, Loaded* l) {
        std::string path = Scratch("case.rle");
        WriteBytes(path, file);
        LoadFile(ReadRle, path, l);
        return l->ToRgb();
    }
};

TEST_F(RleTest, PeerFilesLoadWithThePeersPixels) {
    if (!HaveTool("pnmtorle") || !HaveTool("rletopnm")) SKIP_UNLESS_CI() << "netpbm missing";
    std::string src = Scratch("rle_src.ppm");
    // 200 colours fit a 256-entry map, so the comparison with the peer can be exact. The odd width
    // also brings in padded data.
    WritePpm(src, MakeIndexed(37, 23, 200).ToRgb());
    std::string s = "'" + src + "'";
    struct Case {
        const char* name;
        std::string command;
        // A printf pattern; the size of the peer's file is filled in below, as it depends on the
        // installed netpbm.
        const char* format;
    } cases[] = {
        {"colour", "pnmtorle " + s, "Color RLE.  (%d bytes)"},
        {"colour with alpha", "pnmtorle -alpha " + s, "Color RLE.  (%d bytes)"},
        {"grey", "ppmtopgm " + s + " | pnmtorle", "Grayscale RLE.  (%d bytes)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out = Scratch("peer.rle");
        // A failing command is recorded and the loop goes on, so the other kinds are still tested.
        if (!RunCommand(c.command + " > '" + out + "'")) {
            ADD_FAILURE() << c.command;
            continue;
        }
        Rgb expected;
        ASSERT_TRUE(PeerDecode("rletopnm '%s'", out, &expected));
        Loaded l;
        LoadFile(ReadRle, DosPath(out), &l);
        ASSERT_NE(l.pixels, nullptr) << BoxList();
        EXPECT_EQ(l.ToRgb(), expected);
        char format[40];
        snprintf(format, sizeof format, c.format, (int)ReadAll(out).size());
        EXPECT_STREQ(l.info.formatLine, format);
        // The file was opened by its full DOS path, and just the last part may appear here.
        EXPECT_STREQ(l.info.fileName, "peer.rle");
        EXPECT_STREQ(l.info.sizeLine, "37 x 23");
    }
    EXPECT_TRUE(Boxes().empty()) << BoxList();
}

TEST_F(RleTest, Operations) {
    // Operation 7 ends the data.
    const Bytes end = {7, 0};
    struct Case {
        const char* name;
        // Counts are stored less one. In the padding case 5, 0 announces one byte, 10, and 0x99 is
        // filler; 1, 1 moves up a line; 5, 1 brings 20 and 30. Adding 0x40 to an operation moves
        // its operand to the next 16 bits: 0x41 with 1 goes up a line, 0x43 with 1 skips a pixel,
        // and 0x46 with 1 writes two pixels of 50, giving 0 50 50 in the top row.
        Bytes file;
        // In the one-channel map case the pixel bytes are 1, 0 and 3 with just two entries; 3 must
        // give the same 0xEE as 1. The three-channel map holds two entries per channel, so
        // background 1, 0, 1 picks 0x40, 0 and 0x60.
        Rgb expected;  // top row first
    } cases[] = {
        {"background of a grey file, no data", Cat(RleHeader(2, 1, 0x01, 1, 0, 0, {128}), end),
         Rgb{2, 1, {128, 128, 128, 128, 128, 128}}},
        {"no-background flag wins", Cat(RleHeader(2, 1, 0x03, 1), end), Rgb{2, 1, Bytes(6, 0)}},
        {"line 0 is the bottom row; odd byte data is padded",
         Cat(RleHeader(2, 2, 0, 1), {5, 0, 10, 0x99, 1, 1, 5, 1, 20, 30, 7, 0}),
         Rgb{2, 2, {20, 20, 20, 30, 30, 30, 10, 10, 10, 0, 0, 0}}},
        {"long forms skip a byte before the value",
         Cat(RleHeader(3, 2, 0, 1), {0x41, 0, 1, 0, 0x43, 0, 1, 0, 0x46, 0, 1, 0, 50, 0, 7, 0}),
         Rgb{3, 2, {0, 0, 0, 50, 50, 50, 50, 50, 50, 0, 0, 0, 0, 0, 0, 0, 0, 0}}},
        {"four channels: the fourth is not stored",
         Cat(RleHeader(1, 1, 0, 4), {2, 0, 6, 0, 10, 0, 2, 1, 6, 0, 20, 0, 2, 2, 6, 0, 30, 0, 2, 3, 6, 0, 99, 0, 7, 0}),
         Rgb{1, 1, {10, 20, 30}}},
        {"one-channel map applies to all channels",
         Cat(RleHeader(1, 1, 0, 3, 1, 1, {}, {0x1100, 0xEE00}), {2, 0, 6, 0, 1, 0, 2, 1, 6, 0, 0, 0, 2, 2, 6, 0, 3, 0, 7, 0}),
         Rgb{1, 1, {0xEE, 0x11, 0xEE}}},
        {"three-channel map", Cat(RleHeader(1, 1, 0x01, 3, 3, 1, {1, 0, 1}, {0, 0x4000, 0, 0x5000, 0, 0x6000}), end),
         Rgb{1, 1, {0x40, 0, 0x60}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Loaded l;
        EXPECT_EQ(LoadBytes(c.file, &l), c.expected);
    }
    EXPECT_TRUE(Boxes().empty()) << BoxList();
}

TEST_F(RleTest, GreyFilesHaveARamp) {
    Loaded l;
    LoadBytes(Cat(RleHeader(1, 1, 0x01, 1, 0, 0, {77}), {7, 0}), &l);
    ASSERT_NE(l.pixels, nullptr);
    // Checks the stored index, not the colour: grey values serve as indices into an identity map,
    // which is filled even for levels the picture does not use.
    EXPECT_EQ(l.pixels[0], 77);
    EXPECT_EQ(l.red[200], 200);
    EXPECT_EQ(l.blue[3], 3);
}

TEST_F(RleTest, RefusedFiles) {
    struct Case {
        const char* file;
        // Compared exactly, including the line break that ends two of the texts.
        const char* text;
    } cases[] = {
        {"bad_magic.rle", "unrecognized magic number"},
        {"trunc_header.rle", "EOF reached while reading RLE header."},
        {"trunc_map.rle", "EOF reached while reading RLE header."},
        {"huge_map.rle", "EOF reached while reading RLE header."},
        {"channels_0.rle", "Unsupported number of channels in RLE file."},
        {"channels_2.rle", "Unsupported number of channels in RLE file."},
        {"bits_16.rle", "Only 8-bit pixels supported in RLE files."},
        {"mapch_2.rle", "Invalid # of colormap channels in RLE file.\n"},
        {"mapch_3_grey.rle", "Invalid # of colormap channels in RLE file.\n"},
        {"width_0.rle", "Bogus size in RLE header."},
        {"huge.rle", "Couldn't get enough memory in RLE file opening"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Each refusal must show one box of its own, so boxes from the case before are dropped.
        Boxes().clear();
        Loaded l;
        LoadFile(ReadRle, std::string(PIXORAN_TEST_DATA "/rle/") + c.file, &l);
        EXPECT_EQ(l.pixels, nullptr);
        ASSERT_EQ(Boxes().size(), 1u) << BoxList();
        EXPECT_EQ(Boxes()[0].title, "RLE Error");
        EXPECT_EQ(Boxes()[0].text, c.text);
    }
    Loaded l;
    LoadFile(ReadRle, Scratch("missing.rle"), &l);
    EXPECT_EQ(l.pixels, nullptr);
    EXPECT_TRUE(Boxes().empty() || Boxes().size() == 1u);
}

TEST_F(RleTest, HostileFilesThatLoad) {
    // Skips and runs beyond the width, long runs of 0xFFFF, 255 channels.
    Loaded a;
    LoadFile(ReadRle, PIXORAN_TEST_DATA "/rle/beyond_width.rle", &a);
    ASSERT_NE(a.pixels, nullptr) << BoxList();
    // Just the left pixel of the bottom row is set; whatever runs past the width must not spill
    // into the other row. The extra parentheses keep the commas inside the braces from splitting
    // the macro's arguments.
    EXPECT_EQ(a.ToRgb(), (Rgb{3, 2, {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0}}));
    Loaded b;
    LoadFile(ReadRle, PIXORAN_TEST_DATA "/rle/channels_255.rle", &b);
    ASSERT_NE(b.pixels, nullptr) << BoxList();
    // With 255 channels declared, the picture still has three: red is 0x33 throughout, green and
    // blue stay 0.
    EXPECT_EQ(b.ToRgb(), (Rgb{3, 1, {0x33, 0, 0, 0x33, 0, 0, 0x33, 0, 0}}));
}

}  // namespace
