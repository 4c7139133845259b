// Clipboard exchange in the running program without a view: copy with and
// without palette, paste of bitmaps of every depth, and paste into from the
// clipboard and from a file through the placement dialog.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/program.h"
#include "core/display.h"
#include "core/program.h"
#include "dialogs/clipboard.h"
#include "formats/formats.h"
#include "platform/pmclip.h"
#include "platform/pmdos.h"
#include "platform/pmgpi.h"
#include "platform/pmstddlg.h"
#include "platform/pmwin.h"
#include "platform/view.h"
#include "resources/pixoran_dlg.h"
#include "tests/support/boxes.h"
#include "tests/support/pump.h"
#include "tests/support/scratch.h"

namespace {

using testsupport::Box;
using testsupport::boxes;
// The button AnswerBox presses in message boxes. A test sets it before posting the command, since
// the box comes up and is answered while Pump runs.
ULONG reply = MBID_YES;
std::string chosenFile;  // DOS path the file dialog answers; empty: Cancel
// Plays the user while the placement dialog is open. The function has to end the dialog itself
// with DID_OK or DID_CANCEL; while it is empty, AnswerDialog dismisses the dialog with 0.
std::function<void(HWND)> onPlacement;

// Records the box before answering, so SawBox can find it once the command has run.
ULONG AnswerBox(PCSZ text, PCSZ title, ULONG, void*) {
    testsupport::RecordBox(text, title, 0);
    return reply;
}
// FALSE stands for Cancel and leaves szFullFile as it was. Otherwise snprintf cuts the path to the
// field's size and ends it with a zero.
BOOL AnswerFile(FILEDLG* fd, void*) {
    if (chosenFile.empty()) return FALSE;
    snprintf(fd->szFullFile, sizeof fd->szFullFile, "%s", chosenFile.c_str());
    return TRUE;
}
// Dialogs without a handler are dismissed at once, so that a modal dialog does not wait for a user
// who is not there.
void AnswerDialog(HWND dlg, ULONG id, void*) {
    if (id == DLG_PASTEINTO && onPlacement) onPlacement(dlg);
    else WinDismissDlg(dlg, 0);
}

using testsupport::quitSeen;
void Pump(int ms = 60) { testsupport::PumpFor(ms); }

// The command is posted, not sent: it runs inside Pump, and so does a modal dialog it opens.
// Results may be checked once Command has returned.
void Command(USHORT id) {
    WinPostMsg(hwndFrame, WM_COMMAND, MPFROMSHORT(id), MPVOID);
    Pump();
}

// Sends instead of posting, so the dialog has handled the commands by the time this returns and a
// handler can read pasteInto straight afterwards.
void Send(HWND dlg, USHORT id, int times = 1) {
    for (int i = 0; i < times; i++) WinSendMsg(dlg, WM_COMMAND, MPFROMSHORT(id), MPVOID);
}

// Takes the last item of the history list. An empty list gives an empty string, so comparing with
// a text fails cleanly when nothing was added.
std::string LastHistory() {
    HWND list = WinWindowFromID(hwndInfo, IDC_HISTORY);
    LONG n = PmQueryItemCount(list);
    char buf[200] = "";
    if (n > 0) PmQueryItemText(list, n - 1, sizeof buf, buf);
    return buf;
}

// Both strings must match exactly. Boxes pile up until a test or SetUp clears them, so a test that
// repeats a command clears them first.
bool SawBox(const char* text, const char* title) {
    for (const Box& b : boxes)
        if (b.text == text && b.title == title) return true;
    return false;
}

// A bitmap as ReadClipboard returns it. Above 8 bits a pixel there is no colour table and colors
// is empty.
struct Bitmap {
    BITMAPINFOHEADER2 header;
    std::vector<RGB2> colors;
    std::vector<uchar> bits;  // rows padded to 4 bytes, bottom row first
};

// Reads the clipboard bitmap in its own depth and the palette's entries.
bool ReadClipboard(Bitmap* bm, std::vector<ULONG>* palette) {
    // When the clipboard cannot be opened, neither output is touched and there is nothing to
    // close.
    if (!WinOpenClipbrd(habMain)) return false;
    HBITMAP hbm = (HBITMAP)WinQueryClipbrdData(habMain, CF_BITMAP);
    HPAL hpal = (HPAL)WinQueryClipbrdData(habMain, CF_PALETTE);
    palette->clear();
    // Room is made for 256 entries and then cut to the number GPI reports. With no palette on the
    // clipboard the vector stays empty, which is how the tests recognise a copy without palette.
    if (hpal) {
        palette->resize(256);
        LONG n = GpiQueryPaletteInfo(hpal, NULLHANDLE, 0, 0, 256, palette->data());
        palette->resize(n > 0 ? n : 0);
    }
    bool ok = hbm != NULLHANDLE;
    if (ok) {
        // cbFix tells GPI how large a header the caller provides, so it must be set before the
        // query.
        bm->header.cbFix = sizeof bm->header;
        GpiQueryBitmapInfoHeader(hbm, &bm->header);
        // Rows are rounded up to whole 32-bit words. At 8 bits and 37 pixels: (296 + 31) / 32 = 10
        // words, so 40 bytes.
        int stride = (bm->header.cBitCount * bm->header.cx + 31) / 32 * 4;
        bm->bits.assign((size_t)stride * bm->header.cy, 0);
        // BITMAPINFO2 already holds one colour entry; 255 more make room for the 256 of an 8-bit
        // bitmap.
        std::vector<uchar> table(sizeof(BITMAPINFO2) + 255 * sizeof(RGB2));
        // GpiQueryBitmapBits converts to the format named in this header. Passing the bitmap's own
        // header back keeps its depth and its indices.
        memcpy(table.data(), &bm->header, sizeof bm->header);
        HDC hdc = DevOpenDC(habMain, OD_MEMORY, "*", 0, nullptr, NULLHANDLE);
        SIZEL size = {(LONG)bm->header.cx, (LONG)bm->header.cy};
        // Bits are read through a presentation space on a memory device, with the bitmap selected
        // into it.
        HPS hps = GpiCreatePS(habMain, hdc, &size, PU_PELS | GPIA_ASSOC);
        GpiSetBitmap(hps, hbm);
        // The call returns the number of rows copied, so anything short of the full height makes
        // the read fail.
        ok = GpiQueryBitmapBits(hps, 0, bm->header.cy, bm->bits.data(), (PBITMAPINFO2)table.data()) ==
             (LONG)bm->header.cy;
        // The bitmap is deselected first, then the presentation space and the device go, in
        // reverse order of creation. The bitmap belongs to the clipboard and is not deleted.
        GpiSetBitmap(hps, NULLHANDLE);
        GpiAssociate(hps, NULLHANDLE);
        GpiDestroyPS(hps);
        DevCloseDC(hdc);
        // 1, 4 and 8 bits give 2, 16 and 256 table entries; 24 bits give none.
        int n = bm->header.cBitCount <= 8 ? 1 << bm->header.cBitCount : 0;
        const RGB2* entries = (const RGB2*)(table.data() + sizeof(BITMAPINFOHEADER2));
        bm->colors.assign(entries, entries + n);
    }
    // Reached whether or not a bitmap was found. The clipboard must be closed again before the
    // program or the next helper can open it.
    WinCloseClipbrd(habMain);
    return ok;
}

// Puts a bitmap of the given depth on the clipboard; pixel (x, y) (y from
// the bottom) gets colour index or value f(x, y).
void PutBitmap(int depth, int w, int h, const std::vector<RGB2>& colors, const std::function<ULONG(int, int)>& f,
               const std::vector<ULONG>& palette = {}) {
    // The same rounding as in ReadClipboard: 37 pixels of 24 bits take 111 bytes and a row of 112.
    int stride = (depth * w + 31) / 32 * 4;
    std::vector<uchar> bits((size_t)stride * h, 0);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            ULONG v = f(x, y);
            uchar* row = bits.data() + (size_t)y * stride;
            if (depth == 24) {
                // Blue comes first in memory, so f gives 0xRRGGBB: 0x13579B is stored as 9B 57 13.
                row[3 * x] = (uchar)v, row[3 * x + 1] = (uchar)(v >> 8), row[3 * x + 2] = (uchar)(v >> 16);
            } else {
                // The leftmost pixel sits in the high bits. At depth 4, x = 1 starts at bit 4 and
                // is shifted by 8 - 4 - 4 = 0, into the low half of byte 0. The OR needs zeroed
                // rows and values below 1 << depth, or pixels would run into their neighbours.
                int bit = x * depth;
                row[bit / 8] |= (uchar)(v << (8 - depth - bit % 8));
            }
        }
    std::vector<uchar> table(sizeof(BITMAPINFO2) + 255 * sizeof(RGB2));
    BITMAPINFOHEADER2 header = {};
    header.cbFix = sizeof header;
    header.cx = w;
    header.cy = h;
    header.cPlanes = 1;
    header.cBitCount = (USHORT)depth;
    header.cclrUsed = (ULONG)colors.size();
    memcpy(table.data(), &header, sizeof header);
    PBITMAPINFO2 info = (PBITMAPINFO2)table.data();
    RGB2* entries = (RGB2*)(table.data() + sizeof header);
    for (size_t i = 0; i < colors.size(); i++) entries[i] = colors[i];
    HDC hdc = DevOpenDC(habMain, OD_MEMORY, "*", 0, nullptr, NULLHANDLE);
    SIZEL size = {w, h};
    HPS hps = GpiCreatePS(habMain, hdc, &size, PU_PELS | GPIA_ASSOC);
    HBITMAP hbm = GpiCreateBitmap(hps, &header, CBM_INIT, bits.data(), info);
    // The presentation space was needed just to create the bitmap. The bitmap was not selected
    // into it, so it outlives it.
    GpiAssociate(hps, NULLHANDLE);
    GpiDestroyPS(hps);
    DevCloseDC(hdc);
    // ASSERT_TRUE returns from the function it stands in, which must therefore be void. A failure
    // ends PutBitmap; the calling test carries on.
    ASSERT_TRUE(hbm && hbm != HBM_ERROR);
    ASSERT_TRUE(WinOpenClipbrd(habMain));
    // Emptying first also removes a palette left by an earlier call, which would otherwise
    // accompany the new bitmap.
    WinEmptyClipbrd(habMain);
    // Once set, the handle belongs to the clipboard, so neither the bitmap nor the palette is
    // deleted here.
    WinSetClipbrdData(habMain, (ULONG)hbm, CF_BITMAP, CFI_HANDLE);
    if (!palette.empty()) {
        // LCOLF_CONSECRGB takes the entries as consecutive 0xRRGGBB values starting at index 0.
        HPAL hpal = GpiCreatePalette(habMain, LCOL_PURECOLOR, LCOLF_CONSECRGB, (ULONG)palette.size(),
                                     (PULONG)palette.data());
        WinSetClipbrdData(habMain, (ULONG)hpal, CF_PALETTE, CFI_HANDLE);
    }
    WinCloseClipbrd(habMain);
}

// The fields are set by name because RGB2 stores blue first, while the arguments read red, green,
// blue.
RGB2 Rgb(uchar r, uchar g, uchar b) {
    RGB2 c = {};
    c.bRed = r, c.bGreen = g, c.bBlue = b;
    return c;
}

// The colour of working-image pixel (x, y), y from the bottom, as 0xRRGGBB.
ULONG ImageColor(int x, int y) {
    // Rows of the working image have no padding, unlike clipboard rows. Looking the index up in
    // the current colormap lets tests compare colours even when a paste has renumbered them.
    uchar i = image.pixels[(size_t)y * image.width + x];
    return (ULONG)image.colormap.red[i] << 16 | image.colormap.green[i] << 8 | image.colormap.blue[i];
}

// Starts the whole program for each test and closes it afterwards. Tests post commands and then
// look at the program's globals, the history list and the clipboard.
class Clipboard : public ::testing::Test {
  protected:
    testsupport::ScratchDir scratch{"pixoran-clip"};  // removed with all in it
    std::string dir;
    void SetUp() override {
        dir = scratch.path;
        setenv("HELP", PIXORAN_SOURCE_DIR "/resources", 1);
        // These variables have file scope and outlive a test, so they are put back to their
        // defaults before the program starts.
        boxes.clear();
        reply = MBID_YES;
        chosenFile.clear();
        onPlacement = nullptr;
        quitSeen = false;
        // Static, so the address stays good after SetUp returns, until TearDown passes nullptr.
        static PMRESPONDER responder = {AnswerBox, AnswerFile, nullptr, nullptr, nullptr, AnswerDialog};
        WinSetResponder(&responder);
        static std::string program;
        // The program keeps its files beside its own path, so a path in the scratch directory
        // keeps them out of the source tree. String and argv are static because they must outlast
        // SetUp.
        program = dir + "/pixoran";
        static char* argv[2];
        argv[0] = program.data();
        argv[1] = nullptr;
        ASSERT_TRUE(PixoranStart(1, argv));
        Pump();
        ASSERT_EQ(displayWidth, image.width);  // the built-in picture at its own size
        // The clipboard may still hold what an earlier test put there;
        // NothingToPasteChangesNothing depends on finding it empty.
        if (WinOpenClipbrd(habMain)) {
            WinEmptyClipbrd(habMain);
            WinCloseClipbrd(habMain);
        }
    }
    void TearDown() override {
        // Closes as a user would and pumps for at most 200 x 20 ms = 4 s until the quit is seen.
        // The responder goes last, so boxes shown on the way out are still answered.
        WinPostMsg(hwndClient, WM_CLOSE, MPVOID, MPVOID);
        for (int i = 0; i < 200 && !quitSeen; i++) Pump(20);
        PixoranFinish();
        WinSetResponder(nullptr);
    }
};

TEST_F(Clipboard, CopyWithPaletteKeepsIndicesAndSendsThePalette) {
    ASSERT_EQ(image.colorCount, 16);
    reply = MBID_YES;
    Command(CMD_COPY);
    EXPECT_EQ(LastHistory(), "Copied to clipboard");
    Bitmap bm;
    std::vector<ULONG> palette;
    ASSERT_TRUE(ReadClipboard(&bm, &palette));
    ASSERT_EQ((int)bm.header.cx, image.width);
    ASSERT_EQ((int)bm.header.cy, image.height);
    ASSERT_EQ(bm.header.cBitCount, 8);
    ASSERT_EQ(palette.size(), 16u);
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(palette[i], (ULONG)image.colormap.red[i] << 16 | image.colormap.green[i] << 8 | image.colormap.blue[i]);
    // bad counts differing pixels, so a failure prints one number and not one line per pixel. The
    // clipboard rows are padded to 4 bytes, the image rows are not.
    int stride = (image.width + 3) / 4 * 4, bad = 0;
    for (int y = 0; y < image.height; y++)
        for (int x = 0; x < image.width; x++) bad += bm.bits[(size_t)y * stride + x] != image.pixels[y * image.width + x];
    EXPECT_EQ(bad, 0);
}

TEST_F(Clipboard, CopyWithoutPaletteUsesTheNearestSystemColours) {
    reply = MBID_NO;
    Command(CMD_COPY);
    Bitmap bm;
    std::vector<ULONG> palette;
    ASSERT_TRUE(ReadClipboard(&bm, &palette));
    EXPECT_TRUE(palette.empty());
    int stride = (image.width + 3) / 4 * 4, bad = 0;
    for (int y = 0; y < image.height; y++)
        for (int x = 0; x < image.width; x++) {
            const RGB2& c = bm.colors[bm.bits[(size_t)y * stride + x]];
            uchar i = image.pixels[y * image.width + x];
            // Larger than the greatest possible squared distance, 3 x 255 x 255 = 195,075, so the
            // first system colour replaces it.
            int best = 1 << 30;
            for (int k = 0; k < 256; k++) {
                int dr = systemColors[k][0] - image.colormap.red[i], dg = systemColors[k][1] - image.colormap.green[i],
                    db = systemColors[k][2] - image.colormap.blue[i];
                best = std::min(best, dr * dr + dg * dg + db * db);
            }
            int dr = c.bRed - image.colormap.red[i], dg = c.bGreen - image.colormap.green[i],
                db = c.bBlue - image.colormap.blue[i];
            // Distances are compared, not indices, because two system colours can be equally near
            // and either is right.
            bad += dr * dr + dg * dg + db * db != best;
        }
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(image.colorCount, 16);  // the picture itself keeps its colours
}

TEST_F(Clipboard, CopyOfAHalfSizeDisplayIsHalfSize) {
    int w = displayWidth, h = displayHeight;
    displayWidth = w / 2;
    displayHeight = h / 2;
    Command(CMD_COPY);
    Bitmap bm;
    std::vector<ULONG> palette;
    bool read = ReadClipboard(&bm, &palette);
    // Restored before the assertion, because a failing ASSERT_TRUE leaves the test at once and
    // TearDown would run with the halved sizes.
    displayWidth = w;
    displayHeight = h;
    ASSERT_TRUE(read);
    EXPECT_EQ((int)bm.header.cx, w / 2);
    EXPECT_EQ((int)bm.header.cy, h / 2);
}

TEST_F(Clipboard, PasteTakesEveryDepth) {
    std::vector<RGB2> sixteen;
    for (int i = 0; i < 16; i++) sixteen.push_back(Rgb((uchar)(i * 16), (uchar)(255 - i * 16), (uchar)(i * 5)));
    std::vector<RGB2> many;
    for (int i = 0; i < 256; i++) many.push_back(Rgb((uchar)i, (uchar)(i * 3), (uchar)(255 - i)));
    // f gives a table index up to 8 bits and 0xRRGGBB at 24. The 24-bit picture has 37 x 21 = 777
    // different colours, so it cannot be taken without reducing them to 256.
    struct Case {
        int depth;
        std::vector<RGB2> colors;
        std::function<ULONG(int, int)> f;
        int maxColors;
    } cases[] = {
        {1, {Rgb(0, 0, 0), Rgb(255, 255, 0)}, [](int x, int y) { return (ULONG)((x / 3 + y) & 1); }, 2},
        {4, sixteen, [](int x, int y) { return (ULONG)((x + y) % 16); }, 16},
        {8, many, [](int x, int y) { return (ULONG)((x * 7 + y) % 256); }, 256},
        {24, {}, [](int x, int y) { return (ULONG)((x * 4) << 16 | (y * 8) << 8 | 0x40); }, 256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depth);
        // A width of 37 leaves padding at the end of the rows at each of the four depths, so a
        // wrong row length skews the picture and shows up in bad.
        PutBitmap(c.depth, 37, 21, c.colors, c.f);
        Command(CMD_PASTE);
        ASSERT_EQ(image.width, 37);
        ASSERT_EQ(image.height, 21);
        EXPECT_LE(image.colorCount, c.maxColors);
        EXPECT_STREQ(currentFile, "ClipBoard Image");
        EXPECT_STREQ(imageInfo.formatLine, "ClipBoard Pasted");
        EXPECT_STREQ(imageInfo.sizeLine, "37 x 21");
        EXPECT_EQ(LastHistory(), "ClipBoard Paste");
        int bad = 0;
        for (int y = 0; y < 21; y++)
            for (int x = 0; x < 37; x++) {
                ULONG got = ImageColor(x, y), want = c.f(x, y);
                // Indexed bitmaps must keep their colours exactly; a 24-bit one is reduced, so red
                // and green may each be off by up to 24.
                if (c.depth <= 8) {
                    const RGB2& e = c.colors[want];
                    want = (ULONG)e.bRed << 16 | e.bGreen << 8 | e.bBlue;
                    bad += got != want;
                } else {
                    bad += abs((int)(got >> 16) - (int)(want >> 16)) > 24 ||
                           abs((int)((got >> 8) & 255) - (int)((want >> 8) & 255)) > 24;
                }
            }
        EXPECT_EQ(bad, 0);
    }
}

TEST_F(Clipboard, PasteUsesTheClipboardPaletteUnlessDeclined) {
    std::vector<RGB2> table = {Rgb(10, 10, 10), Rgb(200, 200, 200)};
    // The palette differs from the bitmap's own table, so the pasted colours tell which of the two
    // was used.
    std::vector<ULONG> palette = {0xFF0000, 0x0000FF};
    auto f = [](int x, int) { return (ULONG)(x & 1); };
    PutBitmap(1, 8, 4, table, f, palette);
    reply = MBID_YES;
    Command(CMD_PASTE);
    EXPECT_TRUE(SawBox("A palette was found, should I use it?", "Pixoran Clipboard"));
    EXPECT_EQ(ImageColor(0, 0), 0xFF0000u);
    EXPECT_EQ(ImageColor(1, 0), 0x0000FFu);
    // Set up afresh, so the second paste does not depend on what the first one left on the
    // clipboard.
    PutBitmap(1, 8, 4, table, f, palette);
    reply = MBID_NO;
    Command(CMD_PASTE);
    EXPECT_EQ(ImageColor(0, 0), 0x0A0A0Au);
    EXPECT_EQ(ImageColor(1, 0), 0xC8C8C8u);
}

TEST_F(Clipboard, NothingToPasteChangesNothing) {
    std::vector<uchar> before(image.pixels, image.pixels + image.width * image.height);
    int count = image.colorCount;
    for (USHORT id : {CMD_PASTE, CMD_PASTE_INTO_CLIPBOARD}) {
        // Cleared in each round, so the second command cannot pass on the first one's box.
        boxes.clear();
        Command(id);
        EXPECT_TRUE(SawBox("No Bitmap in the Clipboard", "Clipboard Error")) << id;
        EXPECT_EQ(std::vector<uchar>(image.pixels, image.pixels + image.width * image.height), before);
        EXPECT_EQ(image.colorCount, count);
        EXPECT_NE(LastHistory(), "ClipBoard Paste");
    }
}

TEST_F(Clipboard, PlacementStartsFittedOrCentred) {
    // On the 320 x 200 picture a 640 wide source is halved to 320 x 50 and starts at (0, 75). A 40
    // x 20 source fits, keeps scale 1 and starts at (140, 90).
    struct Case {
        int w, h;
        double scale;
    } cases[] = {{640, 100, 0.5}, {40, 20, 1.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.w);
        PutBitmap(24, c.w, c.h, {}, [](int, int) { return 0x102030ul; });
        PasteIntoState seen = {};
        onPlacement = [&](HWND dlg) {
            // Copied while the dialog is open, because part of the state is cleared when it ends.
            seen = pasteInto;
            WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPVOID);
        };
        Command(CMD_PASTE_INTO_CLIPBOARD);
        EXPECT_DOUBLE_EQ(seen.scale, c.scale);
        EXPECT_EQ(seen.rectWidth, (int)(c.w * c.scale));
        EXPECT_EQ(seen.rectHeight, (int)(c.h * c.scale));
        EXPECT_EQ(seen.x, displayWidth / 2 - seen.rectWidth / 2);
        EXPECT_EQ(seen.y, displayHeight / 2 - seen.rectHeight / 2);
        EXPECT_EQ(pasteInto.box[1].x, 0);  // corners zeroed at the end
    }
}

TEST_F(Clipboard, GrowStopsAtTheDisplayAndShrinkAtOnePercent) {
    PutBitmap(24, 100, 50, {}, [](int, int) { return 0x102030ul; });
    PasteIntoState grown = {}, shrunk = {};
    onPlacement = [&](HWND dlg) {
        // A step changes the scale by 0.01. From 1.0 a source 100 wide reaches the 320 of the
        // display after 220 steps, so the rest of the 400 must have no effect. Likewise 600 steps
        // down are more than the 319 needed to reach 0.01.
        Send(dlg, CMD_PLACE_GROW, 400);
        grown = pasteInto;
        Send(dlg, CMD_PLACE_SHRINK, 600);
        shrunk = pasteInto;
        Send(dlg, CMD_RESIZE_PLUS);  // in the key table, not a placement command
        WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPVOID);
    };
    Command(CMD_PASTE_INTO_CLIPBOARD);
    EXPECT_LE(grown.rectWidth, displayWidth);
    EXPECT_LE(grown.rectHeight, displayHeight);
    EXPECT_GT((int)(100 * (grown.scale + 0.01)), displayWidth);  // one more step would not fit
    EXPECT_NEAR(shrunk.scale, 0.01, 1e-9);
    EXPECT_EQ(shrunk.rectWidth, 1);
    EXPECT_GE(grown.x, 0);
    EXPECT_LE(grown.x + grown.rectWidth, displayWidth);
}

// The dialog's keys move and scale the box; + without Shift does nothing there.
TEST_F(Clipboard, PlacementKeys) {
    PutBitmap(24, 40, 20, {}, [](int, int) { return 0x102030ul; });
    int w = image.width;
    onPlacement = [](HWND dlg) {
        // PmViewKey goes to the window with the focus, so the dialog must have it before the keys
        // are typed.
        WinSetFocus(HWND_DESKTOP, dlg);
        struct Key { USHORT fs; USHORT ch; } keys[] = {
            {KC_CHAR, 'l'}, {KC_CHAR, 'l'}, {KC_CHAR | KC_SHIFT, 'L'}, {KC_CHAR, 'j'},
            {KC_CHAR | KC_ALT, 'i'}, {KC_CHAR, 'k'}, {KC_CHAR, '-'}, {KC_CHAR, '-'},
            {KC_CHAR | KC_SHIFT, '+'}, {KC_CHAR, '+'},
        };
        for (const Key& k : keys) PmViewKey(k.fs, 0, k.ch, 0);
        WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPVOID);
    };
    Command(CMD_PASTE_INTO_CLIPBOARD);
    // The box starts centred, and the letter keys together move it 2 right and 4 up. Two minus
    // keys and one shifted plus leave 1.0 - 0.02 + 0.01 = 0.99.
    EXPECT_EQ(pasteInto.x, displayWidth / 2 - 20 + 2);
    EXPECT_EQ(pasteInto.y, displayHeight / 2 - 10 + 4);
    EXPECT_NEAR(pasteInto.scale, 0.99, 1e-9);
    EXPECT_EQ(pasteInto.rectWidth, (int)(40 * pasteInto.scale));
    EXPECT_EQ(image.width, w);  // neither the dialog nor the main window took the +
}

// With the picture shown at twice its size, display x = 100 is column 50.
TEST_F(Clipboard, PasteIntoLandsInImagePixels) {
    // The paste may renumber pixels and colours, so both the old indices and the old colormap are
    // needed to know what the untouched part looked like.
    std::vector<uchar> before(image.pixels, image.pixels + image.width * image.height);
    Colormap map = image.colormap;
    PutBitmap(24, 20, 10, {}, [](int, int) { return 0x13579Bul; });
    int w = displayWidth, h = displayHeight;
    displayWidth = 2 * w;
    displayHeight = 2 * h;
    onPlacement = [&](HWND dlg) {
        // 200 steps of 5 are more than the doubled display is wide or high, so the box ends in the
        // lower left corner. From there 20 x 5 right and 30 up give display (100, 30), which is
        // image (50, 15).
        Send(dlg, CMD_PLACE_LEFT5, 200);
        Send(dlg, CMD_PLACE_DOWN5, 200);
        Send(dlg, CMD_PLACE_RIGHT5, 20);
        Send(dlg, CMD_PLACE_UP, 30);
        WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(DID_OK), MPVOID);
    };
    WinPostMsg(hwndFrame, WM_COMMAND, MPFROMSHORT(CMD_PASTE_INTO_CLIPBOARD), MPVOID);
    QMSG q;
    // Peeking ends the loop when the queue is empty. The dialog opens, is answered and closes
    // inside the dispatch of the WM_COMMAND.
    while (WinPeekMsg(habMain, &q, NULLHANDLE, 0, 0, PM_REMOVE)) {
        // Only the command: the refresh it ends with fits the display again.
        WinDispatchMsg(habMain, &q);
        if (q.msg == WM_COMMAND) break;
    }
    // The true sizes are put back before Pump lets the queued refresh run.
    displayWidth = w;
    displayHeight = h;
    Pump();
    EXPECT_EQ(LastHistory(), "ClipBoard Paste Into");
    ASSERT_EQ(image.width * 2, w * 2);
    // The 20 x 10 source at scale 1 covers columns 50..69 and rows 15..24.
    int bad = 0;
    for (int y = 0; y < image.height; y++)
        for (int x = 0; x < image.width; x++) {
            bool inside = x >= 50 && x < 70 && y >= 15 && y < 25;
            uchar i = before[y * image.width + x];
            ULONG old = (ULONG)map.red[i] << 16 | map.green[i] << 8 | map.blue[i];
            bad += ImageColor(x, y) != (inside ? 0x13579Bul : old);
        }
    EXPECT_EQ(bad, 0);
}

TEST_F(Clipboard, PasteIntoFromFile) {
    std::vector<uchar> px(30 * 12);
    // 30 is a multiple of 3, so the rows are alike: vertical stripes of red, green and blue, with
    // red at the left edge.
    for (size_t k = 0; k < px.size(); k++) px[k] = (uchar)(k % 3);
    uchar r[256] = {255, 0, 0}, g[256] = {0, 255, 0}, b[256] = {0, 0, 255};
    std::string gif = dir + "/small.gif";
    FILE* f = fopen(gif.c_str(), "wb");
    writeGIF(f, px.data(), 30, 12, r, g, b, 3);
    fclose(f);
    // What reading the file could overwrite is saved here: pixels, colormap, colour count and file
    // name. After Cancel they must be as before.
    std::vector<uchar> before(image.pixels, image.pixels + image.width * image.height);
    Colormap map = image.colormap;
    int count = image.colorCount, w = image.width;
    std::string file = currentFile;

    chosenFile = PosixPathToDos(gif.c_str());
    PasteIntoState seen = {};
    onPlacement = [&](HWND dlg) {
        seen = pasteInto;
        // The working image is the old one while the box is placed.
        EXPECT_EQ(image.width, w);
        EXPECT_EQ(memcmp(image.pixels, before.data(), before.size()), 0);
        WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPVOID);
    };
    Command(CMD_PASTE_INTO_FILE);
    EXPECT_EQ(seen.sourceWidth, 30);
    EXPECT_EQ(seen.sourceHeight, 12);
    EXPECT_EQ(std::vector<uchar>(image.pixels, image.pixels + image.width * image.height), before);
    EXPECT_EQ(memcmp(&image.colormap, &map, sizeof map), 0);
    EXPECT_EQ(image.colorCount, count);
    EXPECT_EQ(currentFile, file);

    onPlacement = [](HWND dlg) { WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(DID_OK), MPVOID); };
    Command(CMD_PASTE_INTO_FILE);
    EXPECT_EQ(LastHistory(), "ClipBoard Paste Into");
    // Half of 30 x 12 is 15 x 6, so this is the lower left corner of the centred box. The picture
    // is shown at its own size, so display and image positions agree.
    int x0 = displayWidth / 2 - 15, y0 = displayHeight / 2 - 6;
    EXPECT_EQ(ImageColor(x0, y0), 0xFF0000u);  // bottom row first: the GIF's last row
    EXPECT_EQ(image.width, w);

    // A file the readers refuse changes nothing.
    std::vector<uchar> now(image.pixels, image.pixels + image.width * image.height);
    std::string bad = dir + "/bad.gif";
    f = fopen(bad.c_str(), "wb");
    // The signature alone, without the screen descriptor that must follow it, so reading fails
    // before the placement dialog can open.
    fputs("GIF89a", f);
    fclose(f);
    chosenFile = PosixPathToDos(bad.c_str());
    bool asked = false;
    onPlacement = [&](HWND dlg) {
        // Answering OK means that a dialog opened by mistake would also change the pixels compared
        // below.
        asked = true;
        WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(DID_OK), MPVOID);
    };
    Command(CMD_PASTE_INTO_FILE);
    EXPECT_FALSE(asked);
    EXPECT_EQ(std::vector<uchar>(image.pixels, image.pixels + image.width * image.height), now);
}

}  // namespace
