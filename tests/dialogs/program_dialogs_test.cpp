// The file dialogs inside the running program (no view): Open loads the
// file double-clicked; Save writes into the directory the dialog showed
// when the name was typed bare, although the Save command goes back to
// its own directory before the writer runs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "app/program.h"
#include "core/display.h"
#include "core/load.h"
#include "core/program.h"
#include "core/save.h"
#include "core/settings.h"
#include "dialogs/listing.h"
#include "formats/formats.h"
#include "platform/pmdos.h"
#include "platform/pmwin.h"
#include "platform/view.h"
#include "resources/pixoran_dlg.h"
#include "tests/support/pump.h"
#include "tests/support/scratch.h"

namespace {

// Starts the complete program on a scratch directory, posts menu commands to its frame and checks
// the loaded image, the current file and the files written. Loading and saving finish at a later
// time, so the tests run the message loop with PumpUntil until the awaited state is reached. The
// responder answers message boxes with Yes and passes dialogs to onDialog, which a test sets
// before posting its command. SetUp clears that hook and starts the program, and TearDown closes
// it and waits for the quit.
std::function<void(HWND, ULONG)> onDialog;

ULONG Yes(PCSZ, PCSZ, ULONG, void*) { return MBID_YES; }
// Without a hook the dialog is cancelled, so one that a test does not expect cannot hold up the
// message loop.
void Dialog(HWND dlg, ULONG id, void*) {
    if (onDialog) onDialog(dlg, id);
    else WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPVOID);
}
const PMRESPONDER responder = {Yes, nullptr, nullptr, nullptr, nullptr, Dialog};

using testsupport::PumpUntil;
using testsupport::quitSeen;

// Compares only the beginning, because a file item goes on with its size after the name. Gives the
// first match, or -1 if there is none.
LONG ItemStarting(HWND dlg, ULONG id, const std::string& text) {
    HWND list = WinWindowFromID(dlg, id);
    char buf[600];
    for (LONG i = 0; i < PmQueryItemCount(list); i++) {
        PmQueryItemText(list, i, sizeof buf, buf);
        if (std::string(buf).compare(0, text.size(), text) == 0) return i;
    }
    return -1;
}

void WriteGif(const std::string& path, int w, int h) {
    // Every pixel has colour 1, yellow in the palette below. The tests look only at the size of
    // the picture.
    std::vector<uchar> px(w * h, 1);
    uchar r[256] = {0, 255}, g[256] = {0, 255}, b[256] = {0, 0};
    FILE* f = fopen(path.c_str(), "wb");
    writeGIF(f, px.data(), w, h, r, g, b, 2);
    fclose(f);
}

class ProgramDialogs : public ::testing::Test {
protected:
    testsupport::ScratchDir scratch{"pixoran-dlgprog"};  // removed with all in it
    std::string dir, dosDir;
    void SetUp() override {
        dir = scratch.path;
        dosDir = PosixPathToDos(dir.c_str());
        mkdir((dir + "/sub").c_str(), 0755);
        onDialog = nullptr;
        quitSeen = false;
        WinSetResponder(&responder);
        // Done before the program starts, so that it runs with the scratch directory as its
        // current one.
        ASSERT_EQ(DosSetCurrentDir(dosDir.c_str()), (APIRET)NO_ERROR);
        static std::string program;
        program = dir + "/pixoran";
        static char* argv[] = {program.data(), nullptr};
        ASSERT_TRUE(PixoranStart(1, argv));
        settings.browseMode = 0;
        settings.sortOrder = IDC_NAME;
        WinPostMsg(hwndOpen, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPVOID);  // empty lists, hidden
        // The condition is never true, so this just runs the loop up to its limit and lets the
        // cancel take effect.
        PumpUntil([] { return false; }, 100);
    }
    void TearDown() override {
        WinPostMsg(hwndClient, WM_CLOSE, MPVOID, MPVOID);
        PumpUntil([] { return quitSeen; });
        PixoranFinish();
        // Removed only after the program has finished, so a box raised while closing still gets
        // its answer.
        WinSetResponder(nullptr);
        DosSetDefaultDisk(3);
        // Leaves the scratch directory before the fixture's destructor removes it.
        DosSetCurrentDir("C:\\tmp");
    }
};

TEST_F(ProgramDialogs, DoubleClickInOpenFileLoads) {
    WriteGif(dir + "/pick.gif", 33, 21);
    WinPostMsg(hwndFrame, WM_COMMAND, MPFROMSHORT(CMD_OPEN), MPVOID);
    ASSERT_TRUE(PumpUntil([&] { return ItemStarting(hwndOpen, IDC_FILELIST, "pick.gif") >= 0; }));
    EXPECT_TRUE(WinIsWindowVisible(hwndOpen));
    HWND list = WinWindowFromID(hwndOpen, IDC_FILELIST);
    PmViewListSelect(list, ItemStarting(hwndOpen, IDC_FILELIST, "pick.gif"), TRUE);
    PmViewListEnter(list);
    // The width 33 belongs to this file alone, so it shows that the new picture has arrived and
    // not just that no load is pending.
    ASSERT_TRUE(PumpUntil([] { return image.width == 33 && !loadPending; }));
    // Open is disabled during a load. Waiting for it to return makes sure the load has ended
    // completely.
    ASSERT_TRUE(PumpUntil([] { return WinIsWindowEnabled(WinWindowFromID(hwndOpen, DID_OK)); }));
    EXPECT_EQ(std::string(currentFile), dosDir + "\\pick.gif");
    EXPECT_FALSE(WinIsWindowVisible(hwndOpen));
}

TEST_F(ProgramDialogs, BareNameIsSavedInTheDirectoryShown) {
    settings.saveFormat = FMT_GIF;
    settings.saveColorMode = COLOR_FULL;
    onDialog = [&](HWND dlg, ULONG id) {
        if (id != DLG_FILESAVE) return;
        // One backslash in dosDir stands for one level below the root. For C:\tmp\x that is two,
        // so x is indented by 4 and its subdirectory by 2 * 2 + 2 = 6.
        LONG sub = ItemStarting(dlg, IDC_DIRLIST, std::string(2 * std::count(dosDir.begin(), dosDir.end(), '\\') + 2, ' ') + "sub");
        ASSERT_GE(sub, 0);
        PmViewListSelect(WinWindowFromID(dlg, IDC_DIRLIST), sub, TRUE);
        // Entering the directory comes before typing, so that the bare name belongs to sub.
        PmViewListEnter(WinWindowFromID(dlg, IDC_DIRLIST));
        PmViewTextEdited(WinWindowFromID(dlg, IDC_SAVE_NAME), "bare.gif");
        WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(DID_OK), MPVOID);
    };
    WinPostMsg(hwndFrame, WM_COMMAND, MPFROMSHORT(CMD_SAVE), MPVOID);
    ASSERT_TRUE(PumpUntil([&] {
        struct stat st;
        // The thread id is also 0 before the save starts, so the file must exist and have contents
        // as well.
        return saveThreadId == 0 && stat((dir + "/sub/bare.gif").c_str(), &st) == 0 && st.st_size > 0;
    }));
    struct stat st;
    EXPECT_NE(stat((dir + "/bare.gif").c_str(), &st), 0);
    EXPECT_EQ(std::string(currentFile), dosDir + "\\sub\\bare.gif");
    char now[LISTING_PATH_MAX];
    CurrentDirPrefix(now, sizeof now);
    EXPECT_EQ(std::string(now), dosDir + "\\");  // the Save command's own directory again
}

}  // namespace
