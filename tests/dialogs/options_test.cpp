// The Options dialog in the window model: edits reach the settings on
// Apply only, the directory checks, Quick Dir add and delete, Save writing
// the file without applying, and the Open File dialog kept up to date.
#include <fstream>
#include <iterator>

#include "dialogs/openfile.h"
#include "dialogs/options.h"
#include "tests/dialogs/dialogs_support.h"

using namespace dlgtest;

namespace {

// Runs the Options dialog modally and compares the settings, the settings file and the Open File
// dialog before and after. Run hands each test's edits to the dialog through onDialog, queues the
// button to press and then Cancel, and returns the dialog's result: 1 when Apply went through, 0
// when it was refused or only Save was pressed. What act reads before its first edit is the state
// loaded from the settings. Settings and an Open File dialog must therefore be prepared before
// Run.
class Options : public DialogTest {
protected:
    // Runs the dialog: act works in it, then Apply is pressed and, should
    // the dialog stay open, Cancel.
    ULONG Run(const std::function<void(HWND)>& act, USHORT press = DID_OK) {
        // The callback refers to act and press, which live only as long as this call, so each Run
        // installs its own.
        onDialog = [&](HWND dlg, ULONG) {
            act(dlg);
            if (press) WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(press), MPVOID);
            // Ends the dialog after a refused Apply or a Save, both of which leave it open.
            // Without it WinProcessDlg would not return.
            WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPVOID);
        };
        HWND dlg = WinLoadDlg(HWND_DESKTOP, hwndFrame, OptionsDlgProc, NULLHANDLE, DLG_OPTIONS, nullptr);
        EXPECT_NE(dlg, NULLHANDLE);
        ULONG result = WinProcessDlg(dlg);
        // WinProcessDlg returns when the dialog is dismissed but does not destroy the window.
        WinDestroyWindow(dlg);
        Pump();
        return result;
    }
    static void Click(HWND dlg, ULONG id) { PmViewClick(WinWindowFromID(dlg, id)); }
    static void Type(HWND dlg, ULONG id, const std::string& text) {
        PmViewTextEdited(WinWindowFromID(dlg, id), text.c_str());
    }
    void ShowOpenDialog() {
        hwndOpen = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, OpenFileDlgProc, NULLHANDLE, DLG_OPENFILE, nullptr);
        ASSERT_NE(hwndOpen, NULLHANDLE);
        WinPostMsg(hwndOpen, WM_INITDLG, MPVOID, MPVOID);
        Pump();
        ASSERT_TRUE(WinIsWindowVisible(hwndOpen));
    }
    std::string Dir(const std::string& name) {
        mkdir(File(name).c_str(), 0755);
        return Dos(name);
    }
};

TEST_F(Options, ApplyTakesEveryEditAndKeepsTheSaveFormat) {
    // Neither value has a control that is edited here. They are set to recognisable values to show
    // that Apply leaves them alone.
    settings.saveFormat = FMT_TIFF;
    settings.saveLowPriority = 1;
    settings.aggressivePalette = 0;
    std::string lower = dosDir;
    lower[0] = 'c';
    ULONG result = Run([&](HWND dlg) {
        EXPECT_EQ(Text(dlg, IDC_OPT_STARTDIR), "");
        // Display mode 603 is the Keep Aspect button. Clicking Distort below must turn the mode
        // into 604.
        EXPECT_EQ(PmQueryCheck(WinWindowFromID(dlg, IDC_OPT_KEEPASPECT)), settings.displayMode == 603);
        Click(dlg, IDC_OPT_AGGRESSIVE);
        Click(dlg, IDC_OPT_DISTORT);
        Click(dlg, IDC_OPT_HIGHQUALITY);
        Click(dlg, IDC_COLOR_BW);
        Click(dlg, IDC_DATE);
        EXPECT_TRUE(PmQueryCheck(WinWindowFromID(dlg, IDC_OPT_AUTOORIENT)));  // on by default
        Click(dlg, IDC_OPT_AUTOORIENT);
        Type(dlg, IDC_OPT_JPEGQUALITY, "42");
        Type(dlg, IDC_SPIN203, "7");
        Type(dlg, IDC_OPT_STARTDIR, lower);
    });
    EXPECT_EQ(result, 1u);
    EXPECT_EQ(settings.startupDirectory, dosDir);  // drive letter now upper case
    EXPECT_EQ(settings.aggressivePalette, 1);
    EXPECT_EQ(settings.displayMode, 604);
    EXPECT_EQ(settings.quantizeQuality, QUANT_HIGH);
    EXPECT_EQ(settings.saveColorMode, COLOR_BW);
    EXPECT_EQ(settings.sortOrder, IDC_DATE);
    EXPECT_EQ(settings.jpegQuality, 42);
    EXPECT_EQ(settings.customCropValue, 7);
    EXPECT_EQ(settings.saveFormat, FMT_TIFF);
    EXPECT_EQ(settings.saveLowPriority, 1);
    // The setting is the reverse of the box: checked is 0, so clearing the box stores 1.
    EXPECT_EQ(settings.autoOrientOff, 1);
    // Back to the default for the tests that follow.
    settings.autoOrientOff = 0;
}

TEST_F(Options, BadDirectoriesAreRefused) {
    // In turn: a drive without a backslash, a path without a drive, a missing directory with a
    // lower-case drive, no backslash right after the colon, and a missing directory again.
    const std::string bad[] = {"C:", "\\tmp", "c:\\no-such-dir-here", "C:tmp\\x", "C:\\no-such-dir"};
    for (const std::string& text : bad) {
        boxes.clear();
        // Comparing the whole structure byte by byte also catches a change in a field that the
        // test does not name.
        Settings before = settings;
        EXPECT_EQ(Run([&](HWND dlg) { Type(dlg, IDC_OPT_STARTDIR, text); }), 0u) << text;
        ASSERT_EQ(boxes.size(), 1u) << text;
        EXPECT_EQ(boxes[0].text, "Invalide Startup Drive/Directory or Quick Dir");
        EXPECT_EQ(boxes[0].title, "Statup Error");
        EXPECT_EQ(memcmp(&before, &settings, sizeof before), 0) << text;
    }
    // A bad Quick Dir entry is refused the same way.
    boxes.clear();
    // The q: entry keeps Apply from going through, and the whole run shows just one box.
    EXPECT_EQ(Run([&](HWND dlg) {
                  Type(dlg, IDC_QUICKDIR, "q:\\nowhere");
                  Click(dlg, IDC_OPT_ADD);
              }),
              0u);
    EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(Options, CheckingLeavesDrivesAndDirectoriesAsTheyWere) {
    std::string d = DriveDRoot();
    mkdir((d + "/sub").c_str(), 0755);
    mkdir((d + "/other").c_str(), 0755);
    // Every drive has a current directory of its own. D: is left in \other and C: made the default
    // again, so the check has two directories and a drive to preserve.
    ASSERT_EQ(DosSetDefaultDisk(4), (APIRET)NO_ERROR);
    ASSERT_EQ(DosSetCurrentDir("\\other"), (APIRET)NO_ERROR);
    ASSERT_EQ(DosSetDefaultDisk(3), (APIRET)NO_ERROR);
    // Writable arrays, because the check raises the drive letter in place: d:\sub becomes D:\sub.
    // It returns 0 for usable and 1 for refused, and an empty entry counts as usable.
    char ok[] = "d:\\sub", root[] = "D:\\", missing[] = "D:\\gone", empty[] = "";
    EXPECT_EQ(CheckDirectoryEntry(ok), 0);
    EXPECT_STREQ(ok, "D:\\sub");
    EXPECT_EQ(CheckDirectoryEntry(root), 0);
    EXPECT_EQ(CheckDirectoryEntry(missing), 1);
    EXPECT_EQ(CheckDirectoryEntry(empty), 0);
    ULONG drive = 0, map = 0;
    DosQueryCurrentDisk(&drive, &map);
    EXPECT_EQ(drive, 3u);
    char buf[260];
    ULONG len = sizeof buf;
    DosQueryCurrentDir(0, (PBYTE)buf, &len);
    // Drive 0 means the default drive. The call returns the path without drive and leading
    // backslash, so one is added here and "C:" is cut from dosDir.
    EXPECT_EQ("\\" + std::string(buf), dosDir.substr(2));
    // The length is both input and output of the call, so it is set again.
    len = sizeof buf;
    DosQueryCurrentDir(4, (PBYTE)buf, &len);
    EXPECT_STREQ(buf, "other");
}

TEST_F(Options, QuickDirAddDeleteAndTheTenSlotLimit) {
    ShowOpenDialog();
    std::vector<std::string> dirs;
    // Makes eleven directories, qa to qk, one more than there are slots.
    for (char c = 'a'; c <= 'k'; c++) dirs.push_back(Dir(std::string("q") + c));
    // Ten entries exist; an eleventh is added typed with a lower-case drive.
    for (int i = 0; i < 10; i++) snprintf(settings.quickDirs[i], sizeof settings.quickDirs[i], "%s", dirs[i].c_str());
    std::string typed = dirs[10];
    typed[0] = 'c';
    std::vector<std::string> listed;
    EXPECT_EQ(Run([&](HWND dlg) {
                  EXPECT_EQ(Text(dlg, IDC_QUICKDIR), dirs[0]);
                  Type(dlg, IDC_QUICKDIR, typed);
                  Click(dlg, IDC_OPT_ADD);
                  // Lets the Add finish before the list is read. The items are copied out because
                  // the window is gone once Run returns.
                  Pump();
                  listed = Items(dlg, IDC_QUICKDIR);
                  EXPECT_EQ(Text(dlg, IDC_QUICKDIR), "");
              }),
              1u);
    ASSERT_EQ(listed.size(), 11u);
    EXPECT_EQ(listed[10], dirs[10]);  // upper-case drive letter
    // The dialog's list held eleven entries, but Apply stores ten and drops the rest without
    // refusing.
    for (int i = 0; i < 10; i++) EXPECT_EQ(settings.quickDirs[i], dirs[i]);  // the last one dropped
    // Deleting one closes the gap; the Open File dialog lists what is left.
    EXPECT_EQ(Run([&](HWND dlg) {
                  PmViewListSelect(WinWindowFromID(dlg, IDC_QUICKDIR), 2, TRUE);
                  Click(dlg, IDC_OPT_DEL);
              }),
              1u);
    std::vector<std::string> expected = {dirs[0], dirs[1], dirs[3], dirs[4], dirs[5],
                                         dirs[6], dirs[7], dirs[8], dirs[9]};
    // With item 2 removed, dirs[3] moves into slot 2 and so on up to dirs[9] in slot 8, which
    // leaves slot 9 empty.
    for (int i = 0; i < 9; i++) EXPECT_EQ(settings.quickDirs[i], expected[i]);
    EXPECT_STREQ(settings.quickDirs[9], "");
    EXPECT_EQ(Items(hwndOpen, IDC_QUICKDIR), expected);
}

TEST_F(Options, SaveWritesTheFileWithoutApplying) {
    int y = 0;
    // Called with a program path in the test directory, where the Save below is expected to leave
    // pixoran.ini.
    ReadSettings((dir + "/pixoran").c_str(), true, &y);
    settings.saveFormat = FMT_JPEG;
    settings.saveLowPriority = 1;
    settings.jpegOptimize = 0;
    Settings before = settings;
    // Save does not end the dialog. The Cancel that follows does, hence the 0 and the untouched
    // settings in memory.
    EXPECT_EQ(Run(
                  [&](HWND dlg) {
                      Click(dlg, IDC_JPEG_OPTIMIZE);
                      Click(dlg, IDC_OPT_AUTOORIENT);
                      Type(dlg, IDC_OPT_STARTDIR, dosDir);
                  },
                  IDC_SAVE65535),
              0u);
    EXPECT_EQ(memcmp(&before, &settings, sizeof before), 0);
    std::ifstream in(File("pixoran.ini"), std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), 4236u);
    Settings stored;
    // The structure lies in the file as raw bytes from offset 28. memcpy is used because that
    // position need not be aligned for Settings.
    memcpy(&stored, &bytes[28], sizeof stored);
    EXPECT_EQ(stored.jpegOptimize, 1);
    EXPECT_EQ(stored.startupDirectory, dosDir);
    EXPECT_EQ(stored.saveFormat, 0);
    // Written as 0 although the value in memory is 1: Save does not carry these two fields over,
    // unlike Apply, which keeps them.
    EXPECT_EQ(stored.saveLowPriority, 0);
    EXPECT_EQ(stored.jpegQuality, settings.jpegQuality);
    // "Turn photos upright" off: 1 in the startup directory's spare bytes, at
    // file offset 28 + 172; the fields around it stay where they were.
    int32_t off = 0;
    memcpy(&off, &bytes[28 + 172], 4);
    EXPECT_EQ(off, 1);
    // The directory text starts at 80 in the structure and the flag lies at 172, which leaves 92
    // bytes for the path and its terminating null.
    EXPECT_EQ(std::string(&bytes[28 + 80]), dosDir);
    // The file is an image of the structure, so a field that moved would make existing files read
    // wrongly.
    EXPECT_EQ(offsetof(Settings, quickDirs), 180u);
}

TEST_F(Options, OpenDialogHiddenMeanwhileAndSortedAnew) {
    // b.gif is older but comes second by name, so the first item tells which order is in use.
    MakeFile(File("b.gif"), 3, LocalDate(2001, 1, 1));
    MakeFile(File("a.gif"), 3, LocalDate(2002, 1, 1));
    settings.sortOrder = IDC_NAME;
    ShowOpenDialog();
    // Searches within the text, because in date order a date stands before the name.
    EXPECT_NE(Items(hwndOpen, IDC_FILELIST)[0].find("a.gif"), std::string::npos);
    EXPECT_EQ(Run([&](HWND dlg) {
                  // The Open File dialog must be out of sight while Options runs and come back
                  // once it ends.
                  EXPECT_FALSE(WinIsWindowVisible(hwndOpen));
                  EXPECT_TRUE(WinIsWindowEnabled(WinWindowFromID(dlg, IDC_BROWSEMODE)));
                  Click(dlg, IDC_DATE);
                  Click(dlg, IDC_CONFIRMDELETE);
              }),
              1u);
    EXPECT_TRUE(WinIsWindowVisible(hwndOpen));
    EXPECT_EQ(PmQueryCheck(WinWindowFromID(hwndOpen, IDC_DATE)), 1);
    EXPECT_EQ(PmQueryCheck(WinWindowFromID(hwndOpen, IDC_CONFIRMDELETE)), settings.confirmDelete);
    EXPECT_NE(Items(hwndOpen, IDC_FILELIST)[0].find("b.gif"), std::string::npos);
    // Hidden at the start: browse mode cannot be changed and it stays hidden.
    WinShowWindow(hwndOpen, FALSE);
    EXPECT_EQ(Run([&](HWND dlg) { EXPECT_FALSE(WinIsWindowEnabled(WinWindowFromID(dlg, IDC_BROWSEMODE))); }), 1u);
    EXPECT_FALSE(WinIsWindowVisible(hwndOpen));
}

}  // namespace
