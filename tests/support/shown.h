// Readers and writers called as the program calls them: the messages of
// their result shown the program's way (ShowResult, so message boxes are
// captured as before) and status texts on the status line (SetStatus).
#pragma once
#include <cstring>

#include "core/image.h"
#include "formats/formats.h"

// The pointer form a test's table of readers holds: pixels bottom row first
// (the caller frees them), or null after the messages were shown.
typedef uchar* (*ShownReaderFn)(const char* path, int* width, int* height, uchar* red, uchar* green, uchar* blue,
                                int* colorCount, ImageInfo* info, const ReadOptions& options);

template <ReaderFn Read>
uchar* Shown(const char* path, int* width, int* height, uchar* red, uchar* green, uchar* blue, int* colorCount,
             ImageInfo* info, const ReadOptions& options = ReadOptions()) {
    ReadOptions o = options;
    if (!o.status) o.status = SetStatus;
    OwnedPicture p;
    p.colorCount = *colorCount;
    memcpy(p.colormap.red, red, 256);
    memcpy(p.colormap.green, green, 256);
    memcpy(p.colormap.blue, blue, 256);
    ShowResult(Read(path, &p, info, o));
    if (p.pixels) {
        *width = p.width;
        *height = p.height;
    }
    *colorCount = p.colorCount;
    memcpy(red, p.colormap.red, 256);
    memcpy(green, p.colormap.green, 256);
    memcpy(blue, p.colormap.blue, 256);
    return p.pixels.release();
}

// The same for the calls that pass no colour count.
template <ReaderFn Read>
uchar* Shown(const char* path, int* width, int* height, uchar* red, uchar* green, uchar* blue, ImageInfo* info,
             const ReadOptions& options = ReadOptions()) {
    int count = 256;
    return Shown<Read>(path, width, height, red, green, blue, &count, info, options);
}

// A writer's result shown; 0 when it succeeded, 1 when it failed.
inline int Shown(const FormatResult& result) {
    ShowResult(result);
    return result.ok() ? 0 : 1;
}
