// PBM, PGM and PPM reader (P1 to P6) and writer (ASCII or raw, the kind
// following the colour style).
#include <cstring>
#include "formats/bytesource.h"
#include "formats/formats.h"
#include "imageops/parallel.h"

namespace {

const char* const TruncatedNote = "File appears to be truncated.";
// Numbers are capped here so that a 20-digit field cannot overflow; any
// capped size is far beyond the image limit and refused as such.
const int64_t NumberCap = (int64_t)1 << 40;

struct PnmReader {
    ByteSource* src;
    int64_t values;  // numbers or P1 pixels ended by a separator
    bool garbage;
    StatusFn progress;  // progress texts row by row; null: none
};

inline bool IsSeparator(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ','; }

void SkipComment(ByteSource* s) {
    int c;
    do c = ReadByte(s);
    while (c >= 0 && c != '\n');
}

// Skips separators, comments and (flagging them) other characters up to
// the first digit; -1 at the end of the file.
int NextDigit(PnmReader* p) {
    for (;;) {
        int c = ReadByte(p->src);
        if (c < 0) return -1;
        if (c >= '0' && c <= '9') return c;
        if (c == '#')
            SkipComment(p->src);
        else if (!IsSeparator(c))
            p->garbage = true;
    }
}

int64_t ReadNumber(PnmReader* p) {
    int c = NextDigit(p);
    if (c < 0) return 0;
    int64_t v = 0;
    for (;;) {
        if (v < NumberCap) v = v * 10 + (c - '0');
        c = ReadByte(p->src);
        if (c < 0) return v;
        if (c < '0' || c > '9') break;
    }
    p->values++;
    return v;
}

// A P1 pixel: "0" or "1", separators optional.
int ReadBitChar(PnmReader* p) {
    for (;;) {
        int c = ReadByte(p->src);
        if (c < 0) return 0;
        if (c == '0' || c == '1') {
            p->values++;
            return c - '0';
        }
        if (c == '#')
            SkipComment(p->src);
        else if (!IsSeparator(c))
            p->garbage = true;
    }
}

// Eight pixels of each byte of a raw PBM row, in memory order, as 0 for
// white and 1 for black and the other way round.
struct BitUnpacker {
    uint64_t pixels[2][256];

    BitUnpacker() {
        for (int b = 0; b < 256; b++) {
            uint8_t on[8], off[8];
            for (int i = 0; i < 8; i++) on[i] = (uint8_t)(b >> (7 - i) & 1), off[i] = (uint8_t)(on[i] ^ 1);
            memcpy(&pixels[0][b], on, 8);
            memcpy(&pixels[1][b], off, 8);
        }
    }
};

const BitUnpacker& TheBitUnpacker() {
    static const BitUnpacker table;
    return table;
}

void UnpackBitRow(const uchar* bits, int width, const uint64_t* table, uchar* dst) {
    const int whole = width / 8;
    for (int i = 0; i < whole; i++) memcpy(dst + 8 * i, &table[bits[i]], 8);
    if (width % 8) {
        uint64_t last = table[bits[whole]];
        memcpy(dst + 8 * whole, &last, (size_t)(width % 8));
    }
}

// Set bits of a word, counted in place (the processor's own count is not
// part of the baseline instruction set).
inline int BitsSet(uint64_t w) {
    w -= w >> 1 & 0x5555555555555555ull;
    w = (w & 0x3333333333333333ull) + (w >> 2 & 0x3333333333333333ull);
    w = (w + (w >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return (int)((w * 0x0101010101010101ull) >> 56);
}

// Black pixels of a row: its set bits, those past the width left out.
int64_t BlackPixels(const uchar* bits, int width) {
    const size_t whole = (size_t)width / 8;
    int64_t n = 0;
    size_t i = 0;
    for (; i + 8 <= whole; i += 8) {
        uint64_t w;
        memcpy(&w, bits + i, 8);
        n += BitsSet(w);
    }
    for (; i < whole; i++) n += BitsSet(bits[i]);
    if (width % 8) n += BitsSet(bits[whole] & (0xFF00u >> (width % 8)) & 0xFF);
    return n;
}

// The packed rows are read whole and their black pixels counted, then
// unpacked into the picture with the more common colour (white on a tie)
// as index 0: the order the colour map is given after loading, so the
// pixels need no second pass. A truncated file's missing rows are white.
//
// The packed rows are kept in the picture itself, each in the slot of
// rowBytes at the start of the picture row it becomes (row r, counted
// from the bottom, at r * rowBytes). A picture row covers only slots of
// the rows above it, so the rows are unpacked from the top down, each
// from a copy of its slot (line: room for it); the rows that lie past
// every slot go first, side by side on threads for a large picture.
bool ReadP4(ByteSource* s, StatusFn progress, uchar* line, uchar* pixels, int width, int height, uchar* red,
            uchar* green, uchar* blue) {
    const size_t rowBytes = ((size_t)width + 7) / 8;
    bool truncated = false;
    int64_t black = 0;
    for (int i = 0; i < height; i++) {
        ShowRowProgress(progress, "PBM %d%% read.", i, height);
        uchar* slot = pixels + (size_t)(height - 1 - i) * rowBytes;
        size_t got = truncated ? 0 : ReadBytes(s, slot, rowBytes);
        if (got < rowBytes) {
            memset(slot + got, 0, rowBytes - got);
            truncated = true;
        }
        black += BlackPixels(slot, width);
    }
    const int64_t white = (int64_t)width * height - black;
    const bool blackFirst = black > white;
    const uint64_t* table = TheBitUnpacker().pixels[blackFirst];
    auto unpack = [&](int r) {
        memcpy(line, pixels + (size_t)r * rowBytes, rowBytes);
        UnpackBitRow(line, width, table, pixels + (size_t)r * width);
    };
    // The first row whose pixels start past the last slot.
    const int clear = (int)((rowBytes * (size_t)height + (size_t)width - 1) / (size_t)width);
    if (clear < height)
        ParallelRows(height - clear, (int64_t)width * (height - clear), [&](int first, int end) {
            for (int r = clear + first; r < clear + end; r++)
                UnpackBitRow(pixels + (size_t)r * rowBytes, width, table, pixels + (size_t)r * width);
        });
    for (int r = clear - 1; r >= 0; r--) unpack(r);
    // As the ordering leaves them: a colour no pixel has gives its place
    // to the other one.
    const uchar first = blackFirst ? 0 : 255, second = blackFirst && white > 0 ? 255 : 0;
    red[0] = green[0] = blue[0] = first;
    red[1] = green[1] = blue[1] = second;
    return truncated;
}

bool ReadP1(PnmReader* p, uchar* pixels, int width, int height) {
    for (int i = 0; i < height; i++) {
        ShowRowProgress(p->progress, "PBM %d%% read.", i, height);
        uchar* dst = pixels + (int64_t)(height - 1 - i) * width;
        for (int x = 0; x < width && !p->src->hitEnd; x++) dst[x] = (uchar)ReadBitChar(p);
    }
    return p->values != (int64_t)width * height;
}

// Raw samples of one or two bytes (maximum above 255), most significant
// byte first; a missing sample is 0. Returns the samples read.
int64_t ReadRawSamples(ByteSource* s, uchar* line, int64_t count, bool wide, int64_t* out) {
    int64_t bytes = count * (wide ? 2 : 1);
    int64_t got = (int64_t)ReadBytes(s, line, (size_t)bytes);
    memset(line + got, 0, (size_t)(bytes - got));
    if (wide)
        for (int64_t k = 0; k < count; k++) out[k] = (int64_t)line[2 * k] << 8 | line[2 * k + 1];
    else
        for (int64_t k = 0; k < count; k++) out[k] = line[k];
    return wide ? got / 2 : got;
}

// Grey: samples above the maximum are taken as the maximum. line and
// samples: room for a row's bytes and values (RowBuffers).
bool ReadGreyRows(PnmReader* p, bool raw, int64_t maxval, uchar* line, int64_t* samples, uchar* pixels, int width,
                  int height) {
    int shift = 0;
    int64_t top = maxval;
    while (top >= 256) {
        top >>= 1;
        shift++;
    }
    bool wide = maxval > 255;
    int64_t count = 0;
    for (int i = 0; i < height; i++) {
        ShowRowProgress(p->progress, "PGM %d%% read.", i, height);
        uchar* dst = pixels + (int64_t)(height - 1 - i) * width;
        if (raw && maxval == 255) {
            count += (int64_t)ReadBytes(p->src, dst, (size_t)width);
            continue;
        }
        if (raw) {
            count += ReadRawSamples(p->src, line, width, wide, samples);
        } else {
            for (int x = 0; x < width; x++) samples[x] = p->src->hitEnd ? 0 : ReadNumber(p) >> shift;
        }
        for (int x = 0; x < width; x++) {
            int64_t v = raw ? samples[x] >> shift : samples[x];
            dst[x] = (uchar)(v > top ? top : v);
        }
    }
    if (!raw) count = p->values;
    return count != (int64_t)width * height;
}

// Colour: components are brought to 0..255, those above the maximum to 255.
bool ReadColorRows(PnmReader* p, bool raw, int64_t maxval, uchar* line, int64_t* samples, uchar* rgb, int width,
                   int height) {
    bool wide = maxval > 255;
    int64_t rowValues = (int64_t)width * 3;
    int64_t count = 0;
    for (int i = 0; i < height; i++) {
        ShowRowProgress(p->progress, "PPM %d%% read.", i, height);
        uchar* dst = rgb + (int64_t)(height - 1 - i) * rowValues;
        if (raw && maxval == 255) {
            // The common case needs no conversion: straight into the row.
            count += (int64_t)ReadBytes(p->src, dst, (size_t)rowValues);
            continue;
        }
        if (raw) {
            count += ReadRawSamples(p->src, line, rowValues, wide, samples);
        } else {
            for (int64_t x = 0; x < rowValues; x++) {
                int64_t v = p->src->hitEnd ? 0 : ReadNumber(p);
                samples[x] = v > maxval ? maxval : v;
            }
        }
        if (maxval == 255) {
            for (int64_t x = 0; x < rowValues; x++) dst[x] = (uchar)samples[x];
        } else {
            for (int64_t x = 0; x < rowValues; x++) {
                int64_t v = samples[x] > maxval ? maxval : samples[x];
                dst[x] = (uchar)((int64_t)v * 255 / maxval);
            }
        }
    }
    if (!raw) count = p->values;
    return count != rowValues * height;
}

}  // namespace

static uchar* ReadPnmFile(const char* path, int* width, int* height, uchar* red, uchar* green, uchar* blue,
                          ImageInfo* info, const ReadOptions& options, FormatResult& r) {
    SetInfoText(info->fileName, "%s", BaseName(path));
    ByteSource src;
    if (!OpenByteSource(&src, path)) {
        r.Fail(FormatCode::CannotOpen);
        return nullptr;
    }
    int c0 = ReadByte(&src), c1 = ReadByte(&src);
    if (c0 != 'P' || c1 < '1' || c1 > '6') {
        CloseByteSource(&src);
        r.Titled("unknown format", "PPM Error");
        return nullptr;
    }
    int magic = c1 - '0';
    bool raw = magic >= 4;
    int kind = (magic - 1) % 3;  // 0 PBM, 1 PGM, 2 PPM
    PnmReader p = {&src, 0, false, options.progress};
    int64_t w = ReadNumber(&p), h = ReadNumber(&p);
    int64_t maxval = kind == 0 ? 1 : ReadNumber(&p);
    if (maxval < 1 || p.garbage) {
        CloseByteSource(&src);
        r.Titled("Garbage characters in header.", "PPM Error");
        return nullptr;
    }
    p.values = 0;

    static const char* const memoryText[3] = {"Couldn't get enough memory in PBM file opening",
                                              "Couldn't get enough memory in PGM file opening",
                                              "Couldn't get enough memory in PPM file opening"};
    static const char* const memoryTitle[3] = {"PBM Error", "PGM Error", "PPM Error"};
    uchar* buffer = AllocImageBuffer(w, h, kind == 2 ? 3 : 1);
    if (!buffer) {
        CloseByteSource(&src);
        r.Fail(BufferFailure(w, h)).Titled(memoryText[kind], memoryTitle[kind]);
        return nullptr;
    }
    int iw = (int)w, ih = (int)h;
    SetInfoText(info->sizeLine, "%d x %d", iw, ih);
    SetInfoText(info->formatLine, "PBM, %s.  (%ld bytes)", raw ? "raw" : "ascii", (long)src.fileSize);

    // A row's bytes (two per value) and values, for the widest kind.
    auto line = NewWorkBuffer<uchar>((size_t)iw * 6);
    auto samples = NewWorkBuffer<int64_t>((size_t)iw * 3);
    if (!line || !samples) {
        CloseByteSource(&src);
        FreeImageBuffer(buffer);
        r.Fail(FormatCode::OutOfMemory).Titled(memoryText[kind], memoryTitle[kind]);
        return nullptr;
    }
    bool truncated;
    if (kind == 0 && raw)
        truncated = ReadP4(&src, options.progress, line.get(), buffer, iw, ih, red, green, blue);
    else if (kind == 0)
        truncated = ReadP1(&p, buffer, iw, ih);
    else if (kind == 1)
        truncated = ReadGreyRows(&p, raw, maxval, line.get(), samples.get(), buffer, iw, ih);
    else
        truncated = ReadColorRows(&p, raw, maxval, line.get(), samples.get(), buffer, iw, ih);
    CloseByteSource(&src);
    if (p.garbage) {
        FreeImageBuffer(buffer);
        r.Titled("Garbage characters in image data.", "PPM Error");
        return nullptr;
    }
    if (truncated) SetInfoText(info->noteLine, "%s", TruncatedNote);

    if (kind == 0) {
        if (!raw) {  // raw rows came with their map
            red[0] = green[0] = blue[0] = 255;
            red[1] = green[1] = blue[1] = 0;
        }
    } else if (kind == 1) {
        int64_t top = maxval;
        while (top >= 256) top >>= 1;
        for (int x = 0; x <= top; x++) red[x] = green[x] = blue[x] = (uchar)(x * 255 / top);
    } else {
        buffer = QuantizeReaderRGB(buffer, iw, ih, red, green, blue, QUANT_NOTBAD, options.quantizeMethod, options.status, "PPM Quantizing colors, takes awhile");
        if (!buffer) {
            r.Fail(FormatCode::OutOfMemory).Titled(memoryText[2], memoryTitle[2]);
            return nullptr;
        }
    }
    *width = iw;
    *height = ih;
    return buffer;
}

FormatResult LoadPBM(const char* path, OwnedPicture* p, ImageInfo* info, const ReadOptions& options) {
    FormatResult r;
    Colormap& m = p->colormap;
    uchar* pixels = ReadPnmFile(path, &p->width, &p->height, m.red, m.green, m.blue, info, options, r);
    TakeReaderPixels(pixels, p, &r);
    return r;
}

namespace {

// "%3d " of every byte value, for the ASCII forms.
struct DecimalTable {
    char text[256][4];
};

void FillDecimalTable(DecimalTable* t) {
    for (int v = 0; v < 256; v++) {
        char tmp[8];
        snprintf(tmp, sizeof tmp, "%3d ", v);
        memcpy(t->text[v], tmp, 4);
    }
}

// Raw samples go out a row at a time through a table of each index's bytes.
// line: room for a row of the file.
void WriteRawRows(ByteSink* k, uchar* line, const uchar* pixels, int width, int height, const uchar (*bytes)[3],
                  int perPixel) {
    for (int y = 0; y < height && !k->failed; y++) {
        const uchar* row = pixels + (int64_t)y * width;
        uchar* o = line;
        if (perPixel == 1)
            for (int x = 0; x < width; x++) *o++ = bytes[row[x]][0];
        else
            for (int x = 0; x < width; x++, o += 3) memcpy(o, bytes[row[x]], 3);
        WriteSinkBytes(k, line, (size_t)width * perPixel);
    }
}

// ASCII samples through the table of their "%3d " texts: colour has a line
// break after every 5 pixels, grey after every 17 values.
void WriteAsciiSamples(ByteSink* k, const uchar* pixels, int64_t count, const uchar (*bytes)[3], int perPixel) {
    DecimalTable dec;
    FillDecimalTable(&dec);
    int perLine = perPixel == 3 ? 5 : 17;
    for (int64_t i = 0; i < count && !k->failed; i++) {
        const uchar* b = bytes[pixels[i]];
        for (int c = 0; c < perPixel; c++) WriteSinkBytes(k, dec.text[b[c]], 4);
        if ((i + 1) % perLine == 0) WriteSinkByte(k, '\n');
    }
}

void WriteBitPixels(ByteSink* k, const uchar* pixels, int width, int height, const bool black[256], bool raw) {
    int64_t n = 0;
    for (int y = 0; y < height && !k->failed; y++) {
        const uchar* row = pixels + (int64_t)y * width;
        if (raw) {
            int x = 0;
            for (; x + 8 <= width; x += 8) {
                int byte = 0;
                for (int j = 0; j < 8; j++) byte = byte << 1 | black[row[x + j]];
                WriteSinkByte(k, byte);
            }
            if (x < width) {
                // Black pixels are 1 bits; the spare low bits are 1.
                int byte = 0, bits = width - x;
                for (int j = 0; j < bits; j++) byte = byte << 1 | !black[row[x + j]];
                WriteSinkByte(k, ~(byte << (8 - bits)) & 0xFF);
            }
        } else {
            for (int x = 0; x < width; x++) {
                WriteSinkBytes(k, black[row[x]] ? "1 " : "0 ", 2);
                if (++n % 35 == 0) WriteSinkByte(k, '\n');
            }
        }
    }
}

}  // namespace

static int WritePnmFile(const char* path, const uchar* pixels, int width, int height, const uchar* red,
                        const uchar* green, const uchar* blue, int colorCount, int colorMode, int raw,
                        FormatResult& r) {
    if (colorMode == COLOR_FULL) {
        bool grey = true;
        for (int i = 0; i < colorCount && i < 256; i++)
            if (red[i] != green[i] || green[i] != blue[i]) grey = false;
        if (grey) colorMode = COLOR_GREY;
    }
    int magic = (colorMode == COLOR_GREY ? 2 : colorMode == COLOR_BW ? 1 : 3) + (raw ? 3 : 0);
    FILE* f = OpenOutputFile(path);
    if (!f) {
        r.Fail(FormatCode::CannotOpen).Titled("Couldn't open save file", "PBM Write Error");
        return 1;
    }
    std::unique_ptr<ByteSink> sink(new (std::nothrow) ByteSink);
    auto line = NewWorkBuffer<uchar>((size_t)width * 3);
    if (!sink || !line) {
        CloseOutputFile(f, false);
        r.Fail(FormatCode::OutOfMemory).Titled("Couldn't write save file", "PBM Write Error");
        return 1;
    }
    InitByteSink(sink.get(), f);
    WriteSinkText(sink.get(), "P%d\n# created by Pixoran\n%d %d\n", magic, width, height);
    if (magic != 1 && magic != 4) WriteSinkText(sink.get(), "255\n");
    uchar bytes[256][3];  // the samples of each index: grey, or red, green, blue
    for (int i = 0; i < 256; i++) {
        bytes[i][0] = colorMode == COLOR_GREY ? (uchar)GreyOf(red[i], green[i], blue[i]) : red[i];
        bytes[i][1] = green[i];
        bytes[i][2] = blue[i];
    }
    int perPixel = colorMode == COLOR_GREY ? 1 : 3;
    if (colorMode == COLOR_BW) {
        bool black[256];
        BlackEntries(red, green, blue, colorCount, black);
        WriteBitPixels(sink.get(), pixels, width, height, black, raw);
    } else if (raw) {
        WriteRawRows(sink.get(), line.get(), pixels, width, height, bytes, perPixel);
    } else {
        WriteAsciiSamples(sink.get(), pixels, (int64_t)width * height, bytes, perPixel);
    }
    bool ok = FinishByteSink(sink.get());
    if (CloseOutputFile(f, ok) != 0) ok = false;
    if (!ok) {
        r.Titled("Couldn't write save file", "PBM Write Error");
        return 1;
    }
    return 0;
}

FormatResult writePBM(const char* path, const uchar* pixels, int width, int height, const uchar* red,
                      const uchar* green, const uchar* blue, int colorCount, int colorMode, int raw) {
    FormatResult r;
    return WriterResult(WritePnmFile(path, pixels, width, height, red, green, blue, colorCount, colorMode, raw, r), r);
}
