// The program's top: the client window procedure, start-up, the message
// loop and shutdown, and the batch conversion with its arguments.
#pragma once
#include "platform/os2def.h"

// Batch conversion (-b / -bs): the paths, set while batchMode is; batchSlow
// runs the working threads at idle priority.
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
