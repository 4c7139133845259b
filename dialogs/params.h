// The small dialogs of the program: the Image Information window, Custom
// Resizing, Custom Cropping, Reduce Colors and About.
#pragma once
#include "platform/os2def.h"

MRESULT EXPENTRY InfoDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT EXPENTRY CustomResizeDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT EXPENTRY CustomCropDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT EXPENTRY ReduceColorsDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT EXPENTRY AboutDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// The Dist. & Scale text of the Image Information window for a picture of
// width x height shown at displayW x displayH (empty when any is 0).
void FormatDistortion(char* out, size_t size, int displayW, int displayH, int width, int height);
// Reads a spin button's value without letting it correct its text.
LONG QuerySpinValue(HWND hwndDlg, ULONG id);
