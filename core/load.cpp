// The load request, the load thread and the type dispatch.
#include "core/load.h"

#include <cstring>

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

static const ULONG OpenDialogControls[] = {1, IDC_FILELIST, 314, 313};
static const ULONG CommandSlideList = 1003;

bool ReadFileHeader(const char* path, unsigned char header[8], size_t* got) {
    memset(header, 0xEE, 8);
    if (got) *got = 0;
    FILE* f = DosFOpen(path, "rb");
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
    WinQueryDlgItemText(hwndOpen, IDC_CURRENTFILE, 251, currentFile);
    unsigned char header[8];
    size_t got;
    if (ReadFileHeader(currentFile, header, &got) && got >= 7 && strncmp((const char*)header, "Pixoran", 7) == 0) {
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
    FILE* f = DosFOpen(currentFile, "rb");
    if (!f) {
        char text[300];
        snprintf(text, sizeof text, "FIle %s not found", currentFile);
        SetInfoText(imageInfo.noteLine, "%s", text);
        ShowTitledError(text, "Warning Error");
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
        char text[320];
        snprintf(text, sizeof text, "File %s is of unknown type to me, read as Targa ?", currentFile);
        if (WinMessageBox(HWND_DESKTOP, hwndFrame, text, "Warning Error", 0, MB_YESNO | MB_ERROR) != MBID_YES) {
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
        char text[300];
        snprintf(text, sizeof text, "Problem loading %s.", currentFile);
        SetInfoText(imageInfo.noteLine, "%s", text);
        ShowTitledError(text, "Warning Error");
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
