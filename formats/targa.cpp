// Targa reader (colour-mapped, true-colour and grey; raw or run-length;
// 8, 15, 16, 24 and 32 bits) and writer (24-bit colour or 8-bit grey, raw or
// run-length).
#include <cstring>
#include "formats/bytesource.h"
#include "formats/formats.h"

namespace {

// Decodes Targa files into a bottom-row-first RGB image that is then quantized to indices, and
// writes indexed pictures as grey or 24-bit files. The reader consumes its source in order: header
// and identification bytes, colour map, pixel data. TargaReader carries the packet state between
// rows, and colour-map lookup happens as each value is read, so the row code deals in RGB alone.
// Grey and mapped pictures take the same RGB route. The writer resolves the palette once into a
// table of output bytes, which both the raw and the run-length path copy from.
const char* const TargaTitle = "Targa Error";
const char* const TruncatedText = "Targa error, reached EOF unexpectedly";
// Bounds both the map loader in ReadTargaFile and the lookup in ReadPixel; 16-bit indices can
// exceed it, so both checks are needed.
const int MapTableSize = 16384;

struct TargaHeader {
    int idLength, mapType, imageType, mapOrigin, mapLength, mapEntrySize;
    int width, height, bitsPerPixel, descriptor;
};

struct Rgb {
    uchar r, g, b;
};

// One instance serves the whole picture. packetLeft must start at 0 so that the first run-length
// row reads a packet byte, and it must not be reset between rows.
struct TargaReader {
    ByteSource* src;
    int bits;        // bits per pixel of the data
    bool mapped;
    const Rgb* map;  // MapTableSize entries when mapped
    int packetLeft;  // pixels left in the current run-length packet
    bool packetIsRun;
    Rgb runColor;
};

bool ValidPixelSize(int bits) { return bits == 8 || bits == 15 || bits == 16 || bits == 24 || bits == 32; }

// Also serves as the list of supported image types: CheckTargaHeader refuses a type that yields
// nullptr. Each pattern must take exactly one int, the file size.
const char* FormatLineFor(int type) {
    switch (type) {
    case 1: return "Cmap Targa, (%d bytes)";
    case 2: return "Targa , (%d bytes)";
    case 3: return "Gscale Targa, (%d bytes)";
    case 9: return "Cmap Tga, RLE, (%d bytes)";
    case 10: return "Targa, RLE, (%d bytes)";
    case 11: return "Gscale Tga, RLE, (%d bytes)";
    default: return nullptr;
    }
}

// Five-bit components brought to 0..255.
inline uchar Expand5(int v) { return (uchar)((v * 255 + 15) / 31); }

// Reads the header byte by byte; false at the first missing byte.
bool ReadTargaHeader(ByteSource* s, TargaHeader* h) {
    uchar b[18];
    for (int i = 0; i < 18; i++) {
        int c = ReadByte(s);
        if (c < 0) return false;
        b[i] = (uchar)c;
    }
    h->idLength = b[0];
    h->mapType = b[1];
    h->imageType = b[2];
    // Two-byte fields are little-endian: the bytes 2C 01 (hex) give 300.
    h->mapOrigin = b[3] | b[4] << 8;
    h->mapLength = b[5] | b[6] << 8;
    h->mapEntrySize = b[7];
    h->width = b[12] | b[13] << 8;
    h->height = b[14] | b[15] << 8;
    h->bitsPerPixel = b[16];
    h->descriptor = b[17];
    // The identification text is skipped so that the source stands at the colour map, or at the
    // pixels when there is none.
    for (int i = 0; i < h->idLength; i++)
        if (ReadByte(s) < 0) return false;
    return true;
}

// One pixel or map entry of the given size: its colour and, for mapped
// data, its index. False at the end of the data.
bool ReadTargaValue(ByteSource* s, int bits, Rgb* color, int* index) {
    int b0 = ReadByte(s);
    if (b0 < 0) return false;
    // One byte serves as grey level or as index; the caller picks which result it uses.
    if (bits == 8) {
        *color = {(uchar)b0, (uchar)b0, (uchar)b0};
        *index = b0;
        return true;
    }
    int b1 = ReadByte(s);
    if (b1 < 0) return false;
    // The two bytes, high one first, hold xRRRRRGG GGGBBBBB, and the top bit is ignored. For b1 =
    // 0x7C and b0 = 0x1F the colour is 255, 0, 255 and the index 31775.
    if (bits == 15 || bits == 16) {
        *color = {Expand5((b1 >> 2) & 31), Expand5(((b1 & 3) << 3) | (b0 >> 5)), Expand5(b0 & 31)};
        *index = b1 * 256 + b0;
        return true;
    }
    int b2 = ReadByte(s);
    if (b2 < 0) return false;
    // The fourth byte is consumed to stay aligned with the next pixel, but its value is dropped.
    if (bits == 32 && ReadByte(s) < 0) return false;
    *color = {(uchar)b2, (uchar)b1, (uchar)b0};
    *index = 0;
    return true;
}

bool ReadPixel(TargaReader* t, Rgb* out) {
    int index;
    if (!ReadTargaValue(t->src, t->bits, out, &index)) return false;
    // For mapped data the colour decoded from the raw value is replaced by the map entry, so
    // callers never see an index.
    if (t->mapped) {
        // Indices beyond the table are black.
        static const Rgb black = {0, 0, 0};
        *out = index < MapTableSize ? t->map[index] : black;
    }
    return true;
}

// Raw 24-bit pixels are converted in bulk, the common large case.
bool ReadRawBGR(ByteSource* s, uchar* dst, int count) {
    size_t bytes = (size_t)count * 3;
    if (ReadBytes(s, dst, bytes) != bytes) return false;
    // The file stores blue, green, red; swapping the outer two bytes in place gives RGB.
    for (size_t i = 0; i < bytes; i += 3) {
        uchar t = dst[i];
        dst[i] = dst[i + 2];
        dst[i + 2] = t;
    }
    return true;
}

bool ReadRawPixels(TargaReader* t, uchar* dst, int count) {
    // Mapped 24-bit data must not take this path, since its values still need the map lookup in
    // ReadPixel.
    if (!t->mapped && t->bits == 24) return ReadRawBGR(t->src, dst, count);
    for (int x = 0; x < count; x++, dst += 3) {
        Rgb c;
        if (!ReadPixel(t, &c)) return false;
        dst[0] = c.r;
        dst[1] = c.g;
        dst[2] = c.b;
    }
    return true;
}

// Run-length rows: a packet's pixels are handled together; packets may
// run on into the next row.
bool ReadRunLengthRow(TargaReader* t, uchar* dst, int width) {
    for (int x = 0; x < width;) {
        if (t->packetLeft == 0) {
            int b = ReadByte(t->src);
            if (b < 0) return false;
            t->packetIsRun = (b & 0x80) != 0;
            // The packet byte gives 1 to 128 pixels in both forms: 0x83 is a run of 131 - 127 = 4,
            // and 0x02 is three separate pixels.
            t->packetLeft = t->packetIsRun ? b - 127 : b + 1;
            // A run stores its colour once, right after the packet byte. Keeping it in the reader
            // lets the next row go on with the same run.
            if (t->packetIsRun && !ReadPixel(t, &t->runColor)) return false;
        }
        // Clips the packet to the row. With 10 pixels left in the packet and 4 in the row, 4 are
        // written now and 6 wait for the next call.
        int n = t->packetLeft < width - x ? t->packetLeft : width - x;
        uchar* out = dst + (size_t)x * 3;
        if (t->packetIsRun) {
            for (int i = 0; i < n; i++, out += 3) {
                out[0] = t->runColor.r;
                out[1] = t->runColor.g;
                out[2] = t->runColor.b;
            }
        } else if (!ReadRawPixels(t, out, n)) {
            return false;
        }
        t->packetLeft -= n;
        x += n;
    }
    return true;
}

bool ReadTargaRow(TargaReader* t, bool runLength, uchar* dst, int width) {
    return runLength ? ReadRunLengthRow(t, dst, width) : ReadRawPixels(t, dst, width);
}

// Checks the header; shows the titled box and returns false when refused.
bool CheckTargaHeader(const TargaHeader* h, FormatResult& r) {
    char text[128];
    int type = h->imageType;
    if (!FormatLineFor(type)) {
        r.Fail(FormatCode::Unsupported);
        snprintf(text, sizeof text, "unknown Targa image type %d", type);
    } else if (type == 1 || type == 9) {
        if (h->mapType != 1)
            snprintf(text, sizeof text, "Mapped image (type %d) with color map type != 1", type);
        else if (!ValidPixelSize(h->mapEntrySize))
            snprintf(text, sizeof text, "Unknown colormap pixel size - %d", h->mapEntrySize);
        else if (!ValidPixelSize(h->bitsPerPixel))
            snprintf(text, sizeof text, "Unknown pixel size - %d", h->bitsPerPixel);
        else
            return true;
    } else if (!ValidPixelSize(h->bitsPerPixel)) {
        snprintf(text, sizeof text, "Unknown pixel size - %d", h->bitsPerPixel);
    } else if (h->mapType != 0 && h->mapLength > 0 && !ValidPixelSize(h->mapEntrySize)) {
        // A true-colour or grey file may carry a map too. Its entries are read just to get past
        // them, so their size has to be known; a map of length 0 passes with whatever entry size
        // it states.
        snprintf(text, sizeof text, "Unknown colormap pixel size - %d", h->mapEntrySize);
    } else {
        return true;
    }
    // Reached only by refusals, with text filled in by one of the branches above; each accepted
    // case has already returned.
    r.Titled(text, TargaTitle);
    return false;
}

// Decodes every row into rgb, bottom row first. False at the end of data.
bool ReadTargaRows(TargaReader* t, const TargaHeader* h, uchar* rgb, StatusFn progress) {
    int width = h->width, height = h->height;
    // Run-length types are the raw types plus 8, so 9, 10 and 11 are the packed forms of 1, 2 and
    // 3.
    bool runLength = h->imageType >= 9;
    bool topLeft = (h->descriptor & 0x20) != 0;
    int interleave = (h->descriptor >> 6) & 3;
    int step = interleave == 2 ? 4 : interleave == 1 ? 2 : 1;
    int trueRow = 0, baseRow = 0;
    for (int row = 0; row < height; row++) {
        ShowRowProgress(progress, "Targa %d%% read.", row, height);
        // The buffer holds the bottom row first, so a file that starts at the top has its row 0
        // stored last.
        int dstRow = topLeft ? height - 1 - trueRow : trueRow;
        if (!ReadTargaRow(t, runLength, rgb + (int64_t)dstRow * width * 3, width)) return false;
        trueRow += step;
        // Past the end, the next pass starts one row further on. For height 5 and step 2 the rows
        // arrive as 0, 2, 4, 1, 3; each row is filled exactly once.
        if (trueRow >= height) {
            baseRow++;
            trueRow = baseRow;
        }
    }
    return true;
}

}  // namespace

static uchar* ReadTargaFile(const char* path, int* width, int* height, uchar* red, uchar* green, uchar* blue,
                            int* colorCount, ImageInfo* info, const ReadOptions& options, FormatResult& r) {
    ByteSource src;
    if (!OpenByteSource(&src, path)) {
        r.Fail(FormatCode::CannotOpen);
        return nullptr;
    }
    SetInfoText(info->fileName, "%s", path);
    TargaHeader h;
    if (!ReadTargaHeader(&src, &h)) {
        CloseByteSource(&src);
        r.Titled(TruncatedText, TargaTitle);
        return nullptr;
    }
    if (!CheckTargaHeader(&h, r)) {
        CloseByteSource(&src);
        return nullptr;
    }
    SetInfoText(info->formatLine, FormatLineFor(h.imageType), (int)src.fileSize);

    auto mapBuffer = NewWorkBuffer<Rgb>(MapTableSize);
    if (!mapBuffer) {
        CloseByteSource(&src);
        r.Fail(FormatCode::OutOfMemory).Titled("Not enough memory for Targa read", "BMP Error");
        return nullptr;
    }
    Rgb* map = mapBuffer.get();
    // The map is read whatever the image type, because its bytes lie between the header and the
    // pixels.
    if (h.mapType != 0) {
        int top = h.mapOrigin + h.mapLength + 1;
        // Checked before the loop writes to the table. Origin plus length may be 16382 at most, so
        // the highest index written is 16381.
        if (top >= MapTableSize) {
            char text[64];
            snprintf(text, sizeof text, "Too many colors - %d in image", top);
            CloseByteSource(&src);
            r.Titled(text, TargaTitle);
            return nullptr;
        }
        // Entries are stored from mapOrigin on, so pixel values index the table directly: origin
        // 16 and length 4 fill entries 16 to 19.
        for (int i = h.mapOrigin; i < h.mapOrigin + h.mapLength; i++) {
            int unused;
            if (!ReadTargaValue(&src, h.mapEntrySize, &map[i], &unused)) {
                    CloseByteSource(&src);
                r.Titled(TruncatedText, TargaTitle);
                return nullptr;
            }
        }
    }

    // Raw data shorter than the header promises ends at its first missing
    // byte anyway; finding out first spares the picture's allocation.
    bool raw = h.imageType < 9;
    // Bits are rounded up to whole bytes, so 15-bit pixels count as 2. The 64-bit product is
    // needed because 65535 x 65535 pixels overflow an int.
    int64_t dataBytes = (int64_t)h.width * h.height * ((h.bitsPerPixel + 7) / 8);
    // Only raw data has a size known beforehand. The map has been read by now, so what remains in
    // the source is pixel data.
    if (raw && ImageSizeAllowed(h.width, h.height) && ByteSourceRemaining(&src) < dataBytes) {
        CloseByteSource(&src);
        r.Titled(TruncatedText, TargaTitle);
        return nullptr;
    }
    uchar* rgb = AllocImageBuffer(h.width, h.height, 3);
    if (!rgb) {
        CloseByteSource(&src);
        r.Fail(BufferFailure(h.width, h.height)).Titled("Not enough memory for Targa read", "BMP Error");
        return nullptr;
    }
    SetInfoText(info->sizeLine, "%d x %d", h.width, h.height);

    TargaReader t = {&src, h.bitsPerPixel, h.imageType == 1 || h.imageType == 9, map, 0, false, {0, 0, 0}};
    bool complete = ReadTargaRows(&t, &h, rgb, options.progress);
    CloseByteSource(&src);
    // Missing data rejects the whole picture, including rows already decoded, for raw and
    // run-length files alike.
    if (!complete) {
        FreeImageBuffer(rgb);
        r.Titled(TruncatedText, TargaTitle);
        return nullptr;
    }
    *colorCount = 256;
    // The RGB buffer is handed over here: it is neither used nor freed afterwards, even when the
    // result is null.
    uchar* pixels = QuantizeReaderRGB(rgb, h.width, h.height, red, green, blue, QUANT_NOTBAD, options.quantizeMethod, options.status, "Targa Quantizing colors, takes awhile");
    if (!pixels) {
        r.Fail(FormatCode::OutOfMemory).Titled("Not enough memory for Targa read", "BMP Error");
        return nullptr;
    }
    *width = h.width;
    *height = h.height;
    return pixels;
}

FormatResult LoadTarga(const char* path, OwnedPicture* p, ImageInfo* info, const ReadOptions& options) {
    FormatResult r;
    Colormap& m = p->colormap;
    uchar* pixels = ReadTargaFile(path, &p->width, &p->height, m.red, m.green, m.blue, &p->colorCount,
                                  info, options, r);
    TakeReaderPixels(pixels, p, &r);
    return r;
}

namespace {

// Appends one row's run-length packets: runs of up to 128 equal indices,
// and the stretches between them as raw packets of up to 128.
size_t EncodeTargaRow(const uchar* row, int width, const uchar (*colors)[3], int bytesPerPixel, uchar* out) {
    // Runs compare indices, not colours, so two entries of equal colour still break a run. In
    // grey, the indices 5 5 5 7 8 8 give a run byte 130 and a value, a raw byte 0 and a value,
    // then 129 and a value: 6 bytes.
    size_t n = 0;
    int x = 0;
    while (x < width) {
        int run = 1;
        while (x + run < width && run < 128 && row[x + run] == row[x]) run++;
        if (run >= 2) {
            // Run bytes go from 129 to 255, the inverse of the reader's b - 127.
            out[n++] = (uchar)(run + 127);
            memcpy(out + n, colors[row[x]], bytesPerPixel);
            n += bytesPerPixel;
            x += run;
            continue;
        }
        // A raw stretch ends where a run of two or more begins.
        int start = x, count = 0;
        while (x < width && count < 128) {
            if (x + 1 < width && row[x + 1] == row[x]) break;
            x++;
            count++;
        }
        // count is at least 1 here: the run test above has just shown that the next pixel differs
        // or the row ends. Hence the byte cannot go below 0.
        out[n++] = (uchar)(count - 1);
        for (int i = start; i < start + count; i++) {
            memcpy(out + n, colors[row[i]], bytesPerPixel);
            n += bytesPerPixel;
        }
    }
    return n;
}

}  // namespace

static int WriteTargaFile(const char* path, const uchar* pixels, int width, int height, const uchar* red,
                          const uchar* green, const uchar* blue, int colorCount, int rle, int colorMode,
                          FormatResult& r) {
    // Stays true when the first colorCount entries are all grey, so a colour picture that uses
    // only greys is also written as 8-bit. Later entries do not influence the choice.
    bool grey = true;
    uchar colors[256][3];  // the bytes each index is written as: B, G, R or the grey
    for (int i = 0; i < 256; i++) {
        // This r is the red component and hides the FormatResult of the same name within the loop.
        int r = red[i], g = green[i], b = blue[i];
        if (colorMode == COLOR_GREY) r = g = b = GreyOf(r, g, b);
        if (i < colorCount && (r != g || g != b)) grey = false;
        colors[i][0] = (uchar)b;
        colors[i][1] = (uchar)g;
        colors[i][2] = (uchar)r;
    }
    if (grey)
        for (int i = 0; i < 256; i++) colors[i][0] = colors[i][2];
    int type = (grey ? 3 : 2) + (rle ? 8 : 0);
    int bytesPerPixel = grey ? 1 : 3;

    FILE* f = OpenOutputFile(path);
    if (!f) {
        r.Fail(FormatCode::CannotOpen).Titled("Couldn't open save file", "Targa Write Error");
        return 1;
    }
    // Worst case of a row: one raw packet byte per 128 pixels.
    std::unique_ptr<ByteSink> sinkHolder(new (std::nothrow) ByteSink);
    // Each packet covers at least one pixel, so a row never needs more than bytesPerPixel + 1
    // bytes per pixel, even when short runs and single pixels alternate.
    auto lineBuffer = NewWorkBuffer<uchar>((size_t)width * (bytesPerPixel + 1) + 1);
    if (!sinkHolder || !lineBuffer) {
        CloseOutputFile(f, false);
        r.Fail(FormatCode::OutOfMemory).Titled("Couldn't write save file", "Targa Write Error");
        return 1;
    }
    ByteSink* sink = sinkHolder.get();
    uchar* line = lineBuffer.get();
    InitByteSink(sink, f);
    // The remaining bytes stay 0: no identification text, no map, and a descriptor that means
    // bottom row first without interleaving.
    uchar header[18] = {0, 0, (uchar)type};
    header[12] = (uchar)(width & 0xFF);
    header[13] = (uchar)(width >> 8);
    header[14] = (uchar)(height & 0xFF);
    header[15] = (uchar)(height >> 8);
    header[16] = (uchar)(grey ? 8 : 24);
    WriteSinkBytes(sink, header, sizeof header);

    for (int i = 0; i < height && !sink->failed; i++) {
        // The caller's picture starts with the top row, so rows are taken from the end to match
        // the descriptor.
        const uchar* row = pixels + (int64_t)(height - 1 - i) * width;
        size_t n;
        if (rle) {
            n = EncodeTargaRow(row, width, colors, bytesPerPixel, line);
        } else {
            n = (size_t)width * bytesPerPixel;
            uchar* o = line;
            if (bytesPerPixel == 1)
                for (int x = 0; x < width; x++) *o++ = colors[row[x]][0];
            else
                for (int x = 0; x < width; x++, o += 3) memcpy(o, colors[row[x]], 3);
        }
        WriteSinkBytes(sink, line, n);
    }
    // The sink must be finished before the file is closed, and its outcome is passed on to
    // CloseOutputFile. A failure while closing also turns the result into an error.
    bool ok = FinishByteSink(sink);
    if (CloseOutputFile(f, ok) != 0) ok = false;
    if (!ok) {
        r.Titled("Couldn't write save file", "Targa Write Error");
        return 1;
    }
    return 0;
}

FormatResult writeTarga(const char* path, const uchar* pixels, int width, int height, const uchar* red,
                        const uchar* green, const uchar* blue, int colorCount, int rle, int colorMode) {
    FormatResult r;
    return WriterResult(WriteTargaFile(path, pixels, width, height, red, green, blue, colorCount, rle, colorMode,
                                       r), r);
}
