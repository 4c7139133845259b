// JPEG (JFIF) reading and writing through libjpeg.
//
// libjpeg leaves a failed call through the error exit, which jumps back to
// the setjmp of LoadJPEG or writeJPEG. Everything those two functions keep
// across library calls is plain C data in one heap block (so no value is
// lost in a register by the jump and no destructor is skipped), and the
// callbacks find that block through the library's client_data pointer.
#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include <jpeglib.h>

#include "platform/outfile.h"
#include "formats/bytesource.h"
#include "formats/formats.h"
#include "imageops/dither.h"
#include "imageops/parallel.h"
#include "imageops/quantize.h"
#include "platform/pmdos.h"

// A progressive file may split its data into any number of scans, and each
// scan costs a pass over the whole image; real encoders use a dozen or so.
static const int MaxScans = 256;

struct JpegCall {
    jpeg_error_mgr err;
    jmp_buf jump;
    char note[JMSG_LENGTH_MAX];      // the last warning, or the error text
    const char* overrideMessage;     // our own reason for stopping, if any
    char lastStatus[64];
    StatusFn showProgress;           // progress texts while reading; null: none
    FormatResult* result;            // where the error box goes
    jpeg_progress_mgr progress;
    FILE* file;
    uchar* buffer;
    uchar* row;
    union {
        jpeg_decompress_struct d;
        jpeg_compress_struct c;
    };
};

static JpegCall* CallOf(j_common_ptr cinfo) { return (JpegCall*)cinfo->client_data; }

// Warnings replace the note text, so the last one is what the user sees;
// trace messages (positive levels) are dropped.
static void KeepWarning(j_common_ptr cinfo, int level) {
    if (level >= 0) return;
    JpegCall* call = CallOf(cinfo);
    (*cinfo->err->format_message)(cinfo, call->note);
    cinfo->err->num_warnings++;
}

static void IgnoreMessage(j_common_ptr, int) {}

static void LeaveLibrary(j_common_ptr cinfo) {
    JpegCall* call = CallOf(cinfo);
    if (call->overrideMessage)
        snprintf(call->note, sizeof call->note, "%s", call->overrideMessage);
    else
        (*cinfo->err->format_message)(cinfo, call->note);
    call->result->Titled(call->note, "JPEG Error");
    jpeg_destroy(cinfo);
    longjmp(call->jump, 1);
}

static void ReportProgress(j_common_ptr cinfo) {
    JpegCall* call = CallOf(cinfo);
    if (cinfo->is_decompressor && ((j_decompress_ptr)cinfo)->input_scan_number > MaxScans) {
        call->overrideMessage = "JPEG file has too many scans";
        (*cinfo->err->error_exit)(cinfo);
    }
    if (!call->showProgress) return;
    jpeg_progress_mgr* p = cinfo->progress;
    int total = p->total_passes > 0 ? p->total_passes : 1;
    double part = p->pass_limit > 0 ? (double)p->pass_counter / (double)p->pass_limit : 0.0;
    int percent = (int)((p->completed_passes + part) / total * 100.0);
    char text[sizeof call->lastStatus];
    snprintf(text, sizeof text, "JPEG  %d%% pass: %d of %d", percent, p->completed_passes + 1, p->total_passes);
    if (strcmp(text, call->lastStatus) != 0) {  // the same text again changes nothing on screen
        strcpy(call->lastStatus, text);
        call->showProgress(text);
    }
}

static JpegCall* NewCall() {
    JpegCall* call = (JpegCall*)calloc(1, sizeof(JpegCall));
    if (!call) return nullptr;
    jpeg_std_error(&call->err);
    call->err.error_exit = LeaveLibrary;
    call->err.trace_level = 0;
    return call;
}

// ---- Reading

// Chooses the output after the header: grey, library-quantised colour, or
// full RGB for the 24-to-8 conversion. Returns the bytes per output pixel.
static int ChooseOutput(j_decompress_ptr d, int quantizeMethod, long fileSize, char* formatText, size_t formatSize, uchar* red,
                        uchar* green, uchar* blue) {
    d->desired_number_of_colors = 256;
    if (d->jpeg_color_space == JCS_GRAYSCALE) {
        d->out_color_space = JCS_GRAYSCALE;
        d->quantize_colors = FALSE;
        snprintf(formatText, formatSize, "Greyscale JPEG. (%ld bytes)", fileSize);
        for (int i = 0; i < 256; i++) red[i] = green[i] = blue[i] = (uchar)i;
        return 1;
    }
    if (d->jpeg_color_space == JCS_CMYK || d->jpeg_color_space == JCS_YCCK) {
        // Ink samples come out as CMYK and are turned into RGB here; the
        // library cannot map them to colours itself.
        d->out_color_space = JCS_CMYK;
        d->quantize_colors = FALSE;
        snprintf(formatText, formatSize, "CMYK JPEG. (%ld bytes)", fileSize);
        return 4;
    }
    d->out_color_space = JCS_RGB;
    snprintf(formatText, formatSize, "Color JPEG. (%ld bytes)", fileSize);
    int quality = quantizeMethod;
    d->quantize_colors = (quality == QUANT_QUICK || quality == QUANT_BEST) ? TRUE : FALSE;
    d->two_pass_quantize = quality == QUANT_BEST ? TRUE : FALSE;
    return d->quantize_colors ? 1 : 3;
}

static void CopyLibraryColormap(j_decompress_ptr d, uchar* red, uchar* green, uchar* blue) {
    int n = d->actual_number_of_colors;
    if (n > 256) n = 256;
    for (int i = 0; i < n; i++) {
        red[i] = d->colormap[0][i];
        green[i] = d->colormap[1][i];
        blue[i] = d->colormap[2][i];
    }
}

// A progressive or multi-scan file is decoded through whole-picture arrays
// of coefficients, 128 bytes for every 8 x 8 block of every component, on
// top of the picture itself. They may take at most twice the bytes of an
// 8-bit picture at the pixel limit: a tiny file cannot claim gigabytes.
static int64_t CoefficientBytes(j_decompress_ptr d) {
    int64_t total = 0;
    for (int c = 0; c < d->num_components; c++) {
        const jpeg_component_info& comp = d->comp_info[c];
        int64_t w = comp.width_in_blocks, h = comp.height_in_blocks;
        if (comp.h_samp_factor > 0) w = (w + comp.h_samp_factor - 1) / comp.h_samp_factor * comp.h_samp_factor;
        if (comp.v_samp_factor > 0) h = (h + comp.v_samp_factor - 1) / comp.v_samp_factor * comp.v_samp_factor;
        total += w * h * (int64_t)sizeof(JBLOCK);
    }
    return total;
}

static int64_t LibraryMemoryLimit() { return 2 * ImagePixelLimit(); }

// Rows go straight to their bottom-up places: file row r is buffer row
// height - 1 - r. A sink sees each batch as it is decoded.
static void ReadAllRows(j_decompress_ptr d, uchar* buffer, int bytesPerPixel, IndexRowSink* sink) {
    const size_t stride = (size_t)d->output_width * bytesPerPixel;
    const JDIMENSION height = d->output_height;
    JSAMPROW rows[16];
    while (d->output_scanline < height) {
        JDIMENSION n = height - d->output_scanline;
        if (n > 16) n = 16;
        for (JDIMENSION i = 0; i < n; i++) rows[i] = buffer + (size_t)(height - 1 - d->output_scanline - i) * stride;
        JDIMENSION got = jpeg_read_scanlines(d, rows, n);
        if (got == 0) break;
        if (sink) sink->rows(sink->context, rows, (int)got);
    }
}

// CMYK samples (4 bytes a pixel) into R, G, B in place. Adobe's files store
// the inks inverted (255 = no ink), as almost every CMYK JPEG does.
static void CmykToRgb(uchar* buffer, size_t pixels, bool inverted) {
    const uchar* src = buffer;
    uchar* dst = buffer;
    for (size_t i = 0; i < pixels; i++, src += 4, dst += 3) {
        unsigned k = inverted ? src[3] : 255 - src[3];
        for (int c = 0; c < 3; c++) {
            unsigned light = inverted ? src[c] : 255 - src[c];
            dst[c] = (uchar)((light * k + 127) / 255);
        }
    }
}

// The EXIF orientation of the file's first APP1 marker that carries one.
static int SavedOrientation(j_decompress_ptr d) {
    for (jpeg_saved_marker_ptr m = d->marker_list; m; m = m->next)
        if (m->marker == JPEG_APP0 + 1) {
            int o = ExifOrientation(m->data, m->data_length);
            if (o) return o;
        }
    return 0;
}

// A reading call on file: warnings kept, progress reported, errors into result.
static j_decompress_ptr PrepareRead(JpegCall* call, FILE* file, FormatResult* result, const ReadOptions& options) {
    call->file = file;
    call->result = result;
    call->err.emit_message = KeepWarning;
    call->showProgress = options.progress;
    call->progress.progress_monitor = ReportProgress;
    j_decompress_ptr d = &call->d;
    d->err = &call->err;
    return d;
}

// Creates the decompressor and reads the header; called after the setjmp,
// since a failure leaves through the error exit.
static void ReadHeader(JpegCall* call) {
    j_decompress_ptr d = &call->d;
    jpeg_create_decompress(d);
    // The library's own allocations stop at the limit too (as an error exit).
    d->mem->max_memory_to_use = (long)std::min<int64_t>(LibraryMemoryLimit() + (16 << 20), LONG_MAX);
    d->client_data = call;
    d->progress = &call->progress;
    jpeg_stdio_src(d, call->file);
    jpeg_save_markers(d, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(d, TRUE);
}

// Above the picture size limit, or a progressive file whose coefficients
// would not fit the library's memory.
static bool SizeRefused(j_decompress_ptr d) {
    return !ImageSizeAllowed(d->output_width, d->output_height) ||
           (jpeg_has_multiple_scans(d) && CoefficientBytes(d) > LibraryMemoryLimit());
}

static uchar* ReadJpegFile(const char* path, int* width, int* height, uchar* red, uchar* green, uchar* blue,
                           ImageInfo* info, const ReadOptions& options, FormatResult& r) {
    FILE* file = DosFOpen(path, "rb");
    if (!file) {
        r.Fail(FormatCode::CannotOpen);
        return nullptr;
    }
    fseek(file, 0, SEEK_END);
    long fileSize = ftell(file);
    rewind(file);

    JpegCall* call = NewCall();
    if (!call) {
        fclose(file);
        r.Fail(FormatCode::OutOfMemory).Fatal("Not enough memory for Image");
        return nullptr;
    }
    j_decompress_ptr d = PrepareRead(call, file, &r, options);
    IndexRowSink* volatile sink = nullptr;  // a sink that took the rows, until it is told the end

    if (setjmp(call->jump)) {  // the error exit has shown its box and freed the library's memory
        if (sink) sink->end(sink->context, false);
        fclose(call->file);
        FreeImageBuffer(call->buffer);
        free(call);
        return nullptr;
    }
    ReadHeader(call);
    int orientation = options.autoOrient ? SavedOrientation(d) : 0;

    uchar map[3][256];
    memcpy(map[0], red, 256), memcpy(map[1], green, 256), memcpy(map[2], blue, 256);
    char formatText[48];
    int bytesPerPixel = ChooseOutput(d, options.quantizeMethod, fileSize, formatText, sizeof formatText, map[0], map[1], map[2]);
    jpeg_calc_output_dimensions(d);
    if (SizeRefused(d)) {
        // A refused size is the file's fault, not the machine's: the load
        // fails and the program goes on with the built-in picture.
        jpeg_destroy_decompress(d);
        fclose(file);
        free(call);
        r.Fail(FormatCode::TooLarge).Viewer("Not enough memory for Image");
        return nullptr;
    }
    // The two-pass quantiser keeps the whole picture in 24 bits inside the
    // library, within the size just allowed.
    if (d->quantize_colors && d->two_pass_quantize)
        d->mem->max_memory_to_use = (long)std::min<int64_t>(
            d->mem->max_memory_to_use + (int64_t)d->output_width * d->output_height * 3, LONG_MAX);
    jpeg_start_decompress(d);
    const int w = (int)d->output_width, h = (int)d->output_height;
    call->buffer = AllocImageBuffer(w, h, bytesPerPixel);
    if (!call->buffer) {
        jpeg_destroy_decompress(d);
        fclose(file);
        free(call);
        r.Fail(FormatCode::OutOfMemory).Fatal("Not enough memory for Image");
        return nullptr;
    }
    if (d->quantize_colors) CopyLibraryColormap(d, map[0], map[1], map[2]);
    // Indices in the order they end up in (no turn afterwards) may go to a sink as they come.
    IndexRowSink* offered = options.indexRows;
    int colours = d->quantize_colors ? std::min(d->actual_number_of_colors, 256) : 256;
    if (offered && bytesPerPixel == 1 && orientation <= 1 &&
        offered->begin(offered->context, w, h, map[0], map[1], map[2], colours))
        sink = offered;
    ReadAllRows(d, call->buffer, bytesPerPixel, sink);
    if (sink) {
        IndexRowSink* s = sink;
        sink = nullptr;
        s->end(s->context, d->output_scanline == (JDIMENSION)h);
    }
    bool adobe = d->saw_Adobe_marker;
    jpeg_finish_decompress(d);
    jpeg_destroy_decompress(d);
    fclose(file);

    uchar* pixels = call->buffer;
    int method = options.quantizeMethod;
    if (bytesPerPixel == 4) {
        CmykToRgb(call->buffer, (size_t)w * h, adobe);
        bytesPerPixel = 3;
        method = method == QUANT_QUICK ? QUANT_QUICK : QUANT_NOTBAD;
    }
    if (bytesPerPixel == 3) {
        // The text is a progress text here: shown only with the progress on.
        pixels = QuantizeReaderRGB(call->buffer, w, h, map[0], map[1], map[2], method, options.quantizeMethod,
                                   options.progress, "JPEG Quantizing colors, takes awhile");
        call->buffer = nullptr;
        if (!pixels) {
            free(call);
            return nullptr;
        }
    }
    int ow = w, oh = h;
    if (const char* failure = OrientPicture(pixels, &ow, &oh, orientation)) call->result->Viewer("%s", failure);
    *width = ow;
    *height = oh;
    memcpy(red, map[0], 256), memcpy(green, map[1], 256), memcpy(blue, map[2], 256);
    SetInfoText(info->fileName, "%s", path);
    SetInfoText(info->formatLine, "%s", formatText);
    SetInfoText(info->noteLine, "%s", call->note);
    SetInfoText(info->sizeLine, "%d x %d", ow, oh);
    free(call);
    return pixels;
}

FormatResult LoadJPEG(const char* path, OwnedPicture* p, ImageInfo* info, const ReadOptions& options) {
    FormatResult r;
    Colormap& m = p->colormap;
    uchar* pixels = ReadJpegFile(path, &p->width, &p->height, m.red, m.green, m.blue, info, options, r);
    TakeReaderPixels(pixels, p, &r);
    return r;
}

// ---- Writing

static bool MapIsGrey(const uchar* red, const uchar* green, const uchar* blue, int colorCount) {
    for (int i = 0; i < colorCount && i < 256; i++)
        if (red[i] != green[i] || green[i] != blue[i]) return false;
    return true;
}

static int Clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

static void FillRow(uchar* row, const uchar* src, int width, bool grey, const uchar* greyOf, const uchar* red,
                    const uchar* green, const uchar* blue) {
    if (grey) {
        for (int x = 0; x < width; x++) row[x] = greyOf[src[x]];
        return;
    }
    for (int x = 0; x < width; x++, row += 3) {
        uchar p = src[x];
        row[0] = red[p], row[1] = green[p], row[2] = blue[p];
    }
}

static void CantWrite(const char* path, FormatResult& r) {
    char text[300];
    snprintf(text, sizeof text, "Couldn't write file %s", path);
    r.Titled(text, "JPEG Error");
}

static int WriteJpegFile(const char* path, const uchar* pixels, int width, int height, const uchar* red,
                         const uchar* green, const uchar* blue, int colorCount, const WriteOptions& options,
                         FormatResult& r) {
    FILE* file = OpenOutputFile(path);
    if (!file) {
        r.Fail(FormatCode::CannotOpen);
        CantWrite(path, r);
        return 1;
    }
    const bool grey = options.colorMode == COLOR_GREY || MapIsGrey(red, green, blue, colorCount);
    uchar greyOf[256];
    for (int i = 0; i < 256; i++) greyOf[i] = (uchar)((red[i] * 11 + green[i] * 16 + blue[i] * 5) >> 5);

    JpegCall* call = NewCall();
    uchar* row = (uchar*)malloc((size_t)(width > 0 ? width : 1) * (grey ? 1 : 3));
    if (!call || !row) {
        free(call);
        free(row);
        CloseOutputFile(file, 0);
        r.Fail(FormatCode::OutOfMemory).Fatal(grey ? "writeJPEG: unable to malloc image8" : "writeJPEG: unable to malloc image24");
        return 1;
    }
    call->file = file;
    call->result = &r;
    call->row = row;
    call->err.emit_message = IgnoreMessage;
    j_compress_ptr c = &call->c;
    c->err = &call->err;

    if (setjmp(call->jump)) {  // the error exit has shown its box; the old file stays
        CloseOutputFile(call->file, 0);
        free(call->row);
        free(call);
        return 1;
    }
    jpeg_create_compress(c);
    c->client_data = call;
    jpeg_stdio_dest(c, file);
    c->image_width = (JDIMENSION)(width > 0 ? width : 0);
    c->image_height = (JDIMENSION)(height > 0 ? height : 0);
    c->input_components = grey ? 1 : 3;
    c->in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(c);
    jpeg_set_quality(c, Clamp(options.jpegQuality, 1, 100), FALSE);
    if (options.jpegSmooth) c->smoothing_factor = Clamp(options.jpegSmoothFactor, 0, 100);
    c->optimize_coding = options.jpegOptimize ? TRUE : FALSE;
    jpeg_start_compress(c, TRUE);
    while (c->next_scanline < c->image_height) {
        FillRow(row, pixels + (size_t)c->next_scanline * width, width, grey, greyOf, red, green, blue);
        JSAMPROW rows[1] = {row};
        jpeg_write_scanlines(c, rows, 1);
    }
    jpeg_finish_compress(c);
    jpeg_destroy_compress(c);
    free(row);
    free(call);
    if (CloseOutputFile(file, 1) != 0) {
        CantWrite(path, r);
        return 1;
    }
    return 0;
}

FormatResult writeJPEG(const char* path, const uchar* pixels, int width, int height, const uchar* red,
                       const uchar* green, const uchar* blue, int colorCount, const WriteOptions& options) {
    FormatResult r;
    return WriterResult(WriteJpegFile(path, pixels, width, height, red, green, blue, colorCount, options, r), r);
}

// ---- Reading straight onto a fixed palette

// Distinct colours seen so far, up to the 256th: a picture of at most 255
// colours keeps them exactly, as the 24-to-8-bit conversion would.
struct ColourCount {
    uint32_t key[1024];
    int count;
};

static bool CountColours(ColourCount* set, const uchar* rgb, int pixels) {
    for (int i = 0; i < pixels && set->count < 256; i++, rgb += 3) {
        uint32_t key = (uint32_t)rgb[0] << 16 | (uint32_t)rgb[1] << 8 | rgb[2];
        unsigned h = (key * 2654435761u) >> 22;
        while (set->key[h] != 0xFFFFFFFFu && set->key[h] != key) h = (h + 1) & 1023;
        if (set->key[h] == key) continue;
        set->key[h] = key;
        set->count++;
    }
    return set->count < 256;
}

// Decoded bands handed from the decoding thread to the one that puts them
// onto the palette, so that the two overlap. The dither runs on one thread
// in row order either way: the bytes do not depend on it.
const int kBands = 4, kBandRows = 16;

struct BandPipe {
    std::mutex lock;
    std::condition_variable changed;
    int filled = 0, head = 0, tail = 0;
    int done = 0;  // rows from the top put onto the palette
    bool ending = false;
    uchar* band[kBands] = {};
    int first[kBands] = {}, count[kBands] = {};
    std::thread worker;
};

// Everything the read keeps across library calls (see the top of the file).
struct PaletteRead {
    JpegCall* call;
    uchar* band;          // kBandRows decoded rows when no pipe runs
    uchar* held;          // the whole picture in 24 bits, bottom row first, while it may have few colours
    uchar* out;           // the indexed picture, bottom row first
    int width, height;
    RgbRowDither* rows;
    BandPipe* pipe;
    ColourCount colours;
    IndexRowSink* offered;  // where the indices may go as they are made
    IndexRowSink* sink;     // offered, once it has begun
    int handed;             // rows from the top given to the sink
};

// Rows first .. first + count - 1 (file order), 3 bytes a pixel, onto the palette.
static void RowsOntoPalette(PaletteRead* r, const uchar* rgb, int first, int count) {
    for (int i = 0; i < count; i++) {
        size_t at = (size_t)(r->height - 1 - (first + i)) * r->width;
        DitherRgbRow(r->rows, rgb + (size_t)i * r->width * 3, r->out + at);
    }
}

static void PutBands(PaletteRead* r) {
    BandPipe* p = r->pipe;
    for (;;) {
        int k;
        {
            std::unique_lock<std::mutex> hold(p->lock);
            p->changed.wait(hold, [p] { return p->filled > 0 || p->ending; });
            if (p->filled == 0) return;
            k = p->tail;
        }
        RowsOntoPalette(r, p->band[k], p->first[k], p->count[k]);
        std::lock_guard<std::mutex> hold(p->lock);
        p->done = p->first[k] + p->count[k];
        p->tail = (p->tail + 1) % kBands;
        p->filled--;
        p->changed.notify_all();
    }
}

// Lets the worker finish the bands handed to it and waits for it.
static void StopPipe(PaletteRead* r) {
    BandPipe* p = r->pipe;
    if (!p) return;
    if (p->worker.joinable()) {
        {
            std::lock_guard<std::mutex> hold(p->lock);
            p->ending = true;
        }
        p->changed.notify_all();
        p->worker.join();
    }
    for (uchar* b : p->band) free(b);
    delete p;
    r->pipe = nullptr;
}

// A worker when the machine has cores to spare and the picture is large;
// false only when short of memory.
static bool StartPipe(PaletteRead* r, int bytesPerPixel) {
    if (ParallelThreads((int64_t)r->width * r->height) < 2) return true;
    BandPipe* p = new (std::nothrow) BandPipe;
    if (!p) return false;
    r->pipe = p;
    for (uchar*& b : p->band)
        if (!(b = (uchar*)malloc((size_t)r->width * bytesPerPixel * kBandRows))) return false;
    try {
        p->worker = std::thread(PutBands, r);
    } catch (const std::system_error&) {  // no thread: the rows go on here
        StopPipe(r);
    }
    return true;
}

// The sink's end, once: complete when every row went to it.
static void EndSink(PaletteRead* r, bool complete) {
    IndexRowSink* s = r->sink;
    r->sink = nullptr;
    if (s) s->end(s->context, complete && r->handed == r->height);
}

static void FreePaletteRead(PaletteRead* r) {
    StopPipe(r);
    EndSink(r, false);
    free(r->band);
    FreeImageBuffer(r->held);
    FreeImageBuffer(r->out);
    EndRgbRowDither(r->rows);
    free(r->call);
    free(r);
}

// Ends a read onto the palette before its picture is made: the library's
// state, the file and the read's buffers go.
static void AbandonPaletteRead(j_decompress_ptr d, FILE* file, PaletteRead* r) {
    jpeg_destroy_decompress(d);
    fclose(file);
    FreePaletteRead(r);
}

// Rows go to the sink about a mebibyte at a time: many small writes cost
// far more than their bytes.
static int HandBatch(const PaletteRead* r) { return std::max(1, (1 << 20) / r->width); }

// Gives the sink the rows from the last handed up to row upTo (from the
// top), all of them put onto the palette already: all of them with all
// set, else only once they make a batch.
static void HandRows(PaletteRead* r, int upTo, bool all) {
    if (!all && upTo - r->handed < HandBatch(r)) return;
    const uchar* rows[1024];
    while (r->sink && r->handed < upTo) {
        int n = std::min(upTo - r->handed, 1024);
        for (int i = 0; i < n; i++) rows[i] = r->out + (size_t)(r->height - 1 - (r->handed + i)) * r->width;
        r->sink->rows(r->sink->context, rows, n);
        r->handed += n;
    }
}

// The picture will be the palette's indices: the offered sink may begin.
static void BeginSink(PaletteRead* r, const uchar palette[256][3]) {
    IndexRowSink* s = r->offered;
    if (!s) return;
    uchar map[3][256];
    for (int i = 0; i < 256; i++) map[0][i] = palette[i][0], map[1][i] = palette[i][1], map[2][i] = palette[i][2];
    if (s->begin(s->context, r->width, r->height, map[0], map[1], map[2], 256)) r->sink = s;
}

// Puts the held rows 0 .. rows-1 onto the palette and lets the held
// picture go: from now on rows go on as they come.
static bool LeaveHeldRows(PaletteRead* r, int rows, const uchar palette[256][3], bool dither) {
    r->rows = BeginRgbRowDither(r->width, palette, dither);
    if (!r->rows) return false;
    for (int y = 0; y < rows; y++) {
        size_t at = (size_t)(r->height - 1 - y) * r->width;
        DitherRgbRow(r->rows, r->held + at * 3, r->out + at);
    }
    FreeImageBuffer(r->held);
    r->held = nullptr;
    return true;
}

// While the worker puts the last bands onto the palette, their rows go to
// the sink as each band is done.
static void HandLastRows(PaletteRead* r, int total) {
    BandPipe* p = r->pipe;
    if (!p || !r->sink) return;
    for (;;) {
        int done;
        {
            std::unique_lock<std::mutex> hold(p->lock);
            int want = std::min(total, r->handed + HandBatch(r));
            p->changed.wait(hold, [p, want] { return p->done >= want; });
            done = p->done;
        }
        HandRows(r, done, done >= total);
        if (done >= total) return;
    }
}

// The head band, filled with rows first .. first + count - 1, goes to the
// worker. The caller holds the pipe's lock.
static void QueueHeadBand(BandPipe* p, int first, int count) {
    p->first[p->head] = first;
    p->count[p->head] = count;
    p->head = (p->head + 1) % kBands;
    p->filled++;
    p->changed.notify_all();
}

// Up to kBandRows rows into band (bytesPerPixel each), then made R, G, B
// in place; returns the number read.
static int ReadBand(j_decompress_ptr d, uchar* band, int bytesPerPixel, bool adobe) {
    const size_t stride = (size_t)d->output_width * bytesPerPixel;
    JSAMPROW rows[kBandRows];
    JDIMENSION n = std::min<JDIMENSION>(kBandRows, d->output_height - d->output_scanline);
    for (JDIMENSION i = 0; i < n; i++) rows[i] = band + i * stride;
    JDIMENSION got = 0;
    while (got < n) {
        JDIMENSION more = jpeg_read_scanlines(d, rows + got, n - got);
        if (more == 0) break;
        got += more;
    }
    if (bytesPerPixel == 4) CmykToRgb(band, (size_t)got * d->output_width, adobe);
    return (int)got;
}

// Decodes every row and sends it on: into the held picture while it has
// fewer than 256 colours, onto the palette after that.
static bool ReadRowsOntoPalette(j_decompress_ptr d, PaletteRead* r, int bytesPerPixel, bool adobe,
                                const uchar palette[256][3], bool dither) {
    const int w = r->width, h = r->height;
    int shownFirst = 0, shownCount = 0;  // the band that showed the 256th colour, in r->band
    while (r->held && d->output_scanline < d->output_height) {
        int first = (int)d->output_scanline;
        int got = ReadBand(d, r->band, bytesPerPixel, adobe);
        if (got == 0) return true;
        bool few = true;
        for (int i = 0; i < got; i++) {
            const uchar* rgb = r->band + (size_t)i * w * 3;
            memcpy(r->held + (size_t)(h - 1 - first - i) * w * 3, rgb, (size_t)w * 3);
            few = CountColours(&r->colours, rgb, w) && few;
        }
        if (few) continue;
        if (!LeaveHeldRows(r, first, palette, dither)) return false;
        shownFirst = first, shownCount = got;
    }
    if (r->held) return true;
    if (!StartPipe(r, bytesPerPixel)) return false;
    // The band that showed the 256th colour goes onto the palette on the
    // worker while the next one is decoded; the rows before it went on here.
    if (BandPipe* p = r->pipe) {
        std::lock_guard<std::mutex> hold(p->lock);
        p->done = shownFirst;
        memcpy(p->band[p->head], r->band, (size_t)shownCount * w * 3);
        QueueHeadBand(p, shownFirst, shownCount);
    } else {
        RowsOntoPalette(r, r->band, shownFirst, shownCount);
    }
    BeginSink(r, palette);
    HandRows(r, r->pipe ? shownFirst : shownFirst + shownCount, false);
    while (d->output_scanline < d->output_height) {
        int first = (int)d->output_scanline;
        BandPipe* p = r->pipe;
        if (!p) {
            int got = ReadBand(d, r->band, bytesPerPixel, adobe);
            if (got == 0) break;
            RowsOntoPalette(r, r->band, first, got);
            HandRows(r, first + got, false);
            continue;
        }
        int k, done;
        {
            std::unique_lock<std::mutex> hold(p->lock);
            p->changed.wait(hold, [p] { return p->filled < kBands; });
            k = p->head;
            done = p->done;
        }
        HandRows(r, done, false);
        int got = ReadBand(d, p->band[k], bytesPerPixel, adobe);
        if (got == 0) break;
        {
            std::lock_guard<std::mutex> hold(p->lock);
            QueueHeadBand(p, first, got);
        }
    }
    HandLastRows(r, (int)d->output_scanline);
    StopPipe(r);
    HandRows(r, (int)d->output_scanline, true);
    return true;
}

int LoadJPEGOntoPalette(const char* path, const uchar palette[256][3], bool dither, OwnedPicture* picture,
                        ImageInfo* info, const ReadOptions& options, FormatResult* result) {
    FILE* file = DosFOpen(path, "rb");
    if (!file) {
        result->Fail(FormatCode::CannotOpen);
        return JPEG_PALETTE_FAILED;
    }
    fseek(file, 0, SEEK_END);
    long fileSize = ftell(file);
    rewind(file);

    PaletteRead* r = (PaletteRead*)calloc(1, sizeof(PaletteRead));
    JpegCall* call = r ? NewCall() : nullptr;
    if (!call) {
        free(r);
        fclose(file);
        result->Fail(FormatCode::OutOfMemory).Fatal("Not enough memory for Image");
        return JPEG_PALETTE_FAILED;
    }
    r->call = call;
    memset(r->colours.key, 0xFF, sizeof r->colours.key);
    j_decompress_ptr d = PrepareRead(call, file, result, options);

    if (setjmp(call->jump)) {  // the error exit has given its box and freed the library's memory
        fclose(call->file);
        FreePaletteRead(r);
        result->Fail(FormatCode::Malformed);
        return JPEG_PALETTE_FAILED;
    }
    ReadHeader(call);
    if (d->jpeg_color_space == JCS_GRAYSCALE) {  // grey values are indices already
        AbandonPaletteRead(d, file, r);
        return JPEG_PALETTE_NOT_COLOUR;
    }
    int orientation = options.autoOrient ? SavedOrientation(d) : 0;
    // Rows in the order they end up in (no turn afterwards) may go to a sink as they come.
    if (orientation <= 1) r->offered = options.indexRows;
    Colormap& m = picture->colormap;
    uchar map[3][256];
    memcpy(map[0], m.red, 256), memcpy(map[1], m.green, 256), memcpy(map[2], m.blue, 256);
    char formatText[48];
    int bytesPerPixel = ChooseOutput(d, QUANT_NOTBAD, fileSize, formatText, sizeof formatText, map[0], map[1], map[2]);
    jpeg_calc_output_dimensions(d);
    if (SizeRefused(d)) {
        AbandonPaletteRead(d, file, r);
        result->Fail(FormatCode::TooLarge).Viewer("Not enough memory for Image");
        return JPEG_PALETTE_FAILED;
    }
    jpeg_start_decompress(d);
    const int w = (int)d->output_width, h = (int)d->output_height;
    r->width = w;
    r->height = h;
    r->band = (uchar*)malloc((size_t)w * bytesPerPixel * kBandRows);
    r->held = AllocImageBuffer(w, h, 3);
    r->out = AllocImageBuffer(w, h, 1);
    if (!r->band || !r->held || !r->out ||
        !ReadRowsOntoPalette(d, r, bytesPerPixel, d->saw_Adobe_marker, palette, dither)) {
        AbandonPaletteRead(d, file, r);
        result->Fail(FormatCode::OutOfMemory).Fatal("Not enough memory for Image");
        return JPEG_PALETTE_FAILED;
    }
    jpeg_finish_decompress(d);
    jpeg_destroy_decompress(d);
    fclose(file);
    EndSink(r, true);

    int read = JPEG_PALETTE_DONE;
    uchar* indexed = r->out;
    r->out = nullptr;
    if (r->held) {  // at most 255 colours: kept exactly
        FreeImageBuffer(indexed);
        int qw = w, qh = h;
        if (QuantizeColors(r->held, w, h, map[0], map[1], map[2], &qw, &qh, &indexed, QUANT_NOTBAD)) {
            FreeImageBuffer(indexed);
            FreePaletteRead(r);
            result->Fail(FormatCode::OutOfMemory);
            return JPEG_PALETTE_FAILED;
        }
        read = JPEG_PALETTE_EXACT;
    } else {
        for (int i = 0; i < 256; i++) map[0][i] = palette[i][0], map[1][i] = palette[i][1], map[2][i] = palette[i][2];
    }
    int ow = w, oh = h;
    if (const char* failure = OrientPicture(indexed, &ow, &oh, orientation)) result->Viewer("%s", failure);
    picture->width = ow;
    picture->height = oh;
    picture->pixels.reset(indexed);
    picture->colorCount = 256;
    memcpy(m.red, map[0], 256), memcpy(m.green, map[1], 256), memcpy(m.blue, map[2], 256);
    SetInfoText(info->fileName, "%s", path);
    SetInfoText(info->formatLine, "%s", formatText);
    SetInfoText(info->noteLine, "%s", call->note);
    SetInfoText(info->sizeLine, "%d x %d", ow, oh);
    FreePaletteRead(r);
    return read;
}
