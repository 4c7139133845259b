// The save copy: preparation for a format and colour style, and the writers.
#include "core/save.h"

#include <cstring>
#include <new>

#include "core/settings.h"
#include "formats/formats.h"
#include "imageops/dither.h"
#include "imageops/transform.h"

// Turns a picture into a private copy that suits one file format and hands it to that format's
// writer. PrepareSave orders the rows, resizes and then recolours; WriteCopy calls the writer, and
// ReleaseSaveCopy must follow on success and failure alike. The format table decides row order and
// forced colour styles. A format it doesn't know counts as having no capabilities, so it is still
// prepared and is refused only in WriteCopy.
static bool HasCaps(int saveFormat, unsigned caps) {
    const FormatEntry* f = FindSaveFormat(saveFormat);
    return f && (f->caps & caps) != 0;
}

// Rows are width bytes with no padding. The size_t casts keep large pictures from overflowing int:
// 50000 x 50000 is 2.5 billion bytes.
static void CopyRows(const uchar* from, uchar* to, int width, int height, bool reverse) {
    if (!reverse) {
        memcpy(to, from, (size_t)width * height);
        return;
    }
    for (int y = 0; y < height; y++)
        memcpy(to + (size_t)y * width, from + (size_t)(height - 1 - y) * width, width);
}

WriteOptions WriteOptionsFromSettings() {
    WriteOptions o;
    o.colorMode = settings.saveColorMode;
    o.compression = tiffCompression;
    o.jpegQuality = settings.jpegQuality;
    o.jpegSmooth = settings.jpegSmooth != 0;
    o.jpegSmoothFactor = settings.jpegSmoothFactor;
    o.jpegOptimize = settings.jpegOptimize != 0;
    return o;
}

// With taken set, the copy takes over *taken (the source's pixels) and
// turns its rows in place instead of allocating a second picture.
static int PrepareSave(const SaveSource* src, const char* path, int saveFormat, int colorMode, int compression,
                       int newWidth, int newHeight, SaveCopy* copy, uchar** taken) {
    *copy = SaveCopy();
    // Tested before *taken is moved, so a refused path leaves the pixels with the caller and
    // copy->pixels null.
    if (path && strlen(path) >= sizeof copy->path) return 1;  // never a shortened name
    snprintf(copy->path, sizeof copy->path, "%s", path ? path : "");
    copy->saveFormat = saveFormat;
    copy->compression = compression;
    // Done before the mode is stored, so the writer is told the forced style too.
    if (HasCaps(saveFormat, ASKS_TIFF_COMPRESSION) && (compression == 3 || compression == 4)) colorMode = COLOR_BW;
    copy->colorMode = colorMode;
    if (!src->pixels) return 1;
    copy->width = src->width;
    copy->height = src->height;
    if (taken) {
        copy->pixels = *taken;
        *taken = nullptr;
        if (!HasCaps(saveFormat, WRITES_BOTTOM_UP)) FlipImage(copy->pixels, copy->width, copy->height, 1);
    } else {
        copy->pixels = AllocImageBuffer(src->width, src->height, 1);
        if (!copy->pixels) return 1;
        CopyRows(src->pixels, copy->pixels, src->width, src->height, !HasCaps(saveFormat, WRITES_BOTTOM_UP));
    }
    // Resizing comes before the dither, whose dot pattern it would spoil. A failure is shown but
    // does not stop the save.
    if (newWidth > 0 && newHeight > 0 && (newWidth != copy->width || newHeight != copy->height)) {
        ImageInfo scratch = {};
        if (const char* failure = ResizeImage(&copy->pixels, &copy->width, &copy->height, newWidth, newHeight, &scratch))
            ShowError("%s", failure);
    }
    memcpy(copy->red, src->map->red, 256);
    memcpy(copy->green, src->map->green, 256);
    memcpy(copy->blue, src->map->blue, 256);
    copy->colorCount = src->colorCount;
    if (colorMode == COLOR_GREY) {
        for (int i = 0; i < copy->colorCount && i < 256; i++) {
            // The weights add up to 32, so the shift by 5 divides them out: white gives 8160 >> 5
            // = 255, pure red 2805 >> 5 = 87. Only the colour map changes; the pixels keep their
            // indexes.
            uchar g = (uchar)((11 * copy->red[i] + 16 * copy->green[i] + 5 * copy->blue[i]) >> 5);
            copy->red[i] = copy->green[i] = copy->blue[i] = g;
        }
    } else if ((copy->colorCount != 2 && colorMode == COLOR_BW) || HasCaps(saveFormat, WRITES_TWO_COLOURS)) {
        // The B/W style leaves a picture of exactly two colours alone, while a WRITES_TWO_COLOURS
        // format dithers even that.
        if (const char* failure =
                DitherBW(copy->pixels, copy->width, copy->height, copy->red, copy->green, copy->blue, &copy->colorCount))
            ShowError("%s", failure);
    }
    return 0;
}

int PrepareSaveCopy(const SaveSource* src, const char* path, int saveFormat, int colorMode, int compression,
                    int newWidth, int newHeight, SaveCopy* copy) {
    return PrepareSave(src, path, saveFormat, colorMode, compression, newWidth, newHeight, copy, nullptr);
}

FormatResult WriteCopy(const SaveCopy* c) {
    FormatResult result;
    const FormatEntry* f = FindSaveFormat(c->saveFormat);
    if (!f) return result.Fail(FormatCode::Unsupported);
    PictureToWrite p = {c->pixels, c->width, c->height, c->red, c->green, c->blue, c->colorCount};
    WriteOptions options = c->options;
    // The copy's values win because preparation may have changed them: TIFF compression 4 asked
    // for in full colour has COLOR_BW here, while options still holds the request.
    options.colorMode = c->colorMode;
    options.compression = c->compression;
    // An exception leaving here would skip the callers' ReleaseSaveCopy, so it becomes a failed
    // result.
    try {
        return f->write(c->path, p, options);
    } catch (const std::bad_alloc&) {  // a writer's working buffer
        result.Fail(FormatCode::OutOfMemory).Viewer("Not enough memory to save %s", c->path);
        return result;
    }
}

int WriteSaveCopy(const SaveCopy* c) {
    FormatResult result = WriteCopy(c);
    ShowResult(result);
    return result.ok() ? 0 : 1;
}

void ReleaseSaveCopy(SaveCopy* copy) {
    FreeImageBuffer(copy->pixels);
    copy->pixels = nullptr;
}

int WriteImageAs(const char* path, int saveFormat, const WriteOptions& options, const SaveSource* src) {
    SaveCopy* copy = new SaveCopy;
    int rc = PrepareSaveCopy(src, path, saveFormat, options.colorMode, options.compression, 0, 0, copy);
    // Set after the preparation, which resets the whole copy and would wipe it.
    copy->options = options;
    if (rc == 0) rc = WriteSaveCopy(copy);
    ReleaseSaveCopy(copy);
    delete copy;
    return rc;
}

int WriteImageAs(const char* path, int saveFormat, int colorMode, int compression, const SaveSource* src) {
    WriteOptions options;
    options.colorMode = colorMode;
    options.compression = compression;
    return WriteImageAs(path, saveFormat, options, src);
}

// Once taken, the pixels are freed here whether or not the write succeeds, so src->pixels must not
// be used afterwards.
int WriteImageTaking(const char* path, int saveFormat, const WriteOptions& options, uchar** pixels,
                     const SaveSource* src) {
    SaveCopy* copy = new SaveCopy;
    int rc = PrepareSave(src, path, saveFormat, options.colorMode, options.compression, 0, 0, copy, pixels);
    copy->options = options;
    if (rc == 0) rc = WriteSaveCopy(copy);
    ReleaseSaveCopy(copy);
    delete copy;
    return rc;
}
