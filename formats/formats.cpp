// File-type detection from the first bytes and the table of formats.
#include "formats/formats.h"

#include <cstring>

FileType DetectFileType(const unsigned char header[8]) {
    const char* h = (const char*)header;
    if (strncmp(h, "GIF87a", 6) == 0 || strncmp(h, "GIF89a", 6) == 0) return FT_GIF;
    if (header[0] == 'P' && header[1] >= '1' && header[1] <= '6') return FT_PBM;
    if (strncmp(h, "#define", 7) == 0) return FT_XBM;
    if (header[0] == 0x59 && (header[1] & 0x7F) == 0x26 && header[2] == 0x6A && (header[3] & 0x7F) == 0x15)
        return FT_SUNRAS;
    // The same magic written on a little-endian machine (95 6A A6 59).
    if ((header[0] & 0x7F) == 0x15 && header[1] == 0x6A && (header[2] & 0x7F) == 0x26 && header[3] == 0x59)
        return FT_SUNRAS;
    if (header[0] == 0x52 && header[1] == 0xCC) return FT_UTAHRLE;
    if (header[0] == 0xFF && header[1] == 0xD8 && header[2] == 0xFF) return FT_JPEG;
    if (strncmp(h, "MM", 2) == 0 || strncmp(h, "II", 2) == 0) return FT_TIFF;
    if (strncmp(h, "BM", 2) == 0) return FT_BMP;
    if (header[0] == 0x0A && header[1] <= 5) return FT_PCX;
    if (memcmp(header, "\x89PNG\r\n\x1a\n", 8) == 0) return FT_PNG;
    if (header[0] == 0) return FT_TARGA;
    return FT_UNKNOWN;
}

// Readers without a colour-count parameter, called the uniform way.
static uchar* ReadJPEG(const char* path, int* w, int* h, uchar* r, uchar* g, uchar* b, int*, ImageInfo* info) {
    return LoadJPEG(path, w, h, r, g, b, info);
}
static uchar* ReadPBM(const char* path, int* w, int* h, uchar* r, uchar* g, uchar* b, int*, ImageInfo* info) {
    return LoadPBM(path, w, h, r, g, b, info);
}
static uchar* ReadSunRaster(const char* path, int* w, int* h, uchar* r, uchar* g, uchar* b, int*, ImageInfo* info) {
    return LoadSunRaster(path, w, h, r, g, b, info);
}
static uchar* ReadRLE(const char* path, int* w, int* h, uchar* r, uchar* g, uchar* b, int*, ImageInfo* info) {
    return LoadRLE(path, w, h, r, g, b, info);
}
// An X11 bitmap always has two colours.
static uchar* ReadXBM(const char* path, int* w, int* h, uchar* r, uchar* g, uchar* b, int* count, ImageInfo* info) {
    uchar* pixels = LoadXBM(path, w, h, r, g, b, info);
    *count = 2;
    return pixels;
}

static const FormatEntry formatTable[] = {
    {FT_GIF, "GIF", "Loading a GIF file", LoadGIF},
    {FT_PBM, "PBM", "Loading a PBM file", ReadPBM},
    {FT_XBM, "XBM", "Loading a X bitmap", ReadXBM},
    {FT_SUNRAS, "Sun raster", "Loading a Sun Raster file", ReadSunRaster},
    {FT_UTAHRLE, "Utah RLE", "Loading a Utah RLE file", ReadRLE},
    {FT_JPEG, "JPEG", "Loading a JPEG", ReadJPEG},
    {FT_TIFF, "TIFF", "Loading a TIFF file", LoadTIFF},
    {FT_BMP, "BMP", "Loading a BMP file", LoadBMP},
    {FT_PCX, "PCX", "Loading a PCX file", LoadPCX},
    {FT_PNG, "PNG", "Loading a PNG file", LoadPNG},
    {FT_TARGA, "Targa", "Loading a Targa file", LoadTarga},
};

const FormatEntry* FindFormat(FileType type) {
    for (const FormatEntry& e : formatTable)
        if (e.type == type) return &e;
    return nullptr;
}
