// What readers and writers hand back: a code for each kind of failure, the
// messages the program shows for it, and nothing shown by themselves.
#include "tests/formats/raster_support.h"

using namespace rastertest;

namespace {

// Calls readers and writers directly and inspects the FormatResult they return: its code, its
// messages and, for readers, that no pixels are left behind on failure. The fixture's box list
// must stay empty in those tests, because messages reach the screen through ShowResult, which one
// test calls by itself. Small helpers build the refused files byte by byte in memory. Another test
// follows a loaded buffer from OwnedPicture to the image that must free it.
class ResultCodes : public RasterTest {};

Bytes Le16(unsigned v) { return {(uchar)v, (uchar)(v >> 8)}; }
Bytes Le32(uint32_t v) { return {(uchar)v, (uchar)(v >> 8), (uchar)(v >> 16), (uchar)(v >> 24)}; }
// The left side is taken by value, so neither operand changes and a chain of + lays out a file in
// reading order.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A PCX header of the given depth, 2 x 2 pixels, no data.
Bytes PcxHeader(int bits, int planes) {
    // The PCX limits are inclusive and the minimums stay 0, so maximums of 1 mean 2 x 2 pixels.
    Bytes h(128, 0);
    h[0] = 10, h[1] = 5, h[2] = 1, h[3] = (uchar)bits;
    h[8] = 1, h[10] = 1;  // xMax, yMax
    h[65] = (uchar)planes;
    h[66] = 1;
    return h;
}

// An OS/2 2.x bitmap (64-byte header) of one pixel with the given compression.
Bytes Os2Bitmap(int compression) {
    // Size, width, height, planes, bit count and compression fill 20 bytes; the resize pads the
    // header with zeros to the 64 bytes it declares.
    Bytes info = Le32(64) + Le32(1) + Le32(1) + Le16(1) + Le16(1) + Le32((uint32_t)compression);
    info.resize(64, 0);
    // Two palette entries of four bytes each, as a 1-bit image needs.
    Bytes table(8, 0);
    // Bitmap rows are padded to four bytes, so even one pixel takes four.
    Bytes data = {0x80, 0, 0, 0};
    // File header, info header and palette put the data at 86, and with its four bytes the file
    // size is 90.
    uint32_t offset = 14 + 64 + 8;
    return Bytes{'B', 'M'} + Le32(offset + 4) + Le32(0) + Le32(offset) + info + table + data;
}

TEST_F(ResultCodes, EveryReaderSaysItCouldNotOpenAMissingFile) {
    int n = 0;
    const FormatEntry* table = FormatTable(&n);
    std::string missing = Scratch("no-such-file");
    for (int i = 0; i < n; i++) {
        // An entry without a reader has nothing to open.
        if (!table[i].read) continue;
        OwnedPicture picture;
        ImageInfo info = {};
        FormatResult r = table[i].read(missing.c_str(), &picture, &info, ReadOptions());
        EXPECT_EQ(r.code, FormatCode::CannotOpen) << table[i].id;
        EXPECT_EQ(picture.pixels, nullptr) << table[i].id;
    }
    EXPECT_TRUE(Boxes().empty()) << BoxList();  // nothing shown by the readers themselves
}

TEST_F(ResultCodes, RefusedFilesGiveTheirCodeAndTheProgramsMessage) {
    struct Case {
        const char* name;
        ReaderFn read;
        // The oversized PGM claims 99999 x 99999 pixels, nearly ten thousand million, but carries
        // no samples, so the size in its header has to be what is refused. The GIF has a 1 x 1
        // screen followed directly by the trailer byte 0x3B, so it is well formed up to the point
        // where an image is missing.
        Bytes file;
        FormatCode code;
        MessageStyle style;
        // Viewer messages carry an empty title here; the title "Viewer" appears when ShowResult
        // displays them.
        std::string title, text;
    } cases[] = {
        {"PGM beyond the size limit", LoadPBM, Bytes{'P', '5', '\n'} + Bytes{'9', '9', '9', '9', '9', ' ', '9', '9', '9', '9', '9', '\n', '2', '5', '5', '\n'},
         FormatCode::TooLarge, MessageStyle::Titled, "PGM Error", "Couldn't get enough memory in PGM file opening"},
        {"PGM with garbage in its header", LoadPBM, Bytes{'P', '5', ' ', '2', ' ', 'x', '\n'}, FormatCode::Malformed,
         MessageStyle::Titled, "PPM Error", "Garbage characters in header."},
        {"PCX of 3 bits per pixel", LoadPCX, PcxHeader(3, 1), FormatCode::Unsupported, MessageStyle::Viewer, "",
         "PCX Error: Can't handle 3 bits per pixel image with 1 planes"},
        {"OS/2 Huffman bitmap", LoadBMP, Os2Bitmap(3), FormatCode::Unsupported, MessageStyle::Titled, "BMP Error",
         "Can't do 1bit huffman encoded files in BMP read"},
        {"GIF without an image", LoadGIF, Bytes{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, 0x3B},
         FormatCode::Malformed, MessageStyle::Viewer, "", "LoadGIF() - no image data found in GIF file"},
    };
    for (const Case& c : cases) {
        std::string path = Scratch("refused.img");
        WriteBytes(path, c.file);
        OwnedPicture picture;
        ImageInfo info = {};
        FormatResult r = c.read(path.c_str(), &picture, &info, ReadOptions());
        EXPECT_EQ(r.code, c.code) << c.name;
        EXPECT_EQ(picture.pixels, nullptr) << c.name;
        // Must stop the test on a wrong count, since the lines below read the first message.
        ASSERT_EQ(r.messages.size(), 1u) << c.name;
        EXPECT_EQ(r.messages[0].style, c.style) << c.name;
        EXPECT_EQ(r.messages[0].title, c.title) << c.name;
        EXPECT_EQ(r.messages[0].text, c.text) << c.name;
    }
    EXPECT_TRUE(Boxes().empty()) << BoxList();
}

TEST_F(ResultCodes, TheProgramShowsEachMessageInItsStyleAndOrder) {
    FormatResult r;
    r.Viewer("Warning %s", "first");
    // Fail sets the code and can be chained with the message. Titled takes the text first and the
    // title second. The warning added earlier must survive the failure and be shown before it.
    r.Fail(FormatCode::Malformed).Titled("second", "PPM Error");
    ShowResult(r);
    ASSERT_EQ(Boxes().size(), 2u) << BoxList();
    EXPECT_EQ(Boxes()[0].title, "Viewer");
    EXPECT_EQ(Boxes()[0].text, "Warning first");
    EXPECT_EQ(Boxes()[1].title, "PPM Error");
    EXPECT_EQ(Boxes()[1].text, "second");
}

TEST_F(ResultCodes, AReadPictureIsOwnedAndReleasedWhole) {
    // Nine by four pixels, so that a mix-up of width and height would show in the checks below.
    Indexed im = MakeIndexed(9, 4, 3);
    std::string path = Scratch("owned.pcx");
    ASSERT_TRUE(writePCX(path.c_str(), im.pixels.data(), 9, 4, im.red, im.green, im.blue, 3).ok());
    OwnedPicture picture;
    ImageInfo info = {};
    FormatResult r = LoadPCX(path.c_str(), &picture, &info);
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r.messages.empty());
    ASSERT_NE(picture.pixels, nullptr);
    // Release hands the buffer over and leaves picture empty, so the buffer has one owner and must
    // be freed by hand at the end.
    IndexedImage working = picture.Release();
    EXPECT_EQ(picture.pixels, nullptr);  // the working image frees it from now on
    EXPECT_EQ(working.width, 9);
    EXPECT_EQ(working.height, 4);
    // Index 27 is the left pixel of the last of four rows. Comparing raw indices also requires the
    // colour numbers to survive saving and loading.
    EXPECT_EQ(working.pixels[0], im.pixels[(size_t)3 * 9]);  // bottom row first
    FreeImageBuffer(working.pixels);
}

TEST_F(ResultCodes, WritersSayWhyTheyFailed) {
    // The same two-entry map serves as red, green and blue, giving black and white.
    uchar px[1] = {0}, map[2] = {0, 255};
    FormatResult noDir = writePCX("/nonexistent-dir/x.pcx", px, 1, 1, map, map, map, 2);
    EXPECT_EQ(noDir.code, FormatCode::CannotOpen);
    ASSERT_EQ(noDir.messages.size(), 1u);
    EXPECT_EQ(noDir.messages[0].title, "PCX Write Error");
    EXPECT_EQ(noDir.messages[0].text, "Couldn't open save file");
    // A null first argument must be reported just like a file that cannot be opened.
    FormatResult noStream = writeGIF(nullptr, px, 1, 1, map, map, map, 2);
    EXPECT_EQ(noStream.code, FormatCode::CannotOpen);
    EXPECT_TRUE(Boxes().empty()) << BoxList();
}

}  // namespace
