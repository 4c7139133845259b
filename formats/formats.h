// Readers and writers of every format, and the one table that lists them.
// Readers take: path, width, height, red, green, blue, [colour count], info,
// options; writers take the picture and, where they have choices, options.
// They return a DosAllocMem'd buffer (bottom row first) or null after
// reporting the failure themselves. Writers report their own failures;
// they return 0 on success and nonzero on failure (used by the converter).
#pragma once
#include <cstdint>
#include <cstdio>
#include "picture/picture.h"
#include "formats/formatids.h"

// How a reader reads. The program fills it from its settings, the converter
// from its command line; the defaults are the program's own but for the
// progress texts, which are off.
struct ReadOptions {
    bool progress = false;           // progress texts on the status line (SetStatus)
    int quantizeMethod = QUANT_BEST; // QuantMethod: how 24-bit pictures are reduced
    bool autoOrient = true;          // turn JPEG and TIFF pictures as their orientation tag says
};

uchar* LoadGIF(const char* path, int* width, int* height, uchar* red, uchar* green, uchar* blue, int* colorCount, ImageInfo* info, const ReadOptions& options = ReadOptions());
uchar* LoadJPEG(const char* path, int* width, int* height, uchar* red, uchar* green, uchar* blue, ImageInfo* info, const ReadOptions& options = ReadOptions());
// A colour JPEG straight onto a fixed palette, each row dithered (dither
// set) or mapped to its nearest colour as it is decoded, top row first, so
// that the 24-bit picture is never held whole. DONE: *pixels holds palette
// indices (bottom row first) and the map is the palette; EXACT: the picture
// has at most 255 colours and keeps them, as LoadJPEG gives them;
// NOT_COLOUR: a greyscale file, left to LoadJPEG; FAILED: reported.
enum { JPEG_PALETTE_DONE, JPEG_PALETTE_EXACT, JPEG_PALETTE_NOT_COLOUR, JPEG_PALETTE_FAILED };
int LoadJPEGOntoPalette(const char* path, const uchar palette[256][3], bool dither, int* width, int* height,
                        uchar* red, uchar* green, uchar* blue, uchar** pixels, ImageInfo* info,
                        const ReadOptions& options);
uchar* LoadBMP(const char* path, int* width, int* height, uchar* red, uchar* green, uchar* blue, int* colorCount, ImageInfo* info, const ReadOptions& options = ReadOptions());
uchar* LoadTIFF(const char* path, int* width, int* height, uchar* red, uchar* green, uchar* blue, int* colorCount, ImageInfo* info, const ReadOptions& options = ReadOptions());
// BMP pixel data (compression 0, 1, 2 or 4, or 3 with masks) of dataSize
// bytes into a new width x height buffer, bottom row first; colorCount 2, 4,
// 16 or 256 means indexed data, anything else 24-bit data reduced through
// QuantizeColors. masks (red, green, blue, alpha) are the bit fields of a
// Windows header; without them compression 3 is OS/2 Huffman, refused.
uchar* readBMPBits(int compression, int depth, const uchar* data, size_t dataSize, int colorCount, int width,
                   int height, uchar* red, uchar* green, uchar* blue, const uint32_t* masks = nullptr);
uchar* LoadTarga(const char* path, int* width, int* height, uchar* red, uchar* green, uchar* blue, int* colorCount, ImageInfo* info, const ReadOptions& options = ReadOptions());
uchar* LoadPBM(const char* path, int* width, int* height, uchar* red, uchar* green, uchar* blue, ImageInfo* info, const ReadOptions& options = ReadOptions());
uchar* LoadPCX(const char* path, int* width, int* height, uchar* red, uchar* green, uchar* blue, int* colorCount, ImageInfo* info, const ReadOptions& options = ReadOptions());
uchar* LoadSunRaster(const char* path, int* width, int* height, uchar* red, uchar* green, uchar* blue, ImageInfo* info, const ReadOptions& options = ReadOptions());
uchar* LoadXBM(const char* path, int* width, int* height, uchar* red, uchar* green, uchar* blue, ImageInfo* info);
uchar* LoadPNG(const char* path, int* width, int* height, uchar* red, uchar* green, uchar* blue, int* colorCount, ImageInfo* info, const ReadOptions& options = ReadOptions());
uchar* LoadRLE(const char* path, int* width, int* height, uchar* red, uchar* green, uchar* blue, ImageInfo* info);

// pixels: top row first, except writeBMP (bottom row first).
// How a writer writes: the colour style and each format's own choices. The
// program fills it from its settings, the converter from its command line;
// the defaults are the program's own.
struct WriteOptions {
    int colorMode = COLOR_FULL;  // ColorModeId
    int compression = 1;         // TIFF compression tag value
    int jpegQuality = 75;        // 1 ... 100
    bool jpegSmooth = true;
    int jpegSmoothFactor = 15;   // 0 ... 100, used when jpegSmooth is set
    bool jpegOptimize = true;    // optimised Huffman tables
};
int writeGIF(FILE* f, const uchar* pixels, int width, int height, const uchar* red, const uchar* green, const uchar* blue, int colorCount, int colorMode = COLOR_FULL);
int writeJPEG(const char* path, const uchar* pixels, int width, int height, const uchar* red, const uchar* green, const uchar* blue, int colorCount, const WriteOptions& options = WriteOptions());
int writeBMP(const char* path, const uchar* pixels, int width, int height, const uchar* red, const uchar* green, const uchar* blue, int colorCount, int saveFormat);
int writeTIFF(const char* path, const uchar* pixels, int width, int height, const uchar* red, const uchar* green, const uchar* blue, int colorCount, int colorMode, int compression);
int writeTarga(const char* path, const uchar* pixels, int width, int height, const uchar* red, const uchar* green, const uchar* blue, int colorCount, int rle, int colorMode = COLOR_FULL);
int writePBM(const char* path, const uchar* pixels, int width, int height, const uchar* red, const uchar* green, const uchar* blue, int colorCount, int colorMode, int raw);
int writePCX(const char* path, const uchar* pixels, int width, int height, const uchar* red, const uchar* green, const uchar* blue, int colorCount);
int writeSunRaster(FILE* f, const uchar* pixels, int width, int height, const uchar* red, const uchar* green, const uchar* blue, int colorCount, int colorMode);
int writePNG(const char* path, const uchar* pixels, int width, int height, const uchar* red, const uchar* green, const uchar* blue, int colorCount);
int writeXBM(const uchar* pixels, int width, int height, const char* path);

enum FileType { FT_GIF, FT_PBM, FT_XBM, FT_SUNRAS, FT_UTAHRLE, FT_JPEG, FT_TIFF, FT_BMP, FT_TARGA, FT_PCX, FT_PNG, FT_UNKNOWN };
FileType DetectFileType(const unsigned char header[8]);

// Uniform reader call for the table; the colour count is in/out (256 in).
typedef uchar* (*ReaderFn)(const char* path, int* width, int* height, uchar* red, uchar* green, uchar* blue, int* colorCount, ImageInfo* info, const ReadOptions& options);

// What a writer is given: a prepared copy (rows top row first, or bottom
// row first for a row with WRITES_BOTTOM_UP) and the choices made for it.
struct PictureToWrite {
    const uchar* pixels;
    int width, height;
    const uchar *red, *green, *blue;
    int colorCount;
};
// Writes the file at path; reports its own failure and returns nonzero.
typedef int (*WriterFn)(const char* path, const PictureToWrite& picture, const WriteOptions& options);

// What a row's writer can do and which options it asks for.
enum FormatCaps : unsigned {
    WRITES_BOTTOM_UP = 1,      // takes rows bottom row first, as the working image holds them
    WRITES_TWO_COLOURS = 2,    // writes two colours only: every picture is dithered to black and white
    ASKS_JPEG_OPTIONS = 4,     // File Save asks quality, smoothing and optimisation first
    ASKS_TIFF_COMPRESSION = 8, // File Save asks the compression first; CCITT forces black and white
};

// One row per format and per written variant of a format. A type's first
// row with a reader is the one that reads it; variants (os2bmp, tga-rle,
// pnm-ascii) share their type and only add a writer. Detection tries the
// rows in table order.
struct FormatEntry {
    FileType type;
    const char* id;               // "gif", "tga-rle": the converter's -f name
    const char* name;             // "GIF"
    const char* loadingText;      // "Loading a GIF file"; null on a variant
    bool (*detect)(const unsigned char header[8]);  // null on a variant
    ReaderFn read;                // null on a variant
    int saveFormat;               // SaveFormatId; 0 for a format only read
    WriterFn write;               // null for a format only read
    unsigned caps;                // FormatCaps
    const char* extensions;       // space-separated, with dots: names the converter writes in this format
    const char* folderExtension;  // the converter's extension for files it writes into a folder
    const char* saveExtension;    // what File Save puts on names; where rows share one the first row wins
    const char* saveSpellings;    // further extensions by which a typed File Save name selects this row
};

const FormatEntry* FormatTable(int* count);
const FormatEntry* FindFormat(FileType type);        // the reading row; null for FT_UNKNOWN
const FormatEntry* FindSaveFormat(int saveFormat);   // null when no row writes it
const FormatEntry* FindFormatById(const char* id);   // a written format by -f name, any case
const FormatEntry* FindFormatByExtension(const char* path);  // a written format from a name's extension
