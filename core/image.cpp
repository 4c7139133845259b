// The working image, its texts, the window handles and the feedback helpers.
#include "core/image.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/pmdos.h"
#include "platform/pmwin.h"

// Holds the picture state and window handles the program shares, and the helpers that report to
// the user. Status text goes to the frame's title and, if one is set, to a hook; history lines go
// to a list box in the information window. ShowResult walks a list of messages and hands each to
// the box its style asks for.
IndexedImage image;
char currentFile[CURRENT_FILE_SIZE];
ImageInfo imageInfo;
SelectionRect selection;

HWND hwndFrame;
HWND hwndClient;
HWND hwndInfo;
HWND hwndOpen;

static const int HistoryListId = 101;
static const int MessageBufferSize = 513;

static void (*statusHook)(const char* text);

void SetStatusHook(void (*hook)(const char* text)) { statusHook = hook; }

void SetStatus(const char* text) {
    WinSetWindowText(hwndFrame, text);
    if (statusHook) statusHook(text);
}

void ShowFileTitle(const char* path) {
    char title[300];
    snprintf(title, sizeof title, "%s - %s", PROGRAM_TITLE, BaseName(path));
    SetStatus(title);
}

void AddHistory(const char* text) {
    WinSendDlgItemMsg(hwndInfo, HistoryListId, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP(text));
}

void ClearHistory() { WinSendDlgItemMsg(hwndInfo, HistoryListId, LM_DELETEALL, MPVOID, MPVOID); }

void RefreshImageInfo() { WinPostMsg(hwndInfo, WM_INITDLG, MPVOID, MPVOID); }

std::atomic<bool> programClosing{false};

int ShowError(const char* pattern, ...) {
    // While the program closes there is no beep and no box, and the return value is 0, as for an
    // empty text.
    if (programClosing) return 0;
    WinAlarm(HWND_DESKTOP, WA_ERROR);
    char* text = (char*)malloc(MessageBufferSize);
    if (!text) return 0;
    va_list args;
    va_start(args, pattern);
    int n = vsnprintf(text, MessageBufferSize, pattern, args);
    va_end(args);
    // vsnprintf returns the length the full text would have had: a 600-character message gives 600
    // although the buffer holds 512 characters and the zero, so the return value is cut to 512.
    if (n < 0) {
        text[0] = '\0';
        n = 0;
    } else if (n >= MessageBufferSize) {
        n = MessageBufferSize - 1;
    }
    WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, text, "Viewer", 256, MB_OK | MB_ERROR);
    free(text);
    return n;
}

void ShowResult(const FormatResult& result) {
    for (const FormatMessage& m : result.messages) {
        // The text goes in as an argument of "%s", so a percent sign in a file name is printed as
        // it stands.
        if (m.style == MessageStyle::Viewer)
            ShowError("%s", m.text.c_str());
        else if (m.style == MessageStyle::Titled)
            ShowTitledError(m.text.c_str(), m.title.c_str());
        else
            ShowFatalError(m.text.c_str());
    }
}

void ShowFatalError(const char* text) {
    WinMessageBox(HWND_DESKTOP, hwndFrame, text, "Fatal Error", 0, MB_OK | MB_ERROR);
    WinPostMsg(hwndFrame, WM_CLOSE, MPVOID, MPVOID);
}

void ShowTitledError(const char* text, const char* title) {
    if (programClosing) return;
    WinMessageBox(HWND_DESKTOP, hwndFrame, text, title, 0, MB_OK | MB_ERROR);
}
