// The colour manipulations dialog (1400): RGB and HSV shifts and a
// brightness shift of the colour map, applied on Test or at once while
// "Dynamic " is checked, and the colour operations Grayscale, Reduce
// Colors, BW Dither, FS Dither and Distance Method. A snapshot file keeps
// the picture as it was when the dialog opened (dialogs/snapshot.h).
#pragma once
#include "core/image.h"

MRESULT EXPENTRY ColorDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// Loads dialog 1400 owned by the main frame, runs it modally and destroys
// it. Returns 1 for Make it So, 0 for Forget It, for a program close
// meanwhile, and when the snapshot could not be written (the dialog is
// then not shown and the picture stays as it is).
ULONG RunColorDialog();

// The main window is closing while the dialog may be open: stops the
// dialog's dither and deletes its snapshot file.
void CloseColorDialog();

// "Dynamic ": program-wide, kept from one run of the dialog to the next.
extern bool colorDynamic;

// Conversions between a colour's bytes and hue (degrees, 0 to below 360,
// or -1 for a grey), saturation and value (0 to 1).
void RgbToHsv(uchar r, uchar g, uchar b, double* h, double* s, double* v);
void HsvToRgb(double h, double s, double v, uchar* r, uchar* g, uchar* b);

// The slider and spin-button couplings: the shift a slider arm stands for
// and the arm position that stands for a shift. kind 0: red, green, blue
// and brightness (103 steps); 1: hue (101 steps); 2: saturation and value
// (101 steps).
LONG ShiftOfArm(int kind, LONG arm);
LONG ArmOfShift(int kind, LONG shift);
