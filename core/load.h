// Loading a picture into the working image: the load request (command 20),
// the load thread, and the detection and dispatch that the slide show and
// paste-into-from-file call directly.
#pragma once
#include <cstdio>
#include "core/image.h"
#include "formats/formats.h"

extern HEV jpegCodecFree;  // posted while no JPEG save runs (created with the client window)
extern HEV slideAdvance;   // posted to end a slide-show wait early
extern TID loadThreadId;   // the last load thread started

// A picture decoded by a worker thread into storage of its own, so that the
// working image and the display stay the main thread's alone. The worker
// hands it over with UM_PICTURE_READY (sent to the client, mp1 the picture);
// the main thread installs it, rebuilds the display and only then gives
// the menus back.
struct LoadedPicture {
    char path[CURRENT_FILE_SIZE];
    bool nameTooLong;           // the name did not fit: refused, never shortened
    IndexedImage image;         // pixels null when the load failed
    ImageInfo info;             // file name, format, size and note lines
    bool failed;                // the built-in picture is shown instead
    bool disabledOpenControls;  // the Open File dialog's controls wait to be enabled
    bool slide;                 // a slide: the show's display options apply
    bool noteOnly;              // a slide that could not be opened: only the note line changes
};

void RequestLoad();
// Starts the load thread for currentFile: menus Loading, loadPending set.
// Returns its id (0 when it could not start).
TID StartLoadThread();
void LoadThread(ULONG unused);
// Type detection and the reader into p (any thread): no window but the
// title and message boxes is touched.
void DecodePicture(LoadedPicture* p);
// The reader's choices as the settings have them; status texts go to the
// status line.
ReadOptions ReadOptionsFromSettings();
// Reads path into picture and info on the calling thread: the type from the
// file's first bytes unless given, then that type's reader, its loading text
// passed to options.status first, the colours then in order of use. A JPEG
// read waits for a running JPEG save. Nothing is shown: the caller shows
// the result (ShowResult). An unknown type gives FormatCode::Unsupported
// without a message, so the caller decides (read it as Targa, or refuse).
FormatResult LoadPicture(const char* path, const ReadOptions& options, OwnedPicture* picture, ImageInfo* info,
                         FileType type = FT_UNKNOWN);
// Main thread: releases the working image and installs p's picture (or the
// built-in one) with its texts and palette; the display is not rebuilt.
void InstallPicture(LoadedPicture* p);
// Main thread, UM_PICTURE_READY of the load thread: install, refresh, menus
// LoadDone, Open File controls enabled; frees p.
void FinishLoad(LoadedPicture* p);
void DiscardPicture(LoadedPicture* p);   // frees p and its pixels
// Loads currentFile into the working image on the calling thread; the old
// pixels must already be released or kept by the caller. Returns the new
// palette, which is also the current one.
HPAL DetectAndLoad();
// Set by DetectAndLoad when the file could not be read and the built-in
// picture was installed in its place.
extern bool lastLoadFailed;
// Opens a file for reading ("rb") without waiting on a pipe or device:
// null with errno EISDIR for a directory, ENODEV for anything else that is
// not a regular file, or the system's reason.
FILE* OpenRegularFile(const char* path);
// The load path's box and note for a file OpenRegularFile refused (errno
// as it left it): "FIle %s not found", or "File %s is not a regular file.".
void ReportUnreadable(const char* path, char (&noteLine)[sizeof ImageInfo::noteLine]);
// The first 8 bytes of a file; bytes that cannot be read are 0xEE, which
// no type test matches. False when the file cannot be opened.
bool ReadFileHeader(const char* path, unsigned char header[8], size_t* got = nullptr);
// Stores the built-in picture as the working image (the caller has
// released or kept the previous pixels).
void InstallInternalImage();
