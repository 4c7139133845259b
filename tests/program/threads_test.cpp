// The main thread and the workers under hurried input: the picture and the
// display change on the main thread only, closing waits for every worker,
// and a modal dialog keeps its owner's commands out.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "app/program.h"
#include "core/commands.h"
#include "core/dither_thread.h"
#include "core/display.h"
#include "core/load.h"
#include "core/menus.h"
#include "core/program.h"
#include "core/settings.h"
#include "dialogs/slideshow.h"
#include "formats/formats.h"
#include "imageops/dither.h"
#include "platform/pmdos.h"
#include "platform/pmwin.h"
#include "platform/view.h"
#include "resources/pixoran_dlg.h"
#include "tests/support/pump.h"
#include "tests/support/scratch.h"

namespace {

std::vector<std::string> boxTitles;
ULONG boxReply = MBID_OK;
std::function<void(HWND, ULONG)> onDialog;

ULONG AnswerBox(PCSZ, PCSZ title, ULONG, void*) {
    boxTitles.push_back(title ? title : "");
    return boxReply;
}
void AnswerDialog(HWND dlg, ULONG id, void*) {
    if (onDialog) onDialog(dlg, id);
    else WinDismissDlg(dlg, 0);
}

using testsupport::PumpUntil;
using testsupport::quitSeen;
void Pump() { testsupport::PumpFor(50); }

void Post(USHORT id) { WinPostMsg(hwndFrame, WM_COMMAND, MPFROMSHORT(id), MPVOID); }

bool Ended(TID tid) {
    const APIRET NotTerminated = 294;
    return DosWaitThread(&tid, DCWW_NOWAIT) != NotTerminated;
}

bool Saw(const char* title) {
    for (auto& t : boxTitles)
        if (t == title) return true;
    return false;
}

class WorkerThreads : public ::testing::Test {
protected:
    testsupport::ScratchDir scratch{"pixoran-threads"};  // removed with all in it
    std::string dir, programPath;
    bool started = false;

    void SetUp() override {
        dir = scratch.path;
        programPath = dir + "/pixoran";
        setenv("HELP", PIXORAN_SOURCE_DIR "/resources", 1);
        boxTitles.clear();
        boxReply = MBID_OK;
        onDialog = nullptr;
        quitSeen = false;
        static PMRESPONDER responder = {AnswerBox, nullptr, nullptr, nullptr, nullptr, AnswerDialog};
        WinSetResponder(&responder);
        Start();
    }
    void Start() {
        quitSeen = false;
        static std::vector<std::string> keep;
        keep = {programPath};
        static std::vector<char*> argv;
        argv = {keep[0].data(), nullptr};
        ASSERT_TRUE(PixoranStart(1, argv.data()));
        started = true;
        Pump();
    }
    void TearDown() override {
        if (started) Close();
        WinSetResponder(nullptr);
    }
    // Closes the window (Alt+F4, or WM_CLOSE as the system menu's Close
    // sends it) and runs the shutdown; the exit status.
    int Close(bool altF4 = false) {
        if (altF4) {
            WinSetFocus(HWND_DESKTOP, hwndClient);
            PmViewKey(KC_VIRTUALKEY | KC_ALT, 0, 0, VK_F4);
        } else {
            WinPostMsg(hwndClient, WM_CLOSE, MPVOID, MPVOID);
        }
        EXPECT_TRUE(PumpUntil([] { return quitSeen; }));
        started = false;
        return PixoranFinish();
    }
    // A GIF of w x h with four colours in bands, as a DOS path.
    std::string Gif(const char* name, int w, int h) {
        std::vector<uchar> px((size_t)w * h);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) px[(size_t)y * w + x] = (uchar)((x / 16 + y / 16) % 4);
        uchar r[256] = {255, 0, 0, 250}, g[256] = {0, 255, 0, 250}, b[256] = {0, 0, 255, 250};
        std::string path = dir + "/" + name;
        FILE* f = fopen(path.c_str(), "wb");
        writeGIF(f, px.data(), w, h, r, g, b, 4);
        fclose(f);
        return PosixPathToDos(path.c_str());
    }
    TID StartLoad(const std::string& dosPath) {
        TID before = loadThreadId;
        WinSetDlgItemText(hwndOpen, IDC_CURRENTFILE, dosPath.c_str());
        Post(CMD_LOAD);
        PumpUntil([&] { return loadThreadId != before; }, 3000);
        return loadThreadId;
    }
};

// The display always matches the picture it was built from: while a large
// load runs, Refresh, resizes and flips are pressed as fast as the queue
// takes them; the moment the menus are back, the new picture is installed
// and shown.
TEST_F(WorkerThreads, MenusReturnOnlyOnceTheNewPictureIsShown) {
    std::string big = Gif("big.gif", 1600, 1200);
    TID load = StartLoad(big);
    ASSERT_NE(load, 0u);
    bool sawLoading = false;
    const char keys[] = {'r', '+', '-', 'r'};
    int k = 0;
    ASSERT_TRUE(PumpUntil([&] {
        bool menusBack = !MenuItemDisabled(CMD_FILES);
        if (!menusBack) sawLoading = true;
        if (menusBack && sawLoading) {
            EXPECT_NE(image.width, 320);  // not the built-in picture any more
            EXPECT_EQ(loadPending.load(), 0);
            EXPECT_NE(displayBitmap, 0u);
            EXPECT_EQ(bitmapHeader.cx, (ULONG)displayWidth);
            return true;
        }
        WinSetFocus(HWND_DESKTOP, hwndClient);
        PmViewKey(KC_CHAR, 0, (USHORT)keys[k++ % 4], 0);
        PmViewKey(KC_CHAR | KC_CTRL, 0, 'f', 0);
        return false;
    }));
    EXPECT_TRUE(sawLoading);
    EXPECT_TRUE(PumpUntil([&] { return Ended(load); }));
    // The same storm once the menus are back works on the new picture.
    for (int i = 0; i < 6; i++) {
        WinSetFocus(HWND_DESKTOP, hwndClient);
        PmViewKey(KC_CHAR, 0, (USHORT)keys[i % 4], 0);
    }
    Pump();
    EXPECT_EQ(bitmapHeader.cx, (ULONG)displayWidth);
    EXPECT_EQ(bitmapHeader.cy, (ULONG)displayHeight);
}

// Closing during a load, a dither or a slide show waits for the worker at
// its next safe point, frees afterwards and ends cleanly, without a box.
TEST_F(WorkerThreads, CloseDuringEachWorkerWaitsForIt) {
    std::string big = Gif("big.gif", 1600, 1200);
    {
        SCOPED_TRACE("load, Alt+F4");
        TID load = StartLoad(big);
        EXPECT_TRUE(MenuItemDisabled(CMD_FILES));  // still loading
        EXPECT_EQ(Close(true), 0);
        EXPECT_TRUE(Ended(load));
        EXPECT_EQ(image.pixels, nullptr);
    }
    {
        SCOPED_TRACE("dither");
        Start();
        TID load = StartLoad(big);
        ASSERT_TRUE(PumpUntil([&] { return Ended(load) && !MenuItemDisabled(CMD_FILES); }));
        boxReply = MBID_YES;  // "Dithering Takes a Loooong Time, Go Ahead?"
        Post(CMD_FS_DITHER);
        ASSERT_TRUE(PumpUntil([] { return pictureInUse.load(); }));
        TID dither = ditherThreadId;
        EXPECT_EQ(Close(), 0);
        EXPECT_TRUE(Ended(dither));
        EXPECT_FALSE(ditherCancel.load());
    }
    {
        SCOPED_TRACE("slide show");
        Start();
        slideSettings.slideTimed = 0;  // waits for N
        std::string list = dir + "/show.sls";
        FILE* f = fopen(list.c_str(), "w");
        fprintf(f, "Pixoran SlideShow File\n2\n%s\n%s\n", Gif("a.gif", 64, 32).c_str(), big.c_str());
        fclose(f);
        WinSetDlgItemText(hwndOpen, IDC_CURRENTFILE, PosixPathToDos(list.c_str()).c_str());
        Post(CMD_LOAD);
        ASSERT_TRUE(PumpUntil([] { return image.width == 64; }));
        Post(CMD_NEXT);  // the big one is decoding while the window closes
        Pump();
        TID show = slideThreadId;
        EXPECT_EQ(Close(), 0);
        EXPECT_TRUE(Ended(show));
        EXPECT_FALSE(SlideShowRunning());
    }
    EXPECT_EQ(boxTitles, std::vector<std::string>{"Duh?"});  // the dither's question alone
}

// While the dither works on the picture in place, commands that change it
// are refused however they arrive; the menus come back after the rebuild.
TEST_F(WorkerThreads, PictureCommandsWaitForTheDither) {
    TID load = StartLoad(Gif("mid.gif", 600, 400));
    ASSERT_TRUE(PumpUntil([&] { return Ended(load) && !MenuItemDisabled(CMD_FILES); }));
    boxReply = MBID_YES;
    Post(CMD_FS_DITHER);
    Post(CMD_ROTATE_CW);
    Post(CMD_RESIZE_PLUS);
    ASSERT_TRUE(PumpUntil([] { return pictureInUse.load() || !MenuItemDisabled(CMD_FILES); }));
    ASSERT_TRUE(PumpUntil([] { return !pictureInUse && !MenuItemDisabled(CMD_FILES); }));
    EXPECT_EQ(image.width, 600);
    EXPECT_EQ(image.height, 400);
    EXPECT_EQ(image.colorCount, 256);
    EXPECT_EQ(bitmapHeader.cclrUsed, 256u);
}

// Keys typed before a modal dialog came up never reach its owner: S and C
// at once leave no crop and no "Cropping Error" box behind the File Save
// dialog, or after it.
TEST_F(WorkerThreads, TypeAheadNeverReachesTheOwnerOfAModalDialog) {
    bool frameEnabledInDialog = true;
    onDialog = [&](HWND dlg, ULONG) {
        frameEnabledInDialog = WinIsWindowEnabled(hwndFrame);
        WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPFROM2SHORT(CMDSRC_OTHER, FALSE));
    };
    WinSetFocus(HWND_DESKTOP, hwndClient);
    PmViewKey(KC_CHAR, 0, 's', 0);
    PmViewKey(KC_CHAR, 0, 'c', 0);
    PmViewKey(KC_CHAR | KC_CTRL, 0, 'f', 0);
    Pump();
    EXPECT_FALSE(frameEnabledInDialog);
    EXPECT_FALSE(Saw("Cropping Error"));
    EXPECT_TRUE(WinIsWindowEnabled(hwndFrame));
    char last[80] = "";
    HWND history = WinWindowFromID(hwndInfo, IDC_HISTORY);
    LONG n = PmQueryItemCount(history);
    if (n > 0) PmQueryItemText(history, n - 1, sizeof last, last);
    EXPECT_STRNE(last, "Flipped vertically");
    // Afterwards the keys work again.
    WinSetFocus(HWND_DESKTOP, hwndClient);
    PmViewKey(KC_CHAR, 0, 'c', 0);
    Pump();
    EXPECT_TRUE(Saw("Cropping Error"));
}

// A display refresh while a modal dialog is up (a slide arriving) moves
// and sizes the frame but does not activate it over the dialog.
TEST_F(WorkerThreads, RefreshDoesNotActivateTheFrameOverAModalDialog) {
    HWND activeAfter = 0, dialog = 0;
    onDialog = [&](HWND dlg, ULONG) {
        dialog = dlg;
        WinSetActiveWindow(HWND_DESKTOP, dlg);
        RefreshDisplay();
        activeAfter = WinQueryActiveWindow(HWND_DESKTOP);
        WinDismissDlg(dlg, 0);
    };
    Post(CMD_ABOUT);
    Pump();
    ASSERT_NE(dialog, 0u);
    EXPECT_EQ(activeAfter, dialog);
}

}  // namespace
