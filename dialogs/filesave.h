// The File Save dialog (500) and its sub-dialogs JPEG Save (900) and TIFF
// Compression (1500).
#pragma once
#include "platform/os2def.h"

MRESULT EXPENTRY FileSaveDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT EXPENTRY JpegSaveDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT EXPENTRY TiffCompressionDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
