// TIFF reading and writing through libtiff. The reader asks libtiff for the
// tags and the decoded strips or tiles and turns the samples into the
// working image itself; the writer writes one strip, 1-bit, 8-bit grey or
// 8-bit palette, uncompressed or with one of libtiff's codecs.
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <endian.h>
#include <functional>
#include <string>
#include <sys/stat.h>

#include <tiffio.h>

#include "platform/outfile.h"
#include "formats/bytesource.h"
#include "formats/formats.h"
#include "formats/g4_tiff.h"
#include "formats/lzw_tiff.h"
#include "imageops/quantize.h"
#include "platform/pmdos.h"

// ---- libtiff's messages. Each open file has its own handler state, so a
// read on one thread never reports into another; a broken file can raise
// one message per strip, so only the first few of each file are shown.

static const int MaxBoxesPerFile = 8;

struct TiffMessages {
    int shown;
    FormatResult* result;
};

static int ShowTiffMessage(TIFF*, void* user, const char*, const char* pattern, va_list args) {
    TiffMessages* m = (TiffMessages*)user;
    if (!m || m->shown++ >= MaxBoxesPerFile) return 1;
    char text[512];
    vsnprintf(text, sizeof text, pattern, args);
    m->result->Viewer("%s", text);
    return 1;
}

static TIFFOpenOptions* MessageOptions(TiffMessages* m) {
    TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
    if (!opts) return nullptr;
    TIFFOpenOptionsSetErrorHandlerExtR(opts, ShowTiffMessage, m);
    TIFFOpenOptionsSetWarningHandlerExtR(opts, ShowTiffMessage, m);
    return opts;
}

// ---- Reading

struct TiffDecoder {
    TIFF* tif;
    uint32_t width, height;
    int bits, samples, photometric;
    bool planar;
    bool bottomUp;        // orientation 4: file row r is buffer row r
    int outBytes;         // 1 or 3 per pixel
    uchar* out;
    uchar unpack[256][8];  // the sample values each byte holds, most significant first
    uchar* sampleMap;      // value -> 0..255 for RGB whose range is not 0..255 (or 16-bit)
    int ycH, ycV;          // YCbCr subsampling
    float refBW[6];
    float d1, d2, d3, d4;
    FormatResult* result;  // the messages of this read
};

static uchar* OutRow(const TiffDecoder& d, uint32_t fileRow) {
    uint32_t row = d.bottomUp ? fileRow : d.height - 1 - fileRow;
    return d.out + (size_t)row * d.width * d.outBytes;
}

static void BuildUnpackTable(TiffDecoder& d) {
    int bits = d.bits, perByte = 8 / bits, mask = (1 << bits) - 1;
    for (int b = 0; b < 256; b++)
        for (int i = 0; i < perByte; i++) d.unpack[b][i] = (uchar)((b >> (8 - bits * (i + 1))) & mask);
}

// Ink coverage C, M, Y, K (0..255) as the red, green and blue left on white
// paper: each ink takes away its share of what the black leaves.
static inline uchar InkToLight(unsigned ink, unsigned black) {
    return (uchar)(((255 - ink) * (255 - black) + 127) / 255);
}

static void CmykRowToRGB(const TiffDecoder& d, const uchar* src, uint32_t n, uchar* dst) {
    for (uint32_t x = 0; x < n; x++, dst += 3) {
        unsigned ink[4];
        for (int c = 0; c < 4; c++) {
            size_t i = (size_t)x * d.samples + c;
            ink[c] = d.bits == 16 ? (((const uint16_t*)src)[i] * 255u + 32767) / 65535 : src[i];
        }
        for (int c = 0; c < 3; c++) dst[c] = InkToLight(ink[c], ink[3]);
    }
}

// One row of n pixels of a strip or tile into dst (already at the column).
static void ConvertRow(const TiffDecoder& d, const uchar* const* src, uint32_t n, uchar* dst) {
    if (d.outBytes == 1) {
        if (d.bits == 16) {
            const uint16_t* s = (const uint16_t*)src[0];
            for (uint32_t x = 0; x < n; x++) dst[x] = d.sampleMap[s[x]];
            return;
        }
        if (d.bits == 8) {
            memcpy(dst, src[0], n);
            return;
        }
        int perByte = 8 / d.bits;
        for (uint32_t x = 0; x < n; x++) dst[x] = d.unpack[src[0][x / perByte]][x % perByte];
        return;
    }
    const uchar* map = d.sampleMap;
    if (d.photometric == PHOTOMETRIC_SEPARATED) {
        CmykRowToRGB(d, src[0], n, dst);
        return;
    }
    if (d.bits == 16) {
        for (int c = 0; c < 3; c++) {
            const uint16_t* s = (const uint16_t*)(d.planar ? src[c] : src[0] + 2 * c);
            int step = d.planar ? 1 : d.samples;
            for (uint32_t x = 0; x < n; x++) dst[3 * x + c] = map[s[(size_t)x * step]];
        }
        return;
    }
    if (d.planar) {
        for (int c = 0; c < 3; c++)
            for (uint32_t x = 0; x < n; x++) dst[3 * x + c] = map ? map[src[c][x]] : src[c][x];
        return;
    }
    if (d.samples == 3 && !map) {
        memcpy(dst, src[0], (size_t)n * 3);
        return;
    }
    const uchar* s = src[0];
    for (uint32_t x = 0; x < n; x++, s += d.samples, dst += 3) {
        if (map)
            dst[0] = map[s[0]], dst[1] = map[s[1]], dst[2] = map[s[2]];
        else
            dst[0] = s[0], dst[1] = s[1], dst[2] = s[2];
    }
}

static inline uchar ClampByte(double v) {
    v += 0.5;
    return v <= 0 ? 0 : v >= 255 ? 255 : (uchar)v;
}

// A region of YCbCr blocks (rw x rh pixels before clipping) placed at
// column x0 and file row y0; only n columns and rows rows are stored.
static void ConvertYCbCr(const TiffDecoder& d, const uchar* buf, uint32_t rw, uint32_t rows, uint32_t x0,
                         uint32_t y0, uint32_t n) {
    const int h = d.ycH, v = d.ycV;
    const uint32_t blocksPerRow = (rw + h - 1) / h;
    const uint32_t blockRows = (rows + v - 1) / v;
    const double yScale = 255.0 / (d.refBW[1] - d.refBW[0] != 0 ? d.refBW[1] - d.refBW[0] : 1);
    const double cbScale = 127.0 / (d.refBW[3] - d.refBW[2] != 0 ? d.refBW[3] - d.refBW[2] : 1);
    const double crScale = 127.0 / (d.refBW[5] - d.refBW[4] != 0 ? d.refBW[5] - d.refBW[4] : 1);
    const uchar* p = buf;
    for (uint32_t by = 0; by < blockRows; by++) {
        for (uint32_t bx = 0; bx < blocksPerRow; bx++, p += h * v + 2) {
            double cb = (p[h * v] - d.refBW[2]) * cbScale;
            double cr = (p[h * v + 1] - d.refBW[4]) * crScale;
            for (int j = 0; j < v; j++) {
                uint32_t r = by * v + j;
                if (r >= rows) break;
                uchar* dst = OutRow(d, y0 + r);
                for (int i = 0; i < h; i++) {
                    uint32_t x = bx * h + i;
                    if (x >= n) break;
                    double Y = (p[j * h + i] - d.refBW[0]) * yScale;
                    uchar* o = dst + (size_t)(x0 + x) * 3;
                    o[0] = ClampByte(Y + cr * d.d1);
                    o[1] = ClampByte(Y - cb * d.d4 - cr * d.d2);
                    o[2] = ClampByte(Y + cb * d.d3);
                }
            }
        }
    }
}

// Bytes one YCbCr region of rw x rows pixels occupies.
static uint64_t YCbCrRegionSize(const TiffDecoder& d, uint32_t rw, uint32_t rows) {
    return (uint64_t)((rw + d.ycH - 1) / d.ycH) * ((rows + d.ycV - 1) / d.ycV) * (d.ycH * d.ycV + 2);
}

// A region of rows rows of rowBytes bytes each (per plane) at (x0, y0).
static void ConvertRegion(const TiffDecoder& d, uchar* const* bufs, uint64_t rowBytes, uint32_t regionWidth,
                          uint32_t rows, uint32_t x0, uint32_t y0, uint32_t n) {
    if (d.photometric == PHOTOMETRIC_YCBCR) {
        ConvertYCbCr(d, bufs[0], regionWidth, rows, x0, y0, n);
        return;
    }
    int planes = d.planar ? 3 : 1;
    for (uint32_t r = 0; r < rows; r++) {
        const uchar* src[3];
        for (int p = 0; p < planes; p++) src[p] = bufs[p] + r * rowBytes;
        ConvertRow(d, src, n, OutRow(d, y0 + r) + (size_t)x0 * d.outBytes);
    }
}

// A failed or short read leaves zeros, not an earlier strip's pixels.
static void ClearTail(uchar* buf, tmsize_t got, uint64_t size) {
    if (got < 0) got = 0;
    if ((uint64_t)got < size) memset(buf + got, 0, size - got);
}

static bool AllocBuffers(uchar** bufs, int planes, uint64_t size) {
    if (size == 0 || size > ((uint64_t)1 << 40)) return false;
    for (int p = 0; p < planes; p++) {
        bufs[p] = (uchar*)malloc(size);
        if (!bufs[p]) return false;
    }
    return true;
}

static void FreeBuffers(uchar** bufs, int planes) {
    for (int p = 0; p < planes; p++) free(bufs[p]);
}

static uint64_t BytesPerRow(const TiffDecoder& d, uint32_t pixels) {
    int perPixel = d.planar ? 1 : d.samples;
    return ((uint64_t)pixels * perPixel * d.bits + 7) / 8;
}

// Rows whose samples are the picture's bytes as they stand: 8-bit indices
// or grey levels, or 8-bit RGB triples, one plane, no conversion table.
static bool RowsAreCopied(const TiffDecoder& d) {
    return !d.planar && d.bits == 8 && d.samples == d.outBytes && !d.sampleMap && d.photometric != PHOTOMETRIC_YCBCR &&
           d.photometric != PHOTOMETRIC_SEPARATED;
}

// Each strip decoded straight into the picture rows it covers, then those
// rows turned over in place when the picture holds the bottom row first:
// no strip buffer and no second pass over the samples.
static void DecodeStripsInPlace(TiffDecoder& d, uint32_t rps) {
    const uint64_t rowBytes = (uint64_t)d.width * d.outBytes;
    for (uint32_t row = 0; row < d.height; row += rps) {
        uint32_t rows = d.height - row < rps ? d.height - row : rps;
        uchar* block = OutRow(d, d.bottomUp ? row : row + rows - 1);  // the rows' lowest address
        uint64_t bytes = rowBytes * rows;
        tmsize_t got = TIFFReadEncodedStrip(d.tif, TIFFComputeStrip(d.tif, row, 0), block, (tmsize_t)bytes);
        ClearTail(block, got, bytes);
        if (!d.bottomUp) ReverseRows(block, (int64_t)rowBytes, (int)rows);
    }
}

static bool DecodeStrips(TiffDecoder& d) {
    uint32_t rps = 0;
    TIFFGetFieldDefaulted(d.tif, TIFFTAG_ROWSPERSTRIP, &rps);
    if (rps == 0 || rps > d.height) rps = d.height;
    if (RowsAreCopied(d)) {
        DecodeStripsInPlace(d, rps);
        return true;
    }
    const int planes = d.planar ? 3 : 1;
    bool ycc = d.photometric == PHOTOMETRIC_YCBCR;
    uint64_t rowBytes = BytesPerRow(d, d.width);
    uint64_t need = ycc ? YCbCrRegionSize(d, d.width, rps) : rowBytes * rps;
    uint64_t size = TIFFStripSize64(d.tif);
    if (size < need) size = need;
    uchar* bufs[3] = {nullptr, nullptr, nullptr};
    if (!AllocBuffers(bufs, planes, size)) {
        FreeBuffers(bufs, planes);
        if (!d.planar) d.result->Fail(FormatCode::OutOfMemory).Viewer("No space for strip buffer");
        return false;
    }
    for (uint32_t row = 0; row < d.height; row += rps) {
        uint32_t rows = d.height - row < rps ? d.height - row : rps;
        for (int p = 0; p < planes; p++) {
            tmsize_t got = TIFFReadEncodedStrip(d.tif, TIFFComputeStrip(d.tif, row, (uint16_t)p), bufs[p], size);
            ClearTail(bufs[p], got, size);
        }
        ConvertRegion(d, bufs, rowBytes, d.width, rows, 0, row, d.width);
    }
    FreeBuffers(bufs, planes);
    return true;
}

static bool DecodeTiles(TiffDecoder& d) {
    uint32_t tw = 0, th = 0;
    TIFFGetField(d.tif, TIFFTAG_TILEWIDTH, &tw);
    TIFFGetField(d.tif, TIFFTAG_TILELENGTH, &th);
    const int planes = d.planar ? 3 : 1;
    bool ycc = d.photometric == PHOTOMETRIC_YCBCR;
    uint64_t rowBytes = BytesPerRow(d, tw);
    uint64_t need = ycc ? YCbCrRegionSize(d, tw, th) : rowBytes * th;
    uint64_t size = TIFFTileSize64(d.tif);
    if (size < need) size = need;
    // A tile far larger than the picture says more about the file than about memory.
    uint64_t imageBytes = (uint64_t)d.width * d.height * d.samples * (d.bits > 8 ? 2 : 1);
    uchar* bufs[3] = {nullptr, nullptr, nullptr};
    if (tw == 0 || th == 0 || size > 4 * imageBytes + (16u << 20) || !AllocBuffers(bufs, planes, size)) {
        FreeBuffers(bufs, planes);
        d.result->Fail(FormatCode::OutOfMemory).Viewer("No space for tile buffer");
        return false;
    }
    for (uint32_t y = 0; y < d.height; y += th) {
        uint32_t rows = d.height - y < th ? d.height - y : th;
        for (uint32_t x = 0; x < d.width; x += tw) {
            uint32_t n = d.width - x < tw ? d.width - x : tw;
            for (int p = 0; p < planes; p++) {
                tmsize_t got = TIFFReadTile(d.tif, bufs[p], x, y, 0, (uint16_t)p);
                ClearTail(bufs[p], got, size);
            }
            ConvertRegion(d, bufs, rowBytes, tw, rows, x, y, n);
        }
    }
    FreeBuffers(bufs, planes);
    return true;
}

// Sample range from the tags; an empty or impossible range means the full one.
static void SampleRange(TIFF* tif, int bits, uint32_t* minOut, uint32_t* rangeOut) {
    uint16_t lo = 0, hi = 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_MINSAMPLEVALUE, &lo);
    TIFFGetFieldDefaulted(tif, TIFFTAG_MAXSAMPLEVALUE, &hi);
    uint32_t full = (uint32_t)((1u << bits) - 1);
    if (hi > full) hi = (uint16_t)full;
    if (hi <= lo) lo = 0, hi = (uint16_t)full;
    *minOut = lo;
    *rangeOut = (uint32_t)hi - lo;
}

// Value x of a grey sample: x * 255 / range (min-is-white reversed); values
// above the range take the range's end.
static uchar GreyLevel(uint32_t x, uint32_t range, bool minIsWhite) {
    if (x > range) x = range;
    return (uchar)((minIsWhite ? range - x : x) * 255 / range);
}

static bool SetUpPalette(TiffDecoder& d, uchar* red, uchar* green, uchar* blue) {
    uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
    if (!TIFFGetField(d.tif, TIFFTAG_COLORMAP, &r, &g, &b) || !r || !g || !b) {
        d.result->Viewer("Missing required \"Colormap\" tag");
        return false;
    }
    uint32_t n = 1u << d.bits;
    bool sixteen = false;
    for (uint32_t i = 0; i < n; i++)
        if (r[i] >= 256 || g[i] >= 256 || b[i] >= 256) sixteen = true;
    if (!sixteen) d.result->Viewer("TIFF - Assuming 8-bit colormap");
    for (uint32_t i = 0; i < n && i < 256; i++) {
        red[i] = (uchar)(sixteen ? r[i] * 255u / 65535u : r[i]);
        green[i] = (uchar)(sixteen ? g[i] * 255u / 65535u : g[i]);
        blue[i] = (uchar)(sixteen ? b[i] * 255u / 65535u : b[i]);
    }
    if (d.bits <= 8) BuildUnpackTable(d);
    return true;
}

static bool SetUpGrey(TiffDecoder& d, uchar* red, uchar* green, uchar* blue) {
    uint32_t lo, range;
    SampleRange(d.tif, d.bits, &lo, &range);
    bool white = d.photometric == PHOTOMETRIC_MINISWHITE;
    if (d.bits <= 8) {
        for (uint32_t x = 0; x < (1u << d.bits); x++) red[x] = green[x] = blue[x] = GreyLevel(x, range, white);
        BuildUnpackTable(d);
        return true;
    }
    // 16 bits: each sample is scaled to the nearest of 256 grey levels.
    for (int x = 0; x < 256; x++) red[x] = green[x] = blue[x] = (uchar)x;
    d.sampleMap = (uchar*)malloc(65536);
    if (!d.sampleMap) {
        d.result->Fail(FormatCode::OutOfMemory).Viewer("No space for B&W mapping table");
        return false;
    }
    for (uint32_t x = 0; x < 65536; x++) {
        uint32_t v = x > range ? range : x;
        if (white) v = range - v;
        d.sampleMap[x] = (uchar)((v * 255 + range / 2) / range);
    }
    return true;
}

static bool SetUpRGB(TiffDecoder& d) {
    uint32_t lo, range;
    SampleRange(d.tif, d.bits, &lo, &range);
    if (d.bits == 8 && range == 255) return true;
    uint32_t values = 1u << d.bits;
    d.sampleMap = (uchar*)malloc(values);
    if (!d.sampleMap) {
        d.result->Fail(FormatCode::OutOfMemory).Viewer("No space for photometric conversion table");
        return false;
    }
    for (uint32_t x = 0; x < values; x++) d.sampleMap[x] = GreyLevel(x, range, false);
    return true;
}

static bool SetUpYCbCr(TiffDecoder& d) {
    float* coeffs = nullptr;
    float* ref = nullptr;
    uint16_t h = 2, v = 2;
    TIFFGetFieldDefaulted(d.tif, TIFFTAG_YCBCRCOEFFICIENTS, &coeffs);
    TIFFGetFieldDefaulted(d.tif, TIFFTAG_YCBCRSUBSAMPLING, &h, &v);
    TIFFGetFieldDefaulted(d.tif, TIFFTAG_REFERENCEBLACKWHITE, &ref);
    float lumaRed = coeffs ? coeffs[0] : 0.299f, lumaGreen = coeffs ? coeffs[1] : 0.587f;
    float lumaBlue = coeffs ? coeffs[2] : 0.114f;
    if (lumaGreen == 0) lumaGreen = 0.587f;
    d.d1 = 2 - 2 * lumaRed;
    d.d2 = d.d1 * lumaRed / lumaGreen;
    d.d3 = 2 - 2 * lumaBlue;
    d.d4 = d.d3 * lumaBlue / lumaGreen;
    static const float defaultRef[6] = {0, 255, 128, 255, 128, 255};
    memcpy(d.refBW, ref ? ref : defaultRef, sizeof d.refBW);
    d.ycH = h;
    d.ycV = v;
    return (h == 1 || h == 2 || h == 4) && (v == 1 || v == 2 || v == 4);
}

static bool IsJpegCompressed(TIFF* tif) {
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    return compression == COMPRESSION_JPEG;
}

// Whether a copy routine exists for this combination.
static bool CanCopy(const TiffDecoder& d) {
    if (d.outBytes == 1 && d.bits == 16)
        return d.samples == 1 && (d.photometric == PHOTOMETRIC_MINISWHITE || d.photometric == PHOTOMETRIC_MINISBLACK);
    if (d.outBytes == 1)
        return d.samples == 1 && d.bits <= 8 &&
               (d.photometric == PHOTOMETRIC_MINISWHITE || d.photometric == PHOTOMETRIC_MINISBLACK ||
                d.photometric == PHOTOMETRIC_PALETTE);
    if (d.samples < 3) return false;
    if (d.photometric == PHOTOMETRIC_SEPARATED) return !d.planar && d.samples >= 4 && (d.bits == 8 || d.bits == 16);
    if (d.planar) return d.photometric == PHOTOMETRIC_RGB && (d.bits == 8 || d.bits == 16);
    if (d.photometric == PHOTOMETRIC_RGB) return d.bits == 8 || d.bits == 16;
    return d.photometric == PHOTOMETRIC_YCBCR && d.bits == 8;
}

static bool Decode(TiffDecoder& d, bool hasPhotometric, const char* path, uchar* red, uchar* green, uchar* blue) {
    uint16_t format = SAMPLEFORMAT_UINT;
    TIFFGetFieldDefaulted(d.tif, TIFFTAG_SAMPLEFORMAT, &format);
    if (format == SAMPLEFORMAT_IEEEFP || format == SAMPLEFORMAT_INT) {
        d.result->Fail(FormatCode::Unsupported).Viewer("Sorry, can not handle %d-bit %s samples (%d per pixel)", d.bits,
                  format == SAMPLEFORMAT_IEEEFP ? "floating-point" : "signed", d.samples);
        return false;
    }
    if (d.bits != 1 && d.bits != 2 && d.bits != 4 && d.bits != 8 && d.bits != 16) {
        d.result->Fail(FormatCode::Unsupported).Viewer("Sorry, can not handle %d-bit pictures", d.bits);
        return false;
    }
    bool cmyk = d.photometric == PHOTOMETRIC_SEPARATED && d.samples == 5;  // CMYK with alpha, ignored
    if (d.samples != 1 && d.samples != 3 && d.samples != 4 && !cmyk) {
        d.result->Fail(FormatCode::Unsupported).Viewer("Sorry, can not handle %d-channel images", d.samples);
        return false;
    }
    if (!hasPhotometric)
        d.result->Viewer("%s - No \"PhotometricInterpretation\" tag, assuming %s\n", path,
                  d.samples == 1 ? "min-is-black" : "RGB");
    bool ok = true;
    switch (d.photometric) {
    case PHOTOMETRIC_PALETTE: ok = SetUpPalette(d, red, green, blue); break;
    case PHOTOMETRIC_YCBCR:
        if (IsJpegCompressed(d.tif)) {
            // libjpeg turns the samples into RGB itself; the raw subsampled
            // form libtiff would hand over is not laid out as TIFF's blocks.
            TIFFSetField(d.tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
            d.photometric = PHOTOMETRIC_RGB;
            ok = SetUpRGB(d);
            break;
        }
        if (!SetUpYCbCr(d)) {
            d.result->Fail(FormatCode::Unsupported).Viewer("Can not handle format");
            return false;
        }
        ok = true;
        break;
    case PHOTOMETRIC_RGB: ok = SetUpRGB(d); break;
    case PHOTOMETRIC_SEPARATED: {
        uint16_t inks = INKSET_CMYK;
        TIFFGetFieldDefaulted(d.tif, TIFFTAG_INKSET, &inks);
        if (inks != INKSET_CMYK || d.samples < 4) {
            d.result->Fail(FormatCode::Unsupported).Viewer("Sorry, can not handle separated pictures of %d inks other than CMYK", d.samples);
            return false;
        }
        break;
    }
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK:
        if (d.outBytes == 1) ok = SetUpGrey(d, red, green, blue);
        break;
    default: d.result->Fail(FormatCode::Unsupported).Viewer("Unknown photometric tag %u", (unsigned)d.photometric); return false;
    }
    if (!ok) return false;
    if (!CanCopy(d)) {
        d.result->Fail(FormatCode::Unsupported).Viewer("Can not handle format");
        return false;
    }
    return TIFFIsTiled(d.tif) ? DecodeTiles(d) : DecodeStrips(d);
}

// Orientations 1, 2, 5, 6 read as top-left, 3, 4, 7, 8 as bottom-left.
// When pictures are turned upright, the rows are read as stored and the
// whole orientation is applied afterwards (*upright gets it).
static bool ReadOrientation(TIFF* tif, bool autoOrient, int* upright, FormatResult& r) {
    uint16_t o = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &o);
    *upright = 0;
    if (autoOrient && o >= 1 && o <= 8) {
        *upright = o;
        return false;
    }
    switch (o) {
    case 1: case 2: case 5: case 6: return false;
    case 3: case 4: case 7: case 8: return true;
    default: r.Viewer("TIFF - using top-left orientation"); return false;
    }
}

static long FileSizeOf(FILE* f) {
    if (fseek(f, 0, SEEK_END) != 0) return 0;
    long n = ftell(f);
    return n < 0 ? 0 : n;
}

static uchar* ReadTiffFile(const char* path, int* width, int* height, uchar* red, uchar* green, uchar* blue, int*,
                           ImageInfo* info, const ReadOptions& options, FormatResult& r) {
    FILE* f = DosFOpen(path, "r");
    if (!f) {
        r.Fail(FormatCode::CannotOpen).Viewer("Couldn't open file: %s", path);
        return nullptr;
    }
    long fileSize = FileSizeOf(f);
    fclose(f);

    TiffMessages messages = {0, &r};
    TIFFOpenOptions* opts = MessageOptions(&messages);
    // Not memory-mapped: the file's pages would count against the process
    // beside the picture, and uncompressed strips are read straight into it.
    TIFF* tif = TIFFOpenExt(DosPathToPosix(path).c_str(), "rm", opts);
    TIFFOpenOptionsFree(opts);
    if (!tif) return nullptr;

    TiffDecoder d = {};
    d.tif = tif;
    d.result = &r;
    int upright = 0;
    d.bottomUp = ReadOrientation(tif, options.autoOrient, &upright, r);
    uint16_t bits = 1, samples = 1, photometric = 0, planar = PLANARCONFIG_CONTIG;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &d.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &d.height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    bool hasPhotometric = TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) != 0;
    if (!hasPhotometric) photometric = samples == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB;
    TIFFGetField(tif, TIFFTAG_PLANARCONFIG, &planar);
    d.bits = bits;
    d.samples = samples;
    d.photometric = photometric;
    d.planar = planar == PLANARCONFIG_SEPARATE && samples > 1;
    d.outBytes = samples == 1 ? 1 : 3;

    if (samples == 1) {
        if (photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_MINISBLACK)
            SetInfoText(info->formatLine, "TIFF, %u-bit, %s format.  (%ld bytes)", (unsigned)bits,
                        photometric == PHOTOMETRIC_MINISWHITE ? "min-is-white" : "min-is-black", fileSize);
        else if (photometric == PHOTOMETRIC_PALETTE)
            SetInfoText(info->formatLine, "TIFF, %u-bit, pal fmt. (%ld bytes)", (unsigned)bits, fileSize);
    } else {
        const char* kind = photometric == PHOTOMETRIC_RGB       ? "RGB"
                           : photometric == PHOTOMETRIC_YCBCR   ? "YCbCr"
                           : photometric == PHOTOMETRIC_SEPARATED ? "CMYK"
                                                                 : "???";
        SetInfoText(info->formatLine, "TIFF, %u-bit, %s fmt. (%ld bytes)", (unsigned)bits, kind, fileSize);
    }

    d.out = AllocImageBuffer(d.width, d.height, d.outBytes);
    if (!d.out) {
        TIFFClose(tif);
        // A size beyond the limit fails this load only; real exhaustion is fatal.
        if (!ImageSizeAllowed(d.width, d.height)) r.Fail(FormatCode::TooLarge).Viewer("TIFF - couldn't alloc memory");
        else r.Fail(FormatCode::OutOfMemory).Fatal("TIFF - couldn't alloc memory");
        return nullptr;
    }
    bool ok = Decode(d, hasPhotometric, path, red, green, blue);
    free(d.sampleMap);
    TIFFClose(tif);
    uchar* pixels = d.out;
    if (!ok) {
        FreeImageBuffer(d.out);
        return nullptr;
    }
    if (d.outBytes == 3) {
        int method = options.quantizeMethod == QUANT_QUICK ? QUANT_QUICK : QUANT_NOTBAD;
        pixels = QuantizeReaderRGB(d.out, (int)d.width, (int)d.height, red, green, blue, method,
                                   options.quantizeMethod, options.status, "Dithering image, wait a sec...");
        if (!pixels) return nullptr;
    }
    *width = (int)d.width;
    *height = (int)d.height;
    if (const char* failure = OrientPicture(pixels, width, height, upright)) r.Viewer("%s", failure);
    SetInfoText(info->fileName, "%s", path);
    SetInfoText(info->sizeLine, "%d x %d", *width, *height);
    return pixels;
}

FormatResult LoadTIFF(const char* path, OwnedPicture* p, ImageInfo* info, const ReadOptions& options) {
    FormatResult r;
    Colormap& m = p->colormap;
    uchar* pixels = ReadTiffFile(path, &p->width, &p->height, m.red, m.green, m.blue, &p->colorCount, info, options, r);
    TakeReaderPixels(pixels, p, &r);
    return r;
}

// ---- Writing, through the safe output file.

static const int kWriteBufferBytes = 1 << 20;

static tmsize_t StreamRead(thandle_t h, void* buf, tmsize_t n) { return (tmsize_t)fread(buf, 1, n, (FILE*)h); }
static tmsize_t StreamWrite(thandle_t h, void* buf, tmsize_t n) { return (tmsize_t)fwrite(buf, 1, n, (FILE*)h); }
static toff_t StreamSeek(thandle_t h, toff_t off, int whence) {
    FILE* f = (FILE*)h;
    if (fseeko(f, (off_t)off, whence) != 0) return (toff_t)-1;
    return (toff_t)ftello(f);
}
static int StreamClose(thandle_t) { return 0; }  // CloseOutputFile closes it
static toff_t StreamSize(thandle_t h) {
    struct stat st;
    fflush((FILE*)h);
    return fstat(fileno((FILE*)h), &st) == 0 ? (toff_t)st.st_size : 0;
}
static int StreamMap(thandle_t, void**, toff_t*) { return 0; }
static void StreamUnmap(thandle_t, void*, toff_t) {}

static uchar GreyOf(uchar r, uchar g, uchar b) { return (uchar)((r * 11 + g * 16 + b * 5) >> 5); }

// One 1-bit row, leftmost pixel in the top bit; inverted bytes when the
// first colour is the lighter one, so that 1 is always white.
static void PackBilevelRow(const uchar* src, int width, uchar flip, uchar* dst) {
    const size_t whole = (size_t)width / 8;  // bytes of eight pixels
    for (size_t i = 0; i < whole; i++, src += 8) {
        // The low bit of each of the eight bytes, the first byte's on top:
        // the multiplication moves byte k's bit to bit 63 - k, and no two
        // products meet below the top byte.
        uint64_t w;
        memcpy(&w, src, 8);
        w = le64toh(w) & 0x0101010101010101ull;
        dst[i] = (uchar)((uchar)((w * 0x8040201008040201ull) >> 56) ^ flip);
    }
    if ((size_t)width % 8) {  // the last pixels in the top bits
        unsigned byte = 0;
        for (int b = 0; b < 8; b++) byte = byte << 1 | ((size_t)b < (size_t)width % 8 ? (src[b] & 1u) : 0);
        dst[whole] = (uchar)(byte ^ flip);
    }
}

static uint16_t CompressionOf(TIFF* tif) {
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression);
    return compression;
}

static bool CodedAsLzw(TIFF* tif) { return CompressionOf(tif) == COMPRESSION_LZW; }

// The single strip coded here by code (on several threads for a large
// picture) and appended to the raw strip piece by piece; codec names the
// coder in the message when it runs out of memory.
static bool WriteOwnCodedStrip(TIFF* tif, const char* codec, const std::function<bool(const BitSink&)>& code) {
    bool written = true;
    bool ok = code([&](const uint8_t* bytes, size_t size) {
        written = TIFFWriteRawStrip(tif, 0, (void*)bytes, (tmsize_t)size) == (tmsize_t)size;
        return written;
    });
    if (!ok && written) TIFFErrorExtR(tif, codec, "No space for the coded strip");  // libtiff reports its own
    return ok;
}

static bool WriteLzwStrip(TIFF* tif, int height, size_t rowBytes, const LzwRow& row) {
    return WriteOwnCodedStrip(tif, "LZW",
                              [&](const BitSink& write) { return CodeLzwStrip(height, rowBytes, row, write); });
}

static bool WriteG4Strip(TIFF* tif, int width, int height, const G4Row& row) {
    return WriteOwnCodedStrip(tif, "Fax4",
                              [&](const BitSink& write) { return CodeG4Strip(height, width, row, write); });
}

// The single strip written a row at a time, each row made by makeRow(y,
// row) in one row buffer rather than in a converted copy of the picture.
// The coder carries its state from row to row within the strip, so the
// file is the one a whole-strip write gives. An LZW strip makes its rows
// in the coder's own buffers, several at once.
template <typename MakeRow>
static bool WriteRowByRow(TIFF* tif, int height, size_t rowBytes, MakeRow makeRow) {
    if (CodedAsLzw(tif))
        return WriteLzwStrip(tif, height, rowBytes, [&](int y, uint8_t* scratch) -> const uint8_t* {
            makeRow(y, scratch);
            return scratch;
        });
    uchar* row = (uchar*)malloc(rowBytes ? rowBytes : 1);
    if (!row) return false;
    bool ok = true;
    for (int y = 0; y < height && ok; y++) {
        makeRow(y, row);
        ok = TIFFWriteScanline(tif, row, (uint32_t)y, 0) >= 0;
    }
    free(row);
    return ok;
}

static bool WriteStrip(TIFF* tif, const uchar* pixels, int width, int height, uchar* red, uchar* green, uchar* blue,
                       int colorCount, int colorMode) {
    bool grey = colorMode == COLOR_GREY;
    if (!grey) {
        grey = true;
        for (int i = 0; i < colorCount && i < 256; i++)
            if (red[i] != green[i] || green[i] != blue[i]) grey = false;
    }
    if (grey)
        for (int i = 0; i < 256; i++) red[i] = green[i] = blue[i] = GreyOf(red[i], green[i], blue[i]);

    if (colorMode == COLOR_BW || colorCount <= 2) {
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        uchar flip = GreyOf(red[0], green[0], blue[0]) > GreyOf(red[1], green[1], blue[1]) ? 0xFF : 0;
        if (CompressionOf(tif) == COMPRESSION_CCITTFAX4)
            return WriteG4Strip(tif, width, height, [&](int y, uint8_t* row) -> const uint8_t* {
                PackBilevelRow(pixels + (size_t)y * width, width, flip, row);
                return row;
            });
        return WriteRowByRow(tif, height, ((size_t)width + 7) / 8, [&](int y, uchar* row) {
            PackBilevelRow(pixels + (size_t)y * width, width, flip, row);
        });
    }
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    if (grey) {
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        return WriteRowByRow(tif, height, (size_t)width, [&](int y, uchar* row) {
            const uchar* src = pixels + (size_t)y * width;
            for (int x = 0; x < width; x++) row[x] = red[src[x]];
        });
    }
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
    uint16_t map[3][256];
    for (int i = 0; i < 256; i++) map[0][i] = red[i] * 257, map[1][i] = green[i] * 257, map[2][i] = blue[i] * 257;
    TIFFSetField(tif, TIFFTAG_COLORMAP, map[0], map[1], map[2]);
    // 8-bit samples without a predictor pass through the codecs unchanged.
    if (CodedAsLzw(tif))
        return WriteLzwStrip(tif, height, (size_t)width,
                             [&](int y, uint8_t*) -> const uint8_t* { return pixels + (size_t)y * width; });
    return TIFFWriteEncodedStrip(tif, 0, (void*)pixels, (tmsize_t)width * height) >= 0;
}

static int WriteTiffFile(const char* path, const uchar* pixels, int width, int height, const uchar* red,
                         const uchar* green, const uchar* blue, int colorCount, int colorMode, int compression,
                         FormatResult& res) {
    if (width <= 0 || height <= 0 || !pixels) {
        res.Viewer("Couldn't write file %s", path);
        return 1;
    }
    FILE* f = OpenOutputFile(path);
    if (!f) {
        res.Fail(FormatCode::CannotOpen).Viewer("Couldn't write file %s", path);
        return 1;
    }
    TiffMessages messages = {0, &res};
    TIFFOpenOptions* opts = MessageOptions(&messages);
    TIFF* tif = TIFFClientOpenExt(path, "w", (thandle_t)f, StreamRead, StreamWrite, StreamSeek, StreamClose,
                                  StreamSize, StreamMap, StreamUnmap, opts);
    TIFFOpenOptionsFree(opts);
    if (!tif) {
        CloseOutputFile(f, 0);
        return 1;
    }
    uchar r[256], g[256], b[256];
    memcpy(r, red, 256), memcpy(g, green, 256), memcpy(b, blue, 256);
    bool ok = TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, (uint32_t)width) && TIFFSetField(tif, TIFFTAG_IMAGELENGTH, (uint32_t)height) &&
              TIFFSetField(tif, TIFFTAG_COMPRESSION, (uint16_t)compression);
    if (ok && compression == COMPRESSION_CCITTFAX3) TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, (uint32_t)5);
    if (ok) {
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, (uint32_t)(height > 0 ? height : 1));
        // The coded strip goes out through 1 MiB rather than a buffer the
        // size of the whole strip; the file is the same either way.
        ok = TIFFWriteBufferSetup(tif, nullptr, (tmsize_t)kWriteBufferBytes) != 0;
    }
    if (ok) ok = WriteStrip(tif, pixels, width, height, r, g, b, colorCount, colorMode);
    ok = ok && TIFFFlush(tif) == 1;
    TIFFClose(tif);
    if (CloseOutputFile(f, ok) != 0 || !ok) {
        if (ok) res.Viewer("Couldn't write file %s", path);
        return 1;
    }
    return 0;
}

FormatResult writeTIFF(const char* path, const uchar* pixels, int width, int height, const uchar* red,
                       const uchar* green, const uchar* blue, int colorCount, int colorMode, int compression) {
    FormatResult r;
    return WriterResult(WriteTiffFile(path, pixels, width, height, red, green, blue, colorCount, colorMode, compression,
                                      r), r);
}
