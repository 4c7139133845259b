// The working image, its descriptive texts, the selection and the
// user-feedback helpers (status line, history list, message boxes).
#pragma once
#include <atomic>
#include <cstdint>
#include "pixoran_version.h"  // PROGRAM_TITLE
#include "platform/os2def.h"

typedef unsigned char uchar;

struct Colormap {
    uchar red[256];
    uchar green[256];
    uchar blue[256];
};

// One byte per pixel, rows packed, bottom row first.
struct IndexedImage {
    uchar* pixels;  // DosAllocMem block; null only between release and install
    int32_t width;
    int32_t height;
    Colormap colormap;
    int32_t colorCount;  // 1..256
};

struct ImageInfo {
    char fileName[70];
    char formatLine[40];
    char sizeLine[20];
    char displaySizeLine[30];
    char colorsLine[60];
    char noteLine[80];
};

struct SelectionRect {
    int32_t xLeft, yBottom, xRight, yTop;  // client pixels; all zero: no selection
};

extern IndexedImage image;        // the working image
// Room for any path the system takes (PATH_MAX with its NUL), also in its
// DOS form, which adds a drive letter and colon.
const int CURRENT_FILE_SIZE = 4096 + 8;
extern char currentFile[CURRENT_FILE_SIZE];  // path of the current image
extern ImageInfo imageInfo;
extern SelectionRect selection;

extern HWND hwndFrame;            // the main frame (title = status line)
extern HWND hwndClient;
extern HWND hwndInfo;             // Image Information window (list box 101 = history)
extern HWND hwndOpen;             // Open File dialog

// Copies text into a fixed ImageInfo field, cut to size - 1.
#define SetInfoText(field, ...) FormatInto((field), sizeof(field), __VA_ARGS__)
int FormatInto(char* dst, size_t size, const char* pattern, ...) __attribute__((format(printf, 3, 4)));

void SetStatus(const char* text);
// Also passes every status text to hook (the converter's --verbose); null removes it.
void SetStatusHook(void (*hook)(const char* text));
void ShowFileTitle(const char* path);
const char* BaseName(const char* path);  // after the last backslash
void AddHistory(const char* text);
void ClearHistory();
void RefreshImageInfo();  // posts WM_INITDLG to the Image Information window

// Set when the main window starts closing: workers still running then end
// without asking or reporting anything (the message boxes below say nothing).
extern std::atomic<bool> programClosing;

int ShowError(const char* pattern, ...) __attribute__((format(printf, 1, 2)));  // beep, "Viewer"
void ShowFatalError(const char* text);                                           // "Fatal Error", then WM_CLOSE
void ShowTitledError(const char* text, const char* title);                       // no beep

// Built-in picture: 320 x 200, 16 colours. Returns a new DosAllocMem buffer.
uchar* LoadInternalImage(uchar* red, uchar* green, uchar* blue, int* width, int* height, int* colorCount);

// Image buffers: DosAllocMem'd, zero-filled. Null when the size is refused
// (above the pixel limit) or memory is short. The limit is
// ImagePixelLimit(): 178,956,970 pixels and 65,535 a side, or
// PIXORAN_MAX_PIXELS from the environment.
uchar* AllocImageBuffer(int64_t width, int64_t height, int64_t bytesPerPixel);
bool ImageSizeAllowed(int64_t width, int64_t height);
int64_t ImagePixelLimit();
void FreeImageBuffer(void* p);
