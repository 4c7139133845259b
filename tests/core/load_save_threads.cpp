// The load and save threads run for real, in the program started without
// a view: loads of missing and real files, and a save that leaves the main
// thread dispatching while its writer runs.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/program.h"
#include "core/load.h"
#include "core/program.h"
#include "core/save.h"
#include "core/settings.h"
#include "platform/pmdos.h"
#include "platform/pmwin.h"
#include "platform/view.h"
#include "resources/pixoran_dlg.h"
#include "tests/support/scratch.h"
#include "tests/support/peers.h"

namespace {

typedef std::vector<unsigned char> Bytes;

struct Box {
    std::string text, title;
};
std::vector<Box> boxes;

ULONG answer = MBID_OK;  // to questions

ULONG Record(PCSZ text, PCSZ title, ULONG style, void*) {
    boxes.push_back({text ? text : "", title ? title : ""});
    return (style & 0xF) == MB_YESNO ? answer : MBID_OK;
}

std::string programDir;  // the program and its settings file
std::string dir;         // the running test's own files

bool Shell(const std::string& cmd) { return system((cmd + " 2>/dev/null").c_str()) == 0; }

Bytes ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The working image as RGB, top row first.
Bytes WorkingRgb() {
    Bytes rgb;
    for (int y = image.height - 1; y >= 0; y--)
        for (int x = 0; x < image.width; x++) {
            uchar p = image.pixels[(size_t)y * image.width + x];
            rgb.push_back(image.colormap.red[p]);
            rgb.push_back(image.colormap.green[p]);
            rgb.push_back(image.colormap.blue[p]);
        }
    return rgb;
}

void WaitFor(TID tid) {
    if (tid) DosWaitThread(&tid, DCWW_WAIT);
}

void Load(const std::string& posixPath) {
    std::string dos = PosixPathToDos(posixPath.c_str());
    WinSetDlgItemText(hwndOpen, IDC_CURRENTFILE, dos.c_str());
    loadThreadId = 0;
    RequestLoad();
    WaitFor(loadThreadId);
}

TID StartSave(const std::string& posixPath) {
    snprintf(saveTarget, sizeof saveTarget, "%s", PosixPathToDos(posixPath.c_str()).c_str());
    TID tid = 0;
    EXPECT_EQ(DosCreateThread(&tid, SaveThread, 0, CREATE_SUSPENDED, 8192), (APIRET)NO_ERROR);
    saveThreadId = tid;
    DosResumeThread(tid);
    return tid;
}

LONG HistoryCount() {
    return LONGFROMMR(WinSendDlgItemMsg(hwndInfo, IDC_HISTORY, LM_QUERYITEMCOUNT, MPVOID, MPVOID));
}

std::string Title() {
    char text[300] = "";
    WinQueryWindowText(hwndFrame, sizeof text, text);
    return text;
}

bool JpegCodecBusy() { return DosWaitEventSem(jpegCodecFree, SEM_IMMEDIATE_RETURN) == ERROR_TIMEOUT; }

std::atomic<int> sinkMessages{0};
MRESULT EXPENTRY SinkProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_USER + 1) {
        sinkMessages++;
        return 0;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

class Threads : public ::testing::Test {
  protected:
    // The program starts once per test process, however often the suite runs.
    static void SetUpTestSuite() {
        static bool started = false;
        static std::string program;
        if (started) {  // other suites may have pointed the settings elsewhere
            ReadSettings(program.c_str(), true, nullptr);
            return;
        }
        started = true;
        programDir = testsupport::ProcessScratchDir("pixoran-threads");
        program = programDir + "/pixoran";
        static char* argv[] = {program.data(), nullptr};
        UseRecordingResponder();
        ASSERT_TRUE(PixoranStart(1, argv));
    }
    static void UseRecordingResponder() {
        static PMRESPONDER responder = {};
        responder.messageBox = Record;
        WinSetResponder(&responder);
    }
    void SetUp() override {
        UseRecordingResponder();  // other suites in the process set their own
        dir = testsupport::ProcessScratchDir("pixoran-threads-case");
        boxes.clear();
        answer = MBID_NO;
        settings.showLoadProgress = 0;
        settings.saveAtDisplayedSize = 0;
        settings.saveLowPriority = 0;
        settings.saveColorMode = COLOR_FULL;
    }
};

}  // namespace

TEST_F(Threads, MissingFileGivesTheBuiltInPicture) {
    AddHistory("Flipped vertically");
    std::string missing = dir + "/missing.gif";
    Load(missing);
    std::string dos = PosixPathToDos(missing.c_str());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "FIle " + dos + " not found");
    EXPECT_EQ(boxes[0].title, "Warning Error");
    ASSERT_NE(image.pixels, nullptr);
    EXPECT_EQ(image.width, 320);
    EXPECT_EQ(image.height, 200);
    EXPECT_LE(image.colorCount, 16);
    EXPECT_STREQ(imageInfo.fileName, "Internal Image");
    EXPECT_STREQ(imageInfo.formatLine, "");
    EXPECT_STREQ(imageInfo.sizeLine, "320 x 200");
    EXPECT_EQ(std::string(imageInfo.noteLine), ("FIle " + dos + " not found").substr(0, 79));
    EXPECT_EQ(HistoryCount(), 0);
}

TEST_F(Threads, UnreadableFileGivesTheBuiltInPicture) {
    std::string bad = dir + "/bad.gif";
    std::ofstream(bad) << "GIF89a\x01";
    Load(bad);
    std::string dos = PosixPathToDos(bad.c_str());
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "LoadGIF() - no image data found in GIF file");
    EXPECT_EQ(boxes[1].text, "Problem loading " + dos + ".");
    EXPECT_EQ(boxes[1].title, "Warning Error");
    EXPECT_EQ(image.width, 320);
    EXPECT_EQ(Title(), PROGRAM_TITLE);
}

// A FIFO or a directory is refused at once with the load path's box: the
// load (and the main thread's check for a slide-show list) never waits on it.
// A name longer than the program can carry is refused, never shortened.
TEST_F(Threads, NonRegularFilesAndOverlongNamesAreRefused) {
    std::string fifo = dir + "/pipe.gif", folder = dir + "/folder.gif";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    for (const std::string& path : {fifo, folder}) {
        SCOPED_TRACE(path);
        boxes.clear();
        Load(path);  // a wait here would hold the test until its time-out
        std::string dos = PosixPathToDos(path.c_str());
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "File " + dos + " is not a regular file.");
        EXPECT_EQ(boxes[0].title, "Warning Error");
        EXPECT_EQ(image.width, 320);
    }
    boxes.clear();
    WinSetDlgItemText(hwndOpen, IDC_CURRENTFILE, ("C:\\" + std::string(5000, 'n') + ".gif").c_str());
    loadThreadId = 0;
    RequestLoad();
    WaitFor(loadThreadId);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "File name too long");
    EXPECT_EQ(image.width, 320);
}

// The type comes from the first bytes, never from the name.
TEST_F(Threads, DispatchByContent) {
    std::string jpeg = dir + "/photo.gif", targa = dir + "/picture.dat", unknown = dir + "/p7.pnm";
    ASSERT_TRUE(Shell("convert -size 30x20 gradient:red-blue jpg:'" + jpeg + "'"));
    ASSERT_TRUE(Shell("convert -size 30x20 gradient:red-blue -type TrueColor tga:'" + targa + "'"));
    ASSERT_EQ(ReadAll(targa).at(0), 0);
    std::ofstream(unknown) << "P7\nWIDTH 2\n";
    Load(jpeg);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(image.width, 30);
    EXPECT_EQ(strncmp(imageInfo.formatLine, "GIF", 3) == 0, false);
    Load(targa);
    EXPECT_TRUE(boxes.empty()) << boxes[0].text;  // no question for a leading 0
    EXPECT_EQ(image.height, 20);
    Load(unknown);
    std::string dos = PosixPathToDos(unknown.c_str());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "File " + dos + " is of unknown type to me, read as Targa ?");
    EXPECT_EQ(boxes[0].title, "Warning Error");
    EXPECT_EQ(image.width, 320);
    EXPECT_EQ(Title(), PROGRAM_TITLE);
    EXPECT_EQ(std::string(imageInfo.noteLine), ("File " + dos + " is an unknown filetype.").substr(0, 79));
}

TEST_F(Threads, SlideShowListStartsAShowInsteadOfALoad) {
    std::string list = dir + "/show.sls";
    std::ofstream(list) << "Pixoran SlideShow File\n";
    Load(list);
    EXPECT_EQ(loadThreadId, 0u);
    QMSG q;
    ASSERT_TRUE(WinPeekMsg(habMain, &q, hwndFrame, WM_COMMAND, WM_COMMAND, PM_REMOVE));
    EXPECT_EQ(SHORT1FROMMP(q.mp1), 1003);
    InstallInternalImage();  // the show would have loaded a picture
}

// GIF and PNG: loaded by the load thread, written by the save thread, read
// back by ImageMagick with the same pixels.
TEST_F(Threads, LoadsAndSavesBackWithTheSamePixels) {
    const struct {
        const char* ext;
        int saveFormat;
        std::string signature;
    } cases[] = {{"gif", FMT_GIF, "GIF87a"}, {"png", FMT_PNG, "\x89PNG\r\n\x1a\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ext);
        boxes.clear();
        std::string in = dir + "/in." + c.ext, out = dir + "/out." + c.ext;
        ASSERT_TRUE(Shell("convert -size 57x41 -seed 2 plasma: -colors 60 -depth 8 '" + in + "'"));
        ASSERT_TRUE(Shell("convert '" + in + "' -depth 8 rgb:'" + in + ".rgb'"));
        Bytes expected = ReadAll(in + ".rgb");
        Load(in);
        EXPECT_TRUE(boxes.empty()) << boxes[0].text;
        ASSERT_EQ(image.width, 57);
        ASSERT_EQ(image.height, 41);
        EXPECT_LE(image.colorCount, 60);  // compacted to the colours in use
        EXPECT_TRUE(WorkingRgb() == expected);
        EXPECT_EQ(Title(), std::string(PROGRAM_TITLE) + " - in." + c.ext);
        EXPECT_STREQ(imageInfo.sizeLine, "57 x 41");

        settings.saveFormat = c.saveFormat;
        WaitFor(StartSave(out));
        EXPECT_EQ(saveThreadId, 0u);
        EXPECT_TRUE(boxes.empty());
        Bytes written = ReadAll(out);
        ASSERT_GT(written.size(), c.signature.size());
        EXPECT_EQ(memcmp(written.data(), c.signature.data(), c.signature.size()), 0);
        ASSERT_TRUE(Shell("convert '" + out + "' -depth 8 rgb:'" + out + ".rgb'"));
        EXPECT_TRUE(ReadAll(out + ".rgb") == expected);
        EXPECT_TRUE(WorkingRgb() == expected);  // the working image is untouched
    }
}

// The save takes its copy inside the critical section and writes outside
// it: while the writer runs (the JPEG codec is marked busy meanwhile) the
// main thread keeps dispatching, and what it does to the working image no
// longer reaches the file.
TEST_F(Threads, MainThreadKeepsDispatchingWhileTheWriterRuns) {
    FreeImageBuffer(image.pixels);
    const int w = 3000, h = 2000;
    image.pixels = AllocImageBuffer(w, h, 1);
    ASSERT_NE(image.pixels, nullptr);
    image.width = w;
    image.height = h;
    image.colorCount = 256;
    for (int i = 0; i < 256; i++) image.colormap.red[i] = image.colormap.green[i] = image.colormap.blue[i] = (uchar)i;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) image.pixels[(size_t)y * w + x] = (uchar)(200 + (x + y) % 40);
    settings.saveFormat = FMT_JPEG;

    WinRegisterClass(habMain, "CoreTestSink", SinkProc, 0, 0);
    HWND sink = WinCreateWindow(HWND_OBJECT, "CoreTestSink", "", 0, 0, 0, 0, 0, NULLHANDLE, HWND_TOP, 1, nullptr,
                                nullptr);
    ASSERT_NE(sink, 0u);
    std::string out = dir + "/busy.jpg";
    TID tid = StartSave(out);
    int whileWriting = 0;
    bool changed = false;
    QMSG q;
    while (saveThreadId != 0) {
        bool busyBefore = JpegCodecBusy();
        int before = sinkMessages;
        WinPostMsg(sink, WM_USER + 1, MPVOID, MPVOID);
        while (WinPeekMsg(habMain, &q, NULLHANDLE, 0, 0, PM_REMOVE)) WinDispatchMsg(habMain, &q);
        if (busyBefore && JpegCodecBusy() && sinkMessages > before) {
            whileWriting++;
            if (!changed) memset(image.pixels, 0, (size_t)w * h);  // the user goes on working
            changed = true;
        }
    }
    WaitFor(tid);
    WinDestroyWindow(sink);
    EXPECT_GT(whileWriting, 0);
    EXPECT_TRUE(boxes.empty());
    // The file holds the picture as it was when the save began: light grey.
    ASSERT_TRUE(Shell("convert '" + out + "' -depth 8 gray:'" + out + ".gray'"));
    Bytes grey = ReadAll(out + ".gray");
    ASSERT_EQ(grey.size(), (size_t)w * h);
    double sum = 0;
    for (uchar g : grey) sum += g;
    EXPECT_NEAR(sum / grey.size(), 219.5, 3.0);
}

// The picture takes the saved file's name only when the file has been
// written: a save that fails leaves title, file name and history alone.
TEST_F(Threads, OnlyAWrittenFileRenamesThePicture) {
    std::string in = dir + "/named.gif";
    ASSERT_TRUE(Shell("convert -size 20x10 gradient:red-blue -colors 8 '" + in + "'"));
    Load(in);
    AddHistory("Flipped vertically");
    settings.saveFormat = FMT_GIF;
    std::string before = currentFile;

    WaitFor(StartSave(dir + "/no/such/dir/out.gif"));
    EXPECT_FALSE(boxes.empty());  // the writer tells why
    EXPECT_EQ(Title(), std::string(PROGRAM_TITLE) + " - named.gif");
    EXPECT_EQ(std::string(currentFile), before);
    EXPECT_EQ(std::string(imageInfo.fileName), before);
    EXPECT_EQ(HistoryCount(), 1);

    boxes.clear();
    std::string out = dir + "/written.gif";
    WaitFor(StartSave(out));
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(Title(), std::string(PROGRAM_TITLE) + " - written.gif");
    EXPECT_EQ(std::string(currentFile), PosixPathToDos(out.c_str()));
    EXPECT_EQ(std::string(imageInfo.fileName), PosixPathToDos(out.c_str()).substr(0, 69));
    EXPECT_EQ(HistoryCount(), 2);
}

// The save reads the picture's size with the picture held: a change made
// before the copy is taken (here while the save thread waits for the main
// thread to switch its menus) reaches the file whole.
TEST_F(Threads, SaveCopyTakesTheSizeItCopies) {
    FreeImageBuffer(image.pixels);
    image.pixels = AllocImageBuffer(300, 200, 1);
    image.width = 300;
    image.height = 200;
    image.colorCount = 2;
    settings.saveFormat = FMT_GIF;
    std::string out = dir + "/resized.gif";
    TID tid = StartSave(out);
    // The main thread serves nobody meanwhile: the save thread is held at
    // its first menu change.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    FreeImageBuffer(image.pixels);
    image.pixels = AllocImageBuffer(30, 20, 1);
    image.width = 30;
    image.height = 20;
    WaitFor(tid);
    Bytes written = ReadAll(out);
    ASSERT_GT(written.size(), 10u);
    EXPECT_EQ(written[6] | written[7] << 8, 30);  // the logical screen of the GIF
    EXPECT_EQ(written[8] | written[9] << 8, 20);
}

// A save that cannot complete leaves the existing file as it was and no
// temporary file beside it: a full disk and a read-only directory (small
// tmpfs mounts, so that they hold for root too). A target that is a symbolic
// link stays a link and the file it names is replaced.
TEST_F(Threads, FailedSavesKeepTheOldFile) {
    FreeImageBuffer(image.pixels);
    const int w = 400, h = 400;  // about 160 KB of GIF: noise does not compress
    image.pixels = AllocImageBuffer(w, h, 1);
    ASSERT_NE(image.pixels, nullptr);
    image.width = w;
    image.height = h;
    image.colorCount = 256;
    for (int i = 0; i < 256; i++) image.colormap.red[i] = image.colormap.green[i] = image.colormap.blue[i] = (uchar)i;
    uint32_t seed = 1;
    for (size_t i = 0; i < (size_t)w * h; i++) image.pixels[i] = (uchar)((seed = seed * 1103515245 + 12345) >> 16);
    settings.saveFormat = FMT_GIF;

    std::string real = dir + "/real.gif", link = dir + "/link.gif";
    std::ofstream(real) << "old";
    ASSERT_EQ(symlink("real.gif", link.c_str()), 0);
    WaitFor(StartSave(link));
    EXPECT_TRUE(boxes.empty());
    struct stat st;
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    Bytes written = ReadAll(real);
    ASSERT_GT(written.size(), 6u);
    EXPECT_EQ(memcmp(written.data(), "GIF87a", 6), 0);

    std::string mnt = dir + "/small";
    mkdir(mnt.c_str(), 0755);
    testsupport::TmpfsMount small(mnt, "size=64k");
    if (!small.mounted)
        SKIP_UNLESS_CI() << "cannot mount a small tmpfs here; full-disk and read-only cases skipped";
    std::string target = mnt + "/keep.gif";
    std::ofstream(target) << "old picture";
    auto onlyTheTarget = [&] { return Shell("test \"$(ls -A '" + mnt + "')\" = keep.gif"); };

    boxes.clear();
    WaitFor(StartSave(target));  // the disk fills up
    EXPECT_FALSE(boxes.empty());
    EXPECT_TRUE(ReadAll(target) == Bytes({'o', 'l', 'd', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e'}));
    EXPECT_TRUE(onlyTheTarget());

    ASSERT_EQ(mount("tmpfs", mnt.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=64k"), 0);
    boxes.clear();
    WaitFor(StartSave(target));
    EXPECT_FALSE(boxes.empty());
    EXPECT_TRUE(ReadAll(target) == Bytes({'o', 'l', 'd', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e'}));
    EXPECT_TRUE(onlyTheTarget());
}

// Window positions in the settings file: centred at a fresh start, saved on
// request, and the frame's top left corner restored at the next start.
TEST_F(Threads, WindowPositions) {
    std::string ini = SettingsFilePath();
    int unusedY = 0;
    unlink(ini.c_str());  // a fresh start, whatever ran before
    ReadSettings((programDir + "/pixoran").c_str(), true, &unusedY);
    PlaceWindows();
    Bytes fresh = ReadAll(ini);
    ASSERT_EQ(fresh.size(), 4236u);
    auto intAt = [](const Bytes& b, size_t o) { return (int32_t)(b[o] | b[o + 1] << 8 | b[o + 2] << 16 | b[o + 3] << 24); };
    LONG cx = 2 * WinQuerySysValue(HWND_DESKTOP, SV_CXSIZEBORDER) + 320;
    LONG cy = WinQuerySysValue(HWND_DESKTOP, SV_CYTITLEBAR) + 2 * WinQuerySysValue(HWND_DESKTOP, SV_CYSIZEBORDER) + 200;
    LONG screenCx = WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN), screenCy = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
    EXPECT_EQ(intAt(fresh, 4), screenCx / 2 - cx / 2);
    EXPECT_EQ(intAt(fresh, 8), screenCy / 2 - cy / 2);

    WinSetWindowPos(hwndFrame, NULLHANDLE, 100, 300, 500, 400, SWP_MOVE | SWP_SIZE);
    WinSetWindowPos(hwndOpen, NULLHANDLE, 11, 22, 0, 0, SWP_MOVE);
    SaveWindowPositions();
    Bytes saved = ReadAll(ini);
    EXPECT_EQ(intAt(saved, 4), 100);
    EXPECT_EQ(intAt(saved, 12), 11);
    EXPECT_EQ(intAt(saved, 16), 22);
    EXPECT_EQ(memcmp(&saved[28], &fresh[28], 4236 - 28), 0);  // the records are untouched

    int y = 0;
    EXPECT_EQ(ReadSettings((programDir + "/pixoran").c_str(), true, &y), 100);
    WinSetWindowPos(hwndOpen, NULLHANDLE, 0, 0, 0, 0, SWP_MOVE);
    PlaceWindows();
    SWP frame = {}, open = {};
    WinQueryWindowPos(hwndFrame, &frame);
    WinQueryWindowPos(hwndOpen, &open);
    EXPECT_EQ(frame.x, 100);
    EXPECT_EQ(frame.cx, cx);
    EXPECT_EQ(frame.cy, cy);
    EXPECT_EQ(frame.y + frame.cy, 300 + 400);  // the top edge stays where it was
    EXPECT_EQ(open.x, 11);
    EXPECT_EQ(open.y, 22);
}

// Saved on a 1600 x 1200 screen scaled by 2 (800 x 600 window pixels) and
// read back unscaled, the frame's and the Open File dialog's left and top
// edges are where they were on the screen.
BOOL HalfScreen(LONG* cx, LONG* cy) {
    *cx = 800;
    *cy = 600;
    return TRUE;
}
LONG DoubleScale() { return 2000; }
const PMVIEW scaledView = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,   nullptr,
                           nullptr, nullptr, nullptr, HalfScreen, nullptr, nullptr, nullptr, DoubleScale,
                           nullptr, nullptr, nullptr, nullptr};

TEST_F(Threads, WindowPositionsAcrossScales) {
    LONG cx = 2 * WinQuerySysValue(HWND_DESKTOP, SV_CXSIZEBORDER) + 320;
    LONG cy = WinQuerySysValue(HWND_DESKTOP, SV_CYTITLEBAR) + 2 * WinQuerySysValue(HWND_DESKTOP, SV_CYSIZEBORDER) + 200;
    WinSetView(&scaledView);
    WinSetWindowPos(hwndFrame, NULLHANDLE, 300, 200, cx, cy, SWP_MOVE | SWP_SIZE);
    WinSetWindowPos(hwndOpen, NULLHANDLE, 40, 100, 0, 0, SWP_MOVE);
    SWP open = {};
    WinQueryWindowPos(hwndOpen, &open);
    SaveWindowPositions();
    WinSetView(nullptr);

    int y = 0;
    EXPECT_EQ(ReadSettings((programDir + "/pixoran").c_str(), true, &y), 600);  // device pixels
    PlaceWindows();
    SWP frame = {}, open1 = {};
    WinQueryWindowPos(hwndFrame, &frame);
    WinQueryWindowPos(hwndOpen, &open1);
    EXPECT_EQ(frame.x, 600);
    EXPECT_EQ(frame.y + frame.cy, (200 + cy) * 2);
    EXPECT_EQ(open1.x, 80);
    EXPECT_EQ(open1.y + open1.cy, (100 + open.cy) * 2);
}
