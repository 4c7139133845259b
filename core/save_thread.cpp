// The save thread.
#include <cstdio>
#include <cstring>

#include "core/display.h"
#include "core/load.h"
#include "core/menus.h"
#include "core/save.h"
#include "core/settings.h"
#include "platform/pmdos.h"
#include "platform/pmwin.h"

std::atomic<TID> saveThreadId{0};
std::atomic<bool> saveRunning{false};
char saveTarget[256];

// The picture is now the file just written, unless a load has replaced it
// while the writer ran.
static void RecordSaved(const char* path, const char* nameBefore) {
    if (strcmp(currentFile, nameBefore) != 0) return;
    snprintf(currentFile, sizeof currentFile, "%s", path);
    ShowFileTitle(currentFile);
    SetInfoText(imageInfo.fileName, "%s", currentFile);
    AddHistory("Saved Image");
    RefreshImageInfo();
}

void SaveThread(ULONG) {
    HAB hab = WinInitialize(0);
    HMQ hmq = WinCreateMsgQueue(hab, 0);
    saveRunning = true;
    SetMenuState(Saving);

    // The size is read with the image held: a resize handled before the
    // section would leave the copy reading past the new buffer.
    SaveCopy copy;
    char nameBefore[sizeof currentFile];
    DosEnterCritSec();
    snprintf(nameBefore, sizeof nameBefore, "%s", currentFile);
    if (settings.saveFormat == FMT_TIFF && (tiffCompression == 3 || tiffCompression == 4))
        settings.saveColorMode = COLOR_BW;
    SaveSource src = {image.pixels, image.width, image.height, &image.colormap, image.colorCount};
    int newWidth = settings.saveAtDisplayedSize ? displayWidth : 0;
    int newHeight = settings.saveAtDisplayedSize ? displayHeight : 0;
    int rc = PrepareSaveCopy(&src, saveTarget, settings.saveFormat, settings.saveColorMode, tiffCompression,
                             newWidth, newHeight, &copy);
    copy.options = WriteOptionsFromSettings();
    DosExitCritSec();

    if (rc != 0) {
        ShowError("Not enough memory to save %s", copy.path);
    } else {
        if (settings.saveLowPriority) DosSetPriority(PRTYS_THREAD, PRTYC_IDLETIME, 0, saveThreadId);
        bool jpeg = copy.saveFormat == FMT_JPEG;
        if (jpeg) DosResetEventSem(jpegCodecFree, nullptr);
        rc = WriteSaveCopy(&copy);
        if (jpeg) DosPostEventSem(jpegCodecFree);
        if (rc == 0) RecordSaved(copy.path, nameBefore);
    }
    ReleaseSaveCopy(&copy);
    // Cleared before the menus change back, so that a frame rebuilt in
    // between (the title-bar toggle) never restores the Saving state late.
    saveRunning = false;
    SetMenuState(SaveDone);
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
    saveThreadId = 0;
}
