// The Save command and the save thread.
#include <cstring>

#include "core/commands.h"
#include "core/display.h"
#include "core/load.h"
#include "core/menus.h"
#include "core/save.h"
#include "core/settings.h"
#include "platform/pmdos.h"
#include "platform/pmwin.h"
#include "resources/pixoran_dlg.h"

std::atomic<TID> saveThreadId{0};

static const ULONG SaveNameControl = 510;

void SaveCommand() {
    int32_t sortOrder = settings.sortOrder;
    bool openWasVisible = HideOpenDialog();
    HWND dlg = WinLoadDlg(HWND_DESKTOP, hwndFrame, FileSaveDlgProc, NULLHANDLE, DLG_FILESAVE, nullptr);
    ULONG disk = 0, driveMap = 0;
    DosQueryCurrentDisk(&disk, &driveMap);
    char dir[CCHMAXPATH + 1] = "\\";
    ULONG dirLength = CCHMAXPATH;
    if (DosQueryCurrentDir(0, (PBYTE)dir + 1, &dirLength) != NO_ERROR) dir[1] = '\0';
    if (dlg && WinProcessDlg(dlg)) {
        WinQueryDlgItemText(dlg, SaveNameControl, 101, currentFile);
        TID tid = 0;
        // Started suspended so that the id is stored before the thread can clear it.
        if (DosCreateThread(&tid, SaveThread, 0, CREATE_SUSPENDED, 8192) == NO_ERROR) {
            saveThreadId = tid;
            DosResumeThread(tid);
        }
        ShowFileTitle(currentFile);
        SetInfoText(imageInfo.fileName, "%s", currentFile);
        AddHistory("Saved Image");
        RefreshImageInfo();
    }
    if (disk) DosSetDefaultDisk(disk);
    DosSetCurrentDir(dir);
    if (dlg) WinDestroyWindow(dlg);
    settings.sortOrder = sortOrder;
    ShowOpenDialogIf(openWasVisible);
}

void SaveThread(ULONG) {
    HAB hab = WinInitialize(0);
    HMQ hmq = WinCreateMsgQueue(hab, 0);
    int colorCount = image.colorCount, width = image.width, height = image.height;
    int shownWidth = displayWidth, shownHeight = displayHeight;
    SetMenuState(Saving);

    SaveCopy copy;
    DosEnterCritSec();
    if (settings.saveFormat == FMT_TIFF && (tiffCompression == 3 || tiffCompression == 4))
        settings.saveColorMode = COLOR_BW;
    SaveSource src = {image.pixels, width, height, &image.colormap, colorCount};
    int newWidth = settings.saveAtDisplayedSize ? shownWidth : 0;
    int newHeight = settings.saveAtDisplayedSize ? shownHeight : 0;
    int rc = PrepareSaveCopy(&src, currentFile, settings.saveFormat, settings.saveColorMode, tiffCompression,
                             newWidth, newHeight, &copy);
    DosExitCritSec();

    if (rc != 0) {
        ShowError("Not enough memory to save %s", copy.path);
    } else {
        if (settings.saveLowPriority) DosSetPriority(PRTYS_THREAD, PRTYC_IDLETIME, 0, saveThreadId);
        bool jpeg = copy.saveFormat == FMT_JPEG;
        if (jpeg) DosResetEventSem(jpegCodecFree, nullptr);
        WriteSaveCopy(&copy);
        if (jpeg) DosPostEventSem(jpegCodecFree);
    }
    ReleaseSaveCopy(&copy);
    SetMenuState(SaveDone);
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
    saveThreadId = 0;
}
