// Slide shows in the running program without a view: a list file opened
// through command 20, manual and timed shows, pause and stop, missing and
// malformed lists, and a show put together in the Slide Show dialog.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/program.h"
#include "core/commands.h"
#include "core/load.h"
#include "core/menus.h"
#include "core/program.h"
#include "core/settings.h"
#include "dialogs/slideshow.h"
#include "formats/formats.h"
#include "platform/pmdos.h"
#include "platform/pmwin.h"
#include "platform/view.h"
#include "resources/pixoran_dlg.h"
#include "tests/support/boxes.h"
#include "tests/support/pump.h"
#include "tests/support/scratch.h"

namespace {

// Runs the real program inside the test process and steers it with posted commands, as its menus
// would. The fixture starts the program in a new scratch directory with three small GIFs, and
// closes it again after each test. A test sets slideSettings before it opens a list, then pumps
// messages until globals such as currentFile and image reach the expected state. Message boxes are
// recorded and answered at once, and dialogs go to onDialog, so nothing waits for a user.
std::vector<testsupport::Box>& shownBoxes = testsupport::boxes;
// The running test's dialog handler; while it is empty, RunDialog dismisses dialogs with 0. SetUp
// clears it so that a handler does not outlive its test.
std::function<void(HWND, ULONG)> onDialog;

ULONG RecordBox(PCSZ text, PCSZ title, ULONG, void*) {
    testsupport::RecordBox(text, title, 0);
    return MBID_OK;
}
void RunDialog(HWND dlg, ULONG id, void*) {
    if (onDialog) onDialog(dlg, id);
    else WinDismissDlg(dlg, 0);
}

using testsupport::PumpUntil;
using testsupport::quitSeen;
// Runs for a fixed time, whatever happens meanwhile. A test that depends on a result waits with
// PumpUntil instead.
void Pump() { testsupport::PumpFor(60); }

// The command is posted, so it takes effect only while Pump runs. Work it starts may still be
// going on at return.
void Command(USHORT id) {
    WinPostMsg(hwndFrame, WM_COMMAND, MPFROMSHORT(id), MPVOID);
    Pump();
}

// The buffer starts empty, so an item for which no text is written reads as "". The manual show
// test uses this to see that the stop item is gone.
std::string MenuText(USHORT id) {
    char text[80] = "";
    WinSendMsg(hwndPopupMenu, MM_QUERYITEMTEXT, MPFROM2SHORT(id, sizeof text), MPFROMP(text));
    return text;
}

class Slides : public ::testing::Test {
protected:
    testsupport::ScratchDir scratch{"pixoran-slides"};  // removed with all in it
    // The scratch directory as a POSIX path, unlike gifs; the helpers convert with PosixPathToDos
    // before handing a path to the program.
    std::string dir;
    std::vector<std::string> gifs;  // DOS paths of pictures 8, 16 and 24 pixels wide

    void SetUp() override {
        dir = scratch.path;
        shownBoxes.clear();
        onDialog = nullptr;
        quitSeen = false;
        // Static, because the program is given its address and uses it until TearDown withdraws
        // it.
        static PMRESPONDER responder = {RecordBox, nullptr, nullptr, nullptr, nullptr, RunDialog};
        WinSetResponder(&responder);
        static std::string program;
        // Assigned before argv[0] takes its data pointer, since an assignment may move the
        // string's buffer.
        program = dir + "/pixoran";
        static char* argv[2];
        argv[0] = program.data();
        argv[1] = nullptr;
        setenv("HELP", PIXORAN_SOURCE_DIR "/resources", 1);
        ASSERT_TRUE(PixoranStart(1, argv));
        Pump();
        // Drops boxes raised during startup, so that tests count only their own.
        shownBoxes.clear();
        for (int w : {8, 16, 24}) gifs.push_back(WriteGif(w));
    }
    // The order matters: a running show is stopped and waited for, then the window is closed, and
    // PixoranFinish runs once the quit has been seen. The responder goes last, so boxes raised
    // while closing are still answered.
    void TearDown() override {
        if (SlideShowRunning()) Command(CMD_SLIDE_STOP);
        PumpUntil([] { return !SlideShowRunning(); });
        WinPostMsg(hwndClient, WM_CLOSE, MPVOID, MPVOID);
        PumpUntil([] { return quitSeen; });
        PixoranFinish();
        WinSetResponder(nullptr);
    }
    std::string WriteGif(int w) {
        // Four rows of w pixels, one byte each, all using palette entry 1; width 24 takes 96
        // bytes.
        std::vector<uchar> px((size_t)w * 4, 1);
        uchar r[256] = {0, 255}, g[256] = {0, 128}, b[256] = {0, 64};
        char name[16];
        // The padding makes name order match width order: w08, w16, w24. Without it "w8" would
        // sort last, and the dialog test relies on the order.
        snprintf(name, sizeof name, "/w%02d.gif", w);
        std::string path = dir + name;
        FILE* f = fopen(path.c_str(), "wb");
        writeGIF(f, px.data(), w, 4, r, g, b, 2);
        fclose(f);
        return PosixPathToDos(path.c_str());
    }
    // Opens a list file as the Open File dialog does: command 20.
    void OpenList(const std::string& text) {
        std::string path = dir + "/list.sls";
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the command reads it.
        std::ofstream(path, std::ios::binary) << text;
        WinSetDlgItemText(hwndOpen, IDC_CURRENTFILE, PosixPathToDos(path.c_str()).c_str());
        Command(CMD_LOAD);
    }
    // A negative count writes the true number of names; another value puts a false number in the
    // header. Two names give the header line, "2" and the names, one to a line.
    std::string List(const std::vector<std::string>& names, int count = -1) {
        std::string t = "Pixoran SlideShow File\n" + std::to_string(count < 0 ? (int)names.size() : count) + "\n";
        for (const std::string& n : names) t += n + "\n";
        return t;
    }
    // Name, width and pixels must all match at once, so an earlier picture under a new name does
    // not count. The three widths differ, which tells the pictures apart. Gives false on timeout.
    bool Showing(const std::string& file, int width) {
        return PumpUntil([&] { return currentFile == file && image.width == width && image.pixels; }, 5000);
    }
    bool Ended() { return PumpUntil([] { return !SlideShowRunning(); }, 5000); }
};

TEST_F(Slides, ManualShowFromAListFileStepsWithN) {
    // The settings are globals that outlast a test, so they are set here and not assumed.
    slideSettings.slideTimed = 0;
    slideSettings.slideLoop = 0;
    slideSettings.slideRandomize = 0;
    // Leaves out the 16 wide picture, so the step to 24 shows that the list is followed, not the
    // directory.
    OpenList(List({gifs[0], gifs[2]}));
    ASSERT_TRUE(Showing(gifs[0], 8));
    EXPECT_EQ(slideStopped, 0);
    EXPECT_EQ(MenuText(CMD_SLIDE_PAUSE), "Pause SlideShow");
    DosSleep(200);
    EXPECT_EQ(currentFile, gifs[0]);  // a manual show waits
    Command(CMD_NEXT);
    ASSERT_TRUE(Showing(gifs[2], 24));
    // With looping off, a step past the last picture ends the show.
    Command(CMD_NEXT);
    EXPECT_TRUE(Ended());
    EXPECT_EQ(slideStopped, 1);
    EXPECT_EQ(MenuText(CMD_SLIDE_STOP), "");
    EXPECT_TRUE(shownBoxes.empty());
}

TEST_F(Slides, TimedLoopPausesResumesAndStops) {
    slideSettings.slideTimed = 1;
    slideSettings.slideSeconds = 0;
    slideSettings.slideLoop = 1;
    slideSettings.slideRandomize = 1;  // one file: shown at every step
    OpenList(List({gifs[1]}));
    ASSERT_TRUE(Showing(gifs[1], 16));
    // The same command pauses and resumes; the menu text tells which of the two comes next.
    Command(CMD_SLIDE_PAUSE);
    EXPECT_EQ(MenuText(CMD_SLIDE_PAUSE), "Restart SlideShow");
    Command(CMD_SLIDE_PAUSE);
    EXPECT_EQ(MenuText(CMD_SLIDE_PAUSE), "Pause SlideShow");
    DosSleep(100);
    EXPECT_TRUE(SlideShowRunning());  // looping without end
    Command(CMD_SLIDE_PAUSE);
    Command(CMD_SLIDE_STOP);  // a paused show stops too
    EXPECT_TRUE(Ended());
    // Stopping leaves the last picture in place and clears the pause flag.
    EXPECT_EQ(currentFile, gifs[1]);
    EXPECT_EQ(slidePaused, 0);
}

TEST_F(Slides, TimedShowWaitsItsSecondsUnlessAdvanced) {
    slideSettings.slideTimed = 1;
    slideSettings.slideSeconds = 5;
    slideSettings.slideLoop = 0;
    slideSettings.slideRandomize = 0;
    OpenList(List({gifs[0], gifs[1]}));
    ASSERT_TRUE(Showing(gifs[0], 8));
    // Well within the 5 seconds, so the first picture must still be up.
    DosSleep(1500);
    EXPECT_EQ(currentFile, gifs[0]);
    Command(CMD_NEXT);
    ASSERT_TRUE(Showing(gifs[1], 16));
    Command(CMD_NEXT);
    EXPECT_TRUE(Ended());
}

TEST_F(Slides, MissingFilesAreReportedAndSkipped) {
    slideSettings.slideTimed = 1;
    slideSettings.slideSeconds = 0;
    slideSettings.slideLoop = 1;
    slideSettings.slideRandomize = 0;
    std::string missing = PosixPathToDos((dir + "/gone.gif").c_str());
    // Nothing to show: the loop does not spin on.
    OpenList(List({missing}));
    EXPECT_TRUE(Ended());
    // One box, although looping is on: the missing file was tried once and the show ended.
    ASSERT_EQ(shownBoxes.size(), 1u);
    EXPECT_EQ(shownBoxes[0].text, "FIle " + missing + " not found");
    EXPECT_NE(image.pixels, nullptr);
    slideSettings.slideLoop = 0;
    // The missing file comes first, so reaching the 24 wide picture proves it was skipped and did
    // not end the show.
    OpenList(List({missing, gifs[2]}));
    EXPECT_TRUE(Ended());
    EXPECT_EQ(currentFile, gifs[2]);
    EXPECT_EQ(image.width, 24);
}

TEST_F(Slides, MalformedListFilesStartNoShow) {
    // Each text breaks one rule of the format. The absurd count, 2147483648, is one more than a
    // signed 32-bit integer can hold.
    const std::string bad[] = {
        List({gifs[0]}, 3),                                          // count beyond the names
        List({gifs[0], std::string(400, 'x')}),                       // overlong name
        "Pixoran SlideShow File\nmany\n" + gifs[0] + "\n",            // no count
        "Pixoran SlideShow File\n2147483648\n" + gifs[0] + "\n",      // absurd count
        "Pixoran\n",                                                  // header cut short
    };
    for (const std::string& text : bad) {
        shownBoxes.clear();
        OpenList(text);
        Pump();
        EXPECT_FALSE(SlideShowRunning()) << text.substr(0, 60);
        EXPECT_EQ(slideStopped, 1);
        // A refused list is reported exactly once, and the picture already loaded stays.
        ASSERT_EQ(shownBoxes.size(), 1u) << text.substr(0, 60);
        EXPECT_EQ(shownBoxes[0].title, "Open Error");
        ASSERT_NE(image.pixels, nullptr);
    }
}

TEST_F(Slides, ShowFromTheDialogKeepsTheOpenDialogHidden) {
    slideSettings.slideTimed = 0;
    slideSettings.slideLoop = 0;
    // Sorting by name fixes the order in which the dialog's pictures are expected below: 8, 16,
    // 24.
    settings.sortOrder = IDC_NAME;
    std::string posix = DosPathToPosix(gifs[0].c_str());
    std::string place = posix.substr(0, posix.rfind('/'));
    std::string dos = PosixPathToDos(place.c_str());
    // Drives are numbered from 1, so 'A' gives 1 and 'C' gives 3. The next call skips the letter
    // and colon, as the directory is set separately.
    DosSetDefaultDisk((ULONG)(dos[0] - 'A' + 1));
    DosSetCurrentDir(dos.c_str() + 2);
    Command(CMD_OPEN);
    ASSERT_TRUE(WinIsWindowVisible(hwndOpen));
    // Cancel and an empty list start nothing and bring the dialog back.
    Command(CMD_SLIDESHOW);
    // onDialog is still empty here, so the dialog was dismissed with 0, as if cancelled.
    EXPECT_FALSE(SlideShowRunning());
    EXPECT_TRUE(WinIsWindowVisible(hwndOpen));
    onDialog = [&](HWND dlg, ULONG id) {
        if (id != DLG_SLIDESHOW) {
            WinDismissDlg(dlg, 0);
            return;
        }
        // Selects the GIF files and adds them, then posts OK so that it is handled after the
        // clicks. Other dialogs are dismissed above.
        PmViewClick(WinWindowFromID(dlg, IDC_SLIDE_GIF));
        PmViewClick(WinWindowFromID(dlg, IDC_SLIDE_ADD));
        WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(DID_OK), MPVOID);
    };
    Command(CMD_SLIDESHOW);
    ASSERT_TRUE(Showing(gifs[0], 8));
    EXPECT_FALSE(WinIsWindowVisible(hwndOpen));
    Command(CMD_NEXT);
    ASSERT_TRUE(Showing(gifs[1], 16));
    Command(CMD_NEXT);
    ASSERT_TRUE(Showing(gifs[2], 24));
    Command(CMD_NEXT);
    EXPECT_TRUE(Ended());
    // Polled, since the dialog may reappear a little after the show has ended.
    EXPECT_TRUE(PumpUntil([] { return WinIsWindowVisible(hwndOpen) != FALSE; }));
}

}  // namespace
