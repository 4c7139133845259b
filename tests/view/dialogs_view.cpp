// The file dialogs on screen (Qt offscreen): the Open File dialog shows its
// lists and a double click on a file loads it; the File Save dialog shows
// its lists and a double click on a file saves over it after the question.
// Screenshots go to the build directory (screenshots/dialogs-*.png).
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QListWidget>
#include <QMouseEvent>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/program.h"
#include "core/display.h"
#include "core/load.h"
#include "core/program.h"
#include "core/save.h"
#include "core/settings.h"
#include "formats/formats.h"
#include "platform/pmdos.h"
#include "platform/pmwin.h"
#include "platform/qt/pmview.h"
#include "platform/qt/qtview_internal.h"
#include "resources/pixoran_dlg.h"
#include "tests/support/pump.h"
#include "tests/support/scratch.h"

namespace {

// Works the Open File and File Save dialogs with made-up mouse events and checks which file the
// program then loads or overwrites. For each test the fixture starts the program in a fresh
// scratch directory and ends it again. A test posts a menu command, then pumps the program's queue
// and Qt until a list, found by dialog title and control id, holds the expected row, and
// double-clicks a file there. Message boxes are answered Yes at once, and asked keeps the text of
// those with Save in the title.
std::vector<std::string> asked;

using testsupport::quitSeen;

// The program's queue and the view's Qt events.
void ProcessQtEvents() { QCoreApplication::processEvents(); }
bool PumpUntil(const std::function<bool()>& pred, int timeoutMs = 10000) {
    return testsupport::PumpUntil(pred, timeoutMs, ProcessQtEvents);
}
// The condition never holds, so this runs for the whole time.
void Pump(int ms = 150) { PumpUntil([] { return false; }, ms); }

ULONG AnswerYes(PCSZ text, PCSZ title, ULONG, void*) {
    // Other boxes are answered but not kept, so they cannot upset the count of questions.
    if (strstr(title, "Save")) asked.push_back(std::string(title) + ": " + text);
    return MBID_YES;
}
const PMRESPONDER responder = {AnswerYes, nullptr, nullptr, nullptr, nullptr, nullptr};

void Keep(QWidget* w, const char* name) {
    QDir().mkpath(PIXORAN_BINARY_DIR "/screenshots");
    w->window()->grab().toImage().save(QString(PIXORAN_BINARY_DIR "/screenshots/") + name);
}

// The list widget showing control id of the dialog shown as a top-level
// window titled title.
QListWidget* ListOf(const char* title, USHORT id) {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible() || top->windowTitle() != title) continue;
        for (QListWidget* l : top->findChildren<QListWidget*>())
            if (WinQueryWindowUShort(qtview::HwndOf(l), QWS_ID) == id) return l;
    }
    return nullptr;
}

QStringList Texts(QListWidget* l) {
    QStringList out;
    for (int i = 0; i < l->count(); i++) out << l->item(i)->text();
    return out;
}

// A double click as the mouse gives it, on the row that shows text.
bool DoubleClick(QListWidget* l, const QString& text) {
    // The row holds the size too, so text must be like target.gif <17>.
    QList<QListWidgetItem*> found = l->findItems(text, Qt::MatchExactly);
    if (found.isEmpty()) return false;
    // A row scrolled out of view has no point in the viewport to click. The rectangle is in the
    // viewport's coordinates, so the events go there and not to the list itself.
    l->scrollToItem(found[0]);
    QPoint at = l->visualItemRect(found[0]).center();
    QWidget* vp = l->viewport();
    // Qt gives a double click as press, release, double click, release; a release carries no held
    // button.
    for (QEvent::Type t : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                           QEvent::MouseButtonRelease}) {
        QMouseEvent e(t, QPointF(at), QPointF(vp->mapToGlobal(at)), Qt::LeftButton,
                      t == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(vp, &e);
    }
    return true;
}

void WriteGif(const std::string& path, int w, int h) {
    std::vector<uchar> px(w * h);
    for (int i = 0; i < w * h; i++) px[i] = (uchar)(i % 3);
    uchar r[256] = {255, 0, 0}, g[256] = {0, 255, 0}, b[256] = {0, 0, 255};
    FILE* f = fopen(path.c_str(), "wb");
    writeGIF(f, px.data(), w, h, r, g, b, 3);
    fclose(f);
}

class DialogsView : public ::testing::Test {
protected:
    testsupport::ScratchDir scratch{"pixoran-dlgview"};  // removed with all in it
    std::string dir;
    void SetUp() override {
        // Qt reads this when its application object is made, so it is set before PixoranStart; a
        // platform chosen outside stays.
        if (!getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
        dir = scratch.path;
        viewStartHook = PmViewStart;
        viewStopHook = nullptr;
        static std::string program;
        program = dir + "/pixoran";
        static char* argv[] = {nullptr, nullptr};
        argv[0] = program.data();  // the string of this test: the last one's is gone
        quitSeen = false;
        asked.clear();
        WinSetResponder(&responder);
        // The dialogs are expected to list the current directory, so it is changed before the
        // program starts.
        ASSERT_EQ(DosSetCurrentDir(PosixPathToDos(dir.c_str()).c_str()), (APIRET)NO_ERROR);
        ASSERT_TRUE(PixoranStart(1, argv));
        // Outside browse mode, with the lists emptied: each showing fills them afresh.
        settings.browseMode = 0;
        settings.sortOrder = IDC_NAME;
        WinPostMsg(hwndOpen, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPVOID);
        Pump(300);
    }
    // Posts the close and pumps until the quit is seen before PixoranFinish runs. The responder is
    // removed only after that, so a box shown while closing is still answered.
    void TearDown() override {
        WinPostMsg(hwndClient, WM_CLOSE, MPVOID, MPVOID);
        PumpUntil([] { return quitSeen; });
        PixoranFinish();
        WinSetResponder(nullptr);
        viewStartHook = nullptr;
        // Leaves the scratch directory before the scratch member is destroyed and removes it.
        DosSetDefaultDisk(3);
        DosSetCurrentDir("C:\\tmp");
    }
};

TEST_F(DialogsView, OpenFileShowsItsListsAndADoubleClickLoads) {
    WriteGif(dir + "/first.gif", 40, 30);
    WriteGif(dir + "/second.gif", 72, 48);
    WinPostMsg(hwndFrame, WM_COMMAND, MPFROMSHORT(CMD_OPEN), MPVOID);
    // A row is the name and the size in bytes, read from the file since the GIF's length depends
    // on its compression.
    std::string first = "first.gif <" + std::to_string(QFileInfo(QString::fromStdString(dir + "/first.gif")).size()) + ">";
    std::string second = "second.gif <" + std::to_string(QFileInfo(QString::fromStdString(dir + "/second.gif")).size()) + ">";
    QListWidget* files = nullptr;
    ASSERT_TRUE(PumpUntil([&] {
        return (files = ListOf("Open File", IDC_FILELIST)) && Texts(files).contains(QString::fromStdString(second));
    }));
    EXPECT_TRUE(Texts(files).contains(QString::fromStdString(first)));
    QListWidget* dirs = ListOf("Open File", IDC_DIRLIST);
    ASSERT_NE(dirs, nullptr);
    EXPECT_EQ(dirs->item(0)->text(), "C:\\");
    EXPECT_TRUE(dirs->item(dirs->count() - 1)->text().endsWith(QString::fromStdString(dir.substr(dir.rfind('/') + 1))));
    Keep(files, "dialogs-openfile.png");
    ASSERT_TRUE(DoubleClick(files, QString::fromStdString(second)));
    // Of the two files only second.gif is 72 wide, so the width shows that the right row was
    // loaded.
    ASSERT_TRUE(PumpUntil([] { return image.width == 72 && !loadPending; }));
    EXPECT_EQ(std::string(currentFile), PosixPathToDos((dir + "/second.gif").c_str()));
    EXPECT_FALSE(WinIsWindowVisible(hwndOpen));
}

TEST_F(DialogsView, FileSaveShowsItsListsAndADoubleClickSaves) {
    { std::ofstream(dir + "/target.gif") << "not a picture yet"; }
    WriteGif(dir + "/other.gif", 10, 10);
    settings.saveFormat = FMT_GIF;
    settings.saveColorMode = COLOR_FULL;
    bool clicked = false;
    QStringList shown;
    QTimer poll;
    // A timer also fires inside a dialog's own event loop, so the click does not depend on
    // PumpUntil getting its turn. clicked keeps a later tick from clicking twice.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QListWidget* files = ListOf("File Save", IDC_FILELIST);
        if (!files || !Texts(files).contains("other.gif <" + QString::number(QFileInfo(QString::fromStdString(dir + "/other.gif")).size()) + ">") || clicked)
            return;
        shown = Texts(files);
        Keep(files, "dialogs-filesave.png");
        // 17 is the length of the text written above, before the save replaces it.
        clicked = DoubleClick(files, "target.gif <17>");
    });
    poll.start(50);
    WinPostMsg(hwndFrame, WM_COMMAND, MPFROMSHORT(CMD_SAVE), MPVOID);
    // The text in target.gif has to give way to the GIF signature, and saveThreadId back at 0
    // tells that the save has ended. magic has a seventh zero byte to end the string.
    ASSERT_TRUE(PumpUntil([&] {
        std::ifstream in(dir + "/target.gif", std::ios::binary);
        char magic[7] = {};
        in.read(magic, 6);
        return clicked && saveThreadId == 0 && std::string(magic) == "GIF87a";
    }));
    poll.stop();
    EXPECT_TRUE(shown.contains("target.gif <17>")) << shown.join("|").toStdString();
    ASSERT_EQ(asked.size(), 1u) << asked.front();
    EXPECT_EQ(asked[0], "Save File Warning: File exists, overwrite?");
    EXPECT_EQ(std::string(currentFile), PosixPathToDos((dir + "/target.gif").c_str()));
}

}  // namespace
