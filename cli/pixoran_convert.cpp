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
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "cli/batch.h"
#include "cli/convert_ops.h"
#include "cli/progress.h"
#include "core/image.h"
#include "platform/outfile.h"
#include "formats/formats.h"
#include "print/printdlg.h"
#include "platform/pmdos.h"
#include "platform/pmspl.h"
#include "platform/pmwin.h"

// The command line is parsed into one Options, the output format is settled, and then either a
// single picture goes through ConvertOne or, with -o DIR, ConvertAll hands the list to
// ConvertEach, which runs ConvertOne for each file in a process of its own. Parsing only records
// the operations; ConvertOne applies them in order between the read and the write. Its set-up has
// a fixed order: responder, status hook and progress come first, and the direct system colour
// calls enclose the read. These statuses travel back unchanged to main's return; ParseArguments
// uses -1 for "go on", because 0 is a real exit status.
enum ExitCode { EXIT_WRITTEN = 0, EXIT_READ_FAILED = 1, EXIT_USAGE = 2, EXIT_WRITE_FAILED = 3, EXIT_OPERATION_FAILED = 4 };

// Sides beyond this are refused by every writer and operation.
const int MaxSide = 65535;

// The formats written come from the format table; EPS, written by the
// printing code, is the converter's own addition.
typedef FormatEntry OutputFormat;
// A saveFormat of 0 is what sends ConvertOne to WriteEPS instead of the table's writers. The
// extension is a single one, since FormatByExtension compares the field whole.
static const OutputFormat epsFormat = {FT_UNKNOWN, "eps", "EPS", nullptr, nullptr, nullptr, 0, nullptr, 0,
                                       ".eps", ".eps", "", ""};

// One word an option accepts and the number it stands for. The tables of these are searched from
// the front by LookUp, and two words may share a number.
struct NamedValue {
    const char* name;
    int value;
};

static const NamedValue colorStyles[] = {{"full", COLOR_FULL}, {"grey", COLOR_GREY}, {"gray", COLOR_GREY}, {"bw", COLOR_BW}};
// The choice reaches the readers through ReadOptions::quantizeMethod. When the first operation
// goes onto the system colours, BeginDirectSystemColors replaces best and quick by notbad for that
// read.
static const NamedValue quantizers[] = {{"best", QUANT_BEST}, {"notbad", QUANT_NOTBAD}, {"quick", QUANT_QUICK},
                                          {"hq", QUANT_HIGH}, {"hq-dither", QUANT_HIGH_DITHER}};
// The numbers are the TIFF Compression tag's own codes, so they must not be renumbered; Options
// starts at 1, which is none.
static const NamedValue compressions[] = {{"none", 1}, {"lzw", 5}, {"packbits", 32773}, {"g3", 3}, {"g4", 4}};
// The named strengths use 0 to 3 while a typed tolerance starts at 5, so both share Operation::a
// without overlapping. Typing the number 2 is refused; only its word "average" gives it.
static const NamedValue cropStrengths[] = {{"regular", 0}, {"strict", 1}, {"average", 2}, {"loose", 3}};

// Everything the command line says, with the defaults for what it leaves out. The char pointers
// lead into argv, so nothing here owns or frees them.
struct Options {
    const char* input = nullptr;
    const char* output = nullptr;
    const char* format = nullptr;
    // Anything but COLOR_FULL turns off both shortcuts in ConvertOne that prepare the output
    // during the read.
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
    bool noAutoOrient = false;
    bool noSync = false;
    bool epsPreview = false;
    bool epsRle = false;
    bool print = false;
    const char* printQueue = nullptr;      // null: the default queue
    std::vector<const char*> jobOptions;  // "name=value"
    // Repeating an operation adds another step and does not replace the first: two --grow take a
    // side of 100 to 110 and then 121.
    std::vector<Operation> operations;
    const char* outputDir = nullptr;  // -o: every file name is an input
    int jobs = 0;                     // 0: one per processor
    // Filled only with -o DIR; a single conversion uses input and output instead.
    std::vector<const char*> inputs;
    // Not an option of its own: main works it out after parsing, and ConvertAll resets it when the
    // batch draws the terminal line itself.
    ProgressMode progress = PROGRESS_NONE;
};

static const char* programName = "pixoran-convert";

// Declared apart from its body because GCC does not take the attribute in this place on a
// definition. It lets the compiler check each call's arguments against its pattern.
static int UsageError(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
// Returns EXIT_USAGE, so that a caller can report the mistake and leave in one return statement.
static int UsageError(const char* pattern, ...) {
    va_list args;
    va_start(args, pattern);
    fprintf(stderr, "%s: ", programName);
    vfprintf(stderr, pattern, args);
    fprintf(stderr, "\nTry '%s --help' for more information.\n", programName);
    va_end(args);
    return EXIT_USAGE;
}

// The text is itself a printf pattern: a literal percent sign must be doubled, and the three %s of
// the usage lines need the three programName arguments. It goes to standard output, unlike the
// error messages.
static void PrintHelp() {
    printf(
        "Usage: %s [OPTION]... INPUT OUTPUT\n"
        "  or:  %s [OPTION]... -f FMT -o DIR INPUT...\n"
        "  or:  %s [OPTION]... --print [QUEUE] [-o NAME=VALUE]... INPUT\n"
        "Converts a picture to another format. INPUT's type is recognised from its first\n"
        "bytes; OUTPUT's format comes from -f or else from its extension.\n"
        "With -o, converts every INPUT into DIR under its own name with FMT's extension.\n"
        "INPUT - reads standard input; OUTPUT - writes standard output (-f is then needed).\n"
        "\n"
        "Output:\n"
        "  -f, --format FMT          gif jpeg bmp os2bmp tiff xbm sun tga tga-rle pnm pnm-ascii pcx png eps\n"
        "  -c, --colors STYLE        full (default), grey or bw\n"
        "      --quantize METHOD     reduction of colour JPEG input: best (default), notbad, quick;\n"
        "                            TIFF, PNG and CMYK JPEG use quick or else notbad, the other\n"
        "                            24-bit readers their own method; hq (Wu's cut with\n"
        "                            k-means, 256 colours) holds for every 24-bit input,\n"
        "                            hq-dither too, with Floyd-Steinberg diffusion\n"
        "      --tiff-compression C  none (default), lzw, packbits, g3, g4\n"
        "      --quality N           JPEG quality 1..100 (default 75)\n"
        "      --smooth N            JPEG smoothing 1..100 (default none)\n"
        "      --no-optimize         JPEG without optimised Huffman tables\n"
        "      --eps-preview         EPS with a black-and-white preview bitmap\n"
        "      --eps-rle             EPS with run-length compressed image data\n"
        "  -o, --output-dir DIR      convert every INPUT into DIR, going on past failures\n"
        "  -j, --jobs N              conversions at a time with -o (default: one per processor)\n"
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
        "      --no-auto-orient      keep photos as stored (no EXIF or TIFF orientation)\n"
        "      --no-sync             no fsync before the rename (faster bulk jobs; a system\n"
        "                            crash may then leave an empty or short file)\n"
        "  -q, --quiet               no messages but errors\n"
        "  -v, --verbose             progress texts on standard error (on a terminal the\n"
        "                            progress line shows without -v)\n"
        "  -h, --help                this text\n"
        "      --version             the version\n"
        "\n"
        "Exit status: 0 written, 1 input unreadable, 2 usage error, 3 output not written,\n"
        "4 operation failed; with -o the worst status of all the files.\n",
        programName, programName, programName);
}

// Ignores case, so "GREY" finds grey. On a miss *value keeps what it held, which lets --autocrop
// try the same text as a number afterwards.
static bool LookUp(const NamedValue* table, size_t n, const char* name, int* value) {
    for (size_t i = 0; i < n; i++) {
        if (strcasecmp(table[i].name, name) == 0) {
            *value = table[i].value;
            return true;
        }
    }
    return false;
}
// The count comes from sizeof, so table must be a real array; a pointer would compile and give a
// wrong count.
#define LOOKUP(table, name, value) LookUp(table, sizeof(table) / sizeof(table[0]), name, value)

// Accepts a decimal number only if it fills the text to its end and lies in lo..hi. *value is
// written on success alone, so a refused text leaves the default in place.
static bool ParseInt(const char* text, int lo, int hi, int* value) {
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old error would
    // otherwise refuse a good number.
    errno = 0;
    long v = strtol(text, &end, 10);
    // end == text catches text without digits, *end catches leftovers as in "75x", and the range
    // is tested while v is still a long, before the cast could cut it.
    if (errno || end == text || *end || v < lo || v > hi) return false;
    *value = (int)v;
    return true;
}

// WIDTHxHEIGHT: 0 ok, 1 not that form, 2 a side beyond the limit.
static int ParseSize(const char* text, int* w, int* h) {
    long a, b;
    char tail;
    // The final %c matches only if something follows the second number: "640x480" converts 2
    // items, while "640x480px" converts 3 and is refused. With "640X480" the first pattern stops
    // after one item, and the second pattern takes it.
    if (sscanf(text, "%ldx%ld%c", &a, &b, &tail) != 2 && sscanf(text, "%ldX%ld%c", &a, &b, &tail) != 2) return 1;
    // Tested before the limit, so a side of 0 beside one of 70000 is reported as a wrong form, not
    // as too large.
    if (a < 1 || b < 1) return 1;
    // 65535 still passes and 65536 gives 2, which lets the caller name the limit in its message.
    if (a > MaxSide || b > MaxSide) return 2;
    *w = (int)a;
    *h = (int)b;
    return 0;
}

// Writes straight into op, which may be partly filled when this returns false; the caller then
// drops it without adding it to the list.
static bool ParseCrop(const char* text, Operation* op) {
    char tail;
    if (sscanf(text, "%d,%d,%d,%d%c", &op->a, &op->b, &op->c, &op->d, &tail) != 4) return false;
    // The corner may be 0 but the sides must be at least 1. The picture's size is not known yet,
    // so CropRect checks against it later: with a width of 100, X 90 and WIDTH 50 leave 10
    // columns.
    return op->a >= 0 && op->b >= 0 && op->c >= 1 && op->d >= 1;
}

// An operation that needs no value: its kind alone says what to do, and the numbers of its
// Operation stay 0.
struct SimpleOption {
    const char* name;
    OperationKind kind;
};

// Names keep their dashes because ParseArguments compares them with the whole argument. Two
// spellings may lead to one kind.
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
    // Zeroed so that numbers an operation does not use are 0. It joins the list only after its
    // value has parsed.
    Operation op = {};
    if (name == "-f" || name == "--format") {
        // Kept as typed and not checked here; main looks it up once it knows whether a format is
        // needed at all.
        o->format = value;
    } else if (name == "-c" || name == "--colors") {
        if (!LOOKUP(colorStyles, value, &o->colorStyle)) return UsageError("--colors takes full, grey or bw, not '%s'", value);
    } else if (name == "--quantize") {
        if (!LOOKUP(quantizers, value, &o->quantize)) return UsageError("--quantize takes best, notbad, quick, hq or hq-dither, not '%s'", value);
    } else if (name == "--tiff-compression") {
        if (!LOOKUP(compressions, value, &o->compression))
            return UsageError("--tiff-compression takes none, lzw, packbits, g3 or g4, not '%s'", value);
    } else if (name == "--quality") {
        if (!ParseInt(value, 1, 100, &o->quality)) return UsageError("--quality takes a number from 1 to 100, not '%s'", value);
    } else if (name == "--smooth") {
        if (!ParseInt(value, 1, 100, &o->smooth)) return UsageError("--smooth takes a number from 1 to 100, not '%s'", value);
    } else if (name == "--resize" || name == "--fit") {
        op.kind = name == "--resize" ? OP_RESIZE : OP_FIT;
        // The two failures get different messages: 2 means a well-formed size with a side over
        // MaxSide, 1 means text that is not a size.
        int bad = ParseSize(value, &op.a, &op.b);
        if (bad == 2) return UsageError("%s: a side can be at most %d pixels, not '%s'", name.c_str(), MaxSide, value);
        if (bad) return UsageError("%s takes WIDTHxHEIGHT, not '%s'", name.c_str(), value);
        o->operations.push_back(op);
    } else if (name == "--crop") {
        op.kind = OP_CROP;
        if (!ParseCrop(value, &op)) return UsageError("--crop takes X,Y,WIDTH,HEIGHT, not '%s'", value);
        o->operations.push_back(op);
    } else if (name == "--autocrop") {
        op.kind = OP_AUTOCROP;
        // The word is tried first and then the number; both write op.a, and only if both fail is
        // the value refused.
        if (!LOOKUP(cropStrengths, value, &op.a) && !ParseInt(value, 5, 100, &op.a))
            return UsageError("--autocrop takes regular, strict, average, loose or a tolerance 5..100, not '%s'", value);
        o->operations.push_back(op);
    } else if (name == "-o" || name == "--output-dir") {
        // Catches an empty value, as "--output-dir=" gives, before it can stand for a folder.
        if (!*value) return UsageError("%s needs a directory", name.c_str());
        o->outputDir = value;
    } else if (name == "-j" || name == "--jobs") {
        // 0 cannot be typed, so it keeps its meaning of one job per processor.
        if (!ParseInt(value, 1, 1024, &o->jobs)) return UsageError("%s takes a number from 1 to 1024, not '%s'", name.c_str(), value);
    } else if (name == "--reduce") {
        op.kind = OP_REDUCE;
        // The count is an upper bound: ApplyOne skips the reduction when the picture has no more
        // colours than this.
        if (!ParseInt(value, 2, 256, &op.a)) return UsageError("--reduce takes a number of colours from 2 to 256, not '%s'", value);
        o->operations.push_back(op);
    } else {
        // ParseArguments goes on after -1 as it does after 0, so a name listed in TakesValue but
        // without a branch here would be dropped without a message.
        return -1;
    }
    return 0;
}

// Decides whether ParseArguments consumes a value for an option. The list must hold the same names
// as the branches of ParseValueOption; a name missing here would end as an unknown option.
static bool TakesValue(const std::string& name) {
    static const char* const names[] = {"-f", "--format", "-c", "--colors", "--quantize", "--tiff-compression",
                                        "--quality", "--smooth", "--resize", "--fit", "--crop", "--autocrop",
                                        "--reduce", "-o", "--output-dir", "-j", "--jobs"};
    for (const char* n : names)
        if (name == n) return true;
    return false;
}

// Returns -1 to go on, or an exit code.
static int ParseArguments(int argc, char** argv, Options* o) {
    // Names are only collected during the loop. Which is input, output or printer queue depends on
    // options that may still follow, so that is settled after it.
    std::vector<const char*> files;
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        const char* inlineValue = nullptr;
        // Only long options are split, at their first '=': "--resize=640x480" becomes the name
        // "--resize" and the value "640x480", while "-f=gif" stays whole and is unknown.
        if (arg.rfind("--", 0) == 0 && arg.find('=') != std::string::npos) {
            size_t eq = arg.find('=');
            // Points into argv and not into arg, which is cut in the next line and gone after this
            // round, while Options keeps the pointer.
            inlineValue = argv[i] + eq + 1;
            arg = arg.substr(0, eq);
        }
        // Acts at once: a mistake earlier on the line has already been reported, and what follows
        // is not looked at.
        if (arg == "-h" || arg == "--help") {
            PrintHelp();
            return EXIT_WRITTEN;
        }
        if (arg == "--version") {
            printf("pixoran-convert (%s)\n", PROGRAM_TITLE);
            return EXIT_WRITTEN;
        }
        if (arg == "--") {
            // Everything after "--" is a file name, even if it begins with a dash.
            for (i++; i < argc; i++) files.push_back(argv[i]);
            break;
        }
        // A lone "-" fails the size test and falls through to the file names, where it means
        // standard input or output.
        if (arg.size() > 1 && arg[0] == '-') {
            if (arg == "--print") {
                o->print = true;
                // Only --print=QUEUE names the queue here. A separate next word could just as well
                // be INPUT, so that case waits until the names are counted.
                o->printQueue = inlineValue;
                continue;
            }
            // The short -o has two meanings, told apart by an '=' in the next argument: "-o
            // media=a4" is a job option, "-o out" a folder. This test must come before TakesValue,
            // which would take both as folders. A folder with '=' in its name can be given through
            // --output-dir.
            if (arg == "-o" && i + 1 < argc && strchr(argv[i + 1], '=')) {
                o->jobOptions.push_back(argv[++i]);
                continue;
            }
            if (TakesValue(arg)) {
                const char* value = inlineValue;
                // An empty inline value, as in "--format=", is not null and counts as given, so
                // the next argument is left alone.
                if (!value) {
                    if (i + 1 >= argc) return UsageError("option '%s' needs a value", arg.c_str());
                    value = argv[++i];
                }
                int rc = ParseValueOption(arg, value, o);
                if (rc >= 0 && rc != 0) return rc;
                continue;
            }
            // Options with a value, and --print, have been dealt with above, so whatever arrives
            // here with an inline value is an error.
            if (inlineValue) return UsageError("option '%s' takes no value", arg.c_str());
            bool known = true;
            if (arg == "--no-optimize") o->optimize = false;
            else if (arg == "--info") o->info = true;
            else if (arg == "-q" || arg == "--quiet") o->quiet = true;
            else if (arg == "-v" || arg == "--verbose") o->verbose = true;
            else if (arg == "--assume-targa") o->assumeTarga = true;
            else if (arg == "--no-auto-orient") o->noAutoOrient = true;
            else if (arg == "--no-sync") o->noSync = true;
            else if (arg == "--eps-preview") o->epsPreview = true;
            else if (arg == "--eps-rle") o->epsRle = true;
            else known = false;
            if (!known) {
                // Operations are appended as they are met, in the same list as those with values,
                // which keeps the order typed across both kinds.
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
    // Can be judged only after the loop, since --print may stand behind its job options.
    if (!o->jobOptions.empty() && !o->print) return UsageError("-o NAME=VALUE is a job option of --print");
    if (o->outputDir) {
        if (o->info) return UsageError("--info and -o cannot be combined");
        if (o->print) return UsageError("--print and -o DIR cannot be combined");
        if (files.empty()) return UsageError("missing INPUT");
        for (const char* f : files)
            if (strcmp(f, "-") == 0) return UsageError("-o takes files, not standard input");
        o->inputs = files;
        o->input = files[0];
        return -1;
    }
    // With two names and no queue yet, the first is the queue: "--print office photo.gif" prints
    // on office, whereas "--print photo.gif" uses the default queue.
    if (o->print && !o->printQueue && files.size() == 2) {
        o->printQueue = files[0];
        files.erase(files.begin());
    }
    // --info and --print need only an input; a conversion needs an output as well.
    size_t wanted = o->info || o->print ? 1 : 2;
    if (files.size() < wanted) return UsageError(wanted == 1 ? "missing INPUT" : "missing INPUT or OUTPUT");
    // files[wanted] is the first name too many, the one the message shows.
    if (files.size() > wanted)
        return UsageError(wanted == 1 ? "too many file names ('%s')" : "too many file names ('%s'); use -o DIR for several inputs",
                          files[wanted]);
    o->input = files[0];
    // Null when nothing is written to a file; WithTypedPaths skips it then.
    o->output = wanted == 1 ? nullptr : files[1];
    return -1;
}

// Ignores case for eps, and returns null for a name that neither epsFormat nor the format table
// has.
static const OutputFormat* FormatByName(const char* name) {
    if (strcasecmp(epsFormat.id, name) == 0) return &epsFormat;
    return FindFormatById(name);
}

static const OutputFormat* FormatByExtension(const char* path) {
    const OutputFormat* f = FindFormatByExtension(path);
    if (f) return f;
    // The dot is searched only from the last slash on, so "old.eps/picture" has no extension and
    // gives null.
    const char* slash = strrchr(path, '/');
    const char* dot = strrchr(slash ? slash : path, '.');
    return dot && strcasecmp(dot, epsFormat.extensions) == 0 ? &epsFormat : nullptr;
}

// The readers name files by the program's DOS form of the path; the user
// typed a POSIX path, so messages show that one.
static std::string WithTypedPaths(const Options& o, const char* text) {
    std::string s = text ? text : "";
    for (const char* typed : {o.input, o.output}) {
        if (!typed) continue;
        std::string dos = PosixPathToDos(typed);
        // The search resumes behind the inserted path; starting inside it could find the same text
        // again and never end. An empty dos is skipped for the same reason, as it would match
        // everywhere.
        for (size_t at = 0; !dos.empty() && (at = s.find(dos, at)) != std::string::npos; at += strlen(typed))
            s.replace(at, dos.size(), typed);
    }
    return s;
}

// Stands in for message boxes, as there is no window: the text goes to standard error and the
// answer is given at once. user is the Options that ConvertOne put into the responder.
static ULONG AnswerBox(PCSZ text, PCSZ title, ULONG style, void* user) {
    const Options* o = (const Options*)user;
    // The low four bits of style hold the button set; the remaining bits do not matter to the
    // answer.
    ULONG buttons = style & 0x000F;
    bool question = buttons == MB_YESNO || buttons == MB_YESNOCANCEL;
    // --quiet drops only questions, which are answered without the user anyway; other messages
    // still appear.
    if (!o->quiet || !question)
        fprintf(stderr, "%s: %s: %s\n", programName, title ? title : "", WithTypedPaths(*o, text).c_str());
    // A yes-or-no question gets yes only with --assume-targa, otherwise no.
    if (question) return o->assumeTarga ? MBID_YES : MBID_NO;
    return MBID_OK;
}

// Readers and writers are given their options; only the output files'
// sync is set process-wide.
static void ApplySettings(const Options& o) { SetOutputSync(!o.noSync); }

// The reader's choices from the command line.
static ReadOptions ReadOptionsOf(const Options& o) {
    ReadOptions r;
    // Null when no progress is shown; the status texts below follow the same choice.
    r.progress = o.progress != PROGRESS_NONE ? ProgressStatus : nullptr;
    r.status = r.progress;
    r.quantizeMethod = o.quantize;
    r.autoOrient = !o.noAutoOrient;
    return r;
}

// The writer's choices from the command line.
static WriteOptions WriteOptionsOf(const Options& o) {
    WriteOptions w;
    w.colorMode = o.colorStyle;
    w.compression = o.compression;
    w.jpegQuality = o.quality;
    w.jpegSmooth = o.smooth > 0;
    // Without --smooth the factor keeps the default of WriteOptions, and jpegSmooth above is
    // false.
    if (o.smooth > 0) w.jpegSmoothFactor = o.smooth;
    w.jpegOptimize = o.optimize;
    return w;
}

// gifCodes may be null, when none were made or they do not suit the picture. The options only
// carry the pointer; ConvertOne frees the codes after the write.
static WriteOptions WriteOptionsWith(const Options& o, const GifCodes* gifCodes) {
    WriteOptions w = WriteOptionsOf(o);
    w.gifCodes = gifCodes;
    return w;
}

// Goes to standard output, one "name: value" line each. The note line is printed even when the
// note is empty, so the set of lines stays the same.
static void PrintInfo(const ConvertImage& img) {
    printf("file: %s\n", img.info.fileName);
    printf("format: %s\n", img.info.formatLine);
    printf("size: %d x %d\n", img.width, img.height);
    printf("colors: %d\n", img.colorCount);
    printf("note: %s\n", img.info.noteLine);
}

// A reader's note (a truncated file, corrupt data it worked around) is a
// warning the user should see; --info prints it with the description.
static void ShowReaderNote(const Options& o, const char* input, const ConvertImage& img) {
    if (!o.quiet && !o.info && img.info.noteLine[0])
        fprintf(stderr, "%s: %s: warning: %s\n", programName, input, img.info.noteLine);
}

// OUTPUT's extension for a format written into a folder.
static const char* OutputExtension(const OutputFormat* f) { return f->folderExtension; }

static int PrintPicture(const Options& o, ConvertImage* img) {
    // A non-null answer is the reason printing cannot work, shown as it is before any queue is
    // opened.
    if (PCSZ why = SplPrintingUnavailable()) {
        fprintf(stderr, "%s: printing is not available: %s\n", programName, why);
        return EXIT_WRITE_FAILED;
    }
    SplInitialize();
    IndexedImage picture = {img->pixels, img->width, img->height, img->map, img->colorCount};
    int rc = PrintOnQueue(&picture, o.printQueue, o.jobOptions.data(), (int)o.jobOptions.size());
    // PrintOnQueue gets the address of picture and may exchange its buffer. These copies come
    // before every return below, so that FreeConvertImage later frees the buffer that is current.
    img->pixels = picture.pixels;  // a landscape print turns it and back
    img->width = picture.width;
    img->height = picture.height;
    // Status 1 means that the queue was not found; the wording depends on whether one was named.
    if (rc == 1 && o.printQueue) fprintf(stderr, "%s: no printer queue '%s'\n", programName, o.printQueue);
    if (rc == 1 && !o.printQueue) fprintf(stderr, "%s: no default printer queue\n", programName);
    // A bad job option counts as a usage error, although it is found only after the picture has
    // been read.
    if (rc == 2) return UsageError("a job option does not fit or is not NAME=VALUE");
    if (rc == 0 && o.verbose) fprintf(stderr, "%s: printed %s\n", programName, o.input);
    return rc == 0 ? EXIT_WRITTEN : EXIT_WRITE_FAILED;
}

// Reads, changes and writes one picture; returns its exit status.
static int ConvertOne(const Options& o, const OutputFormat* format, const char* input, const char* output) {
    HAB hab = WinInitialize(0);
    HMQ hmq = WinCreateMsgQueue(hab, 0);
    // Lives in this call's frame and leads to the caller's Options, so it is withdrawn before
    // returning.
    PMRESPONDER responder = {AnswerBox, nullptr, nullptr, (void*)&o};
    WinSetResponder(&responder);
    ApplySettings(o);
    SetStatusHook(o.progress != PROGRESS_NONE ? ProgressStatus : nullptr);
    // The input's name is left out only for progress texts of a single conversion; in a batch it
    // tells the files apart.
    ProgressBegin(o.progress, o.progress == PROGRESS_TEXT && !o.outputDir ? nullptr : input);
    ProgressStep("reading");

    // Zeroed so that pixels is null if the read fails early, which the FreeConvertImage at the end
    // relies on.
    ConvertImage img = {};
    int result = EXIT_WRITTEN;
    // A copy, because EndDirectSystemColors may change or remove the first operation while o must
    // stay as given.
    std::vector<Operation> operations = o.operations;
    ReadOptions readOptions = ReadOptionsOf(o);
    // Must come before ReadPicture, as it sets the palette for the read and may change the
    // quantiser in readOptions.
    BeginDirectSystemColors(operations, &readOptions);
    // A GIF of the picture as read: its codes are made while the JPEG is decoded.
    GifCodes* gifCodes = nullptr;
    // The codes describe the picture exactly as read, so any operation or a colour style other
    // than full rules them out.
    if (!o.info && !o.print && format && format->saveFormat == FMT_GIF && operations.empty() &&
        o.colorStyle == COLOR_FULL)
        readOptions.indexRows = GifCodesSink(gifCodes = NewGifCodes());
    // A BMP of the picture as it goes onto the system colours: written while it is read.
    BmpRowWriter* bmpRows = nullptr;
    if (!o.info && !o.print && format && o.colorStyle == COLOR_FULL)
        bmpRows = BmpWhileReading(o.operations, output, format->saveFormat);
    // Cannot displace the GIF sink set above: that one needs an empty operation list, while
    // BmpWhileReading needs exactly one operation.
    if (bmpRows) readOptions.indexRows = BmpRowSink(bmpRows);
    bool read = ReadPicture(input, o.assumeTarga, readOptions, &img);
    // Runs even after a failed read, since it also withdraws the direct palette. If a JPEG already
    // went onto the system table it removes the first operation, which would otherwise be done
    // twice.
    EndDirectSystemColors(&operations);
    if (read) ShowReaderNote(o, input, img);
    if (!read) {
        result = EXIT_READ_FAILED;
    } else if (!ApplyOperations(operations, &img)) {
        fprintf(stderr, "%s: operation failed\n", programName);
        result = EXIT_OPERATION_FAILED;
    } else if (o.info) {
        // Progress ends before the description is printed, so the two do not mix on a terminal.
        ProgressEnd(true);
        PrintInfo(img);
    } else if (o.print) {
        ProgressStep("printing");
        result = PrintPicture(o, &img);
    } else if (ProgressStep("writing"), format->saveFormat == 0 ? !WriteEPS(output, &img, o.colorStyle, o.epsPreview, o.epsRle)
                                                                  : !WritePictureOrRows(output, format->saveFormat, WriteOptionsWith(o, operations.empty() ? gifCodes : nullptr), &bmpRows, &img)) {
        // The condition above does the writing itself: the comma operator announces the step, then
        // saveFormat 0 goes to WriteEPS and any other to WritePictureOrRows. format is not null
        // here, as main leaves it null only for --info and --print.
        result = EXIT_WRITE_FAILED;
    }
    FormatResult unused;
    // WritePictureOrRows sets bmpRows to null once it has finished it, so no writer is finished
    // twice.
    FinishBmpRowWriter(bmpRows, false, &unused);  // a job that stopped before writing: no new file
    // Only now, because the write options carried this pointer into the writer.
    FreeGifCodes(gifCodes);
    ProgressEnd(result == EXIT_WRITTEN);
    if (result == EXIT_WRITTEN && o.verbose && !o.info)
        fprintf(stderr, "%s: wrote %s (%d x %d, %d colours)\n", programName, output, img.width, img.height, img.colorCount);
    // WritePicture has already used up the pixels and left null, which this accepts; after a
    // failed operation, --info or EPS it frees what is left.
    FreeConvertImage(&img);
    // Taken down in reverse order of the set-up, the hooks before the queue and the queue before
    // its anchor block.
    SetStatusHook(nullptr);
    WinSetResponder(nullptr);
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
    return result;
}

// What ConvertEach passes through its untyped context to ConvertBatchFile. It points to data of
// ConvertAll and main, which outlive the call.
struct BatchContext {
    Options* options;
    const OutputFormat* format;
};

static int ConvertBatchFile(const BatchFile& file, void* context) {
    BatchContext* c = (BatchContext*)context;
    return ConvertOne(*c->options, c->format, file.input, file.output.c_str());
}

// -o DIR: every input into DIR, jobs at a time, past failures; the worst status.
static int ConvertAll(Options& o, const OutputFormat* format) {
    std::vector<BatchFile> files;
    // Only the file name of an input survives in its output: "a/pic.jpg" and "b/pic.png" both
    // become DIR/pic.gif when written as GIF.
    for (const char* in : o.inputs) files.push_back({in, OutputPathIn(o.outputDir, in, OutputExtension(format))});
    int first = 0;
    int clash = FindOutputClash(files, &first);
    // Checked before the folder is made or a process started, so a clash leaves nothing behind.
    if (clash >= 0)
        return UsageError("'%s' and '%s' would both be written to '%s'", files[first].input, files[clash].input,
                          files[clash].output.c_str());
    struct stat st;
    // EEXIST is accepted because another process may create the folder between the two calls. Only
    // the last level is made; a missing parent is an error.
    if (stat(o.outputDir, &st) != 0 && mkdir(o.outputDir, 0777) != 0 && errno != EEXIST) {
        fprintf(stderr, "%s: cannot create '%s': %s\n", programName, o.outputDir, strerror(errno));
        return EXIT_WRITE_FAILED;
    }
    // Asked again because the path may exist as an ordinary file, which the test above lets pass.
    if (stat(o.outputDir, &st) != 0 || !S_ISDIR(st.st_mode)) {
        fprintf(stderr, "%s: '%s' is not a directory\n", programName, o.outputDir);
        return EXIT_WRITE_FAILED;
    }
    // The terminal line counts finished files; each conversion keeps quiet
    // on it but erases it before a message.
    bool line = o.progress == PROGRESS_LINE;
    // This changes the caller's Options, which is why o is not const. Progress texts from -v are
    // left on and still come from each conversion.
    if (line) o.progress = PROGRESS_NONE;
    RouteMessagesAroundLine(line);
    BatchContext context = {&o, format};
    // A conversion killed by a signal counts as EXIT_WRITE_FAILED in the worst status.
    return ConvertEach(files, o.jobs > 0 ? o.jobs : DefaultJobs(), line, EXIT_WRITE_FAILED, ConvertBatchFile, &context);
}

int main(int argc, char** argv) {
    Options o;
    int rc = ParseArguments(argc, argv, &o);
    // Covers --help and --version, which end with status 0, as well as usage errors.
    if (rc >= 0) return rc;

    const OutputFormat* format = nullptr;
    if (o.outputDir) {
        // The inputs' own extensions say nothing about the output, so here the format cannot be
        // guessed as it is for a single OUTPUT.
        if (!o.format) return UsageError("-o DIR needs the output format: -f FORMAT");
        format = FormatByName(o.format);
        if (!format) return UsageError("unknown format '%s'", o.format);
    } else if (!o.info && !o.print) {
        // -f wins over the extension. When neither gives a format, the checks below choose the
        // message by cause: a wrong -f, standard output without -f, or an extension not known.
        format = o.format ? FormatByName(o.format) : FormatByExtension(o.output);
        if (!format && o.format) return UsageError("unknown format '%s'", o.format);
        if (!format && strcmp(o.output, "-") == 0) return UsageError("writing to standard output ('-') needs -f FORMAT");
        if (!format) return UsageError("cannot tell the format of '%s' from its extension; use -f", o.output);
    }

    InstallOutputSignalHandlers();
    bool terminal = isatty(STDERR_FILENO) && !o.quiet;
    // A terminal gets the line even without -v, and --quiet turns that line off. With standard
    // error redirected, -v gives texts and otherwise nothing is shown.
    o.progress = terminal ? PROGRESS_LINE : o.verbose ? PROGRESS_TEXT : PROGRESS_NONE;
    if (o.outputDir) return ConvertAll(o, format);
    if (terminal) RouteMessagesAroundLine(false);
    // For --info and --print both format and o.output are null here; ConvertOne tests those flags
    // before it uses either.
    return ConvertOne(o, format, o.input, o.output);
}
