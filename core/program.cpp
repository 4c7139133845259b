// The process-wide objects and the state the dispatcher shares with the
// dialogs and the workers; the program's top (app/) sets them up.
#include "core/program.h"

#include "core/commands.h"
#include "core/load.h"
#include "core/selection.h"
#include "platform/pmwin.h"

HAB habMain;
HMQ hmqMain;
HWND hwndHelp;
char driveList[27];
HEV slideAdvance;
HEV jpegCodecFree;
HPOINTER hptrArrow, hptrWait;
LONG screenWidth, screenHeight, titleBarHeight, sizeBorderX, sizeBorderY;

int32_t zoomed;
std::atomic<int32_t> slideStopped{1};
char** slideList;
int slideCount;
TID slideThreadId;
int32_t slidePaused;
bool slideOpenWasVisible;
TID ditherThreadId;
LONG savedTitleBarHeight;

void ReleaseZoomBackup() {
    DropZoomCopy();
    zoomed = 0;
}

bool HideOpenDialog() {
    if (!hwndOpen || !WinIsWindowVisible(hwndOpen)) return false;
    WinShowWindow(hwndOpen, FALSE);
    return true;
}

void ShowOpenDialogIf(bool wasVisible) {
    if (wasVisible) WinShowWindow(hwndOpen, TRUE);
}
