// Clipboard: bitmaps and palettes exchanged with other programs. With the
// view attached the clipboard is the desktop's (other programs paste what
// is set here as image/png and image/bmp, and images they copy come back as
// CF_BITMAP); without it the clipboard is private to the process.
#pragma once
#include "platform/os2def.h"

#define CF_TEXT 1
#define CF_BITMAP 2
#define CF_DSPTEXT 3
#define CF_DSPBITMAP 4
#define CF_METAFILE 5
#define CF_DSPMETAFILE 6
#define CF_PALETTE 9
#define CFI_OWNERFREE 0x0001
#define CFI_OWNERDISPLAY 0x0002
#define CFI_HANDLE 0x0200
#define CFI_POINTER 0x0400

// One thread at a time holds the clipboard open; WinOpenClipbrd waits for it.
BOOL WinOpenClipbrd(HAB hab);
BOOL WinCloseClipbrd(HAB hab);
BOOL WinEmptyClipbrd(HAB hab);
// A handle set here belongs to the clipboard from then on: it is deleted
// when the clipboard is emptied or the format is set again.
BOOL WinSetClipbrdData(HAB hab, ULONG ulData, ULONG fmt, ULONG rgfFmtInfo);
ULONG WinQueryClipbrdData(HAB hab, ULONG fmt);  // 0 when the format is absent
BOOL WinQueryClipbrdFmtInfo(HAB hab, ULONG fmt, PULONG prgfFmtInfo);
