// Process-wide objects created at start-up: the anchor block of the main
// thread, the help instance, the drive list and the screen metrics.
#pragma once
#include "platform/os2def.h"

extern HAB habMain;
extern HMQ hmqMain;
extern HWND hwndHelp;              // help instance, NULLHANDLE when there is none
extern char driveList[27];         // letters of the existing drives, in order
extern HPOINTER hptrArrow, hptrWait;

// Screen metrics read once at start-up; titleBarHeight is 0 while the title
// bar is hidden.
extern LONG screenWidth, screenHeight, titleBarHeight, sizeBorderX, sizeBorderY;
