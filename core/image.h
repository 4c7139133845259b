// The working image, its descriptive texts, the selection and the
// user-feedback helpers (status line, history list, message boxes).
#pragma once
#include <atomic>
#include <cstdint>
#include "pixoran_version.h"  // PROGRAM_TITLE
#include "picture/picture.h"
#include "formats/result.h"
#include "platform/os2def.h"

extern IndexedImage image;        // the working image
extern char currentFile[CURRENT_FILE_SIZE];  // path of the current image
extern ImageInfo imageInfo;
extern SelectionRect selection;

extern HWND hwndFrame;            // the main frame (title = status line)
extern HWND hwndClient;
extern HWND hwndInfo;             // Image Information window (list box 101 = history)
extern HWND hwndOpen;             // Open File dialog

void SetStatus(const char* text);
// Also passes every status text to hook (the converter's --verbose); null removes it.
void SetStatusHook(void (*hook)(const char* text));
void ShowFileTitle(const char* path);
void AddHistory(const char* text);
void ClearHistory();
void RefreshImageInfo();  // posts WM_INITDLG to the Image Information window

// Set when the main window starts closing: workers still running then end
// without asking or reporting anything (the message boxes below say nothing).
extern std::atomic<bool> programClosing;

// Shows a reader's or writer's messages in order, each in its style: the
// "Viewer" box with a beep (ShowError), a titled box (ShowTitledError) or
// the fatal box (ShowFatalError).
void ShowResult(const FormatResult& result);
int ShowError(const char* pattern, ...) __attribute__((format(printf, 1, 2)));  // beep, "Viewer"
void ShowFatalError(const char* text);                                           // "Fatal Error", then WM_CLOSE
void ShowTitledError(const char* text, const char* title);                       // no beep

// Built-in picture: 320 x 200, 16 colours. Returns a new DosAllocMem buffer.
uchar* LoadInternalImage(uchar* red, uchar* green, uchar* blue, int* width, int* height, int* colorCount);
