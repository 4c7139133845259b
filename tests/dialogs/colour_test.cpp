// The colour manipulations dialog inside the running program (no view),
// opened with Alt+C's command and driven through the responder: slider and
// spin couplings, Test in both modes, the colour operations, the FS dither
// and its cancel, the ways out and the snapshot file.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "app/program.h"
#include "core/display.h"
#include "core/program.h"
#include "dialogs/colour.h"
#include "dialogs/params.h"
#include "dialogs/snapshot.h"
#include "platform/pmdos.h"
#include "platform/pmhelp.h"
#include "platform/pmwin.h"
#include "platform/view.h"
#include "resources/pixoran_dlg.h"
#include "tests/dialogs/dialogs_support.h"
#include "tests/support/boxes.h"
#include "tests/support/pump.h"
#include "tests/support/scratch.h"

namespace {

using testsupport::boxes;
std::deque<ULONG> replies;  // answers to the next boxes; Yes (or OK) when empty
// The script runs while the dialog is starting and has to end it itself, with OK or Cancel.
// Without a script the dialog is cancelled.
std::function<void(HWND)> script;       // run when dialog 1400 starts
std::function<void(HWND)> reduceScript;  // run when dialog 700 starts

// The box is recorded before it is answered, so tests can check its text afterwards. Queued
// replies are used front first; with none left, the low four bits of the style, which hold the
// button set, choose between Yes and OK.
ULONG AnswerBox(PCSZ text, PCSZ title, ULONG style, void*) {
    testsupport::RecordBox(text, title, style);
    if (!replies.empty()) {
        ULONG r = replies.front();
        replies.pop_front();
        return r;
    }
    return (style & 0xF) == MB_YESNO ? MBID_YES : MBID_OK;
}

// Dialogs without a script, such as Reduce Colors when reduceScript is empty, get a posted Cancel.
// Posting lets the dialog finish starting before the message is handled.
void StartDialog(HWND dlg, ULONG id, void*) {
    if (id == DLG_COLORS && script) {
        script(dlg);
        // A failed assertion leaves the script early: end the dialog anyway,
        // after stopping a dither that still runs (Cancel waits for it).
        if (::testing::Test::HasFatalFailure()) {
            HWND stop = WinWindowFromID(dlg, IDC_CLR_CANCELDITHER);
            if (WinIsWindowVisible(stop)) {
                PmViewClick(stop);
                testsupport::PumpUntil([stop] { return !WinIsWindowVisible(stop); }, 120000);
            }
            WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPVOID);
        }
    }
    else if (id == DLG_REDUCECOLORS && reduceScript) reduceScript(dlg);
    else WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPVOID);
}
// Kept at namespace scope so that the address given out in SetUp stays valid until TearDown clears
// it.
const PMRESPONDER responder = {AnswerBox, nullptr, nullptr, nullptr, nullptr, StartDialog};

using testsupport::PumpUntil;
using testsupport::quitSeen;
void Pump() { testsupport::DispatchQueued(); }

// ---- Input as the view gives it

HWND Item(HWND dlg, USHORT id) { return WinWindowFromID(dlg, id); }
// Clicks as a user would, then dispatches what the click queued, so the effect can be checked as
// soon as this returns.
void Press(HWND dlg, USHORT id) {
    PmViewClick(Item(dlg, id));
    Pump();
}
// Sent straight to the dialog procedure, past the button itself. It therefore also arrives when
// the button is disabled, which the FS dither test uses to try Cancel during a run.
void Command(HWND dlg, USHORT id) { WinSendMsg(dlg, WM_COMMAND, MPFROMSHORT(id), MPFROM2SHORT(CMDSRC_PUSHBUTTON, TRUE)); }
// Nothing is pumped here. Callers read the spin button right afterwards, so the coupling has to
// happen within this call.
void Drag(HWND dlg, USHORT slider, LONG pos) { PmViewSlider(Item(dlg, slider), pos, TRUE); }
// Typing alone is not enough: the end of spinning is what checks the range and moves the slider.
void TypeAndEnd(HWND dlg, USHORT spin, const char* text) {
    PmViewTextEdited(Item(dlg, spin), text);
    PmViewSpinEnd(Item(dlg, spin));
}
LONG Spin(HWND dlg, USHORT id) { return QuerySpinValue(dlg, id); }
LONG Arm(HWND dlg, USHORT id) {
    LONG pos = 0, inc = 0;
    PmQuerySlider(Item(dlg, id), &pos, &inc);
    return pos;
}
bool DynamicChecked(HWND dlg) { return PmQueryCheck(Item(dlg, IDC_CLR_DYNAMIC)) == 1; }
bool Visible(HWND dlg, USHORT id) { return WinIsWindowVisible(Item(dlg, id)); }
bool Enabled(HWND dlg, USHORT id) { return WinIsWindowEnabled(Item(dlg, id)); }
// The buffer starts empty, so a window whose text cannot be read gives an empty string.
std::string Title(HWND hwnd) {
    char buf[256] = "";
    WinQueryWindowText(hwnd, sizeof buf, buf);
    return buf;
}

// ---- The picture

struct Picture {
    std::vector<uchar> pixels;
    Colormap map;
    int count;
};

// Takes a deep copy of the global image, so it can still be compared after the dialog has replaced
// or rewritten the pixel buffer.
Picture Current() {
    Picture p;
    p.pixels.assign(image.pixels, image.pixels + (size_t)image.width * image.height);
    p.map = image.colormap;
    p.count = image.colorCount;
    return p;
}

// Compares 256 map entries whatever the colour count is, so a stray write beyond the count shows
// up too. The pixels go through EXPECT_TRUE to keep a failure from printing both whole vectors.
void ExpectSame(const Picture& a, const Picture& b) {
    EXPECT_EQ(a.count, b.count);
    EXPECT_EQ(memcmp(a.map.red, b.map.red, 256), 0);
    EXPECT_EQ(memcmp(a.map.green, b.map.green, 256), 0);
    EXPECT_EQ(memcmp(a.map.blue, b.map.blue, 256), 0);
    EXPECT_TRUE(a.pixels == b.pixels);
}

// Eight colours: red, grey, green, magenta (hue 300), a dark blue-grey,
// white, black and an orange.
const uchar kColors[8][3] = {{255, 0, 0},    {128, 128, 128}, {0, 255, 0},     {255, 0, 255},
                             {10, 20, 30},   {255, 255, 255}, {0, 0, 0},       {200, 100, 50}};
// Indices into kColors, in the same order; InstallPicture puts the colours at these places in the
// map.
enum { kRed, kGrey, kGreen, kMagenta, kDark, kWhite, kBlack, kOrange };

// Replaces the program's global picture, which owns its buffer: the old one is freed before the
// new one takes its place. The program has to be started first, since the palette and the display
// are refreshed as well.
void InstallPicture(int w, int h) {
    uchar* px = AllocImageBuffer(w, h, 1);
    ASSERT_NE(px, nullptr);
    // Blocks of 4 x 3 pixels step through the eight colours. The pixel at x = 9, y = 7 gets 2 + 2
    // = 4, the dark blue-grey.
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) px[y * w + x] = (uchar)((x / 4 + y / 3) % 8);
    FreeImageBuffer(image.pixels);
    image.pixels = px;
    image.width = w;
    image.height = h;
    memset(&image.colormap, 0x5A, sizeof image.colormap);  // beyond the count: anything
    for (int i = 0; i < 8; i++) {
        image.colormap.red[i] = kColors[i][0];
        image.colormap.green[i] = kColors[i][1];
        image.colormap.blue[i] = kColors[i][2];
    }
    image.colorCount = 8;
    // Built after the colours are in the map and before the refresh, so that the display is drawn
    // with matching colours.
    currentPalette = BuildPalette(image.colormap.red, image.colormap.green, image.colormap.blue, image.colorCount,
                                  PaletteNormal);
    RefreshDisplay();
}

// A directory that cannot be opened gives an empty list, the same as an empty one. The order is
// whatever readdir returns.
std::vector<std::string> Files(const std::string& dir) {
    std::vector<std::string> out;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) out.push_back(e->d_name);
        closedir(d);
    }
    return out;
}

// A missing file and an empty file both give an empty vector. The character is kept in an int so
// that byte 0xFF differs from EOF.
std::vector<uchar> ReadFile(const std::string& path) {
    std::vector<uchar> out;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return out;
    int c;
    while ((c = fgetc(f)) != EOF) out.push_back((uchar)c);
    fclose(f);
    return out;
}

// Starts the whole program in a scratch directory for each test and closes it afterwards. Tests
// reach the dialog through Open and compare the picture with the one kept in before.
class ColourDialog : public ::testing::Test {
protected:
    testsupport::ScratchDir scratch{"pixoran-colour"};  // removed with all in it
    std::string dir, temp;
    void SetUp() override {
        dlgtest::DriveDRoot();  // the drive mapping of this suite comes before any path call
        dir = scratch.path;
        temp = dir + "/temp";
        mkdir(temp.c_str(), 0700);
        // Set before the dialog can open, because the snapshot file goes to the directory named
        // here.
        setenv("TEMP", temp.c_str(), 1);
        boxes.clear();
        replies.clear();
        script = nullptr;
        reduceScript = nullptr;
        quitSeen = false;
        // This global outlives a dialog, so without the reset a test could start with "Dynamic"
        // switched on by the previous one.
        colorDynamic = false;
        // Installed before the program starts, so that boxes and dialogs appearing during the
        // start are answered as well.
        WinSetResponder(&responder);
        ASSERT_EQ(DosSetCurrentDir(PosixPathToDos(dir.c_str()).c_str()), (APIRET)NO_ERROR);
        // Static, as is argv, so the pointers handed to the program stay valid after SetUp
        // returns.
        static std::string program;
        program = dir + "/pixoran";
        static char* argv[] = {nullptr, nullptr};
        argv[0] = program.data();
        (void)!system(("cp '" PIXORAN_BINARY_DIR "/PIXORAN.HLP' '" + dir + "/'").c_str());
        ASSERT_TRUE(PixoranStart(1, argv));
        // The open dialog shown at the start is cancelled, leaving InstallPicture to supply the
        // picture.
        WinPostMsg(hwndOpen, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPVOID);
        Pump();
        InstallPicture(64, 48);
        before = Current();
        // Boxes from the start are dropped, so tests count just their own.
        boxes.clear();
    }
    void TearDown() override {
        // A test may have closed the program itself. Otherwise the close is posted and pumped
        // until the quit is seen, which has to come before PixoranFinish.
        if (!quitSeen) {
            WinPostMsg(hwndClient, WM_CLOSE, MPVOID, MPVOID);
            PumpUntil([] { return quitSeen; });
        }
        PixoranFinish();
        // Cleared after PixoranFinish, so boxes raised while closing still find an answer.
        WinSetResponder(nullptr);
        unsetenv("TEMP");
        // Drive 3 is C:. Moving out of the scratch directory matters because its member object
        // removes it once TearDown is over.
        DosSetDefaultDisk(3);
        DosSetCurrentDir("C:\\tmp");
    }
    // Alt+C's command, with the script run once the dialog is up.
    void Open(std::function<void(HWND)> s) {
        // Scripts capture the test's locals by reference, so they have to finish before Open
        // returns. The function stays in the global until the next Open or SetUp replaces it.
        script = std::move(s);
        WinSendMsg(hwndFrame, WM_COMMAND, MPFROMSHORT(CMD_COLOR_CENTER), MPFROM2SHORT(CMDSRC_ACCELERATOR, FALSE));
        Pump();
    }
    // What Cancel has to bring back. A test that installs another picture must take this again.
    Picture before;
};

// ---- Couplings

struct CouplingCase {
    const char* what;
    // The control that is operated: a slider when slider is true, otherwise a spin button.
    USHORT control;
    bool slider;       // drag the slider, else type into the spin button and end
    LONG arm;          // slider position dragged to
    const char* text;  // typed into the spin button
    // The pair read back afterwards. For a dragged slider, slider2 is the same control; for typed
    // text, spin is.
    USHORT spin, slider2;
    LONG wantSpin, wantArm;
};

TEST_F(ColourDialog, SlidersAndSpinButtonsMirrorEachOther) {
    // Colour and brightness shifts move 5 per step from arm 51, so 52 gives 5 and a typed 100 puts
    // the arm at 51 + 20 = 71. Hue moves 7.2 per step from arm 50, rounded away from zero: 51
    // gives 8 and 49 gives -8. Saturation and value move 2 per step, so arm 25 gives -50.
    const CouplingCase cases[] = {
        {"red arm at centre", IDC_CLR_RED, true, 51, "", IDC_CLR_REDSPIN, IDC_CLR_RED, 0, 51},
        {"red arm at left end", IDC_CLR_RED, true, 0, "", IDC_CLR_REDSPIN, IDC_CLR_RED, -255, 0},
        {"red arm at right end", IDC_CLR_RED, true, 102, "", IDC_CLR_REDSPIN, IDC_CLR_RED, 255, 102},
        {"bright arm one step right", IDC_CLR_BRIGHT, true, 52, "", IDC_CLR_BRIGHTSPIN, IDC_CLR_BRIGHT, 5, 52},
        {"hue arm one step right", IDC_CLR_HUE, true, 51, "", IDC_CLR_HUESPIN, IDC_CLR_HUE, 8, 51},
        {"hue arm one step left", IDC_CLR_HUE, true, 49, "", IDC_CLR_HUESPIN, IDC_CLR_HUE, -8, 49},
        {"hue arm at right end", IDC_CLR_HUE, true, 100, "", IDC_CLR_HUESPIN, IDC_CLR_HUE, 360, 100},
        {"hue arm at left end", IDC_CLR_HUE, true, 0, "", IDC_CLR_HUESPIN, IDC_CLR_HUE, -360, 0},
        {"sat arm at right end", IDC_CLR_SAT, true, 100, "", IDC_CLR_SATSPIN, IDC_CLR_SAT, 100, 100},
        {"value arm at 25", IDC_CLR_VALUE, true, 25, "", IDC_CLR_VALUESPIN, IDC_CLR_VALUE, -50, 25},
        {"green typed 100", IDC_CLR_GREENSPIN, false, 0, "100", IDC_CLR_GREENSPIN, IDC_CLR_GREEN, 100, 71},
        {"red typed 255", IDC_CLR_REDSPIN, false, 0, "255", IDC_CLR_REDSPIN, IDC_CLR_RED, 255, 102},
        {"red typed -255", IDC_CLR_REDSPIN, false, 0, "-255", IDC_CLR_REDSPIN, IDC_CLR_RED, -255, 0},
        {"red typed 300 resets", IDC_CLR_REDSPIN, false, 0, "300", IDC_CLR_REDSPIN, IDC_CLR_RED, 0, 51},
        {"bright typed -256 resets", IDC_CLR_BRIGHTSPIN, false, 0, "-256", IDC_CLR_BRIGHTSPIN, IDC_CLR_BRIGHT, 0, 51},
        {"hue typed 8", IDC_CLR_HUESPIN, false, 0, "8", IDC_CLR_HUESPIN, IDC_CLR_HUE, 8, 51},
        {"hue typed -360", IDC_CLR_HUESPIN, false, 0, "-360", IDC_CLR_HUESPIN, IDC_CLR_HUE, -360, 0},
        {"hue typed 361 resets", IDC_CLR_HUESPIN, false, 0, "361", IDC_CLR_HUESPIN, IDC_CLR_HUE, 0, 50},
        {"sat typed -100", IDC_CLR_SATSPIN, false, 0, "-100", IDC_CLR_SATSPIN, IDC_CLR_SAT, -100, 0},
        {"value typed 50", IDC_CLR_VALUESPIN, false, 0, "50", IDC_CLR_VALUESPIN, IDC_CLR_VALUE, 50, 75},
        {"value typed 101 resets", IDC_CLR_VALUESPIN, false, 0, "101", IDC_CLR_VALUESPIN, IDC_CLR_VALUE, 0, 50},
    };
    Open([&](HWND dlg) {
        // The scales: 103 steps for the shifts of -255..255, 101 for the others.
        LONG pos, inc;
        // Positions count from 0, so 103 of them run from 0 to 102 with 51 in the middle, and 101
        // run from 0 to 100 with 50 in the middle.
        PmQuerySlider(Item(dlg, IDC_CLR_RED), &pos, &inc);
        EXPECT_EQ(inc, 103);
        EXPECT_EQ(pos, 51);
        PmQuerySlider(Item(dlg, IDC_CLR_HUE), &pos, &inc);
        EXPECT_EQ(inc, 101);
        EXPECT_EQ(pos, 50);
        // The cases share one dialog and their order matters. "red typed 300 resets" follows a red
        // of -255, so a result of 0 shows a reset and not a return to the previous value.
        for (const CouplingCase& c : cases) {
            SCOPED_TRACE(c.what);
            if (c.slider) Drag(dlg, c.control, c.arm);
            else TypeAndEnd(dlg, c.control, c.text);
            EXPECT_EQ(Spin(dlg, c.spin), c.wantSpin);
            EXPECT_EQ(Arm(dlg, c.slider2), c.wantArm);
        }
        // Losing the focus couples as the end of spinning does.
        WinSetFocus(HWND_DESKTOP, Item(dlg, IDC_CLR_REDSPIN));
        PmViewTextEdited(Item(dlg, IDC_CLR_REDSPIN), "300");
        WinSetFocus(HWND_DESKTOP, Item(dlg, IDC_CLR_GREENSPIN));
        EXPECT_EQ(Spin(dlg, IDC_CLR_REDSPIN), 0);
        EXPECT_EQ(Arm(dlg, IDC_CLR_RED), 51);
        // Without "Dynamic " nothing is applied yet.
        EXPECT_EQ(memcmp(image.colormap.red, before.map.red, 256), 0);
        Command(dlg, DID_CANCEL);
    });
    // Nothing was applied and Cancel was chosen, so pixels, colours and count are unchanged.
    ExpectSame(Current(), before);
}

// ---- Conversions

TEST(ColourConversions, RoundTripsAndKnownColours) {
    // Values at both ends and around the middle, where rounding is most likely to slip; three
    // nested loops try 512 combinations.
    const int edges[] = {0, 1, 2, 127, 128, 253, 254, 255};
    int misses = 0;
    // Demands the exact bytes back, with no tolerance. Misses are counted so that a broken
    // conversion gives one failure instead of thousands.
    auto roundTrip = [&](int r, int g, int b) {
        double h, s, v;
        RgbToHsv((uchar)r, (uchar)g, (uchar)b, &h, &s, &v);
        uchar r2, g2, b2;
        HsvToRgb(h, s, v, &r2, &g2, &b2);
        if (r2 != r || g2 != g || b2 != b) misses++;
    };
    for (int r : edges)
        for (int g : edges)
            for (int b : edges) roundTrip(r, g, b);
    // Strides of 3, 5 and 7 spread about 165,000 further colours over the cube without trying all
    // 16.7 million.
    for (int r = 0; r < 256; r += 3)
        for (int g = 0; g < 256; g += 5)
            for (int b = 0; b < 256; b += 7) roundTrip(r, g, b);
    EXPECT_EQ(misses, 0);

    // Hue is in degrees, saturation and value run from 0 to 1, and a hue of -1 marks a grey, which
    // has none.
    struct Known { uchar r, g, b; double h, s, v; };
    const Known known[] = {{255, 0, 0, 0, 1, 1},   {0, 255, 0, 120, 1, 1}, {0, 0, 255, 240, 1, 1},
                           {255, 0, 255, 300, 1, 1}, {128, 128, 128, -1, 0, 128 / 255.0}, {0, 0, 0, -1, 0, 0}};
    for (const Known& k : known) {
        double h, s, v;
        RgbToHsv(k.r, k.g, k.b, &h, &s, &v);
        EXPECT_DOUBLE_EQ(h, k.h) << (int)k.r << "," << (int)k.g << "," << (int)k.b;
        EXPECT_DOUBLE_EQ(s, k.s);
        EXPECT_DOUBLE_EQ(v, k.v);
    }
    uchar r, g, b;
    HsvToRgb(360, 1, 1, &r, &g, &b);  // 360 is red again
    // The three bytes are packed into one number so that a single comparison covers them.
    EXPECT_EQ((int)r * 65536 + g * 256 + b, 0xFF0000);
}

// ---- Test

TEST_F(ColourDialog, TestShiftsFromTheReferenceColours) {
    // Reads the live map when called, so it shows the result of the latest Test.
    auto entry = [](int i) {
        return std::vector<int>{image.colormap.red[i], image.colormap.green[i], image.colormap.blue[i]};
    };
    Open([&](HWND dlg) {
        // RGB: red +255 and brightness -255 leave red alone and empty the others.
        TypeAndEnd(dlg, IDC_CLR_REDSPIN, "255");
        TypeAndEnd(dlg, IDC_CLR_BRIGHTSPIN, "-255");
        Press(dlg, IDC_CLR_TEST);
        EXPECT_EQ(entry(kRed), (std::vector<int>{255, 0, 0}));
        EXPECT_EQ(entry(kOrange), (std::vector<int>{200, 0, 0}));
        EXPECT_EQ(entry(kWhite), (std::vector<int>{255, 0, 0}));
        // Entries beyond the colour count are left alone.
        EXPECT_EQ(image.colormap.red[8], 0x5A);

        // All shifts 0 gives back the reference colours exactly, in both modes.
        TypeAndEnd(dlg, IDC_CLR_REDSPIN, "0");
        TypeAndEnd(dlg, IDC_CLR_BRIGHTSPIN, "0");
        Press(dlg, IDC_CLR_TEST);
        ExpectSame(Current(), before);
        // Switching the mode swaps the visible sliders, so red has to go when hue appears.
        Press(dlg, IDC_CLR_HSV);
        EXPECT_TRUE(Visible(dlg, IDC_CLR_HUE));
        EXPECT_FALSE(Visible(dlg, IDC_CLR_RED));
        Press(dlg, IDC_CLR_TEST);
        ExpectSame(Current(), before);

        // A grey stays grey whatever the hue shift while saturation is not raised.
        TypeAndEnd(dlg, IDC_CLR_HUESPIN, "100");
        Press(dlg, IDC_CLR_TEST);
        EXPECT_EQ(entry(kGrey), (std::vector<int>{128, 128, 128}));
        // Hues do not wrap: magenta (300) + 100 stops at 360, which is red.
        EXPECT_EQ(entry(kMagenta), (std::vector<int>{255, 0, 0}));
        // With saturation raised a grey takes the hue shift - 1: 100 - 1 = 99
        // degrees at half saturation and value 128/255.
        TypeAndEnd(dlg, IDC_CLR_SATSPIN, "50");
        Press(dlg, IDC_CLR_TEST);
        // At 99 degrees green leads with 128. Half saturation puts the lowest at 64, and red lies
        // between: 99 / 60 leaves a fraction of 0.65, and 128 x (1 - 0.5 x 0.65) = 86.4, stored as
        // 86.
        EXPECT_EQ(entry(kGrey), (std::vector<int>{86, 128, 64}));
        // A hue shift of 1 or less takes it to red.
        TypeAndEnd(dlg, IDC_CLR_HUESPIN, "1");
        Press(dlg, IDC_CLR_TEST);
        // At hue 0 red keeps the full value of 128, and the other two fall to half.
        EXPECT_EQ(entry(kGrey), (std::vector<int>{128, 64, 64}));
        // Value and brightness: black with value +100 and brightness -55 is 200 grey.
        TypeAndEnd(dlg, IDC_CLR_SATSPIN, "0");
        TypeAndEnd(dlg, IDC_CLR_VALUESPIN, "100");
        TypeAndEnd(dlg, IDC_CLR_BRIGHTSPIN, "-55");
        Press(dlg, IDC_CLR_TEST);
        // Value +100 lifts black to 255, then the brightness shift takes 55 off.
        EXPECT_EQ(entry(kBlack), (std::vector<int>{200, 200, 200}));
        Command(dlg, DID_OK);
    });
    EXPECT_EQ(image.colormap.red[kBlack], 200);  // Make it So keeps the result
}

TEST_F(ColourDialog, DynamicAppliesEveryChangeAndIsKeptBetweenRuns) {
    Open([&](HWND dlg) {
        EXPECT_FALSE(DynamicChecked(dlg));
        Press(dlg, IDC_CLR_DYNAMIC);
        EXPECT_TRUE(colorDynamic);
        // Kept to show that applying a change installs a new palette handle.
        HPAL old = currentPalette;
        // Two steps right of the centre at 5 each. No Test is pressed, so the change has to come
        // from the drag itself.
        Drag(dlg, IDC_CLR_GREEN, 53);  // +10 at once
        EXPECT_EQ(image.colormap.green[kRed], 10);
        EXPECT_NE(currentPalette, old);
        // The new palette must also be the one selected into the client window's presentation
        // space, or the picture would be drawn with the old one.
        EXPECT_EQ(GpiQueryPalette(hpsClient), currentPalette);
        Drag(dlg, IDC_CLR_GREEN, 51);  // back to 0: the original map exactly
        ExpectSame(Current(), before);
        Command(dlg, DID_CANCEL);
    });
    Open([&](HWND dlg) {
        // The first run ended with Cancel, so the check box is not among the things Cancel takes
        // back.
        EXPECT_TRUE(DynamicChecked(dlg));
        Command(dlg, DID_CANCEL);
    });
}

// ---- Ways out and what they keep

TEST_F(ColourDialog, MakeItSoKeepsForgetItRestoresAndTheDispatcherFollows) {
    // Shown first, so that hiding it during the dialog and showing it again afterwards can both be
    // observed.
    WinShowWindow(hwndInfo, TRUE);
    Open([&](HWND dlg) {
        EXPECT_FALSE(WinIsWindowVisible(hwndInfo));  // out of the way while the dialog runs
        TypeAndEnd(dlg, IDC_CLR_BLUESPIN, "40");
        Press(dlg, IDC_CLR_TEST);
        // With the colours, the count and the pixels changed, Cancel cannot succeed by restoring
        // the map alone.
        Press(dlg, IDC_CLR_BWDITHER);  // pixels change too
        Command(dlg, DID_CANCEL);
    });
    ExpectSame(Current(), before);
    EXPECT_TRUE(WinIsWindowVisible(hwndInfo));
    EXPECT_EQ(GpiQueryPalette(hpsClient), currentPalette);
    HWND history = WinWindowFromID(hwndInfo, IDC_HISTORY);
    // Counted after the cancelled run, so the one line added below belongs to Make it So.
    LONG lines = PmQueryItemCount(history);

    Open([&](HWND dlg) {
        TypeAndEnd(dlg, IDC_CLR_BLUESPIN, "40");  // applied by Make it So itself
        Command(dlg, DID_OK);
    });
    EXPECT_EQ(image.colormap.blue[kRed], 40);
    // White's blue was 255 already, and 255 + 40 is limited to 255.
    EXPECT_EQ(image.colormap.blue[kWhite], 255);
    EXPECT_TRUE(Current().pixels == before.pixels);
    ASSERT_EQ(PmQueryItemCount(history), lines + 1);
    char text[80];
    // List items count from 0, so the old count is the index of the new last line.
    PmQueryItemText(history, lines, sizeof text, text);
    EXPECT_STREQ(text, "Color Manipulations");
}

// ---- Colour operations

TEST_F(ColourDialog, GrayscaleBecomesTheNewReference) {
    Open([&](HWND dlg) {
        // Left pending on purpose: had Grayscale applied it first, red would enter the conversion
        // as 155 instead of 255.
        TypeAndEnd(dlg, IDC_CLR_REDSPIN, "-100");  // not applied: discarded
        Press(dlg, IDC_CLR_GREY);
        EXPECT_EQ(image.colormap.red[kRed], 87);  // 255 x 11 / 32
        EXPECT_EQ(image.colormap.blue[kRed], 87);
        EXPECT_EQ(Spin(dlg, IDC_CLR_REDSPIN), 0);
        EXPECT_EQ(Arm(dlg, IDC_CLR_RED), 51);
        TypeAndEnd(dlg, IDC_CLR_REDSPIN, "10");  // now shifts start from grey
        Press(dlg, IDC_CLR_TEST);
        // 87 + 10. Starting from the original red of 255 would have given 255, so the grey map is
        // now the reference.
        EXPECT_EQ(image.colormap.red[kRed], 97);
        EXPECT_EQ(image.colormap.green[kRed], 87);
        Command(dlg, DID_OK);
    });
    // Grayscale and the shifts changed the map, not the pixel indices.
    EXPECT_TRUE(Current().pixels == before.pixels);
}

TEST_F(ColourDialog, BWDitherReduceAndDistance) {
    Open([&](HWND dlg) {
        Press(dlg, IDC_CLR_BWDITHER);
        EXPECT_EQ(image.colorCount, 2);
        // The pixels are gathered into one flag, so a bad dither reports once and not per pixel.
        bool binary = true;
        for (uchar p : Current().pixels) binary = binary && p <= 1;
        EXPECT_TRUE(binary);
        EXPECT_EQ(image.colormap.red[0] + image.colormap.green[0] + image.colormap.blue[0], 0);
        // 765 is 3 x 255, which just pure white reaches; the sum of 0 above likewise means pure
        // black.
        EXPECT_EQ(image.colormap.red[1] + image.colormap.green[1] + image.colormap.blue[1], 765);
        Command(dlg, DID_CANCEL);
    });
    ExpectSame(Current(), before);

    Open([&](HWND dlg) {
        // Cancel in Reduce Colors changes nothing; OK with 4 keeps 4 colours.
        Press(dlg, IDC_CLR_REDUCE);
        ExpectSame(Current(), before);
        // Runs while the Reduce Colors dialog starts. OK is posted, so it is handled after the
        // number of colours has been set.
        reduceScript = [dlg](HWND reduce) {
            EXPECT_EQ(WinQueryWindow(reduce, QW_OWNER), dlg);
            WinSendDlgItemMsg(reduce, IDC_SPIN203, SPBM_SETCURRENTVALUE, MPFROMLONG(4), MPVOID);
            WinPostMsg(reduce, WM_COMMAND, MPFROMSHORT(DID_OK), MPVOID);
        };
        Press(dlg, IDC_CLR_REDUCE);
        // This replaces the colours and renumbers the pixels, so the indices are checked against
        // the smaller map as well.
        EXPECT_EQ(image.colorCount, 4);
        bool inMap = true;
        for (uchar p : Current().pixels) inMap = inMap && p < 4;
        EXPECT_TRUE(inMap);

        Press(dlg, IDC_CLR_DISTANCE);
        // Matching by distance moves the picture to the 256 system colours, so the count grows
        // from 4 to 256.
        EXPECT_EQ(image.colorCount, 256);
        for (int i = 0; i < 256; i++) {
            // A failed ASSERT leaves just this script; StartDialog then sees the fatal failure and
            // cancels the dialog.
            ASSERT_EQ(image.colormap.red[i], systemColors[i][0]) << i;
            ASSERT_EQ(image.colormap.blue[i], systemColors[i][2]) << i;
        }
        Command(dlg, DID_OK);
    });
    EXPECT_EQ(image.colorCount, 256);
}

// ---- The FS dither

TEST_F(ColourDialog, FSDitherRunsHiddenAndCancelRestoresThePicture) {
    // More than four million pixels, so the dither is still running while its controls are checked
    // and it is cancelled.
    InstallPicture(2400, 1800);
    before = Current();
    std::string frameTitle = Title(hwndFrame);
    Open([&](HWND dlg) {
        // Answers the first question only. With the queue empty again, later questions get Yes.
        replies = {MBID_NO};
        Press(dlg, IDC_CLR_FSDITHER);  // "No" changes nothing
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "Dithering Takes a Loooong Time, Go Ahead?");
        EXPECT_EQ(boxes[0].title, "Duh?");
        EXPECT_FALSE(Visible(dlg, IDC_CLR_CANCELDITHER));

        // Yes, and Cancel Dither right behind it: the thread stops at its next row.
        WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(IDC_CLR_FSDITHER), MPVOID);
        WinPostMsg(dlg, WM_USER, MPVOID, MPVOID);  // a marker: the dither has started
        QMSG q;
        while (WinPeekMsg(habMain, &q, NULLHANDLE, 0, 0, PM_REMOVE) && q.msg != WM_USER) WinDispatchMsg(habMain, &q);
        EXPECT_FALSE(WinIsWindowVisible(hwndFrame));
        EXPECT_TRUE(Visible(dlg, IDC_CLR_CANCELDITHER));
        EXPECT_TRUE(Visible(dlg, IDC_CLR_LOWPRIORITY));
        EXPECT_EQ(PmQueryCheck(Item(dlg, IDC_CLR_LOWPRIORITY)), 1);
        // Some controls stay in view but disabled while others are hidden, perhaps to make room,
        // so the two groups are checked separately.
        for (int id : {IDC_CLR_FSDITHER, IDC_CLR_DISTANCE, IDC_CLR_TEST, DID_OK, DID_CANCEL, IDC_CLR_DYNAMIC})
            EXPECT_FALSE(Enabled(dlg, id)) << id;
        for (int id : {IDC_CLR_GREY, IDC_CLR_BWDITHER, IDC_CLR_REDUCE}) EXPECT_FALSE(Visible(dlg, id)) << id;
        Command(dlg, DID_CANCEL);  // Esc waits for the dither's end
        EXPECT_TRUE(WinIsWindowVisible(dlg));
        // Two presses leave the box checked again, after exercising both priority changes on a
        // running thread.
        Press(dlg, IDC_CLR_LOWPRIORITY);  // to regular priority and back
        Press(dlg, IDC_CLR_LOWPRIORITY);
        // Its progress in the dialog's title: rows have been rewritten.
        // (The dither runs at idle priority: on a busy machine it can wait long.)
        for (int i = 0; i < 120000 && Title(dlg).rfind("FS Dither", 0) != 0; i++) DosSleep(1);
        EXPECT_EQ(Title(dlg).rfind("FS Dither", 0), 0u) << Title(dlg);
        Press(dlg, IDC_CLR_CANCELDITHER);
        // The picture must already be back when Press returns, although rows had been rewritten.
        ExpectSame(Current(), before);
        EXPECT_TRUE(WinIsWindowVisible(hwndFrame));
        EXPECT_EQ(Title(hwndFrame), frameTitle);
        EXPECT_EQ(Title(dlg), "Pixoran Color Manipulations");
        EXPECT_FALSE(Visible(dlg, IDC_CLR_CANCELDITHER));
        EXPECT_TRUE(Visible(dlg, IDC_CLR_GREY));
        EXPECT_TRUE(Enabled(dlg, DID_OK));

        // Run to its end this time.
        Press(dlg, IDC_CLR_FSDITHER);
        // The Cancel Dither button disappearing is the sign that the dither has ended. Messages
        // are pumped while waiting, so the dialog can handle that end.
        EXPECT_TRUE(PumpUntil([&] { return !Visible(dlg, IDC_CLR_CANCELDITHER); }, 120000));
        EXPECT_EQ(image.colorCount, 256);
        // A finished dither uses the 256 system colours, whatever map the picture had before.
        for (int i = 0; i < 256; i++) ASSERT_EQ(image.colormap.green[i], systemColors[i][1]) << i;
        EXPECT_TRUE(WinIsWindowVisible(hwndFrame));
        EXPECT_EQ(Title(dlg), "Pixoran Color Manipulations");
        EXPECT_TRUE(Enabled(dlg, IDC_CLR_TEST));
        Command(dlg, DID_OK);
    });
    EXPECT_EQ(image.colorCount, 256);
    EXPECT_FALSE(Current().pixels == before.pixels);
}

TEST_F(ColourDialog, MinimisingHidesMakeItSoAndTheMainWindowHelpShowsItsPanel) {
    Open([&](HWND dlg) {
        WinSetWindowPos(dlg, NULLHANDLE, 0, 0, 0, 0, SWP_MINIMIZE);
        EXPECT_FALSE(Visible(dlg, DID_OK));
        // The main window goes away together with its dialog and comes back on restore.
        EXPECT_FALSE(WinIsWindowVisible(hwndFrame));
        WinSetWindowPos(dlg, NULLHANDLE, 0, 0, 0, 0, SWP_RESTORE);
        EXPECT_TRUE(Visible(dlg, DID_OK));
        EXPECT_TRUE(WinIsWindowVisible(hwndFrame));
        EXPECT_EQ(WinQueryActiveWindow(HWND_DESKTOP), dlg);
        // Space is the minimise key of the dialog.
        WinSetFocus(HWND_DESKTOP, Item(dlg, IDC_CLR_TEST));
        PmViewKey(KC_CHAR | KC_VIRTUALKEY, 57, ' ', VK_SPACE);
        Pump();
        EXPECT_FALSE(WinIsWindowVisible(hwndFrame));
        WinSetWindowPos(dlg, NULLHANDLE, 0, 0, 0, 0, SWP_RESTORE);
        // Help shows the dialog's panel; a palette message changes nothing.
        ASSERT_NE(hwndHelp, NULLHANDLE);
        Press(dlg, IDC_HELP154);
        EXPECT_EQ(PmHelpShownPanel(hwndHelp), (ULONG)CMD_COLOR_CENTER);
        WinSendMsg(dlg, WM_REALIZEPALETTE, MPVOID, MPVOID);
        ExpectSame(Current(), before);
        Command(dlg, DID_CANCEL);
    });
    EXPECT_TRUE(WinIsWindowVisible(hwndFrame));
}

// ---- The snapshot file

TEST_F(ColourDialog, SnapshotHoldsTheMapAndPixelsPrivately) {
    Open([&](HWND dlg) {
        // The file has to exist by the time the dialog starts, before anything can change the
        // picture.
        std::vector<std::string> files = Files(temp);
        ASSERT_EQ(files.size(), 1u);
        const std::string& name = files[0];
        // Eight characters of "pixoran." and three letters. A to X is 24 letters, which allows 24
        // x 24 x 24 = 13824 names.
        ASSERT_EQ(name.size(), 11u);
        EXPECT_EQ(name.substr(0, 8), "pixoran.");
        for (char c : name.substr(8)) EXPECT_TRUE(c >= 'A' && c <= 'X') << name;
        struct stat st;
        // lstat does not follow links, so a link to a regular file would fail the check below.
        ASSERT_EQ(lstat((temp + "/" + name).c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        // Readable and writable by the owner alone.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        std::vector<uchar> bytes = ReadFile(temp + "/" + name);
        // The count comes first as four bytes, low byte first, then the three colour tables of 256
        // and the pixels: 4 + 768 + 3072 = 3844 bytes for the 64 x 48 picture.
        std::vector<uchar> want = {8, 0, 0, 0};
        want.insert(want.end(), before.map.red, before.map.red + 256);
        want.insert(want.end(), before.map.green, before.map.green + 256);
        want.insert(want.end(), before.map.blue, before.map.blue + 256);
        want.insert(want.end(), before.pixels.begin(), before.pixels.end());
        EXPECT_TRUE(bytes == want);
        Command(dlg, DID_OK);
    });
    EXPECT_TRUE(Files(temp).empty());
}

TEST_F(ColourDialog, SnapshotIsRemovedOnEveryWayOut) {
    struct Way {
        const char* what;
        std::function<void(HWND)> leave;
    };
    // The order matters: the last way ends the program, so no dialog can be opened after it.
    const Way ways[] = {
        {"Make it So", [](HWND dlg) { Command(dlg, DID_OK); }},
        {"Forget It", [](HWND dlg) { Command(dlg, DID_CANCEL); }},
        {"Esc", [](HWND dlg) {
             WinSetFocus(HWND_DESKTOP, Item(dlg, IDC_CLR_TEST));
             PmViewKey(KC_VIRTUALKEY, 1, 0, VK_ESC);
         }},
        {"Close from the system menu", [](HWND dlg) { WinPostMsg(dlg, WM_SYSCOMMAND, MPFROMSHORT(SC_CLOSE), MPVOID); }},
        {"Cancel Dither, then Forget It", [](HWND dlg) {
             // Posted messages are handled in order. Forget It is ignored while a dither runs, so
             // it works here only once Cancel Dither has stopped the thread.
             WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(IDC_CLR_FSDITHER), MPVOID);
             WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(IDC_CLR_CANCELDITHER), MPVOID);
             WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPVOID);
         }},
        // Last: the dither is stopped before the picture is released.
        {"the program closes while the dither runs", [](HWND dlg) {
             // Both are posted, so the close arrives with the dither already started.
             WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(IDC_CLR_FSDITHER), MPVOID);
             WinPostMsg(hwndClient, WM_CLOSE, MPVOID, MPVOID);
         }},
    };
    InstallPicture(800, 600);
    before = Current();
    for (const Way& way : ways) {
        SCOPED_TRACE(way.what);
        bool seen = false;
        Open([&](HWND dlg) {
            // Checked before leaving; otherwise an empty directory afterwards would prove nothing.
            seen = Files(temp).size() == 1;
            way.leave(dlg);
        });
        EXPECT_TRUE(seen);
        EXPECT_TRUE(Files(temp).empty());
        // Once the program has quit, its picture has been released and must not be read.
        if (!quitSeen) ExpectSame(Current(), before);
    }
    // Confirms that the last way really closed the program; TearDown then skips its own close.
    EXPECT_TRUE(quitSeen);
}

TEST_F(ColourDialog, NoSnapshotNoDialog) {
    setenv("TEMP", (dir + "/missing").c_str(), 1);
    bool opened = false;
    Open([&](HWND dlg) {
        opened = true;
        // Should the dialog open after all, this ends it, so the test fails instead of hanging.
        Command(dlg, DID_CANCEL);
    });
    EXPECT_FALSE(opened);
    ASSERT_EQ(boxes.size(), 1u);
    // The message names the directory in its DOS form, hence the conversion before the search.
    EXPECT_NE(boxes[0].text.find(PosixPathToDos((dir + "/missing").c_str())), std::string::npos) << boxes[0].text;
    ExpectSame(Current(), before);

    // Every name taken: a bounded number of tries, then the same message.
    setenv("TEMP", temp.c_str(), 1);
    // The random source is a replaceable function pointer. The original is kept and put back so
    // that later tests draw real names.
    uint32_t (*kernel)() = snapshotRandom;
    snapshotRandom = [] { return (uint32_t)0; };  // always "pixoran.AAA"
    FILE* f = fopen((temp + "/pixoran.AAA").c_str(), "wb");
    fclose(f);
    // Drops the box from the missing directory, so the count below is for the taken names.
    boxes.clear();
    Open([&](HWND dlg) {
        opened = true;
        Command(dlg, DID_CANCEL);
    });
    snapshotRandom = kernel;
    EXPECT_FALSE(opened);
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_EQ(ReadFile(temp + "/pixoran.AAA").size(), 0u);
}

TEST_F(ColourDialog, ASnapshotThatCannotBeReadBackLeavesThePicture) {
    Open([&](HWND dlg) {
        TypeAndEnd(dlg, IDC_CLR_REDSPIN, "-30");
        Press(dlg, IDC_CLR_TEST);
        // 100 bytes do not even hold the first colour table, so reading back has to fail. The
        // result of truncate is deliberately ignored.
        for (const std::string& name : Files(temp)) (void)!truncate((temp + "/" + name).c_str(), 100);
        Command(dlg, DID_CANCEL);
    });
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find("the picture stays as it is"), std::string::npos);
    // 255 - 30: the colours last applied stay, since the stored ones cannot be recovered, and the
    // picture is not left half restored.
    EXPECT_EQ(image.colormap.red[kRed], 225);
    EXPECT_TRUE(Current().pixels == before.pixels);
    EXPECT_TRUE(Files(temp).empty());
}

// The directory rules and the planted link, on the snapshot functions alone.
TEST(Snapshot, DirectoryComesFromTempTmpOrXdg) {
    dlgtest::DriveDRoot();
    const char* vars[] = {"TEMP", "TMP", "XDG_RUNTIME_DIR", "XDG_CACHE_HOME", "HOME"};
    std::vector<std::string> kept;
    // "\1" stands for a variable that was not set, which an empty string could not express. Values
    // are copied because setenv may invalidate the pointers from getenv.
    for (const char* v : vars) kept.push_back(getenv(v) ? getenv(v) : std::string("\1"));
    struct Case {
        const char* temp;
        const char* tmp;
        const char* runtime;
        const char* cache;
        const char* home;
        const char* want;  // POSIX; "" for none
    };
    const Case cases[] = {
        {"/tmp/a", "/tmp/b", "/run/x", "/c", "/h", "/tmp/a"},
        {nullptr, "/tmp/b", "/run/x", "/c", "/h", "/tmp/b"},
        {"", "/tmp/b", "/run/x", "/c", "/h", "/tmp/b"},  // an empty value counts as unset
        {nullptr, nullptr, "/run/x", "/c", "/h", "/run/x"},
        {nullptr, nullptr, nullptr, "/c", "/h", "/c"},
        {nullptr, nullptr, nullptr, nullptr, "/h", "/h/.cache"},
        {nullptr, nullptr, nullptr, nullptr, nullptr, ""},
    };
    // Each case sets or removes the five variables, so nothing carries over from the case before
    // or from the caller's environment.
    for (const Case& c : cases) {
        const char* values[] = {c.temp, c.tmp, c.runtime, c.cache, c.home};
        for (int i = 0; i < 5; i++) {
            if (values[i]) setenv(vars[i], values[i], 1);
            else unsetenv(vars[i]);
        }
        std::string dir = SnapshotDirectory();
        // An empty result means there is no usable directory, so it is compared as it is and not
        // converted as a path.
        EXPECT_EQ(dir.empty() ? std::string() : DosPathToPosix(dir.c_str()), std::string(c.want)) << c.want;
    }
    for (int i = 0; i < 5; i++) {
        if (kept[i] == "\1") unsetenv(vars[i]);
        else setenv(vars[i], kept[i].c_str(), 1);
    }
}

// snapshotRandom is a plain function pointer and cannot carry captured state, so the prepared
// numbers live here.
std::vector<uint32_t> letters;
// Takes the numbers from the front. The list must hold three for each name tried, because front on
// an empty vector is undefined.
uint32_t NextLetter() {
    uint32_t v = letters.front();
    letters.erase(letters.begin());
    return v;
}

TEST(Snapshot, APlantedLinkIsLeftAloneAndAnotherNameTaken) {
    dlgtest::DriveDRoot();
    testsupport::ScratchDir scratch("pixoran-snap");
    std::string dir = scratch.path;
    const char* kept = getenv("TEMP");
    // Copied before setenv below, which may invalidate the pointer; from then on kept is used just
    // to tell set from unset.
    std::string keptTemp = kept ? kept : "";
    setenv("TEMP", dir.c_str(), 1);
    std::string victim = dir + "/victim";
    FILE* f = fopen(victim.c_str(), "wb");
    fputs("keep me", f);
    fclose(f);
    ASSERT_EQ(symlink(victim.c_str(), (dir + "/pixoran.AAA").c_str()), 0);
    // Opening this name for creation while following links would create "nowhere", which is looked
    // for further down.
    ASSERT_EQ(symlink((dir + "/nowhere").c_str(), (dir + "/pixoran.AAB").c_str()), 0);  // dangling
    // Three draws make a name: 0, 0, 0 is AAA, 1, 0, 0 is AAB and 2, 0, 0 is AAC. The first two
    // names are links, so the third is taken.
    letters = {0, 0, 0, 1, 0, 0, 2, 0, 0};  // AAA, AAB, AAC (the last letter comes first)
    uint32_t (*kernel)() = snapshotRandom;
    snapshotRandom = NextLetter;

    IndexedImage img{};
    uchar px[6] = {0, 1, 2, 1, 0, 2};
    img.pixels = px;
    img.width = 3;
    img.height = 2;
    img.colorCount = 3;
    img.colormap.red[2] = 7;
    std::string name;
    // Succeeds despite the taken names, because a name in use leads to another try.
    EXPECT_TRUE(WriteSnapshot(img, &name));
    snapshotRandom = kernel;
    EXPECT_EQ(DosPathToPosix(name.c_str()), dir + "/pixoran.AAC");
    EXPECT_EQ(ReadFile(victim), (std::vector<uchar>{'k', 'e', 'e', 'p', ' ', 'm', 'e'}));
    struct stat st;
    EXPECT_EQ(lstat((dir + "/nowhere").c_str(), &st), -1);  // the dangling link was not followed
    EXPECT_EQ(ReadFile(dir + "/pixoran.AAC").size(), 4u + 768u + 6u);

    // Read back: a link planted in its place is refused and img stays.
    uchar* heap = AllocImageBuffer(3, 2, 1);
    memcpy(heap, px, 6);
    img.pixels = heap;
    // Changed so that the stored 7 coming back shows that the file was really read.
    img.colormap.red[2] = 99;
    EXPECT_TRUE(ReadSnapshot(name, &img));
    EXPECT_EQ(img.colormap.red[2], 7);
    EXPECT_EQ(memcmp(img.pixels, px, 6), 0);
    std::string posix = DosPathToPosix(name.c_str());
    unlink(posix.c_str());
    ASSERT_EQ(symlink(victim.c_str(), posix.c_str()), 0);
    img.colormap.red[2] = 99;
    EXPECT_FALSE(ReadSnapshot(name, &img));
    // A refused read must leave the image as it was, so 99 stays.
    EXPECT_EQ(img.colormap.red[2], 99);
    RemoveSnapshot(&name);
    EXPECT_TRUE(name.empty());
    // Removing takes away the link, not its target: "keep me" still has its 7 bytes.
    EXPECT_EQ(ReadFile(victim).size(), 7u);
    FreeImageBuffer(img.pixels);

    if (kept) setenv("TEMP", keptTemp.c_str(), 1);
    else unsetenv("TEMP");
}

}  // namespace
