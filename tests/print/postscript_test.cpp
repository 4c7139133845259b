// EPS writer: the row encoder's blocks, the header and body a colour map
// selects, and the pixels ghostscript draws from the files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "print/postscript.h"
#include "platform/pmwin.h"
#include "tests/support/peers.h"
#include "tests/support/scratch.h"

namespace {

// Pictures are built in memory by ColourPicture or GreyPicture and pass through Write, which calls
// writePS and returns the path of the EPS file in the scratch directory. From there a test either
// searches the text that ReadText returns, or has Render run ghostscript on the file and load the
// PPM into a Raster for comparison pixel by pixel. A Picture stores its bottom row first and a
// Raster its top row first, so the comparisons flip y. The encoder tests call EncodeRLERow
// directly on byte rows and need no files, while the drawing tests ask HaveGhostscript before they
// start.
typedef std::vector<uchar> Bytes;

// A file in this process's own scratch directory: test processes that run
// at the same time never share one.
std::string Scratch(const std::string& name) {
    // Set on the first call and kept for the life of the process, so later calls give paths in the
    // same directory.
    static std::string dir = testsupport::ProcessScratchDir("pixoran-print");
    return dir + "/" + name;
}

// A file that cannot be opened gives an empty string. Checks that a text is absent would pass on
// that, so the tests pair them with checks that some other text is present.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool HaveGhostscript() { return system("command -v gs >/dev/null 2>&1") == 0; }

// Each pixel is an index into red, green and blue, and n is the number of entries in use, so
// pixels must stay below n. The pixel x, y counted from the top is pixels[(h - 1 - y) * w + x].
struct Picture {
    int w, h, n;
    Bytes pixels;  // bottom row first
    uchar red[256] = {}, green[256] = {}, blue[256] = {};
};

// The 40 entries stay within a byte: red ends at 234, green at 60. The left half of a row is one
// index, which changes every three rows; in the right half neighbours differ by 7 modulo 40, so no
// two are equal. In a 20 by 10 picture, row 4 has index 1 on the left and (84 + 12) % 40 = 16 at x
// = 12.
Picture ColourPicture(int w, int h) {
    Picture p{w, h, 0, Bytes(w * h)};
    p.n = 40;
    for (int i = 0; i < p.n; i++) {
        p.red[i] = (uchar)(i * 6);
        p.green[i] = (uchar)(255 - i * 5);
        p.blue[i] = (uchar)((i * 37) % 256);
    }
    // Runs and literals mixed: bands of equal indices and a noisy corner.
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) p.pixels[y * w + x] = (uchar)(x < w / 2 ? (y / 3) % p.n : (x * 7 + y * 3) % p.n);
    return p;
}

// Equal red, green and blue in each used entry is what makes the map grey; the pixels are those of
// ColourPicture.
Picture GreyPicture(int w, int h) {
    Picture p = ColourPicture(w, h);
    for (int i = 0; i < p.n; i++) p.green[i] = p.blue[i] = p.red[i];
    return p;
}

// Writes p at one point per pixel, 1 inch from the left and the top.
std::string Write(const Picture& p, const char* name, int preview, int compress, int landscape = 0) {
    std::string path = Scratch(name);
    // Dividing by 72 turns pixels into inches at one point each: 61 pixels become 61/72 inch, 61
    // points. The check is an EXPECT because gtest's ASSERT macros cannot be used in a function
    // that returns a value.
    EXPECT_EQ(writePS(path.c_str(), p.pixels.data(), p.red, p.green, p.blue, p.w, p.h, p.n, p.w / 72.0, p.h / 72.0,
                      1.0, 1.0, preview, compress, landscape),
              0);
    return path;
}

// Renders at 72 dpi (one device pixel per picture pixel) into rows top first.
struct Raster {
    int w = 0, h = 0;
    Bytes rgb;
    // Points at the red, green and blue bytes of one pixel without a range check, so callers
    // compare w and h with the expected size first.
    const uchar* At(int x, int y) const { return &rgb[(size_t)(y * w + x) * 3]; }
};

// With crop the page is cut to the BoundingBox, so the raster has the picture's own size; without
// it the raster is a whole letter page, which shows where the picture lies on it. Returns false if
// ghostscript fails or the PPM is malformed or too short.
bool Render(const std::string& eps, bool crop, Raster* out) {
    std::string ppm = eps + ".ppm";
    std::string cmd = "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=ppmraw -r72 " + std::string(crop ? "-dEPSCrop " : "-sPAPERSIZE=letter -dFIXEDMEDIA ") +
                      "-sOutputFile='" + ppm + "' '" + eps + "' </dev/null >/dev/null 2>&1";
    if (system(cmd.c_str()) != 0) return false;
    FILE* f = fopen(ppm.c_str(), "rb");
    if (!f) return false;
    // Header: P6, then width, height and maximum, with comment lines between.
    int fields[3] = {0, 0, 0}, got = 0;
    bool ok = fgetc(f) == 'P' && fgetc(f) == '6';
    while (ok && got < 3) {
        // White space matches none of the branches and is skipped. A digit is pushed back so that
        // fscanf reads the number whole.
        int ch = fgetc(f);
        if (ch == '#')
            while (ch != '\n' && ch != EOF) ch = fgetc(f);
        else if (ch >= '0' && ch <= '9')
            ungetc(ch, f), ok = fscanf(f, "%d", &fields[got++]) == 1;
        else if (ch == EOF)
            ok = false;
    }
    // Exactly one white space byte separates the maximum from the pixels. Skipping more would
    // swallow pixels whose value happens to be 10 or 32.
    ok = ok && fgetc(f) != EOF;
    out->w = fields[0];
    out->h = fields[1];
    if (ok) {
        out->rgb.resize((size_t)out->w * out->h * 3);
        ok = fread(out->rgb.data(), 1, out->rgb.size(), f) == out->rgb.size();
    }
    fclose(f);
    return ok;
}

// A count byte c below 128 means c + 1 copies of the next byte; from 128 up, c - 127 literal bytes
// follow. So 0x82 announces three literals, and 0x02, 5 stands for three fives. A literal block
// also takes the first byte of a repeat that follows it: 1 2 3 3 3 becomes the literal 1 2 3 and a
// run of two.
TEST(RowEncoder, Blocks) {
    struct Case {
        const char* name;
        Bytes row, encoded;
    } cases[] = {
        {"literal", {1, 2, 3}, {0x82, 1, 2, 3}},
        {"run then single", {5, 5, 5, 7}, {0x02, 5, 0x00, 7}},
        {"repeat split between literals", {1, 2, 2, 3}, {0x81, 1, 2, 0x81, 2, 3}},
        {"one byte", {9}, {0x00, 9}},
        {"run after literal", {1, 2, 3, 3, 3}, {0x82, 1, 2, 3, 0x01, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes out(c.row.size() * 2);
        int n = EncodeRLERow(c.row.data(), out.data(), (int)c.row.size());
        out.resize(n);
        EXPECT_EQ(out, c.encoded);
    }
    // A run block holds at most 128 bytes (0x7f), so 256 equal bytes need two.
    Bytes equal(256, 4), out(512);
    out.resize(EncodeRLERow(equal.data(), out.data(), 256));
    EXPECT_EQ(out, (Bytes{0x7f, 4, 0x7f, 4}));
    // 130 different bytes: one full literal of 128, then the rest.
    Bytes ramp(130), big(260);
    for (int i = 0; i < 130; i++) ramp[i] = (uchar)i;
    int n = EncodeRLERow(ramp.data(), big.data(), 130);
    // 1 + 128 bytes for the full literal, then 0x81 and the two bytes left.
    ASSERT_EQ(n, 129 + 3);
    EXPECT_EQ(big[0], 0xff);
    EXPECT_EQ(big[129], 0x81);
}

// Decodes the encoder's output for rows the block rules find awkward and
// checks the 2 * W bound.
TEST(RowEncoder, DecodesBackWithinBound) {
    // A fixed seed gives the same rows on each run with the same C library, so a reported trial
    // number can be reproduced.
    srand(7);
    for (int trial = 0; trial < 300; trial++) {
        int w = 1 + rand() % 400;
        Bytes row(w), out(2 * w);
        // Few values make repeats frequent: two values in every third trial for longer runs, five
        // in the others for more literals.
        for (int x = 0; x < w; x++) row[x] = (uchar)(rand() % (trial % 3 == 0 ? 2 : 5));
        int n = EncodeRLERow(row.data(), out.data(), w);
        ASSERT_LE(n, 2 * w);
        Bytes back;
        for (int k = 0; k < n;) {
            int c = out[k++];
            if (c < 128) {
                back.insert(back.end(), c + 1, out[k++]);
            } else {
                back.insert(back.end(), out.begin() + k, out.begin() + k + c - 127);
                k += c - 127;
            }
        }
        ASSERT_EQ(back, row) << "trial " << trial;
    }
}

TEST(PostScript, HeaderAndBodyFollowTheColourMap) {
    Picture two = ColourPicture(20, 10);
    two.n = 2;
    two.red[0] = 255, two.green[0] = 0, two.blue[0] = 0;
    two.red[1] = 0, two.green[1] = 0, two.blue[1] = 255;
    // Brings the indices, up to 39, into the two entries left in the map.
    for (uchar& px : two.pixels) px &= 1;
    std::string path = Scratch("bbox.eps");
    // Called directly, not through Write, to get a size of 2 by 1 inches that differs from one
    // point per pixel. On a page 792 points high the top edge is 792 - 72 = 720, the bottom 720 -
    // 72 = 648 and the right 72 + 144 = 216.
    ASSERT_EQ(writePS(path.c_str(), two.pixels.data(), two.red, two.green, two.blue, 20, 10, 2, 2.0, 1.0, 1.0, 1.0, 0,
                      1, 0),
              0);
    std::string bw = ReadText(path);
    EXPECT_EQ(bw.rfind("%!PS-Adobe-2.0 EPSF-2.0\n%%Title: " + path + "\n", 0), 0u);
    EXPECT_NE(bw.find("%%Creator: Pixoran -  based on work by Quillon\n"), std::string::npos);
    EXPECT_NE(bw.find("%%BoundingBox: 72 648 216 720\n"), std::string::npos);
    // 20 pixels at one bit round up to 3 bytes.
    EXPECT_NE(bw.find("/pix 3 string def"), std::string::npos);  // 1 bit even though compressed
    EXPECT_NE(bw.find("20 10 1\n"), std::string::npos);
    EXPECT_EQ(bw.find("rlecmapimage"), std::string::npos);
    EXPECT_NE(bw.find("%%Trailer\n"), std::string::npos);

    std::string grey = ReadText(Write(GreyPicture(30, 8), "grey.eps", 0, 1));
    // One byte for each of the 40 entries; the colour map below needs three, hence 120.
    EXPECT_NE(grey.find("/cmap 40 string def"), std::string::npos);
    EXPECT_NE(grey.find("rlecmapimage\n"), std::string::npos);
    EXPECT_EQ(grey.find("colorimage"), std::string::npos);
    std::string plainGrey = ReadText(Write(GreyPicture(30, 8), "grey_plain.eps", 0, 0));
    EXPECT_NE(plainGrey.find("{currentfile pix readhexstring pop}\nimage\n"), std::string::npos);
    EXPECT_EQ(plainGrey.find("colorimage"), std::string::npos);

    std::string colour = ReadText(Write(ColourPicture(30, 8), "colour.eps", 0, 1));
    EXPECT_NE(colour.find("/cmap 120 string def"), std::string::npos);
    EXPECT_NE(colour.find("false 3 colorimage"), std::string::npos);
    EXPECT_EQ(colour.find("/pix "), std::string::npos);

    // Four equal indices a row take two bytes: half the uncompressed size.
    Picture flat = GreyPicture(4, 3);
    std::fill(flat.pixels.begin(), flat.pixels.end(), 2);
    std::string half = ReadText(Write(flat, "half.eps", 0, 1));
    EXPECT_NE(half.find("% Compression made this file 50.00% of the uncompressed size.\n"), std::string::npos);
}

TEST(PostScript, PreviewCountsItsLines) {
    // A line holds up to 72 hex digits, 36 bytes or 288 one-bit pixels, and each picture row
    // starts a new line. 289 pixels therefore take two lines, and 600 pixels (75 bytes) take
    // three.
    struct Case {
        int w, h, linesPerRow;
    } cases[] = {{20, 5, 1}, {288, 3, 1}, {289, 2, 2}, {600, 2, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.w);
        std::string text = ReadText(Write(ColourPicture(c.w, c.h), "preview.eps", 1, 0));
        char header[80];
        snprintf(header, sizeof header, "%%%%BeginPreview: %d %d 1 %d\n", c.w, c.h, c.h * c.linesPerRow);
        size_t begin = text.find(header), end = text.find("%%EndPreview\n");
        ASSERT_NE(begin, std::string::npos);
        ASSERT_NE(end, std::string::npos);
        std::string body = text.substr(begin + strlen(header), end - begin - strlen(header));
        int lines = 0;
        // Relies on each line, the last included, ending in a newline, so that at reaches
        // body.size() after the last one.
        for (size_t at = 0; at < body.size(); at = body.find('\n', at) + 1) {
            EXPECT_EQ(body.compare(at, 2, "% "), 0);
            EXPECT_LE(body.find('\n', at) - at, 2u + 72u);
            lines++;
        }
        EXPECT_EQ(lines, c.h * c.linesPerRow);
    }
}

TEST(PostScript, UnwritablePathLeavesNothing) {
    Picture p = ColourPicture(8, 8);
    // The parent directory does not exist, so the file cannot be created even by root.
    EXPECT_EQ(writePS("/nonexistent-dir/x.eps", p.pixels.data(), p.red, p.green, p.blue, 8, 8, p.n, 1, 1, 1, 1, 0, 0,
                      0),
              2);
}

// ghostscript draws the colours of the map (colour), the grey of each entry
// (grey) and the lighter of two colours as white (black and white).
TEST(PostScript, GhostscriptDrawsThePicture) {
    if (!HaveGhostscript()) SKIP_UNLESS_CI() << "gs missing";
    // The 300 pixel case has 150 equal pixels at the left of each row, more than one run block
    // holds, and needs two preview lines a row.
    struct Case {
        const char* name;
        Picture p;
        int preview, compress, tolerance;
    } cases[] = {
        {"colour", ColourPicture(61, 17), 0, 0, 0},
        {"colour compressed", ColourPicture(300, 9), 1, 1, 0},
        {"grey", GreyPicture(45, 12), 0, 0, 0},
        {"grey compressed", GreyPicture(45, 12), 1, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Raster r;
        ASSERT_TRUE(Render(Write(c.p, "gs.eps", c.preview, c.compress), true, &r));
        ASSERT_EQ(r.w, c.p.w);
        ASSERT_EQ(r.h, c.p.h);
        int bad = 0;
        for (int y = 0; y < r.h; y++)
            for (int x = 0; x < r.w; x++) {
                int i = c.p.pixels[(c.p.h - 1 - y) * c.p.w + x];
                const uchar* px = r.At(x, y);
                bad += abs(px[0] - c.p.red[i]) > c.tolerance || abs(px[1] - c.p.green[i]) > c.tolerance ||
                       abs(px[2] - c.p.blue[i]) > c.tolerance;
            }
        EXPECT_EQ(bad, 0);
    }
    // Two colours: the lighter one (white here, at index 0) prints white.
    Picture bw = ColourPicture(33, 7);
    bw.n = 2;
    // Near white and near black, so that finding exactly 255 and 0 shows the two colours were
    // reduced to one bit.
    bw.red[0] = bw.green[0] = bw.blue[0] = 250;
    bw.red[1] = bw.green[1] = bw.blue[1] = 10;
    // Gives upright stripes three pixels wide. Row r starts at k = 33r, where 11r + r = 12r is
    // even, so each row begins with index 0.
    for (int k = 0; k < 33 * 7; k++) bw.pixels[k] = (uchar)((k / 3 + k / 33) & 1);
    Raster r;
    ASSERT_TRUE(Render(Write(bw, "gs_bw.eps", 1, 1), true, &r));
    ASSERT_EQ(r.w, 33);
    ASSERT_EQ(r.h, 7);
    int bad = 0;
    for (int y = 0; y < 7; y++)
        for (int x = 0; x < 33; x++) bad += r.At(x, y)[0] != (bw.pixels[(6 - y) * 33 + x] == 0 ? 255 : 0);
    EXPECT_EQ(bad, 0);
}

// Landscape: the page turned a quarter clockwise shows the picture upright,
// its width along the long side, inside the BoundingBox.
TEST(PostScript, LandscapeIsUprightOnTheTurnedPage) {
    if (!HaveGhostscript()) SKIP_UNLESS_CI() << "gs missing";
    Picture p = ColourPicture(40, 20);
    std::string path = Write(p, "landscape.eps", 0, 1, 1);
    std::string text = ReadText(path);
    // Width 40 pt from 72 along the page's height, height 20 pt 72 pt from its left.
    EXPECT_NE(text.find("%%BoundingBox: 72 72 92 112\n"), std::string::npos);
    Raster r;
    ASSERT_TRUE(Render(path, false, &r));
    ASSERT_EQ(r.w, 612);
    ASSERT_EQ(r.h, 792);
    int bad = 0;
    for (int v = 0; v < p.h; v++)
        for (int u = 0; u < p.w; u++) {
            int i = p.pixels[(p.h - 1 - v) * p.w + u];
            // The picture's width runs up the page from 72 points, while raster rows count down
            // from 791. The top left pixel (u = 0, v = 0) is at (72, 719), and the bottom right
            // one (u = 39, v = 19) at (91, 680).
            const uchar* px = r.At(72 + v, 791 - 72 - u);
            bad += px[0] != p.red[i] || px[1] != p.green[i] || px[2] != p.blue[i];
        }
    EXPECT_EQ(bad, 0);
}

}  // namespace
