// The colour manipulations dialog on screen (Qt offscreen): its sliders
// have their scales, dragging the red arm with "Dynamic " checked recolours
// the picture through the palette, arrow keys on a spin button move its
// arm, HSV mode shows its own controls, Space minimises the dialog with the
// main window even on a focused button, and Forget It brings the picture
// back. Screenshots go to the build directory
// (screenshots/colour-*.png).
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QStyle>
#include <QTimer>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "app/program.h"
#include "core/display.h"
#include "core/program.h"
#include "dialogs/colour.h"
#include "platform/pmdos.h"
#include "platform/pmwin.h"
#include "platform/qt/pmview.h"
#include "platform/qt/qtview_internal.h"
#include "resources/pixoran_dlg.h"
#include "tests/support/pump.h"

namespace {


using testsupport::quitSeen;

// The program's queue and the view's Qt events.
void ProcessQtEvents() { QCoreApplication::processEvents(); }
bool PumpUntil(const std::function<bool()>& pred, int timeoutMs = 10000) {
    return testsupport::PumpUntil(pred, timeoutMs, ProcessQtEvents);
}

ULONG AnswerBox(PCSZ text, PCSZ title, ULONG, void*) {
    fprintf(stderr, "box: %s / %s\n", title, text);
    return MBID_OK;
}
const PMRESPONDER responder = {AnswerBox, nullptr, nullptr, nullptr, nullptr, nullptr};

void Keep(const QImage& shot, const char* name) {
    QDir().mkpath(PIXORAN_BINARY_DIR "/screenshots");
    shot.save(QString(PIXORAN_BINARY_DIR "/screenshots/") + name);
}

QWidget* DialogWindow() {
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible() && top->windowTitle() == "Pixoran Color Manipulations") return top;
    return nullptr;
}

template <typename T>
T* Control(QWidget* dialog, USHORT id) {
    for (T* c : dialog->findChildren<T*>())
        if (WinQueryWindowUShort(qtview::HwndOf(c), QWS_ID) == id) return c;
    return nullptr;
}

void Mouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
    QMouseEvent e(type, QPointF(at), QPointF(w->mapToGlobal(at)), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// Where the arm's middle sits for a value.
QPoint ArmAt(QSlider* s, int value) {
    int length = s->style()->pixelMetric(QStyle::PM_SliderLength, nullptr, s);
    int x = QStyle::sliderPositionFromValue(s->minimum(), s->maximum(), value, s->width() - length) + length / 2;
    return QPoint(x, s->height() / 2);
}

// A drag of the arm as the mouse gives it: press on the arm, move in
// steps to where the arm stands for value, release.
void DragArm(QSlider* s, int value) {
    QPoint from = ArmAt(s, s->value()), to = ArmAt(s, value);
    Mouse(s, QEvent::MouseButtonPress, from, Qt::LeftButton);
    for (int step = 1; step <= 4; step++) Mouse(s, QEvent::MouseMove, from + (to - from) * step / 4, Qt::LeftButton);
    Mouse(s, QEvent::MouseButtonRelease, to, Qt::NoButton);
}

QImage ClientShot() { return qtview::WidgetOf(hwndClient)->grab().toImage().convertToFormat(QImage::Format_RGB32); }

// Every sampled pixel of the shot has the colour the working map gives the
// pixel under it (the picture is shown at its own size).
int Mismatches(const QImage& shot) {
    int bad = 0;
    for (int y = 0; y < image.height; y += 5)
        for (int x = 0; x < image.width; x += 5) {
            uchar i = image.pixels[y * image.width + x];
            QRgb got = shot.pixel(displayOffsetX + x, shot.height() - 1 - (displayOffsetY + y));
            if (qRgb(image.colormap.red[i], image.colormap.green[i], image.colormap.blue[i]) != (got | 0xFF000000)) bad++;
        }
    return bad;
}

void InstallBands() {
    const int w = 240, h = 160;
    uchar* px = AllocImageBuffer(w, h, 1);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) px[y * w + x] = (uchar)(x / 30);
    FreeImageBuffer(image.pixels);
    image.pixels = px;
    image.width = w;
    image.height = h;
    const uchar colors[8][3] = {{200, 30, 30}, {30, 160, 40}, {40, 60, 200}, {220, 220, 60},
                                {90, 90, 90},  {20, 200, 200}, {250, 250, 250}, {120, 40, 160}};
    for (int i = 0; i < 8; i++) {
        image.colormap.red[i] = colors[i][0];
        image.colormap.green[i] = colors[i][1];
        image.colormap.blue[i] = colors[i][2];
    }
    image.colorCount = 8;
    currentPalette = BuildPalette(image.colormap.red, image.colormap.green, image.colormap.blue, image.colorCount,
                                  PaletteNormal);
    RefreshDisplay();
}

TEST(ColourView, SliderDragRecoloursThePictureAndForgetItRestoresIt) {
    if (!getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    char templ[] = "/tmp/pixoran-colourview-XXXXXX";
    std::string dir = mkdtemp(templ);
    setenv("TEMP", dir.c_str(), 1);
    viewStartHook = PmViewStart;
    viewStopHook = nullptr;
    static std::string program;
    program = dir + "/pixoran";
    static char* argv[] = {nullptr, nullptr};
    argv[0] = program.data();
    quitSeen = false;
    colorDynamic = false;
    WinSetResponder(&responder);
    (void)!system(("cp '" PIXORAN_BINARY_DIR "/PIXORAN.HLP' '" + dir + "/'").c_str());
    ASSERT_TRUE(PixoranStart(1, argv));
    PumpUntil([] { return false; }, 300);
    InstallBands();
    PumpUntil([] { return false; }, 200);
    QImage before = ClientShot();
    EXPECT_EQ(Mismatches(before), 0);
    Keep(before, "colour-before.png");

    // The dialog is modal: the steps run from a timer inside its loop.
    int stage = 0;
    QImage dragged, restoredToZero;
    int armRange = 0, hueRange = 0, draggedMismatches = -1, greenArm = 0;
    bool minimisedHidesMain = false, restoredShowsMain = false;
    LONG redShift = 0;
    QTimer steps;
    QObject::connect(&steps, &QTimer::timeout, [&] {
        QWidget* dlg = DialogWindow();
        if (!dlg) return;
        auto* red = Control<QSlider>(dlg, IDC_CLR_RED);
        if (!red) return;
        HWND hdlg = qtview::HwndOf(dlg);
        switch (stage) {
        case 0:
            armRange = red->maximum() - red->minimum() + 1;
            EXPECT_EQ(red->value(), 51);
            Keep(dlg->grab().toImage(), "colour-rgb.png");
            Control<QCheckBox>(dlg, IDC_CLR_DYNAMIC)->click();
            DragArm(red, 75);  // +120
            stage++;
            break;
        case 1:
            redShift = 0;
            WinSendDlgItemMsg(hdlg, IDC_CLR_REDSPIN, SPBM_QUERYVALUE, MPFROMP(&redShift), MPFROM2SHORT(0, SPBQ_DONOTUPDATE));
            dragged = ClientShot();
            draggedMismatches = Mismatches(dragged);
            Keep(dragged, "colour-dragged.png");
            Keep(dlg->grab().toImage(), "colour-rgb-dragged.png");
            // Back to the centre: the shift is 0 and the picture as it was.
            DragArm(red, 51);
            stage++;
            break;
        case 2: {
            restoredToZero = ClientShot();
            // Three steps up with the arrow key: its release ends the spin
            // and the arm follows (+3 is one step right of the centre).
            auto* green = Control<QSpinBox>(dlg, IDC_CLR_GREENSPIN);
            green->setFocus();
            for (int i = 0; i < 3; i++) {
                QKeyEvent press(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
                QKeyEvent release(QEvent::KeyRelease, Qt::Key_Up, Qt::NoModifier);
                QApplication::sendEvent(green, &press);
                QApplication::sendEvent(green, &release);
            }
            stage++;
            break;
        }
        case 3:
            greenArm = Control<QSlider>(dlg, IDC_CLR_GREEN)->value();
            Control<QRadioButton>(dlg, IDC_CLR_HSV)->click();
            stage++;
            break;
        case 4: {
            auto* hue = Control<QSlider>(dlg, IDC_CLR_HUE);
            if (!hue || !hue->isVisible()) return;
            hueRange = hue->maximum() - hue->minimum() + 1;
            EXPECT_FALSE(red->isVisible());
            DragArm(hue, 70);  // +144 degrees
            stage++;
            break;
        }
        case 5: {
            Keep(dlg->grab().toImage(), "colour-hsv.png");
            Keep(ClientShot(), "colour-hsv-client.png");
            // Space is the dialog's minimise key, even on a focused button.
            auto* forget = Control<QPushButton>(dlg, DID_CANCEL);
            forget->setFocus();
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, " ");
            QApplication::sendEvent(forget, &press);
            QApplication::sendEvent(forget, &release);
            stage++;
            break;
        }
        case 6:
            minimisedHidesMain = !WinIsWindowVisible(hwndFrame) && !WinIsWindowVisible(WinWindowFromID(hdlg, DID_OK));
            WinSetWindowPos(hdlg, NULLHANDLE, 0, 0, 0, 0, SWP_RESTORE);
            restoredShowsMain = WinIsWindowVisible(hwndFrame);
            Control<QPushButton>(dlg, DID_CANCEL)->click();
            stage++;
            break;
        default: break;
        }
    });
    steps.start(100);
    WinPostMsg(hwndFrame, WM_COMMAND, MPFROMSHORT(CMD_COLOR_CENTER), MPVOID);
    EXPECT_TRUE(PumpUntil([&] { return stage == 7 && !DialogWindow(); }, 20000)) << "stage " << stage;
    steps.stop();
    PumpUntil([] { return false; }, 200);

    EXPECT_EQ(armRange, 103);
    EXPECT_EQ(hueRange, 101);
    EXPECT_EQ(greenArm, 52);
    EXPECT_TRUE(minimisedHidesMain);
    EXPECT_TRUE(restoredShowsMain);
    EXPECT_EQ(redShift, 120);
    EXPECT_EQ(draggedMismatches, 0);  // the shot follows the shifted map
    EXPECT_NE(dragged, before);
    EXPECT_EQ(restoredToZero, before);
    QImage after = ClientShot();
    Keep(after, "colour-after.png");
    EXPECT_EQ(after, before);

    WinPostMsg(hwndClient, WM_CLOSE, MPVOID, MPVOID);
    PumpUntil([] { return quitSeen; });
    PixoranFinish();
    WinSetResponder(nullptr);
    viewStartHook = nullptr;
    unsetenv("TEMP");
    (void)!system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
