// The state the command dispatcher keeps and the dialogs share: zoom backup,
// slide-show control, dither thread, the hidden title bar.
#pragma once
#include <atomic>
#include "platform/os2def.h"
#include "core/image.h"

// Zoom: the whole picture while a zoomed-in part of it is shown.
extern int32_t zoomed;
void ReleaseZoomBackup();          // drops the backup and clears zoomed

// Slide show (the thread itself belongs to the slide-show code).
extern std::atomic<int32_t> slideStopped;   // 1 when no show runs
extern char** slideList;
extern int slideCount;
extern TID slideThreadId;
extern int32_t slidePaused;
extern bool slideOpenWasVisible;   // the Open File dialog was visible when the show was set up

extern TID ditherThreadId;
extern LONG savedTitleBarHeight;   // title-bar height while the title bar is hidden, else 0

// Hiding the Open File dialog around a modal dialog and showing it again.
bool HideOpenDialog();             // true when it was visible
void ShowOpenDialogIf(bool wasVisible);
