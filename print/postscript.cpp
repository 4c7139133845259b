// EPS writer: header and optional preview, a 1-bit, 8-bit grey or 24-bit
// colour image body (grey and colour optionally run-length encoded as
// colour-map indices expanded by a PostScript procedure), and the trailer.
#include "print/postscript.h"

#include <cstdarg>
#include <cstring>
#include <new>

#include "platform/outfile.h"
#include "imageops/dither.h"
#include "platform/pmwin.h"

// Sizes in inches of an upright page; at 72 points per inch the height is 792 points, which both
// the placement and the landscape turn rely on.
#define PAGE_WIDTH 8.5
#define PAGE_HEIGHT 11.0
#define POINTS_PER_INCH 72

// Formatted output that remembers the first error and writes nothing after it.
struct PSOut {
    FILE* f;
    bool failed;
};

static int Put(PSOut* o, const char* pattern, ...) __attribute__((format(printf, 2, 3)));
// Callers can issue a long series of writes without testing each and look at failed once at the
// end. Literal percent signs are doubled in the patterns, so "%%%%Page" reaches the file as
// "%%Page".
static int Put(PSOut* o, const char* pattern, ...) {
    if (o->failed) return -1;
    va_list args;
    va_start(args, pattern);
    int rc = vfprintf(o->f, pattern, args);
    va_end(args);
    if (rc < 0) o->failed = true;
    return rc;
}

// A map of one or two entries counts as black and white whatever its colours are; BWLevels then
// decides which entry prints white. From three entries on, a single entry with unequal parts makes
// the picture colour.
int PSColorTypeOf(const uchar* red, const uchar* green, const uchar* blue, int n) {
    if (n < 3) return PS_BW;
    for (int i = 0; i < n; i++)
        if (red[i] != green[i] || green[i] != blue[i]) return PS_COLOR;
    return PS_GREY;
}

static void SetPointerTo(LONG id) { WinSetPointer(HWND_DESKTOP, WinQuerySysPointer(HWND_DESKTOP, id, FALSE)); }

// Packs the lowest bit of each pixel into bytes, leftmost pixel in the highest bit, and starts
// every row on a new line with the prefix. Returns -1 at the first failed write.
int WriteHexBitmap(FILE* f, const uchar* pixels, const char* prefix, int W, int H) {
    for (int y = 0; y < H; y++) {
        const uchar* row = pixels + (size_t)y * W;
        if (fputs(prefix, f) < 0) return -1;
        int digits = 0, bits = 0, value = 0;
        for (int x = 0; x < W; x++) {
            value = (value << 1) | (row[x] & 1);
            if (++bits < 8) continue;
            if (fprintf(f, "%02x", value) < 0) return -1;
            bits = value = 0;
            digits += 2;
            // Breaks after 72 digits, that is 288 pixels, but not when the row ends there. A row
            // of exactly 288 pixels thus takes one line, as the count in the preview header
            // expects.
            if (digits >= 72 && x + 1 < W) {
                if (fprintf(f, "\n%s", prefix) < 0) return -1;
                digits = 0;
            }
        }
        // Left-over pixels move to the high end and are padded with zeros: ten pixels of 1 leave
        // the value 3 with 2 bits, giving c0 after the ff.
        if (bits && fprintf(f, "%02x", value << (8 - bits)) < 0) return -1;
        if (fputc('\n', f) == EOF) return -1;
    }
    return 0;
}

// Emits the pending block: a run as (length - 1) and its byte, a literal as
// (length - 1) | 0x80 and its bytes.
static int EmitBlock(const uchar* block, int length, bool run, uchar* out) {
    if (run) {
        // Lengths run from 1 to 128, so length - 1 fits in seven bits and the top bit is free to
        // mark a literal.
        out[0] = (uchar)(length - 1);
        out[1] = block[0];
        return 2;
    }
    out[0] = (uchar)((length - 1) | 0x80);
    memcpy(out + 1, block, length);
    return length + 1;
}

// Collects pixels in block and emits it when its nature changes. The row a a a b c c gives 02 a,
// then 81 b c, then 00 c. No block takes more than twice its pixels, the worst being a run of one,
// so out needs 2 * W bytes.
int EncodeRLERow(const uchar* row, uchar* out, int W) {
    uchar block[128];
    int length = 0, written = 0;
    bool run = false;
    for (int x = 0; x < W; x++) {
        uchar c = row[x];
        if (length == 0) {
            block[length++] = c;
            // A single pixel counts as a run until the next one decides.
            run = true;
        } else if (run && c == block[length - 1]) {
            block[length++] = c;
        } else if (run && length > 1) {
            // A real run ends at a different pixel, which begins the next block; run stays true
            // for that one pixel.
            written += EmitBlock(block, length, true, out + written);
            block[0] = c;
            length = 1;
        } else if (run) {
            // One pixel followed by a different one turns the block into a literal, so a literal
            // has at least two bytes.
            block[length++] = c;
            run = false;
        } else if (c != block[length - 1]) {
            block[length++] = c;
        } else {
            // The literal ends with its last byte; the repeat starts a new run.
            written += EmitBlock(block, length, false, out + written);
            block[0] = c;
            length = 1;
            run = true;
        }
        // 128 is the most a count byte can express and the size of block. The next pixel starts
        // afresh, even in the middle of a run.
        if (length == 128) {
            written += EmitBlock(block, length, run, out + written);
            length = 0;
        }
    }
    if (length > 0) written += EmitBlock(block, length, run, out + written);
    return written;
}

// Writes the preview as PostScript comment lines, which is why each row is given the prefix "% ".
// Returns -1 on a write error; if memory is short it shows a message and returns 0, so the file
// goes on without a preview.
int epsPreview(FILE* f, const uchar* pixels, int colorType, int W, int H, const uchar* red, const uchar* green,
               const uchar* blue, int n) {
    uchar* copy = nullptr;
    const uchar* bw = pixels;
    if (colorType != PS_BW) {
        // Dithering changes the pixels in place, and the caller still needs its own for the image
        // body, so it works on copies of pixels and colours.
        copy = AllocImageBuffer(W, H, 1);
        if (!copy) {
            ShowError("Unable to malloc in epsPreview");
            return 0;
        }
        memcpy(copy, pixels, (size_t)W * H);
        uchar r[256], g[256], b[256];
        memcpy(r, red, n);
        memcpy(g, green, n);
        memcpy(b, blue, n);
        int count = n;
        if (const char* failure = DitherBW(copy, W, H, r, g, b, &count)) ShowError("%s", failure);
        bw = copy;
    }
    // Each row takes one line per 288 pixels (72 hex digits).
    int rc = fprintf(f, "%%%%BeginPreview: %d %d %d %d\n", W, H, 1, H * ((W + 287) / 288));
    if (rc >= 0) rc = WriteHexBitmap(f, bw, "% ", W, H);
    if (rc >= 0) rc = fprintf(f, "%%%%EndPreview\n");
    // In the black and white case copy is still null here, as the caller's pixels were used
    // directly.
    FreeImageBuffer(copy);
    return rc < 0 ? -1 : 0;
}

// Defines colorimage for interpreters without it: the colour data are
// turned into grey and drawn with image.
static const char colorimageProlog[] =
    "%% define colorimage when the interpreter lacks it\n"
    "/colorimage where\n"
    "  { pop }\n"
    "  {\n"
    "    /colortogray {\n"
    "      /rgbdata exch def\n"
    "      /npixels rgbdata length 3 idiv def\n"
    "      /graydata npixels string def\n"
    "      0 1 npixels 1 sub {\n"
    "        /k exch def\n"
    "        graydata k\n"
    "          rgbdata k 3 mul get 20 mul\n"
    "          rgbdata k 3 mul 1 add get 32 mul add\n"
    "          rgbdata k 3 mul 2 add get 12 mul add\n"
    "          64 idiv\n"
    "        put\n"
    "      } for\n"
    "      graydata\n"
    "    } bind def\n"
    "\n"
    "    %% two procedures joined into one\n"
    "    /mergeprocs {\n"
    "      /second exch def /first exch def\n"
    "      first length second length add array cvx\n"
    "      dup 0 first putinterval\n"
    "      dup first length second putinterval\n"
    "    } bind def\n"
    "\n"
    "    %% drops 'false 3' and draws the grey of the colour data\n"
    "    /colorimage {\n"
    "      pop pop\n"
    "      {colortogray} mergeprocs\n"
    "      image\n"
    "    } bind def\n"
    "  } ifelse\n"
    "\n\n\n";

// rlecmapimage: width height bits matrix -> draws run-length encoded
// colour-map indices (one hex count byte, then the index bytes).
static const char rleProcColor[] =
    "%% rlecmapimage takes width, height, bits and matrix from the stack\n"
    "/rlecmapimage {\n"
    "  /buffer 1 string def\n"
    "  /rgbval 3 string def\n"
    "  /block 384 string def\n"
    "  {\n"
    "    currentfile buffer readhexstring pop\n"
    "    /bcount exch 0 get def\n"
    "    bcount 128 ge\n"
    "    {\n"
    "      %% literal block: bcount - 127 indices\n"
    "      0 1 bcount 128 sub {\n"
    "        currentfile buffer readhexstring pop pop\n"
    "        /rgbval cmap buffer 0 get 3 mul 3 getinterval def\n"
    "        block exch 3 mul rgbval putinterval\n"
    "      } for\n"
    "      block 0 bcount 127 sub 3 mul getinterval\n"
    "    }\n"
    "    {\n"
    "      %% run block: one index repeated bcount + 1 times\n"
    "      currentfile buffer readhexstring pop pop\n"
    "      /rgbval cmap buffer 0 get 3 mul 3 getinterval def\n"
    "      0 1 bcount { block exch 3 mul rgbval putinterval } for\n"
    "      block 0 bcount 1 add 3 mul getinterval\n"
    "    } ifelse\n"
    "  }\n"
    "  false 3 colorimage\n"
    "} bind def\n\n\n";

// The grey counterpart: each index fetches one byte from cmap instead of three, and the data go to
// image. Count byte 82 hex is 130, so the loop from 0 to 2 reads three indices and the interval is
// 130 - 127 = 3 long; count byte 4 repeats one index five times.
static const char rleProcGrey[] =
    "%% rlecmapimage takes width, height, bits and matrix from the stack\n"
    "/rlecmapimage {\n"
    "  /buffer 1 string def\n"
    "  /rgbval 3 string def\n"
    "  /block 384 string def\n"
    "  {\n"
    "    currentfile buffer readhexstring pop\n"
    "    /bcount exch 0 get def\n"
    "    bcount 128 ge\n"
    "    {\n"
    "      %% literal block: bcount - 127 indices\n"
    "      0 1 bcount 128 sub {\n"
    "        currentfile buffer readhexstring pop pop\n"
    "        block exch cmap buffer 0 get get put\n"
    "      } for\n"
    "      block 0 bcount 127 sub getinterval\n"
    "    }\n"
    "    {\n"
    "      %% run block: one index repeated bcount + 1 times\n"
    "      currentfile buffer readhexstring pop pop\n"
    "      /grey cmap buffer 0 get get def\n"
    "      0 1 bcount { block exch grey put } for\n"
    "      block 0 bcount 1 add getinterval\n"
    "    } ifelse\n"
    "  }\n"
    "  image\n"
    "} bind def\n\n\n";

// Black and white pictures: 1 marks white. The lighter of two entries
// prints white (index 1 on a tie, as the dithers make it); a single entry
// prints white when it is light.
static void BWLevels(const uchar* red, const uchar* green, const uchar* blue, int n, uchar level[256]) {
    // Pixels with an index beyond the map stay 0 and print black.
    memset(level, 0, 256);
    int lum[2] = {0, 0};
    // The weights add up to 100, so the sums run from 0 to 25500 without division.
    for (int i = 0; i < n && i < 2; i++) lum[i] = 30 * red[i] + 59 * green[i] + 11 * blue[i];
    if (n <= 1) {
        // The limit is half brightness on that scale: a grey of 128 gives 12800 and prints white,
        // 127 gives 12700 and prints black.
        level[0] = lum[0] >= 128 * 100;
    } else {
        level[0] = lum[0] > lum[1];
        level[1] = !level[0];
    }
}

// Writes the comments that must open the file, up to EndComments; the preview, if wanted, follows
// directly after them.
static void WriteHeader(PSOut* o, const char* path, int tx, int ty, int sw, int sh, int landscape) {
    Put(o, "%%!PS-Adobe-2.0 EPSF-2.0\n");
    Put(o, "%%%%Title: %s\n", path);
    Put(o, "%%%%Creator: Pixoran -  based on work by Quillon\n");
    if (landscape) {
        // The box of the picture as it lies on the page after the turn below.
        int shift = (int)(PAGE_HEIGHT * POINTS_PER_INCH);
        // After the turn, a point (x, y) lies at (792 - y, x). With ty 216 and sh 360 the box
        // therefore reaches from 216 to 576 across the page. It has to match the rotate and
        // translate in WriteSetup.
        Put(o, "%%%%BoundingBox: %d %d %d %d\n", shift - ty - sh, tx, shift - ty, tx + sw);
    } else {
        Put(o, "%%%%BoundingBox: %d %d %d %d\n", tx, ty, tx + sw, ty + sh);
    }
    Put(o, "%%%%Pages: 1\n");
    Put(o, "%%%%DocumentFonts:\n");
    Put(o, "%%%%EndComments\n");
}

// Opens what WriteTrailer closes: the saved state and the dictionary that takes the definitions
// made from here on. The scale at the end makes the picture a unit square, which the image
// matrices count on.
static void WriteSetup(PSOut* o, int type, int compress, int lineBytes, int landscape, int tx, int ty, int sw,
                       int sh) {
    Put(o, "%%%%EndProlog\n\n");
    Put(o, "%%%%Page: 1 1\n\n");
    Put(o, "%% remember original state\n");
    Put(o, "/origstate save def\n\n");
    Put(o, "%% build a temporary dictionary\n");
    Put(o, "20 dict begin\n\n");
    // Only the bodies that read plain scanlines use pix; the run-length procedure has buffers of
    // its own.
    if (type == PS_BW || !compress) {
        Put(o, "%% define string to hold a scanline's worth of data\n");
        Put(o, "/pix %d string def\n\n", lineBytes);
    }
    if (landscape) {
        Put(o, "%% print in landscape mode\n");
        // Turning by 90 degrees swings the page out of view to the left, and moving down by the
        // page height in the turned axes brings it back.
        Put(o, "90 rotate 0 %d translate\n\n", (int)(-PAGE_HEIGHT * POINTS_PER_INCH));
    }
    Put(o, "%% lower left corner\n");
    Put(o, "%d %d translate\n\n", tx, ty);
    Put(o, "%% size of image (on paper, in 1/72inch coords)\n");
    Put(o, "%d %d scale\n\n", sw, sh);
}

static void WriteBWBody(PSOut* o, const uchar* top, int W, int H) {
    Put(o, "%% dimensions of data\n");
    Put(o, "%d %d %d\n\n", W, H, 1);
    Put(o, "%% mapping matrix\n");
    // The negative height turns the picture over: the top of the unit square, y = 1, maps to -H +
    // H = 0, the first row of data, because the rows are written top first.
    Put(o, "[%d 0 0 %d 0 %d]\n\n", W, -H, H);
    Put(o, "{currentfile pix readhexstring pop}\n");
    Put(o, "image\n");
    // WriteHexBitmap writes past Put, so an earlier error has to be tested here and a new one
    // recorded by hand.
    if (!o->failed && WriteHexBitmap(o->f, top, "", W, H) < 0) o->failed = true;
}

// Stores the map as hex data that readhexstring loads while the file is being interpreted. The
// string must be exactly as long as the data that follow, or the reader would run into the program
// text or leave data behind.
static void WriteColormap(PSOut* o, int type, const uchar* red, const uchar* green, const uchar* blue, int n) {
    Put(o, "%% define the colormap\n");
    // Three bytes for each colour entry, one for grey.
    Put(o, "/cmap %d string def\n\n\n", type == PS_COLOR ? n * 3 : n);
    Put(o, "%% load up the colormap\n");
    Put(o, "currentfile cmap readhexstring\n");
    for (int i = 0; i < n; i++) {
        if (type == PS_COLOR)
            Put(o, "%02x%02x%02x ", red[i], green[i], blue[i]);
        else
            Put(o, "%02x ", (11 * red[i] + 16 * green[i] + 5 * blue[i]) >> 5);
        if ((i + 1) % 10 == 0) Put(o, "\n");
    }
    if (n % 10) Put(o, "\n");
    // readhexstring leaves the string and a flag on the stack; they are removed so that the image
    // operands come out right.
    Put(o, "pop pop   %% lose return values from readhexstring\n\n\n");
}

// Writes one byte as two hex digits, breaking lines after 72 digits.
static void PutHexByte(PSOut* o, int value, int* column) {
    // After an error the column no longer matters, as nothing more is written.
    if (Put(o, "%02x", value) < 0) return;
    *column += 2;
    if (*column > 70) {
        Put(o, "\n");
        *column = 0;
    }
}

// Returns false when the row buffer cannot be had (the fatal box is shown).
static bool WriteIndexedBody(PSOut* o, const uchar* top, int type, int compress, int W, int H, const uchar* red,
                             const uchar* green, const uchar* blue, int n) {
    // Must precede the run-length procedure's use, since that ends in colorimage, which an
    // interpreter may lack.
    if (type == PS_COLOR) Put(o, "%s", colorimageProlog);
    if (compress) {
        WriteColormap(o, type, red, green, blue, n);
        Put(o, "%s", type == PS_COLOR ? rleProcColor : rleProcGrey);
    }
    // These operands stay on the stack for rlecmapimage, image or colorimage, so they have to come
    // directly before the call in this order.
    Put(o, "%d %d %d\t\t\t%% dimensions of data\n", W, H, 8);
    Put(o, "[%d 0 0 %d 0 %d]\t\t%% mapping matrix\n", W, -H, H);
    if (compress)
        Put(o, "rlecmapimage\n");
    else
        Put(o, "{currentfile pix readhexstring pop}\n%s", type == PS_COLOR ? "false 3 colorimage\n" : "image\n");
    uchar* rleline = nullptr;
    if (compress) {
        // Twice the width is the most EncodeRLERow can produce, reached when every pixel ends up
        // as a run of one.
        rleline = new (std::nothrow) uchar[(size_t)W * 2];
        if (!rleline) {
            ShowFatalError("unable to malloc rleline in writePS()");
            return false;
        }
    }
    double total = 0;
    for (int y = 0; y < H && !o->failed; y++) {
        const uchar* row = top + (size_t)y * W;
        Put(o, "\n");
        int column = 0;
        if (compress) {
            // Rows are coded separately, so no block reaches over the end of a row.
            int count = EncodeRLERow(row, rleline, W);
            for (int k = 0; k < count && !o->failed; k++) PutHexByte(o, rleline[k], &column);
            total += count;
        } else {
            for (int x = 0; x < W && !o->failed; x++) {
                int i = row[x];
                if (type == PS_COLOR) {
                    PutHexByte(o, red[i], &column);
                    PutHexByte(o, green[i], &column);
                    PutHexByte(o, blue[i], &column);
                } else {
                    // A grey map has equal parts, and the weights add up to 64, so the value comes
                    // out unchanged: 100 gives 6400 / 64 = 100. The colour map above, with weights
                    // adding up to 32, agrees.
                    PutHexByte(o, (21 * red[i] + 32 * green[i] + 11 * blue[i]) / 64, &column);
                }
            }
        }
    }
    if (compress) {
        // Compares the coded bytes with what the plain form would need, not counting the colour
        // map: 6000 bytes for a colour picture of 100 by 100 are 6000 of 30000, or 20.00%.
        double whole = (double)W * H * (type == PS_COLOR ? 3 : 1);
        Put(o, "\n\n");
        Put(o, "%%\n");
        Put(o, "%% Compression made this file %.2lf%% %s\n", total * 100.0 / whole, "of the uncompressed size.");
        Put(o, "%%\n");
    }
    delete[] rleline;
    return true;
}

// Undoes WriteSetup in reverse: the dictionary is ended before the saved state is restored.
static void WriteTrailer(PSOut* o) {
    Put(o, "\n\nshowpage\n\n");
    Put(o, "%% stop using temporary dictionary\n");
    Put(o, "end\n\n");
    Put(o, "%% restore original state\n");
    Put(o, "origstate restore\n\n");
    Put(o, "%%%%Trailer\n");
}

// Returns 0 on success, 2 when the file cannot be opened and 1 for any other failure. Sizes and
// margins are in inches; vertical is the distance from the top of the page to the top of the
// picture.
int writePS(const char* path, const uchar* pixels, const uchar* red, const uchar* green, const uchar* blue, int W,
            int H, int n, double width, double height, double left, double vertical, int preview, int compress,
            int landscape) {
    // At most 256 entries, since the pixels are bytes and the preview copies the map into arrays
    // of that size.
    if (!pixels || W < 1 || H < 1 || n < 1 || n > 256) return 1;
    int type = PSColorTypeOf(red, green, blue, n);
    // A private copy, top row first; black and white becomes 0 black, 1 white.
    uchar* top = AllocImageBuffer(W, H, 1);
    if (!top) {
        ShowError("Not enough memory to write %s", path);
        return 1;
    }
    uchar level[256];
    if (type == PS_BW) BWLevels(red, green, blue, n, level);
    for (int y = 0; y < H; y++) {
        // The source holds its bottom row first, so the rows are taken in reverse.
        const uchar* src = pixels + (size_t)(H - 1 - y) * W;
        uchar* dst = top + (size_t)y * W;
        if (type == PS_BW)
            for (int x = 0; x < W; x++) dst[x] = level[src[x]];
        else
            memcpy(dst, src, W);
    }
    FILE* f = OpenOutputFile(path);
    if (!f) {
        FreeImageBuffer(top);
        return 2;
    }
    // Set only after the early returns, so that each path from here reaches the line that restores
    // the arrow.
    SetPointerTo(SPTR_WAIT);
    // Rounded to whole points: 6.5 inches give 468.
    int sw = (int)(POINTS_PER_INCH * width + 0.5), sh = (int)(POINTS_PER_INCH * height + 0.5);
    int tx = (int)(POINTS_PER_INCH * left + 0.5);
    // PostScript measures from the bottom of the page: a height of 5 and a top margin of 3 leave
    // 11 - 8 = 3 inches, or 216 points.
    int ty = (int)(POINTS_PER_INCH * (PAGE_HEIGHT - (height + vertical)) + 0.5);
    // Bytes in one row of the plain form: eight pixels to a byte in black and white, rounded up,
    // so ten pixels need 2.
    int lineBytes = type == PS_BW ? (W + 7) / 8 : type == PS_GREY ? W : 3 * W;
    // PostScript strings hold at most 65535 bytes; the image operators take
    // their data in pieces of any length, so a wider line is read in parts.
    if (lineBytes > 65535) lineBytes = 65535;

    PSOut o = {f, false};
    WriteHeader(&o, path, tx, ty, sw, sh, landscape);
    // The preview has to stand between the header comments and the EndProlog that WriteSetup
    // writes. It writes to the file directly, so its error is carried over by hand.
    if (preview && !o.failed && epsPreview(f, top, type, W, H, red, green, blue, n) < 0) o.failed = true;
    WriteSetup(&o, type, compress, lineBytes, landscape, tx, ty, sw, sh);
    bool complete = true;
    if (type == PS_BW)
        WriteBWBody(&o, top, W, H);
    else
        complete = WriteIndexedBody(&o, top, type, compress, W, H, red, green, blue, n);
    if (complete) WriteTrailer(&o);
    // The file is closed in every case, with a flag saying whether its content is whole. The
    // result counts as well, because buffered data may fail to be written only at this point.
    int rc = CloseOutputFile(f, complete && !o.failed);
    FreeImageBuffer(top);
    SetPointerTo(SPTR_ARROW);
    // When the body could not get its buffer a message has already been shown, so a second one is
    // left out.
    if (complete && (o.failed || rc != 0)) ShowError("Unable to write %s", path);
    return complete && !o.failed && rc == 0 ? 0 : 1;
}
