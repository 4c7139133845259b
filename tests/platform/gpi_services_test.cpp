// The layer's desktop services without a view: the private clipboard,
// dropped files, the help manager and the file dialog's responder.
#include <gtest/gtest.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include "platform/help_internal.h"
#include "platform/pmclip.h"
#include "platform/pmdos.h"
#include "platform/pmdrag.h"
#include "platform/pmgpi.h"
#include "platform/pmhelp.h"
#include "platform/pmstddlg.h"
#include "platform/pmwin.h"
#include "tests/support/pm.h"
#include "tests/support/scratch.h"

namespace {

using testsupport::Pm;

// Exercises the clipboard, file drop, help and file dialog services through their API calls, with
// SmallBitmap supplying 2 x 2, 24-bit bitmaps without initial pixels. Each test creates its own Pm
// before it touches windows or handles. The window procedure and the dialog responder are called
// back by the services, so they leave what they saw in file-level variables for the test to check
// afterwards.
HBITMAP SmallBitmap() {
    BITMAPINFOHEADER2 h{};
    h.cbFix = sizeof h;
    h.cx = h.cy = 2;
    h.cPlanes = 1;
    h.cBitCount = 24;
    return GpiCreateBitmap(0, &h, 0, nullptr, nullptr);
}

}  // namespace

// Handles set on the clipboard are its own; setting a bitmap without
// emptying drops a palette left from an earlier copy.
TEST(GpiClipboard, SetQueryAndReplace) {
    Pm pm;
    HBITMAP b1 = SmallBitmap(), b2 = SmallBitmap();
    ULONG c = 0x112233;
    HPAL pal = GpiCreatePalette(pm.hab, LCOL_PURECOLOR, LCOLF_CONSECRGB, 1, &c);
    EXPECT_FALSE(WinSetClipbrdData(pm.hab, b1, CF_BITMAP, CFI_HANDLE));  // not open
    ASSERT_TRUE(WinOpenClipbrd(pm.hab));
    EXPECT_TRUE(WinSetClipbrdData(pm.hab, b1, CF_BITMAP, CFI_HANDLE));
    EXPECT_TRUE(WinSetClipbrdData(pm.hab, pal, CF_PALETTE, CFI_HANDLE));
    // A refused handle must leave the earlier data alone: b1 is still there after the clipboard is
    // reopened below.
    EXPECT_FALSE(WinSetClipbrdData(pm.hab, 0x4444, CF_BITMAP, CFI_HANDLE));  // no such bitmap
    WinCloseClipbrd(pm.hab);
    ASSERT_TRUE(WinOpenClipbrd(pm.hab));
    EXPECT_EQ(WinQueryClipbrdData(pm.hab, CF_BITMAP), b1);
    EXPECT_EQ(WinQueryClipbrdData(pm.hab, CF_PALETTE), pal);
    WinCloseClipbrd(pm.hab);
    ASSERT_TRUE(WinOpenClipbrd(pm.hab));
    EXPECT_TRUE(WinSetClipbrdData(pm.hab, b2, CF_BITMAP, CFI_HANDLE));
    EXPECT_EQ(WinQueryClipbrdData(pm.hab, CF_BITMAP), b2);
    EXPECT_EQ(WinQueryClipbrdData(pm.hab, CF_PALETTE), 0u);
    WinCloseClipbrd(pm.hab);
    BITMAPINFOHEADER2 h{};
    h.cbFix = sizeof h;
    // The failed header query is the evidence of deletion. Both bitmaps belong to the clipboard
    // once set, so the test deletes neither.
    EXPECT_FALSE(GpiQueryBitmapInfoHeader(b1, &h));  // the clipboard deleted the old one
    EXPECT_TRUE(GpiQueryBitmapInfoHeader(b2, &h));
}

// Dropped files: container = directory with its backslash, target = name,
// "DRM_OS2FILE"; what is not a local file never reaches the window.
namespace {
std::string droppedPath;
bool rmfOk;
// Answers the hover and the drop with the same checks, but takes the names only on the drop. Other
// messages go to the default procedure.
MRESULT EXPENTRY DropProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == DM_DRAGOVER || msg == DM_DROP) {
        PDRAGINFO info = (PDRAGINFO)mp1;
        if (!DrgAccessDraginfo(info)) return MRFROM2SHORT(DOR_NODROP, 0);
        PDRAGITEM item = DrgQueryDragitemPtr(info, 0);
        // Asking for a format the item must not offer as well makes a check that accepts
        // everything fail.
        rmfOk = DrgVerifyRMF(item, "DRM_OS2FILE", nullptr) && !DrgVerifyRMF(item, "DRM_PRINT", nullptr);
        if (msg == DM_DRAGOVER) {
            DrgFreeDraginfo(info);
            return MRFROM2SHORT(DOR_DROP, DO_UNKNOWN);
        }
        char dir[301], name[61];
        DrgQueryStrName(item->hstrContainerName, sizeof dir, dir);
        DrgQueryStrName(item->hstrTargetName, sizeof name, name);
        droppedPath = std::string(dir) + name;
        // The string handles are deleted only after both names have been copied out, and before
        // the drag info that holds the item is freed.
        DrgDeleteStrHandle(item->hstrContainerName);
        DrgDeleteStrHandle(item->hstrTargetName);
        DrgFreeDraginfo(info);
        return 0;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}
}  // namespace

TEST(GpiDrag, DroppedFileReachesTheWindow) {
    Pm pm;
    WinRegisterClass(pm.hab, "DropTest", DropProc, 0, 0);
    HWND hwnd = WinCreateWindow(HWND_DESKTOP, "DropTest", "", WS_VISIBLE, 0, 0, 50, 50, 0, HWND_TOP, 1, nullptr, nullptr);
    testsupport::ScratchDir scratch("pixoran-gpi");
    std::string dir = scratch.path;
    std::string file = dir + "/pic.gif";
    fclose(fopen(file.c_str(), "w"));
    // The existing file comes first and the missing one is filtered out, so item 0 in DropProc is
    // pic.gif.
    const char* paths[] = {file.c_str(), "/no/such/file.gif"};
    // FALSE only hovers, which gives the DOR_DROP reply; TRUE further down performs the drop that
    // fills droppedPath.
    MRESULT r = DrgDeliverFiles(hwnd, paths, 2, 10, 10, FALSE);
    EXPECT_EQ(SHORT1FROMMR(r), DOR_DROP);
    EXPECT_TRUE(rmfOk);
    DrgDeliverFiles(hwnd, paths, 2, 10, 10, TRUE);
    EXPECT_EQ(droppedPath, PosixPathToDos(file.c_str()));
    EXPECT_EQ(droppedPath.substr(0, 3), "C:\\");
    // A directory is refused just like a missing path. With no item left, DOR_NEVERDROP comes
    // back, and the path cleared below stays empty because DM_DROP was not sent.
    const char* none[] = {"/no/such/file.gif", dir.c_str()};
    droppedPath.clear();
    EXPECT_EQ(SHORT1FROMMR(DrgDeliverFiles(hwnd, none, 2, 1, 1, TRUE)), DOR_NEVERDROP);
    EXPECT_TRUE(droppedPath.empty());
}

// The help library format, the help table lookup and a missing library.
TEST(GpiHelp, LibraryTablesAndMissingFile) {
    std::vector<help::Panel> panels;
    ULONG err = 0;
    // The signature line ends in CR LF and the rest in LF, so both endings must parse. The blank
    // line splits panel 1 into two paragraphs, and the .index line goes to the index instead of
    // the text.
    const char* text =
        "PIXORAN-HELP 1\r\n.panel 1 Pixoran\n.index main window\nFirst line\ncontinued.\n\nSecond paragraph.\n"
        ".panel 984 Image Info\nShows the picture's description.\n";
    ASSERT_TRUE(help::ParseLibrary(text, panels, &err));
    ASSERT_EQ(panels.size(), 2u);
    EXPECT_EQ(panels[0].title, "Pixoran");
    ASSERT_EQ(panels[0].paragraphs.size(), 2u);
    EXPECT_EQ(panels[0].paragraphs[0], "First line\ncontinued.");  // the lines are kept
    EXPECT_EQ(panels[0].index, std::vector<std::string>{"main window"});
    EXPECT_EQ(panels[1].id, 984u);
    // Among the refusals are a wrong signature, a panel number that is not numeric and an index
    // entry before any panel.
    struct { const char* text; } bad[] = {{"NOT-HELP\n.panel 1 x\n"}, {"PIXORAN-HELP 1\n.panel x title\n"},
                                          {"PIXORAN-HELP 1\n.index orphan\n"}, {""}};
    for (auto& b : bad) EXPECT_FALSE(help::ParseLibrary(b.text, panels, &err)) << b.text;

    Pm pm;
    testsupport::ScratchDir scratch("pixoran-gpi");
    std::string dir = scratch.path;
    std::string lib = dir + "/TEST.HLP";
    FILE* f = fopen(lib.c_str(), "w");
    fputs(text, f);
    fclose(f);
    // Each pair maps an item to a panel. The table entry ties window 1 to subtable 602 with
    // extended panel 1, so item 984 gives panel 984, while 777 has no pair and gives 1.
    static const HELPSUBITEM sub[] = {{984, 984}, {101, 1}};
    static const HELPTABLEITEM table[] = {{1, 602, 1}};
    WinRegisterHelpSubtable(602, sub, 2);
    WinRegisterHelpTable(601, table, 1);
    // hi keeps a pointer into this string, so it has to outlive the create call.
    std::string dosLib = PosixPathToDos(lib.c_str());
    HELPINIT hi{};
    hi.cb = sizeof hi;
    hi.phtHelpTable = PMHELPTABLEFROMID(601);
    hi.pszHelpWindowTitle = (PSZ) "Pixoran Help";
    hi.pszHelpLibraryName = dosLib.data();
    HWND help = WinCreateHelpInstance(pm.hab, &hi);
    ASSERT_NE(help, 0u);
    EXPECT_EQ(hi.ulReturnCode, 0u);
    WinRegisterClass(pm.hab, "HelpApp", WinDefWindowProc, 0, 0);
    HWND app = WinCreateWindow(HWND_DESKTOP, "HelpApp", "", 0, 0, 0, 10, 10, 0, HWND_TOP, 1, nullptr, nullptr);
    ASSERT_TRUE(WinAssociateHelpInstance(help, app));
    EXPECT_EQ(WinQueryHelpInstance(app), help);
    EXPECT_EQ(WinHelpForItem(app, 1, 984), 984u);
    EXPECT_EQ(WinHelpForItem(app, 1, 777), 1u);  // no entry: the window's extended help panel
    // A zero reply means the panel was shown. Panel 1 is in the library; 1021 below is not, so
    // that request must return an error.
    EXPECT_EQ(LONGFROMMR(WinSendMsg(help, HM_DISPLAY_HELP, MPFROMSHORT(1), MPFROMSHORT(HM_RESOURCEID))), 0u);
    EXPECT_EQ(PmHelpShownPanel(help), 1u);
    EXPECT_NE(LONGFROMMR(WinSendMsg(help, HM_DISPLAY_HELP, MPFROMSHORT(1021), MPFROMSHORT(HM_RESOURCEID))), 0u);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(help, HM_HELP_INDEX, 0, 0)), 0u);
    char title[40];
    ASSERT_TRUE(PmHelpPanelTitle(help, 984, title, sizeof title));
    EXPECT_STREQ(title, "Image Info");
    EXPECT_TRUE(WinDestroyHelpInstance(help));
    // Destroying the instance also ends its association, so the window does not keep a dead
    // handle.
    EXPECT_EQ(WinQueryHelpInstance(app), 0u);

    hi.pszHelpLibraryName = (PSZ) "NOSUCH.HLP";
    HWND none = WinCreateHelpInstance(pm.hab, &hi);
    EXPECT_EQ(hi.ulReturnCode, (ULONG)HMERR_OPEN_LIB_FILE);
    // The failure is reported in ulReturnCode and a handle may still come back, so one that does
    // is destroyed.
    if (none) WinDestroyHelpInstance(none);
}

namespace {
std::string askedTitle;
// Stands in for the user: records the title, overwrites the "*.*" pattern with a chosen path and
// returns TRUE, which the dialog reports as DID_OK.
BOOL AnswerFile(FILEDLG* fd, void*) {
    askedTitle = fd->pszTitle;
    strcpy(fd->szFullFile, "C:\\pics\\list.sls");
    return TRUE;
}
}  // namespace

TEST(GpiFileDialog, ResponderAnswersWithoutAView) {
    Pm pm;
    FILEDLG fd{};
    fd.cbSize = sizeof fd;
    fd.fl = FDS_CENTER | FDS_OPEN_DIALOG;
    fd.pszTitle = (PSZ) "Pixoran Paste Into From a File";
    strcpy(fd.szFullFile, "*.*");
    // A nonzero result only says that the dialog call worked; whether a file was chosen is in
    // lReturn.
    EXPECT_NE(WinFileDlg(HWND_DESKTOP, HWND_DESKTOP, &fd), 0u);
    EXPECT_EQ(fd.lReturn, DID_CANCEL);  // nobody to ask
    PMRESPONDER r{};
    r.fileDialog = AnswerFile;
    WinSetResponder(&r);
    EXPECT_NE(WinFileDlg(HWND_DESKTOP, HWND_DESKTOP, &fd), 0u);
    // The responder is removed before r goes out of scope.
    WinSetResponder(nullptr);
    EXPECT_EQ(fd.lReturn, DID_OK);
    EXPECT_STREQ(fd.szFullFile, "C:\\pics\\list.sls");
    EXPECT_EQ(askedTitle, "Pixoran Paste Into From a File");
    // A size too small for FILEDLG makes the call itself fail: it returns 0, with the reason in
    // lSRC.
    fd.cbSize = 8;
    EXPECT_EQ(WinFileDlg(HWND_DESKTOP, HWND_DESKTOP, &fd), 0u);
    EXPECT_EQ(fd.lSRC, FDS_ERR_INVALID_DIALOG);
}
