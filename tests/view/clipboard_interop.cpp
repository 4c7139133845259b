// Clipboard interoperability with another program (xclip) on an X display.
// Run by tests/scripts/view-clipboard.sh on a private Xvfb server; skipped
// elsewhere.
#include <gtest/gtest.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdlib>
#include <vector>
#include <unistd.h>
#include <string>
#include "app/program.h"
#include "core/display.h"
#include "core/program.h"
#include "platform/pmclip.h"
#include "platform/pmdos.h"
#include "platform/qt/pmview.h"
#include "resources/pixoran_dlg.h"
#include "platform/pmgpi.h"
#include "platform/pmwin.h"

namespace {

// Exchanges pictures with xclip in both directions and compares them pixel by pixel. The first two
// tests call the clipboard layer directly, once as the giver and once as the taker; the last one
// starts the program and goes through its Copy and Paste commands. This process answers requests
// for what it has copied, so waiting means running Qt's event loop, not sleeping. Bitmaps hold
// their bottom row first and QImage its top row, so the comparisons turn y round. The tests run
// when PIXORAN_CLIPBOARD_INTEROP is set, even to an empty value.
bool Enabled() { return getenv("PIXORAN_CLIPBOARD_INTEROP") != nullptr; }

// Runs a command while Qt keeps serving the clipboard; returns its output.
QByteArray Xclip(const QStringList& args, const QByteArray& input = {}, bool wait = true) {
    QProcess p;
    p.start("xclip", args);
    if (!p.waitForStarted(5000)) return {};
    if (!input.isEmpty()) p.write(input);
    p.closeWriteChannel();
    QElapsedTimer t;
    t.start();
    // xclip may be asking this process for the data, so a plain wait would leave its request
    // unanswered until the time ran out. Short turns of Qt events and of waiting alternate
    // instead, for about 10 seconds at most; after that the output so far is returned.
    while (wait && p.state() != QProcess::NotRunning && t.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        p.waitForFinished(10);
    }
    return p.readAllStandardOutput();
}

// Runs Qt events alone for the given time, so that changes of the clipboard's owner arrive; the
// program's own messages need PumpProgram.
void Serve(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Each row starts two entries further on, so a flipped or shifted picture fails: with seven
// colours (5, 3) gives entry 11 % 7 = 4. The entries are already 0xRRGGBB like QRgb and lack only
// the alpha byte.
QRgb Expected(const std::vector<ULONG>& table, LONG x, LONG y) { return 0xFF000000u | table[(size_t)(x + 2 * y) % table.size()]; }

// The bitmap's pixels through a 24-bit query, top row first.
QImage ReadBack(HBITMAP hbm) {
    BITMAPINFOHEADER2 h{};
    h.cbFix = sizeof h;
    GpiQueryBitmapInfoHeader(hbm, &h);
    HDC dc = DevOpenDC(0, OD_MEMORY, "*", 0, nullptr, 0);
    SIZEL sz{(LONG)h.cx, (LONG)h.cy};
    HPS ps = GpiCreatePS(0, dc, &sz, PU_PELS | GPIA_ASSOC);
    GpiSetBitmap(ps, hbm);
    std::vector<uint8_t> info(64 + 1024, 0);
    auto* bi = (BITMAPINFO2*)info.data();
    bi->cbFix = 64;
    bi->cx = h.cx;
    bi->cy = h.cy;
    bi->cPlanes = 1;
    bi->cBitCount = 24;
    // Rows are padded to 4 bytes: 9 pixels are 216 bits, which gives (216 + 31) / 32 = 7 words or
    // 28 bytes, one of them padding.
    LONG stride = ((24 * (LONG)h.cx + 31) / 32) * 4;
    std::vector<uint8_t> rows((size_t)stride * h.cy);
    GpiQueryBitmapBits(ps, 0, (LONG)h.cy, rows.data(), bi);
    GpiSetBitmap(ps, 0);
    GpiDestroyPS(ps);
    DevCloseDC(dc);
    QImage img((int)h.cx, (int)h.cy, QImage::Format_RGB32);
    for (LONG y = 0; y < (LONG)h.cy; y++)
        for (LONG x = 0; x < (LONG)h.cx; x++) {
            // Buffer row 0 is the bottom of the picture, so of 6 rows y = 0 reads row 5. Each
            // pixel is stored blue, green, red.
            const uint8_t* p = &rows[(size_t)((LONG)h.cy - 1 - y) * stride + (size_t)x * 3];
            img.setPixel((int)x, (int)y, qRgb(p[2], p[1], p[0]));
        }
    return img;
}

}  // namespace

// What the layer copies, xclip reads back with the same pixels, as PNG and BMP.
TEST(ClipboardInterop, CopiedImageReadsBackThroughXclip) {
    if (!Enabled()) GTEST_SKIP() << "needs an X display with xclip (tests/scripts/view-clipboard.sh)";
    const LONG cx = 7, cy = 5;
    std::vector<ULONG> table = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x123456, 0xFEDCBA};
    std::vector<uint8_t> info(64 + 1024, 0);
    auto* bi = (BITMAPINFO2*)info.data();
    bi->cbFix = 64;
    bi->cx = cx;
    bi->cy = cy;
    bi->cPlanes = 1;
    bi->cBitCount = 8;
    bi->cclrUsed = (ULONG)table.size();
    // The colour entries follow the header and are stored blue first: 0x123456 becomes 0x56, 0x34,
    // 0x12. cclrUsed limits the table to the seven filled here.
    auto* rgb = (RGB2*)(info.data() + 64);
    for (size_t i = 0; i < table.size(); i++) rgb[i] = RGB2{(BYTE)table[i], (BYTE)(table[i] >> 8), (BYTE)(table[i] >> 16), 0};
    std::vector<uint8_t> rows(8 * cy);
    // Row 0 is image row 4, so its first pixel gets (0 + 8) % 7 = 1, the entry Expected gives for
    // (0, 4).
    for (LONG y = 0; y < cy; y++)  // bottom row first: image row cy-1-y
        for (LONG x = 0; x < cx; x++) rows[(size_t)y * 8 + x] = (uint8_t)((x + 2 * (cy - 1 - y)) % (LONG)table.size());
    HDC dc = DevOpenDC(0, OD_MEMORY, "*", 0, nullptr, 0);
    SIZEL sz{cx, cy};
    HPS ps = GpiCreatePS(0, dc, &sz, PU_PELS | GPIA_ASSOC);
    HBITMAP hbm = GpiCreateBitmap(ps, (PBITMAPINFOHEADER2)bi, CBM_INIT, rows.data(), bi);
    ASSERT_NE(hbm, 0u);
    GpiDestroyPS(ps);
    DevCloseDC(dc);
    ASSERT_TRUE(WinOpenClipbrd(0));
    ASSERT_TRUE(WinSetClipbrdData(0, hbm, CF_BITMAP, CFI_HANDLE));
    ASSERT_TRUE(WinCloseClipbrd(0));
    Serve(100);

    QByteArray targets = Xclip({"-selection", "clipboard", "-t", "TARGETS", "-o"});
    EXPECT_TRUE(targets.contains("image/png")) << targets.constData();
    EXPECT_TRUE(targets.contains("image/bmp")) << targets.constData();
    for (const char* type : {"image/png", "image/bmp"}) {
        SCOPED_TRACE(type);
        QByteArray data = Xclip({"-selection", "clipboard", "-t", type, "-o"});
        QImage img;
        ASSERT_TRUE(img.loadFromData(data)) << data.size();
        ASSERT_EQ(img.size(), QSize(cx, cy));
        for (LONG y = 0; y < cy; y++)
            for (LONG x = 0; x < cx; x++) EXPECT_EQ(img.pixel((int)x, (int)y) | 0xFF000000u, Expected(table, x, y)) << x << "," << y;
    }
}

// What xclip puts on the clipboard the layer pastes with the same pixels,
// keeping 1-bit, 4-bit, 8-bit and 24-bit pictures at their depth.
TEST(ClipboardInterop, ImageFromXclipPastesAsBitmap) {
    if (!Enabled()) GTEST_SKIP() << "needs an X display with xclip (tests/scripts/view-clipboard.sh)";
    QTemporaryDir dir;
    // colors is the size of the colour table, 0 for direct colour; bits is the depth the pasted
    // bitmap must have. 16 and 40 colours share Indexed8, so the depth has to follow the colours
    // and not QImage's storage.
    struct Case { QImage::Format format; int colors; int bits; };
    const Case cases[] = {{QImage::Format_Mono, 2, 1}, {QImage::Format_Indexed8, 16, 4},
                          {QImage::Format_Indexed8, 40, 8}, {QImage::Format_RGB32, 0, 24}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        QImage src(9, 6, c.format);
        if (c.colors) {
            QList<QRgb> table;
            // All channels stay within 0 to 255: the last of 40 entries, i = 39, is 234, 60, 163.
            for (int i = 0; i < c.colors; i++) table << (c.colors == 2 ? (i ? 0xFFFFFFFFu : 0xFF000000u) : qRgb(i * 6, 255 - i * 5, (i * 37) % 256));
            src.setColorTable(table);
        }
        for (int y = 0; y < src.height(); y++)
            for (int x = 0; x < src.width(); x++) {
                // In an indexed image setPixel takes a table index, in RGB32 a colour. The sum
                // reaches 8 + 15 = 23, so the 40-colour picture uses 24 entries, still too many
                // for 4 bits.
                if (c.colors) src.setPixel(x, y, (uint)((x + y * 3) % c.colors));
                else src.setPixel(x, y, qRgb(x * 25, y * 40, (x * y * 7) % 256));
            }
        QString file = dir.filePath(QString("in%1.png").arg(c.bits));
        ASSERT_TRUE(src.save(file));
        // xclip stays behind serving the selection until another program takes it.
        QProcess put;
        // The xclip left behind inherits these outputs; with the null device it holds none of
        // QProcess's pipes open.
        put.setStandardOutputFile(QProcess::nullDevice());
        put.setStandardErrorFile(QProcess::nullDevice());
        put.start("xclip", {"-selection", "clipboard", "-t", "image/png", "-i", file});
        ASSERT_TRUE(put.waitForFinished(10000));
        Serve(200);
        ASSERT_TRUE(WinOpenClipbrd(0));
        HBITMAP hbm = (HBITMAP)WinQueryClipbrdData(0, CF_BITMAP);
        EXPECT_EQ(WinQueryClipbrdData(0, CF_PALETTE), 0u);
        WinCloseClipbrd(0);
        ASSERT_NE(hbm, 0u);
        BITMAPINFOHEADER2 h{};
        h.cbFix = sizeof h;
        ASSERT_TRUE(GpiQueryBitmapInfoHeader(hbm, &h));
        EXPECT_EQ(h.cBitCount, c.bits);
        QImage got = ReadBack(hbm);
        // Compares colours, not indexes, since the pasted bitmap may order its table differently.
        QImage want = src.convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(got.size(), want.size());
        for (int y = 0; y < want.height(); y++)
            for (int x = 0; x < want.width(); x++) EXPECT_EQ(got.pixel(x, y), want.pixel(x, y)) << x << "," << y;
    }
}

namespace {

// Set by PumpProgram on WM_QUIT; the test clears it before the start and polls it at the end.
bool programQuit;

void PumpProgram(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QMSG q;
        while (WinPeekMsg(habMain, &q, NULLHANDLE, 0, 0, PM_REMOVE)) {
            if (q.msg == WM_QUIT) programQuit = true;
            else WinDispatchMsg(habMain, &q);
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

// Questions get Yes (the copy takes the picture's palette), notes OK.
ULONG AnswerYes(PCSZ, PCSZ, ULONG style, void*) { return (style & 0xF) == MB_YESNO ? MBID_YES : MBID_OK; }

}  // namespace

// The program's Copy reaches xclip with the picture's colours, and a picture
// xclip offers comes in through Paste.
TEST(ClipboardInterop, ProgramCopyAndPaste) {
    if (!Enabled()) GTEST_SKIP() << "needs an X display with xclip (tests/scripts/view-clipboard.sh)";
    QTemporaryDir dir;
    static std::string program;
    program = dir.filePath("pixoran").toStdString();
    static char* argv[] = {nullptr, nullptr};
    argv[0] = program.data();
    static const PMRESPONDER answers = {AnswerYes, nullptr, nullptr, nullptr, nullptr, nullptr};
    WinSetResponder(&answers);
    viewStartHook = PmViewStart;
    programQuit = false;
    ASSERT_TRUE(PixoranStart(1, argv));
    PumpProgram(300);
    ASSERT_EQ(displayWidth, image.width);

    WinPostMsg(hwndFrame, WM_COMMAND, MPFROMSHORT(CMD_COPY), MPVOID);
    PumpProgram(200);
    QImage copied;
    EXPECT_TRUE(copied.loadFromData(Xclip({"-selection", "clipboard", "-t", "image/png", "-o"})));
    EXPECT_EQ(copied.size(), QSize(image.width, image.height));
    int bad = 0;
    for (int y = 0; y < copied.height() && copied.width() == image.width; y++)
        for (int x = 0; x < copied.width(); x++) {
            uchar i = image.pixels[(size_t)(image.height - 1 - y) * image.width + x];
            QRgb want = qRgb(image.colormap.red[i], image.colormap.green[i], image.colormap.blue[i]);
            bad += (copied.pixel(x, y) | 0xFF000000u) != want;
        }
    EXPECT_EQ(bad, 0);

    QImage src(23, 11, QImage::Format_RGB32);
    // Six reds and eleven greens make 66 colours, few enough for a byte per pixel, so the paste
    // can be exact. The last red, 5 * 60 = 300, is cut by qRgb to 44.
    for (int y = 0; y < src.height(); y++)
        for (int x = 0; x < src.width(); x++) src.setPixel(x, y, qRgb((x / 4) * 60, y * 20, 90));
    QString file = dir.filePath("offered.png");
    ASSERT_TRUE(src.save(file));
    QProcess put;
    put.setStandardOutputFile(QProcess::nullDevice());
    put.setStandardErrorFile(QProcess::nullDevice());
    put.start("xclip", {"-selection", "clipboard", "-t", "image/png", "-i", file});
    ASSERT_TRUE(put.waitForFinished(10000));
    Serve(200);
    WinPostMsg(hwndFrame, WM_COMMAND, MPFROMSHORT(CMD_PASTE), MPVOID);
    PumpProgram(300);
    EXPECT_STREQ(currentFile, "ClipBoard Image");
    // The loop below counts on 23 by 11, so a wrong size must end the test here.
    ASSERT_EQ(image.width, 23);
    ASSERT_EQ(image.height, 11);
    bad = 0;
    for (int y = 0; y < 11; y++)
        for (int x = 0; x < 23; x++) {
            uchar i = image.pixels[(size_t)(10 - y) * 23 + x];
            bad += qRgb(image.colormap.red[i], image.colormap.green[i], image.colormap.blue[i]) != src.pixel(x, y);
        }
    EXPECT_EQ(bad, 0);

    WinPostMsg(hwndClient, WM_CLOSE, MPVOID, MPVOID);
    // Waits about 2 seconds at most for WM_QUIT, then finishes regardless.
    for (int k = 0; k < 100 && !programQuit; k++) PumpProgram(20);
    PixoranFinish();
    WinSetResponder(nullptr);
    viewStartHook = nullptr;
}
