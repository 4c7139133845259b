// The Open File dialog in the window model: showing and filling, opening
// by double click, typed names and masks, P and N, Delete.
#include "dialogs/openfile.h"
#include "tests/dialogs/dialogs_support.h"

using namespace dlgtest;

namespace {

// Works the Open File dialog procedure as a user would and checks its controls, the current drive
// and the files on disk. Create loads the dialog, Show posts the message that makes it appear, and
// Command, Type and DoubleClick feed it input and then pump the queue until the effects are there
// to check. Opening a file is seen as a CMD_LOAD in clientCommands. Settings that shape the first
// fill, such as the sort order, have to be set before Create in browse mode, because the lists are
// filled there.
class OpenFile : public DialogTest {
protected:
    // The mode is stored before the dialog is loaded because it decides when the lists are filled:
    // during loading in browse mode, otherwise on Show.
    void Create(bool browse) {
        settings.browseMode = browse;
        hwndOpen = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, OpenFileDlgProc, NULLHANDLE, DLG_OPENFILE, nullptr);
        ASSERT_NE(hwndOpen, NULLHANDLE);
    }
    // What command 101 does.
    void Show() {
        WinPostMsg(hwndOpen, WM_INITDLG, MPVOID, MPVOID);
        Pump();
    }
    void Command(USHORT id) {
        WinPostMsg(hwndOpen, WM_COMMAND, MPFROMSHORT(id), MPVOID);
        Pump();
    }
    void Type(const char* text) {
        PmViewTextEdited(WinWindowFromID(hwndOpen, IDC_OPEN_MASK), text);
        Command(IDC_DONOTHING);  // Enter in the field
    }
    // Selects before entering, in the order a real double click notifies the dialog, so the
    // current file is set when the open is handled.
    void DoubleClick(LONG index) {
        HWND list = WinWindowFromID(hwndOpen, IDC_FILELIST);
        PmViewListSelect(list, index, TRUE);
        PmViewListEnter(list);
        Pump();
    }
    // A running total for the test, never reset here, so later checks compare with a growing
    // number.
    size_t Loads() { return (size_t)std::count(clientCommands.begin(), clientCommands.end(), CMD_LOAD); }
};

TEST_F(OpenFile, FilledWhenShownAndDoubleClickOpens) {
    MakeFile(File("a.gif"));
    MakeFile(File("b.gif"));
    strcpy(currentFile, "C:\\old.gif");
    Create(false);
    EXPECT_FALSE(WinIsWindowVisible(hwndOpen));
    EXPECT_TRUE(Items(hwndOpen, IDC_FILELIST).empty());
    Show();
    EXPECT_TRUE(WinIsWindowVisible(hwndOpen));
    EXPECT_EQ(Items(hwndOpen, IDC_FILELIST).size(), 2u);
    EXPECT_EQ(Text(hwndOpen, IDC_OPEN_MASK), "*.*");
    EXPECT_EQ(Text(hwndOpen, IDC_CURRENTFILE), "C:\\old.gif");
    EXPECT_EQ(Items(hwndOpen, IDC_DRIVES), (std::vector<std::string>{"C:", "D:"}));
    EXPECT_EQ(Selected(hwndOpen, IDC_DRIVES), 0);
    DoubleClick(1);
    EXPECT_EQ(Text(hwndOpen, IDC_CURRENTFILE), Dos("b.gif"));
    EXPECT_EQ(Loads(), 1u);
    // Outside browse mode the dialog goes away with its lists.
    EXPECT_FALSE(WinIsWindowVisible(hwndOpen));
    EXPECT_TRUE(Items(hwndOpen, IDC_FILELIST).empty());
    EXPECT_TRUE(Items(hwndOpen, IDC_DRIVES).empty());
    // The lists were emptied when the dialog went away, so showing it has to scan again.
    Show();
    EXPECT_EQ(Items(hwndOpen, IDC_FILELIST).size(), 2u);
}

TEST_F(OpenFile, BrowseModeFillsOnceAndStays) {
    MakeFile(File("a.gif"));
    Create(true);
    EXPECT_EQ(Items(hwndOpen, IDC_FILELIST).size(), 1u);
    // Made after the first fill, so the count of 1 after Show proves that the directory was not
    // read again.
    MakeFile(File("b.gif"));
    Show();
    EXPECT_EQ(Items(hwndOpen, IDC_FILELIST).size(), 1u);  // not rebuilt
    DoubleClick(0);
    EXPECT_TRUE(WinIsWindowVisible(hwndOpen));
    EXPECT_EQ(Loads(), 1u);
    // The dialog stays visible but hands the activation to the main frame.
    EXPECT_EQ(WinQueryActiveWindow(HWND_DESKTOP), hwndFrame);
}

TEST_F(OpenFile, NextAndPreviousWrapAround) {
    for (const char* n : {"a.gif", "b.gif", "c.gif"}) MakeFile(File(n));
    // The steps below rely on a.gif, b.gif and c.gif being items 0, 1 and 2.
    settings.sortOrder = IDC_NAME;
    Create(true);
    struct Step {
        USHORT command;
        const char* opened;
    } steps[] = {
        {IDC_OPEN_NEXT, "a.gif"},  // nothing selected: the first
        {IDC_OPEN_PREV, "c.gif"},  // before the first: the last
        {IDC_OPEN_NEXT, "a.gif"},  // after the last: the first
        {IDC_OPEN_NEXT, "b.gif"},
    };
    size_t loads = 0;
    // The selection runs none, 0, 2, 0, 1, and each step must add exactly one load.
    for (const Step& s : steps) {
        Command(s.command);
        EXPECT_EQ(Text(hwndOpen, IDC_CURRENTFILE), Dos(s.opened));
        EXPECT_EQ(Loads(), ++loads);
    }
    // No P or N while a load runs (the load thread disables Open, N and P).
    WinEnableWindow(WinWindowFromID(hwndOpen, DID_OK), FALSE);
    // The disabled Open button alone must block the command, so the total stays at 4.
    Command(IDC_OPEN_NEXT);
    EXPECT_EQ(Loads(), loads);
}

TEST_F(OpenFile, TypedNamesAndMasks) {
    std::string d = DriveDRoot();
    (void)!system(("rm -rf '" + d + "'/*").c_str());
    mkdir((d + "/pics").c_str(), 0755);
    MakeFile(d + "/pics/x.gif");
    MakeFile(d + "/pics/y.jpg");
    MakeFile(File("one.gif"));
    MakeFile(File("two.bmp"));
    settings.sortOrder = IDC_NAME;
    strcpy(settings.quickDirs[0], "D:\\pics");
    strcpy(settings.quickDirs[1], "E:\\nowhere");
    Create(true);
    // Slot 1 is listed before slot 0, so in the Quick Dir steps below index 0 is E:\nowhere and
    // index 1 is D:\pics.
    EXPECT_EQ(Items(hwndOpen, IDC_QUICKDIR), (std::vector<std::string>{"E:\\nowhere", "D:\\pics"}));
    Type("*.gif *.bmp");
    // The blank separates two patterns. <3> is the file size, the one MakeFile uses when none is
    // given.
    EXPECT_EQ(Items(hwndOpen, IDC_FILELIST), (std::vector<std::string>{"one.gif <3>", "two.bmp <3>"}));
    // No such file exists: a name without wildcards is passed on for loading without a check on
    // disk.
    Type("foo.gif");
    EXPECT_EQ(Text(hwndOpen, IDC_CURRENTFILE), Dos("foo.gif"));
    EXPECT_EQ(Loads(), 1u);
    Type("d:\\pics\\*.gif");
    // Drive and directory have been split off and made current, and only the mask stays in the
    // field. Drive 4 is D:.
    EXPECT_EQ(CurrentDrive(), 4u);
    EXPECT_EQ(Text(hwndOpen, IDC_OPEN_MASK), "*.gif");
    EXPECT_EQ(Items(hwndOpen, IDC_DIRLIST), (std::vector<std::string>{"D:\\", "  pics"}));
    EXPECT_EQ(Items(hwndOpen, IDC_FILELIST), (std::vector<std::string>{"x.gif <3>"}));
    EXPECT_EQ(Selected(hwndOpen, IDC_DRIVES), 1);
    // A drive that is not there changes neither drive nor directory.
    Type("q:\\*.*");
    EXPECT_EQ(CurrentDrive(), 4u);
    EXPECT_EQ(Items(hwndOpen, IDC_DIRLIST), (std::vector<std::string>{"D:\\", "  pics"}));
    // The mask part of the refused text still applies: *.* replaces *.gif, so y.jpg joins x.gif.
    EXPECT_EQ(Items(hwndOpen, IDC_FILELIST).size(), 2u);
    // At the root a typed name gets a single backslash.
    Type("d:\\*.*");
    Type("top.gif");
    EXPECT_EQ(Text(hwndOpen, IDC_CURRENTFILE), "D:\\top.gif");
    // Choosing directory items: item 0 is the root, item 1 enters pics again.
    PmViewListSelect(WinWindowFromID(hwndOpen, IDC_DIRLIST), 1, TRUE);
    PmViewListEnter(WinWindowFromID(hwndOpen, IDC_DIRLIST));
    Pump();
    EXPECT_EQ(Items(hwndOpen, IDC_DIRLIST), (std::vector<std::string>{"D:\\", "  pics"}));
    // Two files are listed, so opening top.gif did not turn that name into the mask.
    EXPECT_EQ(Items(hwndOpen, IDC_FILELIST).size(), 2u);
    PmViewListSelect(WinWindowFromID(hwndOpen, IDC_DIRLIST), 0, TRUE);
    PmViewListEnter(WinWindowFromID(hwndOpen, IDC_DIRLIST));
    Pump();
    // The list reads the same as inside pics, since here pics is a subdirectory of the root and
    // there the last item of the chain. The empty file list is what shows that the root is
    // current.
    EXPECT_EQ(Items(hwndOpen, IDC_DIRLIST), (std::vector<std::string>{"D:\\", "  pics"}));
    EXPECT_TRUE(Items(hwndOpen, IDC_FILELIST).empty());
    // Quick Dir: its drive and directory become current; a missing drive changes nothing.
    PmViewListSelect(WinWindowFromID(hwndOpen, IDC_QUICKDIR), 0, TRUE);
    EXPECT_EQ(Items(hwndOpen, IDC_DIRLIST), (std::vector<std::string>{"D:\\", "  pics"}));
    // C: becomes the default drive so that the next choice has to switch the drive as well as the
    // directory.
    ASSERT_EQ(DosSetDefaultDisk(3), (APIRET)NO_ERROR);
    PmViewListSelect(WinWindowFromID(hwndOpen, IDC_QUICKDIR), 1, TRUE);
    PmViewListSelect(WinWindowFromID(hwndOpen, IDC_QUICKDIR), 0, TRUE);
    // The two files of D:\pics are still listed after the missing E: was chosen, so that choice
    // left the lists alone.
    EXPECT_EQ(Items(hwndOpen, IDC_FILELIST).size(), 2u);
    DosSetDefaultDisk(3);
}

TEST_F(OpenFile, DeleteAsksAndKeepsTheListInStep) {
    for (const char* n : {"a.gif", "b.gif", "c.gif"}) MakeFile(File(n));
    settings.sortOrder = IDC_NAME;
    Create(true);
    HWND list = WinWindowFromID(hwndOpen, IDC_FILELIST);
    // Selecting puts the path into the current file field, and Delete takes its name from there.
    PmViewListSelect(list, 0, TRUE);
    Pump();
    // One No is queued for the first box. The second Delete finds the queue used up and gets a
    // Yes.
    answers = {MBID_NO};
    Command(IDC_OPEN_DELETE);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Delete " + Dos("a.gif"));
    EXPECT_EQ(boxes[0].title, "Delete");
    EXPECT_TRUE(Exists(File("a.gif")));
    Command(IDC_OPEN_DELETE);  // answered Yes
    EXPECT_FALSE(Exists(File("a.gif")));
    EXPECT_EQ(Items(hwndOpen, IDC_FILELIST), (std::vector<std::string>{"b.gif <3>", "c.gif <3>"}));
    // b.gif has moved up into the place of the deleted item, and the selection stays at index 0.
    EXPECT_EQ(Selected(hwndOpen, IDC_FILELIST), 0);
    EXPECT_EQ(Text(hwndOpen, IDC_CURRENTFILE), Dos("b.gif"));
    EXPECT_EQ(Loads(), 0u);  // nothing is opened
    // Without confirmation; the last file of the list goes.
    settings.confirmDelete = 0;
    boxes.clear();
    // Item 1 is c.gif, the last one. With nothing after it the selection falls back to b.gif.
    PmViewListSelect(list, 1, TRUE);
    Command(IDC_OPEN_DELETE);
    EXPECT_TRUE(boxes.empty());
    EXPECT_FALSE(Exists(File("c.gif")));
    EXPECT_EQ(Text(hwndOpen, IDC_CURRENTFILE), Dos("b.gif"));
    // No new selection is made: the dialog itself has already moved on to b.gif.
    Command(IDC_OPEN_DELETE);
    EXPECT_FALSE(Exists(File("b.gif")));
    EXPECT_TRUE(Items(hwndOpen, IDC_FILELIST).empty());
    EXPECT_EQ(Text(hwndOpen, IDC_CURRENTFILE), "");
    // Wildcards and files that are gone.
    struct Case {
        const char* current;
        const char* message;
    } cases[] = {{"*.gif", "Invalide Filename for delete"}, {"a;b", "Invalide Filename for delete"},
                 {"gone.gif", "Couldn't delete file."}};
    // Confirmation is still off, so the one box is the error. The star and the semicolon are
    // refused as names, while gone.gif gets as far as the deletion and fails there.
    for (const Case& c : cases) {
        boxes.clear();
        WinSetDlgItemText(hwndOpen, IDC_CURRENTFILE, c.current);
        Command(IDC_OPEN_DELETE);
        ASSERT_EQ(boxes.size(), 1u) << c.current;
        EXPECT_EQ(boxes[0].text, c.message);
        EXPECT_EQ(boxes[0].title, "Delete Error");
    }
}

TEST_F(OpenFile, CheckBoxesSortButtonsAndMinimise) {
    // The dates run against the names, so date order starts with b.gif and name order with a.gif,
    // and a change of order cannot go unnoticed.
    MakeFile(File("b.gif"), 3, LocalDate(2020, 1, 1));
    MakeFile(File("a.gif"), 3, LocalDate(2021, 1, 1));
    settings.sortOrder = IDC_DATE;
    // Starts at 0 so that one click must give 1. Create(true) has set browse mode, so one click
    // there must give 0.
    settings.lowPriorityRead = 0;
    Create(true);
    EXPECT_EQ(Items(hwndOpen, IDC_FILELIST)[0], "1/1 b.gif <3>");
    PmViewClick(WinWindowFromID(hwndOpen, IDC_NAME));
    EXPECT_EQ(settings.sortOrder, IDC_NAME);
    EXPECT_EQ(Items(hwndOpen, IDC_FILELIST), (std::vector<std::string>{"a.gif <3>", "b.gif <3>"}));
    PmViewClick(WinWindowFromID(hwndOpen, IDC_LOWPRIORITYREAD));
    PmViewClick(WinWindowFromID(hwndOpen, IDC_BROWSEMODE));
    EXPECT_EQ(settings.lowPriorityRead, 1);
    EXPECT_EQ(settings.browseMode, 0);
    SWP swp = {};
    swp.fl = SWP_MINIMIZE;
    // Sent, not posted, because the message carries a pointer to a local structure that is changed
    // right after the call.
    WinSendMsg(hwndOpen, WM_MINMAXFRAME, MPFROMP(&swp), MPVOID);
    EXPECT_FALSE(WinQueryWindowULong(WinWindowFromID(hwndOpen, IDC_OPEN_NEXT), QWL_STYLE) & WS_VISIBLE);
    swp.fl = SWP_RESTORE;
    WinSendMsg(hwndOpen, WM_MINMAXFRAME, MPFROMP(&swp), MPVOID);
    EXPECT_TRUE(WinQueryWindowULong(WinWindowFromID(hwndOpen, IDC_OPEN_NEXT), QWL_STYLE) & WS_VISIBLE);
}

}  // namespace
