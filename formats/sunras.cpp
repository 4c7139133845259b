// Sun raster reader (depth 1, 8, 24, 32; uncompressed or run-length) and
// writer (depth 1 or 8, uncompressed).
#include <cstring>
#include "formats/bytesource.h"
#include "formats/formats.h"

namespace {

// Turns a Sun raster file into bottom-row-first 8-bit indices plus a palette, and writes such
// indices back as an uncompressed raster. Loading runs strictly forward through one ByteSource:
// header, validation, colour map, then one padded line at a time, which PlaceSunRow unpacks into
// the image. Run-length state lives outside the row loop because a run may cross a line end.
// Colour pictures are collected as RGB triples and quantized only after the last row. ReadSunFile
// closes the source and frees its image buffer itself on each early return, so a new exit must do
// the same.
const char* const SunTitle = "SUN Error";
const uint32_t SunMagic = 0x59A66A95;

// Member order is the file's order: ReadSunHeader fills the eight words through a pointer to the
// first one, so a member added or moved here shifts each later field.
struct SunHeader {
    uint32_t magic, width, height, depth, length, type, mapType, mapLength;
};

// Used both to recognise a header in the other byte order and to repair it: 0x956AA659 becomes
// 0x59A66A95, the magic number.
inline uint32_t Swap32(uint32_t v) {
    return (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24);
}

// Reads the header in either byte order; 0 when it is not a Sun raster
// header, -1 when the file ends inside it.
int ReadSunHeader(ByteSource* s, SunHeader* h) {
    // The words are read as big-endian first. Only when the swapped magic matches are all eight
    // swapped, so later code sees the same values for either order. A wrong magic is reported
    // before a short file is, so a tiny unrelated file counts as not being a raster.
    uint32_t* f = &h->magic;
    for (int i = 0; i < 8; i++) f[i] = ReadBE32(s);
    if (h->magic != SunMagic) {
        if (Swap32(h->magic) != SunMagic) return 0;
        for (int i = 0; i < 8; i++) f[i] = Swap32(f[i]);
    }
    return s->hitEnd ? -1 : 1;
}

// Returns a literal message for the first refusal, or nullptr when the header is accepted. Sizes
// are not checked here; that is left to the allocation.
const char* CheckSunHeader(const SunHeader* h) {
    if (h->depth != 1 && h->depth != 8 && h->depth != 24 && h->depth != 32)
        return "Sun rasterfile image has unsupported depth";
    if (h->type > 3) return "Sun rasterfile of unsupported type";
    if (h->mapType > 2) return "Sun rasterfile colormap of unsupported type";
    return nullptr;
}

// Reads or skips the colour map, or sets the default one; leaves the source
// at the image data. True when the file supplied an RGB map.
bool ReadSunColormap(ByteSource* s, const SunHeader* h, uchar* red, uchar* green, uchar* blue) {
    // The header takes 32 bytes and the map follows it. Widening first keeps a mapLength near the
    // 32-bit limit from wrapping.
    int64_t dataStart = 32 + (int64_t)h->mapLength;
    if (h->mapType == 1 && h->mapLength > 0) {
        // The map is stored as three planes, all red, then all green, then all blue. With
        // mapLength 768 each plane has 256 bytes, at offsets 32, 288 and 544. Longer planes keep
        // their first 256 entries, which is why each one is sought separately.
        int64_t third = h->mapLength / 3;
        uchar* channels[3] = {red, green, blue};
        for (int c = 0; c < 3; c++) {
            SeekByteSource(s, 32 + third * c);
            ReadBytes(s, channels[c], (size_t)(third < 256 ? third : 256));
        }
        SeekByteSource(s, dataStart);
        return true;
    }
    if (h->mapType == 2 && h->mapLength > 0) {
        // This map is skipped unread, and false makes depth-1 bits be treated as if the file had
        // no map.
        SeekByteSource(s, dataStart);
        return false;
    }
    if (h->depth == 1) {
        // Goes with the inversion in PlaceSunRow: without a map a 1 bit becomes index 0, black,
        // and a 0 bit becomes index 1, white.
        red[0] = green[0] = blue[0] = 0;
        red[1] = green[1] = blue[1] = 255;
    } else if (h->depth == 8) {
        for (int i = 0; i < 256; i++) red[i] = green[i] = blue[i] = (uchar)i;
    }
    return false;
}

// Run-length decoder; its state runs on across rows.
struct SunRunDecoder {
    ByteSource* src;
    int runLeft;
    uchar runValue;
};

// Fills n bytes; false when the data ends first.
bool DecodeSunRun(SunRunDecoder* d, uchar* out, int64_t n) {
    for (int64_t i = 0; i < n;) {
        if (d->runLeft > 0) {
            // A run is cut at the end of the requested bytes and the rest stays in runLeft for the
            // next call. The bytes 80 04 41 (hex) mean five times 0x41; if a line has room for
            // three, the next line starts with the other two.
            int64_t take = d->runLeft < n - i ? d->runLeft : n - i;
            memset(out + i, d->runValue, (size_t)take);
            d->runLeft -= (int)take;
            i += take;
            continue;
        }
        int c = ReadByte(d->src);
        if (c < 0) return false;
        if (c != 0x80) {
            out[i++] = (uchar)c;
            continue;
        }
        int count = ReadByte(d->src);
        if (count < 0) return false;
        // 0x80 introduces a run, so a single literal 0x80 has to be written as 0x80 followed by 0.
        if (count == 0) {
            out[i++] = 0x80;
            continue;
        }
        int v = ReadByte(d->src);
        if (v < 0) return false;
        // The stored count is one less than the run's length, giving runs of 2 to 256 bytes.
        d->runLeft = count + 1;
        d->runValue = (uchar)v;
    }
    return true;
}

// Places one line into the image row. A depth-1 file without its own map
// shows 1 bits as pixel 0 (black); with a map the bit is the index.
void PlaceSunRow(const uchar* line, int depth, bool bitIsIndex, uchar* dst, int width) {
    switch (depth) {
    case 1:
        for (int x = 0; x < width; x++) {
            // The leftmost pixel is in the top bit: x = 10 takes bit 5 of byte 1.
            int bit = (line[x >> 3] >> (7 - (x & 7))) & 1;
            dst[x] = (uchar)(bitIsIndex ? bit : !bit);
        }
        break;
    case 8:
        memcpy(dst, line, (size_t)width);
        break;
    case 24:
        memcpy(dst, line, (size_t)width * 3);
        break;
    default:
        // Each 32-bit pixel starts with a byte that is not used; the three colour bytes after it
        // keep their order.
        for (int x = 0; x < width; x++) memcpy(dst + 3 * x, line + 4 * x + 1, 3);
        break;
    }
}

void SwapRedBlue(uchar* rgb, int64_t pixels) {
    for (int64_t i = 0; i < pixels; i++) {
        uchar t = rgb[3 * i];
        rgb[3 * i] = rgb[3 * i + 2];
        rgb[3 * i + 2] = t;
    }
}

}  // namespace

// On success the caller owns the returned buffer, one index per pixel. Width and height are set
// only then, while the info texts may already be filled in when a later step fails.
static uchar* ReadSunFile(const char* path, int* width, int* height, uchar* red, uchar* green, uchar* blue,
                          ImageInfo* info, const ReadOptions& options, FormatResult& r) {
    SetInfoText(info->fileName, "%s", BaseName(path));
    ByteSource src;
    if (!OpenByteSource(&src, path)) {
        r.Fail(FormatCode::CannotOpen).Titled("unable to open file", SunTitle);
        return nullptr;
    }
    SunHeader h;
    int found = ReadSunHeader(&src, &h);
    const char* refusal = found == 0 ? "not a Sun rasterfile" : found < 0 ? "file read error" : CheckSunHeader(&h);
    // Only a genuine Sun header with unsupported contents gets this code; a wrong magic or a short
    // header sets just the message.
    if (refusal && found > 0) r.Fail(FormatCode::Unsupported);
    if (refusal) {
        CloseByteSource(&src);
        r.Titled(refusal, SunTitle);
        return nullptr;
    }
    // 64-bit unsigned arithmetic: the header's fields are unchecked here.
    uint64_t pixels = (uint64_t)h.width * h.height;
    // Used for the displayed size only; decoding never relies on it. A 640 x 480 picture of depth
    // 8 with length 0 and a 768-byte map shows 307200 + 768 + 32 = 308000 bytes.
    uint64_t dataLength = h.length ? h.length : h.depth == 1 ? pixels / 8 : pixels * (h.depth / 8);
    uint64_t total = (h.mapType ? (uint64_t)h.mapLength : 0) + dataLength + 32;
    SetInfoText(info->formatLine, "Sun %s raster. (%llu bytes)", h.type == 2 ? "rle" : " ", (unsigned long long)total);
    SetInfoText(info->sizeLine, "%u x %u", h.width, h.height);
    bool bitIsIndex = ReadSunColormap(&src, &h, red, green, blue);

    int bytesPerPixel = h.depth >= 24 ? 3 : 1;
    // Uncompressed data shorter than its rows fails at the first short row
    // anyway; finding out first spares the picture's allocation.
    int64_t lineBytes = ((int64_t)h.width * h.depth + 15) / 16 * 2;
    // Lines are padded to 16 bits: nine pixels of depth 1 take (9 + 15) / 16 * 2 = 2 bytes, five
    // of depth 8 take 6. The size test comes first so that the product is formed only for accepted
    // dimensions. Run-length files are left out, as their stored size says nothing about the row
    // count.
    if (h.type != 2 && ImageSizeAllowed(h.width, h.height) && ByteSourceRemaining(&src) < lineBytes * h.height) {
        CloseByteSource(&src);
        r.Titled("file read error", SunTitle);
        return nullptr;
    }
    uchar* buffer = AllocImageBuffer(h.width, h.height, bytesPerPixel);
    if (!buffer) {
        CloseByteSource(&src);
        r.Fail(BufferFailure(h.width, h.height)).Titled("Couldn't get enough memory in SunRaster file opening", SunTitle);
        return nullptr;
    }
    int w = (int)h.width, hgt = (int)h.height;
    int64_t lineSize = lineBytes;
    auto lineBuffer = NewWorkBuffer<uchar>((size_t)lineSize);
    if (!lineBuffer) {
        FreeImageBuffer(buffer);
        CloseByteSource(&src);
        r.Fail(FormatCode::OutOfMemory).Titled("Couldn't get enough memory in SunRaster file opening", SunTitle);
        return nullptr;
    }
    uchar* line = lineBuffer.get();
    SunRunDecoder run = {&src, 0, 0};
    int64_t rowBytes = (int64_t)w * bytesPerPixel;
    for (int y = 0; y < hgt; y++) {
        ShowRowProgress(options.progress, "SunRaster %d%% read.", y, hgt);
        if (h.type == 2) {
            // Run-length data that ends early is not an error: the loop stops, the unfinished line
            // is dropped and the rows already placed are kept. Uncompressed data that ends early
            // fails the whole load.
            if (!DecodeSunRun(&run, line, lineSize)) break;
        } else if (ReadBytes(&src, line, (size_t)lineSize) != (size_t)lineSize) {
            FreeImageBuffer(buffer);
            CloseByteSource(&src);
            r.Titled("file read error", SunTitle);
            return nullptr;
        }
        PlaceSunRow(line, (int)h.depth, bitIsIndex, buffer + y * rowBytes, w);
    }
    CloseByteSource(&src);
    if (bytesPerPixel == 3) {
        // Type 3 already stores red first; the other types store blue first. This must precede
        // quantizing, which expects RGB.
        if (h.type != 3) SwapRedBlue(buffer, (int64_t)w * hgt);
        buffer = QuantizeReaderRGB(buffer, w, hgt, red, green, blue, QUANT_NOTBAD, options.quantizeMethod, options.status, "SunRas Quantizing colors, takes awhile");
        if (!buffer) {
            r.Fail(FormatCode::OutOfMemory).Titled("Couldn't get enough memory in SunRaster file opening", SunTitle);
            return nullptr;
        }
    }
    *width = w;
    *height = hgt;
    // The file stores the top row first, the picture the bottom row. By now both paths hold one
    // byte per pixel, so a row is w bytes.
    ReverseRows(buffer, w, hgt);
    return buffer;
}

// The palette is read straight into the picture's own arrays; TakeReaderPixels is called for a
// null result too.
FormatResult LoadSunRaster(const char* path, OwnedPicture* p, ImageInfo* info, const ReadOptions& options) {
    FormatResult r;
    Colormap& m = p->colormap;
    uchar* pixels = ReadSunFile(path, &p->width, &p->height, m.red, m.green, m.blue, info, options, r);
    TakeReaderPixels(pixels, p, &r);
    return r;
}

// Expects the top row first, unlike the order the reader returns. Gives 0 on success, 1 for a null
// stream and 2 for a memory or write failure; the stream is not closed here.
static int WriteSunStream(FILE* f, const uchar* pixels, int width, int height, const uchar* red, const uchar* green,
                          const uchar* blue, int colorCount, int colorMode, FormatResult& r) {
    if (!f) return 1;
    int depth = (colorMode == COLOR_BW || colorCount < 3) ? 1 : 8;
    int lineSize = depth == 1 ? (width + 7) / 8 : width;
    // Rounds the line up to an even length, matching the reader's 16-bit padding: 17 pixels of
    // depth 1 need 3 bytes and are written as 4.
    lineSize += lineSize & 1;
    int count = colorCount < 256 ? colorCount : 256;
    std::unique_ptr<ByteSink> sinkHolder(new (std::nothrow) ByteSink);
    auto lineBuffer = NewWorkBuffer<uchar>((size_t)lineSize);
    if (!sinkHolder || !lineBuffer) {
        r.Fail(FormatCode::OutOfMemory).Titled("Couldn't write save file", "SUN Write Error");
        return 2;
    }
    ByteSink* sink = sinkHolder.get();
    uchar* line = lineBuffer.get();
    InitByteSink(sink, f);
    // Same word order as SunHeader. Depth 1 is written without a map, so readers fall back on 1
    // meaning black.
    uint32_t header[8] = {SunMagic,
                          (uint32_t)width,
                          (uint32_t)height,
                          (uint32_t)depth,
                          (uint32_t)height * (uint32_t)lineSize,
                          1,
                          depth == 8 ? 1u : 0u,
                          depth == 8 ? (uint32_t)count * 3 : 0u};
    for (uint32_t v : header) WriteSinkBE32(sink, v);
    if (depth == 8) {
        if (colorMode == COLOR_GREY) {
            uchar grey[256];
            // Grey output changes only the map, written as three equal planes; the pixel indices
            // stay as they are.
            for (int i = 0; i < count; i++) grey[i] = (uchar)GreyOf(red[i], green[i], blue[i]);
            for (int c = 0; c < 3; c++) WriteSinkBytes(sink, grey, (size_t)count);
        } else {
            WriteSinkBytes(sink, red, (size_t)count);
            WriteSinkBytes(sink, green, (size_t)count);
            WriteSinkBytes(sink, blue, (size_t)count);
        }
    }
    bool black[256];
    BlackEntries(red, green, blue, colorCount, black);
    int result = 0;
    for (int y = 0; y < height; y++) {
        const uchar* row = pixels + (int64_t)y * width;
        // Clearing is needed on each row: the depth-1 loop only sets bits, and the padding byte is
        // never assigned otherwise.
        memset(line, 0, (size_t)lineSize);
        if (depth == 8) {
            memcpy(line, row, (size_t)width);
        } else {
            for (int x = 0; x < width; x++)
                if (black[row[x]]) line[x >> 3] |= (uchar)(0x80 >> (x & 7));
        }
        WriteSinkBytes(sink, line, (size_t)lineSize);
        if (sink->failed) {
            result = 2;
            break;
        }
    }
    if (!FinishByteSink(sink)) result = 2;
    if (result) r.Titled("Couldn't write save file", "SUN Write Error");
    return result;
}

FormatResult writeSunRaster(FILE* f, const uchar* pixels, int width, int height, const uchar* red, const uchar* green,
                            const uchar* blue, int colorCount, int colorMode) {
    FormatResult r;
    return WriterResult(WriteSunStream(f, pixels, width, height, red, green, blue, colorCount, colorMode, r), r);
}
