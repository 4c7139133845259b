// Printing on a private CUPS scheduler: the queues and the default queue,
// the Print dialog in the window model (queue list, page size, layout
// fields, aspect, landscape, EPS mode, job properties), real jobs landing
// in the file devices and rendered by ghostscript, a scheduler that went
// away, and pixoran-convert --print.
#include <cmath>
#include <functional>

#include "core/display.h"
#include "core/load.h"
#include "core/save.h"
#include "print/printdlg.h"
#include "tests/dialogs/dialogs_support.h"
#include "tests/print/cupsd_support.h"
#include "tests/support/peers.h"

using namespace dlgtest;
using cupstest::Raster;
using cupstest::ReadFile;
using cupstest::Scheduler;

namespace {

// The scheduler is constructed on the first call and lives until the process ends, so the tests
// share one cupsd. It comes back unstarted; Printing::SetUp starts it.
Scheduler& Shared() {
    static Scheduler s;
    return s;
}

// 160 x 100 in blocks of 10 x 10 pels, each block its own colour: red
// grows to the right, green downwards, blue to the left.
const int PicW = 160, PicH = 100;
// For the 160 x 100 picture bx runs 0 to 15 and by 0 to 9, so the products stay in a byte: 15 * 17
// = 255 and 9 * 28 = 252. Pel (25, 37) lies in block (2, 3) and gets 34, 84, 221. ExpectPicture
// takes its wanted colours from here too.
void BlockColour(int x, int y, uchar rgb[3]) {  // x, y from the top left
    int bx = x / 10, by = y / 10;
    rgb[0] = (uchar)(bx * 17);
    rgb[1] = (uchar)(by * 28);
    rgb[2] = (uchar)(255 - bx * 17);
}

// Replaces the global picture, freeing the buffer it had. Whatever the size, the picture has 16 x
// 10 blocks, so ExpectPicture can check a scaled one against the same colours.
void InstallPicture(int w = PicW, int h = PicH) {
    if (image.pixels) FreeImageBuffer(image.pixels);
    image.pixels = AllocImageBuffer(w, h, 1);
    image.width = w;
    image.height = h;
    image.colorCount = 160;
    for (int i = 0; i < 160; i++) {
        uchar rgb[3];
        // Palette index i stands for block column i % 16 and row i / 16. Index 37 is column 5, row
        // 2, with the colour 85, 56, 170.
        BlockColour((i % 16) * 10, (i / 16) * 10, rgb);
        image.colormap.red[i] = rgb[0];
        image.colormap.green[i] = rgb[1];
        image.colormap.blue[i] = rgb[2];
    }
    // Rows are stored bottom up without padding: y = 0, the top, goes into the last row. The block
    // number is scaled to the size, so at w = 2000 a block is 125 pels wide and x = 130 falls in
    // column 1.
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            image.pixels[(size_t)(h - 1 - y) * w + x] = (uchar)((x * 16 / w) % 16 + 16 * ((y * 10 / h) % 10));
}

// Gives each test a running scheduler, a fresh picture and reset dialog memory. Tests work the
// dialog through Run and the small helpers below, then read the globals printLayout,
// rememberedQueue and image, or the files the queues wrote.
class Printing : public DialogTest {
protected:
    // Not owned: points at the static scheduler from Shared(), and stays null when SetUp leaves
    // early.
    Scheduler* cups = nullptr;
    void SetUp() override {
        DialogTest::SetUp();
        Scheduler& s = Shared();
        // Started once for the whole run. A failed start leaves its reason in why, which keeps
        // later tests from trying again.
        if (s.pid == 0 && s.why.empty()) s.Start();
        if (s.pid == 0) {
            // In CI a missing cupsd is a failure. FAIL returns from SetUp, and googletest then
            // does not run the test body, which would use the null cups.
            if (cupstest::InCI()) FAIL() << "cupsd cannot be started: " << s.why;
            SKIP_UNLESS_CI() << "cupsd cannot be started: " << s.why;
        }
        // Done for each test, not just after the start: a test that turned CUPS to another
        // scheduler may have left through a failed ASSERT before turning it back.
        s.Use();
        cups = &s;
        SplInitialize();
        InstallPicture();
        currentPalette = 0;
        // These globals outlive a dialog on purpose, so a test would inherit what the one before
        // it chose. Zero selects the left and top items; the empty queue name lets the dialog open
        // on the default queue, beta.
        printLayout.horizontalFixed = printLayout.verticalFixed = 0;
        rememberedQueue[0] = '\0';
        // Removes the output of earlier tests, so that a job that never arrives cannot be mistaken
        // for one that did.
        for (const char* q : {"alpha", "beta"}) unlink(cups->Out(q).c_str());
    }

    // Runs the Print dialog: act works in it; the dialog is then cancelled
    // should it still be open.
    ULONG Run(const std::function<void(HWND)>& act,
              const std::function<void(HWND)>& jobProperties = nullptr) {
        // The hook sees the Print dialog and also the job properties dialog opened from it, told
        // apart by id. Both callbacks are captured by reference, which holds because Run does not
        // return before the modal loop has ended.
        onDialog = [&](HWND dlg, ULONG id) {
            if (id == DLG_JOBPROPERTIES) {
                if (jobProperties) jobProperties(dlg);
                // Posted rather than sent, so it is handled after the callback has returned. A
                // dialog the callback already closed with OK keeps its result of 1; one closed by
                // this cancel gives 0.
                WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPVOID);
                return;
            }
            act(dlg);
            WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPVOID);
        };
        HWND dlg = WinLoadDlg(HWND_DESKTOP, hwndFrame, PrintDlgProc, NULLHANDLE, DLG_PRINT, nullptr);
        // EXPECT, since the ASSERT macros return without a value and cannot stand in a function
        // that returns ULONG.
        EXPECT_NE(dlg, NULLHANDLE);
        ULONG result = WinProcessDlg(dlg);
        // A dialog loaded with WinLoadDlg is only dismissed by WinProcessDlg; it has to be
        // destroyed separately.
        WinDestroyWindow(dlg);
        Pump();
        return result;
    }
    static void Click(HWND dlg, ULONG id) { PmViewClick(WinWindowFromID(dlg, id)); }
    // Types into a field and leaves it.
    static void Type(HWND dlg, ULONG id, const std::string& text) {
        PmViewTextEdited(WinWindowFromID(dlg, id), text.c_str());
        PmViewFocus(WinWindowFromID(dlg, id));
        // Moving the focus on is what makes the dialog take the typed text. The Center button only
        // gets the focus and is not pressed, so the layout is not centred. Pump lets the dialog
        // act before the caller reads printLayout.
        PmViewFocus(WinWindowFromID(dlg, IDC_PRINT_CENTER));
        Pump();
    }
    // Sent, not posted: the command has been carried out when this returns, message boxes
    // included. The replies in answers must therefore be set before the call.
    static void Press(HWND dlg, USHORT id) {
        WinSendMsg(dlg, WM_COMMAND, MPFROMSHORT(id), MPVOID);
    }
    // The fields show inches with three decimals, so the value can be off by 0.0005 from the
    // layout; comparisons need a tolerance above that. atof skips the leading blanks and gives 0
    // for text that is no number.
    static double Field(HWND dlg, ULONG id) { return atof(Text(dlg, id).c_str()); }
};

TEST_F(Printing, SpoolerListsTheSchedulersQueuesAndItsDefault) {
    ULONG returned = 0, total = 0, needed = 0;
    // The usual two calls: without a buffer the function fails but reports the count and the bytes
    // needed, with which the second call fills the buffer.
    EXPECT_EQ(SplEnumQueue(nullptr, 3, nullptr, 0, &returned, &total, &needed, nullptr), (SPLERR)NERR_BufTooSmall);
    ASSERT_EQ(total, 2u);
    std::vector<char> buf(needed);
    ASSERT_EQ(SplEnumQueue(nullptr, 3, buf.data(), needed, &returned, &total, &needed, nullptr), (SPLERR)NO_ERROR);
    ASSERT_EQ(returned, 2u);
    PRQINFO3* q = (PRQINFO3*)buf.data();
    // The order of the queues is not part of the test. Swapping the records is enough, since their
    // strings and driver data are only pointed to; buf must live as long as q is used.
    if (strcmp(q[0].pszName, "alpha") != 0) std::swap(q[0], q[1]);
    EXPECT_STREQ(q[0].pszName, "alpha");
    EXPECT_STREQ(q[0].pszComment, "Alpha Printer");
    EXPECT_STREQ(q[0].pszPrinters, "alpha");
    EXPECT_STREQ(q[0].pszDriverName, "CUPS.Generic PostScript Printer");
    EXPECT_STREQ(q[1].pszName, "beta");
    ASSERT_NE(q[0].pDriverData, nullptr);
    // A fresh queue carries no media option of its own; the page size checked below then comes
    // from the queue's default.
    EXPECT_EQ(SplQueryJobOption(q[0].pDriverData, "media"), nullptr);

    char value[64] = "";
    ULONG size = 0;
    EXPECT_TRUE(PrfQueryProfileSize(HINI_USERPROFILE, "PM_SPOOLER", "QUEUE", &size));
    // The five characters of "beta;" and the terminating null. The profile keeps the semicolon,
    // DefaultQueueName drops it.
    EXPECT_EQ(size, 6u);
    PrfQueryProfileString(HINI_USERPROFILE, "PM_SPOOLER", "QUEUE", nullptr, value, sizeof value);
    EXPECT_STREQ(value, "beta;");
    char name[200];
    ASSERT_TRUE(DefaultQueueName(name, sizeof name));
    EXPECT_STREQ(name, "beta");

    // Page sizes in twips from the queues' media.
    LONG cx = 0, cy = 0;
    ASSERT_TRUE(QueryPageSize(&q[0], &cx, &cy));
    EXPECT_EQ(cx, 8.5 * 1440);
    EXPECT_EQ(cy, 11 * 1440);
    // An option stored in the driver data overrides the queue's default medium, so the same record
    // now yields A3 instead of Letter. A3 is about 16838 x 23811 twips.
    ASSERT_TRUE(SplSetJobOption(q[0].pDriverData, "media", "iso_a3_297x420mm"));
    ASSERT_TRUE(QueryPageSize(&q[0], &cx, &cy));
    EXPECT_NEAR(cx, 297 / 25.4 * 1440, 30);  // within half a millimetre
    EXPECT_NEAR(cy, 420 / 25.4 * 1440, 30);
}

TEST_F(Printing, PagesStayWithinThePelLimit) {
    const struct {
        double w, h;
        LONG dpi, expected;
    } cases[] = {
        {8.27, 11.69, 600, 600},                // A4 fits at 600 dpi
        {11.69, 16.54, 300, 300},               // A3 at 300
        {11.69, 16.54, 600, 589},               // A3 at 600 is above 2^26 pels
        {11.69, 16.54, 1200, 589},
    };
    for (const auto& c : cases) {
        LONG x = c.dpi, y = c.dpi;
        // x and y go in as the wished resolution and come back lowered where the page would exceed
        // the limit. A3 at 589 dpi is 6885 x 9742 = 67,073,670 pels, just under 2^26 = 67,108,864.
        SplFitResolution(c.w, c.h, &x, &y);
        EXPECT_EQ(x, c.expected) << c.w << " x " << c.h << " at " << c.dpi;
        EXPECT_EQ(y, c.expected);
        EXPECT_LE(std::lround(c.w * x) * std::lround(c.h * y), 1L << 26);
        LONG more = x + 1;
        // Where the resolution was lowered it must be the largest that fits: at 590 dpi A3 has
        // 6897 x 9759 = 67,307,823 pels, which is too many. An unlowered one may have room to
        // spare.
        if (x < c.dpi) {
            EXPECT_GT(std::lround(c.w * more) * std::lround(c.h * more), 1L << 26);
        }
    }
}

TEST_F(Printing, DialogListsBothQueuesWithTheDefaultSelected) {
    Run([&](HWND dlg) {
        EXPECT_EQ(Items(dlg, IDC_FILELIST), (std::vector<std::string>{"Alpha Printer", "beta"}));
        EXPECT_EQ(Selected(dlg, IDC_FILELIST), 1);
        EXPECT_EQ(Text(dlg, IDC_PRINT_QUEUE), "beta");
        // The A4 sheet of beta is 595 x 842 points, and 595 / 72 = 8.264, which is why the width
        // reads 8.26 and not 8.27.
        EXPECT_EQ(Text(dlg, IDC_PRINT_PAGESIZE), " 8.26'' x 11.69''");
        // 160 x 100 pels at 144 per inch, centred, undistorted.
        EXPECT_EQ(Text(dlg, IDC_PRINT_WIDTH), " 1.111");
        EXPECT_EQ(Text(dlg, IDC_PRINT_HEIGHT), " 0.694");
        // Half of what the picture leaves of the width: (8.264 - 1.111) / 2 = 3.576.
        EXPECT_NEAR(Field(dlg, IDC_PRINT_LEFT), (595 / 72.0 - 1.1111) / 2, 0.002);
        EXPECT_EQ(Text(dlg, IDC_PRINT_LEFT), Text(dlg, IDC_PRINT_RIGHT));
        EXPECT_EQ(Text(dlg, IDC_PRINT_TOP), Text(dlg, IDC_PRINT_BASE));
        EXPECT_EQ(Text(dlg, IDC_PRINT_DISTORTION), "0");
        EXPECT_TRUE(PmQueryCheck(WinWindowFromID(dlg, IDC_PRINT_FIXLEFT)));
        EXPECT_FALSE(WinIsWindowVisible(WinWindowFromID(dlg, IDC_PRINT_EPSFILE)));
        // Choosing the other queue reads its page.
        PmViewListSelect(WinWindowFromID(dlg, IDC_FILELIST), 0, TRUE);
        // The page size and fields are read only after the dialog has handled the selection.
        Pump();
        EXPECT_EQ(Text(dlg, IDC_PRINT_QUEUE), "Alpha Printer");
        EXPECT_EQ(Text(dlg, IDC_PRINT_PAGESIZE), " 8.50'' x 11.00''");
        EXPECT_NEAR(Field(dlg, IDC_PRINT_LEFT), (8.5 - 1.1111) / 2, 0.002);
    });
    // The queue's name is remembered, not the description shown in the list, and it is kept
    // although the dialog was cancelled.
    EXPECT_STREQ(rememberedQueue, "alpha");
    EXPECT_EQ(queueList, nullptr);  // released with the dialog
}

// Per direction the fixed item keeps its value, the edited field takes the
// input and the third quantity absorbs the change.
TEST_F(Printing, FieldEditsFollowTheFixedItem) {
    // One edit in one direction with the layout expected after it, in inches. The other
    // direction's three values are -1.
    struct Case {
        ULONG fix, field;
        const char* typed;
        double left, right, width;  // horizontal cases
        double top, base, height;   // vertical cases (-1: not checked)
    };
    // Letter page (alpha), picture 1.111 x 0.694: left = right = 3.694,
    // top = base = 5.153.
    const double L = (8.5 - 160 / 144.0) / 2, T = (11 - 100 / 144.0) / 2, IW = 160 / 144.0, IH = 100 / 144.0;
    // Left, width and right always add up to the page width, and top, height and base to its
    // height. With the right margin fixed, 1.5 typed on the left keeps right at 3.694 and makes
    // the width 8.5 - 3.694 - 1.5 = 3.306. Typing into the fixed item itself changes nothing.
    const Case cases[] = {
        {IDC_PRINT_FIXLEFT, IDC_PRINT_LEFT, "1.5", L, L, IW, -1, -1, -1},
        {IDC_PRINT_FIXRIGHT, IDC_PRINT_LEFT, "1.5", 1.5, L, 8.5 - L - 1.5, -1, -1, -1},
        {IDC_PRINT_FIXWIDTH, IDC_PRINT_LEFT, "1.5", 1.5, 8.5 - 1.5 - IW, IW, -1, -1, -1},
        {IDC_PRINT_FIXRIGHT, IDC_PRINT_RIGHT, "1.5", L, L, IW, -1, -1, -1},
        {IDC_PRINT_FIXLEFT, IDC_PRINT_RIGHT, "1.5", L, 1.5, 8.5 - L - 1.5, -1, -1, -1},
        {IDC_PRINT_FIXWIDTH, IDC_PRINT_RIGHT, "1.5", 8.5 - 1.5 - IW, 1.5, IW, -1, -1, -1},
        {IDC_PRINT_FIXWIDTH, IDC_PRINT_WIDTH, "4", L, L, IW, -1, -1, -1},
        {IDC_PRINT_FIXLEFT, IDC_PRINT_WIDTH, "4", L, 8.5 - L - 4, 4, -1, -1, -1},
        {IDC_PRINT_FIXRIGHT, IDC_PRINT_WIDTH, "4", 8.5 - L - 4, L, 4, -1, -1, -1},
        {IDC_PRINT_FIXTOP, IDC_PRINT_TOP, "2", -1, -1, -1, T, T, IH},
        {IDC_PRINT_FIXBASE, IDC_PRINT_TOP, "2", -1, -1, -1, 2, T, 11 - T - 2},
        {IDC_PRINT_FIXHEIGHT, IDC_PRINT_TOP, "2", -1, -1, -1, 2, 11 - 2 - IH, IH},
        {IDC_PRINT_FIXBASE, IDC_PRINT_BASE, "2", -1, -1, -1, T, T, IH},
        {IDC_PRINT_FIXTOP, IDC_PRINT_BASE, "2", -1, -1, -1, T, 2, 11 - T - 2},
        {IDC_PRINT_FIXHEIGHT, IDC_PRINT_BASE, "2", -1, -1, -1, 11 - 2 - IH, 2, IH},
        {IDC_PRINT_FIXHEIGHT, IDC_PRINT_HEIGHT, "3", -1, -1, -1, T, T, IH},
        {IDC_PRINT_FIXTOP, IDC_PRINT_HEIGHT, "3", -1, -1, -1, T, 11 - T - 3, 3},
        {IDC_PRINT_FIXBASE, IDC_PRINT_HEIGHT, "3", -1, -1, -1, 11 - T - 3, T, 3},
    };
    // The expected values are worked out for Letter, so alpha is made both the remembered queue
    // and the scheduler's default before the dialogs open.
    strcpy(rememberedQueue, "alpha");
    cups->Run("lpadmin -d alpha");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.field) + " with " + std::to_string(c.fix) + " fixed");
        Run([&](HWND dlg) {
            // The item is fixed before the typing, as it decides which quantity gives way. Each
            // opening starts from the centred layout again, so the cases do not build on each
            // other.
            Click(dlg, c.fix);
            Type(dlg, c.field, c.typed);
            const PrintLayout& p = printLayout;
            if (c.left >= 0) {
                EXPECT_NEAR(p.left, c.left, 1e-9);
                EXPECT_NEAR(p.right, c.right, 1e-9);
                EXPECT_NEAR(p.imageW, c.width, 1e-9);
            } else {
                EXPECT_NEAR(p.top, c.top, 1e-9);
                EXPECT_NEAR(p.base, c.base, 1e-9);
                EXPECT_NEAR(p.imageH, c.height, 1e-9);
            }
            // The fields show what the layout holds, typed into the fixed one or not.
            EXPECT_NEAR(Field(dlg, c.field), c.field == IDC_PRINT_LEFT    ? p.left
                                             : c.field == IDC_PRINT_RIGHT ? p.right
                                             : c.field == IDC_PRINT_WIDTH ? p.imageW
                                             : c.field == IDC_PRINT_TOP   ? p.top
                                             : c.field == IDC_PRINT_BASE  ? p.base
                                                                          : p.imageH,
                        0.0006);
        });
    }
    // A size no sheet has is not taken.
    Run([&](HWND dlg) {
        // The base is still fixed from the last case, so a top that was taken would show in the
        // height; that is why imageH is compared as well.
        PrintLayout before = printLayout;
        Type(dlg, IDC_PRINT_TOP, "1e30");
        Type(dlg, IDC_PRINT_BASE, "nan");
        EXPECT_EQ(printLayout.top, before.top);
        EXPECT_EQ(printLayout.base, before.base);
        EXPECT_EQ(printLayout.imageH, before.imageH);
    });
    // The scheduler is shared, and other tests count on beta being its default.
    cups->Run("lpadmin -d beta");
    // The fixed items are kept for the next opening.
    Run([&](HWND dlg) {
        // Base and right were the items fixed by the last vertical and the last horizontal case.
        EXPECT_TRUE(PmQueryCheck(WinWindowFromID(dlg, IDC_PRINT_FIXBASE)));
        EXPECT_TRUE(PmQueryCheck(WinWindowFromID(dlg, IDC_PRINT_FIXRIGHT)));
    });
}

TEST_F(Printing, AspectCentreLandscapeAndEps) {
    // Twice as wide as high, so the undistorted height is half the width.
    InstallPicture(200, 100);
    Run([&](HWND dlg) {
        Click(dlg, IDC_PRINT_FIXTOP);
        Type(dlg, IDC_PRINT_HEIGHT, "3");
        EXPECT_NE(Text(dlg, IDC_PRINT_DISTORTION), "0");
        answers = {MBID_YES};
        Press(dlg, IDC_PRINT_ASPECT);
        ASSERT_FALSE(boxes.empty());
        EXPECT_EQ(boxes.back().title, "Fix Aspect Ratio");
        EXPECT_EQ(boxes.back().text, "Keep width fixed");
        // Yes keeps the width and fits the height to it: 200 / 144 = 1.389 inches gives 0.694. The
        // margins must take up the difference, which the sum on the next line checks.
        EXPECT_NEAR(printLayout.imageH, printLayout.imageW / 2, 1e-9);
        EXPECT_NEAR(printLayout.top + printLayout.imageH + printLayout.base, printLayout.pageH, 1e-9);
        EXPECT_EQ(Text(dlg, IDC_PRINT_DISTORTION), "0");
        Type(dlg, IDC_PRINT_LEFT, "0.25");
        Press(dlg, IDC_PRINT_CENTER);
        EXPECT_NEAR(printLayout.left, printLayout.right, 1e-9);
        EXPECT_NEAR(printLayout.top, printLayout.base, 1e-9);

        Click(dlg, IDC_PRINT_LANDSCAPE);
        EXPECT_EQ(Text(dlg, IDC_PRINT_PAGESIZE), "11.69'' x  8.26''");
        SWP before;
        WinQueryWindowPos(dlg, &before);
        Click(dlg, IDC_PRINT_EPS);
        // EPS mode has a Letter page of its own instead of the queue's A4, and landscape stays on
        // across the switch. Leaving the mode brings back beta and its page.
        EXPECT_EQ(Text(dlg, IDC_PRINT_PAGESIZE), "11.00'' x  8.50''");
        EXPECT_EQ(Text(dlg, IDC_PRINT_QUEUE), "EPS File");
        EXPECT_TRUE(WinIsWindowVisible(WinWindowFromID(dlg, IDC_PRINT_EPSFILE)));
        EXPECT_FALSE(WinIsWindowEnabled(WinWindowFromID(dlg, IDC_FILELIST)));
        SWP full;
        WinQueryWindowPos(dlg, &full);
        // Outside EPS mode the dialog has nine tenths of its full height; switching the mode on
        // makes it grow to the full one.
        EXPECT_EQ(before.cy, (LONG)(0.9 * full.cy));
        Click(dlg, IDC_PRINT_LANDSCAPE);
        EXPECT_EQ(Text(dlg, IDC_PRINT_PAGESIZE), " 8.50'' x 11.00''");
        Click(dlg, IDC_PRINT_EPS);
        Pump();
        EXPECT_EQ(Text(dlg, IDC_PRINT_PAGESIZE), " 8.26'' x 11.69''");
        EXPECT_EQ(Text(dlg, IDC_PRINT_QUEUE), "beta");
        EXPECT_TRUE(WinIsWindowEnabled(WinWindowFromID(dlg, IDC_FILELIST)));
    });
}

// The picture as ghostscript draws the job: inside its rectangle the
// blocks of the picture (PSNR >= 30 dB), white everywhere around it.
// rect is in pels from the top left; turned: the picture lies turned
// counter-clockwise in it.
void ExpectPicture(const Raster& r, double x0, double y0, double x1, double y1, bool turned) {
    double sum = 0;
    long count = 0, notWhite = 0;
    for (int y = 0; y < r.h; y++)
        for (int x = 0; x < r.w; x++) {
            // Pels are judged by their centres, so the result does not hang on which edge of a pel
            // a boundary touches.
            double cx = x + 0.5, cy = y + 0.5;
            const unsigned char* px = r.At(x, y);
            // From 2 pels outside the edge to 1 pel inside it nothing is checked, since rounding
            // and smoothing there can mix the picture with white. Beyond that band a single
            // channel below 250 makes a pel count as not white.
            if (cx < x0 - 2 || cx > x1 + 2 || cy < y0 - 2 || cy > y1 + 2) {
                notWhite += px[0] < 250 || px[1] < 250 || px[2] < 250;
                continue;
            }
            if (cx < x0 + 1 || cx > x1 - 1 || cy < y0 + 1 || cy > y1 - 1) continue;
            // Position within the rectangle as fractions from 0 to 1, which makes the check
            // independent of the printed size.
            double u = (cx - x0) / (x1 - x0), v = (cy - y0) / (y1 - y0);
            int sx, sy;
            if (turned) {  // the picture's top runs down the left side
                // Near the lower left corner u is about 0 and v about 1, which gives sx = 0 and sy
                // = 0: the picture's top left corner lies there. Going up the left side runs along
                // its top row.
                sx = (int)((1 - v) * PicW);
                sy = (int)(u * PicH);
            } else {
                sx = (int)(u * PicW);
                sy = (int)(v * PicH);
            }
            uchar want[3];
            // The clamp keeps a coordinate that rounds up to 160 or 100 inside the last block.
            BlockColour(std::min(sx, PicW - 1), std::min(sy, PicH - 1), want);
            for (int k = 0; k < 3; k++) sum += (px[k] - want[k]) * (px[k] - want[k]);
            count += 3;
        }
    // Fails when the rectangle misses the raster or is too small to have an inside, and guards the
    // division below.
    ASSERT_GT(count, 0);
    double mse = sum / count;
    // 30 dB allows a mean squared error of 65, about 8 levels of 255 per channel. An exact match
    // would divide by zero and is set to 99.
    double psnr = mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
    EXPECT_GE(psnr, 30.0);
    EXPECT_EQ(notWhite, 0);
}

TEST_F(Printing, PrintSendsAJobThatLandsOnThePageWhereTheDialogSaid) {
    ULONG result = Run([&](HWND dlg) {
        Type(dlg, IDC_PRINT_WIDTH, "4");
        answers = {MBID_YES};
        Press(dlg, IDC_PRINT_ASPECT);  // height 2.5
        // With the width fixed, typing the left margin moves the picture instead of resizing it;
        // likewise the height before the top margin.
        Click(dlg, IDC_PRINT_FIXWIDTH);
        Type(dlg, IDC_PRINT_LEFT, "1");
        Click(dlg, IDC_PRINT_FIXHEIGHT);
        Type(dlg, IDC_PRINT_TOP, "2");
        Press(dlg, DID_OK);
    });
    EXPECT_EQ(result, 1u);
    // The aspect question is the only box expected; the text of another one, such as a print
    // error, is shown in the failure.
    for (const Box& b : boxes) EXPECT_EQ(b.title, "Fix Aspect Ratio") << b.text;
    // The job is printed by the scheduler after the dialog has closed, so the output file may be
    // read only once the jobs are done.
    ASSERT_TRUE(cups->WaitForJobs());
    Raster r;
    ASSERT_TRUE(cupstest::Render(cups->Out("beta"), 100, &r)) << ReadFile(cups->dir + "/log/error_log");
    EXPECT_NEAR(r.w, 827, 1);  // the A4 page of the default queue
    EXPECT_NEAR(r.h, 1169, 1);
    // At 100 pels per inch the margins 1 and 2 and the size 4 x 2.5 give 100 to 500 across and 200
    // to 450 down.
    ExpectPicture(r, 100, 200, 500, 450, false);
    // The working image is as it was.
    EXPECT_EQ(image.width, PicW);
    EXPECT_EQ(image.height, PicH);
}

TEST_F(Printing, LandscapeTurnsThePictureCounterClockwiseAndKeepsTheMargins) {
    // A copy of the pels, to show at the end that turning the picture for the page left the
    // working image alone.
    std::vector<uchar> before(image.pixels, image.pixels + PicW * PicH);
    ULONG result = Run([&](HWND dlg) {
        PmViewListSelect(WinWindowFromID(dlg, IDC_FILELIST), 0, TRUE);  // alpha, letter
        Pump();
        Click(dlg, IDC_PRINT_LANDSCAPE);
        Type(dlg, IDC_PRINT_WIDTH, "4");
        answers = {MBID_YES};
        Press(dlg, IDC_PRINT_ASPECT);  // height 2.5
        Click(dlg, IDC_PRINT_FIXWIDTH);
        Type(dlg, IDC_PRINT_LEFT, "1");
        Click(dlg, IDC_PRINT_FIXHEIGHT);
        Type(dlg, IDC_PRINT_TOP, "0.5");
        Press(dlg, DID_OK);
    });
    EXPECT_EQ(result, 1u);
    ASSERT_TRUE(cups->WaitForJobs());
    Raster r;
    ASSERT_TRUE(cupstest::Render(cups->Out("alpha"), 100, &r));
    // The sheet itself stays portrait; only the picture is turned. Its 4 inches of width run up
    // the sheet and its 2.5 of height across it.
    EXPECT_EQ(r.w, 850);
    EXPECT_EQ(r.h, 1100);
    // Turned clockwise to read, the sheet's top is the page's left edge
    // (0.5 in) and its left edge the page's base (1 in).
    ExpectPicture(r, 50, 1100 - 100 - 400, 50 + 250, 1100 - 100, true);
    EXPECT_EQ(std::vector<uchar>(image.pixels, image.pixels + PicW * PicH), before);
}

TEST_F(Printing, JobPropertiesComeFromTheQueueAndReachTheJob) {
    std::vector<std::string> media, colours;
    ULONG result = Run(
        [&](HWND dlg) {
            // Entering a list item opens the job properties, and the second callback runs inside
            // this call. The page size read afterwards is the one chosen there.
            PmViewListEnter(WinWindowFromID(dlg, IDC_FILELIST));  // beta, A4
            Pump();
            EXPECT_EQ(Text(dlg, IDC_PRINT_PAGESIZE), " 8.50'' x 14.00''");
            Press(dlg, DID_OK);
        },
        [&](HWND job) {
            media = Items(job, IDC_JOB_MEDIA);
            colours = Items(job, IDC_JOB_COLOR);
            EXPECT_EQ(Text(job, IDC_JOB_MEDIA).substr(0, 2), "A4");
            LONG legal = IndexOf(job, IDC_JOB_MEDIA, "Legal");
            // A failed ASSERT leaves only this callback. Run still cancels the job dialog, so the
            // test goes on to its end and does not hang.
            ASSERT_GE(legal, 0);
            PmViewListSelect(WinWindowFromID(job, IDC_JOB_MEDIA), legal, TRUE);
            LONG mono = IndexOf(job, IDC_JOB_COLOR, "Monochrome");
            ASSERT_GE(mono, 0);
            PmViewListSelect(WinWindowFromID(job, IDC_JOB_COLOR), mono, TRUE);
            Press(job, DID_OK);
        });
    EXPECT_EQ(result, 1u);
    EXPECT_GE(media.size(), 10u);
    EXPECT_EQ(colours, (std::vector<std::string>{"Monochrome", "Color"}));
    ASSERT_TRUE(cups->WaitForJobs());
    std::string job = ReadFile(cups->Out("beta"));
    // The queue's output is PostScript and can be searched as text. Legal is 8.5 x 14 inches, 612
    // x 1008 points, and at 50 pels per inch 425 x 700.
    EXPECT_NE(job.find("/PageSize [612.00 1008.00]"), std::string::npos);
    Raster r;
    ASSERT_TRUE(cupstest::Render(cups->Out("beta"), 50, &r));
    EXPECT_EQ(r.w, 425);
    EXPECT_EQ(r.h, 700);
}

TEST_F(Printing, EpsModeWritesWhatTheConverterWrites) {
    // The same picture for both: written as GIF and loaded the way the converter reads it.
    SaveSource src = {image.pixels, image.width, image.height, &image.colormap, image.colorCount};
    // Dos and File give the same file in two spellings, one for the program's own functions, the
    // other for the shell and ReadFile.
    ASSERT_EQ(WriteImageAs(Dos("pic.gif").c_str(), FMT_GIF, COLOR_FULL, 1, &src), 0);
    snprintf(currentFile, sizeof currentFile, "%s", Dos("pic.gif").c_str());
    FreeImageBuffer(image.pixels);
    // InstallPicture frees whatever pointer it finds here, so a freed buffer must not stay in it.
    image.pixels = nullptr;
    DetectAndLoad();
    ASSERT_FALSE(lastLoadFailed);
    ULONG result = Run([&](HWND dlg) {
        Click(dlg, IDC_PRINT_EPS);
        WinSetDlgItemText(dlg, IDC_PRINT_EPSFILE, Dos("dialog.eps").c_str());
        Press(dlg, DID_OK);
    });
    EXPECT_EQ(result, 1u);
    std::string cmd = std::string(PIXORAN_BINARY_DIR "/pixoran-convert -q -f eps '") + File("pic.gif") + "' '" +
                      File("convert.eps") + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
    // Blanks out the title comment, which may differ between the two files, up to its line end;
    // everything else must match byte for byte.
    auto withoutTitle = [](std::string s) {
        size_t at = s.find("%%Title:");
        if (at != std::string::npos) s.erase(at, s.find('\n', at) - at);
        return s;
    };
    std::string dialog = ReadFile(File("dialog.eps")), convert = ReadFile(File("convert.eps"));
    // Without this two missing files would compare as equal.
    ASSERT_FALSE(dialog.empty());
    EXPECT_EQ(withoutTitle(dialog), withoutTitle(convert));

    // An existing file is overwritten only when the user agrees.
    answers = {MBID_NO};
    result = Run([&](HWND dlg) {
        Click(dlg, IDC_PRINT_EPS);
        WinSetDlgItemText(dlg, IDC_PRINT_EPSFILE, Dos("dialog.eps").c_str());
        Press(dlg, DID_OK);
        // A refused overwrite leaves the dialog open, so the second name is tried in the same run.
        // In the end Run cancels it, hence the result 0 and the unchanged file.
        ASSERT_FALSE(boxes.empty());
        EXPECT_EQ(boxes.back().title, "Save File Warning");
        EXPECT_EQ(boxes.back().text, "File exists, overwrite?");
        WinSetDlgItemText(dlg, IDC_PRINT_EPSFILE, Dos("no-such-dir\\x.eps").c_str());
        Press(dlg, DID_OK);
        EXPECT_EQ(boxes.back().title, "Save File Error");
        EXPECT_EQ(boxes.back().text, "Invalid File Name");
    });
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(ReadFile(File("dialog.eps")), dialog);
}

TEST_F(Printing, ConverterPrintsOnTheNamedOrDefaultQueueWithJobOptions) {
    SaveSource src = {image.pixels, image.width, image.height, &image.colormap, image.colorCount};
    ASSERT_EQ(WriteImageAs(Dos("pic.gif").c_str(), FMT_GIF, COLOR_FULL, 1, &src), 0);
    std::string convert = PIXORAN_BINARY_DIR "/pixoran-convert";
    std::string pic = " '" + File("pic.gif") + "'";
    ASSERT_EQ(system((convert + " --print alpha -o media=Legal" + pic).c_str()), 0);
    ASSERT_EQ(system((convert + " --print" + pic).c_str()), 0);
    ASSERT_TRUE(cups->WaitForJobs());
    Raster r;
    ASSERT_TRUE(cupstest::Render(cups->Out("alpha"), 50, &r));
    EXPECT_EQ(r.h, 700);  // legal
    double w = PicW / 144.0 * 50, h = PicH / 144.0 * 50;
    // Centred at its natural size: 160 pels at 144 per inch are 55.6 at 50, so the picture runs
    // from 184.7 to 240.3 across the sheet.
    ExpectPicture(r, (425 - w) / 2, (700 - h) / 2, (425 + w) / 2, (700 + h) / 2, false);
    ASSERT_TRUE(cupstest::Render(cups->Out("beta"), 50, &r));
    EXPECT_EQ(r.h, 585);  // the default queue's A4
    // A picture wider than the sheet is made smaller, a quarter of an inch from its edges.
    InstallPicture(2000, 1000);
    // src holds pointers and sizes of the old picture, whose buffer InstallPicture has freed, so
    // it is filled in again.
    src = {image.pixels, image.width, image.height, &image.colormap, image.colorCount};
    ASSERT_EQ(WriteImageAs(Dos("wide.gif").c_str(), FMT_GIF, COLOR_FULL, 1, &src), 0);
    ASSERT_EQ(system((convert + " --print=alpha '" + File("wide.gif") + "'").c_str()), 0);
    ASSERT_TRUE(cups->WaitForJobs());
    ASSERT_TRUE(cupstest::Render(cups->Out("alpha"), 50, &r));
    EXPECT_EQ(r.h, 550);  // letter
    // 2000 pels would be 13.9 inches. On Letter 8.5 - 2 * 0.25 = 8 inches remain, 400 pels from
    // 12.5 to 412.5, and the height of 200 is centred about 275.
    ExpectPicture(r, 12.5, 275 - 100, 412.5, 275 + 100, false);
    // The exit status tells the errors apart: 3 for an unknown queue, 2 for job options given
    // without --print.
    EXPECT_EQ(WEXITSTATUS(system((convert + " -q --print=nosuch" + pic + " 2>/dev/null").c_str())), 3);
    EXPECT_EQ(WEXITSTATUS(system((convert + " -o media=A4" + pic + " out.gif 2>/dev/null").c_str())), 2);
}

// A scheduler that went away while the dialog was up: the job is refused
// with CUPS's own message, the picture and the dialog stay.
TEST_F(Printing, AStoppedSchedulerGivesItsMessageAndLosesNothing) {
    // A scheduler of its own, because stopping the shared one would take it from the other tests.
    Scheduler gone;
    START_SCHEDULER(gone);
    std::vector<uchar> before(image.pixels, image.pixels + PicW * PicH);
    bool stillOpen = false;
    ULONG result = Run([&](HWND dlg) {
        EXPECT_EQ(Items(dlg, IDC_FILELIST).size(), 2u);
        Click(dlg, IDC_PRINT_LANDSCAPE);
        double left = printLayout.left, top = printLayout.top;
        // Stopped only after the dialog has listed the queues, so the failure comes when the job
        // is sent.
        gone.Stop();
        Press(dlg, DID_OK);
        // Must be read here: once the callback returns, Run cancels the dialog.
        stillOpen = PmQueryModal(dlg);
        EXPECT_EQ(printLayout.left, left);
        EXPECT_EQ(printLayout.top, top);
    });
    EXPECT_EQ(result, 0u);
    EXPECT_TRUE(stillOpen);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "Print Job Error");
    // CUPS's own text follows the scheduler's address.
    const std::string prefix = "The job \"Pixoran print\" was not printed on beta: the print scheduler (" +
                               gone.socket + ") cannot be reached: ";
    EXPECT_EQ(boxes[0].text.substr(0, prefix.size()), prefix);
    EXPECT_GT(boxes[0].text.size(), prefix.size() + 3) << boxes[0].text;
    EXPECT_EQ(std::vector<uchar>(image.pixels, image.pixels + PicW * PicH), before);
    // Turns CUPS back to the shared scheduler.
    cups->Use();
}

TEST_F(Printing, WithoutQueuesTheDialogSaysSoAndEpsStillWorks) {
    setenv("CUPS_SERVER", (dir + "/no-scheduler.sock").c_str(), 1);
    // A null name makes CUPS drop the server it holds and take CUPS_SERVER from the environment
    // again. The path names a socket that does not exist.
    cupsSetServer(nullptr);
    strcpy(rememberedQueue, "beta");
    ULONG result = Run([&](HWND dlg) {
        EXPECT_TRUE(Items(dlg, IDC_FILELIST).empty());
        EXPECT_EQ(Text(dlg, IDC_PRINT_QUEUE), "No printer is set up");
        // With no queue to ask, the page falls back to Letter.
        EXPECT_EQ(Text(dlg, IDC_PRINT_PAGESIZE), " 8.50'' x 11.00''");
        // OK without a printer brings one message and leaves the dialog open, so the same run can
        // go on to EPS mode.
        Press(dlg, DID_OK);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].title, "Pixoran Printing");
        Click(dlg, IDC_PRINT_EPS);
        WinSetDlgItemText(dlg, IDC_PRINT_EPSFILE, Dos("none.eps").c_str());
        Press(dlg, DID_OK);
    });
    EXPECT_EQ(result, 1u);
    // The header line is 23 characters long, 24 with its line feed.
    EXPECT_EQ(ReadFile(File("none.eps")).substr(0, 24), "%!PS-Adobe-2.0 EPSF-2.0\n");
    EXPECT_STREQ(rememberedQueue, "beta");  // no default queue: kept
    cups->Use();
}

}  // namespace
