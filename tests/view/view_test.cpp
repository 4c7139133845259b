// The Qt view under the offscreen platform: dialogs from templates with
// two-way controls, client surfaces seen through the realized palette, menus
// with their states, frame controls destroyed and created again.
#include <gtest/gtest.h>
#include <QApplication>
#include <QFocusEvent>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QDialogButtonBox>
#include <sys/stat.h>
#include <QFileDialog>
#include <QPushButton>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>
#include <QSpinBox>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QUrl>
#include <QTimer>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>
#include "platform/pmdos.h"
#include "platform/pmdrag.h"
#include "platform/pmgpi.h"
#include "platform/pmhelp.h"
#include "platform/pmstddlg.h"
#include "platform/pmwin.h"
#include "platform/qt/pmview.h"
#include "platform/qt/qtview_internal.h"

namespace {

// Set once in ViewEnv::SetUp before any test body runs. Pump reads its messages through hab, and
// the class, palette and presentation space calls below need it too.
HAB hab;
HMQ hmq;

class ViewEnv : public ::testing::Environment {
public:
    void SetUp() override {
        // The last argument 0 keeps a platform that is already set in the environment, so the same
        // tests can run on a real display. It has to be set before the view starts, because Qt
        // picks its platform when the application object is made.
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        // Qt's application object goes on referring to argc and argv for as long as it lives, so
        // they have static storage and outlast SetUp.
        static int argc = 1;
        static char name[] = "test_view";
        static char* argv[] = {name, nullptr};
        ASSERT_EQ(PmViewStart(&argc, argv), 0);
        hab = WinInitialize(0);
        hmq = WinCreateMsgQueue(hab, 0);
    }
};
// The variable is there so that the registration runs during static initialization. Googletest
// owns the object from then on and calls SetUp before the first test, so it must not be deleted
// here.
const auto* env = ::testing::AddGlobalTestEnvironment(new ViewEnv);

// Runs the model's messages and Qt's events for a while.
void Pump(int ms = 100) {
    // Pump keeps going for the whole time even when nothing is waiting, so timers and events that
    // come late within ms are still served. The limit is checked once a round, so a slow handler
    // can overrun it.
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        // Each round empties the PM queue first and then lets Qt work for up to 10 ms. A widget
        // event that posts a PM message is therefore followed up in the next round, which is why
        // one Pump covers a click and its WM_COMMAND.
        QMSG q;
        while (WinPeekMsg(hab, &q, 0, 0, 0, PM_REMOVE)) WinDispatchMsg(hab, &q);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

// One recorded message, with id and code holding the low and high halves of mp1. For WM_CONTROL
// these are the control's id and its notification code; for the mouse messages in ClientProc they
// are x and y.
struct Seen {
    ULONG msg;
    USHORT id;
    USHORT code;
};
// Shared by RecordingDlgProc and ClientProc and never emptied between tests by itself. A test
// clears it just before the action it watches, then pumps, since posted messages are recorded only
// when they are dispatched.
std::vector<Seen> seen;

MRESULT EXPENTRY RecordingDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_COMMAND || msg == WM_CONTROL) {
        seen.push_back(Seen{msg, SHORT1FROMMP(mp1), SHORT2FROMMP(mp1)});
        // A command stops here because the default dialog procedure answers WM_COMMAND by
        // dismissing the dialog, which would end it at the first click on Apply. WM_CONTROL is
        // recorded and still goes on to the default.
        if (msg == WM_COMMAND) return 0;
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

// After class and style come id, x, y, width, height and text. The tests find the controls by the
// ids 11 to 16. The blank at the end of "Dynamic " is deliberate test data: the check box has to
// show it unchanged.
const DLGITEMDEF testItems[] = {
    {WC_BUTTON, BS_PUSHBUTTON | WS_VISIBLE | WS_TABSTOP, 11, 10, 10, 70, 22, "~Apply"},
    {WC_BUTTON, BS_AUTOCHECKBOX | WS_VISIBLE, 12, 10, 40, 110, 18, "Dynamic "},
    {WC_ENTRYFIELD, ES_MARGIN | WS_VISIBLE, 13, 10, 70, 110, 20, ""},
    {WC_LISTBOX, WS_VISIBLE, 14, 130, 10, 100, 80, ""},
    {WC_STATIC, SS_TEXT | DT_LEFT | WS_VISIBLE, 15, 130, 95, 100, 16, "Colours:"},
    {WC_SPINBUTTON, SPBS_MASTER | SPBS_NUMERICONLY | WS_VISIBLE, 16, 10, 100, 70, 20, ""},
};
// 900 is the id the tests give to WinLoadDlg. The closing 6 is the number of entries in testItems
// and has to be changed together with that table.
const DLGDEF testDialog = {900, "Pixoran Test Dialog", 0, FCF_TITLEBAR | FCF_SYSMENU | FCF_DLGBORDER,
                           400, 300, 250, 150, testItems, 6};

// Gives null both when the id has no widget and when the widget is of another Qt class, so
// asserting on the result also checks that the control became the expected kind of widget.
template <class T>
T* Control(HWND dlg, ULONG id) {
    return qobject_cast<T*>(qtview::WidgetOf(WinWindowFromID(dlg, id)));
}

const MENUDEF subItems[] = {{301, MIS_TEXT, 0, "Vertical\tCntrl+F", nullptr, 0}};
// PopupMenuShowsItemStates addresses these entries by position, a[0] to a[4], and the separator
// counts as one. "~" marks the mnemonic, which Qt writes as "&", and the text after the tab is the
// shortcut column.
const MENUDEF menuItems[] = {
    {101, MIS_TEXT, 0, "~Open\tO", nullptr, 0},
    {950, MIS_TEXT, MIA_DISABLED, "~Save\tS", nullptr, 0},
    {1019, MIS_TEXT, MIA_CHECKED, "Low Priority Dither", nullptr, 0},
    {(SHORT)MIT_NONE, MIS_SEPARATOR, 0, nullptr, nullptr, 0},
    {953, MIS_TEXT | MIS_SUBMENU, 0, "Flip", subItems, 1},
};
// The 5 must match the number of entries in menuItems, just as the 1 in the "Flip" entry must
// match subItems.
const MENUTREEDEF testMenu = {1900, menuItems, 5};

// The client is a child of the frame, so destroying the frame takes the client with it and the
// tests destroy only the frame.
struct Frame {
    HWND frame = 0, client = 0;
};

// The full DOS path of the last file dropped on a client, written by ClientProc on DM_DROP.
std::string dropped;

MRESULT EXPENTRY ClientProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case WM_COMMAND:
        seen.push_back(Seen{msg, SHORT1FROMMP(mp1), 0});
        return 0;
    case WM_BUTTON1DBLCLK:
    case WM_BUTTON2DOWN:
        // For the mouse messages mp1 carries the pointer position, so id becomes x and code
        // becomes y, counted from the client's bottom left. Returning TRUE reports the message as
        // handled.
        seen.push_back(Seen{msg, SHORT1FROMMP(mp1), SHORT2FROMMP(mp1)});
        return MRFROMLONG(TRUE);
    case DM_DRAGOVER:
        // Accepts a drag whatever it carries and leaves the kind of operation open. A target that
        // does not answer DOR_DROP gets no drop.
        return MRFROM2SHORT(DOR_DROP, DO_UNKNOWN);
    case DM_DROP: {
        PDRAGINFO info = (PDRAGINFO)mp1;
        // A drop target has to gain access to the drag structure before it reads any item from it.
        DrgAccessDraginfo(info);
        // Only item 0 is looked at, so when several things are dropped together the first decides
        // what ends up in dropped.
        PDRAGITEM item = DrgQueryDragitemPtr(info, 0);
        char dir[301], name[61];
        DrgQueryStrName(item->hstrContainerName, sizeof dir, dir);
        DrgQueryStrName(item->hstrTargetName, sizeof name, name);
        // The two names are joined without a separator, so the container name has to end in its
        // backslash. The copy is made before the drag structure is freed, after which its contents
        // must not be used.
        dropped = std::string(dir) + name;
        DrgFreeDraginfo(info);
        return 0;
    }
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// Builds a standard window around ClientProc and returns once its widgets have had time to appear.
// x and y give the frame's bottom left corner counted from the bottom of the screen, and cx and cy
// include border and title bar.
Frame MakeFrame(LONG x, LONG y, LONG cx, LONG cy) {
    WinRegisterClass(hab, "ViewTestClient", ClientProc, CS_SIZEREDRAW, 0);
    Frame f;
    ULONG fcf = FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER | FCF_MINBUTTON | FCF_MAXBUTTON;
    f.frame = WinCreateStdWindow(HWND_DESKTOP, 0, &fcf, "ViewTestClient", "Pixoran V1.21", 0, 0, 1, &f.client);
    // The frame is created without a visible style, so it first appears here, already at its place
    // and size.
    WinSetWindowPos(f.frame, HWND_TOP, x, y, cx, cy, SWP_MOVE | SWP_SIZE | SWP_SHOW);
    Pump();
    return f;
}

// An 8-bit picture of four colour bands drawn into the client through a palette.
struct Picture {
    // Plain handles that nothing releases by itself: the test that called DrawBands deletes the
    // bitmap and destroys the presentation space, before it destroys the window they belong to.
    HPS ps = 0;
    HBITMAP hbm = 0;
    HPAL pal = 0;
};

// Selects a palette into a presentation space on the client, builds an 8-bit bitmap whose pixels
// are indexes into that palette, draws it at the bottom left and realizes the palette. Because the
// pixels are indexes, a later palette can change the colours without another drawing.
Picture DrawBands(HWND client, const std::vector<ULONG>& colors, LONG cx, LONG cy) {
    Picture p;
    HDC dc = WinOpenWindowDC(client);
    SIZEL sz{0, 0};
    p.ps = GpiCreatePS(hab, dc, &sz, PU_PELS | GPIT_MICRO | GPIA_ASSOC);
    std::vector<ULONG> c = colors;
    p.pal = GpiCreatePalette(hab, LCOL_PURECOLOR, LCOLF_CONSECRGB, (ULONG)c.size(), c.data());
    GpiSelectPalette(p.ps, p.pal);
    // Room for a 64-byte header followed by 256 colour entries of 4 bytes, 1088 bytes in all. It
    // starts zeroed, so header fields not set below are 0. The 64 here, in cbFix and in the offset
    // of rgb must stay the same.
    std::vector<uint8_t> info(64 + 256 * 4, 0);
    auto* bi = (BITMAPINFO2*)info.data();
    bi->cbFix = 64;
    bi->cx = (ULONG)cx;
    bi->cy = (ULONG)cy;
    bi->cPlanes = 1;
    bi->cBitCount = 8;
    bi->cclrUsed = (ULONG)c.size();
    auto* rgb = (RGB2*)(info.data() + 64);
    // RGB2 stores blue, green, red, while the colours are written 0xRRGGBB. So 0x202080 becomes
    // blue 0x80, green 0x20, red 0x20.
    for (size_t i = 0; i < c.size(); i++) rgb[i] = RGB2{(BYTE)c[i], (BYTE)(c[i] >> 8), (BYTE)(c[i] >> 16), 0};
    // Bitmap rows are padded to a multiple of 4 bytes: a width of 120 stays 120, while 121 would
    // become 124.
    LONG stride = (cx + 3) / 4 * 4;
    std::vector<uint8_t> rows((size_t)stride * cy);
    // The band number is x * colours / cx in whole numbers. With 4 colours over 120 pixels, x = 29
    // gives 116 / 120 = 0 and x = 30 gives 1, so each band is 30 wide. All rows are alike, so it
    // does not matter that PM stores the bottom row first.
    for (LONG y = 0; y < cy; y++)
        for (LONG x = 0; x < cx; x++) rows[(size_t)y * stride + x] = (uint8_t)(x * (LONG)c.size() / cx);
    p.hbm = GpiCreateBitmap(p.ps, (PBITMAPINFOHEADER2)bi, CBM_INIT, rows.data(), bi);
    POINTL at{0, 0};
    WinDrawBitmap(p.ps, p.hbm, nullptr, &at, 0, 0, DBM_NORMAL);
    // Until here the palette is only selected into the presentation space. Realizing it makes it
    // the one through which the client is shown.
    WinRealizePalette(client, p.ps, nullptr);
    return p;
}

// The result is opaque, so rgb() carries 0xFF in its top byte. Callers mask with 0xFFFFFF before
// they compare with a 0xRRGGBB value.
QColor Pixel(const QImage& img, int x, int y) { return QColor(img.pixel(x, y)); }

}  // namespace

// A dialog built from a template shows real widgets at the template's
// places; clicks arrive as WM_COMMAND and WM_CONTROL, and what the program
// sets is shown at once.
TEST(View, DialogControlsWorkBothWays) {
    WinRegisterDialogs(&testDialog, 1);
    HWND dlg = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, RecordingDlgProc, 0, 900, nullptr);
    ASSERT_NE(dlg, 0u);
    WinShowWindow(dlg, TRUE);
    Pump();
    QWidget* top = qtview::WidgetOf(dlg);
    ASSERT_NE(top, nullptr);
    EXPECT_TRUE(top->isVisible());
    EXPECT_EQ(top->windowTitle(), "Pixoran Test Dialog");

    auto* apply = Control<QPushButton>(dlg, 11);
    auto* check = Control<QCheckBox>(dlg, 12);
    auto* entry = Control<QLineEdit>(dlg, 13);
    auto* list = Control<QListWidget>(dlg, 14);
    // Stops the test if a control is missing or of the wrong class, since the lines below use all
    // four pointers.
    ASSERT_TRUE(apply && check && entry && list);
    EXPECT_EQ(apply->text(), "&Apply");
    EXPECT_EQ(check->text(), "Dynamic ");
    // Template coordinates count from the bottom left; Qt's from the top left.
    SWP swp;
    // The place is asked of the model rather than taken from the template, because template values
    // are dialog units and depend on the font. Flipping y is then plain arithmetic: in a dialog
    // 300 high, a control at y = 20 with height 44 has its Qt top at 300 - 20 - 44 = 236.
    WinQueryWindowPos(WinWindowFromID(dlg, 11), &swp);
    EXPECT_EQ(apply->geometry(), QRect(swp.x, top->height() - swp.y - swp.cy, swp.cx, swp.cy));

    seen.clear();
    apply->click();
    Pump();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().msg, (ULONG)WM_COMMAND);
    EXPECT_EQ(seen.back().id, 11);

    seen.clear();
    check->click();
    Pump();
    bool clicked = false;
    // One click may cause several notifications, so the whole record is searched instead of only
    // its last entry.
    for (auto& s : seen) clicked = clicked || (s.msg == WM_CONTROL && s.id == 12 && s.code == BN_CLICKED);
    EXPECT_TRUE(clicked);
    // The model and the widget each hold a check state, and after a click both have to agree.
    EXPECT_EQ(WinSendDlgItemMsg(dlg, 12, BM_QUERYCHECK, 0, 0), MRFROMSHORT(1));
    EXPECT_TRUE(check->isChecked());

    // From here the direction is reversed: the changes are made with PM calls, and after a Pump
    // the widgets must show them. List positions count from 0, so selecting 1 picks "second".
    WinSetDlgItemText(dlg, 13, "C:\\pics\\a.gif");
    WinSendDlgItemMsg(dlg, 14, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP("first"));
    WinSendDlgItemMsg(dlg, 14, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP("second"));
    WinSendDlgItemMsg(dlg, 14, LM_SELECTITEM, MPFROMSHORT(1), MPFROMSHORT(TRUE));
    WinEnableControl(dlg, 11, FALSE);
    Pump();
    EXPECT_EQ(entry->text(), "C:\\pics\\a.gif");
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(1)->text(), "second");
    EXPECT_TRUE(list->item(1)->isSelected());
    EXPECT_FALSE(apply->isEnabled());

    auto* spin = Control<QSpinBox>(dlg, 16);
    ASSERT_NE(spin, nullptr);
    // The upper limit comes first and the lower one second.
    WinSendDlgItemMsg(dlg, 16, SPBM_SETLIMITS, MPFROMLONG(255), MPFROMLONG(-255));
    WinSendDlgItemMsg(dlg, 16, SPBM_SETCURRENTVALUE, MPFROMLONG(7), 0);
    Pump();
    EXPECT_EQ(spin->value(), 7);
    EXPECT_EQ(spin->minimum(), -255);
    seen.clear();
    spin->stepUp();
    Pump();
    LONG value = 0;
    // A buffer size of 0 in the low half makes the spin button store its value as a LONG instead
    // of text. The step from 7 has to have reached the model, which then answers 8.
    WinSendDlgItemMsg(dlg, 16, SPBM_QUERYVALUE, MPFROMP(&value), MPFROM2SHORT(0, SPBQ_DONOTUPDATE));
    EXPECT_EQ(value, 8);
    bool spun = false;
    for (auto& s : seen) spun = spun || (s.msg == WM_CONTROL && s.id == 16);
    EXPECT_TRUE(spun);

    entry->setFocus();
    entry->setText("");
    // The name is typed key by key because QLineEdit reports typed text as an edit by the user,
    // which setText does not do. The field is emptied first, as it still holds the earlier path.
    for (QChar ch : QString("x.bmp")) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(entry, &press);
    }
    Pump();
    char buf[64];
    WinQueryDlgItemText(dlg, 13, sizeof buf, buf);
    EXPECT_STREQ(buf, "x.bmp");

    // Focus the user moves (here by Tab to the list) reaches the model, so
    // the entry hears that it lost it.
    WinSetFocus(HWND_DESKTOP, WinWindowFromID(dlg, 13));
    Pump();
    seen.clear();
    // The event goes straight to the list, with Tab as its reason, so it looks like a move by the
    // user rather than a focus change asked for by the program.
    QFocusEvent tabIn(QEvent::FocusIn, Qt::TabFocusReason);
    QApplication::sendEvent(list, &tabIn);
    Pump();
    bool left = false;
    for (auto& s : seen) left = left || (s.msg == WM_CONTROL && s.id == 13 && s.code == EN_KILLFOCUS);
    EXPECT_TRUE(left);
    EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), WinWindowFromID(dlg, 14));
    WinDestroyWindow(dlg);
    Pump();
    // The link from window to widget is gone after the destruction, so apply, entry and the other
    // widget pointers must not be used past this point.
    EXPECT_EQ(qtview::WidgetOf(dlg), nullptr);
}

// The client shows its surface through the palette it realized: a new
// palette recolours the picture without drawing it again.
TEST(View, ClientScreenshotFollowsTheRealizedPalette) {
    Frame f = MakeFrame(100, 100, 300, 200);
    std::vector<ULONG> p1 = {0x202080, 0x20A020, 0xC02020, 0xE0E040};
    Picture pic = DrawBands(f.client, p1, 120, 60);
    Pump();
    QWidget* cw = qtview::WidgetOf(f.client);
    ASSERT_NE(cw, nullptr);
    QImage shot = cw->grab().toImage();
    int y = cw->height() - 30;  // the bitmap sits at the bottom left
    // The bands are 30 wide, so x = 15, 45, 75 and 105 hit their middles. The height y is 30 above
    // the bottom edge, halfway up the 60-pixel picture.
    for (int band = 0; band < 4; band++) EXPECT_EQ(Pixel(shot, band * 30 + 15, y).rgb() & 0xFFFFFF, p1[band]) << band;

    std::vector<ULONG> p2 = {0xFFFFFE, 0x000001, 0x808081, 0x3366FF};
    HPAL pal2 = GpiCreatePalette(hab, LCOL_PURECOLOR, LCOLF_CONSECRGB, 4, p2.data());
    // The new palette has to be selected before the old one is deleted, since a palette still
    // selected into a presentation space cannot be deleted.
    GpiSelectPalette(pic.ps, pal2);
    GpiDeletePalette(pic.pal);
    EXPECT_GT(WinRealizePalette(f.client, pic.ps, nullptr), 0);
    Pump();
    shot = cw->grab().toImage();
    // DrawBands is not called again, so these colours can come only from the new palette: index 0
    // now shows 0xFFFFFE where it showed 0x202080.
    for (int band = 0; band < 4; band++) EXPECT_EQ(Pixel(shot, band * 30 + 15, y).rgb() & 0xFFFFFF, p2[band]) << band;
    GpiDeleteBitmap(pic.hbm);
    GpiDestroyPS(pic.ps);
    WinDestroyWindow(f.frame);
    Pump();
}

// The title bar and the other frame controls can go and come back; the
// client takes the room and the metrics match what is drawn.
TEST(View, FrameControlsComeAndGo) {
    Frame f = MakeFrame(50, 400, 320, 240);
    QWidget* fw = qtview::WidgetOf(f.frame);
    QWidget* cw = qtview::WidgetOf(f.client);
    ASSERT_TRUE(fw && cw);
    LONG border = WinQuerySysValue(HWND_DESKTOP, SV_CYSIZEBORDER);
    LONG title = WinQuerySysValue(HWND_DESKTOP, SV_CYTITLEBAR);
    EXPECT_EQ(cw->geometry().top(), border + title);
    // PM gives the bottom edge and Qt the top, so the top is the screen height less 400 less 240.
    // On a screen 800 high that is 160.
    EXPECT_EQ(fw->geometry(), QRect(50, qtview::ScreenHeight() - 400 - 240, 320, 240));
    QImage with = fw->grab().toImage();
    // Samples the middle of the title bar's height, 40 pixels from the left. Either title colour
    // is accepted, because the test does not fix whether the frame is active.
    QRgb t = with.pixel(40, (int)(border + title / 2));
    EXPECT_TRUE(t == qtview::SysColor(SYSCLR_ACTIVETITLE).rgb() || t == qtview::SysColor(SYSCLR_INACTIVETITLE).rgb());

    WinDestroyWindow(WinWindowFromID(f.frame, FID_TITLEBAR));
    WinDestroyWindow(WinWindowFromID(f.frame, FID_SYSMENU));
    WinDestroyWindow(WinWindowFromID(f.frame, FID_MINMAX));
    Pump();
    // With the title bar gone the client moves up to the border, which was not destroyed. For the
    // same reason FCF_SIZEBORDER does not appear in the flags that bring the controls back.
    EXPECT_EQ(cw->geometry().top(), border);
    FRAMECDATA fc{sizeof(FRAMECDATA), FCF_TITLEBAR | FCF_SYSMENU | FCF_MINBUTTON | FCF_MAXBUTTON, 0, 1};
    ASSERT_TRUE(WinCreateFrameControls(f.frame, &fc, "Pixoran V1.21"));
    Pump();
    EXPECT_EQ(cw->geometry().top(), border + title);
    WinDestroyWindow(f.frame);
    Pump();
}

// A popup menu from the model's tree shows its items with their states;
// choosing one sends the command to the owner.
TEST(View, PopupMenuShowsItemStates) {
    Frame f = MakeFrame(200, 200, 200, 150);
    WinRegisterMenus(&testMenu, 1);
    HWND menu = WinLoadMenu(HWND_DESKTOP, 0, 1900);
    ASSERT_NE(menu, 0u);
    // The high half of the first parameter asks for submenus to be searched too. The second holds
    // a mask and then the value: MIA_CHECKED twice sets the mark, while a value of 0 under the
    // same mask would clear it.
    WinSendMsg(menu, MM_SETITEMATTR, MPFROM2SHORT(101, TRUE), MPFROM2SHORT(MIA_CHECKED, MIA_CHECKED));
    // The new text has no tab part, so the shortcut "S" disappears with the old text, while the
    // disabled state of the item stays.
    WinSendMsg(menu, MM_SETITEMTEXT, MPFROMSHORT(950), MPFROMP("Save ~As"));
    // Built after the two changes, so it must show the tree's present state and not the
    // template's. It has no parent, so the test deletes it.
    QMenu* m = qtview::BuildMenu(menu, nullptr);
    QList<QAction*> a = m->actions();
    ASSERT_EQ(a.size(), 5);
    EXPECT_EQ(a[0]->text(), "&Open\tO");
    EXPECT_TRUE(a[0]->isChecked());
    EXPECT_TRUE(a[0]->isEnabled());
    EXPECT_EQ(a[1]->text(), "Save &As");
    EXPECT_FALSE(a[1]->isEnabled());
    EXPECT_TRUE(a[2]->isChecked());
    EXPECT_TRUE(a[3]->isSeparator());
    ASSERT_NE(a[4]->menu(), nullptr);
    EXPECT_EQ(a[4]->menu()->actions()[0]->text(), "Vertical\tCntrl+F");
    // Owner of a popup is the window it is shown for.
    QTimer::singleShot(200, [] {
        // WinPopupMenu does not return until the menu has closed, so the choice is made by a timer
        // started beforehand. If no popup is open when it fires, nothing is chosen.
        if (QWidget* p = QApplication::activePopupWidget()) {
            auto* pm = qobject_cast<QMenu*>(p);
            if (pm) pm->actions()[0]->trigger();
            // Triggering an action from code does not close its menu, so the popup is closed
            // explicitly to let WinPopupMenu return.
            p->close();
        }
    });
    WinPopupMenu(f.frame, f.frame, menu, 20, 20, 101, PU_POSITIONONITEM | PU_MOUSEBUTTON1);
    // Clearing this late loses nothing: the command is still waiting in the queue and is recorded
    // only when the next Pump dispatches it.
    seen.clear();
    Pump();
    bool got = false;
    for (auto& s : seen) got = got || (s.msg == WM_COMMAND && s.id == 101);
    EXPECT_TRUE(got);
    delete m;
    WinDestroyWindow(menu);
    WinDestroyWindow(f.frame);
    Pump();
}

// The demonstration: a frame showing a bitmap, a dialog beside it and an
// open menu, saved as view-demo.png in the build directory.
TEST(View, DemonstrationScreenshot) {
    Frame f = MakeFrame(20, 300, 360, 260);
    std::vector<ULONG> colors;
    // Red rises, green falls and blue rises at half the pace. i = 0 gives 0x00FF40 and i = 15
    // gives 0xF00FB8, so no part leaves its byte.
    for (int i = 0; i < 16; i++) colors.push_back((ULONG)((i * 16) << 16 | (255 - i * 16) << 8 | (i * 8 + 64)));
    Picture pic = DrawBands(f.client, colors, 352, 230);
    WinRegisterDialogs(&testDialog, 1);
    HWND dlg = WinLoadDlg(HWND_DESKTOP, f.frame, RecordingDlgProc, 0, 900, nullptr);
    WinSendDlgItemMsg(dlg, 14, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP("Got all 16 colors."));
    WinSetDlgItemText(dlg, 13, "C:\\pics\\bands.gif");
    WinShowWindow(dlg, TRUE);
    WinRegisterMenus(&testMenu, 1);
    HWND menu = WinLoadMenu(HWND_DESKTOP, 0, 1900);
    Pump(200);
    QMenu* m = qtview::BuildMenu(menu, nullptr);
    // popup() returns at once, unlike exec(), so the menu stays open while the pictures are taken.
    m->popup(QPoint(0, 0));
    Pump(100);
    QWidget* fw = qtview::WidgetOf(f.frame);
    QWidget* dw = qtview::WidgetOf(dlg);
    ASSERT_TRUE(fw && dw);
    QImage canvas(700, 300, QImage::Format_RGB32);
    canvas.fill(qtview::SysColor(SYSCLR_BACKGROUND));
    QPainter p(&canvas);
    // The frame is 360 wide and ends at x = 370, before the dialog starts at 390. The menu is
    // drawn last because it lies over the dialog.
    p.drawPixmap(10, 10, fw->grab());
    p.drawPixmap(390, 10, dw->grab());
    p.drawPixmap(420, 170, m->grab());
    // The painter has to let go of the image before it is saved.
    p.end();
    QString path = QString(PIXORAN_BINARY_DIR) + "/view-demo.png";
    EXPECT_TRUE(canvas.save(path));
    // The picture is really there: the first band's colour inside the client.
    QImage shot = qtview::WidgetOf(f.client)->grab().toImage();
    EXPECT_EQ(Pixel(shot, 5, shot.height() - 5).rgb() & 0xFFFFFF, colors[0]);
    // On a real display (QT_QPA_PLATFORM=xcb) the scene can stay up for a look.
    if (const char* keep = getenv("PIXORAN_DEMO_SECONDS")) Pump(atoi(keep) * 1000);
    m->close();
    delete m;
    GpiDeleteBitmap(pic.hbm);
    GpiDestroyPS(pic.ps);
    WinDestroyWindow(dlg);
    WinDestroyWindow(f.frame);
    Pump();
}

// WinFileDlg is a Qt file dialog that starts in the DOS path's directory and
// gives the chosen file back as a DOS path.
TEST(View, FileDialogSpeaksDosPaths) {
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char templ[] = "/tmp/pixoran-view-XXXXXX";
    std::string dir = mkdtemp(templ);
    std::string file = dir + "/slides.sls";
    fclose(fopen(file.c_str(), "w"));
    QString seenDir, seenTitle;
    // WinFileDlg blocks until it is answered, so this timer plays the user from inside its event
    // loop. It looks again every 100 ms until the dialog is visible, then stops so that the answer
    // is given once.
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            // The file dialog sits in the program's own frame.
            auto* frame = dynamic_cast<qtview::DrawnFrame*>(w);
            auto* dlg = frame ? frame->findChild<QFileDialog*>() : nullptr;
            if (!dlg || !frame->isVisible()) continue;
            answer.stop();
            seenDir = dlg->directory().absolutePath();
            seenTitle = frame->windowTitle();
            // Queued so that the click which ends the dialog runs after this handler has finished
            // walking the widgets. With dlg as the context object, the call is dropped if the
            // dialog goes first. The captured file outlives it, since WinFileDlg returns within
            // this same scope.
            QMetaObject::invokeMethod(dlg, [dlg, &file] {
                // As the user would: type the name and press Open.
                if (auto* edit = dlg->findChild<QLineEdit*>("fileNameEdit")) edit->setText(QString::fromStdString(file));
                if (auto* box = dlg->findChild<QDialogButtonBox*>("buttonBox"))
                    if (QPushButton* open = box->button(QDialogButtonBox::Open)) open->click();
            }, Qt::QueuedConnection);
        }
    });
    answer.start(100);
    FILEDLG fd{};
    fd.cbSize = sizeof fd;
    fd.fl = FDS_CENTER | FDS_OPEN_DIALOG;
    fd.pszTitle = (PSZ) "Pixoran Paste Into From a File";
    // The path handed in is a directory with a wildcard. The directory part must become the
    // dialog's starting place, which seenDir checks below.
    snprintf(fd.szFullFile, sizeof fd.szFullFile, "%s\\*.*", PosixPathToDos(dir.c_str()).c_str());
    // The return value tells only whether the dialog could be run; which button ended it is in
    // lReturn.
    ASSERT_NE(WinFileDlg(HWND_DESKTOP, HWND_DESKTOP, &fd), 0u);
    EXPECT_EQ(fd.lReturn, DID_OK);
    EXPECT_EQ(seenTitle, "Pixoran Paste Into From a File");
    EXPECT_EQ(seenDir.toStdString(), dir);
    EXPECT_STREQ(fd.szFullFile, PosixPathToDos(file.c_str()).c_str());
    unlink(file.c_str());
    rmdir(dir.c_str());
}

// A chosen file whose path does not fit the dialog's answer is refused with
// a message, never handed back shortened.
TEST(View, FileDialogRefusesAPathTooLongForItsAnswer) {
    char templ[] = "/tmp/pixoran-view-XXXXXX";
    std::string dir = mkdtemp(templ);
    std::string sub = dir + "/" + std::string(200, 'd');
    mkdir(sub.c_str(), 0755);
    // The directory name has 24 characters, sub has 24 + 1 + 200 = 225 and file has 225 + 1 + 80 +
    // 4 = 310, well over 259. The length is spread over two names because file systems commonly
    // limit a single name to 255.
    std::string file = sub + "/" + std::string(80, 'n') + ".sls";
    fclose(fopen(file.c_str(), "w"));
    QString message;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            // The message box is looked for first, because the file dialog may still be there
            // beneath it. The timer stops only here, after both have been answered.
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                message = box->text();
                answer.stop();
                QMetaObject::invokeMethod(box, [box] { box->accept(); }, Qt::QueuedConnection);
                return;
            }
        }
        for (QWidget* w : QApplication::allWidgets()) {
            auto* dlg = qobject_cast<QFileDialog*>(w);
            if (!dlg || !dlg->isVisible() || dlg->property("answered").toBool()) continue;
            // The timer goes on ticking for the message box, so the dialog is marked to keep later
            // ticks from typing the name and pressing Open again.
            dlg->setProperty("answered", true);
            QMetaObject::invokeMethod(dlg, [dlg, &file] {
                if (auto* edit = dlg->findChild<QLineEdit*>("fileNameEdit")) edit->setText(QString::fromStdString(file));
                if (auto* box = dlg->findChild<QDialogButtonBox*>("buttonBox"))
                    if (QPushButton* open = box->button(QDialogButtonBox::Open)) open->click();
            }, Qt::QueuedConnection);
        }
    });
    answer.start(100);
    FILEDLG fd{};
    fd.cbSize = sizeof fd;
    fd.fl = FDS_CENTER | FDS_OPEN_DIALOG;
    fd.pszTitle = (PSZ) "Pixoran SlideShow Open";
    snprintf(fd.szFullFile, sizeof fd.szFullFile, "%s", "*.sls");
    ASSERT_NE(WinFileDlg(HWND_DESKTOP, HWND_DESKTOP, &fd), 0u);
    // To the caller a refused path looks like a cancelled dialog.
    EXPECT_EQ(fd.lReturn, DID_CANCEL);
    EXPECT_EQ(message.toStdString(), "File name too long (at most 259 characters)");
    unlink(file.c_str());
    // From the inside out, since rmdir removes only empty directories.
    rmdir(sub.c_str());
    rmdir(dir.c_str());
}

// The help window shows the library's panels with contents and index.
TEST(View, HelpWindowShowsPanels) {
    char templ[] = "/tmp/pixoran-view-XXXXXX";
    std::string dir = mkdtemp(templ);
    std::string lib = dir + "/VIEW.HLP";
    FILE* f = fopen(lib.c_str(), "w");
    // A small library of three panels, two of them with an index entry. "main window" comes first
    // in the text, so finding "history" at position 0 below shows that the index is sorted rather
    // than kept in file order.
    fputs("PIXORAN-HELP 1\n.panel 1 Pixoran\n.index main window\nThe main window.\n"
          ".panel 984 Image Info\n.index history\nThe picture's description.\n"
          ".panel 604 Keys\nKeys of the main window:\n\nO  Open File dialog\nS  Save the picture\n\nOne line\nand the next.\n",
          f);
    fclose(f);
    // Kept in a named string because the help structure only points to its characters.
    std::string dos = PosixPathToDos(lib.c_str());
    HELPINIT hi{};
    hi.cb = sizeof hi;
    hi.pszHelpWindowTitle = (PSZ) "Pixoran Help";
    hi.pszHelpLibraryName = dos.data();
    HWND help = WinCreateHelpInstance(hab, &hi);
    ASSERT_NE(help, 0u);
    ASSERT_EQ(hi.ulReturnCode, 0u);
    // HM_RESOURCEID says that the first parameter is a panel number, here the 984 of "Image Info".
    WinSendMsg(help, HM_DISPLAY_HELP, MPFROMSHORT(984), MPFROMSHORT(HM_RESOURCEID));
    Pump();
    QWidget* win = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->windowTitle() == "Pixoran Help" && w->isVisible()) win = w;
    ASSERT_NE(win, nullptr);
    auto* text = win->findChild<QTextBrowser*>();
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->toPlainText().contains("The picture's description."));
    WinSendMsg(help, HM_HELP_INDEX, 0, 0);
    Pump();
    auto* tabs = win->findChild<QTabWidget*>();
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->currentIndex(), 1);
    auto* index = qobject_cast<QListWidget*>(tabs->widget(1));
    ASSERT_NE(index, nullptr);
    ASSERT_EQ(index->count(), 2);
    EXPECT_EQ(index->item(0)->text(), "history");
    // The window has the program's frame; lines and tables of the library
    // stay lines and tables; Esc closes the window.
    EXPECT_NE(dynamic_cast<qtview::DrawnFrame*>(win), nullptr);
    EXPECT_TRUE(win->windowFlags() & Qt::FramelessWindowHint);
    WinSendMsg(help, HM_DISPLAY_HELP, MPFROMSHORT(604), MPFROMSHORT(HM_RESOURCEID));
    Pump();
    QTextDocument* doc = text->document();
    int tables = 0, rows = 0;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        if (QTextTable* t = QTextCursor(b).currentTable()) {
            // Each text block inside a table is visited, so a table is counted only at its top
            // left cell. The rows must be 2, one each for the keys O and S.
            if (t->cellAt(QTextCursor(b)).row() == 0 && t->cellAt(QTextCursor(b)).column() == 0) tables++;
            rows = t->rows();
        }
    EXPECT_EQ(tables, 1);
    EXPECT_EQ(rows, 2);
    // A line break inside a paragraph may come back as Unicode's line separator or as a newline;
    // either shows that the two lines were not run together.
    EXPECT_TRUE(text->toPlainText().contains(QString("One line") + QChar(QChar::LineSeparator) + "and the next.") ||
                text->toPlainText().contains("One line\nand the next."))
        << text->toPlainText().toStdString();
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // Keys normally go to the focused widget; if nothing has the focus, the window itself gets the
    // key.
    QApplication::sendEvent(QApplication::focusWidget() ? QApplication::focusWidget() : win, &esc);
    Pump();
    EXPECT_FALSE(win->isVisible());
    WinDestroyHelpInstance(help);
    Pump();
    unlink(lib.c_str());
    rmdir(dir.c_str());
}

// A worker thread draws into the client; the view shows it without the
// worker waiting for the main thread.
TEST(View, DrawingFromAWorkerThreadIsShown) {
    Frame f = MakeFrame(300, 300, 200, 150);
    std::vector<ULONG> colors = {0x102030, 0xC08040};
    Picture pic = DrawBands(f.client, colors, 40, 40);
    Pump();
    std::thread worker([&] {
        RECTL r{0, 0, 40, 40};
        // The fill covers all 40 by 40 pixels. The point checked below, x = 5, lay in band 0 until
        // now (x 0 to 19), so finding colors[1] there proves that the worker's drawing arrived.
        WinFillRect(pic.ps, &r, 1);  // palette index 1
    });
    // The worker uses pic and f by reference, so it has to finish before either is released.
    worker.join();
    Pump();
    QImage shot = qtview::WidgetOf(f.client)->grab().toImage();
    EXPECT_EQ(Pixel(shot, 5, shot.height() - 5).rgb() & 0xFFFFFF, colors[1]);
    GpiDeleteBitmap(pic.hbm);
    GpiDestroyPS(pic.ps);
    WinDestroyWindow(f.frame);
    Pump();
}

// WinTrackRect follows the mouse from the starting point while the button
// is held, kept inside the boundary, and ends when it is released.
TEST(View, TrackRectFollowsTheMouse) {
    Frame f = MakeFrame(100, 500, 220, 180);
    Pump();
    QWidget* cw = qtview::WidgetOf(f.client);
    ASSERT_NE(cw, nullptr);
    // Needed to turn PM heights into Qt ones: PM row 30 is Qt row h - 1 - 30, because both count
    // from 0.
    int h = cw->height();
    auto post = [cw](QEvent::Type type, QPoint at, Qt::MouseButton b, Qt::MouseButtons held) {
        // The event queue takes ownership of a posted event and deletes it, so it must come from
        // new. The press below is sent directly and can live on the stack.
        QCoreApplication::postEvent(cw, new QMouseEvent(type, QPointF(at), cw->mapToGlobal(QPointF(at)), b, held,
                                                         Qt::NoModifier));
    };
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(20, h - 1 - 30), cw->mapToGlobal(QPointF(20, h - 1 - 30)),
                      Qt::RightButton, Qt::RightButton, Qt::NoModifier);
    // Sent and handled at once, so the button already counts as held when WinTrackRect starts.
    QApplication::sendEvent(cw, &press);
    // Waiting in the queue: the tracking loop receives them.
    post(QEvent::MouseMove, QPoint(80, h - 1 - 90), Qt::NoButton, Qt::RightButton);
    post(QEvent::MouseMove, QPoint(500, h - 1 - 500), Qt::NoButton, Qt::RightButton);  // outside
    post(QEvent::MouseButtonRelease, QPoint(500, h - 1 - 500), Qt::RightButton, Qt::NoButton);
    TRACKINFO ti{};
    ti.cxBorder = ti.cyBorder = 1;
    // Fields run left, bottom, right, top, so tracking starts from a rectangle without width or
    // height at (19, 32).
    ti.rclTrack = RECTL{19, 32, 19, 32};
    ti.rclBoundary = RECTL{0, 0, 101, 81};
    ti.ptlMinTrackSize = POINTL{1, 1};
    ti.ptlMaxTrackSize = POINTL{101, 81};
    ti.fs = TF_LEFT | TF_RIGHT | TF_BOTTOM | TF_STANDARD | TF_ALLINBOUNDARY;
    EXPECT_TRUE(WinTrackRect(f.client, 0, &ti));
    EXPECT_EQ(ti.rclTrack.xLeft, 19);
    EXPECT_EQ(ti.rclTrack.yBottom, 32);
    // The mouse went as far as 500, but the right and top edges stop at 100 and 80, one short of
    // the 101 and 81 in the boundary. Left and bottom stay where they began.
    EXPECT_EQ(ti.rclTrack.xRight, 100);
    EXPECT_EQ(ti.rclTrack.yTop, 80);
    // With the button already up there is nothing to track.
    TRACKINFO quick = ti;
    quick.rclTrack = RECTL{5, 5, 5, 5};
    EXPECT_TRUE(WinTrackRect(f.client, 0, &quick));
    EXPECT_EQ(quick.rclTrack.xRight - quick.rclTrack.xLeft, 0);
    WinDestroyWindow(f.frame);
    Pump();
}

// What the user does becomes PM input: keys go through the frame's
// accelerator table, mouse buttons arrive as WM_BUTTON* with window
// coordinates counted from the bottom left, and dropped files as DM_DROP.
TEST(View, InputBecomesMessages) {
    Frame f = MakeFrame(150, 150, 260, 200);
    static const ACCEL keys[] = {{AF_CHAR, 'o', 101}, {AF_CHAR | AF_CONTROL, 's', 951}, {AF_VIRTUALKEY | AF_ALT, VK_F4, 109}};
    HACCEL accel = WinCreateAccelTable(hab, keys, 3);
    WinSetAccelTable(hab, accel, f.frame);
    WinSetActiveWindow(HWND_DESKTOP, f.frame);
    // The keys are sent to the client, but the accelerator table belongs to the frame, so a match
    // shows that the table is looked up through the frame.
    WinSetFocus(HWND_DESKTOP, f.client);
    Pump();
    QWidget* fw = qtview::WidgetOf(f.frame);
    QWidget* cw = qtview::WidgetOf(f.client);
    ASSERT_TRUE(fw && cw);
    seen.clear();
    // Each entry pairs what Qt reports for a key with the command expected from the table. For
    // Ctrl+S the text is the control character 0x13, as a keyboard would deliver it, yet it must
    // still match 's' with AF_CONTROL.
    struct Key { int key; Qt::KeyboardModifiers mods; const char* text; USHORT cmd; } presses[] = {
        {Qt::Key_O, Qt::NoModifier, "o", 101}, {Qt::Key_S, Qt::ControlModifier, "\x13", 951}, {Qt::Key_F4, Qt::AltModifier, "", 109}};
    for (auto& k : presses) {
        QKeyEvent e(QEvent::KeyPress, k.key, k.mods, QString::fromLatin1(k.text));
        QApplication::sendEvent(cw, &e);
        Pump(50);
        bool got = false;
        for (auto& s : seen) got = got || (s.msg == WM_COMMAND && s.id == k.cmd);
        EXPECT_TRUE(got) << k.cmd;
    }
    seen.clear();
    int h = cw->height();
    QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(30, h - 1 - 40), cw->mapToGlobal(QPointF(30, h - 1 - 40)),
                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(cw, &dbl);
    Pump(50);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().msg, (ULONG)WM_BUTTON1DBLCLK);
    // Qt row h - 1 - 40 is PM row 40, so the point must arrive as x = 30, y = 40.
    EXPECT_EQ(seen.back().id, 30);
    EXPECT_EQ(seen.back().code, 40);

    char templ[] = "/tmp/pixoran-view-XXXXXX";
    std::string dir = mkdtemp(templ);
    std::string file = dir + "/drop.gif";
    fclose(fopen(file.c_str(), "w"));
    QMimeData mime;
    // The local file comes first because ClientProc reads item 0. The web address is there to show
    // that a mixed drop still yields the file.
    mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(file)), QUrl("http://example.com/x.gif")});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(cw, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(cw, &drop);
    // There is no Pump before this check, so DM_DROP has to be delivered while the drop event is
    // being handled.
    EXPECT_EQ(dropped, PosixPathToDos(file.c_str()));
    unlink(file.c_str());
    rmdir(dir.c_str());
    WinDestroyWindow(f.frame);
    Pump();
}

// A worker asks a question; the Qt message box appears on the main thread
// with the PM buttons, and the answer goes back to the worker.
namespace {
// Written by the worker and read only after DosWaitThread has seen it end, so it needs no lock.
ULONG workerAnswer;
void AskFromWorker(ULONG) {
    // PM window calls need an anchor block and a message queue of the calling thread, so the
    // worker makes its own pair and gives it back in reverse order.
    HAB h = WinInitialize(0);
    HMQ q = WinCreateMsgQueue(h, 0);
    workerAnswer = WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, "Should I copy this image's palette into the clipboard?",
                                 "Pixoran Clipboard", 0, MB_YESNO | MB_ICONQUESTION);
    WinDestroyMsgQueue(q);
    WinTerminate(h);
}
}  // namespace

// The message box the view shows: the program's own frame (no decoration
// asked of a window manager) with the title, the text and the PM buttons.
struct ShownBox {
    QWidget* box = nullptr;
    QString title, text;
    QStringList buttons;
};

// Ordinary test frames are passed over because they are not modal. The texts in the result are
// copies and stay valid after the box closes, but the box pointer does not. With no box shown the
// pointer is null.
ShownBox FindBox() {
    ShownBox found;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* box = dynamic_cast<qtview::DrawnFrame*>(w);
        if (!box || !box->isVisible() || !box->isModal()) continue;
        found.box = box;
        found.title = box->windowTitle();
        // Labels without text are skipped, so an empty one cannot overwrite the message.
        for (QLabel* l : box->findChildren<QLabel*>())
            if (!l->text().isEmpty()) found.text = l->text();
        for (QPushButton* b : box->findChildren<QPushButton*>()) found.buttons << b->text();
    }
    return found;
}

TEST(View, MessageBoxFromAWorker) {
    ShownBox seenBox;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        ShownBox b = FindBox();
        if (!b.box) return;
        answer.stop();
        seenBox = b;
        for (QPushButton* button : b.box->findChildren<QPushButton*>())
            if (button->text() == "No") QMetaObject::invokeMethod(button, "click", Qt::QueuedConnection);
    });
    answer.start(50);
    workerAnswer = 0;
    TID tid;
    ASSERT_EQ(DosCreateThread(&tid, AskFromWorker, 0, 0, 8192), 0u);
    // The box must appear on this thread, which is waiting here, so the wait has to keep serving
    // Qt's events. If it simply blocked, neither the box nor the timer would ever run and the test
    // would hang.
    ASSERT_EQ(DosWaitThread(&tid, DCWW_WAIT), 0u);
    EXPECT_EQ(workerAnswer, (ULONG)MBID_NO);
    EXPECT_EQ(seenBox.title, "Pixoran Clipboard");
    EXPECT_EQ(seenBox.text, "Should I copy this image's palette into the clipboard?");
    EXPECT_EQ(seenBox.buttons, QStringList({"Yes", "No"}));
}

// A box asked while a modal dialog runs belongs to that dialog (so it stays
// above it), draws the program's frame, and has the keyboard: Return gives
// the default button, Esc the cancel button.
TEST(View, MessageBoxOverAModalDialogTakesTheKeyboard) {
    WinRegisterDialogs(&testDialog, 1);
    Frame f = MakeFrame(100, 100, 300, 200);
    HWND dlg = WinLoadDlg(HWND_DESKTOP, f.frame, RecordingDlgProc, 0, 900, nullptr);
    ASSERT_NE(dlg, 0u);
    // One question with its style, the answer that came back, and what the press timer saw of the
    // box while it was open.
    struct Asked { ULONG style, answer; QWidget* parent; bool frameless; };
    std::vector<Asked> asked;
    int key = Qt::Key_Return;
    QTimer press;
    QObject::connect(&press, &QTimer::timeout, [&] {
        ShownBox b = FindBox();
        // Waits for a later tick until the box is the active window, so the key cannot go to the
        // dialog beneath it.
        if (!b.box || !b.box->isActiveWindow()) return;
        // The newest entry is the question now open, which is why every entry is pushed before its
        // WinMessageBox call.
        asked.back().parent = b.box->parentWidget();
        asked.back().frameless = (b.box->windowFlags() & Qt::FramelessWindowHint) != 0;
        QWidget* focus = QApplication::focusWidget();
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(focus ? focus : b.box, &down);
    });
    QTimer start;
    start.setSingleShot(true);
    // WinProcessDlg blocks, so the questions are asked from a timer that fires inside the dialog's
    // own loop. Each WinMessageBox blocks in turn, and the press timer answers it.
    QObject::connect(&start, &QTimer::timeout, [&] {
        press.start(50);
        // Return has to give Cancel for the first style, whose second button is the default, and
        // Yes for the second, where the first button is.
        for (ULONG style : {(ULONG)(MB_OKCANCEL | MB_DEFBUTTON2), (ULONG)(MB_YESNO | MB_ICONQUESTION)}) {
            asked.push_back({style, 0, nullptr, false});
            asked.back().answer = WinMessageBox(HWND_DESKTOP, f.frame, "File exists, overwrite?", "Save File Warning", 0, style);
        }
        key = Qt::Key_Escape;
        asked.push_back({MB_YESNOCANCEL, 0, nullptr, false});
        asked.back().answer = WinMessageBox(HWND_DESKTOP, f.frame, "Go on?", "Question", 0, MB_YESNOCANCEL);
        press.stop();
        // Ends WinProcessDlg below. Dismissing does not destroy the dialog, so its widget can
        // still be compared with the recorded parents before WinDestroyWindow.
        WinDismissDlg(dlg, 0);
    });
    start.start(200);
    WinProcessDlg(dlg);
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[0].answer, (ULONG)MBID_CANCEL);  // the second button is the default
    EXPECT_EQ(asked[1].answer, (ULONG)MBID_YES);
    EXPECT_EQ(asked[2].answer, (ULONG)MBID_CANCEL);
    for (const Asked& a : asked) {
        // The owner passed in was the frame, yet the parent has to be the dialog that was running.
        EXPECT_EQ(a.parent, qtview::WidgetOf(dlg)) << "a box belongs to the dialog that runs";
        EXPECT_TRUE(a.frameless);
    }
    WinDestroyWindow(dlg);
    WinDestroyWindow(f.frame);
    Pump();
}
