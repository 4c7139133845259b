// The slide show: the Slide Show dialog (400) with its list files, the
// Side Show Options dialog (520), the slide-show thread and the commands
// that start, pause, stop and tune a show.
#pragma once
#include <cstdio>
#include "platform/os2def.h"

#define SLIDE_NAME_MAX 250     // characters of one listed file name
#define SLIDE_LIST_MAX 32000   // names in one list (list box indices are 16-bit)

MRESULT EXPENTRY SlideShowDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT EXPENTRY SlideOptionsDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// Loads every listed file in turn and waits between slides; frees the list
// (slideList, slideCount) when the show ends.
void SlideShowThread(ULONG unused);

// Commands: 951 (the dialog), 1003 (currentFile is a list file), 986 pause
// or resume, 987 stop, and 100 during a show (dialog 520).
void SlideShowCommand();
void SlideShowFromFile();
void PauseSlideShow();
void StopSlideShow();
void SlideOptionsDuringShow();
// Main thread, from the slide-show thread: show a decoded slide (frees p),
// and the end of the show (display options back, menus SlideShowOff).
struct LoadedPicture;
void FinishSlide(LoadedPicture* p);
void EndSlideShow();
// Stops a running show and waits until its thread has ended.
void StopSlideThread();
// True from the start of a show until its thread has ended.
bool SlideShowRunning();

// A list of malloc'd names.
struct NameList {
    char** names;
    int count;
    int capacity;
};
bool AppendName(NameList* list, const char* name);  // false when out of memory or full
void FreeNames(NameList* list);

// Reads a list file: the header "Pixoran SlideShow File", the count, then
// the names. With useCount exactly that many names are read (the file must
// hold them), else every word after the count. Returns null on success or
// the text that tells what is wrong; list is then empty.
const char* ReadSlideFile(FILE* f, bool useCount, NameList* list);
