// The table of formats: detection, readers and writers, names and extensions.
#include "formats/formats.h"

#include <cctype>
#include <cstdarg>
#include <cstring>
#include <string>
#include <strings.h>

#include "platform/outfile.h"

namespace {

// Leads from a file's first eight bytes, a file type, a save id or a name to a row of one static
// table, which holds the reader and writer to call. The checks at the top are tried in table
// order, so a loose one has to stand after the stricter ones. The Write functions bring format
// writers with differing parameters to the single signature the table needs, and two of them also
// open and close the stream. Outcomes travel in a FormatResult, which carries a code and messages.
bool IsGif(const unsigned char* h) { return memcmp(h, "GIF87a", 6) == 0 || memcmp(h, "GIF89a", 6) == 0; }
// Accepts P1 to P6, the ASCII and raw forms of bitmap, greymap and pixmap.
bool IsPnm(const unsigned char* h) { return h[0] == 'P' && h[1] >= '1' && h[1] <= '6'; }
bool IsXbm(const unsigned char* h) { return memcmp(h, "#define", 7) == 0; }
// Big-endian magic 59 A6 6A 95, or the same written on a little-endian machine (95 6A A6 59).
bool IsSunRaster(const unsigned char* h) {
    // The mask 7F ignores the top bit of A6 and 95, so a header whose high bits were stripped, 59
    // 26 6A 15, matches as well.
    return (h[0] == 0x59 && (h[1] & 0x7F) == 0x26 && h[2] == 0x6A && (h[3] & 0x7F) == 0x15) ||
           ((h[0] & 0x7F) == 0x15 && h[1] == 0x6A && (h[2] & 0x7F) == 0x26 && h[3] == 0x59);
}
bool IsUtahRle(const unsigned char* h) { return h[0] == 0x52 && h[1] == 0xCC; }
bool IsJpeg(const unsigned char* h) { return h[0] == 0xFF && h[1] == 0xD8 && h[2] == 0xFF; }
bool IsTiff(const unsigned char* h) { return memcmp(h, "MM", 2) == 0 || memcmp(h, "II", 2) == 0; }
bool IsBmp(const unsigned char* h) { return memcmp(h, "BM", 2) == 0; }
// The second byte is the version; being unsigned, it passes for 0 to 5.
bool IsPcx(const unsigned char* h) { return h[0] == 0x0A && h[1] <= 5; }
// This test compares all eight bytes, so a header handed to DetectFileType must really have eight
// readable ones.
bool IsPng(const unsigned char* h) { return memcmp(h, "\x89PNG\r\n\x1a\n", 8) == 0; }
// Targa has no signature; a zero identification length is the best guess, so it is tried last.
bool IsTarga(const unsigned char* h) { return h[0] == 0; }

// The writers that take a stream get one that is opened here and committed
// (or discarded, when the writer reports a failure).
FormatResult WriteGIFFile(const char* path, const PictureToWrite& p, const WriteOptions& o) {
    FILE* f = OpenOutputFile(path);  // writeGIF reports a stream that did not open
    FormatResult r = writeGIFWithCodes(f, p.pixels, p.width, p.height, p.red, p.green, p.blue, p.colorCount,
                                       o.colorMode, o.gifCodes);
    // CloseOutputFile stands before the second r.ok() so that it also runs after a failed writer
    // and discards the output. A close error is reported only when the writer itself had
    // succeeded, which keeps the first failure's message.
    if (f && CloseOutputFile(f, r.ok()) != 0 && r.ok()) {
        r.Fail(FormatCode::WriteFailed).Viewer("Couldn't write %s", path);
    }
    return r;
}
FormatResult WriteSunRasterFile(const char* path, const PictureToWrite& p, const WriteOptions& o) {
    FILE* f = OpenOutputFile(path);
    // Unlike the GIF path, a stream that did not open is reported here, and the writer is not
    // called.
    if (!f) {
        FormatResult r;
        r.Fail(FormatCode::CannotOpen).Viewer("%s", "Couldn't open output file.");
        return r;
    }
    FormatResult r = writeSunRaster(f, p.pixels, p.width, p.height, p.red, p.green, p.blue, p.colorCount, o.colorMode);
    // As for GIF, the close must come first in the condition, since it has to happen whatever the
    // writer returned.
    if (CloseOutputFile(f, r.ok()) != 0 && r.ok()) {
        r.Fail(FormatCode::WriteFailed).Viewer("Couldn't write %s", path);
    }
    return r;
}
FormatResult WriteJPEGFile(const char* path, const PictureToWrite& p, const WriteOptions& o) {
    return writeJPEG(path, p.pixels, p.width, p.height, p.red, p.green, p.blue, p.colorCount, o);
}
FormatResult WriteOS2BMPFile(const char* path, const PictureToWrite& p, const WriteOptions&) {
    return writeBMP(path, p.pixels, p.width, p.height, p.red, p.green, p.blue, p.colorCount, FMT_OS2BMP);
}
FormatResult WriteWinBMPFile(const char* path, const PictureToWrite& p, const WriteOptions&) {
    return writeBMP(path, p.pixels, p.width, p.height, p.red, p.green, p.blue, p.colorCount, FMT_WINBMP);
}
FormatResult WriteTIFFFile(const char* path, const PictureToWrite& p, const WriteOptions& o) {
    return writeTIFF(path, p.pixels, p.width, p.height, p.red, p.green, p.blue, p.colorCount, o.colorMode,
                     o.compression);
}
FormatResult WriteXBMFile(const char* path, const PictureToWrite& p, const WriteOptions&) { return writeXBM(p.pixels, p.width, p.height, path); }
FormatResult WriteTargaFile(const char* path, const PictureToWrite& p, const WriteOptions& o) {
    // The argument before colorMode selects run-length coding: 0 here, 1 in WriteTargaRLEFile.
    return writeTarga(path, p.pixels, p.width, p.height, p.red, p.green, p.blue, p.colorCount, 0, o.colorMode);
}
FormatResult WriteTargaRLEFile(const char* path, const PictureToWrite& p, const WriteOptions& o) {
    return writeTarga(path, p.pixels, p.width, p.height, p.red, p.green, p.blue, p.colorCount, 1, o.colorMode);
}
FormatResult WritePNMAsciiFile(const char* path, const PictureToWrite& p, const WriteOptions& o) {
    // The last argument selects the raw form: 0 writes ASCII, 1 in WritePNMRawFile writes binary.
    return writePBM(path, p.pixels, p.width, p.height, p.red, p.green, p.blue, p.colorCount, o.colorMode, 0);
}
FormatResult WritePNMRawFile(const char* path, const PictureToWrite& p, const WriteOptions& o) {
    return writePBM(path, p.pixels, p.width, p.height, p.red, p.green, p.blue, p.colorCount, o.colorMode, 1);
}
FormatResult WritePCXFile(const char* path, const PictureToWrite& p, const WriteOptions&) {
    return writePCX(path, p.pixels, p.width, p.height, p.red, p.green, p.blue, p.colorCount);
}
FormatResult WritePNGFile(const char* path, const PictureToWrite& p, const WriteOptions&) {
    return writePNG(path, p.pixels, p.width, p.height, p.red, p.green, p.blue, p.colorCount);
}

// Where two rows put the same extension on a File Save name (.bmp, .pbm,
// .tga), the earlier row is the one a typed name selects.
const FormatEntry formatTable[] = {
    // type, id, name, loading text, detect, read, save id, write, caps,
    // extensions, folder extension, File Save extension, further File Save spellings
    {FT_GIF, "gif", "GIF", "Loading a GIF file", IsGif, LoadGIF, FMT_GIF, WriteGIFFile, 0,
     ".gif", ".gif", ".gif", ""},
    {FT_PBM, "pnm-ascii", "PBM", nullptr, nullptr, nullptr, FMT_PBM_ASCII, WritePNMAsciiFile, 0,
     "", ".pnm", ".pbm", ""},
    {FT_PBM, "pnm", "PBM", "Loading a PBM file", IsPnm, LoadPBM, FMT_PBM_RAW, WritePNMRawFile, 0,
     ".pbm .pgm .ppm .pnm", ".pnm", ".pbm", ".pgm .ppm"},
    {FT_XBM, "xbm", "XBM", "Loading a X bitmap", IsXbm, LoadXBM, FMT_XBM, WriteXBMFile, WRITES_TWO_COLOURS,
     ".xbm .x11", ".xbm", ".x11", ""},
    {FT_SUNRAS, "sun", "Sun raster", "Loading a Sun Raster file", IsSunRaster, LoadSunRaster, FMT_SUNRAS,
     WriteSunRasterFile, 0, ".ras .sun", ".ras", ".ras", ""},
    {FT_UTAHRLE, "rle", "Utah RLE", "Loading a Utah RLE file", IsUtahRle, LoadRLE, 0, nullptr, 0,
     "", "", "", ""},
    {FT_JPEG, "jpeg", "JPEG", "Loading a JPEG", IsJpeg, LoadJPEG, FMT_JPEG, WriteJPEGFile, ASKS_JPEG_OPTIONS,
     ".jpg .jpeg", ".jpg", ".jpg", ".jpeg"},
    {FT_TIFF, "tiff", "TIFF", "Loading a TIFF file", IsTiff, LoadTIFF, FMT_TIFF, WriteTIFFFile,
     ASKS_TIFF_COMPRESSION, ".tif .tiff", ".tif", ".tif", ".tiff"},
    {FT_BMP, "os2bmp", "BMP", nullptr, nullptr, nullptr, FMT_OS2BMP, WriteOS2BMPFile, WRITES_BOTTOM_UP,
     "", ".bmp", ".bmp", ""},
    {FT_BMP, "bmp", "BMP", "Loading a BMP file", IsBmp, LoadBMP, FMT_WINBMP, WriteWinBMPFile, WRITES_BOTTOM_UP,
     ".bmp", ".bmp", ".bmp", ""},
    {FT_PCX, "pcx", "PCX", "Loading a PCX file", IsPcx, LoadPCX, FMT_PCX, WritePCXFile, 0,
     ".pcx", ".pcx", ".pcx", ""},
    {FT_PNG, "png", "PNG", "Loading a PNG file", IsPng, LoadPNG, FMT_PNG, WritePNGFile, 0,
     ".png", ".png", ".png", ""},
    {FT_TARGA, "tga", "Targa", "Loading a Targa file", IsTarga, LoadTarga, FMT_TARGA, WriteTargaFile, 0,
     ".tga", ".tga", ".tga", ""},
    {FT_TARGA, "tga-rle", "Targa", nullptr, nullptr, nullptr, FMT_TARGA_RLE, WriteTargaRLEFile, 0,
     "", ".tga", ".tga", ""},
};

bool InList(const char* list, const char* ext) {
    // Spaces around both strings make the search match whole extensions only: .tif is found in
    // ".tif .tiff", but .ti is not.
    std::string padded = std::string(" ") + list + " ";
    std::string wanted = std::string(" ") + ext + " ";
    // Only the wanted extension is lowered, so the lists in the table must be in lower case. The
    // cast keeps tolower defined for bytes above 127.
    for (char& ch : wanted) ch = (char)tolower((unsigned char)ch);
    return padded.find(wanted) != std::string::npos;
}

}  // namespace

void FormatResult::Viewer(const char* pattern, ...) {
    va_list args;
    va_start(args, pattern);
    va_list again;
    // The text is formatted twice, once to measure and once to store, and the first pass uses up
    // args, so the second needs its own copy.
    va_copy(again, args);
    int n = vsnprintf(nullptr, 0, pattern, args);
    va_end(args);
    std::string text(n > 0 ? (size_t)n : 0, '\0');
    // The size n + 1 leaves room for the closing zero, which lands on the string's own terminator.
    // If measuring failed, n is negative and an empty message is added.
    if (n > 0) vsnprintf(&text[0], (size_t)n + 1, pattern, again);
    va_end(again);
    messages.push_back({MessageStyle::Viewer, "", text});
}

FormatCode BufferFailure(int64_t width, int64_t height) {
    // Nothing is allocated here; the size alone picks the code, so call this only after a buffer
    // could not be had.
    return ImageSizeAllowed(width, height) ? FormatCode::OutOfMemory : FormatCode::TooLarge;
}

void TakeReaderPixels(uchar* pixels, OwnedPicture* picture, FormatResult* result) {
    // The picture owns the pixels from here on, so the reader must not free them.
    picture->pixels.reset(pixels);
    if (!pixels) result->Fail(FormatCode::Malformed);
}

FormatResult WriterResult(int rc, FormatResult& result) {
    // An rc of 0 leaves a failure already recorded in result standing. The change is made in the
    // caller's object, and a copy is returned.
    if (rc != 0) result.Fail(FormatCode::WriteFailed);
    return result;
}

const FormatEntry* FormatTable(int* count) {
    *count = (int)(sizeof formatTable / sizeof formatTable[0]);
    return formatTable;
}

FileType DetectFileType(const unsigned char header[8]) {
    // The first match wins. A file starting with 0A 05 stops at the PCX row, while one starting
    // with 00 falls through to Targa, the last check. Variant rows have no check and are passed
    // over.
    for (const FormatEntry& e : formatTable)
        if (e.detect && e.detect(header)) return e.type;
    return FT_UNKNOWN;
}

const FormatEntry* FindFormat(FileType type) {
    // Requiring a reader skips variants listed earlier: FT_BMP passes over os2bmp, which only
    // writes, and returns the bmp row.
    for (const FormatEntry& e : formatTable)
        if (e.type == type && e.read) return &e;
    return nullptr;
}

const FormatEntry* FindSaveFormat(int saveFormat) {
    // The read-only Utah RLE row has save id 0, so without the test of saveFormat a 0 would return
    // a row whose write is null.
    for (const FormatEntry& e : formatTable)
        if (saveFormat && e.saveFormat == saveFormat) return &e;
    return nullptr;
}

const FormatEntry* FindFormatById(const char* id) {
    // Rows without a writer are left out, so "rle" finds nothing, while variants such as "TGA-RLE"
    // are found in any case.
    for (const FormatEntry& e : formatTable)
        if (e.write && strcasecmp(e.id, id) == 0) return &e;
    return nullptr;
}

const FormatEntry* FindFormatByExtension(const char* path) {
    const char* slash = strrchr(path, '/');
    // Searching from the last slash keeps a dot in a folder name out of it: "/pics.gif/out" has no
    // extension and gives null. With several dots the last counts, so "a.b.png" is a PNG.
    const char* dot = strrchr(slash ? slash : path, '.');
    if (!dot) return nullptr;
    // Variants have an empty extension list and cannot be chosen by name, so .tga gives the
    // uncompressed row and .pbm the raw one.
    for (const FormatEntry& e : formatTable)
        if (e.write && e.extensions[0] && InList(e.extensions, dot)) return &e;
    return nullptr;
}
