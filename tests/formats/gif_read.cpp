// Shown<LoadGIF> against files written by ImageMagick and giflib, and against the
// hostile files of tests/data/gif.
#include <cstring>
#include <sstream>

#include "tests/formats/gif_support.h"

using namespace giftest;

namespace {

// Loads GIF files and compares the pixels, colour map, info lines and message boxes with a
// reference. For well-formed pictures the reference is ImageMagick's own decoding of the same
// file, while damaged files from the test data have fixed expectations. Most pictures are made on
// the spot by shell commands, so convert and gifbuild must be installed. Message boxes collect in
// the list returned by Boxes(), which a test clears itself when it loads several files and counts
// boxes for each. The last test watches progress reports through a window procedure that records
// them in titles.
const char* GifData(const char* name) {
    // Static, so the returned pointer outlives the call. The next call overwrites the text, so two
    // results can't be held at once.
    static std::string path;
    path = std::string(PIXORAN_TEST_DATA) + "/gif/" + name;
    return path.c_str();
}

// Loads path and expects ImageMagick's pixels for its first image.
void ExpectSameAsMagick(const std::string& path) {
    Bytes expected = MagickRgb(path);
    // A fatal assertion leaves only this helper; the calling test goes on with its next statement.
    ASSERT_FALSE(expected.empty()) << "ImageMagick could not read " << path;
    Loaded l;
    Load(path, &l);
    ASSERT_NE(l.pixels, nullptr) << path;
    // Checked apart from the pixels, so that wrong dimensions show up as such and not just as a
    // mismatch.
    EXPECT_EQ((size_t)l.width * l.height * 3, expected.size());
    EXPECT_TRUE(l.Rgb() == expected) << path;
}

// A giflib text dump of a GIF with its global colour map moved into the
// image descriptor, rebuilt by gifbuild: a file with a local table only.
bool MakeLocalTableOnly(const std::string& from, const std::string& to) {
    std::string dump = Scratch("dump.txt");
    if (!Shell("gifbuild -d '" + from + "' > '" + dump + "'")) return false;
    Bytes text = ReadAll(dump);
    std::string s(text.begin(), text.end());
    // The search for the closing "end" starts at the colour map, so that it finds the end of that
    // block and not an earlier one.
    size_t start = s.find("screen map"), end = s.find("end\n", start);
    size_t image = s.find("image bits");
    if (start == std::string::npos || end == std::string::npos || image == std::string::npos) return false;
    std::string map = s.substr(start, end + 4 - start);
    // Replaces the six letters of "screen", which turns "screen map" into "image map".
    map.replace(0, 6, "image");
    // Puts the text together again as what preceded the map, what stood between the map and "image
    // bits", the map itself, then the rest. The 4 is the length of "end\n".
    s = s.substr(0, start) + s.substr(end + 4, image - end - 4) + map + s.substr(image);
    WriteAll(dump, Bytes(s.begin(), s.end()));
    return Shell("gifbuild '" + dump + "' > '" + to + "'");
}

}  // namespace

TEST_F(GifTest, DecodesWhatImageMagickWrites) {
    std::string plain = Scratch("plain.gif"), ext = Scratch("ext.gif"), multi = Scratch("multi.gif");
    std::string second = Scratch("second.gif"), big = Scratch("big.gif"), two = Scratch("two.gif");
    ASSERT_TRUE(Shell("convert -size 61x37 -seed 3 plasma: -colors 200 '" + plain + "'"));
    ASSERT_TRUE(Shell("convert -size 61x37 -seed 9 plasma: -colors 40 '" + second + "'"));
    ASSERT_TRUE(Shell("convert -size 300x200 -seed 4 plasma: -colors 256 '" + big + "'"));
    ASSERT_TRUE(Shell("convert -size 9x7 pattern:checkerboard -monochrome '" + two + "'"));
    // The comment, loop and delay put extension blocks into the file, which the reader has to step
    // over to reach the same picture.
    ASSERT_TRUE(Shell("convert '" + plain + "' -comment 'a comment' -loop 0 -delay 20 '" + ext + "'"));
    ASSERT_TRUE(Shell("convert '" + plain + "' '" + second + "' '" + multi + "'"));
    for (const std::string& path : {plain, big, two, ext, multi}) ExpectSameAsMagick(path);

    Loaded l;
    Load(ext, &l);
    EXPECT_STREQ(l.info.noteLine, "Graphic Control Extension in GIF file.  Ignored.");
    EXPECT_STREQ(l.info.sizeLine, "61 x 37");
    // Compares just the eight characters up to the bracket; what follows is left open.
    EXPECT_EQ(strncmp(l.info.formatLine, "GIF89, (", 8), 0) << l.info.formatLine;
    // GIF colour tables hold a power of two entries, so a picture of up to 200 colours gets 256.
    EXPECT_EQ(l.colorCount, 256);
    EXPECT_TRUE(Boxes().empty());
}

// Interlaced rows come in four passes starting at rows 0, 4, 2 and 1. Height 1 has only the first
// pass, height 4 still lacks the second, and height 9 is the first where a pass covers two rows
// eight apart (0 and 8).
TEST_F(GifTest, InterlacedHeightsOneToNine) {
    for (int h = 1; h <= 9; h++) {
        std::string path = Scratch("interlaced" + std::to_string(h) + ".gif");
        ASSERT_TRUE(Shell("convert -size 13x" + std::to_string(h) + " -seed " + std::to_string(h) +
                          " plasma: -colors 64 -interlace GIF '" + path + "'"));
        SCOPED_TRACE(h);
        ExpectSameAsMagick(path);
    }
}

TEST_F(GifTest, FilesFromGiflibTools) {
    std::string plain = Scratch("g-plain.gif"), local = Scratch("g-local.gif"), pam = Scratch("g-pam.gif");
    ASSERT_TRUE(Shell("convert -size 23x11 -seed 7 plasma: -colors 12 '" + plain + "'"));
    ASSERT_TRUE(MakeLocalTableOnly(plain, local));
    ExpectSameAsMagick(local);
    Loaded l;
    Load(local, &l);
    ASSERT_NE(l.pixels, nullptr);
    // giflib sets the screen's size code from its colour resolution: 256.
    EXPECT_EQ(l.colorCount, 256);
    // pamtogif is optional: without it this part is skipped and the test still passes.
    if (Shell("command -v pamtogif")) {
        ASSERT_TRUE(Shell("convert '" + plain + "' ppm:- | pamtogif > '" + pam + "'"));
        ExpectSameAsMagick(pam);
    }
}

TEST_F(GifTest, NoColourTableMeansEgaColours) {
    Loaded l;
    Load(GifData("no-table.gif"), &l);
    ASSERT_NE(l.pixels, nullptr);
    EXPECT_STREQ(l.info.noteLine, "No colormap in this GIF file.  Assuming EGA colors.");
    // Entry i holds EGA colour i mod 16 all the way up.
    EXPECT_EQ(l.map.red[7], 200);
    EXPECT_EQ(l.map.blue[9], 255);
    // Entry 26 repeats colour 10 and entry 255 repeats colour 15, so these lines check the filling
    // beyond the first sixteen.
    EXPECT_EQ(l.map.green[16 + 10], 255);
    EXPECT_EQ(l.map.red[255], 255);
    // The picture is four pixels wide and pixel i has index i; pixel 6, for one, is at column 2 of
    // row 1.
    for (int i = 0; i < 16; i++) EXPECT_EQ(l.TopDown(i % 4, i / 4), i);
}

TEST_F(GifTest, TruncatedDataKeepsWhatWasDecoded) {
    std::string full = Scratch("full.gif"), cut = Scratch("cut.gif");
    ASSERT_TRUE(Shell("convert -size 120x90 -seed 5 plasma: -colors 100 '" + full + "'"));
    Bytes bytes = ReadAll(full);
    // Half the file keeps the header and the start of the image data, so decoding begins normally
    // and then runs out of input.
    WriteAll(cut, Bytes(bytes.begin(), bytes.begin() + bytes.size() / 2));
    Loaded whole, part;
    Load(full, &whole);
    Load(cut, &part);
    ASSERT_NE(part.pixels, nullptr);
    EXPECT_STREQ(part.info.noteLine, "This GIF file seems to be truncated.  Going for it.");
    EXPECT_TRUE(Boxes().empty());
    // The first rows agree; the last row was never reached and stays 0.
    for (int x = 0; x < 120; x++) ASSERT_EQ(part.TopDown(x, 2), whole.TopDown(x, 2));
    for (int x = 0; x < 120; x++) ASSERT_EQ(part.TopDown(x, 89), 0);
}

TEST_F(GifTest, FirstBytesOfBufferAreBottomRow) {
    std::string path = Scratch("rows.gif");
    // Drawing counts rows from the top, so row 2 of 3 is the bottom one and its left pixel must
    // come first in the buffer.
    ASSERT_TRUE(Shell("convert -size 4x3 xc:red -fill blue -draw 'point 0,2' '" + path + "'"));
    Loaded l;
    Load(path, &l);
    ASSERT_NE(l.pixels, nullptr);
    uchar p = l.pixels[0];  // bottom-left
    // Looks the colour up through the map, because the order in which convert numbers red and blue
    // isn't fixed here.
    EXPECT_EQ(l.map.blue[p], 255);
    EXPECT_EQ(l.map.red[p], 0);
}

// Each hostile file loads or fails with the reader's own message; none
// may crash, hang or touch memory outside its buffers (see the sanitizer
// build).
TEST_F(GifTest, HostileFiles) {
    struct Case {
        const char* file;
        bool loads;
        const char* note;  // expected note line, or null for "any"
        // A box doesn't imply failure: stray-byte-after-image.gif loads and still shows a warning.
        const char* box;   // expected message box text, or null for none
    };
    const char* truncated = "This GIF file seems to be truncated.  Going for it.";
    const Case cases[] = {
        {"lzw-min-0.gif", true, nullptr, nullptr},
        {"lzw-min-1.gif", true, "", nullptr},
        {"lzw-min-12.gif", true, truncated, nullptr},
        {"lzw-min-255.gif", true, truncated, nullptr},
        {"code-beyond-free.gif", true, truncated, nullptr},
        {"full-table-no-clear.gif", true, truncated, nullptr},
        {"deep-chain.gif", true, truncated, nullptr},
        {"width-zero.gif", false, nullptr, "LoadGIF() - Not enough memory to read gif file"},
        {"height-zero.gif", false, nullptr, "LoadGIF() - Not enough memory to read gif file"},
        {"frame-larger-than-screen.gif", true, "", nullptr},
        {"string-past-end.gif", true, "", nullptr},
        {"index-beyond-table.gif", true, "", nullptr},
        {"cut-in-subblock.gif", true, truncated, nullptr},
        {"short-copy-near-end.gif", true, truncated, nullptr},
        {"stray-byte-before-image.gif", false, nullptr, "LoadGIF() - Unknown block type (0x99) at offset 0x13"},
        {"stray-byte-after-image.gif", true, "", "Warning Unknown block type (0x99) at offset 0x30"},
        {"no-image.gif", false, nullptr, "LoadGIF() - no image data found in GIF file"},
        {"aspect-87a.gif", false, nullptr, "LoadGIF() - corrupt GIF file (screen descriptor)"},
        {"aspect-89a.gif", true, "", nullptr},
        {"header-only.gif", false, nullptr, "LoadGIF() - no image data found in GIF file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Boxes pile up within a test, and the count below must cover this file alone.
        Boxes().clear();
        Loaded l;
        Load(GifData(c.file), &l);
        EXPECT_EQ(l.pixels != nullptr, c.loads);
        // An empty string demands an empty note line, whereas null skips the check.
        if (c.note) {
            EXPECT_STREQ(l.info.noteLine, c.note);
        }
        if (c.box) {
            // Fatal, so that the first box exists when its text and title are read.
            ASSERT_EQ(Boxes().size(), 1u);
            EXPECT_EQ(Boxes()[0].text, c.box);
            EXPECT_EQ(Boxes()[0].title, "Viewer");
        } else {
            EXPECT_TRUE(Boxes().empty()) << (Boxes().empty() ? "" : Boxes()[0].text);
        }
    }
}

TEST_F(GifTest, HostileFilePixels) {
    Loaded mask, frame;
    Load(GifData("index-beyond-table.gif"), &mask);
    ASSERT_NE(mask.pixels, nullptr);
    EXPECT_EQ(mask.colorCount, 2);
    for (int i = 0; i < 16; i++) EXPECT_LE(mask.pixels[i], 1);  // masked to the 2-entry table
    Load(GifData("frame-larger-than-screen.gif"), &frame);
    ASSERT_NE(frame.pixels, nullptr);
    EXPECT_EQ(frame.width, 20);
    EXPECT_EQ(frame.height, 20);
    // The last pixel of the 20 x 20 picture is number 19 * 20 + 19 = 399, and the expected index
    // is that number modulo 4, here 3.
    EXPECT_EQ(frame.TopDown(19, 19), 399 % 4);
    // Decoding stops after 107 pixels; nothing of the decoder's work may
    // show in the pixels after them.
    Loaded cut;
    Load(GifData("short-copy-near-end.gif"), &cut);
    ASSERT_NE(cut.pixels, nullptr);
    // Pixel 106, at column 6 of row 5, is the last one decoded. Being nonzero, it shows that
    // decoding got that far, so the zeros after it mean something.
    EXPECT_NE(cut.TopDown(106 % 20, 106 / 20), 0);
    for (int i = 107; i < 400; i++) ASSERT_EQ(cut.TopDown(i % 20, i / 20), 0) << i;
}

TEST_F(GifTest, FailuresBeforeDecoding) {
    std::string notGif = Scratch("not.gif");
    // Thirteen bytes are enough for the signature and the screen descriptor, so the version is
    // what gets refused and not the length.
    WriteAll(notGif, Bytes{'G', 'I', 'F', '8', '8', 'a', 0, 0, 0, 0, 0, 0, 0});
    Loaded a, b;
    Load(notGif, &a);
    Load(Scratch("missing.gif"), &b);
    EXPECT_EQ(a.pixels, nullptr);
    EXPECT_EQ(b.pixels, nullptr);
    // One box per load, in the order of the loads.
    ASSERT_EQ(Boxes().size(), 2u);
    EXPECT_EQ(Boxes()[0].text, "LoadGIF() - Not a GIF file");
    EXPECT_EQ(Boxes()[1].text, ": LoadGIF() - unable to open file '" + Scratch("missing.gif") + "'\n");
}

// The screen is only 1 x 1 and the frame alone is huge, so the limit has to look at the frame. Its
// 4294836225 pixels are more than a signed 32-bit integer can hold.
TEST_F(GifTest, SizeLimitRefusesHugePictures) {
    // 65535 x 65535 in a few bytes: refused before any allocation.
    Bytes f = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255,
               ',', 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 2, 2, 0x4C, 0x01, 0, ';'};
    std::string path = Scratch("huge.gif");
    WriteAll(path, f);
    Loaded l;
    Load(path, &l);
    EXPECT_EQ(l.pixels, nullptr);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, "LoadGIF() - Not enough memory to read gif file");
}

namespace {

// Filled by TitleOwner, which gets no pointer to the test's own data; cleared before each load.
std::vector<std::string> titles;

// Owner of a stand-in title: an entry field tells it about every change.
MRESULT EXPENTRY TitleOwner(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_CONTROL && SHORT2FROMMP(mp1) == EN_CHANGE) {
        char text[100] = "";
        // The message carries only the control's id and the kind of change, so the new text is
        // read back from the control.
        WinQueryWindowText(WinWindowFromID(hwnd, SHORT1FROMMP(mp1)), sizeof text, text);
        titles.push_back(text);
        return 0;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

}  // namespace

TEST_F(GifTest, ProgressInTheTitleOnlyWhenAskedFor) {
    std::string path = Scratch("progress.gif");
    ASSERT_TRUE(Shell("convert -size 300x200 -seed 8 plasma: -colors 128 '" + path + "'"));
    HAB hab = WinInitialize(0);
    WinCreateMsgQueue(hab, 0);
    WinRegisterClass(hab, "GifTitleOwner", TitleOwner, 0, 0);
    HWND owner = WinCreateWindow(HWND_OBJECT, "GifTitleOwner", "", 0, 0, 0, 0, 0, NULLHANDLE, HWND_TOP, 1, nullptr,
                                 nullptr);
    // The fourth-last group of arguments names owner as the owner too, which is what sends the
    // field's change notices to TitleOwner.
    HWND title = WinCreateWindow(owner, WC_ENTRYFIELD, "", 0, 0, 0, 100, 10, owner, HWND_TOP, 7, nullptr, nullptr);
    ASSERT_NE(title, 0u);
    HWND savedFrame = hwndFrame;
    // Puts the entry field in place of the main window, so that a title set by SetStatus arrives
    // as a recorded change.
    hwndFrame = title;
    for (int on : {0, 1}) {
        SCOPED_TRACE(on);
        titles.clear();
        ReadOptions options;
        options.progress = on ? SetStatus : nullptr;
        Loaded l;
        Load(path, &l, options);
        ASSERT_NE(l.pixels, nullptr);
        if (!on) {
            EXPECT_TRUE(titles.empty());
            continue;
        }
        ASSERT_FALSE(titles.empty());
        // Steps of at least 5 from 0 to 100 allow 100 / 5 + 1 = 21 reports at most.
        EXPECT_LE(titles.size(), 21u);
        EXPECT_EQ(titles[0], "GIF 0% read.");
        // Starts one step below zero, so that the first report of 0% passes the same check as the
        // later ones.
        int last = -5;
        for (const std::string& t : titles) {
            int percent = -1;
            ASSERT_EQ(sscanf(t.c_str(), "GIF %d%% read.", &percent), 1) << t;
            EXPECT_GE(percent, last + 5) << t;
            EXPECT_LE(percent, 100);
            last = percent;
        }
        // The last report needn't be 100%, but it has to come near the end of the file.
        EXPECT_GE(last, 90);
    }
    // Restored before the windows go, so that the global doesn't keep a destroyed handle.
    hwndFrame = savedFrame;
    WinDestroyWindow(owner);
}
