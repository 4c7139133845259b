// The load request, the load thread and the type dispatch.
#include "core/load.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "core/commands.h"
#include "core/display.h"
#include "core/menus.h"
#include "core/save.h"
#include "core/settings.h"
#include "imageops/colormap.h"
#include "platform/pmdos.h"
#include "platform/pmwin.h"
#include "resources/pixoran_dlg.h"

TID loadThreadId;
static bool nameTooLong;

static const ULONG OpenDialogControls[] = {1, IDC_FILELIST, 314, 313};
static const ULONG CommandSlideList = 1003;

FILE* OpenRegularFile(const char* path) {
    std::string posix = DosPathToPosix(path);
    if (posix.empty()) {
        errno = ENOENT;
        return nullptr;
    }
    // Without O_NONBLOCK a FIFO would hold the caller until a writer came.
    int fd = open(posix.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        int err = S_ISDIR(st.st_mode) ? EISDIR : ENODEV;
        close(fd);
        errno = err;
        return nullptr;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    FILE* f = fdopen(fd, "rb");
    if (!f) close(fd);
    return f;
}

void ReportUnreadable(const char* path) {
    std::string text = std::string(errno == EISDIR || errno == ENODEV ? "File " : "FIle ") + path +
                       (errno == EISDIR || errno == ENODEV ? " is not a regular file." : " not found");
    SetInfoText(imageInfo.noteLine, "%s", text.c_str());
    ShowTitledError(text.c_str(), "Warning Error");
}

bool ReadFileHeader(const char* path, unsigned char header[8], size_t* got) {
    memset(header, 0xEE, 8);
    if (got) *got = 0;
    FILE* f = OpenRegularFile(path);
    if (!f) return false;
    size_t n = fread(header, 1, 8, f);
    if (got) *got = n;
    fclose(f);
    return true;
}

void InstallInternalImage() {
    image.pixels = LoadInternalImage(image.colormap.red, image.colormap.green, image.colormap.blue, &image.width,
                                     &image.height, &image.colorCount);
}

void RequestLoad() {
    if (zoomed) {
        ReleaseZoomBackup();
        SetMenuState(ZoomedOut);
    }
    FreeImageBuffer(image.pixels);
    image.pixels = nullptr;
    // A name longer than the buffer is refused by the load thread, never
    // shortened into what could be another file's name.
    nameTooLong = WinQueryWindowTextLength(WinWindowFromID(hwndOpen, IDC_CURRENTFILE)) >= (LONG)sizeof currentFile;
    WinQueryDlgItemText(hwndOpen, IDC_CURRENTFILE, sizeof currentFile, currentFile);
    if (nameTooLong) currentFile[0] = '\0';
    unsigned char header[8];
    size_t got;
    if (!nameTooLong && ReadFileHeader(currentFile, header, &got) && got >= 7 &&
        strncmp((const char*)header, "Pixoran", 7) == 0) {
        WinPostMsg(hwndFrame, WM_COMMAND, MPFROMSHORT(CommandSlideList), MPFROM2SHORT(CMDSRC_OTHER, FALSE));
    } else {
        TID tid = 0;
        if (DosCreateThread(&tid, LoadThread, 0, CREATE_READY, 8192) == NO_ERROR) {
            loadThreadId = tid;
            if (settings.lowPriorityRead) DosSetPriority(PRTYS_THREAD, PRTYC_IDLETIME, 0, tid);
        }
    }
    ClearHistory();
}

static void EnableOpenDialogControls(BOOL enable) {
    for (ULONG id : OpenDialogControls) WinEnableWindow(WinWindowFromID(hwndOpen, id), enable);
}

void LoadThread(ULONG) {
    HAB hab = WinInitialize(0);
    HMQ hmq = WinCreateMsgQueue(hab, 0);
    SetMenuState(Loading);
    FILE* f = nameTooLong ? nullptr : OpenRegularFile(currentFile);
    if (!f) {
        if (nameTooLong) {
            errno = ENAMETOOLONG;
            ShowTitledError("File name too long", "Warning Error");
        } else {
            ReportUnreadable(currentFile);
        }
        InstallInternalImage();
        SetStatus(PROGRAM_TITLE);
        SetMenuState(LoadDone);
        RefreshDisplay();
    } else {
        fclose(f);
        EnableOpenDialogControls(FALSE);
        DetectAndLoad();
        SetMenuState(LoadDone);
        EnableOpenDialogControls(TRUE);
        RefreshDisplay();
    }
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
}

// A JPEG read waits for a running JPEG save, which is sped up meanwhile.
static void WaitForJpegCodec() {
    if (DosWaitEventSem(jpegCodecFree, SEM_IMMEDIATE_RETURN) != ERROR_TIMEOUT) return;  // posted (or none)
    DosSetPriority(PRTYS_THREAD, PRTYC_REGULAR, 20, saveThreadId);
    DosWaitEventSem(jpegCodecFree, SEM_INDEFINITE_WAIT);
}

static uchar* CallReader(const FormatEntry* entry) {
    SetStatus(entry->loadingText);
    if (entry->type == FT_JPEG) WaitForJpegCodec();
    int count = image.colorCount;
    uchar* pixels = entry->read(currentFile, &image.width, &image.height, image.colormap.red, image.colormap.green,
                                image.colormap.blue, &count, &imageInfo);
    image.colorCount = count;
    return pixels;
}

bool lastLoadFailed;

HPAL DetectAndLoad() {
    loadPending = 1;
    lastLoadFailed = false;
    imageInfo.noteLine[0] = '\0';
    unsigned char header[8];
    ReadFileHeader(currentFile, header);
    FileType type = DetectFileType(header);
    image.colorCount = 256;
    if (type == FT_UNKNOWN) {
        SetInfoText(imageInfo.noteLine, "File %s is an unknown filetype.", currentFile);
        std::string text = std::string("File ") + currentFile + " is of unknown type to me, read as Targa ?";
        if (WinMessageBox(HWND_DESKTOP, hwndFrame, text.c_str(), "Warning Error", 0, MB_YESNO | MB_ERROR) != MBID_YES) {
            InstallInternalImage();
            lastLoadFailed = true;
            SetStatus(PROGRAM_TITLE);
            return currentPalette;
        }
        type = FT_TARGA;
    }
    image.pixels = CallReader(FindFormat(type));
    ShowFileTitle(currentFile);
    if (!image.pixels) {
        SetStatus(PROGRAM_TITLE);
        std::string text = std::string("Problem loading ") + currentFile + ".";
        SetInfoText(imageInfo.noteLine, "%s", text.c_str());
        ShowTitledError(text.c_str(), "Warning Error");
        InstallInternalImage();
        lastLoadFailed = true;
    }
    if (image.pixels) {
        OrderColormap(image.pixels, image.colormap.red, image.colormap.green, image.colormap.blue, image.width,
                      image.height, &image.colorCount);
        currentPalette = BuildPalette(image.colormap.red, image.colormap.green, image.colormap.blue, image.colorCount,
                                      PaletteNormal);
    }
    return currentPalette;
}
