// Readers and writers of every format, and the one table that lists them.
// A reader fills a OwnedPicture (pixels bottom row first) and the ImageInfo texts
// and returns a FormatResult; a writer takes the picture and, where it has
// choices, options, and returns a FormatResult. Neither shows anything: the
// caller shows the result's messages (the program's ShowResult).
#pragma once
#include <cstdint>
#include <cstdio>
#include "picture/picture.h"
#include "formats/formatids.h"
#include "formats/result.h"

// How a reader reads. The program fills it from its settings, the converter
// from its command line; the defaults are the program's own but for the
// status texts, which go nowhere.
// Takes a picture's colour indices while it is still being decoded, as
// the JPEG library hands them out, top row first. begin may decline (the
// rows then go nowhere); after a begin that accepted, end is called once,
// complete false when the read stopped early, and the rows must not be
// used after it returns.
struct IndexRowSink {
    bool (*begin)(void* context, int width, int height, const uchar* red, const uchar* green, const uchar* blue,
                  int colours);
    void (*rows)(void* context, const uchar* const* rows, int count);
    void (*end)(void* context, bool complete);
    void* context;
};

struct ReadOptions {
    StatusFn progress = nullptr;     // progress texts while reading (Show Load Progress); null: none
    StatusFn status = nullptr;       // the other status texts (quantizing, dithering); null: none
    int quantizeMethod = QUANT_BEST; // QuantMethod: how 24-bit pictures are reduced
    bool autoOrient = true;          // turn JPEG and TIFF pictures as their orientation tag says
    IndexRowSink* indexRows = nullptr;  // a JPEG's indices as they are decoded; null: none
};

// Every reader: path, the picture to fill (colorCount 256 in), its texts.
typedef FormatResult (*ReaderFn)(const char* path, OwnedPicture* picture, ImageInfo* info, const ReadOptions& options);
FormatResult LoadGIF(const char* path, OwnedPicture* picture, ImageInfo* info, const ReadOptions& options = ReadOptions());
FormatResult LoadJPEG(const char* path, OwnedPicture* picture, ImageInfo* info, const ReadOptions& options = ReadOptions());
// A colour JPEG straight onto a fixed palette, each row dithered (dither
// set) or mapped to its nearest colour as it is decoded, top row first, so
// that the 24-bit picture is never held whole. DONE: the picture holds
// palette indices and the map is the palette; EXACT: the picture has at
// most 255 colours and keeps them, as LoadJPEG gives them; NOT_COLOUR: a
// greyscale file, left to LoadJPEG; FAILED: the result says why.
enum { JPEG_PALETTE_DONE, JPEG_PALETTE_EXACT, JPEG_PALETTE_NOT_COLOUR, JPEG_PALETTE_FAILED };
int LoadJPEGOntoPalette(const char* path, const uchar palette[256][3], bool dither, OwnedPicture* picture,
                        ImageInfo* info, const ReadOptions& options, FormatResult* result);
FormatResult LoadBMP(const char* path, OwnedPicture* picture, ImageInfo* info, const ReadOptions& options = ReadOptions());
FormatResult LoadTIFF(const char* path, OwnedPicture* picture, ImageInfo* info, const ReadOptions& options = ReadOptions());
FormatResult LoadTarga(const char* path, OwnedPicture* picture, ImageInfo* info, const ReadOptions& options = ReadOptions());
FormatResult LoadPBM(const char* path, OwnedPicture* picture, ImageInfo* info, const ReadOptions& options = ReadOptions());
FormatResult LoadPCX(const char* path, OwnedPicture* picture, ImageInfo* info, const ReadOptions& options = ReadOptions());
FormatResult LoadSunRaster(const char* path, OwnedPicture* picture, ImageInfo* info, const ReadOptions& options = ReadOptions());
FormatResult LoadXBM(const char* path, OwnedPicture* picture, ImageInfo* info, const ReadOptions& options = ReadOptions());
FormatResult LoadPNG(const char* path, OwnedPicture* picture, ImageInfo* info, const ReadOptions& options = ReadOptions());
FormatResult LoadRLE(const char* path, OwnedPicture* picture, ImageInfo* info, const ReadOptions& options = ReadOptions());
// The code for a picture buffer that could not be had: TooLarge above the
// size limit, else OutOfMemory.
FormatCode BufferFailure(int64_t width, int64_t height);
// A reader body of the classic form hands its pixels (null on failure) to
// the picture; a failure without a code of its own becomes Malformed.
void TakeReaderPixels(uchar* pixels, OwnedPicture* picture, FormatResult* result);

// BMP pixel data (compression 0, 1, 2 or 4, or 3 with masks) of dataSize
// bytes into a new width x height buffer, bottom row first; colorCount 2, 4,
// 16 or 256 means indexed data, anything else 24-bit data reduced through
// QuantizeColors. masks (red, green, blue, alpha) are the bit fields of a
// Windows header; without them compression 3 is OS/2 Huffman, refused.
// chosen is the user's QuantMethod; messages go to result.
uchar* readBMPBits(int compression, int depth, const uchar* data, size_t dataSize, int colorCount, int width,
                   int height, uchar* red, uchar* green, uchar* blue, int chosen, FormatResult& result,
                   const uint32_t* masks = nullptr);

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
    const struct GifCodes* gifCodes = nullptr;  // the GIF's codes made while the picture was read, if usable
};
// LZW codes of a JPEG's indices made on a thread of their own while the
// library still decodes (through the sink), for a GIF of the same picture
// with its colours renumbered. The GIF writer uses them only when they
// give the bytes the plain coder would; else it codes the pixels itself.
struct GifCodes;
GifCodes* NewGifCodes();
IndexRowSink* GifCodesSink(GifCodes* codes);
void FreeGifCodes(GifCodes* codes);
// writeGIF, with codes made beforehand where they fit the picture.
FormatResult writeGIFWithCodes(FILE* f, const uchar* pixels, int width, int height, const uchar* red,
                               const uchar* green, const uchar* blue, int colorCount, int colorMode,
                               const GifCodes* codes);
FormatResult writeGIF(FILE* f, const uchar* pixels, int width, int height, const uchar* red, const uchar* green, const uchar* blue, int colorCount, int colorMode = COLOR_FULL);
FormatResult writeJPEG(const char* path, const uchar* pixels, int width, int height, const uchar* red, const uchar* green, const uchar* blue, int colorCount, const WriteOptions& options = WriteOptions());
FormatResult writeBMP(const char* path, const uchar* pixels, int width, int height, const uchar* red, const uchar* green, const uchar* blue, int colorCount, int saveFormat);
// An 8-bit BMP written while its picture is read: the sink puts each row
// at its place in the bottom-up file, in the safe output file for path.
// Finishing with keep replaces the target only when every row was written;
// otherwise, or without keep, nothing of the new file is left. UNUSED: the
// rows did not all go to the file (the sink declined, a read stopped or a
// write failed) and the picture is to be written as usual; FAILED: the
// result says why.
struct BmpRowWriter;
enum { BMP_ROWS_WRITTEN, BMP_ROWS_UNUSED, BMP_ROWS_FAILED };
BmpRowWriter* NewBmpRowWriter(const char* path, int saveFormat);
IndexRowSink* BmpRowSink(BmpRowWriter* writer);
int FinishBmpRowWriter(BmpRowWriter* writer, bool keep, FormatResult* result);
FormatResult writeTIFF(const char* path, const uchar* pixels, int width, int height, const uchar* red, const uchar* green, const uchar* blue, int colorCount, int colorMode, int compression);
FormatResult writeTarga(const char* path, const uchar* pixels, int width, int height, const uchar* red, const uchar* green, const uchar* blue, int colorCount, int rle, int colorMode = COLOR_FULL);
FormatResult writePBM(const char* path, const uchar* pixels, int width, int height, const uchar* red, const uchar* green, const uchar* blue, int colorCount, int colorMode, int raw);
FormatResult writePCX(const char* path, const uchar* pixels, int width, int height, const uchar* red, const uchar* green, const uchar* blue, int colorCount);
FormatResult writeSunRaster(FILE* f, const uchar* pixels, int width, int height, const uchar* red, const uchar* green, const uchar* blue, int colorCount, int colorMode);
FormatResult writePNG(const char* path, const uchar* pixels, int width, int height, const uchar* red, const uchar* green, const uchar* blue, int colorCount);
FormatResult writeXBM(const uchar* pixels, int width, int height, const char* path);
// A writer body of the classic form (0 or nonzero) as a result.
FormatResult WriterResult(int rc, FormatResult& result);

enum FileType { FT_GIF, FT_PBM, FT_XBM, FT_SUNRAS, FT_UTAHRLE, FT_JPEG, FT_TIFF, FT_BMP, FT_TARGA, FT_PCX, FT_PNG, FT_UNKNOWN };
FileType DetectFileType(const unsigned char header[8]);


// What a writer is given: a prepared copy (rows top row first, or bottom
// row first for a row with WRITES_BOTTOM_UP) and the choices made for it.
struct PictureToWrite {
    const uchar* pixels;
    int width, height;
    const uchar *red, *green, *blue;
    int colorCount;
};
// Writes the file at path.
typedef FormatResult (*WriterFn)(const char* path, const PictureToWrite& picture, const WriteOptions& options);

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
