// Shared helpers of the BMP, JPEG and TIFF tests: a private temporary
// directory, peer tools run through the shell, PNM decoding of what those
// tools print, message-box capture and the working image expanded to RGB.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/image.h"
#include "core/settings.h"
#include "formats/formats.h"
#include "tests/support/shown.h"
#include "platform/pmdos.h"
#include "platform/pmwin.h"
#include "tests/support/files.h"

namespace jbt {

// One message box as the code under test asked for it, title first, although the responder
// receives the text first.
struct Box {
    std::string title, text;
};

// A static inside an inline function is one object for the whole program, so the responder and the
// tests see the same vector. It lives on from test to test, and FormatTest::SetUp empties it.
inline std::vector<Box>& Boxes() {
    static std::vector<Box> boxes;
    return boxes;
}

// Answers OK at once, so no box waits for a user. Null strings are stored as empty ones, since
// std::string cannot be built from null.
inline ULONG RecordBox(PCSZ text, PCSZ title, ULONG, void*) {
    Boxes().push_back({title ? title : "", text ? text : ""});
    return MBID_OK;
}

// Both strings must match exactly, but the box may stand anywhere in the list; tests that loop
// over cases clear the list first so an earlier box does not match.
inline bool SawBox(const std::string& title, const std::string& text) {
    for (const Box& b : Boxes())
        if (b.title == title && b.text == text) return true;
    return false;
}

// Printed after a failed expectation, to show which boxes did appear.
inline std::string BoxList() {
    std::string s;
    for (const Box& b : Boxes()) s += "[" + b.title + ": " + b.text + "] ";
    return s;
}

// Three bytes a pixel in the order red, green, blue, with no padding between rows: pixel (x, y)
// starts at (y * width + x) * 3.
struct RGBImage {
    int width = 0, height = 0;
    std::vector<uchar> rgb;  // top row first
};

// Parses binary PNM (P4, P5, P6); maxval above 255 is scaled to 8 bits.
inline bool ParsePNM(const std::string& data, RGBImage* out) {
    size_t pos = 0;
    // Passes over blanks and over comments, which run from # to the end of the line and may stand
    // between header numbers.
    auto skip = [&]() {
        while (pos < data.size()) {
            if (data[pos] == '#') {
                while (pos < data.size() && data[pos] != '\n') pos++;
            } else if (isspace((unsigned char)data[pos])) {
                pos++;
            } else {
                break;
            }
        }
    };
    // Gives 0 when no digit follows.
    auto number = [&]() {
        skip();
        long v = 0;
        while (pos < data.size() && isdigit((unsigned char)data[pos])) v = v * 10 + (data[pos++] - '0');
        return v;
    };
    if (data.size() < 3 || data[0] != 'P') return false;
    char kind = data[1];
    pos = 2;
    int w = (int)number(), h = (int)number();
    // P4 has no maxval in its header, so none may be read; the next digits could already be pixel
    // data.
    long maxval = kind == '4' ? 1 : number();
    // Exactly one blank separates header and pixels. Calling skip() here could eat pixel bytes
    // that happen to look like blanks or #.
    pos++;
    out->width = w, out->height = h;
    out->rgb.assign((size_t)w * h * 3, 0);
    const unsigned char* p = (const unsigned char*)data.data() + pos;
    size_t avail = data.size() - pos;
    int bytesPer = maxval > 255 ? 2 : 1;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            uchar* o = &out->rgb[((size_t)y * w + x) * 3];
            if (kind == '4') {
                // P4 rows are filled up to whole bytes, so 37 pixels take 5 bytes. The leftmost
                // pixel is the highest bit, and a set bit is black.
                size_t rowBytes = (w + 7) / 8, i = y * rowBytes + x / 8;
                if (i >= avail) return false;
                o[0] = o[1] = o[2] = ((p[i] >> (7 - x % 8)) & 1) ? 0 : 255;
                continue;
            }
            int comps = kind == '5' ? 1 : 3;
            for (int c = 0; c < comps; c++) {
                size_t i = (((size_t)y * w + x) * comps + c) * bytesPer;
                // Data that ends early makes the parse fail; pixels decoded so far stay in out.
                if (i + bytesPer > avail) return false;
                long v = bytesPer == 2 ? (p[i] << 8 | p[i + 1]) : p[i];
                // Adding maxval / 2 rounds to the nearest value: 512 of 1023 is 127.6 on the 8-bit
                // scale and becomes 128. Two-byte samples come high byte first.
                uchar b = (uchar)((v * 255 + maxval / 2) / maxval);
                if (comps == 1)
                    o[0] = o[1] = o[2] = b;
                else
                    o[c] = b;
            }
        }
    return true;
}

using testsupport::ReadFile;
using testsupport::WriteFile;

// Appends by length, so zero bytes in binary output are kept. The exit status is dropped: a
// command that cannot run shows up as empty or short output.
inline std::string Capture(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

// The parentheses let the outer redirection cover a whole pipeline, while a "> file" inside the
// command still goes to that file. 0 means success.
inline int Shell(const std::string& command) { return system(("(" + command + ") >/dev/null 2>&1").c_str()); }

// What a peer tool decodes: the command prints a PNM on standard output.
inline RGBImage Decoded(const std::string& command) {
    RGBImage img;
    std::string pnm = Capture(command);
    // Marks the test as failed but goes on, so the caller gets an empty or partly filled picture.
    EXPECT_TRUE(ParsePNM(pnm, &img)) << "no PNM from: " << command;
    return img;
}

inline std::string PPM(const RGBImage& img) {
    std::string s = "P6\n" + std::to_string(img.width) + " " + std::to_string(img.height) + "\n255\n";
    s.append((const char*)img.rgb.data(), img.rgb.size());
    return s;
}

// Owns the pixel buffer a loader returns. It is passed by pointer, since a copy would free the
// same buffer a second time.
struct Loaded {
    uchar* pixels = nullptr;
    int width = 0, height = 0, colorCount = 256;
    uchar red[256], green[256], blue[256];
    ImageInfo info = {};
    Loaded() {
        // Fills the tables with a value that is not zero, so entries a loader leaves unset do not
        // pass for black.
        memset(red, 0xAB, 256), memset(green, 0xAB, 256), memset(blue, 0xAB, 256);
    }
    // Also runs when an ASSERT leaves the test early, and with a null pointer after a failed load.
    ~Loaded() { FreeImageBuffer(pixels); }
    // The picture as RGB, top row first (the buffer holds the bottom row first).
    RGBImage Rgb() const {
        RGBImage img;
        img.width = width, img.height = height;
        img.rgb.resize((size_t)width * height * 3);
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++) {
                // Turns the rows over: in a picture of height 2, output row 0 comes from buffer
                // row 1. Each pixel is an index into the three tables.
                uchar p = pixels[(size_t)(height - 1 - y) * width + x];
                uchar* o = &img.rgb[((size_t)y * width + x) * 3];
                o[0] = red[p], o[1] = green[p], o[2] = blue[p];
            }
        return img;
    }
};

// Higher means closer. When each sample is off by 1 the mean square is 1 and the result is about
// 48.1 dB. Pictures of different size give 0, the worst value, and equal ones 99, because the
// formula would divide by zero.
inline double PSNR(const RGBImage& a, const RGBImage& b) {
    if (a.width != b.width || a.height != b.height || a.rgb.size() != b.rgb.size()) return 0;
    double sum = 0;
    for (size_t i = 0; i < a.rgb.size(); i++) {
        double d = (double)a.rgb[i] - b.rgb[i];
        sum += d * d;
    }
    if (sum == 0) return 99;
    return 10 * log10(255.0 * 255.0 / (sum / a.rgb.size()));
}

// Index of the first differing byte, or -1.
inline long FirstDifference(const RGBImage& a, const RGBImage& b) {
    // A different size counts as a difference at byte 0, so -1 still means equal in size and
    // content.
    if (a.width != b.width || a.height != b.height) return 0;
    // The index counts bytes: 10 is pixel 3, green.
    for (size_t i = 0; i < a.rgb.size(); i++)
        if (a.rgb[i] != b.rgb[i]) return (long)i;
    return -1;
}

// A test with its own temporary directory, quiet defaults and box capture.
class FormatTest : public ::testing::Test {
protected:
    std::string dir;
    // A member, because WinSetResponder keeps being served from its address while the test runs;
    // TearDown unsets it before the fixture is destroyed.
    PMRESPONDER responder = {};

    void SetUp() override {
        // A writable array, as mkdtemp puts the final name in place of the X characters.
        char tmpl[] = "/tmp/pixoran-jbt-XXXXXX";
        ASSERT_TRUE(mkdtemp(tmpl));
        dir = tmpl;
        // The settings are global, so they are reset here lest a change in one test reach the
        // next.
        SetDefaultSettings(&settings, &slideSettings);
        settings.showLoadProgress = 0;
        Boxes().clear();
        responder.messageBox = RecordBox;
        WinSetResponder(&responder);
    }
    void TearDown() override {
        WinSetResponder(nullptr);
        Shell("rm -rf '" + dir + "'");
    }
    std::string Path(const std::string& name) const { return dir + "/" + name; }
};

// A picture with a given number of distinct colours, in blocks and
// stripes so that every row differs.
inline RGBImage Pattern(int width, int height, int colors) {
    RGBImage img;
    img.width = width, img.height = height;
    img.rgb.resize((size_t)width * height * 3);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            // Depends on nothing but the arguments, so a second call with the same ones gives the
            // same picture to compare with. Pixel (4, 2) with 16 colours: 28 + 26 + 1 * 1 = 55,
            // and 55 % 16 = 7.
            int c = (x * 7 + y * 13 + (x / 3) * (y / 2)) % colors;
            uchar* o = &img.rgb[((size_t)y * width + x) * 3];
            // 37 is odd, so c * 37 % 256 differs for any two c below 256 and no two indices share
            // a colour. Index 7 gives red 3, green 125, blue 140.
            o[0] = (uchar)(c * 37 % 256), o[1] = (uchar)(c * 91 % 256), o[2] = (uchar)(255 - c * 53 % 256);
            // Two colours become plain black and white.
            if (colors <= 2) o[0] = o[1] = o[2] = c ? 255 : 0;
        }
    return img;
}

// Makes a string of a char array, so that EXPECT_EQ compares text and not addresses.
inline std::string Str(const char* s) { return s; }

}  // namespace jbt

namespace jbt {

// Little-endian byte builder for hand-made fixtures.
struct Bytes {
    std::string s;
    // Keeps the low 8 bits, which lets u16 pass its value unmasked. Returning the object lets a
    // header be written as one chain.
    Bytes& u8(unsigned v) { s += (char)(v & 0xFF); return *this; }
    // Low byte first: 0x1234 becomes 34 12.
    Bytes& u16(unsigned v) { return u8(v).u8(v >> 8); }
    Bytes& u32(uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
    Bytes& raw(const std::string& r) { s += r; return *this; }
    Bytes& zeros(size_t n) { s.append(n, '\0'); return *this; }
};

}  // namespace jbt
