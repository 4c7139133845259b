// Saving: the Save command, the save thread, and the preparation of a
// private copy for one format and colour style with the table of writers
// (shared with the command-line converter).
#pragma once
#include <atomic>
#include "core/image.h"
#include "formats/formats.h"

// The picture a save starts from: rows bottom row first, as the working image.
struct SaveSource {
    const uchar* pixels;
    int width, height;
    const Colormap* map;
    int colorCount;
};

// A save's private copy, ready for the writer of its format.
struct SaveCopy {
    char path[CURRENT_FILE_SIZE];
    uchar* pixels;  // DosAllocMem'd; top row first except for the two BMP formats
    int width, height;
    uchar red[256], green[256], blue[256];
    int colorCount;
    int saveFormat;  // File Save format id (506 ... 532)
    int colorMode;   // 517 Full, 518 Grayscale, 519 B/W Dithered
    int compression; // TIFF compression tag value
    WriteOptions options;  // the writer's choices; colorMode and compression above take precedence
};

// Copies src into copy: rows reversed for every format but BMP, resized to
// newWidth x newHeight when that differs from the source size (0 keeps it),
// then grey colours or the B/W dither as the colour style and format ask.
// CCITT TIFF compression forces B/W Dithered. Returns 0, or 1 when the copy
// cannot be allocated or the path does not fit (nothing is shown;
// copy->pixels is null).
int PrepareSaveCopy(const SaveSource* src, const char* path, int saveFormat, int colorMode, int compression,
                    int newWidth, int newHeight, SaveCopy* copy);
// Calls the writer of copy->saveFormat and returns its result (nothing is
// shown); an unknown format is FormatCode::Unsupported.
FormatResult WriteCopy(const SaveCopy* copy);
// WriteCopy, then its messages shown (ShowResult). Returns 0 on success,
// nonzero on failure or an unknown format.
int WriteSaveCopy(const SaveCopy* copy);
void ReleaseSaveCopy(SaveCopy* copy);
// Prepare, write and release in one call, at the source's own size.
// The writer's choices as the settings and the TIFF compression have them.
WriteOptions WriteOptionsFromSettings();
// options.colorMode and options.compression choose the colour style and TIFF
// compression; the rest is handed to the writer.
int WriteImageAs(const char* path, int saveFormat, const WriteOptions& options, const SaveSource* src);
int WriteImageAs(const char* path, int saveFormat, int colorMode, int compression, const SaveSource* src);
// The same for a caller done with its picture: *pixels (src's own rows) is
// taken over, turned in place and freed, so no second picture is made.
// *pixels is null once taken; a path that does not fit leaves it the caller's.
int WriteImageTaking(const char* path, int saveFormat, const WriteOptions& options, uchar** pixels,
                     const SaveSource* src);

extern std::atomic<TID> saveThreadId;  // the running save thread, 0 when none runs
extern std::atomic<bool> saveRunning;  // a save holds the menus in their Saving state
extern char saveTarget[256];           // the file the save thread writes (at most 100 characters)
void SaveThread(ULONG unused);         // writes saveTarget; started by the Save command
