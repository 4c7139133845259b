// The Options dialog (dialog 600): edits a working copy of the settings,
// applies it, or writes it to the settings file.
#pragma once
#include "core/settings.h"
#include "platform/os2def.h"

MRESULT EXPENTRY OptionsDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// The record the dialog edits; the Save button writes it to the file.
extern Settings optionsCopy;

// Checks a startup directory or Quick Dir entry: empty, or a drive letter,
// a colon and an absolute path of an existing directory. The drive letter
// of text becomes upper case. 0 when valid, 1 when not. The current drive
// and directories are as they were when it returns.
int CheckDirectoryEntry(char* text);
