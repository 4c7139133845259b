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

void RequestLoad();
void LoadThread(ULONG unused);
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
void ReportUnreadable(const char* path);
// The first 8 bytes of a file; bytes that cannot be read are 0xEE, which
// no type test matches. False when the file cannot be opened.
bool ReadFileHeader(const char* path, unsigned char header[8], size_t* got = nullptr);
// Stores the built-in picture as the working image (the caller has
// released or kept the previous pixels).
void InstallInternalImage();
