// PNG reading (every colour type and depth, interlaced or not) and writing
// (palette, grey or one-bit), through libspng.
//
// Palette and plain grey files keep one index per pixel and their own map.
// Files with alpha are composited on white, the colour of an empty page; a
// palette's transparency mixes into its map entries, so the map is kept.
// Colour files are reduced to 256 colours like every other 24-bit input.
#include <spng.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/outfile.h"
#include "formats/bytesource.h"
#include "formats/formats.h"
#include "imageops/quantize.h"
#include "platform/pmdos.h"

namespace {

// Moves pictures between PNG files and the program's one-byte-per-pixel form with a 256-entry
// colour map. Reading opens the file, checks the header and size, then takes one of two paths:
// indexed and plain grey files go through DecodeIndexed, the rest through DecodeRgb and the
// quantizer; both end in a row reversal. Writing goes the other way: ChooseKind picks the smallest
// fitting form from the map, PackRow builds the rows, and libspng encodes them in one call.
// Messages and failure codes gather in the FormatResult passed down by LoadPNG and writePNG.
const char* const PngTitle = "PNG Error";

// Adds the message only; the code in r stays as it was, unlike the memory and open failures, which
// call Fail first.
void PngError(const char* what, int err, FormatResult& r) {
    char text[200];
    snprintf(text, sizeof text, "%s: %s", what, spng_strerror(err));
    r.Titled(text, PngTitle);
}

// A colour component c with alpha a (both 0..max) over white.
inline unsigned OverWhite(unsigned c, unsigned a, unsigned max) {
    // Adding max / 2 rounds to nearest: c = 100, a = 128, max = 255 gives (12800 + 32385 + 127) /
    // 255 = 177. With max = 65535 the sum peaks at 65535 * 65535 + 32767, which still fits 32
    // unsigned bits as long as c and a do not exceed max.
    return (c * a + max * (max - a) + max / 2) / max;
}

// Scales 0..65535 to 0..255 with rounding, so both ends map exactly; 32768 gives 128.
inline uchar To8(unsigned v16) { return (uchar)((v16 * 255 + 32767) / 65535); }

// Short names: the format line holds 39 characters.
const char* ColorTypeName(int type) {
    switch (type) {
        case SPNG_COLOR_TYPE_GRAYSCALE: return "grey";
        case SPNG_COLOR_TYPE_TRUECOLOR: return "RGB";
        case SPNG_COLOR_TYPE_INDEXED: return "palette";
        case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA: return "greyA";
        default: return "RGBA";
    }
}

// The sample of pixel x in a packed row of 1, 2, 4 or 8 bits per pixel.
inline unsigned PackedSample(const uchar* row, int x, int bits) {
    // The leftmost pixel sits in the highest bits. With 2 bits and x = 5 there are 4 pixels per
    // byte, so the sample is in row[1], shifted down by 8 - 2 * 2 = 4.
    if (bits == 8) return row[x];
    int perByte = 8 / bits;
    int shift = 8 - bits * (x % perByte + 1);
    return (row[x / perByte] >> shift) & ((1u << bits) - 1);
}

// Owns the context and the file, so each early return in ReadPngFile releases both. The context
// goes first because it still refers to the file.
struct PngFile {
    spng_ctx* ctx = nullptr;
    FILE* file = nullptr;
    ~PngFile() {
        if (ctx) spng_ctx_free(ctx);
        if (file) fclose(file);
    }
};

// Decodes the raw PNG rows (packed samples, 16-bit big-endian) of an
// indexed or plain grey file into one index per pixel, top row first.
uchar* DecodeIndexed(spng_ctx* ctx, const spng_ihdr& h, uchar* red, uchar* green, uchar* blue, int* colorCount,
                     FormatResult& r) {
    size_t size = 0;
    // The raw format keeps the file's own bit depth, so the size counts packed rows: 10 pixels at
    // 2 bits take 3 bytes.
    int err = spng_decoded_image_size(ctx, SPNG_FMT_RAW, &size);
    if (err) {
        PngError("PNG read failed", err, r);
        return nullptr;
    }
    std::vector<uchar> raw;
    try {
        raw.resize(size);
    } catch (...) {
        r.Fail(FormatCode::OutOfMemory).Titled("Not enough memory to read PNG file", PngTitle);
        return nullptr;
    }
    err = spng_decode_image(ctx, raw.data(), size, SPNG_FMT_RAW, 0);
    if (err) {
        PngError("PNG read failed", err, r);
        return nullptr;
    }
    uchar* out = AllocImageBuffer(h.width, h.height, 1);
    if (!out) {
        r.Fail(FormatCode::OutOfMemory).Titled("Not enough memory to read PNG file", PngTitle);
        return nullptr;
    }
    // Rows have equal length, each padded to a whole byte, so dividing the total gives the row
    // step. The height cannot be zero here, since libspng rejects such a header.
    size_t stride = size / h.height;
    int bits = h.bit_depth;
    bool palette = h.color_type == SPNG_COLOR_TYPE_INDEXED;
    if (palette) {
        spng_plte plte = {};
        spng_trns trns = {};
        // A nonzero return means there is no transparency chunk, which is normal and leaves the
        // palette opaque.
        bool haveTrns = spng_get_trns(ctx, &trns) == 0;
        spng_get_plte(ctx, &plte);
        for (uint32_t i = 0; i < plte.n_entries && i < 256; i++) {
            // The transparency chunk may be shorter than the palette; entries past its end count
            // as fully opaque.
            unsigned a = haveTrns && i < trns.n_type3_entries ? trns.type3_alpha[i] : 255;
            red[i] = (uchar)OverWhite(plte.entries[i].red, a, 255);
            green[i] = (uchar)OverWhite(plte.entries[i].green, a, 255);
            blue[i] = (uchar)OverWhite(plte.entries[i].blue, a, 255);
        }
        // Indices beyond the palette show as black, as the peers draw them.
        for (uint32_t i = plte.n_entries; i < 256; i++) red[i] = green[i] = blue[i] = 0;
        *colorCount = 1 << bits;
    } else if (bits <= 8) {
        // Spreads the grey levels over the full range: at 2 bits max is 3 and the map becomes 0,
        // 85, 170, 255.
        unsigned max = (1u << bits) - 1;
        for (unsigned v = 0; v <= max; v++) red[v] = green[v] = blue[v] = (uchar)(v * 255 / max);
        spng_trns trns = {};
        // Plain grey files name a single transparent level. Turning its map entry white composites
        // all its pixels at once, without touching the indices.
        if (spng_get_trns(ctx, &trns) == 0 && trns.gray <= max) red[trns.gray] = green[trns.gray] = blue[trns.gray] = 255;
        *colorCount = (int)max + 1;
    } else {
        // For 16-bit grey the map is the identity, because the samples themselves are reduced to 8
        // bits in the loop below.
        for (int v = 0; v < 256; v++) red[v] = green[v] = blue[v] = (uchar)v;
        *colorCount = 256;
    }
    spng_trns trns16 = {};
    // At 16 bits transparency must be settled per pixel, before reduction: 0x1234 and 0x1235 both
    // become 18, so a map entry could not tell the transparent one from its neighbour.
    bool transparent16 = !palette && bits == 16 && spng_get_trns(ctx, &trns16) == 0;
    for (uint32_t y = 0; y < h.height; y++) {
        const uchar* row = raw.data() + stride * y;
        uchar* dst = out + (size_t)y * h.width;
        for (uint32_t x = 0; x < h.width; x++) {
            if (bits == 16) {
                // Raw 16-bit samples arrive high byte first, whatever the byte order of the
                // machine.
                unsigned v = row[2 * x] << 8 | row[2 * x + 1];
                dst[x] = transparent16 && v == trns16.gray ? 255 : To8(v);
            } else {
                dst[x] = (uchar)PackedSample(row, (int)x, bits);
            }
        }
    }
    return out;
}

// Decodes any other file as RGBA, composites it on white and returns R, G, B
// per pixel, top row first.
uchar* DecodeRgb(spng_ctx* ctx, const spng_ihdr& h, FormatResult& r) {
    bool wide = h.bit_depth == 16;
    int fmt = wide ? SPNG_FMT_RGBA16 : SPNG_FMT_RGBA8;
    size_t size = 0;
    int err = spng_decoded_image_size(ctx, fmt, &size);
    if (err) {
        PngError("PNG read failed", err, r);
        return nullptr;
    }
    uchar* rgb = AllocImageBuffer(h.width, h.height, 3);
    std::vector<uchar> rgba;
    try {
        // Skipped when the first allocation failed; that case and a failed resize both end in the
        // null check below, with nothing left to free.
        if (rgb) rgba.resize(size);
    } catch (...) {
        FreeImageBuffer(rgb);
        rgb = nullptr;
    }
    if (!rgb) {
        r.Fail(FormatCode::OutOfMemory).Titled("Not enough memory to read PNG file", PngTitle);
        return nullptr;
    }
    // SPNG_DECODE_TRNS turns a transparent colour named in the file into alpha 0, so the
    // compositing below handles it like a real alpha channel. Files without transparency get full
    // alpha and pass through unchanged.
    err = spng_decode_image(ctx, rgba.data(), size, fmt, SPNG_DECODE_TRNS);
    if (err) {
        FreeImageBuffer(rgb);
        PngError("PNG read failed", err, r);
        return nullptr;
    }
    size_t pixels = (size_t)h.width * h.height;
    if (wide) {
        // Unlike the raw rows, RGBA16 output is in the machine's own byte order, so it can be read
        // as uint16_t. Compositing is done at 16 bits and reduced afterwards, which avoids
        // rounding the alpha first.
        const uint16_t* src = (const uint16_t*)rgba.data();
        for (size_t i = 0; i < pixels; i++, src += 4)
            for (int c = 0; c < 3; c++) rgb[3 * i + c] = To8(OverWhite(src[c], src[3], 65535));
    } else {
        const uchar* src = rgba.data();
        for (size_t i = 0; i < pixels; i++, src += 4)
            for (int c = 0; c < 3; c++) rgb[3 * i + c] = (uchar)OverWhite(src[c], src[3], 255);
    }
    return rgb;
}

// True for files whose samples can serve as indices. Grey of 16 bits belongs here too, since
// DecodeIndexed reduces it to 256 levels.
bool IndexedKind(const spng_ihdr& h) {
    return h.color_type == SPNG_COLOR_TYPE_INDEXED || h.color_type == SPNG_COLOR_TYPE_GRAYSCALE;
}

}  // namespace

static uchar* ReadPngFile(const char* path, int* width, int* height, uchar* red, uchar* green, uchar* blue,
                          int* colorCount, ImageInfo* info, const ReadOptions& options, FormatResult& r) {
    // Closed by its destructor on every return below. Width and height are stored only on success,
    // while the map may already be filled when a later step fails.
    PngFile png;
    png.file = DosFOpen(path, "rb");
    if (!png.file) {
        r.Fail(FormatCode::CannotOpen).Titled("Couldn't open file", PngTitle);
        return nullptr;
    }
    fseek(png.file, 0, SEEK_END);
    long fileSize = ftell(png.file);
    // The size was measured by seeking to the end; libspng reads from the current position, so the
    // file must be back at its start.
    rewind(png.file);
    png.ctx = spng_ctx_new(0);
    if (!png.ctx) {
        r.Fail(FormatCode::OutOfMemory).Titled("Not enough memory to read PNG file", PngTitle);
        return nullptr;
    }
    // Ancillary chunks with a bad checksum are dropped; bounded chunk memory.
    spng_set_crc_action(png.ctx, SPNG_CRC_ERROR, SPNG_CRC_DISCARD);
    spng_set_chunk_limits(png.ctx, 1 << 24, 1 << 26);
    spng_set_png_file(png.ctx, png.file);
    spng_ihdr h = {};
    // The first call that reads from the file, so the checksum and limit settings have to come
    // before it. It parses the header without decoding pixels, which lets the size check run
    // before any picture buffer is allocated.
    int err = spng_get_ihdr(png.ctx, &h);
    if (err) {
        PngError("Not a readable PNG file", err, r);
        return nullptr;
    }
    if (!ImageSizeAllowed(h.width, h.height)) {
        r.Fail(FormatCode::TooLarge).Titled("Not enough memory to read PNG file", PngTitle);
        return nullptr;
    }
    uchar* pixels;
    if (IndexedKind(h)) {
        pixels = DecodeIndexed(png.ctx, h, red, green, blue, colorCount, r);
    } else {
        uchar* rgb = DecodeRgb(png.ctx, h, r);
        if (!rgb) return nullptr;
        // Any choice other than the quick method falls back to QUANT_NOTBAD, while the user's own
        // choice is passed along as well. rgb is not touched again after the call.
        int method = options.quantizeMethod == QUANT_QUICK ? QUANT_QUICK : QUANT_NOTBAD;
        pixels = QuantizeReaderRGB(rgb, (int)h.width, (int)h.height, red, green, blue, method, options.quantizeMethod,
                                   options.status, "PNG Quantizing colors, takes awhile");
        *colorCount = 256;
    }
    if (!pixels) return nullptr;
    // Both decoders deliver the top row first. The order is turned over once here, when each pixel
    // is a single byte.
    ReverseRows(pixels, h.width, (int)h.height);
    *width = (int)h.width;
    *height = (int)h.height;
    SetInfoText(info->fileName, "%s", path);
    // "PNG RGBA16 (1234 bytes)", "PNG palette4 Adam7 (...)"
    SetInfoText(info->formatLine, "PNG %s%d%s (%ld bytes)", ColorTypeName(h.color_type), h.bit_depth,
                h.interlace_method ? " Adam7" : "", fileSize);
    SetInfoText(info->sizeLine, "%d x %d", *width, *height);
    return pixels;
}

FormatResult LoadPNG(const char* path, OwnedPicture* p, ImageInfo* info, const ReadOptions& options) {
    FormatResult r;
    Colormap& m = p->colormap;
    uchar* pixels = ReadPngFile(path, &p->width, &p->height, m.red, m.green, m.blue, &p->colorCount, info, options, r);
    // Also reached with null pixels after a failure, when r may already hold a code and messages.
    TakeReaderPixels(pixels, p, &r);
    return r;
}

// ---- writePNG

namespace {

enum PngKind { PNG_ONE_BIT, PNG_GREY, PNG_PALETTE };

// Two entries exactly black and white give a one-bit grey file; a map of
// grey entries gives 8-bit grey; anything else a palette.
PngKind ChooseKind(const uchar* red, const uchar* green, const uchar* blue, int colorCount) {
    // The one-bit form needs exactly 0 and 255, in either order. A grey pair such as 0 and 128, or
    // a single black entry, gives 8-bit grey instead, as one bit could not hold the level.
    bool grey = true;
    for (int i = 0; i < colorCount; i++)
        if (red[i] != green[i] || green[i] != blue[i]) grey = false;
    if (grey && colorCount == 2 && ((red[0] == 0 && red[1] == 255) || (red[0] == 255 && red[1] == 0)))
        return PNG_ONE_BIT;
    return grey ? PNG_GREY : PNG_PALETTE;
}

// The smallest depth PNG allows whose indices cover the map: 5 colours need 4 bits, 17 need 8.
int PaletteDepth(int colorCount) { return colorCount <= 2 ? 1 : colorCount <= 4 ? 2 : colorCount <= 16 ? 4 : 8; }

// value is looked up with whole source bytes, so it needs 256 entries. Each must be below 2^bits,
// because nothing masks it and a larger one would spill into neighbouring pixels.
void PackRow(const uchar* src, uchar* dst, int width, int bits, const uchar* value) {
    if (bits == 8) {
        for (int x = 0; x < width; x++) dst[x] = value[src[x]];
        return;
    }
    // Rounds up to whole bytes: 10 pixels at 1 bit take 2. The row must start cleared because
    // samples are merged in with OR, which also leaves the unused bits at the end zero.
    size_t bytes = ((size_t)width * bits + 7) / 8;
    memset(dst, 0, bytes);
    int perByte = 8 / bits;
    for (int x = 0; x < width; x++)
        dst[x / perByte] |= (uchar)(value[src[x]] << (8 - bits * (x % perByte + 1)));
}

void WritePngFailed(const char* path, const char* why, FormatResult& r) {
    char text[400];
    snprintf(text, sizeof text, "Couldn't write file %s: %s", path, why);
    r.Titled(text, "PNG Write Error");
}

}  // namespace

static int WritePngFile(const char* path, const uchar* pixels, int width, int height, const uchar* red,
                        const uchar* green, const uchar* blue, int colorCount, FormatResult& r) {
    // The upper limit on colorCount also keeps the loops below inside the 256 entries of value and
    // of the palette.
    if (width < 1 || height < 1 || colorCount < 1 || colorCount > 256) {
        WritePngFailed(path, "no picture", r);
        return 1;
    }
    PngKind kind = ChooseKind(red, green, blue, colorCount);
    spng_ihdr h = {};
    h.width = (uint32_t)width;
    h.height = (uint32_t)height;
    uchar value[256];  // the sample written for each index
    // Pixels with an index outside the map are written as sample 0, so every sample fits the
    // chosen depth.
    for (int i = 0; i < 256; i++) value[i] = (uchar)(i < colorCount ? i : 0);
    spng_plte plte = {};
    if (kind == PNG_ONE_BIT) {
        h.color_type = SPNG_COLOR_TYPE_GRAYSCALE;
        h.bit_depth = 1;
        // A map may hold white first. Writing 1 for the white entry and 0 for the black one keeps
        // the picture right, as one-bit grey has no map to record the order.
        value[0] = red[0] ? 1 : 0;
        value[1] = red[1] ? 1 : 0;
    } else if (kind == PNG_GREY) {
        h.color_type = SPNG_COLOR_TYPE_GRAYSCALE;
        h.bit_depth = 8;
        // Grey files carry no map, so the level itself is written in place of the index.
        for (int i = 0; i < colorCount; i++) value[i] = red[i];
    } else {
        h.color_type = SPNG_COLOR_TYPE_INDEXED;
        h.bit_depth = (uint8_t)PaletteDepth(colorCount);
        plte.n_entries = (uint32_t)colorCount;
        for (int i = 0; i < colorCount; i++) {
            plte.entries[i].red = red[i];
            plte.entries[i].green = green[i];
            plte.entries[i].blue = blue[i];
        }
    }
    size_t stride = ((size_t)width * h.bit_depth + 7) / 8;
    std::vector<uchar> packed;
    try {
        packed.resize(stride * height);
    } catch (...) {
        WritePngFailed(path, "not enough memory", r);
        return 1;
    }
    // Row 0 goes out first and PNG stores the top row first, so the caller must pass pixels in
    // that order. Packing is finished before the output is opened; running out of memory leaves
    // the path untouched.
    for (int y = 0; y < height; y++)
        PackRow(pixels + (size_t)y * width, packed.data() + stride * y, width, h.bit_depth, value);

    FILE* f = OpenOutputFile(path);
    if (!f) {
        // Fail only sets a field, so errno still holds the reason from the failed open on the next
        // line.
        r.Fail(FormatCode::CannotOpen);
        WritePngFailed(path, strerror(errno), r);
        return 1;
    }
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    // A missing context becomes an ordinary error code; each later step runs only while err is 0,
    // so the first error is the one reported.
    int err = ctx ? 0 : SPNG_EMEM;
    if (!err) err = spng_set_png_file(ctx, f);
    if (!err) err = spng_set_ihdr(ctx, &h);
    if (!err && kind == PNG_PALETTE) err = spng_set_plte(ctx, &plte);
    // SPNG_FMT_PNG says the samples already have the layout the header describes.
    // SPNG_ENCODE_FINALIZE writes the closing chunk too, so no further call is needed.
    if (!err) err = spng_encode_image(ctx, packed.data(), packed.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    if (ctx) spng_ctx_free(ctx);
    // The close comes first in the condition so that it runs even after an encoding error, and it
    // is told whether encoding succeeded. A failing close counts as a failed write.
    if (CloseOutputFile(f, err == 0) != 0 || err) {
        WritePngFailed(path, err ? spng_strerror(err) : strerror(errno), r);
        return 1;
    }
    return 0;
}

FormatResult writePNG(const char* path, const uchar* pixels, int width, int height, const uchar* red,
                      const uchar* green, const uchar* blue, int colorCount) {
    FormatResult r;
    return WriterResult(WritePngFile(path, pixels, width, height, red, green, blue, colorCount, r), r);
}
