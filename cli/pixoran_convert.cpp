// pixoran-convert: reads any picture Pixoran reads, applies operations in
// the order given and writes it in any format Pixoran writes, with no
// display and no window.
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cli/convert_ops.h"
#include "core/image.h"
#include "core/settings.h"
#include "formats/formats.h"
#include "print/printdlg.h"
#include "platform/pmdos.h"
#include "platform/pmspl.h"
#include "platform/pmwin.h"

enum ExitCode { EXIT_WRITTEN = 0, EXIT_READ_FAILED = 1, EXIT_USAGE = 2, EXIT_WRITE_FAILED = 3 };

struct OutputFormat {
    const char* name;
    int saveFormat;      // File Save format id; 0 for formats written elsewhere
    const char* extensions;  // space-separated, with dots
};

static const OutputFormat outputFormats[] = {
    {"gif", FMT_GIF, ".gif"},
    {"jpeg", FMT_JPEG, ".jpg .jpeg"},
    {"bmp", FMT_WINBMP, ".bmp"},
    {"os2bmp", FMT_OS2BMP, ""},
    {"tiff", FMT_TIFF, ".tif .tiff"},
    {"xbm", FMT_XBM, ".xbm .x11"},
    {"sun", FMT_SUNRAS, ".ras .sun"},
    {"tga", FMT_TARGA, ".tga"},
    {"tga-rle", FMT_TARGA_RLE, ""},
    {"pnm", FMT_PBM_RAW, ".pbm .pgm .ppm .pnm"},
    {"pnm-ascii", FMT_PBM_ASCII, ""},
    {"pcx", FMT_PCX, ".pcx"},
    {"eps", 0, ".eps"},
};

struct NamedValue {
    const char* name;
    int value;
};

static const NamedValue colorStyles[] = {{"full", COLOR_FULL}, {"grey", COLOR_GREY}, {"gray", COLOR_GREY}, {"bw", COLOR_BW}};
static const NamedValue quantizers[] = {{"best", QUANT_BEST}, {"notbad", QUANT_NOTBAD}, {"quick", QUANT_QUICK}};
static const NamedValue compressions[] = {{"none", 1}, {"lzw", 5}, {"packbits", 32773}, {"g3", 3}, {"g4", 4}};
static const NamedValue cropStrengths[] = {{"regular", 0}, {"strict", 1}, {"average", 2}, {"loose", 3}};

struct Options {
    const char* input = nullptr;
    const char* output = nullptr;
    const char* format = nullptr;
    int colorStyle = COLOR_FULL;
    int quantize = QUANT_BEST;
    int compression = 1;
    int quality = 75;
    int smooth = 0;  // 0: none
    bool optimize = true;
    bool info = false;
    bool quiet = false;
    bool verbose = false;
    bool assumeTarga = false;
    bool epsPreview = false;
    bool epsRle = false;
    bool print = false;
    const char* printQueue = nullptr;      // null: the default queue
    std::vector<const char*> jobOptions;  // "name=value"
    std::vector<Operation> operations;
};

static const char* programName = "pixoran-convert";

static int UsageError(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
static int UsageError(const char* pattern, ...) {
    va_list args;
    va_start(args, pattern);
    fprintf(stderr, "%s: ", programName);
    vfprintf(stderr, pattern, args);
    fprintf(stderr, "\nTry '%s --help' for more information.\n", programName);
    va_end(args);
    return EXIT_USAGE;
}

static void PrintHelp() {
    printf(
        "Usage: %s [OPTION]... INPUT OUTPUT\n"
        "  or:  %s [OPTION]... --print [QUEUE] [-o NAME=VALUE]... INPUT\n"
        "Converts a picture to another format. INPUT's type is recognised from its first\n"
        "bytes; OUTPUT's format comes from -f or else from its extension.\n"
        "\n"
        "Output:\n"
        "  -f, --format FMT          gif jpeg bmp os2bmp tiff xbm sun tga tga-rle pnm pnm-ascii pcx eps\n"
        "  -c, --colors STYLE        full (default), grey or bw\n"
        "      --quantize METHOD     reduction of 24-bit input: best (default), notbad, quick\n"
        "      --tiff-compression C  none (default), lzw, packbits, g3, g4\n"
        "      --quality N           JPEG quality 1..100 (default 75)\n"
        "      --smooth N            JPEG smoothing 1..100 (default none)\n"
        "      --no-optimize         JPEG without optimised Huffman tables\n"
        "      --eps-preview         EPS with a black-and-white preview bitmap\n"
        "      --eps-rle             EPS with run-length compressed image data\n"
        "\n"
        "Printing:\n"
        "      --print [QUEUE]       print on a CUPS queue (the default one without QUEUE),\n"
        "                            laid out as the Print dialog lays it out\n"
        "  -o NAME=VALUE             a job option for --print, as lp takes it\n"
        "\n"
        "Operations, applied in the order given:\n"
        "  --flip-vertical  --flip-horizontal  --rotate-cw  --rotate-ccw\n"
        "  --grow (+10 %%)   --shrink (-10 %%)   --resize WxH  --fit WxH\n"
        "  --crop X,Y,W,H (pixels, origin top left)\n"
        "  --autocrop regular|strict|average|loose|N (N: tolerance 5..100)\n"
        "  --brighten  --darken  --grey  --invert  --reduce N\n"
        "  --bw-dither  --fs-dither (to the system colours)  --map-system\n"
        "\n"
        "Other:\n"
        "      --info                print the picture's description and exit\n"
        "      --assume-targa        read a file of unknown type as Targa\n"
        "  -q, --quiet               no messages but errors\n"
        "  -v, --verbose             progress texts on standard error\n"
        "  -h, --help                this text\n"
        "      --version             the version\n"
        "\n"
        "Exit status: 0 written, 1 input unreadable, 2 usage error, 3 output not written.\n",
        programName, programName);
}

static bool LookUp(const NamedValue* table, size_t n, const char* name, int* value) {
    for (size_t i = 0; i < n; i++) {
        if (strcasecmp(table[i].name, name) == 0) {
            *value = table[i].value;
            return true;
        }
    }
    return false;
}
#define LOOKUP(table, name, value) LookUp(table, sizeof(table) / sizeof(table[0]), name, value)

static bool ParseInt(const char* text, int lo, int hi, int* value) {
    char* end = nullptr;
    errno = 0;
    long v = strtol(text, &end, 10);
    if (errno || end == text || *end || v < lo || v > hi) return false;
    *value = (int)v;
    return true;
}

static bool ParseSize(const char* text, int* w, int* h) {
    int a, b;
    char tail;
    if (sscanf(text, "%dx%d%c", &a, &b, &tail) != 2 && sscanf(text, "%dX%d%c", &a, &b, &tail) != 2) return false;
    if (a < 1 || b < 1 || a > 65535 || b > 65535) return false;
    *w = a;
    *h = b;
    return true;
}

static bool ParseCrop(const char* text, Operation* op) {
    char tail;
    if (sscanf(text, "%d,%d,%d,%d%c", &op->a, &op->b, &op->c, &op->d, &tail) != 4) return false;
    return op->a >= 0 && op->b >= 0 && op->c >= 1 && op->d >= 1;
}

struct SimpleOption {
    const char* name;
    OperationKind kind;
};

static const SimpleOption simpleOperations[] = {
    {"--flip-vertical", OP_FLIP_VERTICAL}, {"--flip-horizontal", OP_FLIP_HORIZONTAL},
    {"--rotate-cw", OP_ROTATE_CW},         {"--rotate-ccw", OP_ROTATE_CCW},
    {"--grow", OP_GROW},                   {"--shrink", OP_SHRINK},
    {"--brighten", OP_BRIGHTEN},           {"--darken", OP_DARKEN},
    {"--grey", OP_GREY},                   {"--gray", OP_GREY},
    {"--invert", OP_INVERT},               {"--bw-dither", OP_BW_DITHER},
    {"--fs-dither", OP_FS_DITHER},         {"--map-system", OP_MAP_SYSTEM},
};

// Parses one option that takes a value; returns 0 when handled, a usage exit code on error,
// -1 when the name is not such an option.
static int ParseValueOption(const std::string& name, const char* value, Options* o) {
    Operation op = {};
    if (name == "-f" || name == "--format") {
        o->format = value;
    } else if (name == "-c" || name == "--colors") {
        if (!LOOKUP(colorStyles, value, &o->colorStyle)) return UsageError("--colors takes full, grey or bw, not '%s'", value);
    } else if (name == "--quantize") {
        if (!LOOKUP(quantizers, value, &o->quantize)) return UsageError("--quantize takes best, notbad or quick, not '%s'", value);
    } else if (name == "--tiff-compression") {
        if (!LOOKUP(compressions, value, &o->compression))
            return UsageError("--tiff-compression takes none, lzw, packbits, g3 or g4, not '%s'", value);
    } else if (name == "--quality") {
        if (!ParseInt(value, 1, 100, &o->quality)) return UsageError("--quality takes a number from 1 to 100, not '%s'", value);
    } else if (name == "--smooth") {
        if (!ParseInt(value, 1, 100, &o->smooth)) return UsageError("--smooth takes a number from 1 to 100, not '%s'", value);
    } else if (name == "--resize" || name == "--fit") {
        op.kind = name == "--resize" ? OP_RESIZE : OP_FIT;
        if (!ParseSize(value, &op.a, &op.b)) return UsageError("%s takes WIDTHxHEIGHT, not '%s'", name.c_str(), value);
        o->operations.push_back(op);
    } else if (name == "--crop") {
        op.kind = OP_CROP;
        if (!ParseCrop(value, &op)) return UsageError("--crop takes X,Y,WIDTH,HEIGHT, not '%s'", value);
        o->operations.push_back(op);
    } else if (name == "--autocrop") {
        op.kind = OP_AUTOCROP;
        if (!LOOKUP(cropStrengths, value, &op.a) && !ParseInt(value, 5, 100, &op.a))
            return UsageError("--autocrop takes regular, strict, average, loose or a tolerance 5..100, not '%s'", value);
        o->operations.push_back(op);
    } else if (name == "--reduce") {
        op.kind = OP_REDUCE;
        if (!ParseInt(value, 2, 256, &op.a)) return UsageError("--reduce takes a number of colours from 2 to 256, not '%s'", value);
        o->operations.push_back(op);
    } else {
        return -1;
    }
    return 0;
}

static bool TakesValue(const std::string& name) {
    static const char* const names[] = {"-f", "--format", "-c", "--colors", "--quantize", "--tiff-compression",
                                        "--quality", "--smooth", "--resize", "--fit", "--crop", "--autocrop",
                                        "--reduce"};
    for (const char* n : names)
        if (name == n) return true;
    return false;
}

// Returns -1 to go on, or an exit code.
static int ParseArguments(int argc, char** argv, Options* o) {
    std::vector<const char*> files;
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        const char* inlineValue = nullptr;
        if (arg.rfind("--", 0) == 0 && arg.find('=') != std::string::npos) {
            size_t eq = arg.find('=');
            inlineValue = argv[i] + eq + 1;
            arg = arg.substr(0, eq);
        }
        if (arg == "-h" || arg == "--help") {
            PrintHelp();
            return EXIT_WRITTEN;
        }
        if (arg == "--version") {
            printf("pixoran-convert (%s)\n", PROGRAM_TITLE);
            return EXIT_WRITTEN;
        }
        if (arg == "--") {
            for (i++; i < argc; i++) files.push_back(argv[i]);
            break;
        }
        if (arg.size() > 1 && arg[0] == '-') {
            if (arg == "--print") {
                o->print = true;
                o->printQueue = inlineValue;
                continue;
            }
            if (arg == "-o" && i + 1 < argc && strchr(argv[i + 1], '=')) {
                o->jobOptions.push_back(argv[++i]);
                continue;
            }
            if (TakesValue(arg)) {
                const char* value = inlineValue;
                if (!value) {
                    if (i + 1 >= argc) return UsageError("option '%s' needs a value", arg.c_str());
                    value = argv[++i];
                }
                int rc = ParseValueOption(arg, value, o);
                if (rc >= 0 && rc != 0) return rc;
                continue;
            }
            if (inlineValue) return UsageError("option '%s' takes no value", arg.c_str());
            bool known = true;
            if (arg == "--no-optimize") o->optimize = false;
            else if (arg == "--info") o->info = true;
            else if (arg == "-q" || arg == "--quiet") o->quiet = true;
            else if (arg == "-v" || arg == "--verbose") o->verbose = true;
            else if (arg == "--assume-targa") o->assumeTarga = true;
            else if (arg == "--eps-preview") o->epsPreview = true;
            else if (arg == "--eps-rle") o->epsRle = true;
            else known = false;
            if (!known) {
                for (const SimpleOption& s : simpleOperations) {
                    if (arg == s.name) {
                        Operation op = {};
                        op.kind = s.kind;
                        o->operations.push_back(op);
                        known = true;
                        break;
                    }
                }
            }
            if (!known) return UsageError("unknown option '%s'", arg.c_str());
            continue;
        }
        files.push_back(argv[i]);
    }
    if (!o->jobOptions.empty() && !o->print) return UsageError("-o NAME=VALUE is a job option of --print");
    if (o->print && !o->printQueue && files.size() == 2) {
        o->printQueue = files[0];
        files.erase(files.begin());
    }
    size_t wanted = o->info || o->print ? 1 : 2;
    if (files.size() < wanted) return UsageError(wanted == 1 ? "missing INPUT" : "missing INPUT or OUTPUT");
    if (files.size() > wanted) return UsageError("too many file names ('%s')", files[wanted]);
    o->input = files[0];
    o->output = wanted == 1 ? nullptr : files[1];
    return -1;
}

static const OutputFormat* FormatByName(const char* name) {
    for (const OutputFormat& f : outputFormats)
        if (strcasecmp(f.name, name) == 0) return &f;
    return nullptr;
}

static const OutputFormat* FormatByExtension(const char* path) {
    const char* slash = strrchr(path, '/');
    const char* dot = strrchr(slash ? slash : path, '.');
    if (!dot) return nullptr;
    for (const OutputFormat& f : outputFormats) {
        std::string list = std::string(" ") + f.extensions + " ";
        std::string ext = dot;
        for (char& ch : ext) ch = (char)tolower((unsigned char)ch);
        if (list.find(" " + ext + " ") != std::string::npos) return &f;
    }
    return nullptr;
}

static ULONG AnswerBox(PCSZ text, PCSZ title, ULONG style, void* user) {
    const Options* o = (const Options*)user;
    ULONG buttons = style & 0x000F;
    bool question = buttons == MB_YESNO || buttons == MB_YESNOCANCEL;
    if (!o->quiet || !question) fprintf(stderr, "%s: %s: %s\n", programName, title ? title : "", text ? text : "");
    if (question) return o->assumeTarga ? MBID_YES : MBID_NO;
    return MBID_OK;
}

static void ApplySettings(const Options& o, int saveFormat) {
    SetDefaultSettings(&settings, &slideSettings);
    settings.showLoadProgress = o.verbose ? 1 : 0;
    settings.quantizeQuality = o.quantize;
    settings.saveFormat = saveFormat;
    settings.saveColorMode = o.colorStyle;
    settings.saveAtDisplayedSize = 0;
    settings.jpegQuality = o.quality;
    settings.jpegSmooth = o.smooth > 0;
    settings.jpegSmoothFactor = o.smooth > 0 ? o.smooth : settings.jpegSmoothFactor;
    settings.jpegOptimize = o.optimize ? 1 : 0;
    tiffCompression = o.compression;
}

static void PrintInfo(const ConvertImage& img) {
    printf("file: %s\n", imageInfo.fileName);
    printf("format: %s\n", imageInfo.formatLine);
    printf("size: %d x %d\n", img.width, img.height);
    printf("colors: %d\n", img.colorCount);
    printf("note: %s\n", imageInfo.noteLine);
}

// The picture becomes the working image for the print and is given back.
static int PrintPicture(const Options& o, ConvertImage* img) {
    SplInitialize();
    IndexedImage saved = image;
    image.pixels = img->pixels;
    image.width = img->width;
    image.height = img->height;
    image.colormap = img->map;
    image.colorCount = img->colorCount;
    int rc = PrintWorkingImage(o.printQueue, o.jobOptions.data(), (int)o.jobOptions.size());
    image = saved;
    if (rc == 1 && o.printQueue) fprintf(stderr, "%s: no printer queue '%s'\n", programName, o.printQueue);
    if (rc == 1 && !o.printQueue) fprintf(stderr, "%s: no default printer queue\n", programName);
    if (rc == 2) return UsageError("a job option does not fit or is not NAME=VALUE");
    if (rc == 0 && o.verbose) fprintf(stderr, "%s: printed %s\n", programName, o.input);
    return rc == 0 ? EXIT_WRITTEN : EXIT_WRITE_FAILED;
}

int main(int argc, char** argv) {
    Options o;
    int rc = ParseArguments(argc, argv, &o);
    if (rc >= 0) return rc;

    const OutputFormat* format = nullptr;
    if (!o.info && !o.print) {
        format = o.format ? FormatByName(o.format) : FormatByExtension(o.output);
        if (!format && o.format) return UsageError("unknown format '%s'", o.format);
        if (!format) return UsageError("cannot tell the format of '%s' from its extension; use -f", o.output);
    }

    HAB hab = WinInitialize(0);
    HMQ hmq = WinCreateMsgQueue(hab, 0);
    PMRESPONDER responder = {AnswerBox, nullptr, nullptr, &o};
    WinSetResponder(&responder);
    ApplySettings(o, format && format->saveFormat ? format->saveFormat : FMT_GIF);
    SetStatusHook(o.verbose ? PrintStatus : nullptr);

    ConvertImage img = {};
    int result = EXIT_WRITTEN;
    if (!ReadPicture(o.input, o.assumeTarga, &img)) {
        result = EXIT_READ_FAILED;
    } else if (!ApplyOperations(o.operations, &img)) {
        result = EXIT_READ_FAILED;
    } else if (o.info) {
        PrintInfo(img);
    } else if (o.print) {
        result = PrintPicture(o, &img);
    } else if (format->saveFormat == 0 ? !WriteEPS(o.output, &img, o.epsPreview, o.epsRle)
                                       : !WritePicture(o.output, format->saveFormat, &img)) {
        result = EXIT_WRITE_FAILED;
    } else if (o.verbose) {
        fprintf(stderr, "%s: wrote %s (%d x %d, %d colours)\n", programName, o.output, img.width, img.height, img.colorCount);
    }
    FreeConvertImage(&img);
    WinSetResponder(nullptr);
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
    return result;
}
