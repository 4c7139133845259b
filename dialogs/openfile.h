// The Open File dialog (dialog 300): the program's modeless file chooser.
#pragma once
#include "dialogs/listing.h"
#include "platform/os2def.h"

MRESULT EXPENTRY OpenFileDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
// The listing the dialog shows; the File Save dialog starts from a copy of
// it in browse mode.
extern DirectoryListing openListing;
