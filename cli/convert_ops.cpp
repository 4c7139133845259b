#include "cli/convert_ops.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <strings.h>
#include <algorithm>
#include <string>
#include <unistd.h>

#include "core/load.h"
#include "platform/outfile.h"
#include "core/save.h"
#include "formats/formats.h"
#include "imageops/autocrop.h"
#include "imageops/colormap.h"
#include "imageops/dither.h"
#include "imageops/quantize.h"
#include "imageops/transform.h"
#include "platform/pmdos.h"
#include "platform/pmgpi.h"
#include "platform/pmwin.h"
#include "print/postscript.h"

void PrintStatus(const char* text) { fprintf(stderr, "%s\n", text); }

void FreeConvertImage(ConvertImage* img) {
    if (img->pixels) DosFreeMem(img->pixels);
    img->pixels = nullptr;
}

// The path made absolute, so that the load and save paths take it as it is:
// a backslash stays part of a POSIX name. Empty, with errno ENAMETOOLONG,
// when the system could not take it whole.
static std::string SystemPath(const char* posixPath) {
    std::string path = posixPath;
    if (path.empty() || path[0] != '/') {
        char cwd[PATH_MAX];
        if (!getcwd(cwd, sizeof cwd)) return std::string();
        path = std::string(cwd) + (cwd[1] ? "/" : "") + path;
    }
    if (path.size() >= PATH_MAX || path.size() >= CURRENT_FILE_SIZE) {
        errno = ENAMETOOLONG;
        return std::string();
    }
    return path;
}

// Standard input, kept in a nameless temporary file that the readers can
// open by name (and seek) as they open any file.
static std::string StandardInputCopy() {
    static int fd = -1;
    if (fd < 0) {
        fd = OpenAnonymousTempFile();
        if (fd < 0) return std::string();
        char buf[65536];
        for (;;) {
            ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return std::string();
            if (n == 0) break;
            for (ssize_t done = 0; done < n;) {
                ssize_t w = write(fd, buf + done, (size_t)(n - done));
                if (w < 0 && errno == EINTR) continue;
                if (w <= 0) return std::string();
                done += w;
            }
        }
    }
    return "/proc/self/fd/" + std::to_string(fd);
}

static bool ReadHeader(const char* path, unsigned char header[8]) {
    memset(header, 0xEE, 8);  // a value no type test matches
    FILE* f = OpenRegularFile(path);
    if (!f) return false;
    size_t n = fread(header, 1, 8, f);
    (void)n;
    fclose(f);
    return true;
}

static bool HasTargaExtension(const char* path) {
    const char* slash = strrchr(path, '/');
    const char* dot = strrchr(slash ? slash : path, '.');
    if (!dot) return false;
    for (const char* ext : {".tga", ".tpic", ".vda", ".icb", ".vst"})
        if (strcasecmp(dot, ext) == 0) return true;
    return false;
}

// A colour JPEG whose first operation dithers or maps it to the system
// colours goes onto them row by row as it is decoded.
static struct {
    bool requested, dither, done;
} directJpeg;


// The display's real colours (LoadDeviceColors below).
static uchar deviceColors[256][3];

static int ReadJpegOntoSystemColors(const char* path, const ReadOptions& options, OwnedPicture* picture,
                                    ImageInfo* info) {
    FormatResult result;
    int read = JPEG_PALETTE_FAILED;
    try {
        read = LoadJPEGOntoPalette(path, deviceColors, directJpeg.dither, picture, info, options, &result);
    } catch (const std::bad_alloc&) {
        result.Fail(FormatCode::OutOfMemory);  // as LoadPicture: a file that could not be read
    }
    ShowResult(result);
    return read;
}

bool ReadPicture(const char* posixPath, bool assumeTarga, const ReadOptions& options, ConvertImage* img) {
    bool standardInput = strcmp(posixPath, "-") == 0;
    std::string path = standardInput ? StandardInputCopy() : SystemPath(posixPath);
    if (standardInput) posixPath = "standard input";
    img->info = ImageInfo{};
    unsigned char header[8];
    if (path.empty() || !ReadHeader(path.c_str(), header)) {
        fprintf(stderr, "pixoran-convert: cannot open '%s': %s\n", posixPath,
                errno == ENODEV ? "not a regular file" : strerror(errno));
        return false;
    }
    const std::string& dos = path;
    FileType type = DetectFileType(header);
    if (type == FT_UNKNOWN) {
        // Targa files have no signature: the flag or the file's name says so.
        if (!assumeTarga && !HasTargaExtension(posixPath)) {
            fprintf(stderr, "pixoran-convert: %s: unknown file type (use --assume-targa to read it as Targa)\n",
                    posixPath);
            return false;
        }
        type = FT_TARGA;
    }
    OwnedPicture picture;
    bool exact = false;  // a JPEG of few colours, read exactly by the direct read
    if (type == FT_JPEG && directJpeg.requested) {
        int read = ReadJpegOntoSystemColors(dos.c_str(), options, &picture, &img->info);
        if (read == JPEG_PALETTE_FAILED) {
            fprintf(stderr, "pixoran-convert: Problem loading %s.\n", posixPath);
            return false;
        }
        // DONE: the indices are system colours already, the map the system table.
        directJpeg.done = read == JPEG_PALETTE_DONE;
        exact = read != JPEG_PALETTE_NOT_COLOUR;
        if (read == JPEG_PALETTE_EXACT)  // as LoadPicture gives a picture: colours in order of use
            OrderColormap(picture.pixels.get(), picture.colormap.red, picture.colormap.green, picture.colormap.blue,
                          picture.width, picture.height, &picture.colorCount);
    }
    if (!exact) {
        // The rows of a direct read are system colours; any other read's rows are not.
        ReadOptions plain = options;
        if (directJpeg.requested) plain.indexRows = nullptr;
        ShowResult(LoadPicture(dos.c_str(), plain, &picture, &img->info, type));
    }
    if (!picture.pixels) {
        fprintf(stderr, "pixoran-convert: Problem loading %s.\n", posixPath);
        return false;
    }
    img->width = picture.width;
    img->height = picture.height;
    img->map = picture.colormap;
    img->colorCount = picture.colorCount;
    img->pixels = picture.pixels.release();
    if (standardInput) SetInfoText(img->info.fileName, "%s", "-");
    return true;
}

// Crops to a rectangle given from the top left of the picture; the buffer
// holds the bottom row first.
static bool CropRect(ConvertImage* img, int x, int y, int w, int h) {
    if (x >= img->width || y >= img->height) {
        fprintf(stderr, "pixoran-convert: --crop %d,%d lies outside the %d x %d picture\n", x, y, img->width, img->height);
        return false;
    }
    if (w > img->width - x) w = img->width - x;
    if (h > img->height - y) h = img->height - y;
    uchar* out = AllocImageBuffer(w, h, 1);
    if (!out) return false;
    for (int r = 0; r < h; r++) {
        int srcRow = img->height - 1 - (y + h - 1 - r);
        memcpy(out + (size_t)r * w, img->pixels + (size_t)srcRow * img->width + x, (size_t)w);
    }
    DosFreeMem(img->pixels);
    img->pixels = out;
    img->width = w;
    img->height = h;
    return true;
}

// An operation's failure message, shown the program's way (standard error
// in the converter).
static void ShowIfFailed(const char* message) {
    if (message) ShowError("%s", message);
}

static bool Resize(ConvertImage* img, int w, int h) {
    if (w < 1 || h < 1) {
        fprintf(stderr, "pixoran-convert: cannot resize to %d x %d\n", w, h);
        return false;
    }
    ShowIfFailed(ResizeImage(&img->pixels, &img->width, &img->height, w, h, &img->info));
    return img->width == w && img->height == h;
}

static bool Fit(ConvertImage* img, int sw, int sh) {
    double sx = (double)sw / img->width, sy = (double)sh / img->height;
    double scale = sx < sy ? sx : sy;
    return Resize(img, (int)(img->width * scale), (int)(img->height * scale));
}

// The display's real colours, straight from the device: the converter
// neither reads nor writes the program's cached colour table.

static void LoadDeviceColors() {
    static bool loaded = false;
    if (loaded) return;
    loaded = true;
    HDC hdc = DevOpenDC(0, OD_MEMORY, "*", 0, nullptr, 0);
    SIZEL size = {0, 0};
    HPS hps = GpiCreatePS(0, hdc, &size, PU_PELS | GPIT_MICRO | GPIA_ASSOC);
    LONG colors[256] = {0};
    LONG n = GpiQueryRealColors(hps, 0, 0, 256, colors);
    for (LONG i = 0; i < 256 && i < n; i++) {
        deviceColors[i][0] = (uchar)(colors[i] >> 16);
        deviceColors[i][1] = (uchar)(colors[i] >> 8);
        deviceColors[i][2] = (uchar)colors[i];
    }
    GpiDestroyPS(hps);
    DevCloseDC(hdc);
}

// Floyd-Steinberg onto the device's colours; a failed dither leaves the
// picture and its map as they were.
static void DitherToDeviceColors(ConvertImage* img) {
    LoadDeviceColors();
    if (!DitherToPalette(img->pixels, img->width, img->height, &img->map, deviceColors, nullptr, nullptr, nullptr))
        return;
    InstallPalette(&img->map, deviceColors);
    img->colorCount = 256;
}

static void MapToDeviceColors(ConvertImage* img) {
    LoadDeviceColors();
    MapToPalette(img->pixels, img->width, img->height, &img->map, &img->colorCount, deviceColors);
}

static bool ApplyOne(const Operation& op, ConvertImage* img) {
    Colormap& m = img->map;
    switch (op.kind) {
        case OP_FLIP_VERTICAL: FlipImage(img->pixels, img->width, img->height, 1); break;
        case OP_FLIP_HORIZONTAL: FlipImage(img->pixels, img->width, img->height, 0); break;
        case OP_ROTATE_CW: ShowIfFailed(RotatePicture(&img->pixels, &img->width, &img->height, 0)); break;
        case OP_ROTATE_CCW: ShowIfFailed(RotatePicture(&img->pixels, &img->width, &img->height, 1)); break;
        case OP_GROW: return Resize(img, (int)(img->width * 1.1), (int)(img->height * 1.1));
        case OP_SHRINK: return Resize(img, (int)(img->width * 0.9), (int)(img->height * 0.9));
        case OP_RESIZE: return Resize(img, op.a, op.b);
        case OP_FIT: return Fit(img, op.a, op.b);
        case OP_CROP: return CropRect(img, op.a, op.b, op.c, op.d);
        case OP_AUTOCROP: ShowIfFailed(AutoCrop(&img->pixels, &img->width, &img->height, op.a)); break;
        case OP_BRIGHTEN: BrightenColors(m.red, m.green, m.blue, img->colorCount); break;
        case OP_DARKEN: DarkenColors(m.red, m.green, m.blue, img->colorCount); break;
        case OP_GREY: GreyColors(m.red, m.green, m.blue, img->colorCount); break;
        case OP_INVERT: InvertColors(m.red, m.green, m.blue, img->colorCount); break;
        case OP_REDUCE:
            if (op.a < img->colorCount)
                ReduceColors(img->pixels, m.red, m.green, m.blue, img->width, img->height, &img->colorCount, op.a);
            break;
        case OP_BW_DITHER:
            ShowIfFailed(DitherBW(img->pixels, img->width, img->height, m.red, m.green, m.blue, &img->colorCount));
            break;
        case OP_FS_DITHER: DitherToDeviceColors(img); break;
        case OP_MAP_SYSTEM: MapToDeviceColors(img); break;
    }
    return img->pixels != nullptr;
}

static bool StartsOnSystemColors(const std::vector<Operation>& ops) {
    return !ops.empty() && (ops[0].kind == OP_FS_DITHER || ops[0].kind == OP_MAP_SYSTEM);
}

void BeginDirectSystemColors(const std::vector<Operation>& ops, ReadOptions* options) {
    if (!StartsOnSystemColors(ops)) return;
    LoadDeviceColors();
    SetDirectPalette(deviceColors, ops[0].kind == OP_FS_DITHER);
    directJpeg.requested = true;
    directJpeg.dither = ops[0].kind == OP_FS_DITHER;
    directJpeg.done = false;
    // Colour JPEG then comes as 24-bit rows rather than through the library's quantiser.
    int method = options->quantizeMethod;
    if (method == QUANT_QUICK || method == QUANT_BEST) options->quantizeMethod = QUANT_NOTBAD;
}

void EndDirectSystemColors(std::vector<Operation>* ops) {
    if (!StartsOnSystemColors(*ops)) return;
    bool used = DirectPaletteUsed();
    SetDirectPalette(nullptr, false);
    directJpeg.requested = false;
    if (directJpeg.done) {  // read onto the system table, in its own order: nothing left to do
        ops->erase(ops->begin());
        return;
    }
    // The colours are system colours already, in the order the load gave
    // them: the plain mapping only renumbers them to the system table.
    if (used) (*ops)[0].kind = OP_MAP_SYSTEM;
}

bool ApplyOperations(const std::vector<Operation>& ops, ConvertImage* img) {
    for (const Operation& op : ops)
        if (!ApplyOne(op, img)) return false;
    return true;
}

// The output's path for the writers ("-" is standard output), and in *err
// the reason it must not be written (a link loop, another user's link), or 0.
static std::string OutputTarget(const char* posixPath, int* err) {
    *err = 0;
    if (strcmp(posixPath, "-") == 0) return "/dev/stdout";
    std::string path = SystemPath(posixPath);
    *err = path.empty() ? errno : CheckLinkChain(path.c_str());
    return path;
}

// OutputTarget, its reason told before any writer runs.
static std::string OutputPath(const char* posixPath) {
    int err;
    std::string path = OutputTarget(posixPath, &err);
    if (err == 0) return path;
    fprintf(stderr, "pixoran-convert: cannot write '%s': %s\n", posixPath, strerror(err));
    return std::string();
}

bool WritePicture(const char* posixPath, int saveFormat, const WriteOptions& options, ConvertImage* img) {
    std::string dos = OutputPath(posixPath);
    if (dos.empty()) return false;
    SaveSource src = {img->pixels, img->width, img->height, &img->map, img->colorCount};
    // The picture is not needed after its one write: the writer's rows are
    // made from it in place rather than in a second picture.
    return WriteImageTaking(dos.c_str(), saveFormat, options, &img->pixels, &src) == 0;
}

BmpRowWriter* BmpWhileReading(const std::vector<Operation>& ops, const char* outputPath, int saveFormat) {
    if (ops.size() != 1 || !StartsOnSystemColors(ops)) return nullptr;
    if (saveFormat != FMT_WINBMP && saveFormat != FMT_OS2BMP) return nullptr;
    int err;
    std::string path = OutputTarget(outputPath, &err);
    // Any trouble with the path is left to the usual write, which reports it.
    if (path.empty() || err != 0) return nullptr;
    return NewBmpRowWriter(path.c_str(), saveFormat);
}

bool WritePictureOrRows(const char* posixPath, int saveFormat, const WriteOptions& options, BmpRowWriter** rows,
                        ConvertImage* img) {
    if (*rows) {
        FormatResult result;
        int state = FinishBmpRowWriter(*rows, true, &result);
        *rows = nullptr;
        if (state == BMP_ROWS_WRITTEN) return true;
        if (state == BMP_ROWS_FAILED) {
            ShowResult(result);
            return false;
        }
    }
    return WritePicture(posixPath, saveFormat, options, img);
}

bool WriteEPS(const char* outputPath, ConvertImage* img, int colorMode, bool preview, bool rle) {
    std::string path = OutputPath(outputPath);
    if (path.empty()) return false;
    const char* posixPath = path.c_str();
    SaveSource src = {img->pixels, img->width, img->height, &img->map, img->colorCount};
    SaveCopy copy = {};
    // The BMP preparation keeps the rows bottom row first, as writePS takes them.
    if (PrepareSaveCopy(&src, posixPath, FMT_WINBMP, colorMode, 1, 0, 0, &copy) != 0) {
        ShowError("Not enough memory to write %s", posixPath);
        return false;
    }
    double w = copy.width / 144.0, h = copy.height / 144.0;
    double fit = std::min(1.0, std::min(8.0 / w, 10.5 / h));  // a quarter inch of margin
    w *= fit;
    h *= fit;
    int rc = writePS(posixPath, copy.pixels, copy.red, copy.green, copy.blue, copy.width, copy.height,
                     copy.colorCount, w, h, (8.5 - w) / 2, (11.0 - h) / 2, preview, rle, 0);
    ReleaseSaveCopy(&copy);
    if (rc == 2) ShowError("Unable to open file %s", posixPath);
    return rc == 0;
}
