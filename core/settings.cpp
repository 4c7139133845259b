// The settings file: 4236 bytes of window positions and option records.
#include "core/settings.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "core/display.h"
#include "core/image.h"
#include "core/load.h"
#include "platform/outfile.h"
#include "core/program.h"
#include "platform/pmdos.h"
#include "platform/pmwin.h"

Settings settings;
SlideSettings slideSettings;
int32_t tiffCompression = 1;

static const long SettingsFileSize = 4236;
static const long PositionsOffset = 4;
static const long SettingsOffset = 28;
static const long SlideOffset = 28 + (long)sizeof(Settings);
static const int32_t ReservedWord = 0x31525850;  // "PXR1"

static std::string programFile;  // real executable, POSIX
static std::string settingsPath;
static std::string palettePath;
static int32_t storedMainX = -1, storedMainY = -1;

void SetDefaultSettings(Settings* s, SlideSettings* ss) {
    if (s) {
        memset(s, 0, sizeof *s);
        s->browseMode = 1;
        s->confirmDelete = 1;
        s->showLoadProgress = 1;
        s->jpegSmooth = 1;
        s->aggressivePalette = 1;
        s->jpegOptimize = 1;
        s->jpegQuality = 75;
        s->saveFormat = FMT_JPEG;
        s->saveColorMode = COLOR_FULL;
        s->sortOrder = SORT_BY_DATE;
        s->displayMode = DISPLAY_KEEP_ASPECT;
        s->customCropValue = 80;
        s->jpegSmoothFactor = 15;
        s->quantizeQuality = QUANT_BEST;
    }
    if (ss) {
        memset(ss, 0, sizeof *ss);
        ss->slideTimed = 1;
        ss->slideDisplayMode = DISPLAY_SLIDE_CONST_WIDTH;
        ss->slideSeconds = 300;
    }
}

// ---- File names

static std::string RealExecutable(const char* programPath) {
    if (programPath && (strchr(programPath, '/') || strchr(programPath, '\\'))) {
        std::string posix = DosPathToPosix(programPath);
        char resolved[PATH_MAX];
        if (realpath(posix.c_str(), resolved)) return resolved;
        return posix;
    }
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n > 0) {
        buf[n] = '\0';
        return buf;
    }
    return programPath ? programPath : "pixoran";
}

// The executable's name with its extension (from the last "." of the file
// name, never of a directory) replaced by ext.
static std::string SiblingName(const std::string& exe, const char* ext) {
    size_t slash = exe.rfind('/');
    std::string base = slash == std::string::npos ? exe : exe.substr(slash + 1);
    size_t dot = base.rfind('.');
    if (dot != std::string::npos) base.resize(dot);
    return base + ext;
}

static std::string DirectoryOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

static bool MakeDirectories(const std::string& dir) {
    std::string part;
    for (size_t i = 0; i <= dir.size(); i++) {
        if (i == dir.size() || (dir[i] == '/' && i > 0)) {
            part = dir.substr(0, i);
            if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
        }
    }
    return true;
}

// The user's own configuration directory; empty when the environment names
// none (a shared directory such as /tmp is never used in its place).
static std::string ConfigDirectory() {
    const char* xdg = getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/') return std::string(xdg) + "/pixoran";
    const char* home = getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/.config/pixoran";
    return std::string();
}

// Beside the program when its directory is writable or already holds the
// file, so that a copy unpacked anywhere keeps its settings with it;
// otherwise, and always for an installed program (one whose tree holds its
// data folder), in the user's configuration directory; empty when there is
// none.
static std::string LocateFile(const std::string& exe, const char* ext) {
    std::string dir = DirectoryOf(exe);
    std::string name = SiblingName(exe, ext);
    std::string beside = dir + "/" + name;
    bool installed = !ProgramDataDirectory(exe).empty();
    struct stat st;
    if (!installed && (lstat(beside.c_str(), &st) == 0 || access(dir.c_str(), W_OK) == 0)) return beside;
    std::string config = ConfigDirectory();
    if (config.empty()) {
        static bool told;
        if (!told) fprintf(stderr, "pixoran: no HOME and no writable program folder: settings are not kept\n");
        told = true;
        return std::string();
    }
    MakeDirectories(config);
    return config + "/" + name;
}

bool ReadProgramFile(const char* path, void* data, size_t size) {
    if (!path || !*path || CheckLinkChain(path) != 0) return false;
    FILE* f = OpenRegularFile(path);
    if (!f) return false;
    bool ok = fread(data, 1, size, f) == size && fgetc(f) == EOF;
    fclose(f);
    return ok;
}

bool WriteProgramFile(const char* path, const void* data, size_t size) {
    if (!path || !*path) return false;
    FILE* f = OpenOutputFile(path);
    if (!f) return false;
    bool ok = fwrite(data, 1, size, f) == size;
    return CloseOutputFile(f, ok) == 0 && ok;
}

static bool fileNamesBuilt;  // the paths may be empty: no place for the files

static void BuildFileNames(const char* programPath) {
    fileNamesBuilt = true;
    programFile = RealExecutable(programPath);
    settingsPath = LocateFile(programFile, ".ini");
    palettePath = LocateFile(programFile, ".pal");
}

const char* SettingsFilePath() {
    if (!fileNamesBuilt) BuildFileNames(nullptr);
    return settingsPath.c_str();
}

const char* PaletteFilePath() {
    if (!fileNamesBuilt) BuildFileNames(nullptr);
    return palettePath.c_str();
}

// ---- Reading

static bool OneOf(int32_t v, std::initializer_list<int32_t> allowed) {
    for (int32_t a : allowed)
        if (v == a) return true;
    return false;
}

static void Terminate(char* s, size_t size) { s[size - 1] = '\0'; }

// A stored record may come from an older or damaged file: values the
// program cannot act on return to their defaults and texts are cut.
static void SanitizeSettings(Settings* s, SlideSettings* ss) {
    Settings d;
    SlideSettings sd;
    SetDefaultSettings(&d, &sd);
    if (!OneOf(s->saveColorMode, {COLOR_FULL, COLOR_GREY, COLOR_BW})) s->saveColorMode = d.saveColorMode;
    if (!OneOf(s->sortOrder, {SORT_BY_DATE, SORT_BY_NAME})) s->sortOrder = d.sortOrder;
    if (!OneOf(s->displayMode, {DISPLAY_SLIDERS, DISPLAY_KEEP_ASPECT, DISPLAY_DISTORT})) s->displayMode = d.displayMode;
    if (!OneOf(s->quantizeQuality, {QUANT_QUICK, QUANT_NOTBAD, QUANT_BEST, QUANT_HIGH})) s->quantizeQuality = d.quantizeQuality;
    if (s->jpegQuality < 1 || s->jpegQuality > 100) s->jpegQuality = d.jpegQuality;
    if (s->jpegSmoothFactor < 1 || s->jpegSmoothFactor > 100) s->jpegSmoothFactor = d.jpegSmoothFactor;
    if (s->customCropValue < 5 || s->customCropValue > 100) s->customCropValue = d.customCropValue;
    Terminate(s->startupDirectory, sizeof s->startupDirectory);
    if (s->autoOrientOff != 0 && s->autoOrientOff != 1) s->autoOrientOff = 0;
    for (auto& dir : s->quickDirs) Terminate(dir, sizeof dir);
    if (!OneOf(ss->slideDisplayMode, {DISPLAY_SLIDE_CONST_HEIGHT, DISPLAY_SLIDE_CONST_WIDTH, DISPLAY_SLIDERS,
                                         DISPLAY_KEEP_ASPECT, DISPLAY_DISTORT})) ss->slideDisplayMode = sd.slideDisplayMode;
    if (ss->slideSeconds < 0) ss->slideSeconds = sd.slideSeconds;
}

// The file as bytes: read whole, changed in memory and written whole
// through the safe output file, so that a failed or interrupted write never
// leaves a damaged file and a planted link is never written through.
struct SettingsBytes {
    unsigned char b[SettingsFileSize];
};

static void PutInt(SettingsBytes* f, long offset, int32_t v) {
    for (int i = 0; i < 4; i++) f->b[offset + i] = (unsigned char)((uint32_t)v >> (8 * i));
}

static int32_t GetInt(const SettingsBytes& f, long offset) {
    uint32_t v = 0;
    for (int i = 0; i < 4; i++) v |= (uint32_t)f.b[offset + i] << (8 * i);
    return (int32_t)v;
}

static bool ReadSettingsBytes(SettingsBytes* f) { return ReadProgramFile(SettingsFilePath(), f->b, sizeof f->b); }

static bool WriteSettingsBytes(const SettingsBytes& f) {
    return WriteProgramFile(SettingsFilePath(), f.b, sizeof f.b);
}

static bool WriteDefaults() {
    SettingsBytes f = {};
    PutInt(&f, 0, ReservedWord);
    for (int i = 0; i < 6; i++) PutInt(&f, PositionsOffset + 4 * i, -1);
    memcpy(f.b + SettingsOffset, &settings, sizeof settings);
    memcpy(f.b + SlideOffset, &slideSettings, sizeof slideSettings);
    return WriteSettingsBytes(f);
}

static void ApplyStartupDirectory() {
    const char* dir = settings.startupDirectory;
    if (strlen(dir) <= 2) return;
    int letter = toupper((unsigned char)dir[0]);
    if (letter >= 'A' && letter <= 'Z') DosSetDefaultDisk((ULONG)(letter - 64));
    DosSetCurrentDir(dir + 2);
}

int ReadSettings(const char* programPath, bool commandLineNamesFile, int* mainY) {
    BuildFileNames(programPath);
    SetDefaultSettings(&settings, &slideSettings);
    storedMainX = storedMainY = -1;
    SettingsBytes f;
    if (ReadSettingsBytes(&f)) {
        Settings s;
        SlideSettings ss;
        memcpy(&s, f.b + SettingsOffset, sizeof s);
        memcpy(&ss, f.b + SlideOffset, sizeof ss);
        SanitizeSettings(&s, &ss);
        settings = s;
        slideSettings = ss;
        storedMainX = GetInt(f, PositionsOffset);
        storedMainY = GetInt(f, PositionsOffset + 4);
        if (!commandLineNamesFile) ApplyStartupDirectory();
    } else if (int err = CheckLinkChain(SettingsFilePath())) {
        fprintf(stderr, "pixoran: %s: %s: the settings are not used\n", SettingsFilePath(), strerror(err));
    } else {
        WriteDefaults();
    }
    settings.saveFormat = FMT_JPEG;
    if (mainY) *mainY = storedMainY;
    return storedMainX;
}

// ---- Window positions

static LONG SysValue(LONG id) { return WinQuerySysValue(HWND_DESKTOP, id); }

// A stored position from another screen (or from a run without one) may
// lie outside this screen: the window is moved back so that it fits.
static void KeepOnScreen(LONG* x, LONG* y, LONG cx, LONG cy) {
    LONG maxX = SysValue(SV_CXSCREEN) - cx, maxY = SysValue(SV_CYSCREEN) - cy;
    *x = *x > maxX ? maxX : *x;
    *y = *y > maxY ? maxY : *y;
    *x = *x < 0 ? 0 : *x;
    *y = *y < 0 ? 0 : *y;
}

static void MoveOnScreen(HWND hwnd, LONG x, LONG y) {
    SWP swp = {};
    WinQueryWindowPos(hwnd, &swp);
    KeepOnScreen(&x, &y, swp.cx, swp.cy);
    WinSetWindowPos(hwnd, NULLHANDLE, x, y, 0, 0, SWP_MOVE);
}

static LONG DefaultFrameCx() { return 2 * SysValue(SV_CXSIZEBORDER) + 320; }
static LONG DefaultFrameCy() { return SysValue(SV_CYTITLEBAR) + 2 * SysValue(SV_CYSIZEBORDER) + 200; }

// Positions in the file count device pixels of the screen, so that a start
// at another scale factor finds each window's left and top edges where they
// were on the screen. An x is the left edge; a y is the top edge less the
// window's height in window pixels (unscaled, that is the plain y).
static LONG RoundDiv(int64_t n, int64_t d) {
    int64_t q = n / d, r = n % d;
    if (r < 0) q--, r += d;  // floor
    return (LONG)(2 * r >= d ? q + 1 : q);
}
LONG StoredX(LONG x, LONG scale) { return RoundDiv((int64_t)x * scale, 1000); }
LONG StoredY(LONG y, LONG cy, LONG scale) { return StoredX(y + cy, scale) - cy; }
LONG PlacedX(LONG stored, LONG scale) { return RoundDiv((int64_t)stored * 1000, scale > 0 ? scale : 1000); }
LONG PlacedY(LONG stored, LONG cy, LONG scale) { return PlacedX(stored + cy, scale) - cy; }

// The six values from offset 4: the frame's x and the y a default-sized
// frame would have with its top where the frame's top is, then the Open File
// dialog's and the Image Information window's positions.
static void PutPositions(SettingsBytes* f, LONG titleBar) {
    SWP frame = {}, open = {}, info = {};
    WinQueryWindowPos(hwndFrame, &frame);
    WinQueryWindowPos(hwndOpen, &open);
    WinQueryWindowPos(hwndInfo, &info);
    LONG scale = WinQueryScreenScale(HWND_DESKTOP);
    LONG h = 200 + titleBar + 2 * SysValue(SV_CYSIZEBORDER);
    const LONG values[6] = {StoredX(frame.x, scale),          StoredY(frame.y + frame.cy - h, h, scale),
                            StoredX(open.x, scale),           StoredY(open.y, open.cy, scale),
                            StoredX(info.x, scale),           StoredY(info.y, info.cy, scale)};
    for (int i = 0; i < 6; i++) PutInt(f, PositionsOffset + 4 * i, values[i]);
}

void PlaceWindows() {
    LONG screenCx = SysValue(SV_CXSCREEN), screenCy = SysValue(SV_CYSCREEN);
    LONG cx = DefaultFrameCx(), cy = DefaultFrameCy();
    SWP info = {};
    WinQueryWindowPos(hwndInfo, &info);
    WinSetWindowPos(hwndInfo, NULLHANDLE, screenCx - info.cx, screenCy - info.cy, 0, 0, SWP_MOVE | SWP_NOADJUST);
    SettingsBytes f;
    bool stored = ReadSettingsBytes(&f);
    if (storedMainX == -1) {
        WinSetWindowPos(hwndFrame, NULLHANDLE, screenCx / 2 - cx / 2, screenCy / 2 - cy / 2, cx, cy,
                        SWP_MOVE | SWP_SIZE | SWP_NOADJUST);
        // A conversion has no screen: positions computed for none are not kept.
        if (stored && !batchMode) {
            PutPositions(&f, SysValue(SV_CYTITLEBAR));
            WriteSettingsBytes(f);
        }
        return;
    }
    LONG scale = WinQueryScreenScale(HWND_DESKTOP);
    if (stored) {
        SWP open = {};
        WinQueryWindowPos(hwndOpen, &open);
        WinQueryWindowPos(hwndInfo, &info);
        MoveOnScreen(hwndOpen, PlacedX(GetInt(f, 12), scale), PlacedY(GetInt(f, 16), open.cy, scale));
        MoveOnScreen(hwndInfo, PlacedX(GetInt(f, 20), scale), PlacedY(GetInt(f, 24), info.cy, scale));
    }
    LONG x = PlacedX(storedMainX, scale), y = PlacedY(storedMainY, cy, scale);
    KeepOnScreen(&x, &y, cx, cy);
    WinSetWindowPos(hwndFrame, NULLHANDLE, x, y, cx, cy, SWP_MOVE | SWP_SIZE | SWP_NOADJUST);
}

void SaveWindowPositions() {
    SettingsBytes f;
    bool ok = ReadSettingsBytes(&f);
    if (ok) {
        PutPositions(&f, titleBarHeight);  // 0 while the title bar is hidden
        ok = WriteSettingsBytes(f);
    }
    if (!ok) WinMessageBox(HWND_DESKTOP, hwndFrame, "Couldn't open Pixoran.ini file", "Error", 0, MB_OK | MB_ERROR);
}

// ---- Writing the records

static bool WriteAt(long offset, const void* data, size_t size) {
    SettingsBytes f;
    if (!ReadSettingsBytes(&f)) return false;
    memcpy(f.b + offset, data, size);
    return WriteSettingsBytes(f);
}

bool SaveSettingsRecord(const Settings* copy) {
    Settings record = *copy;
    record.saveLowPriority = 0;
    record.saveFormat = 0;
    return WriteAt(SettingsOffset, &record, sizeof record);
}

bool SaveSlideSettings() { return WriteAt(SlideOffset, &slideSettings, sizeof slideSettings); }
