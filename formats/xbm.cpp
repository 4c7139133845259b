// X11 bitmap reader and writer. The reader also takes X10 bitmaps, whose
// data are 16-bit words ("0x%04x", rows padded to 16 pixels).
#include <cctype>
#include <cstring>
#include "formats/bytesource.h"
#include "formats/formats.h"

namespace {

const char* const XbmTitle = "X11 Bitmap Error";
const int MaxLine = 256;

// Reads a line of at most MaxLine - 1 characters, as a 256-byte line
// buffer would take it; false at the end of the file.
bool ReadXbmLine(ByteSource* s, char* line) {
    int n = 0, c = 0;
    while (n < MaxLine - 1 && (c = ReadByte(s)) >= 0) {
        line[n++] = (char)c;
        if (c == '\n') break;
    }
    line[n] = 0;
    return n > 0;
}

// "#define NAME VALUE": the value, saturated so that a huge number stays
// huge; false when it is not a number.
bool ParseDefineValue(const char* line, int64_t* value) {
    const char* p = line + 7;
    while (*p == ' ' || *p == '\t') p++;
    if (!*p || *p == '\n') return false;
    while (*p && *p != ' ' && *p != '\t' && *p != '\n' && *p != '\r') p++;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') p++;
    bool negative = false;
    if (*p == '-' || *p == '+') negative = *p++ == '-';
    if (*p < '0' || *p > '9') return false;
    int64_t v = 0;
    for (; *p >= '0' && *p <= '9'; p++)
        if (v < ((int64_t)1 << 40)) v = v * 10 + (*p - '0');
    *value = negative ? -v : v;
    return true;
}

// Finds the next "#define" line and reads its value. 0 ok, 1 end of file,
// 2 not a number.
int ReadDefine(ByteSource* s, int64_t* value) {
    char line[MaxLine];
    for (;;) {
        if (!ReadXbmLine(s, line)) return 1;
        if (strncmp(line, "#define", 7) == 0) return ParseDefineValue(line, value) ? 0 : 2;
    }
}

// Moves past the next "0x"; false at the end of the file.
bool SkipToHexPrefix(ByteSource* s) {
    int prev = -1;
    for (;;) {
        int c = ReadByte(s);
        if (c < 0) return false;
        if (prev == '0' && c == 'x') return true;
        prev = c;
    }
}

inline int HexValue(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return 0;
}

// The two digits after an "0x"; -1 when the file ends first.
int ReadHexByte(ByteSource* s) {
    int hi = ReadByte(s);
    int lo = ReadByte(s);
    if (lo < 0) return -1;
    return HexValue(hi) << 4 | HexValue(lo);
}

// The value of n hex digits after an "0x"; -1 when the file ends first.
int ReadHexDigits(ByteSource* s, int n) {
    if (n == 2) return ReadHexByte(s);
    int v = 0;
    for (int i = 0; i < n; i++) {
        int c = ReadByte(s);
        if (c < 0) return -1;
        v = v << 4 | HexValue(c);
    }
    return v;
}

// Right after the first "0x": 4 for an X10 file, whose first word has four
// hex digits, 2 otherwise. The position is left where it was.
int DigitsPerValue(ByteSource* s) {
    int64_t start = ByteSourceOffset(s);
    int n = 0;
    while (n < 5 && isxdigit(ReadByte(s))) n++;
    SeekByteSource(s, start);
    s->hitEnd = false;
    return n == 4 ? 4 : 2;
}

}  // namespace

static uchar* ReadXbmFile(const char* path, int* width, int* height, uchar* red, uchar* green, uchar* blue,
                          ImageInfo* info, const ReadOptions&, FormatResult& r) {
    ByteSource src;
    if (!OpenByteSource(&src, path)) {
        r.Fail(FormatCode::CannotOpen);
        return nullptr;
    }
    int64_t w = 0, h = 0;
    const char* refusal = nullptr;
    int got = ReadDefine(&src, &w);
    if (got) refusal = got == 1 ? "EOF reached in header info." : "Unable to read 'width'";
    if (!refusal && (got = ReadDefine(&src, &h)) != 0)
        refusal = got == 1 ? "EOF reached in header info." : "Unable to read 'height'";
    if (!refusal && !SkipToHexPrefix(&src)) refusal = "No bitmap data found";
    if (refusal) {
        CloseByteSource(&src);
        r.Titled(refusal, XbmTitle);
        return nullptr;
    }
    SetInfoText(info->fileName, "%s", path);
    SetInfoText(info->formatLine, "X11 Bitmap, (%d bytes)", (int)src.fileSize);
    SetInfoText(info->sizeLine, "%lld x %lld", (long long)w, (long long)h);
    uchar* pixels = AllocImageBuffer(w, h, 1);
    if (!pixels) {
        CloseByteSource(&src);
        r.Fail(BufferFailure(w, h)).Titled("Couldn't get enough memory in X11 file opening", "BMP Error");
        return nullptr;
    }
    int iw = (int)w, ih = (int)h;
    red[0] = green[0] = blue[0] = 255;
    red[1] = green[1] = blue[1] = 0;
    int digits = DigitsPerValue(&src);
    int bitsPerValue = digits * 4;
    bool truncated = false;
    bool more = true;  // another "0x" was found
    for (int i = 0; i < ih && !truncated; i++) {
        uchar* dst = pixels + (int64_t)(ih - 1 - i) * iw;
        int byte = 0;
        for (int x = 0; x < iw; x++) {
            if (x % bitsPerValue == 0) {
                byte = more ? ReadHexDigits(&src, digits) : -1;
                if (byte < 0) {
                    truncated = true;
                    break;
                }
                more = SkipToHexPrefix(&src);
            }
            dst[x] = (uchar)(byte & 1);
            byte >>= 1;
        }
    }
    CloseByteSource(&src);
    if (truncated) {
        FreeImageBuffer(pixels);
        r.Titled("The file would appear to be truncated.", XbmTitle);
        return nullptr;
    }
    *width = iw;
    *height = ih;
    return pixels;
}

FormatResult LoadXBM(const char* path, OwnedPicture* p, ImageInfo* info, const ReadOptions& options) {
    FormatResult r;
    Colormap& m = p->colormap;
    uchar* pixels = ReadXbmFile(path, &p->width, &p->height, m.red, m.green, m.blue, info, options, r);
    TakeReaderPixels(pixels, p, &r);
    p->colorCount = 2;  // an X11 bitmap always has two colours
    return r;
}

static int WriteXbmFile(const uchar* pixels, int width, int height, const char* path, FormatResult& r) {
    // The name: the file name without directory and extension.
    const char* base = path;
    for (const char* p = path; *p; p++)
        if (*p == '\\' || *p == '/') base = p + 1;
    char name[256];
    snprintf(name, sizeof name, "%s", base);
    char* dot = strrchr(name, '.');
    if (dot) *dot = 0;

    FILE* f = OpenOutputFile(path);
    if (!f) {
        r.Fail(FormatCode::CannotOpen).Titled("Couldn't open save file", "X11 Bitmap Write Error");
        return 1;
    }
    std::unique_ptr<ByteSink> sinkHolder(new (std::nothrow) ByteSink);
    if (!sinkHolder) {
        CloseOutputFile(f, false);
        r.Fail(FormatCode::OutOfMemory).Titled("Couldn't write save file", "X11 Bitmap Write Error");
        return 1;
    }
    ByteSink* sink = sinkHolder.get();
    InitByteSink(sink, f);
    WriteSinkText(sink, "#define %s_width %d\n#define %s_height %d\nstatic char %s_bits[] = {\n ", name, width, name,
                  height, name);
    static const char hex[] = "0123456789abcdef";
    int64_t bytesLeft = (int64_t)height * ((width + 7) / 8);
    int column = 1;
    for (int y = 0; y < height && !sink->failed; y++) {
        const uchar* row = pixels + (int64_t)y * width;
        for (int x = 0; x < width; x += 8) {
            int n = width - x < 8 ? width - x : 8;
            int byte = 0;
            for (int j = 0; j < n; j++)
                if (row[x + j]) byte |= 1 << j;
            // White pixels were collected as 1 bits; inverted, black ones are.
            byte = ~byte & 0xFF;
            char text[5] = {'0', 'x', hex[byte >> 4], hex[byte & 15], ','};
            bool last = --bytesLeft == 0;
            WriteSinkBytes(sink, text, last ? 4 : 5);
            if (last) break;
            column += 5;
            if (column > 72) {
                WriteSinkBytes(sink, "\n ", 2);
                column = 1;
            }
        }
    }
    WriteSinkText(sink, "};\n");
    bool ok = FinishByteSink(sink);
    if (CloseOutputFile(f, ok) != 0) ok = false;
    if (!ok) {
        r.Titled("Couldn't write save file", "X11 Bitmap Write Error");
        return 1;
    }
    return 0;
}

FormatResult writeXBM(const uchar* pixels, int width, int height, const char* path) {
    FormatResult r;
    return WriterResult(WriteXbmFile(pixels, width, height, path, r), r);
}
