// The running program under Qt's offscreen platform: the main window shows
// the built-in picture and a loaded picture, a double click opens the popup
// menu, and the selection box is drawn. Screenshots are kept in the build
// directory (screenshots/program-*.png) for a look by eye.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QMenu>
#include <QTimer>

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
#include "formats/formats.h"
#include "platform/pmdos.h"
#include "platform/pmwin.h"
#include "platform/qt/pmview.h"
#include "platform/qt/qtview_internal.h"
#include "resources/pixoran_dlg.h"
#include "tests/support/pump.h"
#include "tests/support/scratch.h"

namespace {


using testsupport::quitSeen;

// The program's queue and the view's Qt events.
void ProcessQtEvents() { QCoreApplication::processEvents(); }
bool PumpUntil(const std::function<bool()>& pred, int timeoutMs = 10000) {
    return testsupport::PumpUntil(pred, timeoutMs, ProcessQtEvents);
}
void Pump(int ms = 150) { PumpUntil([] { return false; }, ms); }

void Keep(const QImage& shot, const char* name) {
    QDir().mkpath(PIXORAN_BINARY_DIR "/screenshots");
    shot.save(QString(PIXORAN_BINARY_DIR "/screenshots/") + name);
}

QRgb ImageColor(int x, int yFromBottom) {
    uchar i = image.pixels[yFromBottom * image.width + x];
    return qRgb(image.colormap.red[i], image.colormap.green[i], image.colormap.blue[i]);
}

// The client as the user sees it, top row first.
QImage ClientShot() { return qtview::SurfaceImage(hwndClient).convertToFormat(QImage::Format_RGB32); }

// A picture shown at its own size: every sampled pixel has the colour of
// the working image's pixel under it.
void ExpectShowsPicture(const QImage& shot) {
    ASSERT_FALSE(shot.isNull());
    ASSERT_EQ(displayWidth, image.width);
    ASSERT_EQ(displayHeight, image.height);
    int mismatches = 0;
    for (int y = 0; y < image.height; y += 7)
        for (int x = 0; x < image.width; x += 7) {
            QRgb want = ImageColor(x, y);
            QRgb got = shot.pixel(displayOffsetX + x, shot.height() - 1 - (displayOffsetY + y));
            if (qRed(want) != qRed(got) || qGreen(want) != qGreen(got) || qBlue(want) != qBlue(got)) mismatches++;
        }
    EXPECT_EQ(mismatches, 0);
}

std::string WriteGif(const std::string& dir) {
    const int w = 96, h = 64;
    std::vector<uchar> px(w * h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) px[y * w + x] = (uchar)((x / 16 + y / 16) % 4);
    uchar r[256] = {200, 0, 0, 255}, g[256] = {0, 160, 0, 255}, b[256] = {0, 0, 220, 0};
    std::string path = dir + "/view.gif";
    FILE* f = fopen(path.c_str(), "wb");
    writeGIF(f, px.data(), w, h, r, g, b, 4);
    fclose(f);
    return path;
}

// Message boxes are answered at once (and told on stderr); rectangle
// tracking ends at trackTo.
RECTL trackTo;
ULONG AnswerBox(PCSZ text, PCSZ title, ULONG, void*) {
    fprintf(stderr, "box: %s / %s\n", title, text);
    return MBID_OK;
}
BOOL AnswerTrack(HWND, PTRACKINFO pti, void*) {
    pti->rclTrack = trackTo;
    return TRUE;
}
const PMRESPONDER responder = {AnswerBox, nullptr, AnswerTrack, nullptr, nullptr, nullptr};

class ProgramView : public ::testing::Test {
protected:
    testsupport::ScratchDir scratch{"pixoran-view"};  // removed with all in it
    std::string dir;
    void SetUp() override {
        if (!getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
        dir = scratch.path;
        // The view stays attached from one test to the next.
        viewStartHook = PmViewStart;
        viewStopHook = nullptr;
        static std::string program;
        program = dir + "/pixoran";
        static char* argv[] = {nullptr, nullptr};
        argv[0] = program.data();  // the string's buffer changes from test to test
        // The help library sits beside the real program; copy it beside this one.
        system(("cp '" PIXORAN_BINARY_DIR "/PIXORAN.HLP' '" + dir + "/' 2>/dev/null").c_str());
        quitSeen = false;
        WinSetResponder(&responder);
        ASSERT_TRUE(PixoranStart(1, argv));
        Pump(300);
    }
    void TearDown() override {
        WinPostMsg(hwndClient, WM_CLOSE, MPVOID, MPVOID);
        PumpUntil([] { return quitSeen; });
        PixoranFinish();
        WinSetResponder(nullptr);
        viewStartHook = nullptr;
    }
};

TEST_F(ProgramView, ShowsTheBuiltInPicture) {
    QImage shot = ClientShot();
    Keep(shot, "program-builtin.png");
    ExpectShowsPicture(shot);
    QWidget* frame = qtview::WidgetOf(hwndFrame);
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->isVisible());
}

TEST_F(ProgramView, ShowsALoadedPicture) {
    TID before = loadThreadId;
    WinSetDlgItemText(hwndOpen, IDC_CURRENTFILE, PosixPathToDos(WriteGif(dir).c_str()).c_str());
    WinPostMsg(hwndFrame, WM_COMMAND, MPFROMSHORT(CMD_LOAD), MPVOID);
    PumpUntil([&] { return loadThreadId != before && image.width == 96 && !loadPending; });
    Pump(300);
    QImage shot = ClientShot();
    Keep(shot, "program-loaded.png");
    EXPECT_EQ(image.width, 96);
    ExpectShowsPicture(shot);
}

TEST_F(ProgramView, DoubleClickOpensThePopupMenu) {
    QImage menuShot;
    QStringList items;
    // Looks for the open menu from inside its own event loop, then closes it.
    QTimer poll;
    int tries = 0;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            QMenu* menu = qobject_cast<QMenu*>(w);
            if (!menu || !menu->isVisible()) continue;
            menuShot = menu->grab().toImage();
            for (QAction* a : menu->actions()) items << a->text();
            menu->close();
        }
        if (!menuShot.isNull() || ++tries > 100) poll.stop();
    });
    poll.start(50);
    WinSendMsg(hwndClient, WM_BUTTON1DBLCLK, MPFROM2SHORT(60, 60), MPVOID);
    Pump(200);
    ASSERT_FALSE(menuShot.isNull()) << "no popup menu was open";
    Keep(menuShot, "program-popup.png");
    EXPECT_TRUE(items.join("|").contains("Manipulations"));
    EXPECT_TRUE(items.join("|").contains("Help"));
}

TEST_F(ProgramView, SelectionBoxIsDrawn) {
    QImage before = ClientShot();
    RECTL rect = {displayOffsetX + 60, displayOffsetY + 40, displayOffsetX + 220, displayOffsetY + 150};
    trackTo = rect;
    WinSendMsg(hwndClient, WM_BUTTON2DOWN, MPFROM2SHORT(rect.xLeft, rect.yBottom), MPVOID);
    Pump(200);
    QImage shot = ClientShot();
    Keep(shot, "program-selection.png");
    // The dotted box changes pixels along its edges and nowhere far inside.
    int edge = 0, inside = 0;
    for (int x = rect.xLeft; x < rect.xRight; x++) {
        int y = shot.height() - 1 - rect.yBottom;
        if (shot.pixel(x, y) != before.pixel(x, y)) edge++;
    }
    for (int x = rect.xLeft + 20; x < rect.xRight - 20; x++) {
        int y = shot.height() - 1 - (rect.yBottom + rect.yTop) / 2;
        if (shot.pixel(x, y) != before.pixel(x, y)) inside++;
    }
    EXPECT_GT(edge, 20);
    EXPECT_EQ(inside, 0);
}

TEST_F(ProgramView, OpenCommandShowsTheOpenFileDialog) {
    WinPostMsg(hwndFrame, WM_COMMAND, MPFROMSHORT(CMD_OPEN), MPVOID);
    Pump(400);
    EXPECT_TRUE(WinIsWindowVisible(hwndOpen));
    QWidget* w = qtview::WidgetOf(hwndOpen);
    ASSERT_NE(w, nullptr);
    Keep(w->window()->grab().toImage(), "program-open.png");
}

// Every dialog template shown as a window: each visible control is a widget
// inside its dialog. The screenshots are there to judge the layout by eye.
TEST_F(ProgramView, DialogTemplatesRender) {
    for (ULONG d = 0; d < pixoranDialogCount; d++) {
        const DLGDEF& def = pixoranDialogs[d];
        SCOPED_TRACE(def.title);
        HWND dlg = WinLoadDlg(HWND_DESKTOP, hwndFrame, WinDefDlgProc, NULLHANDLE, def.id, nullptr);
        ASSERT_NE(dlg, NULLHANDLE);
        WinShowWindow(dlg, TRUE);
        Pump(100);
        QWidget* w = qtview::WidgetOf(dlg);
        ASSERT_NE(w, nullptr);
        for (ULONG i = 0; i < def.count; i++) {
            if (!(def.items[i].style & WS_VISIBLE)) continue;
            QWidget* c = qtview::WidgetOf(WinWindowFromID(dlg, def.items[i].id));
            if (!c) continue;
            QRect inDialog(c->mapTo(w->window(), QPoint(0, 0)), c->size());
            EXPECT_TRUE(w->window()->rect().contains(inDialog)) << "control " << def.items[i].id;
        }
        Keep(w->window()->grab().toImage(), ("program-dialog-" + std::to_string(def.id) + ".png").c_str());
        WinDestroyWindow(dlg);
        Pump(30);
    }
}

}  // namespace
