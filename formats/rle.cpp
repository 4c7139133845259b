// Utah RLE reader: one grey channel or three and more colour channels of
// 8 bits, with an optional one- or three-channel colour map.
#include <cstring>
#include "formats/bytesource.h"
#include "formats/formats.h"

namespace {

// Reads a Utah RLE picture into one byte per pixel plus a colour map. ReadRleFile checks the magic
// bytes, lets ReadRleHeader consume everything before the operations, and has CheckRleHeader
// refuse what cannot be decoded. DecodeRleOps then runs the operations, moving a position held in
// RleDecoder and writing through Target, which drops anything outside the picture. The background
// must be filled before decoding and the file's own map applied after it. Colour pictures are
// finally quantized, grey ones keep their values as indices.
const char* const RleTitle = "RLE Error";

// Values of the low six bits of an opcode byte; bit 0x40 is separate and selects the long operand.
enum RleOp { OpSkipLines = 1, OpSetColor = 2, OpSkipPixels = 3, OpByteData = 5, OpRunData = 6, OpEnd = 7 };

struct RleHeader {
    int width, height, flags, channels, bits, mapChannels, mapLog;
    uchar background[3];
    uchar map[3][256];  // high bytes of the first 256 entries of each map channel
};

// Reads everything up to the operations; false at the end of the file.
bool ReadRleHeader(ByteSource* s, RleHeader* h) {
    // The two words ahead of the size give the picture's position; they are read only to get past
    // them.
    ReadLE16(s);
    ReadLE16(s);
    h->width = (int)ReadLE16(s);
    h->height = (int)ReadLE16(s);
    h->flags = ReadByte(s);
    h->channels = ReadByte(s);
    h->bits = ReadByte(s);
    h->mapChannels = ReadByte(s);
    h->mapLog = ReadByte(s);
    if (s->hitEnd) return false;
    // Without a background (flag 0x02) a single filler byte stands in for
    // the values, so the header stays of even length.
    memset(h->background, 0, sizeof h->background);
    // The magic and fixed fields take 15 bytes. Three channels of background make 18, four make 19
    // and need a filler, and no background with its one filler makes 16.
    if (h->flags & 0x02) {
        ReadByte(s);
    } else {
        // Every channel's value must be consumed to stay in step, though only the first three are
        // kept.
        for (int c = 0; c < h->channels; c++) {
            int v = ReadByte(s);
            if (c < 3) h->background[c] = (uchar)v;
        }
        if (h->channels % 2 == 0) ReadByte(s);
    }
    // 2^mapLog entries per channel; a length far beyond any file ends here.
    memset(h->map, 0, sizeof h->map);
    if (h->mapChannels > 0) {
        // mapLog is a raw byte up to 255, and shifting a 64-bit value that far would be undefined.
        // The limit also keeps the byte count below from overflowing.
        if (h->mapLog > 40) return false;
        int64_t entries = (int64_t)1 << h->mapLog;
        for (int c = 0; c < h->mapChannels; c++) {
            // With mapLog 10 there are 1024 entries: 256 are kept and 768 * 2 = 1536 bytes
            // skipped. Channels past the third are skipped whole, as the channel count has not
            // been checked yet.
            int64_t keep = (c < 3) ? (entries < 256 ? entries : 256) : 0;
            for (int64_t i = 0; i < keep; i++) h->map[c][i] = (uchar)(ReadLE16(s) >> 8);
            SkipBytes(s, (entries - keep) * 2);
            if (s->hitEnd) return false;
        }
    }
    // An optional comment block, skipped unread. An odd length is followed by a padding byte, so 5
    // skips 6.
    if (h->flags & 0x08) {
        uint32_t length = ReadLE16(s);
        SkipBytes(s, length + (length & 1));
    }
    return !s->hitEnd;
}

// Returns null when the header can be decoded. The caller repeats the channel and bit tests to
// record Unsupported, so a change to the first two checks has to be made there too.
const char* CheckRleHeader(const RleHeader* h) {
    if (h->channels == 0 || h->channels == 2) return "Unsupported number of channels in RLE file.";
    if (h->bits != 8) return "Only 8-bit pixels supported in RLE files.";
    // A single map serves all channels; three maps need three colour channels to apply to. More
    // than three picture channels are accepted, but only the first three are stored.
    if ((h->mapChannels == 3 && h->channels < 3) ||
        (h->mapChannels != 0 && h->mapChannels != 1 && h->mapChannels != 3))
        return "Invalid # of colormap channels in RLE file.\n";
    if (h->width < 1 || h->height < 1) return "Bogus size in RLE header.";
    return nullptr;
}

struct RleDecoder {
    ByteSource* src;
    uchar* buffer;  // top row first: line y at row height - 1 - y
    int width, height, channelsStored;
    // Both only grow from zero or return to it, and skips may carry them far past the picture,
    // hence 64 bits.
    int64_t line, column;
    int channel;
};

// Where pixel (column, line) of the current channel goes, or null when it
// is not stored.
inline uchar* Target(RleDecoder* d, int64_t column) {
    // Upper limits are enough, because operands are not negative. Channels beyond those stored,
    // such as alpha, end here.
    if (d->channel >= d->channelsStored || d->line >= d->height || column >= d->width) return nullptr;
    int64_t row = d->height - 1 - d->line;
    return d->buffer + (row * d->width + column) * d->channelsStored + d->channel;
}

void StoreBytes(RleDecoder* d, int64_t count) {
    // Reads every byte even when it has no place in the picture, so that the next opcode is found
    // where it should be.
    for (int64_t i = 0; i < count; i++) {
        int v = ReadByte(d->src);
        if (v < 0) return;
        uchar* t = Target(d, d->column + i);
        if (t) *t = (uchar)v;
    }
}

void StoreRun(RleDecoder* d, int64_t count, uchar value) {
    int64_t end = d->column + count;
    // A run has no further bytes to consume, so it can be clipped at the right edge at once.
    if (end > d->width) end = d->width;
    for (int64_t x = d->column; x < end; x++) {
        uchar* t = Target(d, x);
        if (!t) return;
        *t = value;
    }
}

// Runs the operations until the end-of-image code or the end of the file.
void DecodeRleOps(RleDecoder* d) {
    ByteSource* s = d->src;
    for (;;) {
        int opcode = ReadByte(s);
        if (opcode < 0) return;
        int64_t operand;
        // The long form has a filler byte, then a 16-bit operand: 46 00 2C 01 is a run with
        // operand 300, hence 301 pixels.
        if (opcode & 0x40) {
            ReadByte(s);
            operand = ReadLE16(s);
        } else {
            operand = ReadByte(s);
        }
        // Stops before a cut-off operand is acted on; what was decoded so far is kept.
        if (s->hitEnd) return;
        switch (opcode & 0x3F) {
        case OpSkipLines:
            d->line += operand;
            d->column = 0;
            break;
        case OpSetColor:
            d->channel = (int)operand;
            // Each channel of a line is coded on its own, so a change of channel starts again at
            // the left edge of the same line.
            d->column = 0;
            break;
        case OpSkipPixels:
            d->column += operand;
            break;
        case OpByteData:
            StoreBytes(d, operand + 1);
            // Byte data is padded to even length: operand 4 means 5 bytes and one filler.
            if ((operand + 1) & 1) ReadByte(s);
            d->column += operand + 1;
            break;
        case OpRunData: {
            int v = ReadByte(s);
            // The run value takes a 16-bit word, of which only the first byte counts.
            ReadByte(s);
            if (v < 0) return;
            StoreRun(d, operand + 1, (uchar)v);
            d->column += operand + 1;
            break;
        }
        case OpEnd:
            return;
        default:
            break;
        }
    }
}

void ApplyRleMap(const RleHeader* h, uchar* buffer, int64_t pixels, int channelsStored) {
    // Keeps the index inside the entries the file supplied: with mapLog 4 the mask is 15, so
    // sample 0x1F uses entry 15.
    int mask = h->mapLog >= 8 ? 0xFF : (1 << h->mapLog) - 1;
    // Covers the whole buffer, so pixels left at the background colour go through the map as well.
    for (int64_t i = 0; i < pixels; i++)
        for (int c = 0; c < channelsStored; c++) {
            uchar* v = &buffer[i * channelsStored + c];
            *v = h->map[h->mapChannels == 3 ? c : 0][*v & mask];
        }
}

}  // namespace

static uchar* ReadRleFile(const char* path, int* width, int* height, uchar* red, uchar* green, uchar* blue,
                          ImageInfo* info, const ReadOptions& options, FormatResult& r) {
    SetInfoText(info->fileName, "%s", BaseName(path));
    ByteSource src;
    if (!OpenByteSource(&src, path)) {
        r.Fail(FormatCode::CannotOpen);
        return nullptr;
    }
    const char* refusal = nullptr;
    RleHeader header = {};
    RleHeader* h = &header;
    if (ReadByte(&src) != 0x52 || ReadByte(&src) != 0xCC)
        refusal = "unrecognized magic number";
    else if (!ReadRleHeader(&src, h))
        refusal = "EOF reached while reading RLE header.";
    else if ((refusal = CheckRleHeader(h)) != nullptr && (h->channels == 0 || h->channels == 2 || h->bits != 8))
        r.Fail(FormatCode::Unsupported);
    int channelsStored = h->channels == 1 ? 1 : 3;
    uchar* buffer = nullptr;
    if (!refusal) {
        buffer = AllocImageBuffer(h->width, h->height, channelsStored);
        if (!buffer) {
            refusal = "Couldn't get enough memory in RLE file opening";
            r.Fail(BufferFailure(h->width, h->height));
        }
    }
    // All refusals meet here. The buffer is null in each case, so only the source needs closing.
    if (refusal) {
        CloseByteSource(&src);
        r.Titled(refusal, RleTitle);
        return nullptr;
    }
    int w = h->width, hgt = h->height;
    int64_t pixels = (int64_t)w * hgt;
    // Filled only when the file asks for it and supplies a background. It has to happen before
    // decoding, since skipped pixels are never written.
    if ((h->flags & 0x01) && !(h->flags & 0x02)) {
        if (channelsStored == 1)
            memset(buffer, h->background[0], (size_t)pixels);
        else
            for (int64_t i = 0; i < pixels; i++) memcpy(buffer + 3 * i, h->background, 3);
    }
    RleDecoder d = {&src, buffer, w, hgt, channelsStored, 0, 0, 0};
    DecodeRleOps(&d);
    CloseByteSource(&src);
    if (h->mapChannels > 0) ApplyRleMap(h, buffer, pixels, channelsStored);

    if (channelsStored == 1) {
        SetInfoText(info->formatLine, "Grayscale RLE.  (%ld bytes)", (long)src.fileSize);
        SetInfoText(info->sizeLine, "%d x %d", w, hgt);
        for (int i = 0; i < 256; i++) red[i] = green[i] = blue[i] = (uchar)i;
    } else {
        SetInfoText(info->formatLine, "Color RLE.  (%ld bytes)", (long)src.fileSize);
        SetInfoText(info->sizeLine, "%d x %d", w, hgt);
        // The variable changes from three bytes per pixel to one index per pixel, so the row
        // reversal below suits grey and colour alike.
        buffer = QuantizeReaderRGB(buffer, w, hgt, red, green, blue, QUANT_NOTBAD, options.quantizeMethod, options.status, "RLE Quantizing colors, takes awhile");
        if (!buffer) {
            r.Fail(FormatCode::OutOfMemory).Titled("Couldn't get enough memory in RLE file opening", RleTitle);
            return nullptr;
        }
    }
    *width = w;
    *height = hgt;
    ReverseRows(buffer, w, hgt);
    return buffer;
}

FormatResult LoadRLE(const char* path, OwnedPicture* p, ImageInfo* info, const ReadOptions& options) {
    FormatResult r;
    Colormap& m = p->colormap;
    uchar* pixels = ReadRleFile(path, &p->width, &p->height, m.red, m.green, m.blue, info, options, r);
    TakeReaderPixels(pixels, p, &r);
    return r;
}
