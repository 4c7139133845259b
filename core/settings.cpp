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

#include "core/image.h"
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
        s->sortOrder = 150;
        s->displayMode = 603;
        s->customCropValue = 80;
        s->jpegSmoothFactor = 15;
        s->quantizeQuality = QUANT_BEST;
    }
    if (ss) {
        memset(ss, 0, sizeof *ss);
        ss->slideTimed = 1;
        ss->slideDisplayMode = 504;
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
            if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
        }
    }
    return true;
}

static std::string ConfigDirectory() {
    const char* xdg = getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/') return std::string(xdg) + "/pixoran";
    const char* home = getenv("HOME");
    return std::string(home && *home ? home : "/tmp") + "/.config/pixoran";
}

// Beside the program when its directory is writable or already holds the
// file, so that a copy unpacked anywhere keeps its settings with it;
// otherwise in the user's configuration directory.
static std::string LocateFile(const std::string& exe, const char* ext) {
    std::string dir = DirectoryOf(exe);
    std::string name = SiblingName(exe, ext);
    std::string beside = dir + "/" + name;
    if (access(beside.c_str(), F_OK) == 0 || access(dir.c_str(), W_OK) == 0) return beside;
    std::string config = ConfigDirectory();
    MakeDirectories(config);
    return config + "/" + name;
}

static void BuildFileNames(const char* programPath) {
    programFile = RealExecutable(programPath);
    settingsPath = LocateFile(programFile, ".ini");
    palettePath = LocateFile(programFile, ".pal");
}

const char* SettingsFilePath() {
    if (settingsPath.empty()) BuildFileNames(nullptr);
    return settingsPath.c_str();
}

const char* PaletteFilePath() {
    if (palettePath.empty()) BuildFileNames(nullptr);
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
    if (!OneOf(s->sortOrder, {150, 155})) s->sortOrder = d.sortOrder;
    if (!OneOf(s->displayMode, {602, 603, 604})) s->displayMode = d.displayMode;
    if (!OneOf(s->quantizeQuality, {QUANT_QUICK, QUANT_NOTBAD, QUANT_BEST})) s->quantizeQuality = d.quantizeQuality;
    if (s->jpegQuality < 1 || s->jpegQuality > 100) s->jpegQuality = d.jpegQuality;
    if (s->jpegSmoothFactor < 1 || s->jpegSmoothFactor > 100) s->jpegSmoothFactor = d.jpegSmoothFactor;
    if (s->customCropValue < 5 || s->customCropValue > 100) s->customCropValue = d.customCropValue;
    Terminate(s->startupDirectory, sizeof s->startupDirectory);
    for (auto& dir : s->quickDirs) Terminate(dir, sizeof dir);
    if (!OneOf(ss->slideDisplayMode, {503, 504, 602, 603, 604})) ss->slideDisplayMode = sd.slideDisplayMode;
    if (ss->slideSeconds < 0) ss->slideSeconds = sd.slideSeconds;
}

static bool WriteInt(FILE* f, int32_t v) {
    unsigned char b[4] = {(unsigned char)v, (unsigned char)(v >> 8), (unsigned char)(v >> 16),
                          (unsigned char)(v >> 24)};
    return fwrite(b, 1, 4, f) == 4;
}

static bool ReadInt(FILE* f, int32_t* v) {
    unsigned char b[4];
    if (fread(b, 1, 4, f) != 4) return false;
    *v = (int32_t)((uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24);
    return true;
}

static bool WriteDefaults(FILE* f) {
    bool ok = fseek(f, 0, SEEK_SET) == 0 && WriteInt(f, ReservedWord);
    for (int i = 0; ok && i < 6; i++) ok = WriteInt(f, -1);
    ok = ok && fwrite(&settings, sizeof settings, 1, f) == 1;
    ok = ok && fwrite(&slideSettings, sizeof slideSettings, 1, f) == 1;
    return fflush(f) == 0 && ok;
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
    FILE* f = DosFOpen(settingsPath.c_str(), "rb+");
    if (!f) {
        FILE* created = DosFOpen(settingsPath.c_str(), "w");
        if (created) fclose(created);
        f = DosFOpen(settingsPath.c_str(), "rb+");
    }
    if (f) {
        long size = fseek(f, 0, SEEK_END) == 0 ? ftell(f) : -1;
        bool loaded = false;
        if (size == SettingsFileSize) {
            Settings s;
            SlideSettings ss;
            int32_t x, y;
            loaded = fseek(f, PositionsOffset, SEEK_SET) == 0 && ReadInt(f, &x) && ReadInt(f, &y) &&
                     fseek(f, SettingsOffset, SEEK_SET) == 0 && fread(&s, sizeof s, 1, f) == 1 &&
                     fread(&ss, sizeof ss, 1, f) == 1;
            if (loaded) {
                SanitizeSettings(&s, &ss);
                settings = s;
                slideSettings = ss;
                storedMainX = x;
                storedMainY = y;
            }
        }
        if (!loaded) WriteDefaults(f);
        fclose(f);
        if (loaded && !commandLineNamesFile) ApplyStartupDirectory();
    }
    settings.saveFormat = FMT_JPEG;
    if (mainY) *mainY = storedMainY;
    return storedMainX;
}

// ---- Window positions

static LONG SysValue(LONG id) { return WinQuerySysValue(HWND_DESKTOP, id); }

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
static bool WritePositions(FILE* f, LONG titleBar) {
    SWP frame = {}, open = {}, info = {};
    WinQueryWindowPos(hwndFrame, &frame);
    WinQueryWindowPos(hwndOpen, &open);
    WinQueryWindowPos(hwndInfo, &info);
    LONG scale = WinQueryScreenScale(HWND_DESKTOP);
    LONG h = 200 + titleBar + 2 * SysValue(SV_CYSIZEBORDER);
    LONG y = StoredY(frame.y + frame.cy - h, h, scale);
    bool ok = fseek(f, PositionsOffset, SEEK_SET) == 0;
    ok = ok && WriteInt(f, StoredX(frame.x, scale)) && WriteInt(f, y);
    ok = ok && WriteInt(f, StoredX(open.x, scale)) && WriteInt(f, StoredY(open.y, open.cy, scale));
    ok = ok && WriteInt(f, StoredX(info.x, scale)) && WriteInt(f, StoredY(info.y, info.cy, scale));
    return ok;
}

void PlaceWindows() {
    LONG screenCx = SysValue(SV_CXSCREEN), screenCy = SysValue(SV_CYSCREEN);
    LONG cx = DefaultFrameCx(), cy = DefaultFrameCy();
    SWP info = {};
    WinQueryWindowPos(hwndInfo, &info);
    WinSetWindowPos(hwndInfo, NULLHANDLE, screenCx - info.cx, screenCy - info.cy, 0, 0, SWP_MOVE | SWP_NOADJUST);
    if (storedMainX == -1) {
        WinSetWindowPos(hwndFrame, NULLHANDLE, screenCx / 2 - cx / 2, screenCy / 2 - cy / 2, cx, cy,
                        SWP_MOVE | SWP_SIZE | SWP_NOADJUST);
        FILE* f = DosFOpen(SettingsFilePath(), "rb+");
        if (f) {
            WritePositions(f, SysValue(SV_CYTITLEBAR));
            fclose(f);
        }
        return;
    }
    LONG scale = WinQueryScreenScale(HWND_DESKTOP);
    SWP open = {};
    WinQueryWindowPos(hwndOpen, &open);
    FILE* f = DosFOpen(SettingsFilePath(), "rb");
    if (f) {
        int32_t ox, oy, ix, iy;
        if (fseek(f, 12, SEEK_SET) == 0 && ReadInt(f, &ox) && ReadInt(f, &oy)) {
            WinSetWindowPos(hwndOpen, NULLHANDLE, PlacedX(ox, scale), PlacedY(oy, open.cy, scale), 0, 0, SWP_MOVE);
            if (ReadInt(f, &ix) && ReadInt(f, &iy))
                WinSetWindowPos(hwndInfo, NULLHANDLE, PlacedX(ix, scale), PlacedY(iy, info.cy, scale), 0, 0, SWP_MOVE);
        }
        fclose(f);
    }
    WinSetWindowPos(hwndFrame, NULLHANDLE, PlacedX(storedMainX, scale), PlacedY(storedMainY, cy, scale), cx, cy,
                    SWP_MOVE | SWP_SIZE | SWP_NOADJUST);
}

void SaveWindowPositions() {
    FILE* f = DosFOpen(SettingsFilePath(), "rb+");
    if (!f) {
        WinMessageBox(HWND_DESKTOP, hwndFrame, "Couldn't open Pixoran.ini file", "Error", 0, MB_OK | MB_ERROR);
        return;
    }
    WritePositions(f, titleBarHeight);  // 0 while the title bar is hidden
    fclose(f);
}

// ---- Writing the records

static void WriteAt(long offset, const void* data, size_t size) {
    FILE* f = DosFOpen(SettingsFilePath(), "rb+");
    if (!f) return;
    if (fseek(f, offset, SEEK_SET) == 0) fwrite(data, size, 1, f);
    fclose(f);
}

void SaveSettingsRecord(const Settings* copy) {
    Settings record = *copy;
    record.saveLowPriority = 0;
    record.saveFormat = 0;
    WriteAt(SettingsOffset, &record, sizeof record);
}

void SaveSlideSettings() { WriteAt(SlideOffset, &slideSettings, sizeof slideSettings); }
