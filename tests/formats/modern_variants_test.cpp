// The variants today's programs write: BMP bit fields and v4/v5 headers,
// 2-bit BMP, 16-bit grey and CMYK TIFF, CMYK JPEG, 24-bit PCX, X10 bitmaps,
// little-endian Sun files, a GIF local table wider than the global one, and
// EXIF and TIFF orientations turned upright. Peer files are made at test
// time; what no peer writes is made by hand.
#include <cmath>

#include "imageops/transform.h"
#include "tests/formats/raster_support.h"
#include "tests/support/peers.h"

using namespace rastertest;

namespace {

class VariantTest : public RasterTest {
  protected:
    void SetUp() override {
        RasterTest::SetUp();
    }
};

bool Peers(std::initializer_list<const char*> tools) {
    for (const char* t : tools)
        if (!HaveTool(t)) {
            if (getenv("CI")) ADD_FAILURE() << t << " missing in CI";
            return false;
        }
    return true;
}

uchar* ReadJpeg(const char* p, int* w, int* h, uchar* r, uchar* g, uchar* b, int*, ImageInfo* i, const ReadOptions& o) {
    return Shown<LoadJPEG>(p, w, h, r, g, b, i, o);
}
uchar* ReadXbm(const char* p, int* w, int* h, uchar* r, uchar* g, uchar* b, int*, ImageInfo* i, const ReadOptions&) {
    return Shown<LoadXBM>(p, w, h, r, g, b, i);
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

double Psnr(const Rgb& a, const Rgb& b) {
    if (a.width != b.width || a.height != b.height || a.rgb.size() != b.rgb.size() || a.rgb.empty()) return 0;
    double se = 0;
    for (size_t i = 0; i < a.rgb.size(); i++) se += (double)(a.rgb[i] - b.rgb[i]) * (a.rgb[i] - b.rgb[i]);
    return se == 0 ? 99 : 10 * log10(255.0 * 255.0 / (se / a.rgb.size()));
}

// A smooth photo-like picture (many colours) and a few-colour one.
std::string Photo() {
    std::string path = Scratch("photo.ppm");
    Rgb p{45, 31, {}};
    for (int y = 0; y < p.height; y++)
        for (int x = 0; x < p.width; x++)
            p.rgb.insert(p.rgb.end(), {(uchar)(x * 5), (uchar)(y * 8), (uchar)(128 + (x - y) * 2)});
    WritePpm(path, p);
    return "'" + path + "'";
}

std::string FewColours() {
    std::string path = Scratch("few.ppm");
    WritePpm(path, MakeIndexed(37, 23, 40).ToRgb());
    return "'" + path + "'";
}

struct PeerCase {
    const char* name;
    std::string make;  // shell command writing {out}
    std::string peer;  // decoder printing PNM, %s the file
    ShownReaderFn read;
    double minPsnr;    // 99: the peer's pixels exactly
};

void RunPeerCases(const std::vector<PeerCase>& cases, const char* ext, const ReadOptions& options = ReadOptions()) {
    for (const PeerCase& c : cases) {
        SCOPED_TRACE(c.name);
        Boxes().clear();
        std::string out = Scratch(std::string("peer") + ext);
        std::string cmd = c.make;
        for (size_t p; (p = cmd.find("{out}")) != std::string::npos;) cmd.replace(p, 5, "'" + out + "'");
        ASSERT_TRUE(RunCommand(cmd)) << cmd;
        Rgb want;
        ASSERT_TRUE(PeerDecode(c.peer, out, &want)) << c.peer;
        Loaded l;
        LoadFile(c.read, out, &l, options);
        ASSERT_NE(l.pixels, nullptr) << BoxList();
        if (c.minPsnr >= 99)
            EXPECT_EQ(l.ToRgb(), want);
        else
            EXPECT_GE(Psnr(l.ToRgb(), want), c.minPsnr);
        EXPECT_TRUE(Boxes().empty()) << BoxList();
    }
}

TEST_F(VariantTest, BmpBitFieldsAndNewHeaders) {
    if (!Peers({"convert", "gm"})) SKIP_UNLESS_CI() << "peers missing";
    std::string few = FewColours(), photo = Photo();
    const std::string im = "convert '%s' -background white -flatten -depth 8 ppm:-";
    std::vector<PeerCase> cases = {
        {"16-bit 5-6-5, v5 header", "convert " + few + " -define bmp:subtype=RGB565 BMP:{out}", im, Shown<LoadBMP>, 40},
        {"16-bit 5-5-5 bit fields", "convert " + few + " -define bmp:subtype=RGB555 BMP:{out}", im, Shown<LoadBMP>, 40},
        {"32-bit bit fields with alpha", "convert " + few + " -alpha set -channel A -fx 'i/w' +channel BMP:{out}", im,
         Shown<LoadBMP>, 40},
        {"32-bit bit fields, opaque", "convert " + photo + " -define bmp:subtype=ARGB8888 BMP:{out}", im, Shown<LoadBMP>, 30},
        {"32-bit, 40-byte header", "convert " + few + " -alpha set -define bmp3:alpha=true BMP3:{out}", im, Shown<LoadBMP>, 99},
        {"GraphicsMagick v4 32-bit", "gm convert " + few + " -matte BMP:{out}", im, Shown<LoadBMP>, 99},
        // Rows stored top row first, announced by a negative height.
        {"top-down 16-bit bit fields",
         "convert " + few + " -flip -define bmp:subtype=RGB565 BMP:{out} && python3 -c \"import struct,sys;"
         "f=open(sys.argv[1],'r+b');f.seek(22);h=struct.unpack('<i',f.read(4))[0];f.seek(22);"
         "f.write(struct.pack('<i',-h))\" {out}",
         im, Shown<LoadBMP>, 40},
    };
    RunPeerCases(cases, ".bmp");
}

// A 40-byte header with compression 3 keeps its three masks after the
// header; fields scale to 0..255 rounded (the peers each round 5- and 6-bit
// fields their own way, one off at times, hence their PSNR bound above).
TEST_F(VariantTest, BitFieldsAfterAFortyByteHeader) {
    Bytes f(14 + 40 + 12, 0);
    auto put32 = [&](size_t off, uint32_t v) {
        for (int i = 0; i < 4; i++) f[off + i] = (uchar)(v >> (8 * i));
    };
    f[0] = 'B', f[1] = 'M';
    put32(10, (uint32_t)f.size());
    put32(14, 40);
    put32(18, 2);
    put32(22, (uint32_t)-1);  // one row, stored top-down
    f[26] = 1, f[28] = 16;
    put32(30, 3);
    put32(54, 0xF800), put32(58, 0x07E0), put32(62, 0x001F);  // 5-6-5
    // (20, 12, 18) and (31, 63, 0), then 2 bytes of padding
    for (uint16_t v : {(uint16_t)(20 << 11 | 12 << 5 | 18), (uint16_t)(31 << 11 | 63 << 5)})
        f.insert(f.end(), {(uchar)v, (uchar)(v >> 8)});
    std::string path = Scratch("fields.bmp");
    WriteBytes(path, f);
    Loaded l;
    LoadFile(Shown<LoadBMP>, path, &l);
    ASSERT_NE(l.pixels, nullptr) << BoxList();
    EXPECT_EQ(l.ToRgb(), (Rgb{2, 1, {165, 49, 148, 255, 255, 0}}));
}

// 2-bit BMP: no peer writes it; a 4-entry table and packed 2-bit pixels.
TEST_F(VariantTest, TwoBitBmp) {
    Bytes f(14 + 40 + 16, 0);
    auto put32 = [&](size_t off, uint32_t v) {
        for (int i = 0; i < 4; i++) f[off + i] = (uchar)(v >> (8 * i));
    };
    f[0] = 'B', f[1] = 'M';
    put32(10, 14 + 40 + 16);
    put32(14, 40);
    put32(18, 5);  // width
    put32(22, 2);  // height
    f[26] = 1, f[28] = 2;
    const uchar table[4][3] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};  // R G B
    for (int i = 0; i < 4; i++)
        f[54 + 4 * i] = table[i][2], f[55 + 4 * i] = table[i][1], f[56 + 4 * i] = table[i][0];
    // Bottom row 0 1 2 3 0, top row 3 2 1 0 3; rows padded to 4 bytes.
    Bytes rows = {0x1B, 0x00, 0, 0, 0xE4, 0xC0, 0, 0};
    f.insert(f.end(), rows.begin(), rows.end());
    put32(2, (uint32_t)f.size());
    std::string path = Scratch("two.bmp");
    WriteBytes(path, f);
    Loaded l;
    LoadFile(Shown<LoadBMP>, path, &l);
    ASSERT_NE(l.pixels, nullptr) << BoxList();
    EXPECT_EQ(l.colorCount, 4);
    int top[5] = {3, 2, 1, 0, 3}, bottom[5] = {0, 1, 2, 3, 0};
    Rgb want{5, 2, {}};
    for (int* row : {top, bottom})
        for (int x = 0; x < 5; x++) want.rgb.insert(want.rgb.end(), {table[row[x]][0], table[row[x]][1], table[row[x]][2]});
    EXPECT_EQ(l.ToRgb(), want);
}

TEST_F(VariantTest, TiffGreySixteenAndCmyk) {
    if (!Peers({"convert", "tifftopnm", "tiffcp"})) SKIP_UNLESS_CI() << "peers missing";
    std::string few = FewColours(), photo = Photo();
    const std::string im = "convert '%s' -colorspace sRGB -depth 8 ppm:-";
    // tifftopnm keeps only the high byte of 16-bit samples; ImageMagick keeps
    // all 16 bits, which the comparison rounds to 8 as the reader does.
    const std::string g16 = "convert '%s' -depth 16 pgm:-";
    RunPeerCases(
        {
            {"16-bit grey", "convert " + photo + " -colorspace Gray -depth 16 {out}", g16, Shown<LoadTIFF>, 99},
            {"16-bit grey LZW, big-endian", "convert " + photo + " -colorspace Gray -depth 16 -compress LZW "
                                            "-define tiff:endian=msb {out}", g16, Shown<LoadTIFF>, 99},
            {"16-bit min-is-white", "convert " + photo + " -colorspace Gray -depth 16 -define "
                                    "tiff:photometric=min-is-white {out}", g16, Shown<LoadTIFF>, 99},
            {"CMYK", "convert " + few + " -colorspace CMYK {out}", im, Shown<LoadTIFF>, 40},
            {"CMYK 16-bit", "convert " + photo + " -colorspace CMYK -depth 16 {out}", im, Shown<LoadTIFF>, 30},
            {"CMYK JPEG-compressed", "convert " + photo + " -colorspace CMYK -compress JPEG {out}", im, Shown<LoadTIFF>, 30},
            {"CMYK tiled by tiffcp", "convert " + few + " -colorspace CMYK " + Scratch("c.tif") + " && tiffcp -t -w 16 "
                                     "-l 16 " + Scratch("c.tif") + " {out}", im, Shown<LoadTIFF>, 40},
        },
        ".tif");
    Loaded l;
    LoadFile(Shown<LoadTIFF>, Scratch("peer.tif"), &l);
    EXPECT_EQ(std::string(l.info.formatLine).find("TIFF, 8-bit, CMYK fmt."), 0u) << l.info.formatLine;
}

TEST_F(VariantTest, CmykJpeg) {
    if (!Peers({"convert", "djpeg"})) SKIP_UNLESS_CI() << "peers missing";
    std::string photo = Photo();
    for (int method : {QUANT_BEST, QUANT_QUICK}) {
        ReadOptions options;
        options.quantizeMethod = method;
        RunPeerCases({{"ImageMagick CMYK (Adobe)", "convert " + photo + " -colorspace CMYK -quality 95 {out}",
                       "convert '%s' -colorspace sRGB -depth 8 ppm:-", ReadJpeg,
                       method == QUANT_QUICK ? 20.0 : 30.0}},
                     ".jpg", options);
    }
}

TEST_F(VariantTest, PcxTwentyFourBit) {
    if (!Peers({"convert", "ppmtopcx", "pcxtoppm"})) SKIP_UNLESS_CI() << "peers missing";
    std::string few = FewColours(), photo = Photo();
    std::string bw = Scratch("bw.pbm");
    ASSERT_TRUE(RunCommand("convert -size 23x9 pattern:checkerboard -monochrome '" + bw + "'"));
    RunPeerCases(
        {
            {"ppmtopcx -24bit", "ppmtopcx -24bit " + few + " > {out}", "pcxtoppm '%s'", Shown<LoadPCX>, 99},
            {"ppmtopcx -24bit, black and white", "ppmtopcx -24bit '" + bw + "' > {out}", "pcxtoppm '%s'", Shown<LoadPCX>, 99},
            {"ppmtopcx -24bit photo", "ppmtopcx -24bit " + photo + " > {out}", "pcxtoppm '%s'", Shown<LoadPCX>, 30},
            {"ImageMagick 24-bit", "convert " + photo + " -type TrueColor PCX:{out}", "pcxtoppm '%s'", Shown<LoadPCX>, 30},
            {"ImageMagick with alpha (4 planes)", "convert " + few + " -alpha set PCX:{out}",
             "convert '%s' -alpha off -depth 8 ppm:-", Shown<LoadPCX>, 99},
        },
        ".pcx");
    // The hand-made 3-plane fixture the reader used to refuse now loads.
    Loaded l;
    LoadFile(Shown<LoadPCX>, std::string(PIXORAN_TEST_DATA) + "/pcx/bits8_planes3.pcx", &l);
    EXPECT_NE(l.pixels, nullptr) << BoxList();
}

TEST_F(VariantTest, X10BitmapsAndLittleEndianSun) {
    if (!Peers({"pbmtoxbm", "xbmtopbm"})) SKIP_UNLESS_CI() << "peers missing";
    std::string bw = Scratch("bw.pbm");
    ASSERT_TRUE(RunCommand("convert -size 21x9 pattern:checkerboard -monochrome '" + bw + "'"));
    RunPeerCases({{"pbmtoxbm -x10", "pbmtoxbm -x10 '" + bw + "' > {out}", "xbmtopbm '%s'", ReadXbm, 99},
                  {"pbmtoxbm -x11", "pbmtoxbm -x11 '" + bw + "' > {out}", "xbmtopbm '%s'", ReadXbm, 99}},
                 ".xbm");
    // A Sun file written on a little-endian machine: netpbm's file with its
    // header turned around is recognised by its bytes and reads the same.
    if (!Peers({"pnmtorast"})) return;
    std::string big = Scratch("big.ras");
    ASSERT_TRUE(RunCommand("pnmtorast " + FewColours() + " > '" + big + "'"));
    Bytes f = ReadAll(big);
    ASSERT_GT(f.size(), 32u);
    for (size_t i = 0; i < 32; i += 4) std::swap(f[i], f[i + 3]), std::swap(f[i + 1], f[i + 2]);
    EXPECT_EQ(DetectFileType(f.data()), FT_SUNRAS);
    std::string little = Scratch("little.ras");
    WriteBytes(little, f);
    Loaded a;
    LoadFile([](const char* p, int* w, int* h, uchar* r, uchar* g, uchar* bl, int*, ImageInfo* i, const ReadOptions& o) {
        return Shown<LoadSunRaster>(p, w, h, r, g, bl, i, o);
    }, little, &a);
    ASSERT_NE(a.pixels, nullptr) << BoxList();
    EXPECT_EQ(a.ToRgb(), MakeIndexed(37, 23, 40).ToRgb());
}

// A 256-entry local table under a 2-entry global one: all eight bits of each
// pixel count. Made from our own 256-colour file by moving its table.
TEST_F(VariantTest, GifLocalTableWiderThanTheGlobalOne) {
    if (!Peers({"giftopnm"})) SKIP_UNLESS_CI() << "peers missing";
    Indexed im = MakeIndexed(30, 20, 256);
    std::string global = Scratch("global.gif");
    FILE* f = fopen(global.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(Shown(writeGIF(f, im.pixels.data(), im.width, im.height, im.red, im.green, im.blue, 256)), 0);
    fclose(f);
    Bytes g = ReadAll(global);
    ASSERT_EQ(g[10] & 0x87, 0x87);
    Bytes table(g.begin() + 13, g.begin() + 13 + 768);
    Bytes out(g.begin(), g.begin() + 13);
    out[10] = (uchar)((g[10] & 0x70) | 0x80);  // a global table of 2 entries
    out.insert(out.end(), {0, 0, 0, 255, 255, 255});
    size_t desc = 13 + 768;
    while (g[desc] != ',') desc++;  // past any extension the writer put first
    out.insert(out.end(), g.begin() + 13 + 768, g.begin() + desc + 10);
    out.back() = (uchar)(g[desc + 9] | 0x87);  // the local table: 256 entries
    out.insert(out.end(), table.begin(), table.end());
    out.insert(out.end(), g.begin() + desc + 10, g.end());
    std::string local = Scratch("local.gif");
    WriteBytes(local, out);
    Rgb want;
    ASSERT_TRUE(PeerDecode("giftopnm '%s'", local, &want));
    Loaded l;
    LoadFile(Shown<LoadGIF>, local, &l);
    ASSERT_NE(l.pixels, nullptr) << BoxList();
    EXPECT_EQ(l.ToRgb(), want);
    EXPECT_EQ(l.ToRgb(), im.ToRgb());
}

// Every orientation of a JPEG's EXIF block and of a TIFF's tag reads as
// ImageMagick's -auto-orient shows it; with the option off, as stored.
TEST_F(VariantTest, OrientationsTurnUpright) {
    if (!Peers({"convert"})) SKIP_UNLESS_CI() << "peers missing";
    std::string few = FewColours();
    const char* names[] = {"", "top-left", "top-right", "bottom-right", "bottom-left",
                           "left-top", "right-top", "right-bottom", "left-bottom"};
    for (const char* ext : {".jpg", ".tif"}) {
        for (int o = 1; o <= 8; o++) {
            SCOPED_TRACE(std::string(ext) + " " + names[o]);
            std::string path = Scratch(std::string("o") + ext);
            ASSERT_TRUE(RunCommand("convert " + few + " -quality 100 -orient " + names[o] + " '" + path + "'"));
            if (ext[1] == 'j') {
                Bytes b = ReadAll(path);
                std::string s = WithExifOrientation(std::string(b.begin(), b.end()), o);
                WriteBytes(path, Bytes(s.begin(), s.end()));
            }
            Rgb upright, stored;
            ASSERT_TRUE(PeerDecode("convert '%s' -auto-orient -depth 8 ppm:-", path, &upright));
            ASSERT_TRUE(PeerDecode("convert '%s' -orient top-left -depth 8 ppm:-", path, &stored));
            ShownReaderFn read = ext[1] == 'j' ? ReadJpeg : (ShownReaderFn)Shown<LoadTIFF>;
            Loaded l;
            LoadFile(read, path, &l);
            ASSERT_NE(l.pixels, nullptr) << BoxList();
            EXPECT_GE(Psnr(l.ToRgb(), upright), 30.0);
            if (ext[1] == 'j') {
                ReadOptions asStored;
                asStored.autoOrient = false;
                Loaded kept;
                LoadFile(read, path, &kept, asStored);
                EXPECT_GE(Psnr(kept.ToRgb(), stored), 30.0);
            }
        }
    }
}

}  // namespace
