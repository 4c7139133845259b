// Helpers for the raster format tests: a scratch directory, captured
// message boxes, running peer converters and decoding their PNM output.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/image.h"
#include "core/settings.h"
#include "formats/formats.h"
#include "tests/support/shown.h"
#include "platform/pmdos.h"
#include "platform/pmwin.h"
#include "tests/support/files.h"
#include "tests/support/scratch.h"

namespace rastertest {

// Gives the raster format tests a common way to load, decode and compare pictures. RasterTest
// redirects the program's message boxes into the list behind Boxes(), which outlives a single test
// and is therefore cleared in SetUp. Reader results, peer output and generated pictures are
// converted to Rgb, top row first, so that they compare directly: Loaded flips the reader's
// bottom-first rows, and PeerDecode runs a converter and hands its output to ReadPnm. Test files
// go into one scratch directory per process.
typedef std::vector<unsigned char> Bytes;

struct Box {
    std::string title, text;
};

// A static inside an inline function is one object for the whole program, so the responder and the
// tests see the same list whichever source file they are in.
inline std::vector<Box>& Boxes() {
    static std::vector<Box> boxes;
    return boxes;
}

// Answers as if OK had been pressed, so the calling code carries on without a user. Null strings
// are stored as empty ones, since a std::string cannot be built from null.
inline ULONG RecordBox(PCSZ text, PCSZ title, ULONG, void*) {
    Boxes().push_back({title ? title : "", text ? text : ""});
    return MBID_OK;
}

// The directory is made on the first call and its name kept, so later calls return the same path.
inline std::string ScratchDir() {
    static std::string dir = testsupport::ProcessScratchDir("pixoran-raster");
    return dir;
}

inline std::string Scratch(const std::string& name) { return ScratchDir() + "/" + name; }

// The program's own form of a scratch path ("C:\tmp\...").
inline std::string DosPath(const std::string& posix) { return PosixPathToDos(posix.c_str()); }

inline void WriteBytes(const std::string& path, const Bytes& data) { testsupport::WriteAll(path, data); }
inline void WriteText(const std::string& path, const std::string& text) { testsupport::WriteFile(path, text); }
using testsupport::ReadAll;

inline bool HaveTool(const char* tool) {
    std::string cmd = std::string("command -v ") + tool + " >/dev/null 2>&1";
    return system(cmd.c_str()) == 0;
}

// The error redirection is added at the end, so in a pipeline it silences the last program only.
// Failure shows in the exit status, not in output.
inline bool RunCommand(const std::string& cmd) { return system((cmd + " 2>/dev/null").c_str()) == 0; }

// Captures message boxes for the life of a test.
class RasterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Boxes().clear();
        // Static, so the address handed to WinSetResponder stays valid after SetUp returns.
        static const PMRESPONDER responder = {RecordBox, nullptr, nullptr, nullptr};
        WinSetResponder(&responder);
        // Settings are global, so each test starts from these values whatever an earlier one
        // changed. TearDown does not put the former values back.
        settings.showLoadProgress = 0;
        settings.saveColorMode = COLOR_FULL;
    }
    void TearDown() override { WinSetResponder(nullptr); }
};

// Loads a file with the main frame replaced by a plain window, and returns
// the status line (that window's text) afterwards.
inline std::string StatusAfterLoad(ShownReaderFn read, const std::string& path, bool showProgress) {
    // The window system is initialised and the class registered once per process, on the first
    // call; later calls reuse both.
    static HAB hab = WinInitialize(0);
    static bool registered = WinRegisterClass(hab, "RasterStatus", WinDefWindowProc, 0, 0);
    (void)registered;
    // The frame handle is global. It is swapped for the load and put back before returning, so
    // keep early returns out of the part between.
    HWND saved = hwndFrame;
    hwndFrame = WinCreateWindow(HWND_OBJECT, "RasterStatus", "", 0, 0, 0, 0, 0, NULLHANDLE, HWND_TOP, 1, nullptr,
                                nullptr);
    ReadOptions options;
    options.progress = showProgress ? SetStatus : nullptr;
    int w, h, count = 256;
    uchar r[256], g[256], b[256];
    ImageInfo info{};
    // The picture itself is not wanted here, so its buffer is released at once.
    FreeImageBuffer(read(path.c_str(), &w, &h, r, g, b, &count, &info, options));
    // The text has to be fetched before the window is destroyed.
    char text[300] = "";
    WinQueryWindowText(hwndFrame, sizeof text, text);
    WinDestroyWindow(hwndFrame);
    hwndFrame = saved;
    return text;
}

// A picture as the tests compare them: top row first, R G B per pixel.
struct Rgb {
    // Rgb stays a plain aggregate because the tests write expected pictures as Rgb{width, height,
    // {bytes}}.
    int width = 0, height = 0;
    Bytes rgb;
    bool operator==(const Rgb& o) const { return width == o.width && height == o.height && rgb == o.rgb; }
};

// Lets a failed comparison print the size and the first 18 bytes, which is six pixels, instead of
// the whole picture.
inline std::ostream& operator<<(std::ostream& os, const Rgb& p) {
    os << p.width << "x" << p.height << " (" << p.rgb.size() << " bytes:";
    for (size_t i = 0; i < p.rgb.size() && i < 18; i++) os << " " << (int)p.rgb[i];
    return os << " ...)";
}

// The result of one reader call.
struct Loaded {
    uchar* pixels = nullptr;
    int width = 0, height = 0, colorCount = 256;
    uchar red[256], green[256], blue[256];
    ImageInfo info;
    // Zeroed maps make the outcome repeatable when a reader fills fewer than 256 entries: an index
    // past the filled part gives black.
    Loaded() {
        memset(red, 0, 256);
        memset(green, 0, 256);
        memset(blue, 0, 256);
        memset(&info, 0, sizeof info);
    }
    ~Loaded() { FreeImageBuffer(pixels); }
    // The destructor frees pixels, so a copy would lead to the same buffer being freed twice.
    Loaded(const Loaded&) = delete;
    Loaded& operator=(const Loaded&) = delete;

    // Expands the indices through the map, turning rows top first.
    Rgb ToRgb() const {
        Rgb p;
        p.width = width;
        p.height = height;
        // A failed load keeps whatever size the reader set but has no bytes, so it cannot equal a
        // real picture.
        if (!pixels) return p;
        // Readers store the bottom row first. Stored rows A, B, C come out as C, B, A.
        for (int y = height - 1; y >= 0; y--)
            for (int x = 0; x < width; x++) {
                int v = pixels[(size_t)y * width + x];
                p.rgb.push_back(red[v]);
                p.rgb.push_back(green[v]);
                p.rgb.push_back(blue[v]);
            }
        return p;
    }
};

// The new buffer replaces out->pixels without freeing an old one, so use a fresh Loaded for each
// call.
inline void LoadFile(ShownReaderFn read, const std::string& path, Loaded* out, const ReadOptions& options = ReadOptions()) {
    out->pixels = read(path.c_str(), &out->width, &out->height, out->red, out->green, out->blue, &out->colorCount,
                       &out->info, options);
}

// Reads a PNM file (P4, P5 or P6) into RGB, samples scaled to 0..255.
inline bool ReadPnm(const std::string& path, Rgb* out) {
    Bytes d = ReadAll(path);
    size_t pos = 0;
    // Reads one header number, skipping white space and comments from '#' to the line end. "#
    // note", a newline and "48" give 48; where no digit follows the result is 0.
    auto next = [&]() -> long {
        while (pos < d.size()) {
            if (d[pos] == '#')
                while (pos < d.size() && d[pos] != '\n') pos++;
            else if (isspace(d[pos]))
                pos++;
            else
                break;
        }
        long v = 0;
        while (pos < d.size() && isdigit(d[pos])) v = v * 10 + (d[pos++] - '0');
        return v;
    };
    if (d.size() < 2 || d[0] != 'P') return false;
    int kind = d[1] - '0';
    pos = 2;
    // Declarators are evaluated from left to right, which matches the header's order. P4 has no
    // maximum value in its header, so asking for one would eat into the bitmap.
    long w = next(), h = next(), maxval = kind == 4 ? 1 : next();
    // Exactly one white-space byte separates header and samples. Skipping more could swallow
    // samples that look like spaces.
    pos++;
    out->width = (int)w;
    out->height = (int)h;
    out->rgb.clear();
    // Samples take two bytes, high byte first, once the maximum passes 255.
    int wide = maxval > 255 ? 2 : 1;
    auto sample = [&]() -> int {
        long v = 0;
        for (int i = 0; i < wide; i++) v = v << 8 | (pos < d.size() ? d[pos++] : 0);
        // Adding half the maximum rounds to nearest: 400 of 65535 gives (102000 + 32767) / 65535 =
        // 2, where plain division would give 1.
        return (int)((v * 255 + maxval / 2) / maxval);
    };
    for (long y = 0; y < h; y++) {
        size_t rowStart = pos;
        for (long x = 0; x < w; x++) {
            if (kind == 4) {
                int bit = (d[rowStart + x / 8] >> (7 - x % 8)) & 1;
                // A set bit is black in P4, the reverse of the grey formats.
                unsigned char v = bit ? 0 : 255;
                out->rgb.insert(out->rgb.end(), {v, v, v});
            } else if (kind == 5) {
                unsigned char v = (unsigned char)sample();
                out->rgb.insert(out->rgb.end(), {v, v, v});
            } else if (kind == 6) {
                // Separate initialisers fix the order in which bytes are consumed: red, green,
                // blue.
                unsigned char r = (unsigned char)sample(), g = (unsigned char)sample(), b = (unsigned char)sample();
                out->rgb.insert(out->rgb.end(), {r, g, b});
            } else {
                return false;
            }
        }
        // P4 rows start on a byte boundary, so 37 pixels advance by 5 bytes.
        if (kind == 4) pos = rowStart + (w + 7) / 8;
    }
    return pos <= d.size();
}

// Decodes a file with a peer command ("tgatoppm %s" style, output on
// stdout as PNM) into RGB.
inline bool PeerDecode(const std::string& commandPattern, const std::string& path, Rgb* out) {
    std::string pnm = path + ".peer.pnm";
    char cmd[2048];
    // The pattern is a printf format: it needs one %s, with its own shell quotes around it, and a
    // literal percent sign must be doubled. Commands past 2047 characters would be cut.
    snprintf(cmd, sizeof cmd, commandPattern.c_str(), path.c_str());
    if (!RunCommand(std::string(cmd) + " > '" + pnm + "'")) return false;
    return ReadPnm(pnm, out);
}

// A deterministic test picture of the given number of colours.
struct Indexed {
    int width, height, colorCount;
    Bytes pixels;  // top row first
    uchar red[256], green[256], blue[256];

    Rgb ToRgb() const {
        Rgb p{width, height, {}};
        for (unsigned char v : pixels) p.rgb.insert(p.rgb.end(), {red[v], green[v], blue[v]});
        return p;
    }
};

inline Indexed MakeIndexed(int width, int height, int colors, bool grey = false) {
    Indexed im;
    im.width = width;
    im.height = height;
    im.colorCount = colors;
    unsigned seed = 12345;
    for (int i = 0; i < 256; i++) {
        // Unsigned arithmetic wraps by definition, so the fixed seed gives the same map on every
        // run.
        seed = seed * 1103515245 + 12345;
        im.red[i] = (uchar)(seed >> 16);
        im.green[i] = grey ? im.red[i] : (uchar)(seed >> 8);
        im.blue[i] = grey ? im.red[i] : (uchar)(seed >> 24);
    }
    // Grey maps get an even ramp over the used entries: with 60 colours entry 1 is 255 / 59 = 4
    // and entry 59 is 255. A single colour divides by 1 and becomes black.
    if (grey)
        for (int i = 0; i < colors; i++) im.red[i] = im.green[i] = im.blue[i] = (uchar)(i * 255 / (colors > 1 ? colors - 1 : 1));
    // With 16 colours the top row starts 0 0 0 7 7 7 14 14 14 5 5 0: runs of three, broken at
    // multiples of 11. The remainder keeps each index below the colour count.
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            // Runs of equal pixels and single ones, so run-length paths are used.
            int v = ((x / 3) * 7 + y * 5 + (x % 11 == 0 ? x : 0)) % colors;
            im.pixels.push_back((unsigned char)v);
        }
    return im;
}

// Writes an RGB picture as a binary PPM.
inline void WritePpm(const std::string& path, const Rgb& p) {
    std::string head = "P6\n" + std::to_string(p.width) + " " + std::to_string(p.height) + "\n255\n";
    Bytes d(head.begin(), head.end());
    d.insert(d.end(), p.rgb.begin(), p.rgb.end());
    WriteBytes(path, d);
}

inline bool SawBox(const std::string& title, const std::string& text) {
    for (const Box& b : Boxes())
        if (b.title == title && b.text == text) return true;
    return false;
}

// Meant for failure messages, so that an unexpected refusal shows what the program said.
inline std::string BoxList() {
    std::string s;
    for (const Box& b : Boxes()) s += "[" + b.title + ": " + b.text + "] ";
    return s;
}

}  // namespace rastertest
