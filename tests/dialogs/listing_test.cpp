// The directory listing: patterns, hidden files, many files, long names,
// the directory chain, name and date order and the texts of the lists.
#include "dialogs/listing.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>

#include "tests/dialogs/dialogs_support.h"

using namespace dlgtest;

namespace {

// Runs the directory scan and the list filling against real files and compares records and list
// texts with exact expectations. The dialog comes from the Open File template but has
// WinDefDlgProc as its procedure, so the lists hold just what the tests put there. One
// DirectoryListing is shared by the helpers: Names scans into it alone, Fill also writes the
// dialog's lists. Both free the previous contents first, so indexes given to DirectoryOfItem and
// EntryPath refer to the latest fill.
class Listing : public DialogTest {
protected:
    HWND dlg = 0;
    DirectoryListing listing = {nullptr, 0, nullptr, 0, 0, {}, 0, "*.*"};
    void SetUp() override {
        DialogTest::SetUp();
        dlg = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, WinDefDlgProc, NULLHANDLE, DLG_OPENFILE, nullptr);
        ASSERT_NE(dlg, NULLHANDLE);
    }
    void TearDown() override {
        FreeListing(&listing);
        WinDestroyWindow(dlg);
        DialogTest::TearDown();
    }
    // Sorts a copy of the names by byte value, so the result does not depend on the order of the
    // scan. Duplicates are kept, which lets a test see a file listed twice.
    std::vector<std::string> Names(const char* mask) {
        FreeListing(&listing);
        listing.files = ScanDirectory(mask, &listing, &listing.fileCount);
        std::vector<std::string> names;
        for (int i = 0; i < listing.fileCount; i++) names.push_back(listing.files[i].name);
        std::sort(names.begin(), names.end());
        return names;
    }
    void Fill(const char* mask = "*.*") {
        EmptyLists(dlg);
        FreeListing(&listing);
        FillDirectoryLists(mask, dlg, &listing);
    }
};

TEST_F(Listing, PatternsAreListedOncePerMatchAndHiddenFilesNever) {
    for (const char* n : {"a.gif", "b.GIF", "c.jpg", "d.bmp", "e.txt", ".hidden.gif"}) MakeFile(File(n));
    // A directory whose name fits *.gif must stay out of the file results.
    mkdir(File("sub.gif").c_str(), 0755);
    struct Case {
        const char* mask;
        std::vector<std::string> names;
    } cases[] = {
        {"*.gif;*.jpg *.bmp", {"a.gif", "b.GIF", "c.jpg", "d.bmp"}},
        {"*.gif,,;a*", {"a.gif", "a.gif", "b.GIF"}},
        {"*.png;*.jpg", {"c.jpg"}},
        {"*.png", {}},
        {"*.*", {"a.gif", "b.GIF", "c.jpg", "d.bmp", "e.txt"}},
    };
    // In "*.gif,,;a*" the file a.gif fits both patterns and comes twice, while the empty pieces
    // between separators add nothing. b.GIF shows that letter case is ignored.
    for (const Case& c : cases) EXPECT_EQ(Names(c.mask), c.names) << c.mask;
    // A scan without a match must leave a null array and a zero count.
    Names("*.png");
    EXPECT_EQ(listing.files, nullptr);
    EXPECT_EQ(listing.fileCount, 0);
}

TEST_F(Listing, ReadsEveryEntryAndWholeLongNames) {
    for (int i = 0; i < 1500; i++) MakeFile(File("f" + std::to_string(i) + ".gif"), 1);
    // 251 + 4 = 255 characters, the longest name common Linux file systems accept.
    std::string longName = std::string(251, 'n') + ".gif";
    MakeFile(File(longName), 7);
    std::vector<std::string> names = Names("*.gif");
    EXPECT_EQ(names.size(), 1501u);
    EXPECT_NE(std::find(names.begin(), names.end(), longName), names.end());
    Fill("*.gif");
    EXPECT_EQ(Items(dlg, IDC_FILELIST).size(), 1501u);
    // Tests the list's own style bit, because WinIsWindowVisible also depends on the parent
    // windows.
    EXPECT_TRUE(WinQueryWindowULong(WinWindowFromID(dlg, IDC_FILELIST), QWL_STYLE) & WS_VISIBLE);  // shown again
}

TEST_F(Listing, DirectoryListShowsTheChainAndSortedSubdirectories) {
    std::string d = DriveDRoot();
    (void)!system(("rm -rf '" + d + "'/*").c_str());
    mkdir((d + "/pics").c_str(), 0755);
    for (const char* n : {"pics/b", "pics/A", "pics/_c", "pics/.git"}) mkdir((d + "/" + n).c_str(), 0755);
    // Disk 4 is D:. It is selected first because DosSetCurrentDir acts on the default drive when
    // the path names none.
    ASSERT_EQ(DosSetDefaultDisk(4), (APIRET)NO_ERROR);
    ASSERT_EQ(DosSetCurrentDir("\\pics"), (APIRET)NO_ERROR);
    Fill();
    // Each level adds two blanks: root 0, pics 2, its subdirectories 4. Underscore sorts before
    // the lowered letters, and .git is left out.
    EXPECT_EQ(Items(dlg, IDC_DIRLIST), (std::vector<std::string>{"D:\\", "  pics", "    _c", "    A", "    b"}));
    char out[300];
    struct Case {
        int item;
        const char* dir;
    } cases[] = {{0, "\\"}, {1, "\\pics"}, {2, "D:\\pics\\_c"}, {4, "D:\\pics\\b"}};
    // Items of the chain give a path without a drive, subdirectories below it a full one. The five
    // items are 0 to 4, so 5 is refused.
    for (const Case& c : cases) {
        ASSERT_TRUE(DirectoryOfItem(&listing, c.item, out, sizeof out));
        EXPECT_STREQ(out, c.dir);
    }
    EXPECT_FALSE(DirectoryOfItem(&listing, 5, out, sizeof out));
    // At the root a file's path has one backslash after the drive.
    MakeFile(d + "/top.gif");
    ASSERT_EQ(DosSetCurrentDir("\\"), (APIRET)NO_ERROR);
    Fill();
    EXPECT_EQ(Items(dlg, IDC_DIRLIST), (std::vector<std::string>{"D:\\", "  pics"}));
    ASSERT_TRUE(EntryPath(&listing, 0, out, sizeof out));
    EXPECT_STREQ(out, "D:\\top.gif");
    DosSetDefaultDisk(3);
}

TEST_F(Listing, NameAndDateOrdersAndTheirTexts) {
    MakeFile(File("b.gif"), 20, LocalDate(2020, 12, 12));
    MakeFile(File("a.gif"), 10, LocalDate(2020, 12, 12));
    MakeFile(File("_z.gif"), 30, LocalDate(2021, 3, 1));
    MakeFile(File("C.gif"), 40, LocalDate(2019, 1, 5));
    settings.sortOrder = IDC_DATE;
    Fill();
    // The year counts although the text omits it: 3/1 of 2021 follows 12/12 of 2020. Equal dates
    // fall back to the name, so a.gif precedes b.gif.
    EXPECT_EQ(Items(dlg, IDC_FILELIST),
              (std::vector<std::string>{"1/5 C.gif <40>", "12/12 a.gif <10>", "12/12 b.gif <20>", "3/1 _z.gif <30>"}));
    EXPECT_EQ(PmQueryCheck(WinWindowFromID(dlg, IDC_DATE)), 1);
    ListFiles(dlg, &listing, IDC_NAME, true);
    EXPECT_EQ(Items(dlg, IDC_FILELIST),
              (std::vector<std::string>{"_z.gif <30>", "a.gif <10>", "b.gif <20>", "C.gif <40>"}));
    EXPECT_EQ(PmQueryCheck(WinWindowFromID(dlg, IDC_NAME)), 1);
    // The comparison lowers only A-Z and puts a prefix first.
    EXPECT_LT(CompareNames("_a", "A"), 0);
    EXPECT_LT(CompareNames("ab", "ABC"), 0);
    EXPECT_EQ(CompareNames("ABC", "abc"), 0);
    // '[' is 91, between Z (90) and z (122), so raising letters instead of lowering them would
    // reverse this result.
    EXPECT_LT(CompareNames("[", "Z"), 0);  // Z compares as z
}

// Root reads every directory, so as root (in CI) the check runs in a child
// that has become the user nobody; the child's exit status is the result.
TEST_F(Listing, UnreadableDirectoryIsListedButNotEntered) {
    mkdir(File("locked").c_str(), 0);
    auto listedNotEntered = [&] {
        Fill();
        // A subdirectory is indented two blanks for each item of the chain above it.
        bool listed = IndexOf(dlg, IDC_DIRLIST, std::string(2 * listing.pathItemCount, ' ') + "locked") != -1;
        bool refused = ChangeDirectory(Dos("locked").c_str()) != (APIRET)NO_ERROR;
        char now[300];
        CurrentDirPrefix(now, sizeof now);
        return listed && refused && std::string(now) == dosDir + "\\";
    };
    if (geteuid() != 0) {
        EXPECT_TRUE(listedNotEntered());
        return;
    }
    // The child must be able to read and search the test directory itself, or the check would fail
    // before it reaches "locked".
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The group goes first: after setuid the process may no longer change it.
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
        // _exit skips the child's destructors and the test framework's shutdown, which belong to
        // the parent.
        _exit(listedNotEntered() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: the child could not become nobody";
}

}  // namespace
