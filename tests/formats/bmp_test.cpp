// BMP reader and writer: files from ImageMagick and netpbm, hand-made
// headers and run-length data no tool here writes, failures and hostile
// files, and what writeBMP writes read back by ImageMagick and bmptopnm.
#include "tests/formats/bmp_jpeg_tiff_support.h"

#include <dirent.h>
#include <sys/stat.h>

using namespace jbt;

namespace {

// A Windows-style bitmap: any header size from 16 up (40 Windows, 64 OS/2 2.x).
std::string InfoBmp(uint32_t headerSize, int32_t w, int32_t h, int bpp, uint32_t compression, uint32_t used,
                    const std::vector<uint32_t>& table, const std::string& data) {
    Bytes b;
    b.raw("BM").u32(0).u32(0).u32(0);  // sizes and offset are not read
    b.u32(headerSize).u32((uint32_t)w).u32((uint32_t)h).u16(1).u16(bpp).u32(compression);
    // Image size, the two resolutions, colours used and colours important, which bring the header
    // to 40 bytes.
    b.u32(0).u32(0).u32(0).u32(used).u32(0);
    // Fills up longer headers: 64 adds 24 zero bytes. headerSize must be at least 40, since the
    // subtraction is unsigned.
    b.zeros(headerSize - 40);
    // A colour is written 0xRRGGBB in the tests; taking the low byte first gives the blue, green,
    // red order of the file, and then the fourth byte.
    for (uint32_t c : table) b.u8(c).u8(c >> 8).u8(c >> 16).u8(0);
    return b.raw(data).s;
}

// An OS/2 1.x bitmap: 12-byte header, 3-byte table entries.
std::string CoreBmp(int w, int h, int bpp, const std::vector<uint32_t>& table, const std::string& data) {
    Bytes b;
    // The short header has 16-bit width and height and no compression or colours-used field, so
    // the table follows the depth directly.
    b.raw("BM").u32(0).u32(0).u32(0).u32(12).u16(w).u16(h).u16(1).u16(bpp);
    for (uint32_t c : table) b.u8(c).u8(c >> 8).u8(c >> 16);
    return b.raw(data).s;
}

// Gives colours that differ in each channel, so a swapped channel shows: entry 2 is 0x020406.
// Tests overwrite the few entries their pixels use.
std::vector<uint32_t> Ramp(int n) {
    std::vector<uint32_t> t;
    for (int i = 0; i < n; i++) t.push_back((uint32_t)(i * 0x010203) & 0xFFFFFF);
    return t;
}

// The height is the number of rows, and each row has to hold w colours. Every push_back keeps the
// low 8 bits of the shifted colour.
RGBImage FromRows(int w, const std::vector<std::vector<uint32_t>>& rowsTopFirst) {
    RGBImage img;
    img.width = w, img.height = (int)rowsTopFirst.size();
    for (const auto& row : rowsTopFirst)
        for (uint32_t c : row) img.rgb.push_back(c >> 16), img.rgb.push_back(c >> 8), img.rgb.push_back(c);
    return img;
}

// Takes ints so that byte values above 127 can stand in a braced list; each is cut to one byte.
std::string Hex(const std::vector<int>& bytes) {
    std::string s;
    for (int v : bytes) s += (char)v;
    return s;
}

class BmpTest : public FormatTest {
protected:
    // The buffer passes to l, whose destructor frees it. Each load wants a fresh Loaded, because
    // the old pointer is overwritten without being freed.
    bool Load(const std::string& path, Loaded* l) {
        l->pixels = Shown<LoadBMP>(path.c_str(), &l->width, &l->height, l->red, l->green, l->blue, &l->colorCount, &l->info);
        return l->pixels != nullptr;
    }
};

// The last three numbers are what the tool is expected to write. They are checked before the load,
// so a tool that picks another variant fails the case and does not quietly test something else.
struct PeerCase {
    const char* name;
    const char* make;  // shell command: {src} source PPM, {out} the BMP
    int colors;        // distinct colours of the source
    int headerSize, bpp, compression;
};

// Replaces placeholders until none is left, so a path put in must not itself contain {src} or
// {out}, or the loop would not end.
std::string Expand(std::string cmd, const std::string& src, const std::string& out) {
    for (size_t p; (p = cmd.find("{src}")) != std::string::npos;) cmd.replace(p, 5, src);
    for (size_t p; (p = cmd.find("{out}")) != std::string::npos;) cmd.replace(p, 5, out);
    return cmd;
}

// Reads low byte first. The casts to uchar keep bytes above 127 from being extended with sign
// bits, and the last one is widened to unsigned before the shift to bit 31. The string must hold
// at least off + 4 bytes.
uint32_t U32(const std::string& s, size_t off) {
    return (uchar)s[off] | (uchar)s[off + 1] << 8 | (uchar)s[off + 2] << 16 | (uint32_t)(uchar)s[off + 3] << 24;
}

}  // namespace

TEST_F(BmpTest, FilesFromImageMagickAndNetpbmLoadWithTheirPixels) {
    const PeerCase cases[] = {
        {"IM BMP2 8-bit", "convert {src} -type Palette BMP2:{out}", 200, 12, 8, 0},
        {"IM BMP3 8-bit RLE8", "convert {src} -type Palette BMP3:{out}", 200, 40, 8, 1},
        {"IM BMP3 8-bit", "convert {src} -type Palette -compress None BMP3:{out}", 200, 40, 8, 0},
        {"IM BMP v5 8-bit RLE8", "convert {src} -type Palette BMP:{out}", 200, 124, 8, 1},
        {"IM BMP3 4-bit", "convert {src} -type Palette -compress None BMP3:{out}", 16, 40, 4, 0},
        {"IM BMP3 1-bit", "convert {src} -type Palette -compress None BMP3:{out}", 2, 40, 1, 0},
        {"IM BMP3 24-bit", "convert {src} -type TrueColor BMP3:{out}", 200, 40, 24, 0},
        {"IM BMP v5 24-bit", "convert {src} -type TrueColor BMP:{out}", 200, 124, 24, 0},
        {"IM BMP2 24-bit", "convert {src} -type TrueColor BMP2:{out}", 200, 12, 24, 0},
        {"ppmtobmp 1-bit", "ppmtobmp -windows -bpp 1 {src} > {out}", 2, 40, 1, 0},
        {"ppmtobmp 4-bit", "ppmtobmp -windows -bpp 4 {src} > {out}", 16, 40, 4, 0},
        {"ppmtobmp 8-bit", "ppmtobmp -windows -bpp 8 {src} > {out}", 200, 40, 8, 0},
        {"ppmtobmp 24-bit", "ppmtobmp -windows -bpp 24 {src} > {out}", 200, 40, 24, 0},
        {"ppmtobmp OS/2 8-bit", "ppmtobmp -os2 -bpp 8 {src} > {out}", 200, 12, 8, 0},
        {"ppmtobmp OS/2 4-bit", "ppmtobmp -os2 -bpp 4 {src} > {out}", 16, 12, 4, 0},
    };
    for (const PeerCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string src = Path("src.ppm"), out = Path("peer.bmp");
        // At 37 pixels the rows need padding at each depth used here, so a wrong row length would
        // shift the picture.
        WriteFile(src, PPM(Pattern(37, 23, c.colors)));
        ASSERT_EQ(Shell(Expand(c.make, src, out)), 0);
        std::string file = ReadFile(out);
        // The header size stands right after the 14-byte file header and tells the BMP variants
        // apart.
        ASSERT_EQ(U32(file, 14), (uint32_t)c.headerSize);
        // A 12-byte header has no compression field and keeps its depth elsewhere, so offsets 28
        // and 30 apply to the longer headers alone.
        if (c.headerSize != 12) {
            ASSERT_EQ((uchar)file[28], c.bpp);
            ASSERT_EQ(U32(file, 30), (uint32_t)c.compression);
        }
        Loaded l;
        ASSERT_TRUE(Load(out, &l)) << BoxList();
        // The source has few enough colours for its table, so the conversion loses nothing and the
        // result must match byte for byte.
        EXPECT_EQ(FirstDifference(l.Rgb(), Pattern(37, 23, c.colors)), -1);
        // ImageMagick cuts the colours of a 4-bit table to 4 bits a channel
        // when it decodes; netpbm decodes every depth exactly.
        if (c.bpp != 4) {
            EXPECT_EQ(FirstDifference(l.Rgb(), Decoded("convert '" + out + "' ppm:-")), -1);
        }
        if (c.compression == 0) {  // bmptopnm reads no run-length data
            EXPECT_EQ(FirstDifference(l.Rgb(), Decoded("bmptopnm '" + out + "' 2>/dev/null")), -1);
        }
        EXPECT_TRUE(Boxes().empty()) << BoxList();
    }
}

TEST_F(BmpTest, HandMadeHeadersAndRunLengthData) {
    // Colours as 0xRRGGBB, the form InfoBmp, CoreBmp and FromRows take.
    const uint32_t R = 0xFF0000, G = 0x00FF00, B = 0x0000FF, W = 0xFFFFFF, K = 0x000000;
    struct Case {
        const char* name;
        std::string file;
        const char* format;  // format line without the size
        int width;
        // The file holds the bottom row first, so it reads in the other order. In the first case
        // bytes 1 2 255 plus one padding byte are R G B, the bottom row, and 255 2 1 are B G R,
        // listed first here.
        std::vector<std::vector<uint32_t>> rows;  // expected, top row first
    } cases[] = {
        {"OS/2 2.x 64-byte header, 8-bit, colours-used 0 reads 256 entries",
         InfoBmp(64, 3, 2, 8, 0, 0, [] { auto t = Ramp(256); t[1] = R, t[2] = G, t[255] = B; return t; }(),
                 Hex({1, 2, 255, 0, 255, 2, 1, 0})),
         "BMP (OS2)", 3, {{B, G, R}, {R, G, B}}},
        {"OS/2 1.x 12-byte header, 4-bit odd width takes the last pixel from a high nibble",
         CoreBmp(3, 1, 4, [&] { auto t = Ramp(16); t[1] = R, t[2] = G, t[3] = B; return t; }(), Hex({0x12, 0x30, 0, 0})),
         "BMP (OS2 1.3)", 3, {{R, G, B}}},
        {"Windows 8-bit with colours-used 20 takes the data right after 20 entries",
         InfoBmp(40, 2, 1, 8, 0, 20, [&] { auto t = Ramp(20); t[19] = W; return t; }(), Hex({19, 0, 0, 0})),
         "BMP (Wndz)", 2, {{W, 0x000000}}},
        {"24-bit pure red, bytes 0 0 255", InfoBmp(40, 2, 1, 24, 0, 0, {}, Hex({0, 0, 255, 0, 0, 255, 0, 0})),
         "BMP (Wndz)", 2, {{R, R}}},
        {"24-bit top-down rows (negative height)",
         InfoBmp(40, 1, -2, 24, 0, 0, {}, Hex({0, 0, 255, 0, 255, 0, 0, 0})), "BMP (Wndz)", 1, {{R}, {B}}},
        {"RLE8: run, delta skipping pixels, end of line, absolute run with padding, end",
         InfoBmp(40, 4, 3, 8, 1, 4, {K, R, G, B},
                 Hex({2, 1, 0, 2, 1, 1, 1, 3,  // row 0: R R, delta to (3,1), B
                      0, 0,                    // end of line: row 2
                      0, 3, 2, 3, 1, 0,        // absolute G B R + pad
                      0, 1})),
         "BMP (Wndz)", 4, {{G, B, R, K}, {K, K, K, B}, {R, R, K, K}}},
        {"RLE4: alternating nibbles, odd absolute run with padding",
         InfoBmp(40, 5, 2, 4, 2, 4, {K, R, G, B},
                 Hex({5, 0x12, 0, 0,         // row 0: R G R G R
                      0, 3, 0x31, 0x20, 0, 1})),  // row 1: B R G (2 bytes, no pad), end
         "BMP (Wndz)", 5, {{B, R, G, K, K}, {R, G, R, G, R}}},
        {"RLE24: run, absolute run with padding byte",
         InfoBmp(40, 3, 1, 24, 4, 0, {}, Hex({2, 0, 0, 255,  // R R
                                              0, 3, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0,  // B G R, 9 bytes + pad
                                              0, 1})),
         "BMP (Wndz)", 3, {{R, R, B}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = Path("hand.bmp");
        WriteFile(path, c.file);
        Loaded l;
        ASSERT_TRUE(Load(path, &l)) << BoxList();
        RGBImage want = FromRows(c.width, c.rows);
        // Pixels the run-length data skips or does not reach must come out as index 0, which is K
        // in the tables of the RLE8 and RLE4 cases.
        EXPECT_EQ(FirstDifference(l.Rgb(), want), -1);
        // The byte count is that of the whole file, headers and table included.
        EXPECT_EQ(Str(l.info.formatLine), Str(c.format) + ", (" + std::to_string(c.file.size()) + " bytes)");
        EXPECT_EQ(Str(l.info.sizeLine), std::to_string(l.width) + " x " + std::to_string(l.height));
        EXPECT_EQ(Str(l.info.fileName), path);
    }
}

// An indexed depth gives two to the power of its bits; 24 bits gives 0. Loaded starts colorCount
// at 256, so the 0 shows that the loader did set it.
TEST_F(BmpTest, ColourCountFollowsTheDepth) {
    const struct {
        int bpp, count;
    } cases[] = {{1, 2}, {4, 16}, {8, 256}, {24, 0}};
    for (auto c : cases) {
        std::string path = Path("d.bmp");
        // One pixel is enough, and 4 zero bytes make one padded row at any of these depths. The
        // table has the full 1 << bpp entries, and none at 24 bits.
        WriteFile(path, InfoBmp(40, 1, 1, c.bpp, 0, 0, c.bpp == 24 ? Ramp(0) : Ramp(1 << c.bpp), Hex({0, 0, 0, 0})));
        Loaded l;
        ASSERT_TRUE(Load(path, &l));
        EXPECT_EQ(l.colorCount, c.count) << c.bpp;
    }
}

TEST_F(BmpTest, FailuresShowTheirMessage) {
    const struct {
        const char* name;
        // Empty means that no file is written and a name that does not exist is loaded.
        std::string file;
        const char* title;
        const char* text;
    } cases[] = {
        {"missing file", "", "BMP Read Error", "Couldn't open file"},
        {"compression 3 in an OS/2 2.x header", InfoBmp(64, 2, 2, 1, 3, 0, Ramp(2), Hex({0, 0, 0, 0})), "BMP Error",
         "Can't do 1bit huffman encoded files in BMP read"},
        {"bit fields at 8 bits", InfoBmp(40, 2, 2, 8, 3, 0, Ramp(256), Hex({0, 0, 0, 0})), "BMP Error",
         "BMP bit fields at 8 bits per pixel are not supported"},
        {"width 0", InfoBmp(40, 0, 2, 8, 0, 0, Ramp(256), ""), "BMP Error", "Not enough memory for BMP read"},
        {"negative width", InfoBmp(40, -5, 2, 8, 0, 0, Ramp(256), ""), "BMP Error", "Not enough memory for BMP read"},
        {"height 0x80000000", InfoBmp(40, 4, INT32_MIN, 8, 0, 0, Ramp(256), ""), "BMP Error",
         "Not enough memory for BMP read"},
        {"beyond the pixel limit", InfoBmp(40, 65535, 65535, 8, 1, 0, Ramp(256), ""), "BMP Error",
         "Not enough memory for BMP read"},
        {"compression 9", InfoBmp(40, 2, 2, 8, 9, 0, Ramp(256), ""), "BMP Error",
         "BMP compression type 9 is not supported"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // SawBox searches the whole list, so a box from the case before must not be left in it.
        Boxes().clear();
        std::string path = Path("bad.bmp");
        if (!c.file.empty()) WriteFile(path, c.file);
        Loaded l;
        EXPECT_FALSE(Load(c.file.empty() ? Path("none.bmp") : path, &l));
        EXPECT_TRUE(SawBox(c.title, c.text)) << BoxList();
    }
}

// Every hostile fixture loads or fails with a message; none may crash, hang
// or read outside the file (the sanitizer build checks the last).
TEST_F(BmpTest, HostileFilesNeverCrash) {
    // The build passes the data directory in as a macro.
    std::string hostile = std::string(PIXORAN_TEST_DATA) + "/bmp/hostile";
    DIR* d = opendir(hostile.c_str());
    ASSERT_TRUE(d);
    int seen = 0;
    while (dirent* e = readdir(d)) {
        // Skips the entries for the directory itself and its parent, along with hidden files.
        if (e->d_name[0] == '.') continue;
        SCOPED_TRACE(e->d_name);
        Boxes().clear();
        Loaded l;
        bool ok = Load(hostile + "/" + e->d_name, &l);
        if (ok) {
            // Multiplied in 64 bits, since width times height of a strange header could overflow
            // an int.
            EXPECT_GT((int64_t)l.width * l.height, 0);
        } else {
            EXPECT_FALSE(Boxes().empty());
        }
        seen++;
    }
    closedir(d);
    // Keeps the test from passing on an empty or nearly empty directory, where the loop would
    // check little or nothing.
    EXPECT_GE(seen, 10);
}

TEST_F(BmpTest, TruncatedDataReadsAsZeros) {
    std::string path = Path("cut.bmp");
    // A 4 x 2 picture needs 8 bytes of pixels and the file ends after 3. Such a file still loads;
    // the gap does not count as a failure.
    WriteFile(path, InfoBmp(40, 4, 2, 8, 0, 0, [] { auto t = Ramp(256); t[7] = 0xFFFFFF; return t; }(), Hex({7, 7, 7})));
    Loaded l;
    ASSERT_TRUE(Load(path, &l));
    const uchar want[8] = {7, 7, 7, 0, 0, 0, 0, 0};  // bottom row first
    EXPECT_EQ(memcmp(l.pixels, want, 8), 0);
}

TEST_F(BmpTest, WrittenFilesReadBackInImageMagickAndNetpbm) {
    const struct {
        // The writer picks the smallest of 1, 4 and 8 bits that holds the colours, so 3 colours
        // already take 4 bits. The first three widths leave the rows in need of padding; 40 at 8
        // bits needs none.
        int colors, bpp, width;
    } depths[] = {{2, 1, 9}, {3, 4, 11}, {16, 4, 10}, {200, 8, 40}};
    for (int format : {FMT_OS2BMP, FMT_WINBMP}) {
        for (auto c : depths) {
            SCOPED_TRACE(std::to_string(format) + " colours " + std::to_string(c.colors));
            // Build an indexed picture, bottom row first, from the RGB pattern.
            RGBImage src = Pattern(c.width, 13, c.colors);
            std::vector<uchar> pixels(src.width * src.height);
            uchar red[256] = {}, green[256] = {}, blue[256] = {};
            int used = 0;
            for (int y = 0; y < src.height; y++)
                for (int x = 0; x < src.width; x++) {
                    const uchar* p = &src.rgb[((size_t)y * src.width + x) * 3];
                    // Finds the colour in the table built so far, or ends at used, where the next
                    // line adds it. The index is the pixel value, so the table is in order of
                    // first appearance.
                    int i = 0;
                    while (i < used && !(red[i] == p[0] && green[i] == p[1] && blue[i] == p[2])) i++;
                    if (i == used) red[i] = p[0], green[i] = p[1], blue[i] = p[2], used++;
                    pixels[(size_t)(src.height - 1 - y) * src.width + x] = (uchar)i;
                }
            // Makes sure the pattern really has the colours the case counts on. Above 16 the exact
            // number does not matter, since any of them needs 8 bits.
            ASSERT_EQ(used > 16 ? 200 : used, c.colors);
            std::string out = Path("w.bmp");
            ASSERT_EQ(Shown(writeBMP(out.c_str(), pixels.data(), src.width, src.height, red, green, blue, used, format)), 0);
            std::string file = ReadFile(out);
            // The file has a full table for its depth, whatever number of colours is used: 16
            // entries for 3 colours.
            int table = 1 << c.bpp;
            uint32_t header = format == FMT_OS2BMP ? 64 : 40;
            // Rows are rounded up to a multiple of 4 bytes: 11 pixels at 4 bits are 44 bits and
            // take 8 bytes.
            uint32_t stride = (c.bpp * src.width + 31) / 32 * 4;
            // Offset 2 holds the file size and offset 10 the start of the pixels. For 16 colours
            // in the Windows form that is 14 + 40 + 64 = 118, and with 13 rows of 8 bytes the file
            // has 222 bytes.
            EXPECT_EQ(U32(file, 2), file.size());
            EXPECT_EQ(U32(file, 10), 14 + header + 4 * table);
            EXPECT_EQ(U32(file, 14), header);
            EXPECT_EQ((uchar)file[28], c.bpp);
            // The colours-used field is filled in for Windows files and left 0 for OS/2 ones.
            EXPECT_EQ(U32(file, 46), format == FMT_OS2BMP ? 0u : (uint32_t)used);
            EXPECT_EQ(file.size(), 14 + header + 4 * table + stride * src.height);
            // The peers misread the OS/2 2.x header (ImageMagick takes its table
            // entries as 3 bytes, netpbm its width and height as 16 bits), so
            // only the Windows variant is checked against them.
            if (format == FMT_WINBMP) {
                if (c.bpp != 4) {
                    EXPECT_EQ(FirstDifference(Decoded("convert '" + out + "' ppm:-"), src), -1);
                }
                EXPECT_EQ(FirstDifference(Decoded("bmptopnm '" + out + "' 2>/dev/null"), src), -1);
            }
            // Both variants go through LoadBMP, which covers the OS/2 form that the peers are not
            // asked to read.
            Loaded l;
            ASSERT_TRUE(Load(out, &l));
            EXPECT_EQ(FirstDifference(l.Rgb(), src), -1);
        }
    }
}

TEST_F(BmpTest, ThreeColoursGiveAFourBitFileWithTheDocumentedOffsets) {
    uchar pixels[9] = {0, 1, 2, 2, 1, 0, 1, 1, 1};
    uchar red[256] = {10, 20, 30}, green[256] = {40, 50, 60}, blue[256] = {70, 80, 90};
    for (int format : {FMT_WINBMP, FMT_OS2BMP}) {
        std::string out = Path("three.bmp");
        ASSERT_EQ(Shown(writeBMP(out.c_str(), pixels, 9, 1, red, green, blue, 3, format)), 0);
        std::string file = ReadFile(out);
        EXPECT_EQ((uchar)file[28], 4);
        // The table has 16 entries of 4 bytes, so the pixels start at 14 + 40 + 64 = 118 or 14 +
        // 64 + 64 = 142.
        EXPECT_EQ(U32(file, 10), format == FMT_WINBMP ? 118u : 142u);
        size_t table = 14 + (format == FMT_WINBMP ? 40 : 64);
        // Colour 0 is red 10, green 40, blue 70, stored as bytes 46 28 0A 00; read low byte first
        // they make 0x000A2846.
        EXPECT_EQ(U32(file, table), 0x0A2846u);  // blue, green, red, 0 of entry 0
        EXPECT_EQ(U32(file, table + 12), 0u);   // entry 3 onwards zero
        // Two pixels to a byte, the left one in the high half. Nine pixels fill four bytes and
        // half of a fifth, whose low half is 0; padding brings the row to 8 bytes, hence the start
        // 8 from the end.
        EXPECT_EQ(file.substr(file.size() - 8, 5), Hex({0x01, 0x22, 0x10, 0x11, 0x10}));
    }
}

TEST_F(BmpTest, AFailedSaveKeepsTheOldFileAndSaysSo) {
    std::string out = Path("keep.bmp");
    WriteFile(out, "old contents");
    // One table serves as red, green and blue, so entry 0 is black and entry 1 white.
    uchar pixels[4] = {0, 1, 1, 0}, map[256] = {0, 255};
    std::string missingDir = Path("no/such/dir/x.bmp");
    EXPECT_NE(Shown(writeBMP(missingDir.c_str(), pixels, 2, 2, map, map, map, 2, FMT_WINBMP)), 0);
    // The message carries the full path, so the user can see which file was meant.
    EXPECT_TRUE(SawBox("BMP Write Error", "Couldn't write file " + missingDir)) << BoxList();
    EXPECT_EQ(ReadFile(out), "old contents");
}

// The rows given as they are made, top row first: the file is the one
// writeBMP writes, whether the rows lie one after the other (a bottom-up
// picture) or apart, and whatever the width's padding. A read that stops,
// a finish without keep and a picture of 16 colours or fewer leave the
// old file as it was and no temporary file.
TEST_F(BmpTest, RowsWrittenAsTheyComeMakeTheUsualFile) {
    const struct {
        // At 8 bits a width of 64 needs no padding, 61 and 5 need three bytes, and 3 needs one.
        int width, height, format;
        bool bottomUp;
    } files[] = {
        {64, 50, FMT_WINBMP, true},   {61, 50, FMT_WINBMP, true}, {61, 37, FMT_OS2BMP, false},
        {3, 130, FMT_WINBMP, false}, {5, 1100, FMT_WINBMP, true},
    };
    uchar red[256], green[256], blue[256];
    for (int i = 0; i < 256; i++) red[i] = (uchar)i, green[i] = (uchar)(i * 7), blue[i] = (uchar)(255 - i);
    for (const auto& f : files) {
        SCOPED_TRACE(std::to_string(f.width) + " x " + std::to_string(f.height) + (f.bottomUp ? " bottom-up" : ""));
        std::vector<uchar> pixels((size_t)f.width * f.height);  // bottom row first, as writeBMP takes them
        // The row number i / width is added because 31 * 64 * 4 is a multiple of 256: without it,
        // each row of the 64-wide picture would equal the one four rows on, and swapped rows could
        // pass unseen.
        for (size_t i = 0; i < pixels.size(); i++) pixels[i] = (uchar)(i * 31 + i / f.width);
        std::string want = Path("want.bmp"), got = Path("got.bmp");
        ASSERT_EQ(Shown(writeBMP(want.c_str(), pixels.data(), f.width, f.height, red, green, blue, 256, f.format)), 0);
        // The same picture with its rows turned over, so that row pointers in reading order go up
        // through memory here and down through it in the bottom-up buffer.
        std::vector<uchar> topDown(pixels.size());
        for (int y = 0; y < f.height; y++)
            memcpy(&topDown[(size_t)y * f.width], &pixels[(size_t)(f.height - 1 - y) * f.width], f.width);
        WriteFile(got, "old contents");
        // The calls go in a fixed order: make the writer, take its sink, begin, rows as often as
        // needed, end, then finish. The finish is the last use of w.
        BmpRowWriter* w = NewBmpRowWriter(got.c_str(), f.format);
        IndexRowSink* s = BmpRowSink(w);
        ASSERT_TRUE(s->begin(s->context, f.width, f.height, red, green, blue, 256));
        std::vector<const uchar*> rows;
        // Chunks of 1 to 27 rows, and a first one of 600 where the picture is tall.
        for (int y = 0, chunk = f.height > 1000 ? 600 : 1; y < f.height; y += chunk, chunk = chunk % 23 + 5) {
            // Chunk sizes run 1, 6, 11, 16, 21, 26, 8 and so on, so the calls break at uneven
            // places in the picture. The std::min below cuts the last chunk at the height.
            rows.clear();
            for (int i = y; i < std::min(y + chunk, f.height); i++)
                rows.push_back(f.bottomUp ? &pixels[(size_t)(f.height - 1 - i) * f.width] : &topDown[(size_t)i * f.width]);
            s->rows(s->context, rows.data(), (int)rows.size());
        }
        EXPECT_EQ(ReadFile(got), "old contents");  // nothing replaced before the finish
        s->end(s->context, true);
        FormatResult r;
        EXPECT_EQ(FinishBmpRowWriter(w, true, &r), BMP_ROWS_WRITTEN);
        // Compared inside EXPECT_TRUE, so a mismatch does not print two binary files.
        EXPECT_TRUE(ReadFile(got) == ReadFile(want));
    }

    const struct {
        const char* name;
        int colours;
        // complete is what end is told about the read, keep what the finish is told. A file is
        // written when both are true and begin took the picture; each case below misses one of
        // these.
        bool complete, keep;
    } unused[] = {
        {"read stopped", 256, false, true},
        {"not kept", 256, true, false},
        {"sixteen colours", 16, true, true},
    };
    std::vector<uchar> row(64, 7);
    const uchar* rows[2] = {row.data(), row.data()};
    for (const auto& u : unused) {
        SCOPED_TRACE(u.name);
        // Each case gets a directory of its own (256k, 256c, 16kc at the end of the name), so that
        // its entries can be counted below.
        std::string dir = Path(std::string("unused-") + std::to_string(u.colours) + (u.keep ? "k" : "") +
                               (u.complete ? "c" : ""));
        ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
        std::string out = dir + "/keep.bmp";
        WriteFile(out, "old contents");
        BmpRowWriter* w = NewBmpRowWriter(out.c_str(), FMT_WINBMP);
        IndexRowSink* s = BmpRowSink(w);
        // begin returns false for 16 colours or fewer. Then neither rows nor end may follow, but
        // the writer still has to be finished.
        if (s->begin(s->context, 64, 2, red, green, blue, u.colours)) {
            EXPECT_GT(u.colours, 16);
            // The stopped read hands over 1 of the 2 rows and says so through end.
            s->rows(s->context, rows, u.complete ? 2 : 1);
            s->end(s->context, u.complete);
        } else {
            EXPECT_LE(u.colours, 16);
        }
        FormatResult r;
        EXPECT_EQ(FinishBmpRowWriter(w, u.keep, &r), BMP_ROWS_UNUSED);
        EXPECT_EQ(ReadFile(out), "old contents");
        DIR* d = opendir(dir.c_str());
        // Counts names other than "." and "..". A hidden file with a longer name is counted too,
        // so a leftover temporary file shows even if it starts with a dot.
        int entries = 0;
        while (dirent* e = readdir(d)) entries += e->d_name[0] != '.' || strlen(e->d_name) > 2;
        closedir(d);
        EXPECT_EQ(entries, 1);  // keep.bmp alone
    }
}
