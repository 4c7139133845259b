// Shared pieces of the GIF tests: a scratch directory, captured message
// boxes, peer tools and the decoded picture as top-down RGB.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/image.h"
#include "core/settings.h"
#include "formats/formats.h"
#include "tests/support/shown.h"
#include "platform/pmwin.h"
#include "tests/support/files.h"
#include "tests/support/scratch.h"

namespace giftest {

// Lets a test put a GIF in a scratch directory, load it and compare it with what an outside
// decoder makes of it. GifTest registers Record as the message box handler, so boxes raised during
// a test collect in the list behind Boxes(), which SetUp empties. Load fills a Loaded, whose Rgb()
// has the same layout as MagickRgb(), so the two compare byte by byte.
typedef std::vector<unsigned char> Bytes;

struct Box {
    std::string text, title;
};

inline std::vector<Box>& Boxes() {
    static std::vector<Box> boxes;
    return boxes;
}

// Each box is answered with OK, so the code that raised it goes on; a null text or title is kept
// as an empty string.
inline ULONG Record(PCSZ text, PCSZ title, ULONG, void*) {
    Boxes().push_back({text ? text : "", title ? title : ""});
    return MBID_OK;
}

inline std::string ScratchDir() {
    static std::string dir = testsupport::ProcessScratchDir("pixoran-gif");
    return dir;
}

inline std::string Scratch(const std::string& name) { return ScratchDir() + "/" + name; }

inline bool Shell(const std::string& cmd) { return system((cmd + " 2>/dev/null").c_str()) == 0; }

using testsupport::ReadAll;
using testsupport::WriteAll;

// What ImageMagick decodes for the first image of a file: RGB, top row first.
inline Bytes MagickRgb(const std::string& path) {
    std::string out = path + ".rgb";
    // A failed conversion gives no bytes, so comparing it with a picture of at least one pixel
    // fails.
    if (!Shell("convert '" + path + "[0]' -depth 8 rgb:'" + out + "'")) return Bytes();
    return ReadAll(out);
}

// A picture loaded by Shown<LoadGIF>.
struct Loaded {
    uchar* pixels = nullptr;
    int width = 0, height = 0, colorCount = 0;
    Colormap map = {};
    ImageInfo info = {};
    ~Loaded() { FreeImageBuffer(pixels); }
    Bytes Rgb() const {  // top row first
        Bytes rgb;
        // Rows are stored bottom row first: with height 3 they are read in the order 2, 1, 0.
        for (int y = height - 1; y >= 0; y--)
            for (int x = 0; x < width; x++) {
                uchar p = pixels[(size_t)y * width + x];
                rgb.push_back(map.red[p]);
                rgb.push_back(map.green[p]);
                rgb.push_back(map.blue[p]);
            }
        return rgb;
    }
    uchar TopDown(int x, int y) const { return pixels[(size_t)(height - 1 - y) * width + x]; }
};

inline void Load(const std::string& path, Loaded* l, const ReadOptions& options = ReadOptions()) {
    l->colorCount = 256;
    l->pixels = Shown<LoadGIF>(path.c_str(), &l->width, &l->height, l->map.red, l->map.green, l->map.blue, &l->colorCount,
                        &l->info, options);
}

class GifTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Boxes().clear();
        // Static, because it is registered by address and needed after SetUp returns.
        static PMRESPONDER responder = {};
        responder.messageBox = Record;
        WinSetResponder(&responder);
        settings.showLoadProgress = 0;
        settings.saveColorMode = COLOR_FULL;
    }
    void TearDown() override { WinSetResponder(nullptr); }
};

}  // namespace giftest
