// Start-up, the message loop and shutdown, the command line and the batch
// conversion.
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/program.h"
#include "core/commands.h"
#include "core/dither_thread.h"
#include "core/display.h"
#include "core/load.h"
#include "core/menus.h"
#include "platform/outfile.h"
#include "core/program.h"
#include "core/settings.h"
#include "dialogs/openfile.h"
#include "dialogs/params.h"
#include "formats/formats.h"
#include "imageops/dither.h"
#include "platform/pmdos.h"
#include "platform/pmhelp.h"
#include "platform/pmspl.h"
#include "platform/pmwin.h"
#include "resources/pixoran_dlg.h"

char* batchInput;
char* batchOutput;
bool batchSlow;
int (*viewStartHook)(int* argc, char** argv);
void (*viewStopHook)();

namespace {

const ULONG FrameFlags = 0x4200583B;

void BuildDriveList() {
    ULONG disk = 0, map = 0;
    DosQueryCurrentDisk(&disk, &map);
    int n = 0;
    if (map & 1) driveList[n++] = 'A';
    for (int bit = 1; bit <= 24; bit++)
        if (map & (1UL << bit)) driveList[n++] = (char)('A' + bit);
    driveList[n] = '\0';
}

bool IsBatch(int argc, char** argv) {
    return argc == 4 && (strcmp(argv[1], "-b") == 0 || strcmp(argv[1], "-bs") == 0);
}

void CreateHelp() {
    RegisterHelpTables();
    HELPINIT init = {};
    init.cb = sizeof init;
    init.phtHelpTable = PMHELPTABLEFROMID(HELPTABLE_MAIN);
    init.pszHelpWindowTitle = (PSZ) "Pixoran Help";
    init.fShowPanelId = CMIC_HIDE_PANEL_ID;
    init.pszHelpLibraryName = (PSZ) "PIXORAN.HLP";
    hwndHelp = WinCreateHelpInstance(habMain, &init);
    if (!hwndHelp) {
        ShowError("Help Creation Error");
    } else if (init.ulReturnCode) {
        WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, "Couldn't create help", "Help Error", 0, MB_OK | MB_ERROR);
        WinDestroyHelpInstance(hwndHelp);
        hwndHelp = 0;
    }
}

void ReadScreenMetrics() {
    screenHeight = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
    screenWidth = WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN);
    titleBarHeight = WinQuerySysValue(HWND_DESKTOP, SV_CYTITLEBAR);
    sizeBorderX = WinQuerySysValue(HWND_DESKTOP, SV_CXSIZEBORDER);
    sizeBorderY = WinQuerySysValue(HWND_DESKTOP, SV_CYSIZEBORDER);
}

int batchStatus;  // the exit status of a batch conversion

bool IsDosPath(const char* arg) { return isalpha((unsigned char)arg[0]) && arg[1] == ':'; }

// A POSIX argument as the program's path: converted to the DOS form when
// that names the same file; a name with a backslash in it is kept as an
// absolute POSIX path, in which the backslash stays part of a name.
std::string PosixArgument(const char* arg) {
    if (!strchr(arg, '\\')) return PosixPathToDos(arg);
    if (arg[0] == '/') return arg;
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) return arg;
    return std::string(cwd) + (cwd[1] ? "/" : "") + arg;
}

// A batch argument as the program's path, or null (with a message) when it
// is longer than the program can carry whole.
char* DosArgument(const char* arg) {
    std::string path = IsDosPath(arg) ? std::string(arg) : PosixArgument(arg);
    if (path.size() >= sizeof currentFile || strlen(arg) >= PATH_MAX) {
        fprintf(stderr, "pixoran: %s: %s\n", arg, strerror(ENAMETOOLONG));
        return nullptr;
    }
    return strdup(path.c_str());
}

// The file named by the single argument: a DOS path as given, a POSIX path
// as above, a bare name taken from the current directory.
std::string FileArgument(const char* arg) {
    if (IsDosPath(arg)) return arg;
    if (strchr(arg, '/') || strchr(arg, '\\')) return PosixArgument(arg);
    ULONG disk = 0, map = 0;
    DosQueryCurrentDisk(&disk, &map);
    char dir[CCHMAXPATH] = "";
    ULONG size = sizeof dir;
    DosQueryCurrentDir(0, (PBYTE)dir, &size);
    std::string path(1, (char)('A' + disk - 1));
    path += ":\\";
    path += dir;
    if (dir[0]) path += "\\";
    return path + arg;
}

void CommandLine(int argc, char** argv) {
    if (IsBatch(argc, argv)) {
        batchSlow = strcmp(argv[1], "-bs") == 0;
        WinPostMsg(hwndFrame, WM_COMMAND, MPFROMSHORT(CMD_BATCH), MPVOID);
        return;
    }
    SetMenuState(Build);
    WinShowWindow(hwndFrame, TRUE);
    if (argc == 2) {
        std::string path = FileArgument(argv[1]);
        WinSetDlgItemText(hwndOpen, IDC_CURRENTFILE, path.c_str());
        WinPostMsg(hwndFrame, WM_COMMAND, MPFROMSHORT(CMD_LOAD), MPVOID);
    }
}

// The view keeps the argument count and vector it is given for the life of
// the process and may take its own options out of them: it gets copies.
int StartView(int argc, char** argv) {
    static int viewArgc;
    static std::vector<char*> viewArgv;
    viewArgc = argc;
    viewArgv.assign(argv, argv + argc);
    viewArgv.push_back(nullptr);
    return viewStartHook(&viewArgc, viewArgv.data());
}

void ResetProgramState() {
    batchInput = batchOutput = nullptr;
    batchSlow = false;
    hwndHelp = 0;
    hwndFrame = hwndClient = hwndInfo = hwndOpen = 0;
    savedTitleBarHeight = 0;
    currentFile[0] = '\0';
    zoomed = 0;
    slideStopped = 1;
    programClosing = false;
    pictureInUse = false;
    loadThreadId = ditherThreadId = 0;
}

}  // namespace

bool PixoranStart(int argc, char** argv) {
    ResetProgramState();
    batchMode = IsBatch(argc, argv);
    if (batchMode) {
        // Named relative to the directory the program was started in, before
        // the settings may change it.
        batchInput = DosArgument(argv[2]);
        batchOutput = DosArgument(argv[3]);
        if (!batchInput || !batchOutput) return false;
    }
    InstallOutputSignalHandlers();
    if (!batchMode && viewStartHook && StartView(argc, argv) != 0) return false;
    RegisterResources();
    SplInitialize();
    BuildDriveList();
    CaptureReservedColors();
    habMain = WinInitialize(0);
    hmqMain = WinCreateMsgQueue(habMain, 0);
    WinRegisterClass(habMain, "Viewer", ClientWndProc, CS_SIZEREDRAW, 0);
    ReadSettings(argv[0], argc == 2, nullptr);
    CreateHelp();
    ReadScreenMetrics();
    ULONG flags = FrameFlags;
    HWND client = 0;
    hwndFrame = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, "Viewer", PROGRAM_TITLE, 0, NULLHANDLE,
                                   ID_MAINWINDOW, &client);
    hwndClient = client;
    hwndOpen = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, OpenFileDlgProc, NULLHANDLE, DLG_OPENFILE, nullptr);
    hwndInfo = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, InfoDlgProc, NULLHANDLE, DLG_INFO, nullptr);
    if (hwndHelp) WinAssociateHelpInstance(hwndHelp, hwndFrame);
    PlaceWindows();
    CommandLine(argc, argv);
    hptrArrow = WinQuerySysPointer(HWND_DESKTOP, SPTR_ARROW, FALSE);
    hptrWait = WinQuerySysPointer(HWND_DESKTOP, SPTR_WAIT, FALSE);
    if (!batchMode) {
        WinSetActiveWindow(HWND_DESKTOP, hwndFrame);
        WinSetFocus(HWND_DESKTOP, hwndClient);
    }
    return true;
}

void PixoranRun() {
    QMSG qmsg;
    while (WinGetMsg(habMain, &qmsg, NULLHANDLE, 0, 0)) WinDispatchMsg(habMain, &qmsg);
}

int PixoranFinish() {
    if (hwndHelp) WinDestroyHelpInstance(hwndHelp);
    hwndHelp = 0;
    if (hwndOpen) WinDestroyWindow(hwndOpen);
    if (hwndInfo) WinDestroyWindow(hwndInfo);
    if (hwndFrame) WinDestroyWindow(hwndFrame);
    hwndOpen = hwndInfo = hwndFrame = hwndClient = 0;
    DestroyPopupMenu();
    DosCloseEventSem(slideAdvance);
    DosCloseEventSem(jpegCodecFree);
    slideAdvance = jpegCodecFree = 0;
    WinDestroyMsgQueue(hmqMain);
    WinTerminate(habMain);
    free(batchInput);
    free(batchOutput);
    batchInput = batchOutput = nullptr;
    if (viewStopHook) viewStopHook();
    int status = batchStatus;
    batchStatus = 0;
    return status;
}

int PixoranMain(int argc, char** argv) {
    if (!PixoranStart(argc, argv)) return 1;
    PixoranRun();
    return PixoranFinish();
}

// The hidden conversion of "-b in out": load, dither to the display's
// colours, write a 256-colour OS/2 bitmap, close.
void BatchThread(ULONG) {
    HAB hab = WinInitialize(0);
    HMQ hmq = WinCreateMsgQueue(hab, 0);
    currentPalette = BuildPalette(image.colormap.red, image.colormap.green, image.colormap.blue,
                                  image.colorCount, PaletteRestore);
    snprintf(currentFile, sizeof currentFile, "%s", batchInput);

    // The loaded picture replaces the old one on the main thread before the
    // load thread ends.
    TID load = StartLoadThread();
    if (load) {
        if (batchSlow) DosSetPriority(PRTYS_THREAD, PRTYC_IDLETIME, -2, load);
        DosWaitThread(&load, DCWW_WAIT);
    }
    TID dither = 0;
    SetMenuState(DitherOn);
    pictureInUse = true;
    // The saved palette goes back before the dither starts: it reads no
    // colours, and once the dither runs its end is handled on the main
    // thread, which builds the palette again.
    if (image.pixels) BuildPalette(nullptr, nullptr, nullptr, 0, PaletteRestore);
    if (image.pixels && DosCreateThread(&dither, DitherToSystemColors, 0, 0, 8192) == NO_ERROR) {
        if (batchSlow) DosSetPriority(PRTYS_THREAD, PRTYC_IDLETIME, -2, dither);
        DosWaitThread(&dither, DCWW_WAIT);
    }
    pictureInUse = false;
    // Set after the dither has finished with the map, not while it runs.
    image.colorCount = 256;
    settings.saveFormat = FMT_OS2BMP;
    if (!image.pixels) {
        batchStatus = 1;
    } else {
        FormatResult written = writeBMP(batchOutput, image.pixels, image.width, image.height, image.colormap.red,
                                        image.colormap.green, image.colormap.blue, 256, FMT_OS2BMP);
        ShowResult(written);
        if (!written.ok()) batchStatus = 1;
    }
    WinPostMsg(hwndFrame, WM_CLOSE, MPVOID, MPVOID);
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
}
