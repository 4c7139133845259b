// TIFF reader and writer: files from tiffcp, fax2tiff, pnmtotiff and
// ImageMagick in every layout and compression the reader takes, fixtures
// written here with libtiff for what no tool makes, failures and hostile
// files, and every compression of writeTIFF read back by the peers.
#include "tests/formats/bmp_jpeg_tiff_support.h"

#include <dirent.h>
#include <tiffio.h>

using namespace jbt;

namespace {

class TiffTest : public FormatTest {
protected:
    std::string colour, grey, bilevel, photo;  // 200 colours, 256 greys, black and white, a photo

    // Makes the four sources that the commands refer to. The width of 37 is no multiple of 8, 16
    // or 2, so packed bits, tiles and subsampled blocks all have a partial last column to deal
    // with.
    void SetUp() override {
        FormatTest::SetUp();
        colour = Path("colour.ppm"), grey = Path("grey.pgm"), bilevel = Path("bw.pbm");
        WriteFile(colour, PPM(Pattern(37, 23, 200)));
        std::string pgm = "P5\n37 23\n255\n";
        // i / 37 is the row number, so each row is shifted a little against the one above. The
        // string is built byte by byte and may contain zeros.
        for (int i = 0; i < 37 * 23; i++) pgm += (char)((i * 7 + i / 37 * 3) & 0xFF);
        WriteFile(grey, pgm);
        ASSERT_EQ(Shell("convert '" + colour + "' -threshold 50% pbm:'" + bilevel + "'"), 0);
        photo = Path("photo.ppm");
        // The fixed seed keeps the random plasma the same from run to run, which the limit on the
        // lossy cases depends on.
        ASSERT_EQ(Shell("convert -seed 5 -size 61x47 plasma:fractal -blur 0x1 -depth 8 '" + photo + "'"), 0);
    }
    // Returns whether a picture came back and leaves everything else in l, so a test can also look
    // at the map, the count and the info lines.
    bool Load(const std::string& path, Loaded* l, const ReadOptions& options = ReadOptions()) {
        l->pixels = Shown<LoadTIFF>(path.c_str(), &l->width, &l->height, l->red, l->green, l->blue, &l->colorCount, &l->info,
                             options);
        return l->pixels != nullptr;
    }
    // Fills in the placeholders of a command. Each key is searched again from the start until none
    // is left, so a path must not contain a key itself or the loop would not end.
    std::string Expand(std::string cmd, const std::string& out) const {
        const std::pair<const char*, std::string> keys[] = {
            {"{c}", colour}, {"{p}", photo}, {"{g}", grey}, {"{b}", bilevel}, {"{out}", out}, {"{dir}", dir}};
        for (const auto& k : keys)
            for (size_t p; (p = cmd.find(k.first)) != std::string::npos;) cmd.replace(p, strlen(k.first), k.second);
        return cmd;
    }
};

// Writes a small TIFF with libtiff: the caller sets the tags, rows are
// written as one strip of the given bytes.
struct TiffFixture {
    TIFF* tif;
    explicit TiffFixture(const std::string& path) { tif = TIFFOpen(path.c_str(), "w"); }
    // Call this once, after all tags are set. Strip 0 is the whole picture, since BasicTags puts
    // every row in one strip. Closing the file writes the directory, and tif must not be used
    // afterwards.
    void Finish(const std::string& strip) {
        TIFFWriteEncodedStrip(tif, 0, (void*)strip.data(), (tmsize_t)strip.size());
        TIFFClose(tif);
    }
};

// Sets the tags the fixtures share. A negative photometric leaves that tag out of the file, which
// is how the notice about a missing tag is provoked.
void BasicTags(TIFF* t, uint32_t w, uint32_t h, int bits, int samples, int photometric) {
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, samples);
    if (photometric >= 0) TIFFSetField(t, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, h);
}

// Takes ints so that values such as 0xA0 can be listed without casts. Zero bytes stay in the
// string, which carries its own length.
std::string Bytes_(std::initializer_list<int> v) {
    std::string s;
    for (int b : v) s += (char)b;
    return s;
}

}  // namespace

TEST_F(TiffTest, PeerFilesLoadWithThePixelsImageMagickDecodes) {
    const struct {
        const char* name;
        const char* make;
        // Set where exact equality cannot be asked for: the JPEG files, and the photo with more
        // colours than an indexed picture can hold.
        bool lossy;
    } cases[] = {
        {"pnmtotiff RGB", "pnmtotiff -truecolor {c} > {out}", false},
        {"pnmtotiff palette", "pnmtotiff {c} > {out}", false},
        {"pnmtotiff RGB LZW", "pnmtotiff -truecolor -lzw {c} > {out}", false},
        {"pnmtotiff RGB PackBits", "pnmtotiff -truecolor -packbits {c} > {out}", false},
        {"pnmtotiff RGB Deflate, 3 rows a strip", "pnmtotiff -truecolor -flate -rowsperstrip 3 {c} > {out}", false},
        {"pnmtotiff grey", "pnmtotiff {g} > {out}", false},
        {"pnmtotiff grey LZW with predictor", "pnmtotiff -lzw -predictor 2 {g} > {out}", false},
        {"pnmtotiff bilevel min-is-white", "pnmtotiff -miniswhite {b} > {out}", false},
        {"pnmtotiff bilevel min-is-black", "pnmtotiff -minisblack {b} > {out}", false},
        {"pnmtotiff G3", "pnmtotiff -g3 {b} > {out}", false},
        {"pnmtotiff G3 2-D", "pnmtotiff -g3 -2d {b} > {out}", false},
        {"pnmtotiff G4", "pnmtotiff -g4 {b} > {out}", false},
        {"tiffcp LZW tiles", "pnmtotiff -truecolor {c} > {dir}/s.tif && tiffcp -c lzw -t -w 16 -l 16 {dir}/s.tif {out}", false},
        {"tiffcp separate planes", "pnmtotiff -truecolor {c} > {dir}/s.tif && tiffcp -p separate {dir}/s.tif {out}", false},
        {"tiffcp separate planes in tiles",
         "pnmtotiff -truecolor {c} > {dir}/s.tif && tiffcp -p separate -t -w 16 -l 16 {dir}/s.tif {out}", false},
        {"tiffcp grey tiles PackBits", "pnmtotiff {g} > {dir}/s.tif && tiffcp -c packbits -t {dir}/s.tif {out}", false},
        {"tiffcp G4 tiles", "pnmtotiff {b} > {dir}/s.tif && tiffcp -c g4 -t -w 16 -l 16 {dir}/s.tif {out}", false},
        {"tiffcp Deflate 5 rows a strip", "pnmtotiff -truecolor {c} > {dir}/s.tif && tiffcp -c zip -r 5 {dir}/s.tif {out}", false},
        {"tiffcp JPEG YCbCr 2x2, odd width", "pnmtotiff -truecolor {p} > {dir}/s.tif && tiffcp -c jpeg -r 16 {dir}/s.tif {out}", true},
        {"tiffcp JPEG YCbCr in tiles",
         "pnmtotiff -truecolor {p} > {dir}/s.tif && tiffcp -c jpeg -t -w 16 -l 16 {dir}/s.tif {out}", true},
        {"fax2tiff G3", "pbmtog3 -nofixedwidth -align8 {b} > {dir}/f.g3 && fax2tiff -M -X 37 -o {out} {dir}/f.g3", false},
        {"fax2tiff G4", "pbmtog3 -nofixedwidth -align8 {b} > {dir}/f.g3 && fax2tiff -M -4 -X 37 -o {out} {dir}/f.g3", false},
        {"ImageMagick RGB", "convert {c} -depth 8 -compress None {out}", false},
        {"ImageMagick RGB 16-bit", "convert {c} -depth 16 {out}", false},
        {"ImageMagick RGB 16-bit separate planes", "convert {c} -depth 16 -interlace Plane {out}", false},
        {"ImageMagick RGBA", "convert {c} -depth 8 -alpha set {out}", false},
        {"ImageMagick RGB tiles", "convert {c} -depth 8 -define tiff:tile-geometry=16x16 {out}", false},
        {"ImageMagick palette LZW", "convert {c} -type Palette -compress LZW {out}", false},
        {"ImageMagick 4-bit palette", "convert {c} -colors 16 -type Palette {out}", false},
        {"ImageMagick 4-bit grey", "convert {g} -depth 4 -type Grayscale {out}", false},
        {"ImageMagick 2-bit grey", "convert {g} -depth 2 -type Grayscale {out}", false},
        {"ImageMagick grey Zip", "convert {g} -depth 8 -compress Zip {out}", false},
        {"ImageMagick bilevel RLE", "convert {b} -compress RLE {out}", false},
        {"ImageMagick bilevel Group4", "convert {b} -compress Group4 {out}", false},
        {"ImageMagick bilevel Fax", "convert {b} -compress Fax {out}", false},
        {"ImageMagick JPEG", "convert {p} -depth 8 -compress JPEG {out}", true},
        {"ImageMagick RGB photo, more than 255 colours", "convert {p} -depth 8 {out}", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Boxes().clear();
        std::string out = Path("peer.tif");
        ASSERT_EQ(Shell(Expand(c.make, out)), 0) << Expand(c.make, out);
        // The reference is ImageMagick's reading of the same file, so a loss made while writing it
        // does not matter. Alpha is dropped and 16-bit samples are reduced to 8 to match what the
        // reader returns.
        RGBImage want = Decoded("convert '" + out + "' -alpha off -depth 8 ppm:- 2>/dev/null");
        Loaded l;
        ASSERT_TRUE(Load(out, &l)) << BoxList();
        if (c.lossy) {
            // Two decoders may round JPEG data differently and the photo has to be reduced to a
            // map, so closeness is measured instead: at least 30 dB.
            EXPECT_GE(PSNR(l.Rgb(), want), 30.0);
        }
        else
            EXPECT_EQ(FirstDifference(l.Rgb(), want), -1);
        EXPECT_TRUE(Boxes().empty()) << BoxList();
        EXPECT_EQ(Str(l.info.sizeLine), std::to_string(want.width) + " x " + std::to_string(want.height));
    }
}

TEST_F(TiffTest, FormatLines) {
    const struct {
        const char* make;
        const char* format;  // before " (N bytes)"
    } cases[] = {
        {"pnmtotiff -miniswhite {b} > {out}", "TIFF, 1-bit, min-is-white format. "},
        {"pnmtotiff {g} > {out}", "TIFF, 8-bit, min-is-black format. "},
        {"pnmtotiff {c} > {out}", "TIFF, 8-bit, pal fmt."},
        {"pnmtotiff -truecolor {c} > {out}", "TIFF, 8-bit, RGB fmt."},
        {"pnmtotiff -truecolor {c} > {dir}/s.tif && tiffcp -c jpeg {dir}/s.tif {out}", "TIFF, 8-bit, YCbCr fmt."},
    };
    for (const auto& c : cases) {
        std::string out = Path("f.tif");
        ASSERT_EQ(Shell(Expand(c.make, out)), 0);
        Loaded l;
        ASSERT_TRUE(Load(out, &l));
        std::string want = std::string(c.format) + " (" + std::to_string(ReadFile(out).size()) + " bytes)";
        // formatLine is a fixed array, so the expected text is cut to its size less one for the
        // final zero. A large byte count may lose its end there.
        EXPECT_EQ(Str(l.info.formatLine), want.substr(0, sizeof l.info.formatLine - 1));
        EXPECT_EQ(Str(l.info.fileName), out);
    }
}

TEST_F(TiffTest, GreyAndPaletteMaps) {
    // 1-bit min-is-white: entry 0 white, entry 1 black, pixel values as stored.
    std::string path = Path("mw.tif");
    {
        TiffFixture f(path);
        BasicTags(f.tif, 8, 1, 1, 1, PHOTOMETRIC_MINISWHITE);
        f.Finish(Bytes_({0xA0}));
    }
    Loaded l;
    ASSERT_TRUE(Load(path, &l));
    EXPECT_EQ(l.red[0], 255);
    EXPECT_EQ(l.red[1], 0);
    // The bits of 0xA0 arrive unchanged as 1 0 1 0 0 0 0 0; min-is-white is expressed by the map
    // alone. The length is given because the literal contains zeros.
    EXPECT_EQ(memcmp(l.pixels, "\1\0\1\0\0\0\0\0", 8), 0);

    // 4-bit grey: a 16-entry ramp, x * 255 / 15.
    path = Path("g4.tif");
    {
        TiffFixture f(path);
        BasicTags(f.tif, 2, 1, 4, 1, PHOTOMETRIC_MINISBLACK);
        // The high half of the byte is the left pixel, so 0x3F gives 3 and then 15.
        f.Finish(Bytes_({0x3F}));
    }
    Loaded g;
    ASSERT_TRUE(Load(path, &g));
    for (int x = 0; x < 16; x++) EXPECT_EQ(g.green[x], x * 17);
    EXPECT_EQ(g.pixels[0], 3);
    EXPECT_EQ(g.pixels[1], 15);

    // A palette of values below 256 is taken as 8-bit, with a notice.
    path = Path("p8.tif");
    {
        TiffFixture f(path);
        BasicTags(f.tif, 2, 1, 1, 1, PHOTOMETRIC_PALETTE);
        // TIFF maps hold 16-bit values, where full intensity is 65535. Taken that way, these would
        // be almost black. Two entries a channel are enough because the sample size was set to one
        // bit first.
        uint16_t r[2] = {10, 200}, gr[2] = {20, 210}, b[2] = {30, 220};
        TIFFSetField(f.tif, TIFFTAG_COLORMAP, r, gr, b);
        // 0x40 starts with the bits 0 1, so the second pixel uses entry 1.
        f.Finish(Bytes_({0x40}));
    }
    Loaded p;
    ASSERT_TRUE(Load(path, &p));
    EXPECT_TRUE(SawBox("Viewer", "TIFF - Assuming 8-bit colormap")) << BoxList();
    EXPECT_EQ(p.red[1], 200);
    EXPECT_EQ(p.blue[0], 30);
    EXPECT_EQ(p.pixels[1], 1);
}

TEST_F(TiffTest, BottomLeftAndTopLeftGiveTheSameBuffer) {
    const std::string rows[2] = {Bytes_({1, 2, 3}), Bytes_({4, 5, 6})};
    std::vector<uchar> buffers[2];
    for (int o = 0; o < 2; o++) {
        std::string path = Path("o.tif");
        {
            TiffFixture f(path);
            BasicTags(f.tif, 3, 2, 8, 1, PHOTOMETRIC_MINISBLACK);
            TIFFSetField(f.tif, TIFFTAG_ORIENTATION, o ? ORIENTATION_BOTLEFT : ORIENTATION_TOPLEFT);
            // For the bottom-left file the rows are stored in the opposite order, so both files
            // describe a picture with 1 2 3 on top.
            f.Finish(o ? rows[1] + rows[0] : rows[0] + rows[1]);
        }
        Loaded l;
        ASSERT_TRUE(Load(path, &l));
        // The bytes are copied out because l ends with this pass of the loop while the buffers are
        // compared after it.
        buffers[o].assign(l.pixels, l.pixels + 6);
    }
    EXPECT_EQ(buffers[0], buffers[1]);
    EXPECT_EQ(buffers[0][0], 4);  // the bottom row comes first
}

TEST_F(TiffTest, NoticesThatStillLoad) {
    const struct {
        const char* name;
        int photometric, orientation;
        std::string box;
    } cases[] = {
        {"no photometric tag", -1, 1, "%PATH% - No \"PhotometricInterpretation\" tag, assuming min-is-black\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Boxes().clear();
        std::string path = Path("n.tif");
        {
            TiffFixture f(path);
            BasicTags(f.tif, 2, 2, 8, 1, c.photometric);
            TIFFSetField(f.tif, TIFFTAG_ORIENTATION, c.orientation);
            f.Finish(Bytes_({9, 8, 7, 6}));
        }
        Loaded l;
        ASSERT_TRUE(Load(path, &l)) << BoxList();
        std::string box = c.box;
        // The message starts with the file's own path, which is known only here. The 6 is the
        // length of %PATH%.
        if (box.find("%PATH%") == 0) box.replace(0, 6, path);
        EXPECT_TRUE(SawBox("Viewer", box)) << BoxList();
        // The file's rows are 9 8 and 7 6. The buffer starts with the bottom row, so its first
        // pixel is 7.
        EXPECT_EQ(l.pixels[0], 7);
    }
}

// Uncompressed YCbCr with 2 x 2 subsampling and an odd width: blocks at the
// right and bottom edges are cut, nothing is read past the strip.
TEST_F(TiffTest, SubsampledYCbCr) {
    std::string path = Path("ycc.tif");
    {
        TiffFixture f(path);
        BasicTags(f.tif, 3, 3, 8, 3, PHOTOMETRIC_YCBCR);
        TIFFSetField(f.tif, TIFFTAG_YCBCRSUBSAMPLING, 2, 2);
        // Black and white reference pairs for Y, Cb and Cr. Luma uses the full 0 to 255 and chroma
        // is centred on 128, so a grey block's luma comes out unchanged as R, G and B.
        float ref[6] = {0, 255, 128, 255, 128, 255};
        TIFFSetField(f.tif, TIFFTAG_REFERENCEBLACKWHITE, ref);
        // 2 x 2 blocks of 4 luma + Cb + Cr; grey blocks (Cb = Cr = 128) and one red one.
        std::string data = Bytes_({10, 20, 30, 40, 128, 128, 50, 60, 70, 80, 128, 128,  //
                                   90, 100, 110, 120, 128, 128, 76, 76, 76, 76, 85, 255});
        // The blocks are already in file order, so the strip is written raw instead of through
        // Finish. Three pixels need two blocks each way: 4 blocks of 6 bytes, 24 in all.
        TIFFWriteRawStrip(f.tif, 0, (void*)data.data(), (tmsize_t)data.size());
        TIFFClose(f.tif);
    }
    Loaded l;
    ASSERT_TRUE(Load(path, &l)) << BoxList();
    RGBImage img = l.Rgb();
    // Indexes the converted picture, whose top row comes first, with three pixels to a row and
    // three bytes to a pixel.
    auto at = [&](int x, int y) { return &img.rgb[(y * 3 + x) * 3]; };
    EXPECT_EQ(at(0, 0)[0], 10);
    EXPECT_EQ(at(1, 1)[2], 40);
    EXPECT_EQ(at(2, 1)[1], 70);  // the right block is cut to one column
    EXPECT_EQ(at(0, 2)[0], 90);  // the bottom blocks to one row
    // The last block, Y 76, Cb 85, Cr 255, gives red 76 + 1.402 * 127, about 254, with green and
    // blue near 0. The limits leave room for rounding.
    const uchar* red = at(2, 2);
    EXPECT_GE(red[0], 250);
    EXPECT_LE(red[1], 5);
    EXPECT_LE(red[2], 5);
}

TEST_F(TiffTest, FailuresShowTheirMessage) {
    int made = 0;
    // Writes one small file for a case. The files are all made while the table is being built,
    // before the first is loaded, so the counter has to give each its own name.
    auto file = [&](int bits, int samples, int photometric) {
        std::string path = Path("bad" + std::to_string(made++) + ".tif");
        TiffFixture f(path);
        BasicTags(f.tif, 4, 2, bits, samples, photometric);
        // Declares the second sample as alpha, so the file is a valid grey and alpha picture and
        // its channel count is what gets refused.
        if (samples == 2) {
            uint16_t extra = EXTRASAMPLE_UNASSALPHA;
            TIFFSetField(f.tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
        }
        // Sample bits are rounded up to whole bytes, so 3 bits count as 1 byte and the strip has
        // at least the bytes that the picture needs.
        f.Finish(std::string(4 * 2 * samples * ((bits + 7) / 8), '\1'));
        return path;
    };
    const struct {
        const char* name;
        std::string path;
        const char* title;
        std::string text;
    } cases[] = {
        {"missing file", Path("none.tif"), "Viewer", "Couldn't open file: " + Path("none.tif")},
        {"3 bits", file(3, 1, PHOTOMETRIC_MINISBLACK), "Viewer", "Sorry, can not handle 3-bit pictures"},
        {"2 channels", file(8, 2, PHOTOMETRIC_MINISBLACK), "Viewer", "Sorry, can not handle 2-channel images"},
        {"separated with three inks", file(8, 3, PHOTOMETRIC_SEPARATED), "Viewer",
         "Sorry, can not handle separated pictures of 3 inks other than CMYK"},
        {"32-bit floating point", [&] {
             // Built on the spot because this case needs a sample format tag that the shared
             // helper does not set.
             std::string path = Path("float.tif");
             TiffFixture f(path);
             BasicTags(f.tif, 4, 2, 32, 1, PHOTOMETRIC_MINISBLACK);
             TIFFSetField(f.tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
             f.Finish(std::string(4 * 2 * 4, '\0'));
             return path;
         }(), "Viewer", "Sorry, can not handle 32-bit floating-point samples (1 per pixel)"},
        {"grey with three samples", file(8, 3, PHOTOMETRIC_MINISBLACK), "Viewer", "Can not handle format"},
        {"100000 x 100000 in 200 bytes", std::string(PIXORAN_TEST_DATA) + "/tiff/hostile/100000x100000.tif",
         "Viewer", "TIFF - couldn't alloc memory"},  // refused, not fatal
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Boxes().clear();
        Loaded l;
        EXPECT_FALSE(Load(c.path, &l));
        EXPECT_TRUE(SawBox(c.title, c.text)) << BoxList();
    }
    // What libtiff cannot parse, libtiff explains, in the "Viewer" box.
    std::string junk = Path("junk.tif");
    WriteFile(junk, "II*\0garbage that is no directory");
    Boxes().clear();
    Loaded l;
    EXPECT_FALSE(Load(junk, &l));
    ASSERT_FALSE(Boxes().empty());
    // Only the title is compared, as the wording is libtiff's own.
    EXPECT_EQ(Boxes()[0].title, "Viewer");
}

TEST_F(TiffTest, HostileFilesNeverCrashAndShowFewBoxes) {
    std::string hostile = std::string(PIXORAN_TEST_DATA) + "/tiff/hostile";
    DIR* d = opendir(hostile.c_str());
    ASSERT_TRUE(d);
    int seen = 0;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        SCOPED_TRACE(e->d_name);
        Boxes().clear();
        Loaded l;
        // A damaged file may load or be refused, but a refusal without a box would leave the user
        // with no explanation.
        if (!Load(hostile + "/" + e->d_name, &l)) {
            EXPECT_FALSE(Boxes().empty());
        }
        // Damage repeated in many strips must not bring up a box for each one.
        EXPECT_LE(Boxes().size(), 12u) << BoxList();
        seen++;
    }
    closedir(d);
    // Fails if the directory is nearly empty, when the loop above would otherwise pass without
    // testing much.
    EXPECT_GE(seen, 10);
}

namespace {

// What Inspect finds in a saved file. photometric starts at -1 because 0 is a real value,
// PHOTOMETRIC_MINISWHITE.
struct Saved {
    int bits = 0, photometric = -1, compression = 0;
    bool hasG3Options = false;
    uint32_t g3Options = 0;
    std::vector<uchar> strip;
    std::vector<uint16_t> map[3];
};

// Reads a saved file directly with libtiff, independent of LoadTIFF. If it cannot be opened, the
// defaults come back and the caller's comparisons fail.
Saved Inspect(const std::string& path) {
    Saved s;
    TIFF* t = TIFFOpen(path.c_str(), "r");
    if (!t) return s;
    // libtiff stores these three tags through a pointer to 16 bits, so they are read into v and
    // then widened.
    uint16_t v = 0;
    TIFFGetField(t, TIFFTAG_BITSPERSAMPLE, &v), s.bits = v;
    TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &v), s.photometric = v;
    TIFFGetField(t, TIFFTAG_COMPRESSION, &v), s.compression = v;
    s.hasG3Options = TIFFGetField(t, TIFFTAG_GROUP3OPTIONS, &s.g3Options) != 0;
    s.strip.resize(TIFFStripSize(t));
    // Reads only strip 0, decoded, so it shows the sample bytes and not the compressed ones.
    TIFFReadEncodedStrip(t, 0, s.strip.data(), (tmsize_t)s.strip.size());
    uint16_t *r, *g, *b;
    // The three arrays belong to libtiff and go away with the file, so they are copied before
    // TIFFClose. The fixed 256 entries suit an 8-bit palette, the depth the writer is expected to
    // use.
    if (s.photometric == PHOTOMETRIC_PALETTE && TIFFGetField(t, TIFFTAG_COLORMAP, &r, &g, &b))
        for (int i = 0; i < 256; i++) s.map[0].push_back(r[i]), s.map[1].push_back(g[i]), s.map[2].push_back(b[i]);
    TIFFClose(t);
    return s;
}

}  // namespace

TEST_F(TiffTest, EveryCompressionReadsBackInThePeers) {
    // Indexed pictures, top row first: 200 colours, a grey map, two colours.
    RGBImage src = Pattern(37, 23, 200);
    std::vector<uchar> pixels(37 * 23);
    uchar red[256] = {}, green[256] = {}, blue[256] = {};
    int used = 0;
    // Builds the map from the picture: each pixel looks for its colour among the entries so far
    // and adds one if none matches. The Pattern of 200 colours stays within the 256 entries.
    for (size_t i = 0; i < pixels.size(); i++) {
        const uchar* p = &src.rgb[i * 3];
        int k = 0;
        while (k < used && !(red[k] == p[0] && green[k] == p[1] && blue[k] == p[2])) k++;
        if (k == used) red[k] = p[0], green[k] = p[1], blue[k] = p[2], used++;
        pixels[i] = (uchar)k;
    }
    std::vector<uchar> two(pixels.size());
    for (size_t i = 0; i < two.size(); i++) two[i] = (uchar)(pixels[i] % 3 == 0);
    // White comes first, the reverse of min-is-black, so the 1-bit saves must translate the
    // indices instead of storing them as bits.
    uchar bwRed[256] = {255, 0}, bwGreen[256] = {255, 0}, bwBlue[256] = {255, 0};  // entry 0 white
    // Six colours and their greys, 11/32 red + 16/32 green + 5/32 blue rounded
    // down, worked out by hand.
    uchar sixRed[256] = {255, 0, 0, 255, 200, 10}, sixGreen[256] = {0, 255, 0, 255, 100, 20},
          sixBlue[256] = {0, 0, 255, 255, 50, 30};
    // For example, 200 100 50 gives (2200 + 1600 + 250) / 32 = 126.56, so 126, and 10 20 30 gives
    // 580 / 32, so 18.
    const uchar sixGrey[256] = {87, 127, 39, 255, 126, 18};
    std::vector<uchar> six(pixels.size());
    for (size_t i = 0; i < six.size(); i++) six[i] = (uchar)(pixels[i] % 6);

    const struct {
        const char* name;
        const uchar* px;
        const uchar *r, *g, *b;
        int count, style, bits, photometric;
        const uchar* grey;  // what each entry looks like in the grey style
    } images[] = {
        {"palette", pixels.data(), red, green, blue, used, COLOR_FULL, 8, PHOTOMETRIC_PALETTE, nullptr},
        {"grey style", six.data(), sixRed, sixGreen, sixBlue, 6, COLOR_GREY, 8, PHOTOMETRIC_MINISBLACK, sixGrey},
        {"two colours, white first", two.data(), bwRed, bwGreen, bwBlue, 2, COLOR_BW, 1, PHOTOMETRIC_MINISBLACK,
         nullptr},
    };
    const int compressions[] = {COMPRESSION_NONE, COMPRESSION_LZW, COMPRESSION_PACKBITS, COMPRESSION_CCITTFAX3,
                                COMPRESSION_CCITTFAX4};
    for (const auto& im : images) {
        // What the picture should look like: the grey style maps every entry to its grey.
        RGBImage want;
        want.width = 37, want.height = 23;
        for (size_t i = 0; i < pixels.size(); i++) {
            uchar p = im.px[i], r = im.r[p], g = im.g[p], b = im.b[p];
            if (im.grey) r = g = b = im.grey[p];
            want.rgb.push_back(r), want.rgb.push_back(g), want.rgb.push_back(b);
        }
        for (int comp : compressions) {
            // The fax schemes code only 1-bit samples; the refusal for 8-bit ones has its own
            // test, FailedSavesKeepTheOldFile.
            if (im.bits == 8 && (comp == COMPRESSION_CCITTFAX3 || comp == COMPRESSION_CCITTFAX4)) continue;
            SCOPED_TRACE(std::string(im.name) + " compression " + std::to_string(comp));
            Boxes().clear();
            std::string out = Path("w.tif");
            ASSERT_EQ(Shown(writeTIFF(out.c_str(), im.px, 37, 23, im.r, im.g, im.b, im.count, im.style, comp)), 0)
                << BoxList();
            EXPECT_TRUE(Boxes().empty()) << BoxList();
            Saved s = Inspect(out);
            EXPECT_EQ(s.bits, im.bits);
            EXPECT_EQ(s.photometric, im.photometric);
            EXPECT_EQ(s.compression, comp);
            EXPECT_EQ(s.hasG3Options, comp == COMPRESSION_CCITTFAX3);
            if (s.hasG3Options) {
                // 5 is GROUP3OPT_2DENCODING, 1, plus GROUP3OPT_FILLBITS, 4.
                EXPECT_EQ(s.g3Options, 5u);
            }
            EXPECT_EQ(FirstDifference(Decoded("convert '" + out + "' ppm:- 2>/dev/null"), want), -1);
            // The value is a raw wait status, with the exit code in the high byte: grep's 1 for no
            // match appears as 256. A match would give 0.
            EXPECT_EQ(Shell("tiffinfo -D '" + out + "' 2>&1 | grep -qi error"), 256);  // grep finds nothing
            // tiffcp has to decode every strip to store it uncompressed, so this checks the
            // compressed data with libtiff's own tool before the copy is compared.
            ASSERT_EQ(Shell("tiffcp -c none '" + out + "' '" + Path("copy.tif") + "'"), 0);
            EXPECT_EQ(FirstDifference(Decoded("convert '" + Path("copy.tif") + "' ppm:-"), want), -1);
            Loaded l;
            ASSERT_TRUE(Load(out, &l));
            EXPECT_EQ(FirstDifference(l.Rgb(), want), -1);
        }
    }
}

TEST_F(TiffTest, WrittenBitsAndMaps) {
    // Two colours with entry 0 white: white pixels are 1 bits under min-is-black,
    // and the spare bits of the last byte of a row come out as 1.
    uchar px[10] = {0, 1, 1, 0, 0, 1, 1, 1, 1, 0};
    uchar r[256] = {255, 0}, g[256] = {255, 0}, b[256] = {255, 0};
    std::string out = Path("bits.tif");
    // The style is COLOR_FULL, yet a black and white map of two entries must still be saved as 1
    // bit: ten pixels in two bytes.
    ASSERT_EQ(Shown(writeTIFF(out.c_str(), px, 10, 1, r, g, b, 2, COLOR_FULL, COMPRESSION_NONE)), 0);
    Saved s = Inspect(out);
    ASSERT_EQ(s.strip.size(), 2u);
    // White is index 0 and becomes a 1 bit, so 0 1 1 0 0 1 1 1 is stored inverted.
    EXPECT_EQ(s.strip[0], 0x98);  // 1001 1000
    EXPECT_EQ(s.strip[1], 0x7F);  // 01 then six spare 1 bits

    // A palette save writes 256 entries per channel, 255 becoming 65535.
    uchar p3[3] = {0, 1, 2};
    uchar pr[256] = {255, 0, 7}, pg[256] = {0, 255, 8}, pb[256] = {1, 2, 255};
    ASSERT_EQ(Shown(writeTIFF(out.c_str(), p3, 3, 1, pr, pg, pb, 3, COLOR_FULL, COMPRESSION_LZW)), 0);
    s = Inspect(out);
    ASSERT_EQ(s.map[0].size(), 256u);
    EXPECT_EQ(s.map[0][0], 65535);
    EXPECT_EQ(s.map[1][1], 65535);
    // Multiplying by 257 spreads 0 to 255 evenly over 16 bits: 255 gives exactly 65535 and 7 gives
    // 1799.
    EXPECT_EQ(s.map[0][2], 7 * 257);

    // A grey map saved as Full is written as grey bytes, min-is-black.
    uchar gm[256] = {0, 128, 255};
    ASSERT_EQ(Shown(writeTIFF(out.c_str(), p3, 3, 1, gm, gm, gm, 3, COLOR_FULL, COMPRESSION_NONE)), 0);
    s = Inspect(out);
    EXPECT_EQ(s.photometric, PHOTOMETRIC_MINISBLACK);
    // The strip holds the greys the map gives, 0 128 255, and not the indices 0 1 2.
    EXPECT_EQ(s.strip, std::vector<uchar>({0, 128, 255}));
}

TEST_F(TiffTest, FailedSavesKeepTheOldFile) {
    std::string out = Path("keep.tif");
    WriteFile(out, "old");
    // Four different greys cannot be saved as 1 bit, which forces the 8-bit samples that Group 4
    // refuses.
    uchar px[4] = {0, 1, 2, 3}, map[256] = {0, 50, 100, 150};
    // Group 4 cannot code 8-bit samples: libtiff says so and the old file stays.
    EXPECT_NE(Shown(writeTIFF(out.c_str(), px, 2, 2, map, map, map, 4, COLOR_FULL, COMPRESSION_CCITTFAX4)), 0);
    EXPECT_FALSE(Boxes().empty());
    // The old contents must survive a failure that comes only after the save has begun.
    EXPECT_EQ(ReadFile(out), "old");
    Boxes().clear();
    std::string bad = Path("no/dir/x.tif");
    EXPECT_NE(Shown(writeTIFF(bad.c_str(), px, 2, 2, map, map, map, 4, COLOR_FULL, COMPRESSION_NONE)), 0);
    EXPECT_TRUE(SawBox("Viewer", "Couldn't write file " + bad)) << BoxList();
}

namespace {
// Kept outside the test because the hook is a plain function and can capture nothing.
std::vector<std::string> statusTexts;
void RecordStatus(const char* text) { statusTexts.push_back(text); }
}  // namespace

TEST_F(TiffTest, ColourFilesSayTheyAreDitheringWhateverTheProgressOption) {
    std::string out = Path("rgb.tif");
    ASSERT_EQ(Shell(Expand("pnmtotiff -truecolor {c} > {out}", out)), 0);
    SetStatusHook(RecordStatus);
    for (int show : {0, 1}) {
        statusTexts.clear();
        ReadOptions options;
        // With a null progress function the notice must still arrive, so it cannot depend on this
        // option.
        options.progress = show ? SetStatus : nullptr;
        Loaded l;
        ASSERT_TRUE(Load(out, &l, options));
        // Exactly one text is expected in both passes. The source has just 200 colours, so the
        // notice goes with RGB data and not with a large number of colours.
        EXPECT_EQ(statusTexts, std::vector<std::string>({"Dithering image, wait a sec..."}));
    }
    // Takes the hook out again so that later tests do not add to statusTexts.
    SetStatusHook(nullptr);
}
