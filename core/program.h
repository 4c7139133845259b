// Process-wide objects created at start-up: the anchor block of the main
// thread, the help instance, the drive list, the screen metrics, the shared
// event semaphores and the batch-mode arguments.
#pragma once
#include <atomic>
#include "platform/os2def.h"

extern HAB habMain;
extern HMQ hmqMain;
extern HWND hwndHelp;              // help instance, NULLHANDLE when there is none
extern char driveList[27];         // letters of the existing drives, in order
extern HPOINTER hptrArrow, hptrWait;

// Screen metrics read once at start-up; titleBarHeight is 0 while the title
// bar is hidden.
extern LONG screenWidth, screenHeight, titleBarHeight, sizeBorderX, sizeBorderY;

// Batch conversion (-b / -bs): batchInput non-null marks batch mode.
extern char* batchInput;
extern char* batchOutput;
extern bool batchSlow;

MRESULT EXPENTRY ClientWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
void BatchThread(ULONG unused);
int PixoranMain(int argc, char** argv);

// The interactive start attaches a view through these hooks, which the
// executable sets when it carries one (PmViewStart and PmViewStop of the Qt
// view): the start returns nonzero, after printing why, when no display can
// be opened. Without hooks the program runs on the window model alone.
extern int (*viewStartHook)(int* argc, char** argv);
extern void (*viewStopHook)();

// PixoranMain in three steps, for tests that drive the running program:
// start-up (false when it cannot start), the message loop, and shutdown.
bool PixoranStart(int argc, char** argv);
void PixoranRun();
int PixoranFinish();
