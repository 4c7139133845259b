// The picture types every layer shares: the colour map, the 8-bit picture,
// its descriptive texts, and the picture buffers with their size limit.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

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

// Room for any path the system takes (PATH_MAX with its NUL), also in its
// DOS form, which adds a drive letter and colon.
const int CURRENT_FILE_SIZE = 4096 + 8;

// The name after the last backslash of a path.
const char* BaseName(const char* path);

// Copies text into a fixed ImageInfo field, cut to size - 1.
#define SetInfoText(field, ...) FormatInto((field), sizeof(field), __VA_ARGS__)
int FormatInto(char* dst, size_t size, const char* pattern, ...) __attribute__((format(printf, 3, 4)));

// Image buffers: DosAllocMem'd, zero-filled. Null when the size is refused
// (above the pixel limit) or memory is short. The limit is
// ImagePixelLimit(): 178,956,970 pixels and 65,535 a side, or
// PIXORAN_MAX_PIXELS from the environment.
uchar* AllocImageBuffer(int64_t width, int64_t height, int64_t bytesPerPixel);
bool ImageSizeAllowed(int64_t width, int64_t height);
int64_t ImagePixelLimit();
void FreeImageBuffer(void* p);

// Frees a picture buffer; for holders of one.
struct ImageBufferFree {
    void operator()(uchar* p) const { FreeImageBuffer(p); }
};
typedef std::unique_ptr<uchar, ImageBufferFree> ImageBuffer;

// A picture that owns its pixels, as a reader hands it back: one byte per
// pixel, bottom row first, freed with the holder unless released.
struct OwnedPicture {
    ImageBuffer pixels;
    int32_t width = 0;
    int32_t height = 0;
    Colormap colormap = {};
    int32_t colorCount = 256;  // a reader's starting value; it sets the real count

    // Hands the pixels over to a working image, which frees them from then on.
    IndexedImage Release() {
        IndexedImage im = {pixels.release(), width, height, colormap, colorCount};
        return im;
    }
};
