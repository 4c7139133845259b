// A window-model setting for the file dialogs: a main frame whose client
// records the commands it gets, a scratch directory on drive C: and another
// one mapped as drive D:, a responder that answers message boxes from a
// list and runs a function when a modal dialog starts.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "core/image.h"
#include "core/program.h"
#include "core/settings.h"
#include "platform/pmdos.h"
#include "platform/pmwin.h"
#include "platform/view.h"
#include "resources/pixoran_dlg.h"
#include "tests/support/boxes.h"

namespace dlgtest {

using testsupport::Box;
using testsupport::boxes;
inline std::deque<ULONG> answers;  // answers to the next boxes; MBID_OK / first button when empty
inline std::vector<USHORT> clientCommands;
inline std::function<void(HWND, ULONG)> onDialog;

inline ULONG AnswerBox(PCSZ text, PCSZ title, ULONG style, void*) {
    testsupport::RecordBox(text, title, style);
    if (answers.empty()) return (style & 0xF) == MB_YESNO ? MBID_YES : MBID_OK;
    ULONG a = answers.front();
    answers.pop_front();
    return a;
}
inline void StartDialog(HWND dlg, ULONG id, void*) {
    if (onDialog) onDialog(dlg, id);
    else WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPVOID);
}
inline const PMRESPONDER responder = {AnswerBox, nullptr, nullptr, nullptr, nullptr, StartDialog};

inline MRESULT EXPENTRY TestClientProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_COMMAND) {
        clientCommands.push_back(SHORT1FROMMP(mp1));
        return 0;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// Drive D: is a scratch directory, mapped before the first path call.
inline std::string DriveDRoot() {
    static std::string root = [] {
        char templ[] = "/tmp/pixoran-dlgd-XXXXXX";
        std::string r = mkdtemp(templ);
        setenv("PIXORAN_DRIVES", ("D=" + r).c_str(), 1);
        return r;
    }();
    static bool removed = [] {
        atexit([] { (void)!system(("rm -rf '" + root + "'").c_str()); });
        return true;
    }();
    (void)removed;
    return root;
}

// The path layer reads the drive mapping once, at its first call: the
// mapping is made before main, so that whichever test runs first (the tests
// run shuffled too) finds D: there.
inline const bool driveDMapped = (DriveDRoot(), true);

inline void Pump() {
    QMSG q;
    while (WinPeekMsg(habMain, &q, NULLHANDLE, 0, 0, PM_REMOVE)) WinDispatchMsg(habMain, &q);
}

inline void MakeFile(const std::string& path, size_t size = 3, time_t mtime = 0) {
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    for (size_t i = 0; i < size; i++) fputc('x', f);
    fclose(f);
    if (mtime) {
        struct utimbuf t = {mtime, mtime};
        utime(path.c_str(), &t);
    }
}

inline time_t LocalDate(int year, int month, int day) {
    struct tm t = {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = 12;
    t.tm_isdst = -1;
    return mktime(&t);
}

inline std::vector<std::string> Items(HWND dlg, ULONG id) {
    std::vector<std::string> out;
    HWND list = WinWindowFromID(dlg, id);
    LONG n = PmQueryItemCount(list);
    char buf[600];
    for (LONG i = 0; i < n; i++) {
        PmQueryItemText(list, i, sizeof buf, buf);
        out.push_back(buf);
    }
    return out;
}

inline std::string Text(HWND dlg, ULONG id) {
    char buf[600] = "";
    WinQueryDlgItemText(dlg, id, sizeof buf, buf);
    return buf;
}

inline LONG Selected(HWND dlg, ULONG id) {
    HWND list = WinWindowFromID(dlg, id);
    for (LONG i = 0; i < PmQueryItemCount(list); i++)
        if (PmQueryItemSelected(list, i)) return i;
    return -1;
}

inline LONG IndexOf(HWND dlg, ULONG id, const std::string& prefix) {
    std::vector<std::string> items = Items(dlg, id);
    for (size_t i = 0; i < items.size(); i++)
        if (items[i].compare(0, prefix.size(), prefix) == 0) return (LONG)i;
    return -1;
}

inline bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// The program's globals as start-up leaves them, a frame with a recording
// client, and a fresh scratch directory made current.
class DialogTest : public ::testing::Test {
protected:
    std::string dir;     // POSIX path of the scratch directory
    std::string dosDir;  // the same as a DOS path
    static void SetUpTestSuite() {
        DriveDRoot();
        static bool once = false;
        if (!once) {
            once = true;
            RegisterResources();
            habMain = WinInitialize(0);
            hmqMain = WinCreateMsgQueue(habMain, 0);
            WinRegisterClass(habMain, "DialogTestClient", TestClientProc, 0, 0);
        }
    }
    void SetUp() override {
        char templ[] = "/tmp/pixoran-dlg-XXXXXX";
        dir = mkdtemp(templ);
        dosDir = PosixPathToDos(dir.c_str());
        strcpy(driveList, "CD");
        SetDefaultSettings(&settings, &slideSettings);
        currentFile[0] = '\0';
        boxes.clear();
        answers.clear();
        clientCommands.clear();
        onDialog = nullptr;
        WinSetResponder(&responder);
        ULONG flags = FCF_TITLEBAR | FCF_SYSMENU;
        HWND client = 0;
        hwndFrame = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, "DialogTestClient", "test", 0, NULLHANDLE, 0, &client);
        hwndClient = client;
        ASSERT_EQ(DosSetDefaultDisk(3), (APIRET)NO_ERROR);
        ASSERT_EQ(DosSetCurrentDir(dosDir.c_str()), (APIRET)NO_ERROR);
    }
    void TearDown() override {
        Pump();
        if (hwndOpen) WinDestroyWindow(hwndOpen);
        hwndOpen = 0;
        WinDestroyWindow(hwndFrame);
        hwndFrame = hwndClient = 0;
        WinSetResponder(nullptr);
        DosSetDefaultDisk(3);
        DosSetCurrentDir("\\tmp");
        (void)!system(("chmod -R u+rwx '" + dir + "'; rm -rf '" + dir + "'").c_str());
    }
    std::string File(const std::string& name) { return dir + "/" + name; }
    std::string Dos(const std::string& name) { return dosDir + "\\" + name; }
};

}  // namespace dlgtest
