// End-to-end tests of pixoran-convert through the real executable, with
// ImageMagick and netpbm as the independent readers of what it writes.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include "tests/support/scratch.h"
#include "tests/support/peers.h"
#include "tests/support/shell.h"

namespace {

using testsupport::Converter;
using testsupport::ReadFile;
using testsupport::Result;
using testsupport::Sh;

// The decoded RGB bytes of a file, as ImageMagick reads it.
std::string MagickRGB(const std::string& path, const std::string& tool = "convert") {
    Result r = Sh(tool + " '" + path + "' -depth 8 rgb:- 2>/dev/null");
    return r.status == 0 ? r.out : std::string();
}

// A JPEG with an EXIF block whose orientation is o (little-endian TIFF).
std::string WithExifOrientation(const std::string& jpeg, int o) {
    const unsigned char tiff[] = {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 1, 3, 0, 1, 0, 0, 0,
                                  (unsigned char)o, 0, 0, 0, 0, 0, 0, 0};
    std::string body = std::string("Exif\0\0", 6) + std::string((const char*)tiff, sizeof tiff);
    size_t len = body.size() + 2;
    std::string app1 = std::string("\xFF\xE1", 2) + (char)(len >> 8) + (char)(len & 0xFF) + body;
    return jpeg.substr(0, 2) + app1 + jpeg.substr(2);
}

// Pixel buffers compare without printing megabytes of bytes on failure.
#define EXPECT_SAME_PIXELS(a, b, what) EXPECT_TRUE((a) == (b)) << (what) << ": decoded pixels differ"

double Psnr(const std::string& a, const std::string& b) {
    if (a.size() != b.size() || a.empty()) return 0;
    double se = 0;
    for (size_t i = 0; i < a.size(); i++) {
        double d = (unsigned char)a[i] - (double)(unsigned char)b[i];
        se += d * d;
    }
    if (se == 0) return 99;
    return 10 * std::log10(255.0 * 255.0 / (se / a.size()));
}

class Convert : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override {
        char tmpl[] = "/tmp/pixoran-cli-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { Sh("rm -rf '" + dir + "'"); }
    std::string P(const std::string& name) const { return dir + "/" + name; }
    // A 64 x 48 picture of fewer than 256 colours, so that every lossless
    // format must give back exactly its pixels.
    std::string Indexed() {
        std::string path = P("in.gif");
        Sh("convert -size 64x48 gradient:red-blue -colors 60 +dither '" + path + "'");
        return path;
    }
    Result Conv(const std::string& args) { return Sh(Converter() + " " + args); }
};

TEST_F(Convert, UsageErrorsNameTheOption) {
    struct Case { const char* args; const char* message; } cases[] = {
        {"", "missing INPUT"},
        {"a.gif", "missing INPUT or OUTPUT"},
        {"a.gif b.gif c.gif", "too many"},
        {"--quality 0 a.gif b.jpg", "--quality"},
        {"--quality 101 a.gif b.jpg", "--quality"},
        {"--colors purple a.gif b.gif", "--colors"},
        {"--tiff-compression zip a.gif b.tif", "--tiff-compression"},
        {"--resize 10 a.gif b.gif", "--resize"},
        {"--crop 1,2,3 a.gif b.gif", "--crop"},
        {"--autocrop 4 a.gif b.gif", "--autocrop"},
        {"--reduce 1 a.gif b.gif", "--reduce"},
        {"--bogus a.gif b.gif", "--bogus"},
        {"a.gif b.unknown", "extension"},
        {"-f webp a.gif b.gif", "webp"},
        {"a.gif --quality", "needs a value"},
    };
    for (const Case& c : cases) {
        Result r = Conv(c.args);
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << c.args << ": " << r.out;
    }
}

TEST_F(Convert, HelpAndVersionSucceed) {
    Result help = Conv("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Usage: pixoran-convert"), std::string::npos);
    Result version = Conv("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_NE(version.out.find("V1.21"), std::string::npos);
}

// The CUPS library is opened only to print: a conversion never loads it,
// and where it cannot be used --print says why and converting still works.
TEST_F(Convert, OnlyPrintingLoadsTheCupsLibrary) {
    std::string in = Indexed();
    Result loaded = Sh("LD_DEBUG=libs " + Converter() + " -q '" + in + "' '" + P("out.bmp") + "'");
    ASSERT_EQ(loaded.status, 0) << loaded.out;
    EXPECT_NE(loaded.out.find("libjpeg"), std::string::npos) << "LD_DEBUG gave no list of libraries";
    EXPECT_EQ(loaded.out.find("libcups"), std::string::npos);
    // A library of that name without its functions: libz under the name.
    std::string zlib = Sh("ldd " + Converter() + " | awk '/libz.so.1/ {print $3}'").out;
    zlib = zlib.substr(0, zlib.find('\n'));
    ASSERT_FALSE(zlib.empty());
    ASSERT_EQ(Sh("mkdir '" + P("lib") + "' && ln -s '" + zlib + "' '" + P("lib/libcups.so.2") + "'").status, 0);
    std::string env = "LD_LIBRARY_PATH='" + P("lib") + "' ";
    Result print = Sh(env + Converter() + " --print '" + in + "'");
    EXPECT_EQ(print.status, 3);
    EXPECT_NE(print.out.find("pixoran-convert: printing is not available: libcups.so.2: the function "),
              std::string::npos) << print.out;
    EXPECT_EQ(Sh(env + Converter() + " -q '" + in + "' '" + P("again.bmp") + "'").status, 0);
    EXPECT_TRUE(ReadFile(P("again.bmp")) == ReadFile(P("out.bmp")));
}

TEST_F(Convert, LosslessFormatsGiveBackThePixels) {
    std::string in = Indexed();
    std::string want = MagickRGB(in);
    ASSERT_FALSE(want.empty());
    // ImageMagick shows bottom-left Targa files upside down, so GraphicsMagick
    // reads those.
    struct Case { const char* name; const char* args; const char* reader; } cases[] = {
        {"out.gif", "", "convert"},   {"out.bmp", "", "convert"},
        {"out.tif", "", "convert"},   {"lzw.tif", "--tiff-compression lzw", "convert"},
        {"pb.tif", "--tiff-compression packbits", "convert"},
        {"out.tga", "", "gm convert"}, {"rle.tga", "-f tga-rle", "gm convert"},
        {"out.ppm", "", "convert"},   {"ascii.ppm", "-f pnm-ascii", "convert"},
        {"out.pcx", "", "convert"},   {"out.ras", "", "convert"},
        {"out.png", "", "convert"},   {"forced.img", "-f png", "convert"},
    };
    for (const Case& c : cases) {
        std::string out = P(c.name);
        Result r = Conv(std::string(c.args) + " '" + in + "' '" + out + "'");
        ASSERT_EQ(r.status, 0) << c.name << ": " << r.out;
        EXPECT_SAME_PIXELS(MagickRGB(out, c.reader), want, c.name);
    }
    // No peer here reads the 64-byte OS/2 2.x header; our own reader does.
    std::string os2 = P("os2.bmp"), back = P("os2.ppm");
    ASSERT_EQ(Conv("-f os2bmp '" + in + "' '" + os2 + "'").status, 0);
    ASSERT_EQ(Conv("'" + os2 + "' '" + back + "'").status, 0);
    EXPECT_SAME_PIXELS(MagickRGB(back), want, "os2bmp");
}

// EPS at 144 pixels per inch: ghostscript at 144 dpi draws the same pixels,
// plain and run-length encoded; grey comes out grey.
TEST_F(Convert, EpsDrawsThePicture) {
    if (Sh("command -v gs").status != 0) SKIP_UNLESS_CI() << "gs missing";
    std::string in = Indexed();
    std::string want = MagickRGB(in);
    ASSERT_FALSE(want.empty());
    struct Case { const char* name; const char* args; } cases[] = {
        {"plain.eps", ""}, {"rle.eps", "--eps-rle --eps-preview"}, {"grey.eps", "-c grey --eps-rle"},
    };
    for (const Case& c : cases) {
        std::string eps = P(c.name), ppm = P(std::string(c.name) + ".ppm");
        Result r = Conv(std::string(c.args) + " '" + in + "' '" + eps + "'");
        ASSERT_EQ(r.status, 0) << c.name << ": " << r.out;
        ASSERT_EQ(Sh("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=ppmraw -r144 -dEPSCrop -sOutputFile='" + ppm + "' '" +
                     eps + "' </dev/null").status, 0) << c.name;
        std::string got = MagickRGB(ppm);
        ASSERT_EQ(got.size(), want.size()) << c.name;
        if (std::string(c.name) != "grey.eps") {
            EXPECT_SAME_PIXELS(got, want, c.name);
            continue;
        }
        for (size_t i = 0; i + 2 < got.size(); i += 3) {
            ASSERT_TRUE(got[i] == got[i + 1] && got[i] == got[i + 2]) << "pixel " << i / 3 << " is not grey";
        }
    }
    EXPECT_NE(ReadFile(P("rle.eps")).find("%%BeginPreview: 64 48 1 48\n"), std::string::npos);
}

TEST_F(Convert, NetpbmReadsWhatItWrites) {
    std::string in = Indexed();
    std::string want = MagickRGB(in);
    struct Case { const char* name; const char* decoder; } cases[] = {
        {"n.bmp", "bmptopnm"}, {"n.tga", "tgatoppm"}, {"n.pcx", "pcxtoppm"}, {"n.ras", "rasttopnm"},
    };
    for (const Case& c : cases) {
        std::string out = P(c.name);
        ASSERT_EQ(Conv("'" + in + "' '" + out + "'").status, 0) << c.name;
        std::string ppm = P(std::string(c.name) + ".ppm");
        ASSERT_EQ(Sh(std::string(c.decoder) + " '" + out + "' 2>/dev/null > '" + ppm + "'").status, 0) << c.name;
        EXPECT_SAME_PIXELS(MagickRGB(ppm), want, c.name);
    }
}

TEST_F(Convert, JpegAndBlackAndWhiteOutputs) {
    std::string in = P("photo.ppm");
    Sh("convert -seed 1 -size 160x120 plasma:fractal '" + in + "'");
    std::string jpg = P("out.jpg");
    ASSERT_EQ(Conv("--quality 90 '" + in + "' '" + jpg + "'").status, 0);
    EXPECT_GT(Psnr(MagickRGB(jpg), MagickRGB(in)), 25.0);

    std::string g4 = P("g4.tif");
    ASSERT_EQ(Conv("--tiff-compression g4 '" + in + "' '" + g4 + "'").status, 0);
    Result info = Sh("tiffinfo '" + g4 + "'");
    EXPECT_NE(info.out.find("CCITT Group 4"), std::string::npos) << info.out;
    std::string xbm = P("out.xbm");
    ASSERT_EQ(Conv("'" + in + "' '" + xbm + "'").status, 0);
    EXPECT_EQ(ReadFile(xbm).rfind("#define", 0), 0u);
}

TEST_F(Convert, OperationsMatchImageMagick) {
    std::string in = Indexed();
    struct Case { const char* ours; const char* magick; } cases[] = {
        {"--flip-vertical", "-flip"},    {"--flip-horizontal", "-flop"},
        {"--rotate-cw", "-rotate 90"},   {"--rotate-ccw", "-rotate -90"},
        {"--crop 3,5,20,10", "-crop 20x10+3+5 +repage"},
        {"--rotate-cw --flip-vertical", "-rotate 90 -flip"},
        {"--invert", "-negate"},
    };
    for (const Case& c : cases) {
        std::string out = P("op.ppm");
        Result r = Conv(std::string(c.ours) + " '" + in + "' '" + out + "'");
        ASSERT_EQ(r.status, 0) << c.ours << ": " << r.out;
        std::string want = P("want.ppm");
        Sh("convert '" + in + "' " + c.magick + " '" + want + "'");
        EXPECT_SAME_PIXELS(MagickRGB(out), MagickRGB(want), c.ours);
    }
}

TEST_F(Convert, ResizeFitAndInfo) {
    std::string in = Indexed();
    Result r = Conv("--resize 32x24 --info '" + in + "'");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("size: 32 x 24"), std::string::npos) << r.out;
    r = Conv("--fit 640x480 --info '" + in + "'");
    EXPECT_NE(r.out.find("size: 640 x 480"), std::string::npos) << r.out;
    r = Conv("--grow --info '" + in + "'");
    EXPECT_NE(r.out.find("size: 70 x 52"), std::string::npos) << r.out;
}

TEST_F(Convert, ReadFailuresExitOne) {
    EXPECT_EQ(Conv("'" + P("missing.gif") + "' '" + P("o.gif") + "'").status, 1);
    std::string text = P("notes.txt");
    std::ofstream(text) << "P7 this is not a picture\n";
    Result r = Conv("'" + text + "' '" + P("o.gif") + "'");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("pixoran-convert: " + text + ": unknown file type (use --assume-targa to read it as Targa)"),
              std::string::npos)
        << r.out;
    std::string cut = P("cut.gif");
    std::string whole = ReadFile(Indexed());
    std::ofstream(cut, std::ios::binary) << whole.substr(0, 20);
    EXPECT_EQ(Conv("'" + cut + "' '" + P("o.gif") + "'").status, 1);
}

TEST_F(Convert, WriteFailuresExitThreeAndKeepTheOldFile) {
    std::string in = Indexed();
    EXPECT_EQ(Conv("'" + in + "' '" + P("no/such/dir/o.gif") + "'").status, 3);

    // A target that is a symbolic link stays one; the file it names is replaced.
    std::ofstream(P("real.bmp")) << "old";
    ASSERT_EQ(symlink("real.bmp", P("link.bmp").c_str()), 0);
    EXPECT_EQ(Conv("'" + in + "' '" + P("link.bmp") + "'").status, 0);
    struct stat st;
    ASSERT_EQ(lstat(P("link.bmp").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(ReadFile(P("real.bmp")).substr(0, 2), "BM");

    // A full disk: a tiny tmpfs, when this process may mount one.
    std::string mnt = P("small");
    mkdir(mnt.c_str(), 0755);
    testsupport::TmpfsMount small(mnt, "size=64k");
    if (!small.mounted) {
        SKIP_UNLESS_CI() << "cannot mount a small tmpfs here; full-disk case skipped";
    }
    std::string big = P("big.ppm");
    Sh("convert -seed 2 -size 600x600 plasma:fractal '" + big + "'");
    std::string target = mnt + "/keep.ppm";
    std::ofstream(target) << "old contents";
    Result r = Conv("'" + big + "' '" + target + "'");
    EXPECT_EQ(r.status, 3) << r.out;
    EXPECT_EQ(ReadFile(target), "old contents");
    Result ls = Sh("ls -A '" + mnt + "'");
    EXPECT_EQ(ls.out, "keep.ppm\n");  // no temporary file left behind

    // A read-only directory (root writes through permission bits, not through this).
    ASSERT_EQ(mount("tmpfs", mnt.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=64k"), 0);
    r = Conv("'" + in + "' '" + target + "'");
    EXPECT_EQ(r.status, 3) << r.out;
    EXPECT_EQ(ReadFile(target), "old contents");
    EXPECT_EQ(Sh("ls -A '" + mnt + "'").out, "keep.ppm\n");
}

}  // namespace

// Operations that cannot be done exit 4 with their own message; readers'
// notes are warnings on standard error unless -q; Targa names need no flag.
TEST_F(Convert, MessagesAndStatusesSayWhatWentWrong) {
    std::string in = Indexed();
    std::string tall = P("tall.ppm");
    Sh("convert -size 1x5 xc:red '" + tall + "'");
    struct Case {
        std::string args;
        int status;
        std::string message;
    } cases[] = {
        {"--shrink '" + tall + "' '" + P("o.png") + "'", 4, "cannot resize to 0 x 4"},
        {"--crop 5,5,2,2 '" + tall + "' '" + P("o.png") + "'", 4, "lies outside the 1 x 5 picture"},
        {"--resize 70000x1 '" + in + "' '" + P("o.png") + "'", 2, "a side can be at most 65535 pixels"},
    };
    for (const Case& c : cases) {
        Result r = Conv(c.args);
        EXPECT_EQ(r.status, c.status) << c.args << ": " << r.out;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
        if (c.status == 4) {
            EXPECT_NE(r.out.find("operation failed"), std::string::npos) << r.out;
        }
    }
    std::string cut = P("cut.jpg"), whole = P("whole.jpg");
    Sh("convert -size 320x240 -seed 5 plasma: -quality 90 '" + whole + "'");
    std::string data = ReadFile(whole);
    std::ofstream(cut, std::ios::binary) << data.substr(0, data.size() * 3 / 4);
    Result r = Conv("'" + cut + "' '" + P("o.png") + "'");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find(cut + ": warning: Corrupt JPEG data"), std::string::npos) << r.out;
    r = Conv("-q '" + cut + "' '" + P("o.png") + "'");
    EXPECT_EQ(r.out, "");
    // Readers' messages name the file by the path typed, not the program's DOS form.
    std::string pcx = P("enc.pcx");
    std::ofstream(pcx, std::ios::binary) << std::string("\x0a\x05\x02", 3) << std::string(125, '\0');
    r = Conv("'" + pcx + "' '" + P("o.png") + "'");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("PCX Error: " + pcx + " has unknown encoding scheme"), std::string::npos) << r.out;
    // A Targa file whose identification field is not empty, named .vst.
    std::string tga = P("id.tga"), vst = P("named.vst");
    Sh("convert '" + in + "' -type Palette -compress None -set comment hello tga:'" + tga + "'");
    ASSERT_NE(ReadFile(tga)[0], 0);
    std::ofstream(vst, std::ios::binary) << ReadFile(tga);
    r = Conv("'" + vst + "' '" + P("v.ppm") + "'");
    EXPECT_EQ(r.status, 0) << r.out;
    // GraphicsMagick, not ImageMagick, reads bottom-left Targa files upright.
    EXPECT_SAME_PIXELS(MagickRGB(P("v.ppm")), MagickRGB(tga, "gm convert"), "vst");
}

// A photo with EXIF orientation 6 converts upright; --no-auto-orient keeps it.
TEST_F(Convert, PhotosAreTurnedUpright) {
    std::string src = P("src.ppm"), photo = P("photo.jpg");
    Sh("convert -size 60x40 gradient:red-blue -fill white -draw 'rectangle 0,0 9,9' '" + src + "'");
    Sh("convert '" + src + "' -rotate -90 -quality 95 '" + P("stored.jpg") + "'");
    std::ofstream(photo, std::ios::binary) << WithExifOrientation(ReadFile(P("stored.jpg")), 6);
    ASSERT_NE(Sh("identify -format %[orientation] '" + photo + "'").out.find("RightTop"), std::string::npos);
    ASSERT_EQ(Conv("'" + photo + "' '" + P("up.ppm") + "'").status, 0);
    ASSERT_EQ(Conv("--no-auto-orient '" + photo + "' '" + P("kept.ppm") + "'").status, 0);
    EXPECT_NE(Sh("identify -format %wx%h '" + P("up.ppm") + "'").out.find("60x40"), std::string::npos);
    EXPECT_NE(Sh("identify -format %wx%h '" + P("kept.ppm") + "'").out.find("40x60"), std::string::npos);
}

TEST_F(Convert, HighQualitySeedAndNoSync) {
    std::string src = P("photo.ppm");
    ASSERT_EQ(Sh("convert -seed 1 -size 240x180 plasma:fractal -depth 8 '" + src + "'").status, 0);
    std::string want = MagickRGB(src);
    // hq holds for the PPM reader too, and reduces closer than its own method.
    ASSERT_EQ(Conv("-q '" + src + "' '" + P("own.gif") + "'").status, 0);
    ASSERT_EQ(Conv("-q --quantize hq '" + src + "' '" + P("hq.gif") + "'").status, 0);
    double own = Psnr(want, MagickRGB(P("own.gif"))), hq = Psnr(want, MagickRGB(P("hq.gif")));
    EXPECT_GT(hq, own + 2) << own << " dB against " << hq << " dB";
    // hq-dither diffuses onto those colours: still closer than the reader's own.
    ASSERT_EQ(Conv("-q --quantize hq-dither '" + src + "' '" + P("hqd.gif") + "'").status, 0);
    EXPECT_GT(Psnr(want, MagickRGB(P("hqd.gif"))), own);
    // And for colour JPEG, against the library's two-pass quantiser.
    std::string jpeg = P("photo.jpg");
    ASSERT_EQ(Conv("-q --quality 95 '" + src + "' '" + jpeg + "'").status, 0);
    ASSERT_EQ(Conv("-q '" + jpeg + "' '" + P("lib.gif") + "'").status, 0);
    ASSERT_EQ(Conv("-q --quantize hq '" + jpeg + "' '" + P("hqj.gif") + "'").status, 0);
    EXPECT_GT(Psnr(want, MagickRGB(P("hqj.gif"))), Psnr(want, MagickRGB(P("lib.gif"))) + 1);

    // The dither's start errors: PIXORAN_SEED repeats them, another seed not.
    auto dither = [&](const std::string& seed, const std::string& out) {
        return Sh("PIXORAN_SEED=" + seed + " " + Converter() + " -q --fs-dither '" + src + "' '" + P(out) + "'").status;
    };
    ASSERT_EQ(dither("7", "a.bmp"), 0);
    ASSERT_EQ(dither("7", "b.bmp"), 0);
    ASSERT_EQ(dither("8", "c.bmp"), 0);
    EXPECT_TRUE(ReadFile(P("a.bmp")) == ReadFile(P("b.bmp")));
    EXPECT_FALSE(ReadFile(P("a.bmp")) == ReadFile(P("c.bmp")));

    // --no-sync writes the same file without a single fsync.
    auto fsyncs = [&](const std::string& opt, const std::string& out) {
        Result r = Sh("strace -f -c -e trace=fsync,fdatasync " + Converter() + " -q " + opt + " '" + src + "' '" +
                      P(out) + "' 2>&1 >/dev/null");
        return r.out.find("fsync") != std::string::npos;
    };
    EXPECT_TRUE(fsyncs("", "s.gif"));
    EXPECT_FALSE(fsyncs("--no-sync", "n.gif"));
    EXPECT_TRUE(ReadFile(P("s.gif")) == ReadFile(P("n.gif")));
    EXPECT_TRUE(ReadFile(P("n.gif")) == ReadFile(P("own.gif")));
}

// An 8-bit BMP's pixels as palette colours, top row first, 3 bytes each.
static std::string BmpRgb(const std::string& file, int* width = nullptr) {
    auto u32 = [&](size_t o) { return (uint32_t)(unsigned char)file[o] | (uint32_t)(unsigned char)file[o + 1] << 8 |
                                      (uint32_t)(unsigned char)file[o + 2] << 16 | (uint32_t)(unsigned char)file[o + 3] << 24; };
    if (file.size() < 54 || u32(14) != 40 || file[28] != 8) return std::string();
    uint32_t data = u32(10), w = u32(18), h = u32(22), stride = (w + 3) & ~3u;
    if (width) *width = (int)w;
    std::string rgb;
    for (uint32_t y = 0; y < h; y++)
        for (uint32_t x = 0; x < w; x++) {
            size_t pal = 54 + 4 * (unsigned char)file[data + (size_t)(h - 1 - y) * stride + x];
            rgb += file[pal + 2], rgb += file[pal + 1], rgb += file[pal];
        }
    return rgb;
}

TEST_F(Convert, TwentyFourBitPicturesGoStraightOntoTheSystemColours) {
    ASSERT_EQ(Sh("convert -seed 2 -size 160x120 plasma:fractal -depth 8 '" + P("photo.ppm") + "'").status, 0);
    // A JPEG goes onto them row by row as it is decoded.
    ASSERT_EQ(Sh("cjpeg '" + P("photo.ppm") + "' > '" + P("photo.jpg") + "'").status, 0);
    for (const char* name : {"photo.ppm", "photo.jpg"}) {
        SCOPED_TRACE(name);
        std::string src = P(name);
        std::string want = MagickRGB(src);
        ASSERT_EQ(want.size(), 160u * 120 * 3);
        // --map-system first: every pixel takes the system colour nearest to its own.
        ASSERT_EQ(Conv("-q --map-system '" + src + "' '" + P("map.bmp") + "'").status, 0);
        std::string bmp = ReadFile(P("map.bmp"));
        std::string got = BmpRgb(bmp);
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < want.size(); i += 3) {
            auto dist = [&](const unsigned char* c) {
                int d = 0;
                for (int k = 0; k < 3; k++) d += (c[k] - (unsigned char)want[i + k]) * (c[k] - (unsigned char)want[i + k]);
                return d;
            };
            int best = 1 << 30;
            for (int e = 0; e < 256; e++) {
                const unsigned char* q = (const unsigned char*)&bmp[54 + 4 * e];
                unsigned char c[3] = {q[2], q[1], q[0]};
                best = std::min(best, dist(c));
            }
            ASSERT_EQ(dist((const unsigned char*)&got[i]), best) << "pixel " << i / 3;
        }
        // --fs-dither first: one dither from the 24-bit pixels comes closer than
        // reducing to 256 colours and dithering those (an operation in front
        // keeps that older road).
        ASSERT_EQ(Sh("PIXORAN_SEED=3 " + Converter() + " -q --fs-dither '" + src + "' '" + P("one.bmp") + "'").status, 0);
        ASSERT_EQ(Sh("PIXORAN_SEED=3 " + Converter() + " -q --invert --invert --fs-dither '" + src + "' '" + P("two.bmp") +
                     "'").status, 0);
        double one = Psnr(want, BmpRgb(ReadFile(P("one.bmp")))), two = Psnr(want, BmpRgb(ReadFile(P("two.bmp"))));
        EXPECT_GT(one, two) << one << " dB against " << two << " dB";
    }
    // A picture of few colours keeps the exact road: the same bytes either way.
    std::string in = Indexed();
    ASSERT_EQ(Sh("PIXORAN_SEED=3 " + Converter() + " -q --fs-dither '" + in + "' '" + P("a.bmp") + "'").status, 0);
    ASSERT_EQ(Sh("PIXORAN_SEED=3 " + Converter() + " -q --invert --invert --fs-dither '" + in + "' '" + P("b.bmp") +
                 "'").status, 0);
    EXPECT_TRUE(ReadFile(P("a.bmp")) == ReadFile(P("b.bmp")));
}

// A BMP of a JPEG going onto the system colours is written while it is
// dithered: its bytes are those of the usual write (an operation after the
// dither keeps that road), with the worker thread and without it, at any
// width, in both headers. A full disk keeps the old file, says what the
// usual write says and leaves no temporary file.
TEST_F(Convert, ABmpWrittenWhileTheJpegIsDitheredIsTheUsualFile) {
    ASSERT_EQ(Sh("convert -seed 4 -size 2401x1667 plasma:fractal -quality 90 '" + P("big.jpg") + "'").status, 0);
    ASSERT_EQ(Sh("convert -seed 5 -size 97x61 plasma:fractal '" + P("small.jpg") + "'").status, 0);
    const char* usual = " --rotate-cw --rotate-ccw";
    for (const char* in : {"big.jpg", "small.jpg"})
        for (const char* job : {"--fs-dither -f bmp", "--map-system -f bmp", "--fs-dither -f os2bmp"})
            for (const char* threads : {"1", "4"}) {
                SCOPED_TRACE(std::string(in) + " " + job + ", threads " + threads);
                std::string run = std::string("PIXORAN_SEED=3 PIXORAN_THREADS=") + threads + " " + Converter() + " -q " +
                                  job + " '" + P(in) + "' ";
                std::ofstream(P("rows.bmp")) << "old";
                ASSERT_EQ(Sh(run + "'" + P("rows.bmp") + "'").status, 0);
                ASSERT_EQ(Sh(run + usual + " '" + P("usual.bmp") + "'").status, 0);
                EXPECT_TRUE(ReadFile(P("rows.bmp")) == ReadFile(P("usual.bmp")));
            }

    std::string mnt = P("small");
    mkdir(mnt.c_str(), 0755);
    testsupport::TmpfsMount small(mnt, "size=64k");
    if (!small.mounted) {
        SKIP_UNLESS_CI() << "cannot mount a small tmpfs here; full-disk case skipped";
    }
    std::string target = mnt + "/keep.bmp";
    std::string messages[2];
    for (int k = 0; k < 2; k++) {
        std::ofstream(target) << "old contents";
        Result r = Conv("--fs-dither -f bmp '" + P("big.jpg") + "' '" + target + "'" + (k ? usual : "") + " 2>&1");
        EXPECT_EQ(r.status, 3) << r.out;
        messages[k] = r.out;
        EXPECT_EQ(ReadFile(target), "old contents");
        EXPECT_EQ(Sh("ls -A '" + mnt + "'").out, "keep.bmp\n");
    }
    EXPECT_EQ(messages[0], messages[1]);
    EXPECT_NE(messages[0].find("Couldn't write file"), std::string::npos) << messages[0];
}
