// JPEG reader and writer against cjpeg, djpeg and ImageMagick: colour, grey,
// progressive, restart intervals, subsampling, arithmetic coding, truncated
// and corrupt files through the warning and error hooks, hostile headers,
// and what writeJPEG writes decoded by djpeg.
#include "tests/formats/bmp_jpeg_tiff_support.h"

#include <dirent.h>

#include <algorithm>

#include "imageops/dither.h"
#include "imageops/parallel.h"

using namespace jbt;

namespace {

// Checks the JPEG code in both directions against command-line tools. For reading, a test makes a
// file from a picture generated with a fixed seed, loads it and compares the result with djpeg's
// decode of the same file, exactly where the indices can hold the samples and by PSNR where
// colours were reduced. For writing, an indexed picture goes through writeJPEG and djpeg's decode
// is held against its expansion. Message boxes collect in a shared list, cleared before a case
// that counts its own. Thread count, status hook and pixel limit outlive a call, so tests that
// change them put them back.
class JpegTest : public FormatTest {
protected:
    std::string photo;  // a photo-like picture made by ImageMagick

    void SetUp() override {
        FormatTest::SetUp();
        photo = Path("photo.ppm");
        ASSERT_EQ(Shell("convert -seed 7 -size 160x120 plasma:fractal -blur 0x1 '" + photo + "'"), 0);
    }
    bool Load(const std::string& path, Loaded* l, const ReadOptions& options = ReadOptions()) {
        l->pixels = Shown<LoadJPEG>(path.c_str(), &l->width, &l->height, l->red, l->green, l->blue, &l->info, options);
        return l->pixels != nullptr;
    }
    RGBImage Djpeg(const std::string& path) { return Decoded("djpeg -pnm '" + path + "' 2>/dev/null"); }
};

// Number of components in the first SOF marker, or -1.
int JpegComponents(const std::string& f) {
    // Starts after the two-byte start marker. A segment is FF, the marker, then a big-endian
    // length that counts its own two bytes but not the marker, so the next one begins at i + 2 +
    // len. In a frame header the component count sits 9 bytes from the FF: marker 2, length 2,
    // precision 1, height 2, width 2.
    for (size_t i = 2; i + 9 < f.size();) {
        if ((uchar)f[i] != 0xFF) return -1;
        uchar m = (uchar)f[i + 1];
        size_t len = (uchar)f[i + 2] << 8 | (uchar)f[i + 3];
        // C4, C8 and CC lie inside the range of the frame markers but do not start a frame, so
        // they are stepped over like other segments.
        if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) return (uchar)f[i + 9];
        i += 2 + len;
    }
    return -1;
}

struct Indexed {
    int width = 0, height = 0, count = 0;
    std::vector<uchar> pixels;  // top row first
    uchar red[256] = {}, green[256] = {}, blue[256] = {};
};

// A 256-colour picture as the save thread hands it over: ImageMagick picks
// the colours, we index them.
Indexed IndexedFrom(const RGBImage& img) {
    Indexed out;
    out.width = img.width, out.height = img.height;
    out.pixels.resize((size_t)img.width * img.height);
    // Colours are numbered in the order they first appear, by a linear search of the entries so
    // far: pixels A, B, A give indices 0, 1, 0 and a count of 2.
    for (size_t i = 0; i < out.pixels.size(); i++) {
        const uchar* p = &img.rgb[i * 3];
        int k = 0;
        while (k < out.count && !(out.red[k] == p[0] && out.green[k] == p[1] && out.blue[k] == p[2])) k++;
        // A full map takes no more entries: every further new colour gets index 255, whatever its
        // value. Callers therefore reduce the picture to 256 colours first, which keeps the
        // indexing exact.
        if (k == out.count) {
            if (out.count == 256) k = 255;
            else out.red[k] = p[0], out.green[k] = p[1], out.blue[k] = p[2], out.count++;
        }
        out.pixels[i] = (uchar)k;
    }
    return out;
}

// The inverse of IndexedFrom as long as no colour had to share index 255. Writer tests use it as
// the expected picture, so that only the JPEG coding error is measured.
RGBImage Expanded(const Indexed& ix) {
    RGBImage img;
    img.width = ix.width, img.height = ix.height;
    for (uchar p : ix.pixels) img.rgb.push_back(ix.red[p]), img.rgb.push_back(ix.green[p]), img.rgb.push_back(ix.blue[p]);
    return img;
}

// Copies red over green and blue without weighting the channels, so it gives the right grey only
// for pixels whose red already is the grey value.
RGBImage Grey(const RGBImage& img) {
    RGBImage g = img;
    for (size_t i = 0; i < g.rgb.size(); i += 3) g.rgb[i + 1] = g.rgb[i + 2] = g.rgb[i];
    return g;
}

}  // namespace

TEST_F(JpegTest, PeerFilesLoadCloseToDjpegInEveryReduction) {
    const struct {
        const char* name;
        // Each command names both placeholders once; they are replaced by quoted paths before the
        // command runs.
        const char* make;  // {src} photo, {out} JPEG
        bool grey;
    } cases[] = {
        {"cjpeg 4:2:0", "cjpeg -sample 2x2 {src} > {out}", false},
        {"cjpeg 4:4:4", "cjpeg -sample 1x1 {src} > {out}", false},
        {"cjpeg progressive", "cjpeg -progressive {src} > {out}", false},
        {"cjpeg restart every row", "cjpeg -restart 1 {src} > {out}", false},
        {"cjpeg arithmetic", "cjpeg -arithmetic {src} > {out}", false},
        {"cjpeg grey", "cjpeg -grayscale {src} > {out}", true},
        {"cjpeg grey progressive", "cjpeg -grayscale -progressive {src} > {out}", true},
        {"ImageMagick quality 90", "convert {src} -quality 90 {out}", false},
        {"ImageMagick progressive 4:2:2", "convert {src} -interlace Plane -sampling-factor 2x1 {out}", false},
        {"ImageMagick grey", "convert {src} -colorspace Gray -type Grayscale {out}", true},
    };
    const int methods[] = {QUANT_QUICK, QUANT_BEST, QUANT_NOTBAD};
    for (const auto& c : cases) {
        std::string out = Path("peer.jpg");
        std::string cmd = c.make;
        cmd.replace(cmd.find("{src}"), 5, "'" + photo + "'");
        cmd.replace(cmd.find("{out}"), 5, "'" + out + "'");
        ASSERT_EQ(Shell(cmd), 0) << cmd;
        // Decoded once for each file, since the expected picture does not depend on the reduction
        // method used to load it.
        RGBImage want = Djpeg(out);
        for (int method : methods) {
            SCOPED_TRACE(std::string(c.name) + " method " + std::to_string(method));
            ReadOptions options;
            options.quantizeMethod = method;
            Loaded l;
            ASSERT_TRUE(Load(out, &l, options)) << BoxList();
            ASSERT_EQ(l.width, 160);
            ASSERT_EQ(l.height, 120);
            if (c.grey) {
                EXPECT_EQ(FirstDifference(l.Rgb(), want), -1);
                // A grey file needs no colour reduction: index i stands for grey i, which is why
                // the pixels above must match djpeg exactly under all three methods.
                for (int i = 0; i < 256; i++) ASSERT_TRUE(l.red[i] == i && l.green[i] == i && l.blue[i] == i);
                EXPECT_EQ(Str(l.info.formatLine), "Greyscale JPEG. (" + std::to_string(ReadFile(out).size()) + " bytes)");
            } else {
                // The library's one-pass reduction dithers over a fixed colour
                // cube: it looks right but sits further from the exact decode.
                EXPECT_GE(PSNR(l.Rgb(), want), method == QUANT_QUICK ? 20.0 : 30.0);
                EXPECT_EQ(Str(l.info.formatLine), "Color JPEG. (" + std::to_string(ReadFile(out).size()) + " bytes)");
            }
            EXPECT_EQ(Str(l.info.sizeLine), "160 x 120");
            EXPECT_EQ(Str(l.info.noteLine), "");
        }
    }
}

// A cut file goes through the warning hook: it loads, and the library's last
// warning is the note. A broken header goes through the error exit: the
// library's message (the one djpeg prints) in a "JPEG Error" box, no image.
TEST_F(JpegTest, TruncatedAndCorruptFilesGoThroughBothHooks) {
    std::string whole = Path("whole.jpg");
    // Without -progressive cjpeg writes a baseline frame, whose marker is FF C0; the search
    // further down depends on that.
    ASSERT_EQ(Shell("cjpeg -sample 1x1 '" + photo + "' > '" + whole + "'"), 0);
    std::string data = ReadFile(whole);

    std::string cut = Path("cut.jpg");
    WriteFile(cut, data.substr(0, data.size() * 2 / 3));
    // The one-pass method is left out because its fixed colour cube could not be held to the 30 dB
    // asked for here.
    for (int method : {QUANT_BEST, QUANT_NOTBAD}) {
        ReadOptions options;
        options.quantizeMethod = method;
        Loaded l;
        ASSERT_TRUE(Load(cut, &l, options)) << BoxList();
        EXPECT_EQ(Str(l.info.noteLine), "Corrupt JPEG data: premature end of data segment");
        EXPECT_GE(PSNR(l.Rgb(), Djpeg(cut)), 30.0);
    }
    EXPECT_TRUE(Boxes().empty()) << BoxList();

    // Cut inside the frame header.
    size_t sof = data.find("\xFF\xC0");
    ASSERT_NE(sof, std::string::npos);
    const struct {
        const char* name;
        // Offsets from the frame marker at sof: length at 2, precision at 4, height at 5, width at
        // 7. The first case therefore ends after one byte of the height, the second zeroes the two
        // width bytes, and the third replaces the single precision byte with 16.
        std::string bytes;
    } broken[] = {
        {"cut in the frame header", data.substr(0, sof + 6)},
        {"zero width", data.substr(0, sof + 7) + std::string(2, '\0') + data.substr(sof + 9)},
        {"sixteen-bit precision", data.substr(0, sof + 4) + "\x10" + data.substr(sof + 5)},
    };
    for (const auto& b : broken) {
        SCOPED_TRACE(b.name);
        // Emptied for each case, so that the count of one below refers to this load alone.
        Boxes().clear();
        std::string path = Path("broken.jpg");
        WriteFile(path, b.bytes);
        // djpeg prints the library's warnings and then its error, a line each.
        std::string djpeg = Capture("djpeg '" + path + "' 2>&1 >/dev/null");
        while (!djpeg.empty() && djpeg.back() == '\n') djpeg.pop_back();
        // The last line is the error itself. If there is only one line, rfind gives npos, and npos
        // + 1 wraps to 0, so the whole text is taken.
        std::string message = djpeg.substr(djpeg.rfind('\n') + 1);
        ASSERT_FALSE(message.empty());
        Loaded l;
        EXPECT_FALSE(Load(path, &l));
        ASSERT_EQ(Boxes().size(), 1u) << BoxList();
        EXPECT_EQ(Boxes()[0].title, "JPEG Error");
        EXPECT_EQ(Boxes()[0].text, message);
    }
}

TEST_F(JpegTest, AMissingFileFailsWithoutAMessage) {
    Loaded l;
    EXPECT_FALSE(Load(Path("absent.jpg"), &l));
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(JpegTest, HostileFiles) {
    // The directory comes from a macro set by the build, so the test does not depend on the
    // working directory.
    std::string hostile = std::string(PIXORAN_TEST_DATA) + "/jpeg/hostile/";
    const struct {
        const char* file;
        const char* title;
        const char* text;
    } cases[] = {
        {"65500x65500_no_data.jpg", "Viewer", "Not enough memory for Image"},  // refused, not fatal
        {"10000_scans.jpg", "JPEG Error", "JPEG file has too many scans"},
        {"13377x13377_progressive.jpg", "Viewer", "Not enough memory for Image"},  // coefficient arrays of 1 GB
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        Boxes().clear();
        Loaded l;
        EXPECT_FALSE(Load(hostile + c.file, &l));
        EXPECT_TRUE(SawBox(c.title, c.text)) << BoxList();
    }
    // The rest must load or fail with a message, never crash.
    DIR* d = opendir(hostile.c_str());
    ASSERT_TRUE(d);
    // This pass also meets the three files checked above. Names starting with a dot are skipped,
    // which covers the directory's own two entries.
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        SCOPED_TRACE(e->d_name);
        Boxes().clear();
        Loaded l;
        // A load that succeeds is accepted as it is; one that fails has to leave at least one box,
        // so no file is refused silently.
        if (!Load(hostile + e->d_name, &l)) {
            EXPECT_FALSE(Boxes().empty());
        }
    }
    closedir(d);
}

TEST_F(JpegTest, WrittenFilesDecodeInDjpegWithinTheQualitysError) {
    // Reduced to 256 colours without dithering, so IndexedFrom can give each colour an entry of
    // its own.
    RGBImage src = Decoded("convert '" + photo + "' -dither None -colors 256 ppm:-");
    Indexed ix = IndexedFrom(src);
    // Guards the test itself: a picture with few colours would say little about the quality
    // settings.
    ASSERT_GT(ix.count, 100);
    const struct {
        int quality;
        // The least PSNR in dB accepted at that quality; the floor rises with the quality because
        // coarser quantisation loses more.
        double minPsnr;
    } qualities[] = {{30, 27}, {75, 30}, {95, 34}};
    for (auto q : qualities) {
        SCOPED_TRACE(q.quality);
        WriteOptions options;
        options.jpegQuality = q.quality;
        std::string out = Path("w.jpg");
        ASSERT_EQ(Shown(writeJPEG(out.c_str(), ix.pixels.data(), ix.width, ix.height, ix.red, ix.green, ix.blue, ix.count,
                            options)),
                  0);
        EXPECT_EQ(JpegComponents(ReadFile(out)), 3);
        // Measured against the indexed picture that was handed to the writer, not against the
        // photo, so the loss from reducing it to 256 colours does not count.
        EXPECT_GE(PSNR(Djpeg(out), Expanded(ix)), q.minPsnr);
    }
    EXPECT_TRUE(Boxes().empty()) << BoxList();
}

TEST_F(JpegTest, GreyMapsAndTheGreyStyleGiveOneComponent) {
    RGBImage src = Decoded("convert '" + photo + "' -colors 256 ppm:-");
    Indexed colour = IndexedFrom(src);
    Indexed grey = colour;
    // Only the map changes. The pixels keep their indices, and several entries may now hold the
    // same grey.
    for (int i = 0; i < 256; i++) grey.green[i] = grey.blue[i] = grey.red[i];
    // Six flat 16 x 16 patches of colours whose greys, 11/32 red + 16/32
    // green + 5/32 blue rounded down, are worked out by hand.
    const struct {
        // Worked through for 200, 100, 50: 2200 + 1600 + 250 = 4050, and 4050 / 32 = 126.56, so
        // 126. For pure green, 255 * 16 / 32 = 127.5 becomes 127. The weights add up to 32, so
        // white stays 255.
        uchar r, g, b, grey;
    } patches[] = {{255, 0, 0, 87}, {0, 255, 0, 127}, {0, 0, 255, 39}, {255, 255, 255, 255}, {200, 100, 50, 126},
                   {10, 20, 30, 18}};
    Indexed six;
    six.width = 96, six.height = 16, six.count = 6;
    RGBImage sixGrey;
    sixGrey.width = 96, sixGrey.height = 16;
    for (int k = 0; k < 6; k++) six.red[k] = patches[k].r, six.green[k] = patches[k].g, six.blue[k] = patches[k].b;
    for (int i = 0; i < 96 * 16; i++) {
        // The column divided by the patch width: i = 140 is column 44 of the second row, which
        // gives patch 2. Sixteen columns are two whole JPEG blocks, so in a one-component file no
        // block mixes two patches.
        int k = i % 96 / 16;
        six.pixels.push_back((uchar)k);
        for (int c = 0; c < 3; c++) sixGrey.rgb.push_back(patches[k].grey);
    }
    const struct {
        const char* name;
        const Indexed* image;
        int style;
        RGBImage want;
    } cases[] = {
        {"grey map, style Full", &grey, COLOR_FULL, Grey(Expanded(grey))},
        {"colour map, style Grayscale", &six, COLOR_GREY, sixGrey},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteOptions options;
        options.colorMode = c.style;
        std::string out = Path("g.jpg");
        const Indexed& ix = *c.image;
        ASSERT_EQ(Shown(writeJPEG(out.c_str(), ix.pixels.data(), ix.width, ix.height, ix.red, ix.green, ix.blue, ix.count,
                            options)),
                  0);
        // One component in both cases: the first has a grey map although full colour is asked for,
        // the second a coloured map with the grey style.
        EXPECT_EQ(JpegComponents(ReadFile(out)), 1);
        RGBImage got = Djpeg(out);
        EXPECT_GE(PSNR(got, c.want), 32.0);
        // Only the patch picture has flat areas whose value can be checked one by one.
        if (c.image != &six) continue;
        ASSERT_EQ(got.rgb.size(), sixGrey.rgb.size());
        for (int k = 0; k < 6; k++) {  // a flat patch keeps its grey within the coding error
            SCOPED_TRACE(k);
            // Samples row 8, column 8 within the patch, away from its edges. For k = 2 that is
            // pixel 8 * 96 + 40 = 808, so byte 2424 of the RGB data.
            EXPECT_NEAR(got.rgb[(8 * 96 + k * 16 + 8) * 3], patches[k].grey, 2);
        }
    }
}

TEST_F(JpegTest, SmoothingAndOptimisedCoding) {
    RGBImage src = Decoded("convert '" + photo + "' -colors 256 ppm:-");
    Indexed ix = IndexedFrom(src);
    // Returns the bytes of the written file, so settings can be compared through their output.
    // Each call overwrites the same path, which is why the contents are read back at once.
    auto write = [&](int smooth, int factor, int optimize) {
        WriteOptions options;
        options.jpegSmooth = smooth, options.jpegSmoothFactor = factor, options.jpegOptimize = optimize;
        std::string out = Path("s.jpg");
        EXPECT_EQ(Shown(writeJPEG(out.c_str(), ix.pixels.data(), ix.width, ix.height, ix.red, ix.green, ix.blue, ix.count,
                            options)),
                  0);
        return ReadFile(out);
    };
    std::string offA = write(0, 15, 1), offB = write(0, 90, 1), on = write(1, 90, 1);
    EXPECT_EQ(offA, offB);  // the factor does nothing while smoothing is off
    EXPECT_NE(on, offA);
    // Same picture and quality, so only the entropy coding differs; with optimisation on, the file
    // must be strictly shorter.
    EXPECT_LT(write(0, 15, 1).size(), write(0, 15, 0).size());
}

TEST_F(JpegTest, FailedSavesKeepTheOldFileAndSaySo) {
    // One map serves as red, green and blue: entry 0 is black, entry 1 white, and the entries not
    // listed are zero.
    uchar pixels[4] = {0, 1, 1, 0}, map[256] = {0, 255};
    std::string bad = Path("missing/dir/x.jpg");
    EXPECT_NE(Shown(writeJPEG(bad.c_str(), pixels, 2, 2, map, map, map, 2)), 0);
    EXPECT_TRUE(SawBox("JPEG Error", "Couldn't write file " + bad)) << BoxList();

    // The library refuses a picture wider than JPEG allows; the old file stays.
    std::string out = Path("keep.jpg");
    WriteFile(out, "old");
    Boxes().clear();
    // JPEG stores the width in 16 bits, so 65535 is the most a file could express and 70000 can't
    // be written.
    std::vector<uchar> wide(70000, 1);
    EXPECT_NE(Shown(writeJPEG(out.c_str(), wide.data(), 70000, 1, map, map, map, 2)), 0);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].title, "JPEG Error");
    // The refusal comes after the destination already exists, so this fails if the writer
    // truncates or removes that file before it has a complete new one.
    EXPECT_EQ(ReadFile(out), "old");
}

namespace {
// Kept outside the test because the hook is a plain function pointer without a context argument.
std::vector<std::string> statusTexts;
void RecordStatus(const char* text) { statusTexts.push_back(text); }
}  // namespace

TEST_F(JpegTest, ProgressTextsCountThePassesFromOne) {
    std::string path = Path("progressive.jpg");
    ASSERT_EQ(Shell("cjpeg -progressive '" + photo + "' > '" + path + "'"), 0);
    SetStatusHook(RecordStatus);
    const struct {
        int method, showProgress;
        bool quantizingText;
    } cases[] = {{QUANT_BEST, 1, false}, {QUANT_NOTBAD, 1, true}, {QUANT_NOTBAD, 0, false}};
    for (auto c : cases) {
        SCOPED_TRACE(std::to_string(c.method) + " progress " + std::to_string(c.showProgress));
        statusTexts.clear();
        ReadOptions options;
        options.quantizeMethod = c.method;
        // A null callback turns progress reporting off; the case without progress then expects no
        // text at all.
        options.progress = c.showProgress ? SetStatus : nullptr;
        Loaded l;
        ASSERT_TRUE(Load(path, &l, options));
        if (!c.showProgress) {
            EXPECT_TRUE(statusTexts.empty());
            continue;
        }
        int lastPass = 0, total = 0, progress = 0;
        for (const std::string& t : statusTexts) {
            int percent, pass, of;
            // Texts of another form are skipped, among them the quantizing message, so the pass
            // checks see progress lines only.
            if (sscanf(t.c_str(), "JPEG  %d%% pass: %d of %d", &percent, &pass, &of) != 3) continue;
            progress++;
            EXPECT_TRUE(percent >= 0 && percent <= 100) << t;
            EXPECT_TRUE(pass >= 1 && pass <= of) << t;
            // The pass number may repeat, as a pass reports several percentages, but it must not
            // go back.
            EXPECT_GE(pass, lastPass) << t;
            lastPass = pass, total = of;
        }
        EXPECT_GT(progress, 3);
        // The final progress line has to belong to the last pass, so the announced total is really
        // reached.
        EXPECT_EQ(lastPass, total);
        // Looks at the very last text: this message must end the list for QUANT_NOTBAD and must
        // not for QUANT_BEST.
        EXPECT_EQ(statusTexts.back() == "JPEG Quantizing colors, takes awhile", c.quantizingText);
    }
    // Taken out again so that loads in later tests do not add to the list.
    SetStatusHook(nullptr);
}

// A smooth picture with grain below a flat band of one colour: the rows of
// few colours are held until the grain shows that the picture has more.
static RGBImage BandedPhoto(int width, int height, int flatRows) {
    RGBImage img;
    img.width = width, img.height = height;
    img.rgb.resize((size_t)width * height * 3);
    uint32_t s = 99;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            uchar* o = &img.rgb[((size_t)y * width + x) * 3];
            // A generator with a fixed start value, so the picture is the same in every run. It
            // also advances in the flat rows, so for a given width the grain at a pixel does not
            // depend on flatRows.
            s = s * 1664525u + 1013904223u;
            // The top four bits give 0 to 15, so the grain runs from -8 to 7; in the flat band it
            // is 0.
            int grain = y < flatRows ? 0 : (int)(s >> 28) - 8;
            // Grain can leave the byte range: at x = 2399 of 2400 the ramp is 254, and 254 + 7 =
            // 261 is clamped to 255.
            o[0] = (uchar)std::clamp(x * 255 / width + grain, 0, 255);
            o[1] = (uchar)std::clamp(y * 255 / height - grain, 0, 255);
            o[2] = (uchar)std::clamp(128 + (x - y) / 16 + grain, 0, 255);
            if (y < flatRows) o[0] = 40, o[1] = 90, o[2] = 200;
        }
    return img;
}

TEST_F(JpegTest, ColourFilesGoStraightOntoAPaletteRowByRow) {
    uchar palette[256][3];
    // The products wrap at 256: entry 10 is 370 - 256 = 114, 1010 - 768 = 242, 10. Blue equals the
    // index, so no two entries are alike and a wrong index always shows as a wrong colour.
    for (int i = 0; i < 256; i++) palette[i][0] = (uchar)(i * 37), palette[i][1] = (uchar)(i * 101), palette[i][2] = (uchar)i;
    // The large picture takes the decoding thread and the dithering one.
    WriteFile(Path("banded.ppm"), PPM(BandedPhoto(2400, 1700, 400)));
    WriteFile(Path("small.ppm"), PPM(BandedPhoto(90, 70, 0)));
    ASSERT_EQ(Shell("cjpeg '" + Path("banded.ppm") + "' > '" + Path("banded.jpg") + "'"), 0);
    ASSERT_EQ(Shell("cjpeg -progressive -sample 1x1 '" + Path("small.ppm") + "' > '" + Path("small.jpg") + "'"), 0);
    ASSERT_EQ(Shell("convert -size 50x40 xc:'#336699' '" + Path("flat.jpg") + "'"), 0);
    ASSERT_EQ(Shell("cjpeg -grayscale '" + Path("small.ppm") + "' > '" + Path("grey.jpg") + "'"), 0);
    std::string small = ReadFile(Path("small.jpg"));
    WriteFile(Path("cut.jpg"), small.substr(0, small.size() * 3 / 4));
    // The file is progressive, so its frame marker is FF C2. Six bytes from there end inside the
    // frame header, before the width.
    WriteFile(Path("broken.jpg"), small.substr(0, small.find("\xFF\xC2") + 6));

    const struct {
        const char* file;
        // The same file runs with 4 threads and with 1 against the same expected indices, so the
        // result may not depend on the thread count. 0 is the setting put back after each load.
        int threads;
        int result;
        const char* note;
    } cases[] = {
        {"banded.jpg", 4, JPEG_PALETTE_DONE, ""},
        {"banded.jpg", 1, JPEG_PALETTE_DONE, ""},
        {"small.jpg", 0, JPEG_PALETTE_DONE, ""},
        {"cut.jpg", 0, JPEG_PALETTE_DONE, "Corrupt JPEG data: premature end of data segment"},
        {"flat.jpg", 0, JPEG_PALETTE_EXACT, ""},
        {"grey.jpg", 0, JPEG_PALETTE_NOT_COLOUR, ""},
        {"broken.jpg", 0, JPEG_PALETTE_FAILED, ""},
    };
    for (const auto& c : cases)
        for (bool dither : {true, false}) {
            SCOPED_TRACE(std::string(c.file) + (dither ? " dithered" : " nearest") + ", threads " +
                         std::to_string(c.threads));
            std::string path = Path(c.file);
            SetParallelThreads(c.threads);
            // Fixes the start errors of the dither. The expected picture below is made after
            // seeding with the same value; without that the two would differ from the first row
            // on.
            SeedDitherRandom(5);
            Boxes().clear();
            Loaded l;
            OwnedPicture picture;
            FormatResult read;
            int result = LoadJPEGOntoPalette(path.c_str(), palette, dither, &picture, &l.info, ReadOptions(), &read);
            ShowResult(read);
            l.width = picture.width, l.height = picture.height;
            memcpy(l.red, picture.colormap.red, 256), memcpy(l.green, picture.colormap.green, 256);
            memcpy(l.blue, picture.colormap.blue, 256);
            // Hands the pixels over to l, so that Rgb() and the checks below work as for an
            // ordinary load.
            l.pixels = picture.pixels.release();
            // Put back before the first ASSERT of the loop, since a failing ASSERT leaves the test
            // at once.
            SetParallelThreads(0);
            ASSERT_EQ(result, c.result) << BoxList();
            if (result == JPEG_PALETTE_FAILED) {
                EXPECT_EQ(l.pixels, nullptr);
                // The order of the redirections matters: errors go into the pipe first, and only
                // then is the picture output discarded.
                std::string message = Capture("djpeg '" + path + "' 2>&1 >/dev/null | tail -1");
                if (!message.empty() && message.back() == '\n') message.pop_back();
                EXPECT_TRUE(SawBox("JPEG Error", message)) << BoxList();
                continue;
            }
            // A grey file is only recognised here; the result code is all there is to check.
            if (result == JPEG_PALETTE_NOT_COLOUR) continue;
            EXPECT_EQ(Str(l.info.noteLine), c.note);
            EXPECT_TRUE(Boxes().empty()) << BoxList();
            if (result == JPEG_PALETTE_EXACT) {  // as LoadJPEG gives it
                ReadOptions exact;
                // A picture with few enough colours keeps them, so it has to equal the ordinary
                // load with this method, not a dithered version.
                exact.quantizeMethod = QUANT_NOTBAD;
                Loaded want;
                ASSERT_TRUE(Load(path, &want, exact));
                EXPECT_EQ(FirstDifference(l.Rgb(), want.Rgb()), -1);
                continue;
            }
            // The decoded rows in file order through the whole-picture dither
            // with the same start errors.
            RGBImage rgb = Djpeg(path);
            ASSERT_EQ(l.width, rgb.width);
            ASSERT_EQ(l.height, rgb.height);
            std::vector<uchar> want((size_t)rgb.width * rgb.height);
            SeedDitherRandom(5);
            // Dithers the whole decoded picture in one call, while the loader works on rows as
            // they arrive. Equal indices show that splitting the work into bands carries the
            // errors across correctly.
            ASSERT_TRUE(DitherRgbToPalette(rgb.rgb.data(), want.data(), rgb.width, rgb.height, palette, dither));
            // Becomes the position of the first differing pixel, counted from the top left, and
            // stops both loops. In a picture 2400 wide, 4805 means row 2, column 5.
            long wrong = -1;
            for (int y = 0; y < l.height && wrong < 0; y++)
                for (int x = 0; x < l.width && wrong < 0; x++)
                    if (l.pixels[(size_t)(l.height - 1 - y) * l.width + x] != want[(size_t)y * l.width + x])
                        wrong = (long)y * l.width + x;
            EXPECT_EQ(wrong, -1);
            for (int i = 0; i < 256; i++)
                ASSERT_TRUE(l.red[i] == palette[i][0] && l.green[i] == palette[i][1] && l.blue[i] == palette[i][2]);
        }
}

// The library's two-pass quantiser holds the picture in 24 bits: a picture
// near the pixel limit loads with it rather than failing for want of
// backing store (the limit is lowered so that the picture stays small).
TEST_F(JpegTest, PicturesNearTheSizeLimitLoadThroughTheTwoPassQuantiser) {
    // 5000 * 4000 is 20,000,000 pixels, exactly the limit set below, so the picture is the largest
    // one still allowed.
    const int w = 5000, h = 4000;
    std::vector<uchar> pixels((size_t)w * h);
    // Splits the picture into 4 by 4 tiles numbered 0 to 15. At x = 2600, y = 3000 the column part
    // is 2 and the row part 3 * 4 = 12, giving index 14. The division by h must come before the
    // last multiplication, or the row part would not be a multiple of 4.
    for (size_t i = 0; i < pixels.size(); i++) pixels[i] = (uchar)((i % w) * 4 / w + (i / w) * 4 / h * 4);
    uchar red[256], green[256], blue[256];
    // Only the first 16 entries are used, as the count passed to writeJPEG says; the products for
    // higher entries wrap and do not matter.
    for (int i = 0; i < 256; i++) red[i] = (uchar)(i * 16), green[i] = (uchar)(255 - i * 16), blue[i] = (uchar)(i * 40);
    std::string path = Path("large.jpg");
    ASSERT_EQ(Shown(writeJPEG(path.c_str(), pixels.data(), w, h, red, green, blue, 16)), 0);
    setenv("PIXORAN_MAX_PIXELS", "20000000", 1);
    Loaded l;
    bool loaded = Load(path, &l);
    // Removed before the result is asserted, so a failed load can't leave the lowered limit to
    // later tests.
    unsetenv("PIXORAN_MAX_PIXELS");
    ASSERT_TRUE(loaded) << BoxList();
    EXPECT_EQ(l.width, w);
    EXPECT_EQ(l.height, h);
}

namespace {

// Keeps what LoadJPEG hands a row sink.
struct RowRecord {
    int begins = 0, ends = 0, width = 0, colours = 0;
    bool complete = false;
    std::vector<uchar> rows;  // top row first
    uchar red[256], green[256], blue[256];
    // The context is the record's own address, so the record has to stay where it was made for as
    // long as the sink is in use.
    IndexRowSink sink = {Begin, Rows, End, this};
    // Static like the other two callbacks, because the sink holds plain function pointers; the
    // record comes back through the context. The full 256 map entries are copied whatever the
    // colour count, and returning true asks for the rows.
    static bool Begin(void* c, int w, int, const uchar* r, const uchar* g, const uchar* b, int colours) {
        RowRecord* rec = (RowRecord*)c;
        rec->begins++, rec->width = w, rec->colours = colours;
        memcpy(rec->red, r, 256), memcpy(rec->green, g, 256), memcpy(rec->blue, b, 256);
        return true;
    }
    static void Rows(void* c, const uchar* const* rows, int count) {
        RowRecord* rec = (RowRecord*)c;
        // Appends rows in the order they are handed over, using the width from Begin. A missing,
        // repeated or misplaced row therefore shows up in the size check or in the row comparison.
        for (int i = 0; i < count; i++) rec->rows.insert(rec->rows.end(), rows[i], rows[i] + rec->width);
    }
    static void End(void* c, bool complete) {
        RowRecord* rec = (RowRecord*)c;
        rec->ends++, rec->complete = complete;
    }
};

// The JPEG with an EXIF block (little-endian TIFF) whose orientation is o.
std::string WithOrientation(const std::string& jpeg, int o) {
    const unsigned char tiff[] = {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 1, 3, 0, 1, 0, 0, 0,
                                  (unsigned char)o, 0, 0, 0, 0, 0, 0, 0};
    // The explicit length of 6 keeps the two zero bytes after the name, which a plain string
    // conversion would cut off.
    std::string body = std::string("Exif\0\0", 6) + std::string((const char*)tiff, sizeof tiff);
    // The segment length counts its own two bytes: 6 + 26 + 2 = 34, stored high byte first as 0
    // and 34.
    size_t len = body.size() + 2;
    // Goes in directly after the two-byte start marker, ahead of all other segments; the rest of
    // the file follows unchanged.
    return jpeg.substr(0, 2) + "\xFF\xE1" + (char)(len >> 8) + (char)(len & 0xFF) + body + jpeg.substr(2);
}

}  // namespace

// A row sink sees the indices the library gives, top row first, as the
// picture holds them, with their map; not where the picture is turned
// afterwards or is not made of the library's indices.
TEST_F(JpegTest, IndexRowsGoToTheSinkAsTheyAreDecoded) {
    std::string colour = Path("colour.jpg"), grey = Path("grey.jpg"), turned = Path("turned.jpg");
    ASSERT_EQ(Shell("cjpeg '" + photo + "' > '" + colour + "'"), 0);
    ASSERT_EQ(Shell("cjpeg -grayscale '" + photo + "' > '" + grey + "'"), 0);
    // Orientation 6 asks for a quarter turn, so decoded rows would not be rows of the finished
    // picture.
    WriteFile(turned, WithOrientation(ReadFile(colour), 6));
    const struct {
        const char* name;
        std::string path;
        int method;
        bool given;
    } cases[] = {
        {"two-pass quantiser", colour, QUANT_BEST, true},
        {"one-pass quantiser", colour, QUANT_QUICK, true},
        {"grey", grey, QUANT_BEST, true},
        {"own quantiser", colour, QUANT_NOTBAD, false},
        {"orientation tag", turned, QUANT_BEST, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RowRecord rec;
        ReadOptions options;
        options.quantizeMethod = c.method;
        options.indexRows = &rec.sink;
        Loaded l;
        ASSERT_TRUE(Load(c.path, &l, options)) << BoxList();
        // Where no rows are due, the sink must not even be started: a begin that is broken off
        // later would count as a failure too.
        if (!c.given) {
            EXPECT_EQ(rec.begins, 0);
            EXPECT_TRUE(rec.rows.empty());
            continue;
        }
        EXPECT_EQ(rec.begins, 1);
        EXPECT_EQ(rec.ends, 1);
        EXPECT_TRUE(rec.complete);
        ASSERT_EQ(rec.rows.size(), (size_t)l.width * l.height);
        // The record runs from the top and the picture from the bottom, so row y is compared with
        // stored row height - 1 - y. For 120 rows, row 0 is held against row 119.
        for (int y = 0; y < l.height; y++)
            ASSERT_EQ(memcmp(&rec.rows[(size_t)y * l.width], l.pixels + (size_t)(l.height - 1 - y) * l.width, l.width), 0)
                << y;
        // Only the entries in use are compared, since the colour count may be below 256.
        EXPECT_EQ(memcmp(rec.red, l.red, rec.colours), 0);
        EXPECT_EQ(memcmp(rec.blue, l.blue, rec.colours), 0);
    }
}

// Read onto a palette, the rows go to a sink once they are on it, top row
// first, with the palette as their map: with the worker and without, and
// when the picture shows its 256th colour only in its last band. A picture
// kept in its own few colours or turned afterwards gives no rows.
TEST_F(JpegTest, PaletteRowsGoToTheSinkOnceTheyAreOnThePalette) {
    uchar palette[256][3];
    // The complement cast to a byte is 255 - i, so again no two entries are the same.
    for (int i = 0; i < 256; i++) palette[i][0] = (uchar)(i * 53), palette[i][1] = (uchar)(i * 11), palette[i][2] = (uchar)~i;
    WriteFile(Path("banded.ppm"), PPM(BandedPhoto(2400, 1700, 300)));
    // Leaves 4 rows of grain, 1696 to 1699. As 1696 is a multiple of 8 and colour is not
    // subsampled, they have a block row of their own, and the grain does not spread into the flat
    // rows above.
    WriteFile(Path("last.ppm"), PPM(BandedPhoto(2400, 1700, 1696)));
    WriteFile(Path("small.ppm"), PPM(BandedPhoto(90, 70, 0)));
    for (const char* name : {"banded", "last", "small"})
        ASSERT_EQ(Shell(std::string("cjpeg -sample 1x1 '") + Path(name) + ".ppm' > '" + Path(name) + ".jpg'"), 0);
    ASSERT_EQ(Shell("convert -size 50x40 xc:'#336699' '" + Path("flat.jpg") + "'"), 0);
    WriteFile(Path("turned.jpg"), WithOrientation(ReadFile(Path("small.jpg")), 6));
    const struct {
        const char* file;
        int threads;
        bool given;
    } cases[] = {
        {"banded.jpg", 4, true}, {"banded.jpg", 1, true}, {"last.jpg", 4, true}, {"small.jpg", 0, true},
        {"flat.jpg", 0, false},  {"turned.jpg", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + ", threads " + std::to_string(c.threads));
        RowRecord rec;
        ReadOptions options;
        options.indexRows = &rec.sink;
        OwnedPicture picture;
        ImageInfo info = {};
        FormatResult read;
        SetParallelThreads(c.threads);
        int result = LoadJPEGOntoPalette(Path(c.file).c_str(), palette, true, &picture, &info, options, &read);
        // Reset before the asserts, for the same reason as in the palette test above.
        SetParallelThreads(0);
        ASSERT_NE(result, JPEG_PALETTE_FAILED);
        if (!c.given) {
            EXPECT_EQ(rec.begins, 0);
            continue;
        }
        ASSERT_EQ(result, JPEG_PALETTE_DONE);
        EXPECT_EQ(rec.begins, 1);
        EXPECT_EQ(rec.ends, 1);
        EXPECT_TRUE(rec.complete);
        // The whole palette is announced, even if the picture ends up using fewer of its entries.
        EXPECT_EQ(rec.colours, 256);
        const int w = picture.width, h = picture.height;
        ASSERT_EQ(rec.rows.size(), (size_t)w * h);
        for (int y = 0; y < h; y++)
            ASSERT_EQ(memcmp(&rec.rows[(size_t)y * w], picture.pixels.get() + (size_t)(h - 1 - y) * w, w), 0) << y;
        for (int i = 0; i < 256; i++)
            ASSERT_TRUE(rec.red[i] == palette[i][0] && rec.green[i] == palette[i][1] && rec.blue[i] == palette[i][2]);
    }
}
