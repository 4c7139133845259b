// PCX reader (1 bit in 1 to 4 planes; 2, 4 or 8 bits in one plane; 24-bit
// colour as three planes of 8 bits, a fourth alpha plane ignored) and
// writer (1 to 4 one-bit planes up to 16 colours, one 8-bit plane above).
#include <cstring>
#include "formats/bytesource.h"
#include "formats/formats.h"

namespace {

// One text for two places: a header shorter than 128 bytes and image data that stops early.
const char* const EndOfFileText = "PCX - unexpected end of file";
const char* const MemoryText = "Not enough memory to read pcx file";

struct PcxHeader {
    int manufacturer, encoding, bitsPerPixel;
    int xMin, yMin, xMax, yMax;
    uchar palette[48];
    int planes, bytesPerLine;
};

// Gathers all 128 bytes before setting a field, so h stays untouched when the file ends early. The
// 16-bit fields are put together low byte first whatever the machine's own byte order: 0x7F, 0x02
// gives 639.
bool ReadPcxHeader(ByteSource* s, PcxHeader* h) {
    uchar b[128];
    for (int i = 0; i < 128; i++) {
        int c = ReadByte(s);
        if (c < 0) return false;
        b[i] = (uchar)c;
    }
    h->manufacturer = b[0];
    h->encoding = b[2];
    h->bitsPerPixel = b[3];
    h->xMin = b[4] | b[5] << 8;
    h->yMin = b[6] | b[7] << 8;
    h->xMax = b[8] | b[9] << 8;
    h->yMax = b[10] | b[11] << 8;
    memcpy(h->palette, b + 16, 48);
    h->planes = b[65];
    h->bytesPerLine = b[66] | b[67] << 8;
    return true;
}

// The run-length state runs on across lines and rows.
struct PcxDecoder {
    ByteSource* src;
    int64_t missing;  // bytes of the image still to decode
    // Above 0 between calls when a run crossed the end of the last line asked for; the next call
    // uses it up before reading the file.
    int runLeft;
    uchar runValue;
};

// DecodeEnd: the file ran out. DecodeSpan: a run is longer than the rest of the image, its length
// left in badCount.
enum DecodeResult { DecodeOk, DecodeEnd, DecodeSpan };

// Fills out with exactly n bytes, or stops part way with DecodeEnd or DecodeSpan. The bytes the
// image still lacks are always missing + runLeft, so the n of all calls together must not exceed
// the missing the decoder started with.
DecodeResult DecodePcxBytes(PcxDecoder* d, uchar* out, int64_t n, int* badCount) {
    for (int64_t i = 0; i < n;) {
        if (d->runLeft > 0) {
            // A run of 10 with 4 places left writes 4 and leaves 6 in runLeft for the next call.
            int64_t take = d->runLeft < n - i ? d->runLeft : n - i;
            memset(out + i, d->runValue, (size_t)take);
            d->runLeft -= (int)take;
            i += take;
            continue;
        }
        int c = ReadByte(d->src);
        if (c < 0) return DecodeEnd;
        // Only a byte with both top bits set is a count; anything below 0xC0 stands for itself.
        // missing is at least 1 here, as no run is pending and out is not yet full.
        if ((c & 0xC0) != 0xC0) {
            out[i++] = (uchar)c;
            d->missing--;
            continue;
        }
        int count = c & 0x3F;
        // Checked before the value byte is read and before the state changes, so a bad run leaves
        // missing as it was for the message. With 3 bytes missing, a count of 5 is refused and a
        // count of 3 just fits.
        if (count > d->missing) {
            *badCount = count;
            return DecodeSpan;
        }
        int v = ReadByte(d->src);
        if (v < 0) return DecodeEnd;
        d->runLeft = count;
        d->runValue = (uchar)v;
        // The whole run is taken off at once, though its bytes are written out later; the copying
        // step above therefore leaves missing alone.
        d->missing -= count;
    }
    return DecodeOk;
}

// Unpacks one row of plane lines into pixel values; pixels beyond what the
// lines hold stay 0.
void UnpackPcxRow(const uchar* lines, int planes, int bits, int bytesPerLine, uchar* dst, int width) {
    if (planes == 1) {
        // Whole pixels held by the line: 3 bytes at 4 bits give 6, so a picture 8 wide gets two
        // zero pixels at the end.
        int64_t avail = (int64_t)bytesPerLine * 8 / bits;
        int n = avail < width ? (int)avail : width;
        if (bits == 8) {
            memcpy(dst, lines, (size_t)n);
        } else {
            int perByte = 8 / bits, mask = (1 << bits) - 1;
            for (int x = 0; x < n; x++) {
                // The leftmost pixel sits in the highest bits. At 2 bits, pixel 5 is the second in
                // byte 1, so the shift is 8 - 2 * 2 = 4.
                int shift = 8 - bits * (x % perByte + 1);
                dst[x] = (uchar)((lines[x / perByte] >> shift) & mask);
            }
        }
        memset(dst + n, 0, (size_t)(width - n));
        return;
    }
    // With several planes bits is 1, which CheckPcxDepth has made sure of, so a byte holds 8
    // pixels of its plane.
    int64_t avail = (int64_t)bytesPerLine * 8;
    int n = avail < width ? (int)avail : width;
    for (int x = 0; x < n; x++) {
        int v = 0;
        // Plane k supplies bit k of the index: a pixel set in planes 0 and 2 only becomes 5.
        for (int k = 0; k < planes; k++) v |= ((lines[k * bytesPerLine + (x >> 3)] >> (7 - (x & 7))) & 1) << k;
        dst[x] = (uchar)v;
    }
    memset(dst + n, 0, (size_t)(width - n));
}

// Three planes of 8 bits (a fourth, alpha, is ignored): red, green, blue.
bool IsTrueColor(const PcxHeader* h) { return h->bitsPerPixel == 8 && (h->planes == 3 || h->planes == 4); }

// Turns the separate plane lines into red, green, blue triples. Pixels past the end of the lines
// become black.
void UnpackPcxRgbRow(const uchar* lines, int bytesPerLine, uchar* dst, int width) {
    int n = bytesPerLine < width ? bytesPerLine : width;
    for (int c = 0; c < 3; c++)
        for (int x = 0; x < n; x++) dst[3 * x + c] = lines[c * bytesPerLine + x];
    memset(dst + 3 * n, 0, (size_t)(width - n) * 3);
}

// Must pass before any row is unpacked: UnpackPcxRow divides by the bit depth and takes several
// planes to be one bit each. It also keeps indexes within the colour map, below 16 for planes and
// below 256 otherwise.
bool CheckPcxDepth(const PcxHeader* h, FormatResult& r) {
    int bits = h->bitsPerPixel, planes = h->planes;
    if (IsTrueColor(h)) return true;
    if (bits == 1 && planes >= 1 && planes <= 4) return true;
    if ((bits == 2 || bits == 4 || bits == 8) && planes == 1) return true;
    if (bits == 1 && planes > 4)
        r.Fail(FormatCode::Unsupported).Viewer("PCX Error: Can't handle image with more than 4 planes");
    else
        r.Fail(FormatCode::Unsupported).Viewer("PCX Error: Can't handle %d bits per pixel image with %d planes", bits, planes);
    return false;
}

// Decodes every row into pixels, bottom row first; false after its message.
bool ReadPcxRows(ByteSource* s, const PcxHeader* h, uchar* pixels, int width, int height, FormatResult& r) {
    int64_t lineBytes = (int64_t)h->planes * h->bytesPerLine;
    // The extra byte keeps the size above zero when the header gives 0 bytes per line.
    auto buffer = NewWorkBuffer<uchar>((size_t)lineBytes + 1);
    if (!buffer) {
        r.Fail(FormatCode::OutOfMemory).Viewer("%s", MemoryText);
        return false;
    }
    uchar* lines = buffer.get();
    // One decoder serves the whole image, because a run may begin in one row and end in the next.
    // It starts with the bytes of all planes of all rows, the alpha plane included, since that has
    // to be decoded to get past it.
    PcxDecoder d = {s, lineBytes * height, 0, 0};
    bool ok = true;
    for (int i = 0; i < height; i++) {
        int badCount = 0;
        DecodeResult got = DecodePcxBytes(&d, lines, lineBytes, &badCount);
        if (got == DecodeEnd) {
            r.Viewer("%s", EndOfFileText);
            ok = false;
            break;
        }
        if (got == DecodeSpan) {
            r.Viewer("PCX Error: repeat count spans end of image, count = %d, nbytes = %d", badCount, (int)d.missing);
            ok = false;
            break;
        }
        if (IsTrueColor(h))
            UnpackPcxRgbRow(lines, h->bytesPerLine, pixels + (int64_t)(height - 1 - i) * width * 3, width);
        else
            UnpackPcxRow(lines, h->planes, h->bitsPerPixel, h->bytesPerLine,
                         pixels + (int64_t)(height - 1 - i) * width, width);
    }
    return ok;
}

// The 256-entry palette after the data of an 8-bit file.
bool ReadPcxTrailerPalette(ByteSource* s, uchar* red, uchar* green, uchar* blue, ImageInfo* info, FormatResult& r) {
    // The signature has to be the very next byte after the image data, so this works only once
    // ReadPcxRows has read every row. A file that ends here fails the test too.
    if (ReadByte(s) != 12) {
        r.Viewer("PCX Error: bad color map signature");
        return false;
    }
    uchar map[768];
    if (ReadBytes(s, map, sizeof map) != sizeof map) {
        // A short palette does not lose the picture: a grey ramp takes its place and the note
        // tells the user. Reading into map first keeps a partial palette out of the colours.
        SetInfoText(info->noteLine, "Error reading PCX colormap.  Using grayscale");
        for (int i = 0; i < 256; i++) red[i] = green[i] = blue[i] = (uchar)i;
        return true;
    }
    for (int i = 0; i < 256; i++) {
        red[i] = map[3 * i];
        green[i] = map[3 * i + 1];
        blue[i] = map[3 * i + 2];
    }
    return true;
}

// Returns the pixels, one index each, or null. width and height are set only on success, and the
// source is closed on every way out once it has been opened.
uchar* ReadPcxFile(const char* path, int* width, int* height, uchar* red, uchar* green, uchar* blue, ImageInfo* info,
                   const ReadOptions& options, FormatResult& r) {
    ByteSource src;
    if (!OpenByteSource(&src, path)) {
        r.Fail(FormatCode::CannotOpen).Viewer("Unable to open file %s", path);
        return nullptr;
    }
    SetInfoText(info->fileName, "%s", path);
    PcxHeader h;
    if (!ReadPcxHeader(&src, &h)) {
        CloseByteSource(&src);
        r.Viewer("%s", EndOfFileText);
        return nullptr;
    }
    if (h.manufacturer != 10 || h.encoding != 1) {
        CloseByteSource(&src);
        if (h.manufacturer != 10)
            r.Viewer("%s is not a PCX file", path);
        else
            r.Viewer("PCX Error: %s has unknown encoding scheme", path);
        return nullptr;
    }
    // The corners are inclusive: 0 to 639 is 640 pixels.
    int w = h.xMax - h.xMin + 1, hgt = h.yMax - h.yMin + 1;
    // Taken for every depth; this is the final map for files of up to 4 bits per pixel, while an
    // 8-bit file in one plane gets its colours from the trailer below.
    for (int i = 0; i < 16; i++) {
        red[i] = h.palette[3 * i];
        green[i] = h.palette[3 * i + 1];
        blue[i] = h.palette[3 * i + 2];
    }
    if (!CheckPcxDepth(&h, r)) {
        CloseByteSource(&src);
        return nullptr;
    }
    bool trueColor = IsTrueColor(&h);
    uchar* pixels = AllocImageBuffer(w, hgt, trueColor ? 3 : 1);
    if (!pixels) {
        CloseByteSource(&src);
        r.Fail(BufferFailure(w, hgt)).Viewer("%s", MemoryText);
        return nullptr;
    }
    bool ok = ReadPcxRows(&src, &h, pixels, w, hgt, r);
    // True colour also has 8 bits per plane but no palette is read for it; its colours come from
    // the quantizer.
    if (ok && h.bitsPerPixel == 8 && !trueColor) ok = ReadPcxTrailerPalette(&src, red, green, blue, info, r);
    CloseByteSource(&src);
    if (!ok) {
        FreeImageBuffer(pixels);
        return nullptr;
    }
    if (trueColor) {
        // The three-byte pixels are exchanged for indexes here, so pixels must not be used as RGB
        // after this.
        pixels = QuantizeReaderRGB(pixels, w, hgt, red, green, blue, QUANT_NOTBAD, options.quantizeMethod, options.status, "PCX Quantizing colors, takes awhile");
        if (!pixels) return nullptr;
    }
    SetInfoText(info->formatLine, "PCX (%d bytes)", (int)src.fileSize);
    SetInfoText(info->sizeLine, "%d x %d", w, hgt);
    *width = w;
    *height = hgt;
    return pixels;
}

}  // namespace

FormatResult LoadPCX(const char* path, OwnedPicture* p, ImageInfo* info, const ReadOptions& options) {
    FormatResult r;
    Colormap& m = p->colormap;
    uchar* pixels = ReadPcxFile(path, &p->width, &p->height, m.red, m.green, m.blue, info, options, r);
    TakeReaderPixels(pixels, p, &r);
    return r;
}

namespace {

// Run-length encodes one plane line: runs of up to 63 equal bytes.
size_t EncodePcxLine(const uchar* line, int n, uchar* out) {
    // out needs room for 2 * n bytes: the worst line has lone bytes of 0xC0 or more, each costing
    // two.
    size_t k = 0;
    for (int i = 0; i < n;) {
        // 63 is the most the six count bits can hold. 100 equal bytes go out as a run of 63 (0xFF)
        // and one of 37 (0xE5).
        int run = 1;
        while (i + run < n && run < 63 && line[i + run] == line[i]) run++;
        // A lone byte below 0xC0 goes out bare. A lone 0xC5 has to be written as 0xC1 0xC5, or the
        // decoder would take it for a count of 5.
        if (run > 1 || line[i] >= 0xC0) out[k++] = (uchar)(0xC0 | run);
        out[k++] = line[i];
        i += run;
    }
    return k;
}

// The fewest planes whose bits can number the colours: 5 colours need 3. Called only for 16
// colours or fewer.
int PlanesFor(int colorCount) {
    if (colorCount <= 2) return 1;
    if (colorCount <= 4) return 2;
    if (colorCount <= 8) return 3;
    return 4;
}

void MakePlaneLines(const uchar* row, int width, int planes, int bytesPerLine, uchar* lines) {
    // The bits are only ever set below, and lines is used again for each row, so the last row's
    // bits must go first.
    memset(lines, 0, (size_t)planes * bytesPerLine);
    for (int x = 0; x < width; x++) {
        // Pixel 10 is bit 0x20 of byte 1, the same order UnpackPcxRow reads.
        int v = row[x], bit = 0x80 >> (x & 7);
        for (int k = 0; k < planes; k++)
            if (v >> k & 1) lines[k * bytesPerLine + (x >> 3)] |= (uchar)bit;
    }
}

void WritePcxHeader(ByteSink* k, int width, int height, int bits, int planes, int bytesPerLine, const uchar* red,
                    const uchar* green, const uchar* blue, int colorCount) {
    // Bytes not named stay zero, which also puts the top left corner at 0, 0; hence the inclusive
    // far corner of width - 1 and height - 1 below.
    uchar b[128] = {10, 5, 1, (uchar)bits};
    auto put16 = [&b](int at, int v) {
        b[at] = (uchar)(v & 0xFF);
        b[at + 1] = (uchar)(v >> 8 & 0xFF);
    };
    put16(8, width - 1);
    put16(10, height - 1);
    put16(12, width);
    put16(14, height);
    for (int i = 0; i < 16; i++) {
        // Entries past colorCount are white and the caller's arrays are not read there. Above 16
        // colours this holds just the first 16, the full map following the data.
        bool used = i < colorCount;
        b[16 + 3 * i] = used ? red[i] : 255;
        b[17 + 3 * i] = used ? green[i] : 255;
        b[18 + 3 * i] = used ? blue[i] : 255;
    }
    b[65] = (uchar)planes;
    put16(66, bytesPerLine);
    put16(68, 1);
    WriteSinkBytes(k, b, sizeof b);
}

}  // namespace

namespace {

int WritePcxFile(const char* path, const uchar* pixels, int width, int height, const uchar* red, const uchar* green,
                 const uchar* blue, int colorCount, FormatResult& r) {
    FILE* f = OpenOutputFile(path);
    if (!f) {
        r.Fail(FormatCode::CannotOpen).Titled("Couldn't open save file", "PCX Write Error");
        return 1;
    }
    int bits = colorCount > 16 ? 8 : 1;
    int planes = bits == 8 ? 1 : PlanesFor(colorCount);
    // Rounded up to whole bytes: 10 one-bit pixels take 2. At 8 bits it equals width, which lets
    // the rows be encoded straight from pixels.
    int bytesPerLine = (width * bits + 7) / 8;
    std::unique_ptr<ByteSink> sinkHolder(new (std::nothrow) ByteSink);
    auto linesHolder = NewWorkBuffer<uchar>((size_t)planes * bytesPerLine);
    auto encodedHolder = NewWorkBuffer<uchar>((size_t)bytesPerLine * 2);
    if (!sinkHolder || !linesHolder || !encodedHolder) {
        CloseOutputFile(f, false);
        r.Fail(FormatCode::OutOfMemory).Titled("Couldn't write save file", "PCX Write Error");
        return 1;
    }
    ByteSink* sink = sinkHolder.get();
    uchar *lines = linesHolder.get(), *encoded = encodedHolder.get();
    InitByteSink(sink, f);
    WritePcxHeader(sink, width, height, bits, planes, bytesPerLine, red, green, blue, colorCount);

    for (int y = 0; y < height && !sink->failed; y++) {
        const uchar* row = pixels + (int64_t)y * width;
        const uchar* src = row;
        if (bits == 1) {
            MakePlaneLines(row, width, planes, bytesPerLine, lines);
            src = lines;
        }
        // Each plane line is encoded by itself, so no run crosses a line end and encoded need only
        // hold one line.
        for (int k = 0; k < planes; k++)
            WriteSinkBytes(sink, encoded, EncodePcxLine(src + (int64_t)k * bytesPerLine, bytesPerLine, encoded));
    }
    if (bits == 8) {
        // The signature ReadPcxTrailerPalette looks for, followed by all 256 entries however few
        // colours are used, since it expects 768 bytes.
        WriteSinkByte(sink, 12);
        for (int i = 0; i < 256; i++) {
            bool used = i < colorCount;
            WriteSinkByte(sink, used ? red[i] : 255);
            WriteSinkByte(sink, used ? green[i] : 255);
            WriteSinkByte(sink, used ? blue[i] : 255);
        }
    }
    // The writes above are not checked one by one; a failure ends the row loop and is reported
    // from here. The sink is finished while f is still open, and a failed close counts as a failed
    // save.
    bool ok = FinishByteSink(sink);
    if (CloseOutputFile(f, ok) != 0) ok = false;
    if (!ok) {
        r.Titled("Couldn't write save file", "PCX Write Error");
        return 1;
    }
    return 0;
}

}  // namespace

FormatResult writePCX(const char* path, const uchar* pixels, int width, int height, const uchar* red,
                      const uchar* green, const uchar* blue, int colorCount) {
    FormatResult r;
    return WriterResult(WritePcxFile(path, pixels, width, height, red, green, blue, colorCount, r), r);
}
