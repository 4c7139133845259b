// The save copy: preparation for a format and colour style, and the writers.
#include "core/save.h"

#include <cstring>

#include "core/outfile.h"
#include "core/settings.h"
#include "formats/formats.h"
#include "imageops/dither.h"
#include "imageops/transform.h"

static bool IsBmp(int saveFormat) { return saveFormat == FMT_OS2BMP || saveFormat == FMT_WINBMP; }

static void CopyRows(const uchar* from, uchar* to, int width, int height, bool reverse) {
    if (!reverse) {
        memcpy(to, from, (size_t)width * height);
        return;
    }
    for (int y = 0; y < height; y++)
        memcpy(to + (size_t)y * width, from + (size_t)(height - 1 - y) * width, width);
}

int PrepareSaveCopy(const SaveSource* src, const char* path, int saveFormat, int colorMode, int compression,
                    int newWidth, int newHeight, SaveCopy* copy) {
    memset(copy, 0, sizeof *copy);
    if (path && strlen(path) >= sizeof copy->path) return 1;  // never a shortened name
    snprintf(copy->path, sizeof copy->path, "%s", path ? path : "");
    copy->saveFormat = saveFormat;
    copy->compression = compression;
    if (saveFormat == FMT_TIFF && (compression == 3 || compression == 4)) colorMode = COLOR_BW;
    copy->colorMode = colorMode;
    if (!src->pixels) return 1;
    copy->pixels = AllocImageBuffer(src->width, src->height, 1);
    if (!copy->pixels) return 1;
    copy->width = src->width;
    copy->height = src->height;
    CopyRows(src->pixels, copy->pixels, src->width, src->height, !IsBmp(saveFormat));
    if (newWidth > 0 && newHeight > 0 && (newWidth != copy->width || newHeight != copy->height)) {
        ImageInfo scratch = {};
        ResizeImage(&copy->pixels, &copy->width, &copy->height, newWidth, newHeight, &scratch);
    }
    memcpy(copy->red, src->map->red, 256);
    memcpy(copy->green, src->map->green, 256);
    memcpy(copy->blue, src->map->blue, 256);
    copy->colorCount = src->colorCount;
    if (colorMode == COLOR_GREY) {
        for (int i = 0; i < copy->colorCount && i < 256; i++) {
            uchar g = (uchar)((11 * copy->red[i] + 16 * copy->green[i] + 5 * copy->blue[i]) >> 5);
            copy->red[i] = copy->green[i] = copy->blue[i] = g;
        }
    } else if ((copy->colorCount != 2 && colorMode == COLOR_BW) || saveFormat == FMT_XBM) {
        DitherBW(copy->pixels, copy->width, copy->height, copy->red, copy->green, copy->blue, &copy->colorCount);
    }
    return 0;
}

// The two writers that take a stream get one that this function opens and
// commits (or discards, when the writer reports a failure).
static int WriteToStream(const SaveCopy* c) {
    FILE* f = OpenOutputFile(c->path);
    int rc;
    if (c->saveFormat == FMT_GIF) {
        rc = writeGIF(f, c->pixels, c->width, c->height, c->red, c->green, c->blue, c->colorCount);
    } else {
        if (!f) {
            ShowError("%s", "Couldn't open output file.");
            return 1;
        }
        rc = writeSunRaster(f, c->pixels, c->width, c->height, c->red, c->green, c->blue, c->colorCount,
                            c->colorMode);
    }
    if (f && CloseOutputFile(f, rc == 0) != 0 && rc == 0) {
        ShowError("Couldn't write %s", c->path);
        rc = 1;
    }
    return rc;
}

int WriteSaveCopy(const SaveCopy* c) {
    const uchar *px = c->pixels, *r = c->red, *g = c->green, *b = c->blue;
    int w = c->width, h = c->height, n = c->colorCount;
    switch (c->saveFormat) {
        case FMT_GIF:
        case FMT_SUNRAS: return WriteToStream(c);
        case FMT_JPEG: return writeJPEG(c->path, px, w, h, r, g, b, n);
        case FMT_OS2BMP:
        case FMT_WINBMP: return writeBMP(c->path, px, w, h, r, g, b, n, c->saveFormat);
        case FMT_TIFF: return writeTIFF(c->path, px, w, h, r, g, b, n, c->colorMode, c->compression);
        case FMT_XBM: return writeXBM(px, w, h, c->path);
        case FMT_TARGA: return writeTarga(c->path, px, w, h, r, g, b, n, 0);
        case FMT_TARGA_RLE: return writeTarga(c->path, px, w, h, r, g, b, n, 1);
        case FMT_PBM_ASCII: return writePBM(c->path, px, w, h, r, g, b, n, c->colorMode, 0);
        case FMT_PBM_RAW: return writePBM(c->path, px, w, h, r, g, b, n, c->colorMode, 1);
        case FMT_PCX: return writePCX(c->path, px, w, h, r, g, b, n);
        case FMT_PNG: return writePNG(c->path, px, w, h, r, g, b, n);
        default: return 1;
    }
}

void ReleaseSaveCopy(SaveCopy* copy) {
    FreeImageBuffer(copy->pixels);
    copy->pixels = nullptr;
}

int WriteImageAs(const char* path, int saveFormat, int colorMode, int compression, const SaveSource* src) {
    SaveCopy* copy = new SaveCopy;
    int rc = PrepareSaveCopy(src, path, saveFormat, colorMode, compression, 0, 0, copy);
    if (rc == 0) rc = WriteSaveCopy(copy);
    ReleaseSaveCopy(copy);
    delete copy;
    return rc;
}
