// BMP reading (OS/2 1.x, Windows and OS/2 2.x headers; uncompressed and
// run-length data) and writing (1, 4 or 8 bits, OS/2 2.x or Windows header).
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include "platform/outfile.h"
#include "formats/bytesource.h"
#include "formats/formats.h"
#include "imageops/quantize.h"
#include "platform/pmdos.h"

// ---- The data is read through the bounded byte source: every byte at or
// past the end reads as 0. The header's first bytes are parsed from a copy.

struct BmpBytes {
    const uchar* data;
    uint64_t size;
};

static inline unsigned ByteAt(const BmpBytes& s, uint64_t off) { return off < s.size ? s.data[off] : 0; }
static inline unsigned U16At(const BmpBytes& s, uint64_t off) { return ByteAt(s, off) | ByteAt(s, off + 1) << 8; }
static inline uint32_t U32At(const BmpBytes& s, uint64_t off) {
    return (uint32_t)U16At(s, off) | (uint32_t)U16At(s, off + 2) << 16;
}

static inline unsigned NextByte(ByteSource* s) {
    int v = ReadByte(s);
    return v < 0 ? 0 : (unsigned)v;
}

// Reads n bytes into dst, zero where the source has ended.
static void ReadBounded(ByteSource* s, uchar* dst, size_t n) {
    size_t got = ReadBytes(s, dst, n);
    if (got < n) memset(dst + got, 0, n - got);
}

static void BmpError(const char* text, FormatResult& r) { r.Titled(text, "BMP Error"); }

static uchar* AllocBmpPixels(int64_t width, int64_t height, int64_t bytesPerPixel, FormatResult& r) {
    uchar* p = AllocImageBuffer(width, height, bytesPerPixel);
    if (!p) {
        r.Fail(BufferFailure(width, height));
        BmpError("Not enough memory for BMP read", r);
    }
    return p;
}

static int64_t RowStride(int64_t depth, int64_t width) { return (depth * width + 31) / 32 * 4; }

// A buffer for one stored row; null after the memory message.
static std::unique_ptr<uchar[]> RowBuffer(int64_t stride, FormatResult& r) {
    auto row = NewWorkBuffer<uchar>((size_t)stride);
    if (!row) {
        r.Fail(FormatCode::OutOfMemory);
        BmpError("Not enough memory for BMP read", r);
    }
    return row;
}

// ---- Uncompressed data, a stored row at a time into the picture's row

static void UnpackIndexedRow(const uchar* src, uchar* dst, int width, int bits) {
    if (bits == 8) {
        memcpy(dst, src, width);
    } else if (bits == 2) {
        for (int x = 0; x < width; x++) dst[x] = (src[x >> 2] >> (6 - 2 * (x & 3))) & 3;
    } else if (bits == 4) {
        for (int x = 0; x < width; x++) dst[x] = (x & 1) ? (src[x >> 1] & 0x0F) : (src[x >> 1] >> 4);
    } else {
        for (int x = 0; x < width; x++) dst[x] = (src[x >> 3] >> (7 - (x & 7))) & 1;
    }
}

static uchar* ReadIndexed(ByteSource* s, int64_t depth, int colorCount, int width, int height, FormatResult& r) {
    int bits = colorCount == 2 ? 1 : colorCount == 4 ? 2 : colorCount == 16 ? 4 : 8;
    int64_t stride = RowStride(depth, width);
    int64_t need = ((int64_t)bits * width + 7) / 8;
    uchar* out = AllocBmpPixels(width, height, 1, r);
    if (!out) return nullptr;
    auto row = RowBuffer(need, r);
    if (!row) {
        FreeImageBuffer(out);
        return nullptr;
    }
    int64_t origin = ByteSourceOffset(s);
    for (int y = 0; y < height; y++) {
        SeekByteSource(s, origin + (int64_t)y * stride);
        ReadBounded(s, row.get(), (size_t)need);
        UnpackIndexedRow(row.get(), out + (int64_t)y * width, width, bits);
    }
    return out;
}

// One channel of a bit-field pixel, scaled to 0..255; a channel without a
// mask reads as 255 (opaque alpha).
static inline unsigned FieldValue(uint32_t v, uint32_t mask) {
    if (!mask) return 255;
    int shift = __builtin_ctz(mask);
    uint32_t max = mask >> shift;
    uint32_t x = (v & mask) >> shift;
    return max == 255 ? x : (unsigned)(((uint64_t)x * 255 + max / 2) / max);
}

static inline uint32_t PixelWord(const uchar* p, int64_t depth) {
    return depth == 16 ? (uint32_t)(p[0] | p[1] << 8) : (uint32_t)p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24;
}

// 16- or 32-bit pixels split by the masks (red, green, blue, alpha); with
// alpha the colour is composited on white, as the PNG reader does.
static void FieldRowToRGB(const uchar* src, uchar* dst, int width, int64_t depth, const uint32_t* masks,
                          bool useAlpha) {
    int step = depth == 16 ? 2 : 4;
    for (int x = 0; x < width; x++, src += step, dst += 3) {
        uint32_t v = PixelWord(src, depth);
        unsigned a = useAlpha ? FieldValue(v, masks[3]) : 255;
        for (int c = 0; c < 3; c++) dst[c] = (uchar)((FieldValue(v, masks[c]) * a + 255 * (255 - a) + 127) / 255);
    }
}

// Whether any pixel has a nonzero alpha field: files that leave every
// alpha at 0 mean opaque pictures. Leaves the source where it was.
static bool AnyAlpha(ByteSource* s, int64_t depth, int width, int height, int64_t stride, uint32_t mask,
                     uchar* row) {
    if (!mask) return false;
    int step = depth == 16 ? 2 : 4;
    int64_t origin = ByteSourceOffset(s);
    bool found = false;
    for (int y = 0; y < height && !found; y++) {
        SeekByteSource(s, origin + (int64_t)y * stride);
        ReadBounded(s, row, (size_t)step * width);
        for (int x = 0; x < width && !found; x++) found = (PixelWord(row + (size_t)x * step, depth) & mask) != 0;
    }
    SeekByteSource(s, origin);
    s->hitEnd = false;
    return found;
}

// Direct colour: 3 bytes B, G, R per pixel; 4 bytes B, G, R, x at depth 32;
// 5-5-5 words at depth 16. Output R, G, B.
static void DirectRowToRGB(const uchar* src, uchar* dst, int width, int64_t depth) {
    if (depth == 32) {
        for (int x = 0; x < width; x++, src += 4, dst += 3) dst[0] = src[2], dst[1] = src[1], dst[2] = src[0];
    } else if (depth == 16) {
        for (int x = 0; x < width; x++, src += 2, dst += 3) {
            unsigned v = src[0] | src[1] << 8;
            unsigned r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
            dst[0] = (uchar)(r << 3 | r >> 2), dst[1] = (uchar)(g << 3 | g >> 2), dst[2] = (uchar)(b << 3 | b >> 2);
        }
    } else {
        for (int x = 0; x < width; x++, src += 3, dst += 3) dst[0] = src[2], dst[1] = src[1], dst[2] = src[0];
    }
}

static uchar* ReadDirect(ByteSource* s, int64_t depth, int width, int height, const uint32_t* masks,
                         FormatResult& r) {
    int64_t stride = RowStride(depth, width);
    int64_t bytesPerPixel = depth == 32 ? 4 : depth == 16 ? 2 : 3;
    int64_t need = bytesPerPixel * width;
    uchar* rgb = AllocBmpPixels(width, height, 3, r);
    if (!rgb) return nullptr;
    auto row = RowBuffer(need, r);
    if (!row) {
        FreeImageBuffer(rgb);
        return nullptr;
    }
    bool fields = masks && (depth == 16 || depth == 32);
    bool useAlpha = fields && AnyAlpha(s, depth, width, height, stride, masks[3], row.get());
    int64_t origin = ByteSourceOffset(s);
    for (int y = 0; y < height; y++) {
        SeekByteSource(s, origin + (int64_t)y * stride);
        ReadBounded(s, row.get(), (size_t)need);
        if (fields)
            FieldRowToRGB(row.get(), rgb + (int64_t)y * width * 3, width, depth, masks, useAlpha);
        else
            DirectRowToRGB(row.get(), rgb + (int64_t)y * width * 3, width, depth);
    }
    return rgb;
}

// ---- Run-length data. The output starts at the buffer's first row (the
// file's first row is the bottom one); pixels outside the image are dropped.

struct RleCursor {
    ByteSource* src;
    int64_t x, y;
    int width, height;
    int bytesPerPixel;
    uchar* out;
};

static inline bool MoreData(const RleCursor& c) {
    return c.src->pos < c.src->len || ByteSourceRemaining(c.src) > 0;  // the window first: no call per packet
}

static inline void PutPixel(RleCursor& c, const uchar* value) {
    if (c.x >= 0 && c.x < c.width && c.y < c.height) {
        uchar* dst = c.out + (c.y * c.width + c.x) * c.bytesPerPixel;
        for (int i = 0; i < c.bytesPerPixel; i++) dst[i] = value[i];
    }
    c.x++;
}

// Handles the escape after a zero count. Returns false at the end of the bitmap.
static bool RleEscape(RleCursor& c, unsigned code) {
    if (code == 1) return false;
    if (code == 0) {
        c.x = 0;
        c.y++;
    } else {  // code 2: delta
        c.x += NextByte(c.src);
        c.y += NextByte(c.src);
    }
    return true;
}

static void DecodeRle8or4(RleCursor& c, bool four) {
    uchar run[256];
    while (c.y < c.height && MoreData(c)) {
        unsigned count = NextByte(c.src), value = NextByte(c.src);
        if (count && !four && c.x < c.width && c.y < c.height) {  // the common case: one memset
            int64_t n = count < c.width - c.x ? count : c.width - c.x;
            memset(c.out + c.y * c.width + c.x, (int)value, (size_t)n);
            c.x += n;
            continue;
        }
        if (count) {
            for (unsigned i = 0; i < count && c.x < c.width; i++) {
                uchar v = four ? (uchar)((i & 1) ? value & 0x0F : value >> 4) : (uchar)value;
                PutPixel(c, &v);
            }
            continue;
        }
        if (value < 3) {
            if (!RleEscape(c, value)) break;
            continue;
        }
        // Absolute mode: value pixels, padded to a whole word.
        unsigned bytes = four ? (value + 1) / 2 : value;
        ReadBounded(c.src, run, bytes);
        SkipBytes(c.src, bytes & 1);
        if (!four && c.x < c.width && c.y < c.height) {
            int64_t n = value < c.width - c.x ? value : c.width - c.x;
            memcpy(c.out + c.y * c.width + c.x, run, (size_t)n);
            c.x += value;
            continue;
        }
        for (unsigned i = 0; i < value; i++) {
            unsigned b = run[four ? i / 2 : i];
            uchar v = four ? (uchar)((i & 1) ? b & 0x0F : b >> 4) : (uchar)b;
            PutPixel(c, &v);
        }
    }
}

static void DecodeRle24(RleCursor& c) {
    uchar run[3 * 255];
    while (c.y < c.height && MoreData(c)) {
        unsigned count = NextByte(c.src), value = NextByte(c.src);
        if (count) {
            unsigned g = NextByte(c.src), r = NextByte(c.src);
            uchar px[3] = {(uchar)r, (uchar)g, (uchar)value};
            for (unsigned i = 0; i < count && c.x < c.width; i++) PutPixel(c, px);
            continue;
        }
        if (value < 3) {
            if (!RleEscape(c, value)) break;
            continue;
        }
        unsigned bytes = 3 * value;
        ReadBounded(c.src, run, bytes);
        SkipBytes(c.src, bytes & 1);
        for (unsigned i = 0; i < value; i++) {
            const uchar* p = run + 3 * i;
            uchar px[3] = {p[2], p[1], p[0]};
            PutPixel(c, px);
        }
    }
}

static uchar* ReadRunLength(ByteSource* s, int compression, int width, int height, FormatResult& r) {
    int bpp = compression == 4 ? 3 : 1;
    uchar* out = AllocBmpPixels(width, height, bpp, r);
    if (!out) return nullptr;
    RleCursor c = {s, 0, 0, width, height, bpp, out};
    if (compression == 4)
        DecodeRle24(c);
    else
        DecodeRle8or4(c, compression == 2);
    return out;
}

// The pixel data from s (at the data's first byte) to its end.
static uchar* ReadBmpBits(ByteSource* s, int compression, int depth, int colorCount, int width, int height,
                          uchar* red, uchar* green, uchar* blue, int chosen, FormatResult& r,
                          const uint32_t* masks) {
    if (compression == 3 && masks && (depth == 16 || depth == 32)) {
        uchar* rgb = ReadDirect(s, depth, width, height, masks, r);
        return rgb ? QuantizeReaderRGB(rgb, width, height, red, green, blue, QUANT_NOTBAD, chosen, nullptr, nullptr) : nullptr;
    }
    if (compression == 3 && masks) {
        char text[80];
        snprintf(text, sizeof text, "BMP bit fields at %d bits per pixel are not supported", depth);
        r.Fail(FormatCode::Unsupported);
        BmpError(text, r);
        return nullptr;
    }
    if (compression == 3) {
        r.Fail(FormatCode::Unsupported);
        BmpError("Can't do 1bit huffman encoded files in BMP read", r);
        return nullptr;
    }
    if (compression < 0 || compression > 4) {
        char text[80];
        snprintf(text, sizeof text, "BMP compression type %d is not supported", compression);
        r.Fail(FormatCode::Unsupported);
        BmpError(text, r);
        return nullptr;
    }
    bool indexed = colorCount == 2 || colorCount == 4 || colorCount == 16 || colorCount == 256;
    if (compression == 1 || compression == 2) return ReadRunLength(s, compression, width, height, r);
    if (compression == 0 && indexed) return ReadIndexed(s, depth, colorCount, width, height, r);
    uchar* rgb = compression == 4 ? ReadRunLength(s, 4, width, height, r) : ReadDirect(s, depth, width, height, nullptr, r);
    if (!rgb) return nullptr;
    return QuantizeReaderRGB(rgb, width, height, red, green, blue, QUANT_NOTBAD, chosen, nullptr, nullptr);
}

uchar* readBMPBits(int compression, int depth, const uchar* data, size_t dataSize, int colorCount, int width,
                   int height, uchar* red, uchar* green, uchar* blue, int chosen, FormatResult& r,
                   const uint32_t* masks) {
    ByteSource s;
    MemoryByteSource(&s, data, data ? dataSize : 0);
    return ReadBmpBits(&s, compression, depth, colorCount, width, height, red, green, blue, chosen, r, masks);
}

// ---- LoadBMP

struct BmpHeader {
    uint32_t headerSize;
    int64_t width, height;
    int64_t depth;
    int compression;
    int tableEntries;   // 2, 4, 16, 256 or 0 by depth
    uint64_t tableCount;  // entries the file's table holds
    int entrySize;
    bool bitFields;       // compression 3 (or 6) in a Windows header: masks
    uint32_t masks[4];    // red, green, blue, alpha
    uint64_t maskBytes;   // masks stored after a 40-byte header
};

// The header fields lie in the file's first 70 bytes (the masks end there).
const size_t HeadBytes = 70;

static int TableSizeForDepth(int64_t depth) {
    return depth == 1 ? 2 : depth == 2 ? 4 : depth == 4 ? 16 : depth == 8 ? 256 : 0;
}

// Compression 3 is Huffman 1D only in the 64-byte OS/2 2.x header; in the
// Windows headers (40, 52, 56, 108, 124 bytes) it announces bit fields, as
// does 6 (bit fields with alpha).
static void ParseBitFields(const BmpBytes& s, BmpHeader* h) {
    if (h->headerSize == 64 || h->headerSize < 40 || (h->compression != 3 && h->compression != 6)) return;
    // The masks start at file offset 54: after a 40-byte header, inside a
    // larger one (red, green, blue from 52 bytes on, alpha from 56 on).
    int stored = h->compression == 6 || h->headerSize >= 56 ? 4 : 3;
    h->bitFields = true;
    h->compression = 3;
    for (int i = 0; i < stored; i++) h->masks[i] = U32At(s, 54 + 4 * i);
    if (h->headerSize == 40) h->maskBytes = 4 * (uint64_t)stored;
}

static BmpHeader ParseHeader(const BmpBytes& s) {
    BmpHeader h = {};
    h.headerSize = U32At(s, 14);
    if (h.headerSize == 12) {
        h.width = U16At(s, 18);
        h.height = U16At(s, 20);
        h.depth = (int64_t)U16At(s, 22) * U16At(s, 24);
        h.entrySize = 3;
        h.tableEntries = TableSizeForDepth(h.depth);
        h.tableCount = h.tableEntries;
    } else {
        h.width = (int32_t)U32At(s, 18);
        h.height = (int32_t)U32At(s, 22);
        h.depth = (int64_t)U16At(s, 26) * U16At(s, 28);
        h.compression = h.headerSize >= 20 ? (int)U32At(s, 30) : 0;
        h.entrySize = 4;
        h.tableEntries = TableSizeForDepth(h.depth);
        uint32_t used = U32At(s, 46);
        h.tableCount = h.tableEntries == 0 ? 0 : used ? used : (uint64_t)h.tableEntries;
        ParseBitFields(s, &h);
    }
    return h;
}

static void ReadColorTable(ByteSource* s, const BmpHeader& h, uchar* red, uchar* green, uchar* blue) {
    SeekByteSource(s, 14 + (int64_t)h.headerSize);
    uint64_t n = h.tableCount < 256 ? h.tableCount : 256;
    for (uint64_t i = 0; i < n; i++) {
        uchar entry[4];
        ReadBounded(s, entry, (size_t)h.entrySize);
        blue[i] = entry[0];
        green[i] = entry[1];
        red[i] = entry[2];
    }
}

static uchar* ReadBmpFile(const char* path, int* width, int* height, uchar* red, uchar* green, uchar* blue,
                          int* colorCount, ImageInfo* info, const ReadOptions& options, FormatResult& r) {
    ByteSource src;
    if (!OpenByteSource(&src, path)) {
        r.Fail(FormatCode::CannotOpen).Titled("Couldn't open file", "BMP Read Error");
        return nullptr;
    }
    uint64_t size = (uint64_t)src.fileSize;
    uchar head[HeadBytes];
    BmpBytes s = {head, ReadBytes(&src, head, sizeof head)};
    BmpHeader h = ParseHeader(s);
    if (h.headerSize == 12)
        SetInfoText(info->formatLine, "BMP (OS2 1.3), (%d bytes)", (int)size);
    else if (h.headerSize == 40)
        SetInfoText(info->formatLine, "BMP (Wndz), (%d bytes)", (int)size);
    else
        SetInfoText(info->formatLine, "BMP (OS2), (%d bytes)", (int)size);
    *colorCount = h.tableEntries;
    ReadColorTable(&src, h, red, green, blue);

    // Windows bitmaps with a negative height store their rows top row first.
    bool topDown = h.headerSize != 12 && h.height < 0 && (h.compression == 0 || h.bitFields);
    int64_t rows = topDown ? -h.height : h.height;
    if (rows > 0x7FFFFFFF) rows = 0;  // refused as an impossible size
    uint64_t dataOff = 14 + (uint64_t)h.headerSize + h.maskBytes + h.tableCount * h.entrySize;
    // Writers that store fewer colours than their table holds (writeBMP among
    // them) place the data after the full table and say so in the file header.
    uint32_t fieldOff = U32At(s, 10);
    if (fieldOff > dataOff && fieldOff < size) dataOff = fieldOff;
    SeekByteSource(&src, dataOff < size ? (int64_t)dataOff : (int64_t)size);
    src.hitEnd = false;
    int depth = h.depth > 0x7FFFFFFF ? 0x7FFFFFFF : (int)h.depth;
    uchar* pixels = ReadBmpBits(&src, h.compression, depth, h.tableEntries, (int)h.width, (int)rows, red, green,
                                blue, options.quantizeMethod, r, h.bitFields ? h.masks : nullptr);
    CloseByteSource(&src);
    if (pixels && topDown) ReverseRows(pixels, (int)h.width, (int)rows);
    if (!pixels) return nullptr;
    *width = (int)h.width;
    *height = (int)rows;
    SetInfoText(info->fileName, "%s", path);
    SetInfoText(info->sizeLine, "%d x %d", *width, *height);
    return pixels;
}

FormatResult LoadBMP(const char* path, OwnedPicture* p, ImageInfo* info, const ReadOptions& options) {
    FormatResult r;
    Colormap& m = p->colormap;
    TakeReaderPixels(ReadBmpFile(path, &p->width, &p->height, m.red, m.green, m.blue, &p->colorCount, info, options, r),
                     p, &r);
    return r;
}

// ---- writeBMP

static void Put16(uchar* p, unsigned v) { p[0] = (uchar)v, p[1] = (uchar)(v >> 8); }
static void Put32(uchar* p, uint32_t v) { Put16(p, v & 0xFFFF), Put16(p + 2, v >> 16); }

static void PackRow(const uchar* src, uchar* dst, int width, int depth, int64_t stride) {
    memset(dst, 0, stride);
    if (depth == 8) {
        memcpy(dst, src, width);
    } else if (depth == 4) {
        for (int x = 0; x < width; x++) dst[x >> 1] |= (x & 1) ? (src[x] & 0x0F) : (uchar)(src[x] << 4);
    } else {
        for (int x = 0; x < width; x++)
            if (src[x] & 1) dst[x >> 3] |= (uchar)(0x80 >> (x & 7));
    }
}

static void WriteBmpFailed(const char* path, FormatResult& r) {
    char text[300];
    snprintf(text, sizeof text, "Couldn't write file %s", path);
    r.Titled(text, "BMP Write Error");
}

struct BmpLayout {
    int depth, table;
    int64_t stride;
    uint32_t dataOffset;
    uint64_t fileSize;
};

static BmpLayout LayOutBmp(int width, int height, int colorCount, int saveFormat) {
    BmpLayout l;
    l.depth = colorCount <= 2 ? 1 : colorCount <= 16 ? 4 : 8;
    l.table = 1 << l.depth;
    l.stride = RowStride(l.depth, width);
    l.dataOffset = 14 + (saveFormat == FMT_OS2BMP ? 64 : 40) + 4 * l.table;
    l.fileSize = l.dataOffset + (uint64_t)l.stride * height;
    return l;
}

// The file header, the information header and the colour table: l.dataOffset bytes.
static void PutBmpHeader(uchar* head, const BmpLayout& l, int width, int height, const uchar* red,
                         const uchar* green, const uchar* blue, int colorCount, int saveFormat) {
    bool os2 = saveFormat == FMT_OS2BMP;
    uint32_t headerSize = os2 ? 64 : 40;
    memset(head, 0, l.dataOffset);
    head[0] = 'B', head[1] = 'M';
    Put32(head + 2, (uint32_t)l.fileSize);
    Put32(head + 10, l.dataOffset);
    Put32(head + 14, headerSize);
    Put32(head + 18, (uint32_t)width);
    Put32(head + 22, (uint32_t)height);
    Put16(head + 26, 1);
    Put16(head + 28, l.depth);
    if (!os2) Put32(head + 46, (uint32_t)colorCount);
    uchar* entry = head + 14 + headerSize;
    for (int i = 0; i < l.table && i < colorCount; i++, entry += 4)
        entry[0] = blue[i], entry[1] = green[i], entry[2] = red[i];
}

static int WriteBmpFile(const char* path, const uchar* pixels, int width, int height, const uchar* red,
                        const uchar* green, const uchar* blue, int colorCount, int saveFormat, FormatResult& r) {
    if (width < 0 || height < 0) width = height = 0;
    BmpLayout l = LayOutBmp(width, height, colorCount, saveFormat);
    if (l.fileSize > 0xFFFFFFFFu) {
        WriteBmpFailed(path, r);
        return 1;
    }

    FILE* f = OpenOutputFile(path);
    if (!f) {
        r.Fail(FormatCode::CannotOpen);
        WriteBmpFailed(path, r);
        return 1;
    }
    uchar head[14 + 64 + 4 * 256];
    PutBmpHeader(head, l, width, height, red, green, blue, colorCount, saveFormat);
    bool ok = fwrite(head, 1, l.dataOffset, f) == l.dataOffset;

    const int64_t stride = l.stride;
    auto rowBuffer = NewWorkBuffer<uchar>((size_t)stride);
    uchar* row = stride ? rowBuffer.get() : nullptr;
    if (stride && !row) ok = false;
    for (int y = 0; ok && y < height && row; y++) {
        PackRow(pixels + (int64_t)y * width, row, width, l.depth, stride);
        ok = fwrite(row, 1, stride, f) == (size_t)stride;
    }
    if (CloseOutputFile(f, ok) != 0 || !ok) {
        WriteBmpFailed(path, r);
        return 1;
    }
    return 0;
}

FormatResult writeBMP(const char* path, const uchar* pixels, int width, int height, const uchar* red,
                      const uchar* green, const uchar* blue, int colorCount, int saveFormat) {
    FormatResult r;
    return WriterResult(WriteBmpFile(path, pixels, width, height, red, green, blue, colorCount, saveFormat, r), r);
}

// ---- The 8-bit BMP written as its rows come

const int kPaddedRowsAWrite = 512;  // two pieces each, within the 1024 of a pwritev

struct BmpRowWriter {
    char path[4096];
    int saveFormat;
    FILE* file;        // the safe output file, written by offset only
    BmpLayout layout;
    int width, height;
    int next;          // the next row to come, from the top
    bool failed;
    IndexRowSink sink;
};

static bool PutAt(BmpRowWriter* w, const uchar* data, size_t size, uint64_t offset) {
    int fd = fileno(w->file);
    while (size > 0) {
        ssize_t n = pwrite(fd, data, size, (off_t)offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n, size -= (size_t)n, offset += (uint64_t)n;
    }
    return true;
}

// Takes only pictures of more than 16 colours (written at 8 bits) whose
// output file could be opened; otherwise the rows go nowhere and the
// caller writes the picture as usual.
static bool BeginBmpRows(void* context, int width, int height, const uchar* red, const uchar* green,
                         const uchar* blue, int colours) {
    BmpRowWriter* w = (BmpRowWriter*)context;
    if (w->file || colours <= 16 || width <= 0 || height <= 0) return false;
    BmpLayout l = LayOutBmp(width, height, colours, w->saveFormat);
    if (l.fileSize > 0xFFFFFFFFu) return false;
    if (!(w->file = OpenOutputFile(w->path))) return false;
    w->layout = l;
    w->width = width, w->height = height, w->next = 0;
    uchar head[14 + 64 + 4 * 256];
    PutBmpHeader(head, l, width, height, red, green, blue, colours, w->saveFormat);
    w->failed = !PutAt(w, head, l.dataOffset, 0);
    return true;
}

// Rows of a width that needs padding, given top row first, written bottom
// row first at offset, each followed by its zero bytes, in one call.
static bool PutPaddedRows(BmpRowWriter* w, const uchar* const* rows, int count, uint64_t offset) {
    static const uchar zeros[4] = {};
    const size_t pad = (size_t)w->layout.stride - w->width;
    iovec pieces[2 * kPaddedRowsAWrite];
    int n = 0;
    for (int k = count - 1; k >= 0; k--) {
        pieces[n++] = {(void*)rows[k], (size_t)w->width};
        pieces[n++] = {(void*)zeros, pad};
    }
    ssize_t done;
    do done = pwritev(fileno(w->file), pieces, n, (off_t)offset);
    while (done < 0 && errno == EINTR);
    if (done < 0) return false;
    // A short write: the rest piece by piece.
    for (int i = 0; i < n; i++) {
        size_t skip = std::min((size_t)done, pieces[i].iov_len);
        done -= (ssize_t)skip;
        offset += skip;
        size_t rest = pieces[i].iov_len - skip;
        if (rest && !PutAt(w, (const uchar*)pieces[i].iov_base + skip, rest, offset)) return false;
        offset += rest;
    }
    return true;
}

// Row y from the top lies at row height-1-y of the data. Rows that lie one
// after the other in memory (a bottom-up picture) go in one write, and so
// do up to kPaddedRowsAWrite rows that need padding.
static void PutBmpRows(void* context, const uchar* const* rows, int count) {
    BmpRowWriter* w = (BmpRowWriter*)context;
    const BmpLayout& l = w->layout;
    const bool padded = l.stride != w->width;
    for (int i = 0; i < count && !w->failed;) {
        int run = 1;
        if (padded) {
            run = std::min(count - i, kPaddedRowsAWrite);
        } else {
            while (i + run < count && rows[i + run] == rows[i] - (ptrdiff_t)run * w->width) run++;
        }
        int bottom = w->height - 1 - (w->next + run - 1);
        uint64_t at = l.dataOffset + (uint64_t)bottom * l.stride;
        w->failed = padded ? !PutPaddedRows(w, rows + i, run, at)
                           : !PutAt(w, rows[i + run - 1], (size_t)l.stride * run, at);
        // Start writing these rows out now, while the rest are dithered:
        // otherwise a file system that delays allocation (ext4) does it all
        // when the finished file replaces the old one. Nothing waits here.
        if (!w->failed) sync_file_range(fileno(w->file), (off_t)at, (off_t)l.stride * run, SYNC_FILE_RANGE_WRITE);
        w->next += run;
        i += run;
    }
}

static void EndBmpRows(void* context, bool complete) {
    BmpRowWriter* w = (BmpRowWriter*)context;
    if (!complete || w->next != w->height) w->failed = true;
}

BmpRowWriter* NewBmpRowWriter(const char* path, int saveFormat) {
    if (strlen(path) >= sizeof(BmpRowWriter::path)) return nullptr;
    BmpRowWriter* w = (BmpRowWriter*)calloc(1, sizeof(BmpRowWriter));
    if (!w) return nullptr;
    snprintf(w->path, sizeof w->path, "%s", path);
    w->saveFormat = saveFormat;
    w->sink = {BeginBmpRows, PutBmpRows, EndBmpRows, w};
    return w;
}

IndexRowSink* BmpRowSink(BmpRowWriter* w) { return w ? &w->sink : nullptr; }

int FinishBmpRowWriter(BmpRowWriter* w, bool keep, FormatResult* result) {
    if (!w) return BMP_ROWS_UNUSED;
    int state = BMP_ROWS_UNUSED;
    if (w->file) {
        bool whole = keep && !w->failed && w->next == w->height;
        if (!whole) {
            CloseOutputFile(w->file, 0);
        } else if (CloseOutputFile(w->file, 1) == 0) {
            state = BMP_ROWS_WRITTEN;
        } else {
            WriteBmpFailed(w->path, *result);
            state = BMP_ROWS_FAILED;
        }
    }
    free(w);
    return state;
}
