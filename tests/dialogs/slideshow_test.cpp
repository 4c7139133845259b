// The Slide Show and Side Show Options dialogs in the window model: the
// selection buttons, Add and Remove, the directory prefix, list files saved
// and loaded, malformed list files, and the show options.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "dialogs/slideshow.h"
#include "platform/pmstddlg.h"
#include "tests/dialogs/dialogs_support.h"

using namespace dlgtest;

namespace {

// Kept at file scope because AnswerFile is a plain callback and cannot see the fixture. A test
// sets it before pressing Save or Load, and the value stays for later presses until it is changed.
std::string fileAnswer;  // the name the file dialog gives; empty: cancelled
// Gets one title for each file dialog put up, cancelled ones included, so an empty vector shows
// that no dialog was opened at all.
std::vector<std::string> fileTitles;

// Stands in for the user in the file dialog. The title is noted before the cancel check, and a
// null title becomes an empty string, since std::string cannot be built from null. FALSE means
// cancelled; TRUE means szFullFile holds the chosen name.
BOOL AnswerFile(FILEDLG* fd, void*) {
    fileTitles.push_back(fd->pszTitle ? fd->pszTitle : "");
    if (fileAnswer.empty()) return FALSE;
    // The size bound keeps a long answer inside the fixed field and still ends it with a zero
    // byte.
    snprintf(fd->szFullFile, sizeof fd->szFullFile, "%s", fileAnswer.c_str());
    return TRUE;
}
// The initialiser goes by position, with AnswerFile in the slot for the file dialog. The object
// has static lifetime because WinSetResponder is handed its address, not a temporary.
const PMRESPONDER withFiles = {AnswerBox, AnswerFile, nullptr, nullptr, nullptr, StartDialog};

// Reads in binary mode so that line ends and the bytes of the settings file come through
// unchanged. A file that cannot be opened gives an empty string, the same as an empty file.
std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Holds one dialog window per test. Setup does not open it, because tests first make files and
// change settings that the dialog should find when it starts.
class SlideShow : public DialogTest {
protected:
    HWND dlg = 0;
    // The two file-scope variables outlive a test, so they are cleared here; otherwise titles from
    // one test would be counted in the next.
    void SetUp() override {
        DialogTest::SetUp();
        WinSetResponder(&withFiles);
        fileAnswer.clear();
        fileTitles.clear();
    }
    // The window goes before the base class tears down what it lives in. dlg is still 0 when a
    // test ended before Open, and then there is nothing to destroy.
    void TearDown() override {
        if (dlg) WinDestroyWindow(dlg);
        DialogTest::TearDown();
    }
    void Open() {
        dlg = WinLoadDlg(HWND_DESKTOP, hwndFrame, SlideShowDlgProc, NULLHANDLE, DLG_SLIDESHOW, nullptr);
        ASSERT_NE(dlg, NULLHANDLE);
    }
    // Pump runs after the click so that the dialog has dealt with it before the test looks at the
    // lists.
    void Press(ULONG id) {
        PmViewClick(WinWindowFromID(dlg, id));
        Pump();
    }
    // Adds to the selection one index at a time; indices count from 0 in the slide list as it
    // stands before the following Press.
    void SelectEntries(std::initializer_list<LONG> items) {
        for (LONG i : items) PmViewListSelect(WinWindowFromID(dlg, IDC_SLIDE_LIST), i, TRUE);
    }
    std::vector<std::string> Entries() { return Items(dlg, IDC_SLIDE_LIST); }
};

// The slide list grows from 1 entry (a.jpg) to 3 (both GIF names) to 8 (all five files again), so
// Add neither replaces the list nor drops duplicates. Removing three then leaves 5.
TEST_F(SlideShow, SelectionButtonsAddAndRemove) {
    for (const char* name : {"file.gif", "FILE.GIF", "a.jpg", "b.jpeg", "notes.txt"}) MakeFile(File(name));
    // Set before Open, so that the dialog starts with the name order.
    settings.sortOrder = IDC_NAME;
    Open();
    EXPECT_EQ(Items(dlg, IDC_FILELIST).size(), 5u);
    Press(IDC_SLIDE_JPG);  // not b.jpeg
    Press(IDC_SLIDE_ADD);
    EXPECT_EQ(Entries(), (std::vector<std::string>{Dos("a.jpg")}));
    EXPECT_EQ(Selected(dlg, IDC_FILELIST), -1);  // Add deselects what it took
    PmViewTextEdited(WinWindowFromID(dlg, IDC_SLIDE_MASK), "GIF");
    Press(IDC_SLIDE_MASKBTN);
    Press(IDC_SLIDE_ADD);
    ASSERT_EQ(Entries().size(), 3u);
    // The two GIF names differ in case alone and their order is not fixed here, so the test
    // compares the sum of their lengths and then one of them without regard to case.
    EXPECT_EQ(Entries()[1].size() + Entries()[2].size(), 2 * Dos("file.gif").size());
    EXPECT_EQ(strcasecmp(Entries()[1].c_str(), Dos("file.gif").c_str()), 0);
    Press(IDC_SLIDE_ALL);
    Press(IDC_SLIDE_ADD);
    EXPECT_EQ(Entries().size(), 8u);
    // The first, a middle and the last entry are taken out together. The indices refer to the full
    // list of 8, so a removal that let them shift as entries went would leave the wrong entries or
    // the wrong number.
    SelectEntries({0, 2, 7});
    Press(IDC_SLIDE_REMOVE);
    EXPECT_EQ(Entries().size(), 5u);
    EXPECT_EQ(Entries()[0].substr(0, 2), "C:");
    // Entry 0 was a.jpg, so after the removal the next entry must have moved to the front.
    EXPECT_EQ(Entries()[0].find("a.jpg"), std::string::npos);
}

TEST_F(SlideShow, QuickDirAtADriveRootGivesOneBackslash) {
    MakeFile(DriveDRoot() + "/root-slide.gif");
    snprintf(settings.quickDirs[0], sizeof settings.quickDirs[0], "D:\\");
    Open();
    PmViewListSelect(WinWindowFromID(dlg, IDC_QUICKDIR), 0, TRUE);
    Pump();
    std::vector<std::string> files = Items(dlg, IDC_FILELIST);
    // The root may hold other files, so the entry is looked up by name; -1 remains when it is not
    // listed, and the assertion stops before that is used as an index.
    LONG i = -1;
    for (size_t k = 0; k < files.size(); k++)
        if (files[k].find("root-slide.gif") != std::string::npos) i = (LONG)k;
    ASSERT_GE(i, 0);
    PmViewListSelect(WinWindowFromID(dlg, IDC_FILELIST), i, TRUE);
    Press(IDC_SLIDE_ADD);
    EXPECT_EQ(Entries(), (std::vector<std::string>{"D:\\root-slide.gif"}));
    // This file was made under DriveDRoot() and not through File(), so the test takes it away
    // itself.
    remove((DriveDRoot() + "/root-slide.gif").c_str());
}

TEST_F(SlideShow, ListFilesSavedAndLoadedAgain) {
    MakeFile(File("a.gif"));
    MakeFile(File("b.gif"));
    Open();
    Press(IDC_SLIDE_SAVE);  // an empty list is not saved
    // No title was recorded, so Save gave up before it asked for a file name.
    EXPECT_TRUE(fileTitles.empty());
    Press(IDC_SLIDE_ALL);
    Press(IDC_SLIDE_ADD);
    fileAnswer = Dos("show.sls");
    Press(IDC_SLIDE_SAVE);
    EXPECT_EQ(fileTitles, (std::vector<std::string>{"Pixoran SlideShow Save"}));
    // The format is a header line, the number of names, then one full DOS path to a line, in list
    // order.
    EXPECT_EQ(Contents(File("show.sls")),
              "Pixoran SlideShow File\n2\n" + Dos("a.gif") + "\n" + Dos("b.gif") + "\n");
    Press(IDC_SLIDE_LOAD);
    // Load appends to the list: the two entries already there stay in front, and the two from the
    // file follow.
    EXPECT_EQ(Entries(), (std::vector<std::string>{Dos("a.gif"), Dos("b.gif"), Dos("a.gif"), Dos("b.gif")}));
    EXPECT_EQ(fileTitles.back(), "Pixoran SlideShow Open");
    EXPECT_TRUE(boxes.empty());

    // The directory does not exist, so both opening for writing and opening for reading fail. The
    // text is the same for both; the title tells which action failed.
    fileAnswer = Dos("no-such-dir\\x.sls");
    Press(IDC_SLIDE_SAVE);
    Press(IDC_SLIDE_LOAD);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "Couldn't open file");
    EXPECT_EQ(boxes[0].title, "Save Error");
    EXPECT_EQ(boxes[1].title, "Open Error");
    // A list file with a name too long for the list leaves the list alone.
    std::ofstream(File("long.sls")) << "Pixoran SlideShow File\n1\n" << std::string(300, 'x') << "\n";
    fileAnswer = Dos("long.sls");
    Press(IDC_SLIDE_LOAD);
    EXPECT_EQ(boxes.size(), 3u);
    // Still the 4 entries from before; neither the overlong name nor part of it was added.
    EXPECT_EQ(Entries().size(), 4u);
}

// The list file is written through the safe output file: a failed write
// keeps the old list, another user's link is not written through; a FIFO
// offered as a list to load is refused without waiting for a writer.
TEST_F(SlideShow, ListFilesAreSavedSafely) {
    // Each file name alone has 30 or 31 characters, so 40 of them pass 1000 bytes even before
    // their directories are counted.
    for (int i = 0; i < 40; i++) MakeFile(File("picture-with-a-long-name-" + std::to_string(i) + ".gif"));
    Open();
    Press(IDC_SLIDE_ALL);
    Press(IDC_SLIDE_ADD);
    std::ofstream(File("old.sls")) << "Pixoran SlideShow File\n0\n";
    // By default this signal ends the process when a write passes the size limit. Ignored, it lets
    // the write fail with an error that the dialog can report.
    signal(SIGXFSZ, SIG_IGN);
    rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    // Lowers the soft limit and leaves the hard one, so an ordinary user can raise it back
    // afterwards.
    small.rlim_cur = 1000;  // the list takes several kilobytes
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    fileAnswer = Dos("old.sls");
    Press(IDC_SLIDE_SAVE);
    // Restored before the assertions: a failed ASSERT returns at once and would leave later tests
    // under the small limit.
    setrlimit(RLIMIT_FSIZE, &saved);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "Save Error");
    EXPECT_EQ(Contents(File("old.sls")), "Pixoran SlideShow File\n0\n");
    // Giving a link to another owner needs root, so other users skip this part.
    if (geteuid() == 0) {
        std::ofstream(File("victim")) << "precious";
        // The target is relative, so the link leads to the victim file beside it in the same
        // directory.
        ASSERT_EQ(symlink("victim", File("planted.sls").c_str()), 0);
        ASSERT_EQ(lchown(File("planted.sls").c_str(), 65534, 65534), 0);
        fileAnswer = Dos("planted.sls");
        Press(IDC_SLIDE_SAVE);
        EXPECT_EQ(boxes.size(), 2u);
        EXPECT_EQ(Contents(File("victim")), "precious");
    }
    ASSERT_EQ(mkfifo(File("pipe.sls").c_str(), 0644), 0);
    fileAnswer = Dos("pipe.sls");
    // Taken afresh because the count depends on whether the root part above ran: 1 box without it,
    // 2 with it.
    size_t before = boxes.size();
    Press(IDC_SLIDE_LOAD);  // a wait here would hold the test until its time-out
    ASSERT_EQ(boxes.size(), before + 1);
    EXPECT_EQ(boxes.back().title, "Open Error");
}

TEST_F(SlideShow, ReadingListFiles) {
    struct Case {
        const char* text;
        // When true, the count in the file decides how many names are read, and too few is a
        // refusal. When false, each word after the count is a name: a count of 5 followed by A and
        // B gives 2.
        bool useCount;
        int names;  // -1: refused
    } cases[] = {
        {"Pixoran SlideShow File\n2\nA\nB\n", true, 2},
        {"Pixoran SlideShow File 2 A B C", true, 2},    // words, the count rules
        {"Pixoran SlideShow File\n1\nA\nB\nC\n", false, 3},  // the dialog's Load takes every word
        {"Pixoran SlideShow File\n5\nA\nB\n", true, -1},   // fewer names than the count
        {"Pixoran SlideShow File\n5\nA\nB\n", false, 2},
        {"Pixoran SlideShow File\n-1\nA\n", true, -1},
        {"Pixoran SlideShow File\n99999999999\nA\n", true, -1},
        {"Pixoran SlideShow File\ntwo\nA\n", true, -1},
        {"Pixoran SlideShow\n", true, -1},
        {"PixoranX SlideShow File\n1\nA\n", true, -1},
        {"Pixoran SlideShow File\n0\n", true, 0},
    };
    for (const Case& c : cases) {
        // A tmpfile is deleted when it is closed, so the cases leave nothing behind. The rewind
        // puts the reader at the start of what was just written.
        FILE* f = tmpfile();
        fputs(c.text, f);
        rewind(f);
        NameList list = {};
        const char* problem = ReadSlideFile(f, c.useCount, &list);
        fclose(f);
        if (c.names < 0) {
            EXPECT_NE(problem, nullptr) << c.text;
            // A refusal must leave no partial list, even where names were read before the shortage
            // showed, as with a count of 5 and two names.
            EXPECT_EQ(list.count, 0) << c.text;
        } else {
            EXPECT_EQ(problem, nullptr) << c.text;
            EXPECT_EQ(list.count, c.names) << c.text;
            // A count of 0 is a valid list with no first name to look at.
            if (list.count) {
                EXPECT_STREQ(list.names[0], "A");
            }
        }
        FreeNames(&list);
    }
    // Overlong words anywhere, and a binary file, are refused.
    std::string longHeader = "Pixoran SlideShow File " + std::string(100000, '7') + " A";
    std::string longName = "Pixoran SlideShow File 1 " + std::string(251, 'n');
    // The explicit length of 10 keeps the zero byte and the two bytes after it; without it the
    // string would end after the first seven characters. For the same reason fwrite, not fputs,
    // writes the text below.
    std::string binary = std::string("Pixoran\0\xff\x01", 10);
    for (const std::string& text : {longHeader, longName, binary}) {
        FILE* f = tmpfile();
        fwrite(text.data(), 1, text.size(), f);
        rewind(f);
        NameList list = {};
        EXPECT_NE(ReadSlideFile(f, true, &list), nullptr);
        fclose(f);
    }
}

TEST_F(SlideShow, OptionsDialogSetsAndSavesTheShowOptions) {
    int y = 0;
    // Run with a path in the test's directory, since the save is later looked for there as
    // pixoran.ini. slideSettings is assigned after it, so the start values are the ones given
    // here.
    ReadSettings((dir + "/pixoran").c_str(), true, &y);
    slideSettings = SlideSettings{0, 1, 0, 0, 0, 603, 5};
    struct Case {
        const char* seconds;
        // What the text must become: leading blanks are skipped and reading stops at the first
        // character that is not a digit, so "  12x" gives 12, and "abc" without digits gives 0.
        int32_t value;
    } cases[] = {{"  12x", 12}, {"abc", 0}, {"7", 7}};
    for (const Case& c : cases) {
        // Runs while WinDlgBox is still inside its modal loop. The posted OK is what ends that
        // loop; without it the call would not return.
        onDialog = [&](HWND d, ULONG) {
            // The field starts from the current setting, which is the result of the round before:
            // 5, then 12, then 0.
            EXPECT_EQ(Text(d, IDC_SLIDEOPT_SECONDS), std::to_string(slideSettings.slideSeconds));
            PmViewTextEdited(WinWindowFromID(d, IDC_SLIDEOPT_SECONDS), c.seconds);
            WinPostMsg(d, WM_COMMAND, MPFROMSHORT(DID_OK), MPVOID);
        };
        EXPECT_EQ(WinDlgBox(HWND_DESKTOP, hwndFrame, SlideOptionsDlgProc, NULLHANDLE, DLG_SLIDEOPTIONS, nullptr), 1u);
        EXPECT_EQ(slideSettings.slideSeconds, c.value) << c.seconds;
    }
    onDialog = [&](HWND d, ULONG) {
        EXPECT_EQ(PmQueryCheck(WinWindowFromID(d, IDC_OPT_KEEPASPECT)), 1);
        EXPECT_EQ(PmQueryCheck(WinWindowFromID(d, IDC_SLIDE_TIMED)), 1);
        for (ULONG id : {IDC_SLIDE_LOOP, IDC_SLIDEOPT_RANDOM, IDC_OPT_FIXEDSIZE, IDC_SLIDE_MANUAL,
                         IDC_SLIDEOPT_CONSTWIDTH})
            PmViewClick(WinWindowFromID(d, id));
        // The save request is queued ahead of OK, because OK ends the dialog.
        WinPostMsg(d, WM_COMMAND, MPFROMSHORT(IDC_SAVE65535), MPVOID);
        WinPostMsg(d, WM_COMMAND, MPFROMSHORT(DID_OK), MPVOID);
    };
    EXPECT_EQ(WinDlgBox(HWND_DESKTOP, hwndFrame, SlideOptionsDlgProc, NULLHANDLE, DLG_SLIDEOPTIONS, nullptr), 1u);
    // Manual has turned the timed value from 1 to 0; loop, random and fixed size went to 1. The 7
    // seconds come from the last round above.
    SlideSettings expected = {1, 0, 1, 1, 0, IDC_SLIDEOPT_CONSTWIDTH, 7};
    EXPECT_EQ(memcmp(&slideSettings, &expected, sizeof expected), 0);
    std::string bytes = Contents(File("pixoran.ini"));
    // Bytes 4208 to 4235 are 28, four for each of the seven values, so the show options are the
    // end of the file. The size is asserted first so that the comparison does not index past the
    // string.
    ASSERT_EQ(bytes.size(), 4236u);
    EXPECT_EQ(memcmp(&bytes[4208], &expected, sizeof expected), 0);
    // The Slide Show dialog's own Loop and Timed buttons follow what was set.
    Open();
    EXPECT_EQ(PmQueryCheck(WinWindowFromID(dlg, IDC_SLIDE_LOOP)), 1);
    EXPECT_EQ(PmQueryCheck(WinWindowFromID(dlg, IDC_SLIDE_MANUAL)), 1);
    Press(IDC_SLIDE_TIMED);
    Press(IDC_SLIDE_LOOP);
    // The two buttons act on slideSettings at once, with no OK in between: Timed sets its flag and
    // a second click on Loop clears the one set above.
    EXPECT_EQ(slideSettings.slideTimed, 1);
    EXPECT_EQ(slideSettings.slideLoop, 0);
}

}  // namespace
