// The running program in-process, without a view: started with arguments,
// driven by posted commands, keys and mouse messages, with a responder that
// answers and records message boxes, rectangle tracking and modal dialogs.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/program.h"
#include "core/commands.h"
#include "core/display.h"
#include "core/load.h"
#include "core/menus.h"
#include "core/program.h"
#include "core/save.h"
#include "core/selection.h"
#include "core/settings.h"
#include "dialogs/params.h"
#include "formats/formats.h"
#include "imageops/transform.h"
#include "platform/pmdos.h"
#include "platform/pmdrag.h"
#include "platform/pmhelp.h"
#include "platform/pmwin.h"
#include "platform/view.h"
#include "resources/pixoran_dlg.h"
#include "tests/support/pump.h"
#include "tests/support/scratch.h"

namespace {

struct Box { std::string text, title; };

// What the responder answers and what it has recorded. SetUp assigns a fresh Answers, so the
// initial values here are the defaults for each test: OK in boxes, an empty rectangle, dialogs
// dismissed.
struct Answers {
    std::vector<Box> boxes;
    ULONG reply = MBID_OK;
    RECTL track = {0, 0, 0, 0};
    // When set, it receives the modal dialogs with their ids, and AnswerDialog no longer dismisses
    // them itself. It has to end the dialog it was set for.
    std::function<void(HWND, ULONG)> dialog;
};
Answers answers;
// Menu and item of the latest popup request, kept so a test can check what was offered.
struct Popup { HWND menu; LONG item; } popupSeen;
// The command the popup menu reports as chosen; SetUp puts it back to 0.
LONG popupChoice;

LONG AnswerPopup(HWND menu, HWND, LONG, LONG, LONG item, ULONG, void*) {
    popupSeen = {menu, item};
    return popupChoice;
}

ULONG AnswerBox(PCSZ text, PCSZ title, ULONG, void*) {
    // Null texts become empty strings, because a std::string must not be built from a null
    // pointer.
    answers.boxes.push_back({text ? text : "", title ? title : ""});
    // Set PIXORAN_TEST_BOXES to have the boxes printed while a test runs, which helps when an
    // unexpected one turns up.
    if (getenv("PIXORAN_TEST_BOXES")) fprintf(stderr, "box: %s / %s\n", title, text);
    return answers.reply;
}
// TRUE reports a finished, not cancelled, drag. The rectangle is passed on as the test gave it,
// even outside the window, so keeping it inside the picture is left to the program.
BOOL AnswerTrack(HWND, PTRACKINFO pti, void*) {
    pti->rclTrack = answers.track;
    return TRUE;
}
// Dialogs a test does not handle are cancelled at once.
void AnswerDialog(HWND dlg, ULONG id, void*) {
    if (answers.dialog) answers.dialog(dlg, id);
    else WinDismissDlg(dlg, 0);
}

std::string Text(HWND hwnd) {
    char buf[300] = "";
    WinQueryWindowText(hwnd, sizeof buf, buf);
    return buf;
}
std::string ItemText(HWND dlg, ULONG id) { return Text(WinWindowFromID(dlg, id)); }

// Reads the list from first to last item. LastHistory depends on this order when it takes the last
// element as the newest.
std::vector<std::string> History() {
    std::vector<std::string> out;
    HWND list = WinWindowFromID(hwndInfo, IDC_HISTORY);
    for (LONG i = 0; i < PmQueryItemCount(list); i++) {
        char buf[200] = "";
        PmQueryItemText(list, i, sizeof buf, buf);
        out.push_back(buf);
    }
    return out;
}
// An empty list gives an empty string; tests that must tell it from a line use History().empty().
std::string LastHistory() {
    auto h = History();
    return h.empty() ? "" : h.back();
}

using testsupport::PumpUntil;
using testsupport::quitSeen;
void Pump() { testsupport::PumpFor(60); }

// Posted, so the command and a dialog it opens run inside Pump. Work done by a load thread may
// take longer; use WaitForLoad for that.
void Command(USHORT id) {
    WinPostMsg(hwndFrame, WM_COMMAND, MPFROMSHORT(id), MPVOID);
    Pump();
}

// Writes a GIF of w x h with a few colours, top row first as writers take it.
std::string WriteGif(const std::string& dir, const char* name, int w, int h) {
    // Blocks of 8 x 8 pixels step through four indices: pixel (8, 0) gets 1 and pixel (8, 24) gets
    // (1 + 3) % 4 = 0. The last argument of writeGIF is the number of colours.
    std::vector<uchar> px(w * h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) px[y * w + x] = (uchar)((x / 8 + y / 8) % 4);
    uchar r[256] = {255, 0, 0, 250}, g[256] = {0, 255, 0, 250}, b[256] = {0, 0, 255, 250};
    std::string path = dir + "/" + name;
    FILE* f = fopen(path.c_str(), "wb");
    writeGIF(f, px.data(), w, h, r, g, b, 4);
    fclose(f);
    return path;
}

// Makes a POSIX directory the program's current drive and directory.
void SetCurrentDir(const std::string& posixDir) {
    std::string dos = PosixPathToDos(posixDir.c_str());
    // DosSetDefaultDisk counts drives from 1, so 'A' gives 1 and 'C' gives 3. The directory is
    // passed without its two characters of drive and colon.
    DosSetDefaultDisk((ULONG)(dos[0] - 'A' + 1));
    DosSetCurrentDir(dos.c_str() + 2);
}

// Prepares the surroundings but does not start the program. A test writes its files first and then
// calls Start, and may Stop and Start again within one test.
class Program : public ::testing::Test {
protected:
    testsupport::ScratchDir scratch{"pixoran-program"};  // removed with all in it
    std::string dir;
    std::string programPath;
    // Tells TearDown whether the program is still running and has to be closed.
    bool started = false;
    // The load thread last known to the fixture. WaitForLoad recognises a new load by loadThreadId
    // differing from it, so it must be set before the load is triggered.
    TID lastLoad = 0;

    std::string savedCwd;

    void SetUp() override {
        char cwd[4096] = "";
        // If the directory cannot be read, savedCwd stays empty and TearDown leaves the current
        // directory alone.
        if (getcwd(cwd, sizeof cwd)) savedCwd = cwd;
        dir = scratch.path;
        // The program writes its .ini and .pal files next to this path, so they land in the
        // scratch directory and vanish with it.
        programPath = dir + "/pixoran";
        setenv("HELP", PIXORAN_SOURCE_DIR "/resources", 1);
        answers = Answers();
        popupSeen = {0, 0};
        popupChoice = 0;
        quitSeen = false;
        static PMRESPONDER responder = {AnswerBox, nullptr, AnswerTrack, nullptr, AnswerPopup, AnswerDialog};
        WinSetResponder(&responder);
    }
    void TearDown() override {
        // The program is closed while the responder is still in place, so that boxes on the way
        // out get an answer.
        if (started) Stop();
        WinSetResponder(nullptr);
        // Tests may have moved into the scratch directory. The old one is restored here because
        // scratch is removed later, when the fixture object is destroyed.
        if (!savedCwd.empty()) SetCurrentDir(savedCwd);
    }

    // Takes the arguments without the program's name, which is put in front as argv[0].
    void Start(std::vector<std::string> args) {
        // Strings and pointers are static, so that argv stays valid after Start has returned. argv
        // is rebuilt on each call because it points into the strings of keep.
        static std::vector<std::string> keep;
        keep = args;
        keep.insert(keep.begin(), programPath);
        static std::vector<char*> argv;
        argv.clear();
        for (auto& a : keep) argv.push_back(a.data());
        argv.push_back(nullptr);
        // Taken before PixoranStart, because a file named in the arguments may begin loading
        // during the start. A WaitForLoad that follows then sees the new thread.
        lastLoad = loadThreadId;
        quitSeen = false;
        // A failed start returns from Start with started still false, so TearDown does not try to
        // close the program.
        ASSERT_TRUE(PixoranStart((int)keep.size(), argv.data()));
        started = true;
        Pump();
    }
    // Closes through WM_CLOSE and waits for the quit before PixoranFinish cleans up. Clearing
    // started allows another Start and keeps TearDown from stopping twice.
    void Stop() {
        WinPostMsg(hwndClient, WM_CLOSE, MPVOID, MPVOID);
        PumpUntil([] { return quitSeen; });
        PixoranFinish();
        started = false;
    }
    // Loads as the Open File window does: the path goes into its file field in DOS form, then the
    // load command is posted.
    void Load(const std::string& posixPath) {
        lastLoad = loadThreadId;
        WinSetDlgItemText(hwndOpen, IDC_CURRENTFILE, PosixPathToDos(posixPath.c_str()).c_str());
        WinPostMsg(hwndFrame, WM_COMMAND, MPFROMSHORT(CMD_LOAD), MPVOID);
        WaitForLoad();
    }
    // Waits for the load thread started after the last call to end.
    void WaitForLoad() {
        // Waits up to 3 s for a new thread id to appear. Without this step the id of the previous,
        // finished load would make the second wait end at once.
        PumpUntil([&] { return loadThreadId != lastLoad; }, 3000);
        lastLoad = loadThreadId;
        const APIRET NotTerminated = 294;
        PumpUntil([&] {
            // DosWaitThread writes to the id it is given, so each try works on a copy. DCWW_NOWAIT
            // makes it return at once; a result other than NotTerminated counts as ended.
            TID tid = lastLoad;
            return DosWaitThread(&tid, DCWW_NOWAIT) != NotTerminated;
        });
        // Handles messages still queued when the thread ends, before the test looks at titles and
        // texts.
        Pump();
    }
    // Pressing button 2 starts the rectangle tracking, which AnswerTrack answers with these
    // corners. The message is sent, so the selection stands when this returns. Coordinates belong
    // to the client window, with y from the bottom; add displayOffsetX and displayOffsetY to
    // address picture pixels.
    void Select(LONG x0, LONG y0, LONG x1, LONG y1) {
        answers.track = RECTL{x0, y0, x1, y1};
        WinSendMsg(hwndClient, WM_BUTTON2DOWN, MPFROM2SHORT(x0, y0), MPVOID);
    }
    bool SawBox(const char* text, const char* title) {
        for (auto& b : answers.boxes)
            if (b.text == text && b.title == title) return true;
        return false;
    }
};

TEST_F(Program, StartsWithTheBuiltInPicture) {
    Start({});
    EXPECT_FALSE(batchMode);
    EXPECT_TRUE(WinIsWindowVisible(hwndFrame));
    EXPECT_EQ(Text(hwndFrame), "Pixoran V1.21");
    EXPECT_EQ(image.width, 320);
    EXPECT_EQ(image.height, 200);
    EXPECT_EQ(ItemText(hwndInfo, IDC_INFO_FILE), "Internal Image");
    EXPECT_EQ(ItemText(hwndInfo, IDC_INFO_FORMAT), "");
    EXPECT_EQ(ItemText(hwndInfo, IDC_INFO_RES), "320 x 200");
    EXPECT_EQ(ItemText(hwndInfo, IDC_INFO_DIST), " 0.00,  1.00");
    // The system menu offers the program's commands but no Move, Size or window list.
    HWND pulldown = SystemPulldown();
    ASSERT_NE(pulldown, NULLHANDLE);
    // The query fails when the item is missing, and TRUE includes submenus in the search. Quit
    // must be absent from the system menu and present in the popup menu.
    MENUITEM mi;
    for (USHORT gone : {SC_MOVE, SC_SIZE, SC_TASKMANAGER})
        EXPECT_FALSE(WinSendMsg(pulldown, MM_QUERYITEM, MPFROM2SHORT(gone, TRUE), MPFROMP(&mi)));
    EXPECT_TRUE(WinSendMsg(pulldown, MM_QUERYITEM, MPFROM2SHORT(CMD_ZOOM, TRUE), MPFROMP(&mi)));
    EXPECT_FALSE(WinSendMsg(pulldown, MM_QUERYITEM, MPFROM2SHORT(CMD_QUIT, TRUE), MPFROMP(&mi)));
    EXPECT_TRUE(WinSendMsg(hwndPopupMenu, MM_QUERYITEM, MPFROM2SHORT(CMD_QUIT, TRUE), MPFROMP(&mi)));
}

TEST_F(Program, CommandLineForms) {
    std::string gif = WriteGif(dir, "a.gif", 64, 48);
    {
        SCOPED_TRACE("other words are ignored");
        Start({"-x", "a", "b"});
        EXPECT_FALSE(batchMode);
        EXPECT_EQ(Text(hwndFrame), "Pixoran V1.21");
        Stop();
    }
    {
        SCOPED_TRACE("a bare file name is taken from the current directory");
        // The program resolves the bare name against the current directory, so this has to come
        // before Start.
        SetCurrentDir(dir);
        Start({"a.gif"});
        WaitForLoad();
        EXPECT_EQ(Text(hwndFrame), "Pixoran V1.21 - a.gif");
        EXPECT_EQ(image.width, 64);
        Stop();
    }
    {
        SCOPED_TRACE("an absolute POSIX path is converted");
        Start({gif});
        WaitForLoad();
        EXPECT_EQ(Text(hwndFrame), "Pixoran V1.21 - a.gif");
        EXPECT_EQ(image.height, 48);
    }
}

// PixoranMain runs the conversion from start to end and returns the exit code. Start is not used,
// so started stays false and TearDown has nothing to close.
TEST_F(Program, BatchConversionWritesAnOS2Bitmap) {
    std::string gif = WriteGif(dir, "in.gif", 40, 30);
    std::string out = dir + "/out.bmp";
    std::vector<std::string> args = {programPath, "-b", gif, out};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    EXPECT_EQ(PixoranMain(4, argv.data()), 0);
    FILE* f = fopen(out.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    unsigned char h[32] = {0};
    ASSERT_EQ(fread(h, 1, sizeof h, f), sizeof h);
    fclose(f);
    EXPECT_EQ(h[0], 'B');
    EXPECT_EQ(h[1], 'M');
    // The information header follows the 14 bytes of the file header and begins with its own size,
    // low byte first. The bits per pixel stand at offset 28.
    EXPECT_EQ(h[14] | h[15] << 8, 64);  // OS/2 2.x header
    EXPECT_EQ(h[28], 8);                // 256 colours
}

TEST_F(Program, LoadThroughCommand20SetsTitleAndEmptiesHistory) {
    Start({});
    // Gives the history a line, so that the empty list after the load proves it was cleared.
    Command(CMD_FLIP_VERTICAL);
    EXPECT_EQ(LastHistory(), "Flipped vertically");
    Load(WriteGif(dir, "pic.gif", 64, 48));
    EXPECT_EQ(Text(hwndFrame), "Pixoran V1.21 - pic.gif");
    EXPECT_TRUE(History().empty());
    EXPECT_EQ(ItemText(hwndInfo, IDC_INFO_FILE), "pic.gif");
    EXPECT_EQ(ItemText(hwndInfo, IDC_INFO_RES), "64 x 48");
    EXPECT_EQ(image.width, 64);
    EXPECT_EQ(image.height, 48);

    Load(dir + "/missing.gif");
    EXPECT_EQ(image.width, 320);  // the built-in picture stands in
    // The check for an empty list comes first because back() must not be called on it.
    EXPECT_EQ(answers.boxes.empty() ? "" : answers.boxes.back().title, "Warning Error");
}

TEST_F(Program, CropAndZoomNeedASelection) {
    Start({});
    Command(CMD_CROP);
    Command(CMD_ZOOM);
    EXPECT_TRUE(SawBox("Need to set a cropping rectangle", "Cropping Error"));
    EXPECT_TRUE(SawBox("Need to set a zoom rectangle", "Zoom Error"));
    EXPECT_EQ(image.width, 320);
    EXPECT_EQ(zoomed, 0);
    EXPECT_TRUE(History().empty());
}

// An operation refused for want of room leaves the picture and shows its
// message in the error box; the pixel limit stands in for short memory.
TEST_F(Program, OperationsShortOfRoomShowTheirMessage) {
    struct Case {
        USHORT command;
        bool select;
        const char* text;
    } cases[] = {
        {CMD_RESIZE_PLUS, false, "Unable to allocate enough memory for resizing, sorry."},
        {CMD_ROTATE_CW, false, "Not enough memory to rotate !"},
        {CMD_ZOOM, true, "Not enough memory for autocropping"},
    };
    Start({});
    // The picture has 320 x 200 = 64,000 pixels, one more than this limit allows, so an operation
    // that needs a buffer of that size or larger is refused.
    setenv("PIXORAN_MAX_PIXELS", "63999", 1);  // the built-in picture has 64,000
    for (const Case& c : cases) {
        answers.boxes.clear();
        LONG x0 = displayOffsetX, y0 = displayOffsetY;
        // Zoom refuses without a rectangle, with a different box; the selection gets it as far as
        // the memory check.
        if (c.select) Select(x0 + 40, y0 + 30, x0 + 140, y0 + 110);
        Command(c.command);
        EXPECT_TRUE(SawBox(c.text, "Viewer")) << c.text;
        EXPECT_EQ(image.width, 320) << c.text;
        EXPECT_EQ(image.height, 200) << c.text;
    }
    // The environment belongs to the whole process, so the limit would otherwise stay in force for
    // the tests that follow.
    unsetenv("PIXORAN_MAX_PIXELS");
    EXPECT_EQ(zoomed, 0);
}

TEST_F(Program, ZoomInAndOutRestoresThePictureBitForBit) {
    Start({});
    std::vector<uchar> before(image.pixels, image.pixels + image.width * image.height);
    LONG x0 = displayOffsetX, y0 = displayOffsetY;
    // A rectangle 100 wide and 80 high, counted from the picture's lower left corner in the
    // client.
    Select(x0 + 40, y0 + 30, x0 + 140, y0 + 110);
    EXPECT_NE(selection.xRight, 0);
    Command(CMD_ZOOM);
    EXPECT_EQ(zoomed, 1);
    EXPECT_LT(image.width, 320);
    EXPECT_EQ(LastHistory(), "Zoomed In");
    EXPECT_TRUE(MenuItemDisabled(CMD_EDIT));
    EXPECT_TRUE(MenuItemDisabled(CMD_SAVE));
    EXPECT_TRUE(MenuItemDisabled(CMD_SLIDESHOW));
    // The same command toggles: with zoomed set it brings back the saved picture and needs no
    // selection.
    Command(CMD_ZOOM);
    EXPECT_EQ(zoomed, 0);
    EXPECT_EQ(LastHistory(), "Zoomed Out");
    // The size is asserted first because std::equal reads as many pixels as the old picture had.
    ASSERT_EQ(image.width, 320);
    ASSERT_EQ(image.height, 200);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), image.pixels));
    EXPECT_FALSE(MenuItemDisabled(CMD_EDIT));

    // A load while zoomed in drops the backup and the zoomed state.
    Select(x0 + 40, y0 + 30, x0 + 140, y0 + 110);
    Command(CMD_ZOOM);
    ASSERT_EQ(zoomed, 1);
    Load(WriteGif(dir, "next.gif", 64, 48));
    EXPECT_EQ(zoomed, 0);
    EXPECT_FALSE(HaveZoomCopy());
    EXPECT_FALSE(MenuItemDisabled(CMD_EDIT));
    EXPECT_EQ(image.width, 64);
}

TEST_F(Program, SelectionIsKeptInsideThePicture) {
    Start({});
    RECTL r;
    WinQueryWindowRect(hwndClient, &r);
    // Beyond the client on the four sides, so each edge must be brought back to the edge of the
    // picture.
    Select(-20, -20, r.xRight + 30, r.yTop + 30);
    EXPECT_EQ(selection.xLeft, displayOffsetX);
    EXPECT_EQ(selection.yBottom, displayOffsetY);
    EXPECT_EQ(selection.xRight, displayOffsetX + displayWidth);
    EXPECT_EQ(selection.yTop, displayOffsetY + displayHeight);
    Select(10, 10, 11, 40);  // narrower than 2 pixels: no selection
    // The OR of the four edges is 0 exactly when each of them is 0, which is the state without a
    // selection.
    EXPECT_EQ(selection.xLeft | selection.xRight | selection.yBottom | selection.yTop, 0);
}

TEST_F(Program, FitAndResizeCommands) {
    Start({});
    Command(CMD_FIT_640);
    // Doubling 320 x 200 gives 640 x 400, which still fits 480 rows. Taking off 10 % then leaves
    // 576 x 360.
    EXPECT_EQ(image.width, 640);
    EXPECT_EQ(image.height, 400);
    EXPECT_EQ(LastHistory(), "Image fits a 640 x 480 screen");
    Command(CMD_RESIZE_MINUS);
    EXPECT_EQ(image.width, 576);
    EXPECT_EQ(image.height, 360);
    Command(CMD_REFRESH);
    EXPECT_EQ(LastHistory(), "Did Refresh");
    Command(CMD_GREY);  // no history line
    EXPECT_EQ(LastHistory(), "Did Refresh");
}

TEST_F(Program, CustomResizingKeepsTheAspectRatio) {
    Start({});
    Command(CMD_FIT_640);  // 640 x 400
    std::string seen;
    answers.dialog = [&](HWND dlg, ULONG id) {
        if (id != DLG_CUSTOMRESIZE) return;
        // 200 of 400 rows is 50 %. The value is acted on when the field loses the focus, hence the
        // SPBN_KILLFOCUS, after which the width must follow to 50 % or 320.
        WinSendDlgItemMsg(dlg, IDC_RESIZE_HEIGHT, SPBM_SETCURRENTVALUE, MPFROMLONG(200), MPVOID);
        WinSendMsg(dlg, WM_CONTROL, MPFROM2SHORT(IDC_RESIZE_HEIGHT, SPBN_KILLFOCUS), MPVOID);
        // Read while the dialog exists; its controls cannot be asked after the command has
        // returned.
        seen = ItemText(dlg, IDC_RESIZE_WPERCENT) + " " + ItemText(dlg, IDC_RESIZE_HPERCENT);
        WinSendMsg(dlg, WM_COMMAND, MPFROMSHORT(IDC_DONOTHING), MPVOID);  // Enter does not end it
        EXPECT_TRUE(PmQueryModal(dlg));
        WinSendMsg(dlg, WM_COMMAND, MPFROMSHORT(DID_OK), MPVOID);
    };
    Command(CMD_RESIZE_CUSTOM);
    EXPECT_EQ(seen, "50% 50%");
    EXPECT_EQ(image.width, 320);
    EXPECT_EQ(image.height, 200);
    EXPECT_EQ(LastHistory(), "Image resized to 320 x 200");
}

TEST_F(Program, ReduceColorsOffersTwoToTheColourCount) {
    Start({});
    int count = image.colorCount;
    LONG value = 0, lo = 0, hi = 0;
    answers.dialog = [&](HWND dlg, ULONG id) {
        if (id != DLG_REDUCECOLORS) return;
        // The spin button must start at the picture's present number of colours, and its range
        // must run from 2 up to that number.
        PmQuerySpin(WinWindowFromID(dlg, IDC_SPIN203), &value, &lo, &hi);
        WinSendDlgItemMsg(dlg, IDC_SPIN203, SPBM_SETCURRENTVALUE, MPFROMLONG(4), MPVOID);
        WinSendMsg(dlg, WM_COMMAND, MPFROMSHORT(DID_OK), MPVOID);
    };
    Command(CMD_REDUCE_COLORS);
    EXPECT_EQ(lo, 2);
    EXPECT_EQ(hi, count);
    EXPECT_EQ(value, count);
    // The reduction may end with fewer colours than asked for, so this is an upper bound, while
    // the history line names the number requested.
    EXPECT_LE(image.colorCount, 4);
    EXPECT_EQ(LastHistory(), "Reduced colors to: 4");
}

// Which keys reach their command in each menu state: R (Refresh) and
// B (brighter) both add a history line when they work.
// Command 993: the Print dialog with the Open File window out of its way,
// "Printed Image" when it printed, nothing when it was cancelled.
TEST_F(Program, PrintCommandRunsThePrintDialog) {
    setenv("CUPS_SERVER", (dir + "/no-scheduler.sock").c_str(), 1);  // no queue: EPS only
    Start({});
    // The Open File window is shown first, since the test is that the command hides it during the
    // dialog and brings it back afterwards.
    WinShowWindow(hwndOpen, TRUE);
    bool openHidden = false;
    std::string eps = dir + "/printed.eps";
    answers.dialog = [&](HWND dlg, ULONG id) {
        if (id != DLG_PRINT) return;
        openHidden = !WinIsWindowVisible(hwndOpen);
        // Chooses output to an EPS file before its name is filled in; the file must then exist
        // after the command.
        PmViewClick(WinWindowFromID(dlg, IDC_PRINT_EPS));
        WinSetDlgItemText(dlg, IDC_PRINT_EPSFILE, PosixPathToDos(eps.c_str()).c_str());
        WinSendMsg(dlg, WM_COMMAND, MPFROMSHORT(DID_OK), MPVOID);
    };
    Command(CMD_PRINT);
    EXPECT_TRUE(openHidden);
    EXPECT_TRUE(WinIsWindowVisible(hwndOpen));
    EXPECT_EQ(LastHistory(), "Printed Image");
    struct stat st;
    EXPECT_EQ(stat(eps.c_str(), &st), 0);
    answers.dialog = [&](HWND dlg, ULONG) { WinSendMsg(dlg, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPVOID); };
    // Puts another line after "Printed Image". If the cancelled print added a line of its own, the
    // last entry would no longer be this one.
    Command(CMD_FLIP_VERTICAL);
    Command(CMD_PRINT);
    EXPECT_EQ(LastHistory(), "Flipped vertically");
    unsetenv("CUPS_SERVER");
}

TEST_F(Program, KeysFollowTheMenuState) {
    Start({});
    // enter is the state under test and leave the one that ends it. During a slide show R works
    // and B does not, so the history grows by 1 + 0 lines.
    struct Case { MenuState enter, leave; bool refresh, brighten; } cases[] = {
        {LoadDone, LoadDone, true, true},
        {Loading, LoadDone, false, false},
        {DitherOn, DitherOff, false, false},
        {Saving, SaveDone, true, true},
        {SlideShowOn, SlideShowOff, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((int)c.enter);
        SetMenuState(c.enter);
        // Lines are counted rather than read, since the texts of earlier rounds are still in the
        // list.
        size_t before = History().size();
        WinSetFocus(HWND_DESKTOP, hwndClient);
        PmViewKey(KC_CHAR, 0, 'r', 0);
        Pump();
        EXPECT_EQ(History().size(), before + (c.refresh ? 1 : 0));
        PmViewKey(KC_CHAR, 0, 'b', 0);
        Pump();
        EXPECT_EQ(History().size(), before + c.refresh + c.brighten);
        // The Files menu is grey while loading, dithering and showing slides, but not during a
        // save.
        EXPECT_EQ(MenuItemDisabled(CMD_FILES), c.enter == Loading || c.enter == DitherOn || c.enter == SlideShowOn);
        SetMenuState(c.leave);
    }
    // Gives "-" when the popup menu has no such item, so a missing item and a wrong text fail in
    // different ways.
    auto itemText = [](USHORT id) {
        char text[80] = "";
        MENUITEM mi;
        if (!WinSendMsg(hwndPopupMenu, MM_QUERYITEM, MPFROM2SHORT(id, TRUE), MPFROMP(&mi))) return std::string("-");
        WinSendMsg(hwndPopupMenu, MM_QUERYITEMTEXT, MPFROM2SHORT(id, sizeof text), MPFROMP(text));
        return std::string(text);
    };
    SetMenuState(SlideShowOn);
    EXPECT_EQ(itemText(CMD_SLIDE_PAUSE), "Pause SlideShow");
    SetMenuState(SlidePaused);
    EXPECT_EQ(itemText(CMD_SLIDE_PAUSE), "Restart SlideShow");
    SetMenuState(SlideShowOff);
    EXPECT_EQ(itemText(CMD_SLIDE_PAUSE), "-");
    EXPECT_EQ(itemText(CMD_SLIDE_STOP), "-");
    struct Key { USHORT fs; USHORT ch; USHORT vk; const char* history; } keys[] = {
        {KC_CHAR | KC_CTRL, 'f', 0, "Flipped vertically"},
        {KC_CHAR | KC_ALT, 'F', 0, "Flipped horizontally"},
        {KC_CHAR | KC_CTRL, 'r', 0, "Rotated CWise"},
        {KC_CHAR | KC_SHIFT, '+', 0, "Image Resized +10%"},
        {KC_CHAR, '-', 0, "Image Resized -10%"},
        {KC_CHAR, 'A', 0, "Average Auto-cropping"},
    };
    for (const Key& k : keys) {
        // The keys are delivered to the window with the focus, so the client gets it again before
        // each one.
        WinSetFocus(HWND_DESKTOP, hwndClient);
        PmViewKey(k.fs, 0, k.ch, k.vk);
        Pump();
        EXPECT_EQ(LastHistory(), k.history);
    }
    // The low priority item is there, checked, while dithering runs, and is gone once it ends.
    SetMenuState(DitherOn);
    EXPECT_TRUE(MenuItemChecked(CMD_LOW_PRIORITY_DITHER));
    SetMenuState(DitherOff);
    MENUITEM mi;
    EXPECT_FALSE(WinSendMsg(hwndPopupMenu, MM_QUERYITEM, MPFROM2SHORT(CMD_LOW_PRIORITY_DITHER, TRUE), MPFROMP(&mi)));
    EXPECT_FALSE(MenuItemDisabled(CMD_IMAGE_INFO));
}

TEST_F(Program, PaletteResultTexts) {
    Start({});
    uchar r[256], g[256], b[256];
    for (int i = 0; i < 256; i++) r[i] = (uchar)i, g[i] = 7, b[i] = 9;
    // BuildPalette reads these globals, so the test swaps in a known system palette and puts the
    // real one back at the end.
    int savedCount = reservedColorCount, savedSlots = freeColorSlots;
    uchar savedReserved[41][3];
    memcpy(savedReserved, reservedColors, sizeof savedReserved);
    reservedColorCount = 20;
    freeColorSlots = 236;
    // Twenty reserved colours (i, 200, 200) and 236 free slots make up the 256. The image colours
    // (i, 7, 9) match none of them until some are overwritten below.
    for (int i = 0; i < 20; i++) reservedColors[i][0] = (uchar)i, reservedColors[i][1] = 200, reservedColors[i][2] = 200;
    for (int i = 0; i < 5; i++) r[i] = (uchar)i, g[i] = 200, b[i] = 200;  // five image colours are reserved ones
    // With five image colours found among the reserved ones, 250 colours get 236 + 5 = 241. The
    // missing 9 are had by overriding as many system colours.
    struct Case { int n; int override; const char* text; } cases[] = {
        {10, 0, "Got all 10 colors."},
        {250, 0, "Got 241 out of 250."},
        {250, 1, "Got all 250, killed 9 sys colors."},
    };
    for (const Case& c : cases) {
        settings.overrideSystemColors = c.override;
        HPAL p = BuildPalette(r, g, b, c.n, PaletteNormal);
        EXPECT_STREQ(imageInfo.colorsLine, c.text);
        GpiDeletePalette(p);
    }
    // Now 14 image colours are reserved ones, so 236 + 14 = 250 and nothing needs to be
    // overridden.
    for (int i = 0; i < 14; i++) r[i] = (uchar)i, g[i] = 200, b[i] = 200;  // 236 slots + 14 reserved
    HPAL p = BuildPalette(r, g, b, 250, PaletteNormal);
    EXPECT_STREQ(imageInfo.colorsLine, "Lucky stiff, got all 250 colors.");
    GpiDeletePalette(p);
    reservedColorCount = savedCount;
    freeColorSlots = savedSlots;
    memcpy(reservedColors, savedReserved, sizeof savedReserved);
    settings.overrideSystemColors = 0;
}

TEST_F(Program, FixedWindowScalesIntoTheClient) {
    Start({});
    // The height is the limit here: 200 / 480 x 641 = 267.08, and the width expected below is the
    // next whole number, 268. The frame must keep its size.
    ResizeImage(&image.pixels, &image.width, &image.height, 641, 480, &imageInfo);
    activeFixedWindowSize = 1;
    activeDisplayMode = 603;
    SWP before;
    WinQueryWindowPos(hwndFrame, &before);
    RefreshDisplay();
    Pump();
    SWP after;
    WinQueryWindowPos(hwndFrame, &after);
    EXPECT_EQ(displayWidth, 268);
    EXPECT_EQ(displayHeight, 200);
    EXPECT_EQ(after.cx, before.cx);
    EXPECT_EQ(after.cy, before.cy);
    EXPECT_EQ(ItemText(hwndInfo, IDC_INFO_DIS), "268 x 200");
    // In this mode the aspect ratio is given up and the picture is stretched over the whole
    // client.
    activeDisplayMode = 604;  // the bitmap takes the client's size
    RebuildDisplay();
    RECTL r;
    WinQueryWindowRect(hwndClient, &r);
    EXPECT_EQ(displayWidth, r.xRight - r.xLeft);
    EXPECT_EQ(displayHeight, r.yTop - r.yBottom);
}

TEST_F(Program, ImageInformationWindowFollowsCommandsAndMinimising) {
    Start({});
    Command(CMD_IMAGE_INFO);
    EXPECT_TRUE(WinIsWindowVisible(hwndInfo));
    EXPECT_EQ(settings.showImageInfo, 1);
    // Minimising must switch this setting off and restoring must bring back the value it had, so
    // it starts at 1.
    settings.aggressivePalette = 1;
    SWP swp = {};
    swp.fl = SWP_MINIMIZE;
    // The message is sent to the client by hand; the frame itself is not minimised.
    WinSendMsg(hwndClient, WM_MINMAXFRAME, MPFROMP(&swp), MPVOID);
    EXPECT_FALSE(WinIsWindowVisible(hwndInfo));
    EXPECT_EQ(settings.aggressivePalette, 0);
    swp.fl = SWP_RESTORE;
    WinSendMsg(hwndClient, WM_MINMAXFRAME, MPFROMP(&swp), MPVOID);
    EXPECT_TRUE(WinIsWindowVisible(hwndInfo));
    EXPECT_EQ(settings.aggressivePalette, 1);  // survives the round trip
    WinSendMsg(hwndInfo, WM_COMMAND, MPFROMSHORT(IDC_INFO_HIDE), MPVOID);
    EXPECT_FALSE(WinIsWindowVisible(hwndInfo));
    EXPECT_EQ(settings.showImageInfo, 0);
    WinSendMsg(hwndInfo, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPVOID);  // never ends as a dialog
    EXPECT_TRUE(WinIsWindow(habMain, hwndInfo));
}

// Walks the menu tree depth first. Entries with id 0 are skipped, and a submenu's own id is
// collected along with those of its items.
void CollectIds(const MENUDEF* items, ULONG n, std::vector<USHORT>* ids) {
    for (ULONG i = 0; i < n; i++) {
        if (items[i].id) ids->push_back((USHORT)items[i].id);
        if (items[i].sub) CollectIds(items[i].sub, items[i].subCount, ids);
    }
}

// Every command of the menus and keys, and those the program posts itself,
// either runs or answers with a box; none ends the program or loses the picture.
TEST_F(Program, EveryCommandIsHarmless) {
    std::string empty = dir + "/empty";  // P and N find no file to open here
    mkdir(empty.c_str(), 0755);
    SetCurrentDir(empty);
    Start({});
    std::vector<USHORT> ids;
    CollectIds(programMenuTree, programMenuTreeCount, &ids);
    // Adds commands that are posted from elsewhere, so they are tried even where the menu tree
    // does not list them. Adding an id twice does no harm; the command is just run again.
    for (USHORT id : {CMD_NEXT, CMD_PREVIOUS, CMD_AGGRESSIVE, CMD_LOW_PRIORITY_DITHER, CMD_SLIDE_PAUSE,
                      CMD_SLIDE_STOP, CMD_SLIDE_FROM_FILE, CMD_BATCH, CMD_OPEN_MINIMIZE})
        ids.push_back(id);
    for (USHORT id : ids) {
        // Quit would end the run here, so it is left for the end of the test.
        if (id == CMD_QUIT || id == CMD_SAVE_POSITIONS) continue;
        SCOPED_TRACE(id);
        // No dialog handler is set, so the modal dialogs these commands open are dismissed with 0.
        Command(id);
        ASSERT_TRUE(WinIsWindow(habMain, hwndFrame));
        ASSERT_NE(image.pixels, nullptr);
        ASSERT_GE(image.width, 1);
        ASSERT_FALSE(quitSeen);
    }
    Command(CMD_QUIT);
    EXPECT_TRUE(PumpUntil([] { return quitSeen; }));
    // Quit has already closed the windows, so the remaining half of Stop is done here, and started
    // is cleared to keep TearDown from repeating it.
    PixoranFinish();
    started = false;
}

TEST_F(Program, SystemColourTableIsCachedBesideTheProgram) {
    // The first run writes the table when none is there yet: 256 colours of 3 bytes, or 768 bytes.
    Start({});
    Stop();
    std::string pal = dir + "/pixoran.pal";
    FILE* f = fopen(pal.c_str(), "rb+");
    ASSERT_NE(f, nullptr);
    fseek(f, 0, SEEK_END);
    EXPECT_EQ(ftell(f), 768);
    const uchar marker[3] = {1, 2, 3};
    // Entry 7 starts at byte 21. Changing it to 1, 2, 3 marks the file, so finding these values
    // after the next start proves they were read from it.
    fseek(f, 3 * 7, SEEK_SET);
    fwrite(marker, 1, 3, f);
    fclose(f);
    Start({});  // read from the file, not queried again
    EXPECT_EQ(systemColors[7][0], 1);
    EXPECT_EQ(systemColors[7][1], 2);
    EXPECT_EQ(systemColors[7][2], 3);
}

TEST_F(Program, HelpKeysShowTheirPanels) {
    Start({});
    ASSERT_NE(hwndHelp, NULLHANDLE);
    Command(CMD_KEYS_HELP);
    EXPECT_EQ(PmHelpShownPanel(hwndHelp), (ULONG)CMD_KEYS_HELP);
}

TEST_F(Program, MissingHelpLibraryGivesItsBoxAndNoHelp) {
    // SetUp sets HELP for each test, so removing it here does not affect the others. The scratch
    // directory holds no help library either.
    unsetenv("HELP");
    SetCurrentDir(dir);
    Start({});
    if (hwndHelp) GTEST_SKIP() << "a help library was found beside the test program";
    EXPECT_TRUE(SawBox("Couldn't create help", "Help Error"));
    Command(CMD_HELP_CONTENTS);  // does nothing
    EXPECT_TRUE(WinIsWindowVisible(hwndFrame));
}

TEST_F(Program, PopupMenuOnDoubleClick) {
    Start({});
    // The popup answers with this command, which the program then runs through its message queue;
    // hence the Pump before the history is checked.
    popupChoice = CMD_REFRESH;
    WinSendMsg(hwndClient, WM_BUTTON1DBLCLK, MPFROM2SHORT(40, 40), MPVOID);
    Pump();
    EXPECT_EQ(popupSeen.menu, hwndPopupMenu);
    EXPECT_EQ(popupSeen.item, (LONG)CMD_OPTIONS);
    EXPECT_EQ(LastHistory(), "Did Refresh");
}

TEST_F(Program, DroppedFilesAreRefusedWhileLoading) {
    Start({});
    std::string gif = WriteGif(dir, "dropped.gif", 64, 48);
    const char* paths[] = {gif.c_str()};
    SetMenuState(Loading);
    // FALSE offers the files without dropping them, so it tests the answer alone. The call with
    // TRUE below delivers them.
    EXPECT_NE(SHORT1FROMMR(DrgDeliverFiles(hwndClient, paths, 1, 20, 20, FALSE)), DOR_DROP);
    SetMenuState(LoadDone);
    EXPECT_EQ(SHORT1FROMMR(DrgDeliverFiles(hwndClient, paths, 1, 20, 20, FALSE)), DOR_DROP);
    // This load does not go through Load, so the thread id has to be noted here before the drop.
    lastLoad = loadThreadId;
    DrgDeliverFiles(hwndClient, paths, 1, 20, 20, TRUE);
    WaitForLoad();
    EXPECT_EQ(Text(hwndFrame), "Pixoran V1.21 - dropped.gif");
    EXPECT_EQ(image.width, 64);
}

TEST_F(Program, TitleBarToggles) {
    Start({});
    // Takes away the title bar together with the system menu. The popup menu is then the way back,
    // as the second half shows.
    Command(CMD_TOGGLE_TITLE);
    EXPECT_EQ(WinWindowFromID(hwndFrame, FID_TITLEBAR), NULLHANDLE);
    EXPECT_EQ(titleBarHeight, 0);
    EXPECT_EQ(SystemPulldown(), NULLHANDLE);
    SWP frame, client;
    WinQueryWindowPos(hwndFrame, &frame);
    WinQueryWindowPos(hwndClient, &client);
    EXPECT_EQ(frame.cy, client.cy + 2 * sizeBorderY);  // only the border and the picture
    popupChoice = CMD_TOGGLE_TITLE;  // the popup menu still works
    WinSendMsg(hwndClient, WM_BUTTON1DBLCLK, MPFROM2SHORT(40, 40), MPVOID);
    Pump();
    EXPECT_NE(WinWindowFromID(hwndFrame, FID_TITLEBAR), NULLHANDLE);
    EXPECT_GT(titleBarHeight, 0);
    EXPECT_EQ(Text(hwndFrame), "Pixoran V1.21");
    // The system menu is built anew with the title bar, so the program's own commands have to be
    // added to it again.
    HWND pulldown = SystemPulldown();
    ASSERT_NE(pulldown, NULLHANDLE);
    MENUITEM mi;
    EXPECT_TRUE(WinSendMsg(pulldown, MM_QUERYITEM, MPFROM2SHORT(CMD_ZOOM, TRUE), MPFROMP(&mi)));
    EXPECT_EQ(LastHistory(), "Did Refresh");  // command 985 follows
}

// Rebuilding the frame's controls leaves the menus as they were: zoomed in
// (Edit, Save and SlideShow grey, the item reads Zoom out), during a save
// (Save grey, S does nothing) and during a paused show.
TEST_F(Program, TitleBarToggleKeepsTheMenuState) {
    Start({});
    Load(WriteGif(dir, "zoom.gif", 64, 48));
    auto zoomText = [] {
        char text[80] = "";
        WinSendMsg(hwndPopupMenu, MM_QUERYITEMTEXT, MPFROM2SHORT(CMD_ZOOM, sizeof text), MPFROMP(text));
        return std::string(text);
    };
    // Off and on again, so the frame's controls are destroyed and rebuilt while the window looks
    // as it did before.
    auto toggleTwice = [] {
        Command(CMD_TOGGLE_TITLE);
        Command(CMD_TOGGLE_TITLE);
    };
    Select(10, 10, 40, 30);
    Command(CMD_ZOOM);
    ASSERT_EQ(zoomed, 1);
    toggleTwice();
    for (USHORT id : {CMD_EDIT, CMD_SAVE, CMD_SLIDESHOW}) EXPECT_TRUE(MenuItemDisabled(id)) << id;
    EXPECT_EQ(zoomText(), "~Zoom out\tZ");
    Command(CMD_ZOOM);
    EXPECT_EQ(zoomText(), "~Zoom In\tZ");
    EXPECT_FALSE(MenuItemDisabled(CMD_EDIT));

    // A save holds the menus in their Saving state while it runs.
    saveRunning = true;
    SetMenuState(Saving);
    toggleTwice();
    EXPECT_TRUE(MenuItemDisabled(CMD_SAVE));
    int dialogs = 0;
    answers.dialog = [&](HWND dlg, ULONG) {
        dialogs++;
        WinDismissDlg(dlg, 0);
    };
    WinSetFocus(HWND_DESKTOP, hwndClient);
    PmViewKey(KC_CHAR, 0, 's', 0);
    Pump();
    EXPECT_EQ(dialogs, 0);  // no second File Save dialog
    saveRunning = false;
    SetMenuState(SaveDone);
    EXPECT_FALSE(MenuItemDisabled(CMD_SAVE));
    // The handler refers to the local counter, so it is removed before the test returns and
    // TearDown closes the program.
    answers.dialog = nullptr;
}

// The built-in picture that stands in for a missing file has the
// program's title, also after the title bar comes back.
TEST_F(Program, MissingFileShowsTheBuiltInTitle) {
    Start({});
    Load(WriteGif(dir, "there.gif", 64, 48));
    EXPECT_EQ(Text(hwndFrame), "Pixoran V1.21 - there.gif");
    Load(dir + "/gone.gif");
    EXPECT_EQ(image.width, 320);
    EXPECT_EQ(Text(hwndFrame), "Pixoran V1.21");
    // The first command removes the title bar and the second builds a new one, which must get the
    // same text.
    Command(CMD_TOGGLE_TITLE);
    Command(CMD_TOGGLE_TITLE);
    EXPECT_EQ(Text(hwndFrame), "Pixoran V1.21");
}

// A tiny picture gets a frame wide enough for the title bar's buttons and
// a readable title; the picture sits centred in the wider client.
TEST_F(Program, TinyPictureKeepsAReadableFrame) {
    Start({});
    Load(WriteGif(dir, "tiny.gif", 70, 46));
    SWP frame = {}, client = {};
    WinQueryWindowPos(hwndFrame, &frame);
    WinQueryWindowPos(hwndClient, &client);
    // The minimum allows for both borders, three widths of a title bar's height and 150 pixels for
    // the text.
    EXPECT_GE(frame.cx, 2 * sizeBorderX + 3 * titleBarHeight + 150);
    EXPECT_EQ(client.cy, 46);
    EXPECT_EQ(displayWidth, 70);
    EXPECT_EQ(displayHeight, 46);
    // Adding 0.6 and cutting off the fraction rounds halves up: a margin of 50.5 becomes 51, and a
    // margin of 50 stays 50.
    EXPECT_EQ(displayOffsetX, (LONG)((client.cx - 70) / 2.0 + 0.6));
    Load(WriteGif(dir, "wide.gif", 300, 46));  // wide enough already: the frame follows the picture
    WinQueryWindowPos(hwndFrame, &frame);
    EXPECT_EQ(frame.cx, 300 + 2 * sizeBorderX);
}

// A conversion has no screen and stores no window positions; an
// interactive start puts windows stored off the screen back on it.
TEST_F(Program, WindowPositionsStayOnTheScreen) {
    std::string gif = WriteGif(dir, "in.gif", 40, 30);
    std::string out = dir + "/out.bmp";
    std::vector<std::string> args = {programPath, "-b", gif, out};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    ASSERT_EQ(PixoranMain(4, argv.data()), 0);
    std::string ini = programPath + ".ini";
    auto readIni = [&] {
        // The whole settings file is read and later written back, so that nothing but the six
        // positions differs at the next start.
        std::vector<unsigned char> b(4236);
        FILE* f = fopen(ini.c_str(), "rb");
        EXPECT_NE(f, nullptr);
        if (f) {
            EXPECT_EQ(fread(b.data(), 1, b.size(), f), b.size());
            fclose(f);
        }
        return b;
    };
    auto intAt = [](const std::vector<unsigned char>& b, size_t o) {
        // Puts four bytes together, low byte first. The top byte is shifted as unsigned, since it
        // can reach the sign bit.
        return (int32_t)(b[o] | b[o + 1] << 8 | b[o + 2] << 16 | (uint32_t)b[o + 3] << 24);
    };
    std::vector<unsigned char> b = readIni();
    // Six 32-bit positions stand at offsets 4 to 24; after a conversion they must still hold -1.
    for (size_t o = 4; o < 28; o += 4) EXPECT_EQ(intAt(b, o), -1) << o;

    // Positions from a larger screen: everything lies beyond this one.
    const int32_t stored[6] = {5000, 3000, 4000, -900, 6000, 2500};
    // Stored low byte first, as intAt reads them: 3000 is 0x0BB8, so offset 8 gets B8 and offset 9
    // gets 0B.
    for (int i = 0; i < 6; i++)
        for (int k = 0; k < 4; k++) b[4 + 4 * i + k] = (unsigned char)(stored[i] >> (8 * k));
    FILE* f = fopen(ini.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(b.data(), 1, b.size(), f);
    fclose(f);
    Start({});
    LONG sw = WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN), sh = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
    // The frame, the Open File window and the information window must lie wholly on the screen,
    // not just touch it.
    for (HWND w : {hwndFrame, hwndOpen, hwndInfo}) {
        SWP swp = {};
        WinQueryWindowPos(w, &swp);
        EXPECT_GE(swp.x, 0);
        EXPECT_GE(swp.y, 0);
        EXPECT_LE(swp.x + swp.cx, sw);
        EXPECT_LE(swp.y + swp.cy, sh);
    }
}

// ---- Pure computations

TEST(Display, WindowFitting) {
    FitMetrics m = {1024, 768, 8, 20, 28};  // B = 8, T = 20, V = 28
    SWP frame = {};
    frame.x = 100, frame.y = 300, frame.cx = 328, frame.cy = 228;
    // y is the bottom edge, so the top is 300 + 228 = 528. A height of 428 gives y = 100. A width
    // of 1008 at x = 100 would pass 1024, so x becomes 16. For 2000 x 1000 the inner width is
    // 1016, the height 1016 / 2 + 28 = 536, and y stops at 0 instead of -8.
    struct Case { int key; LONG W, H, x, y, cx, cy; } cases[] = {
        {603, 320, 200, 100, 300, 328, 228},   // keeps its top left corner
        {603, 640, 400, 100, 100, 648, 428},   // grows downwards
        {604, 1000, 300, 16, 200, 1008, 328},  // moved left to fit
        {603, 2000, 1000, 0, 0, 1024, 536},    // wider than the screen: shrunk keeping the aspect
        {613, 2000, 1000, 100, 300, 328, 228}, // fixed window size: never moves
        {602, 2000, 1000, 100, 300, 328, 228},
    };
    for (const Case& c : cases) {
        // Packs key and width into one number for the failure message: 60300320 is key 603 with
        // width 320.
        SCOPED_TRACE(c.key * 100000 + c.W);
        LONG x, y, cx, cy;
        FitWindow(c.key, frame, 320, 200, c.W, c.H, m, &x, &y, &cx, &cy);
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
        EXPECT_EQ(cx, c.cx);
        EXPECT_EQ(cy, c.cy);
    }
    LONG x, y, cx, cy;
    // Here one side of the window is given and the other follows the picture: 100 + 8 wide, or 100
    // + 28 high with y raised to 400 so that the top stays at 528.
    FitWindow(503, frame, 320, 200, 100, 200, m, &x, &y, &cx, &cy);  // height kept, width follows
    EXPECT_EQ(cx, 8 + 100);
    EXPECT_EQ(cy, 228);
    FitWindow(504, frame, 320, 200, 320, 100, m, &x, &y, &cx, &cy);  // width kept, height follows
    EXPECT_EQ(cx, 328);
    EXPECT_EQ(cy, 28 + 100);
    EXPECT_EQ(y + cy, frame.y + frame.cy);  // the top edge stays
}

TEST(Display, OffsetCentresRoundingHalfUp) {
    // ComputeDisplayOffset takes the display size from these globals, so they are set directly; no
    // program has to run.
    displayWidth = 100, displayHeight = 50;
    LONG x0, y0;
    ComputeDisplayOffset(200, 50, &x0, &y0);
    EXPECT_EQ(x0, 50);
    EXPECT_EQ(y0, 0);
    // (201 - 100) / 2 = 50.5 becomes 51. A client lower than the picture gives 0, not a negative
    // offset.
    ComputeDisplayOffset(201, 40, &x0, &y0);
    EXPECT_EQ(x0, 51);
    EXPECT_EQ(y0, 0);
}

TEST(Display, NearestScalePadsRowsAndKeepsOrder) {
    uchar px[3 * 2] = {1, 2, 3, 4, 5, 6};  // bottom row 1 2 3, top row 4 5 6
    uchar* out = NearestScale(px, 3, 2, 6, 4);
    const uchar expect[4][6] = {{1, 1, 2, 2, 3, 3}, {1, 1, 2, 2, 3, 3}, {4, 4, 5, 5, 6, 6}, {4, 4, 5, 5, 6, 6}};
    for (int j = 0; j < 4; j++)
        for (int k = 0; k < 6; k++) EXPECT_EQ(out[j * 8 + k], expect[j][k]) << j << "," << k;  // stride 8
    // NearestScale returns a buffer the caller owns and must free with DosFreeMem.
    DosFreeMem(out);
}

TEST(ImageInformation, DistortionAndScale) {
    // Compared with 640 x 480, the second number is the larger of the two scales: 320 x 480 has
    // 0.5 and 1.0, so 1.00. The first is 0 when both are equal, negative when the picture is
    // squeezed in width and positive when it is stretched. A display size of 0 gives an empty
    // text.
    struct Case { int dw, dh; const char* text; } cases[] = {
        {640, 480, " 0.00,  1.00"}, {320, 240, " 0.00,  0.50"}, {320, 480, "-1.00,  1.00"},
        {1280, 480, " 1.00,  2.00"}, {640, 240, " 1.00,  1.00"}, {0, 0, ""},
    };
    for (const Case& c : cases) {
        char text[40];
        FormatDistortion(text, sizeof text, c.dw, c.dh, 640, 480);
        EXPECT_STREQ(text, c.text) << c.dw << " x " << c.dh;
    }
}

}  // namespace
