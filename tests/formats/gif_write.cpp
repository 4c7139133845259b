// writeGIF: the merged table, the header, the LZW data as ImageMagick and
// Shown<LoadGIF> read it back, and its failures.
#include <cstring>

#include "imageops/parallel.h"
#include "tests/formats/gif_support.h"

using namespace giftest;

namespace {

struct Picture {
    int width, height;
    std::vector<uchar> pixels;  // top row first
    uchar red[256] = {}, green[256] = {}, blue[256] = {};
    int colorCount;
    Bytes Rgb() const {
        Bytes rgb;
        for (uchar p : pixels) {
            bool inMap = p < colorCount;
            rgb.push_back(inMap ? red[p] : red[0]);
            rgb.push_back(inMap ? green[p] : green[0]);
            rgb.push_back(inMap ? blue[p] : blue[0]);
        }
        return rgb;
    }
};

int Write(const Picture& p, const std::string& path, int colorMode = COLOR_FULL) {
    FILE* f = fopen(path.c_str(), "wb");
    int rc = Shown(writeGIF(f, p.pixels.data(), p.width, p.height, p.red, p.green, p.blue, p.colorCount, colorMode));
    if (f) fclose(f);
    return rc;
}

Picture Noise(int width, int height, int colors, unsigned seed) {
    Picture p{width, height, std::vector<uchar>((size_t)width * height), {}, {}, {}, colors};
    for (int i = 0; i < colors; i++) {
        p.red[i] = (uchar)(i * 7);
        p.green[i] = (uchar)(255 - i);
        p.blue[i] = (uchar)(i * 13 + 5);
    }
    for (auto& px : p.pixels) {
        seed = seed * 1103515245u + 12345u;
        px = (uchar)((seed >> 16) % colors);
    }
    return p;
}

// Two threads for the pictures large enough to use them, until the end of
// the scope, whatever the machine has.
struct TwoThreads {
    TwoThreads() { SetParallelThreads(2); }
    ~TwoThreads() { SetParallelThreads(0); }
};

// The data sub-blocks after the image descriptor: their lengths.
std::vector<int> SubBlockLengths(const Bytes& file) {
    size_t pos = 13 + 3 * (2u << (file[10] & 7)) + 10 + 1;  // table, descriptor, code size
    std::vector<int> lengths;
    while (pos < file.size() && file[pos] != 0) {
        lengths.push_back(file[pos]);
        pos += file[pos] + 1;
    }
    return lengths;
}

// The LZW data of the file format's reference encoder (5003-slot hash,
// probing while the slot holds a positive key), written out plainly.
Bytes ReferenceLzw(const std::vector<uchar>& pixels, int codeSize) {
    std::vector<int32_t> hash(5003, -1);
    std::vector<int> codes(5003);
    int initBits = codeSize + 1, width = initBits, maxCode = (1 << width) - 1;
    int clear = 1 << codeSize, end = clear + 1, freeCode = clear + 2;
    bool clearFlag = false;
    uint64_t accum = 0;
    int bits = 0;
    Bytes out;
    auto put = [&](int code) {
        accum |= (uint64_t)code << bits;
        bits += width;
        for (; bits >= 8; bits -= 8, accum >>= 8) out.push_back((uchar)accum);
        if (freeCode > maxCode || clearFlag) {
            width = clearFlag ? initBits : width + 1;
            maxCode = clearFlag || width < 12 ? (1 << width) - 1 : 4096;
            clearFlag = false;
        }
        if (code == end && bits > 0) out.push_back((uchar)accum);
    };
    put(clear);
    int current = pixels[0];
    for (size_t k = 1; k < pixels.size(); k++) {
        int p = pixels[k];
        int32_t key = (p << 12) + current;
        int slot = (p << 4) ^ current;
        bool found = hash[slot] == key;
        if (!found && hash[slot] >= 0) {
            int step = slot == 0 ? 1 : 5003 - slot;
            do {
                slot = (slot - step + 5003) % 5003;
                found = hash[slot] == key;
            } while (!found && hash[slot] > 0);
        }
        if (found) {
            current = codes[slot];
            continue;
        }
        put(current);
        current = p;
        if (freeCode < 4096) {
            codes[slot] = freeCode++;
            hash[slot] = key;
        } else {
            std::fill(hash.begin(), hash.end(), -1);
            freeCode = clear + 2;
            clearFlag = true;
            put(clear);
        }
    }
    put(current);
    put(end);
    return out;
}

// The data sub-blocks' contents, joined.
Bytes LzwData(const Bytes& file) {
    size_t pos = 13 + 3 * (2u << (file[10] & 7)) + 10 + 1;
    Bytes data;
    while (pos < file.size() && file[pos] != 0) {
        data.insert(data.end(), file.begin() + pos + 1, file.begin() + pos + 1 + file[pos]);
        pos += file[pos] + 1;
    }
    return data;
}

}  // namespace

TEST_F(GifTest, WrittenFilesReadBackInImageMagick) {
    struct Case {
        int width, height, colors;
    };
    // Sizes that fill the code table several times, a single pixel, one row.
    const Case cases[] = {{300, 300, 256}, {1, 1, 2}, {257, 1, 17}, {40, 30, 5}, {640, 480, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " " << c.colors);
        Picture p = Noise(c.width, c.height, c.colors, c.width * 31 + c.colors);
        std::string path = Scratch("w.gif");
        ASSERT_EQ(Write(p, path), 0);
        EXPECT_TRUE(MagickRgb(path) == p.Rgb());
        Loaded l;
        Load(path, &l);
        ASSERT_NE(l.pixels, nullptr);
        EXPECT_TRUE(l.Rgb() == p.Rgb());
        EXPECT_STREQ(l.info.noteLine, "");
        std::vector<int> blocks = SubBlockLengths(ReadAll(path));
        ASSERT_FALSE(blocks.empty());
        for (size_t i = 0; i + 1 < blocks.size(); i++) ASSERT_EQ(blocks[i], 254);
        EXPECT_LE(blocks.back(), 254);
    }
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(GifTest, EqualColoursAreMerged) {
    // 256 entries, three distinct colours; the fourth table entry is black.
    Picture p = Noise(16, 8, 256, 1);
    for (int i = 0; i < 256; i++) {
        int c = i % 3;
        p.red[i] = c == 0 ? 250 : 10;
        p.green[i] = c == 1 ? 250 : 10;
        p.blue[i] = c == 2 ? 250 : 10;
    }
    std::string path = Scratch("merged.gif");
    ASSERT_EQ(Write(p, path), 0);
    Bytes f = ReadAll(path);
    ASSERT_GT(f.size(), 30u);
    EXPECT_EQ(memcmp(f.data(), "GIF87a\x10\x00\x08\x00", 10), 0);
    EXPECT_EQ(f[10], 0xF1);  // b = 2
    const uchar table[12] = {250, 10, 10, 10, 250, 10, 10, 10, 250, 0, 0, 0};
    EXPECT_EQ(memcmp(&f[13], table, 12), 0);
    EXPECT_EQ(f[25], ',');
    EXPECT_EQ(f[34], 0);  // no local table, not interlaced
    EXPECT_EQ(f[35], 2);  // code size
    Loaded l;
    Load(path, &l);
    ASSERT_NE(l.pixels, nullptr);
    EXPECT_EQ(l.colorCount, 4);
    for (int i = 0; i < 16 * 8; i++) ASSERT_EQ(l.TopDown(i % 16, i / 16), p.pixels[i] % 3);
}

TEST_F(GifTest, TableSizesAndColourStyles) {
    struct Case {
        int colors;
        int colorMode;
        uchar flags, codeSize;
    };
    const Case cases[] = {
        {2, COLOR_FULL, 0xF0, 2}, {3, COLOR_FULL, 0xF1, 2}, {5, COLOR_FULL, 0xF2, 3},
        {129, COLOR_FULL, 0xF7, 8}, {200, COLOR_BW, 0xF0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.colors);
        Picture p = Noise(8, 8, c.colors, 3);
        if (c.colorMode == COLOR_BW)
            for (auto& px : p.pixels) px &= 1;
        std::string path = Scratch("t.gif");
        ASSERT_EQ(Write(p, path, c.colorMode), 0);
        Bytes f = ReadAll(path);
        EXPECT_EQ(f[10], c.flags);
        size_t tableEnd = 13 + 3 * (2u << (c.flags & 7));
        EXPECT_EQ(f[tableEnd + 10], c.codeSize);
        if (c.colorMode == COLOR_BW) {
            const uchar bw[6] = {0, 0, 0, 255, 255, 255};
            EXPECT_EQ(memcmp(&f[13], bw, 6), 0);
        }
    }
}

TEST_F(GifTest, PixelsBeyondTheColourCountBecomeIndexZero) {
    Picture p = Noise(4, 4, 4, 1);
    p.pixels[5] = 200;
    std::string path = Scratch("beyond.gif");
    ASSERT_EQ(Write(p, path), 0);
    Loaded l;
    Load(path, &l);
    ASSERT_NE(l.pixels, nullptr);
    EXPECT_TRUE(l.Rgb() == p.Rgb());  // written with entry 0's colour
    EXPECT_TRUE(MagickRgb(path) == p.Rgb());
}

TEST_F(GifTest, NullStreamAndWriteErrors) {
    Picture p = Noise(64, 64, 16, 2);
    EXPECT_EQ(Shown(writeGIF(nullptr, p.pixels.data(), 64, 64, p.red, p.green, p.blue, 16)), 1);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, "Couldn't open output file.");
    EXPECT_EQ(Boxes()[0].title, "GIF Error");
    // A small picture, and one whose codes are packed and written on a
    // thread of their own.
    Picture large = Noise(2048, 2000, 256, 3);
    TwoThreads two;
    for (const Picture* q : {&p, &large}) {
        FILE* full = fopen("/dev/full", "wb");
        if (!full) break;
        Boxes().clear();
        EXPECT_NE(Shown(writeGIF(full, q->pixels.data(), q->width, q->height, q->red, q->green, q->blue, q->colorCount)), 0);
        fclose(full);
        ASSERT_EQ(Boxes().size(), 1u);
        EXPECT_EQ(Boxes()[0].text, "unable to write GIF file");
    }
}

TEST_F(GifTest, LzwDataMatchesTheReferenceEncoder) {
    // Noise, long runs, and pictures where a string with home slot 0
    // ("16, 1") is added before "0, 0", so that "0, 0" lands away from its
    // home slot and later probes stop at it.
    Picture noise = Noise(700, 500, 256, 9), few = Noise(900, 700, 3, 4);
    Picture runs = Noise(640, 480, 256, 5);
    for (size_t i = 0; i < runs.pixels.size(); i++)
        if ((i / 37) % 3) runs.pixels[i] = 0;
    Picture home0 = Noise(1000, 800, 256, 7);
    for (size_t i = 0; i < home0.pixels.size(); i++) {
        size_t k = i % 5000;
        if (k < 2) home0.pixels[i] = k == 0 ? 16 : 1;
        else if (k % 7 < 4) home0.pixels[i] = (uchar)(k % 7 < 2 ? 0 : (k % 13 ? 0 : 32));
    }
    // Large enough for the packer's own thread, with runs among the noise.
    Picture large = Noise(2048, 2000, 256, 11);
    for (size_t i = 0; i < large.pixels.size(); i++)
        if ((i / 61) % 4 == 0) large.pixels[i] = (uchar)(i / 100000);
    TwoThreads two;
    for (const Picture* p : {&noise, &few, &runs, &home0, &large}) {
        SCOPED_TRACE(p->width);
        std::string path = Scratch("ref.gif");
        ASSERT_EQ(Write(*p, path), 0);
        Bytes f = ReadAll(path);
        int codeSize = f[13 + 3 * (2u << (f[10] & 7)) + 10];
        EXPECT_TRUE(LzwData(f) == ReferenceLzw(p->pixels, codeSize));
        std::vector<int> blocks = SubBlockLengths(f);
        for (size_t b = 0; b + 1 < blocks.size(); b++) ASSERT_EQ(blocks[b], 254) << b;
    }
}

namespace {

// A picture as the JPEG library hands it to the sink (rows top first, in
// batches of 16) and then as the writer gets it: every index i renumbered
// to order[i], its colour moved along, as the load's colour ordering does.
struct MadeCase {
    const char* name;
    Picture fed;
    std::vector<uchar> order;  // fed index -> written index
    int rowsFed;               // rows handed over before the end
    bool complete;
    int writtenColours = 0;    // the colour count written, when fewer than fed
};

Picture Renumbered(const Picture& fed, const std::vector<uchar>& order) {
    Picture out = fed;
    for (auto& px : out.pixels) px = order[px];
    for (int i = 0; i < fed.colorCount; i++) {
        out.red[order[i]] = fed.red[i];
        out.green[order[i]] = fed.green[i];
        out.blue[order[i]] = fed.blue[i];
    }
    return out;
}

Bytes WriteWithCodesMade(const MadeCase& c, const Picture& written, const std::string& path) {
    GifCodes* codes = NewGifCodes();
    IndexRowSink* sink = GifCodesSink(codes);
    const Picture& f = c.fed;
    if (sink->begin(sink->context, f.width, f.height, f.red, f.green, f.blue, f.colorCount)) {
        std::vector<const uchar*> rows;
        for (int y = 0; y < c.rowsFed; y++) rows.push_back(f.pixels.data() + (size_t)y * f.width);
        for (int y = 0; y < c.rowsFed; y += 16)
            sink->rows(sink->context, rows.data() + y, std::min(16, c.rowsFed - y));
        sink->end(sink->context, c.complete);
    }
    FILE* out = fopen(path.c_str(), "wb");
    FormatResult r = writeGIFWithCodes(out, written.pixels.data(), written.width, written.height, written.red,
                                       written.green, written.blue, written.colorCount, COLOR_FULL, codes);
    fclose(out);
    FreeGifCodes(codes);
    EXPECT_EQ(Shown(r), 0);
    return ReadAll(path);
}

std::vector<uchar> Reversed(int n) {
    std::vector<uchar> order(256);
    for (int i = 0; i < 256; i++) order[i] = (uchar)(i < n ? n - 1 - i : i);
    return order;
}

}  // namespace

// Codes made from the rows while they arrive give the plain writer's bytes
// whatever the renumbering, and stand back when they cannot.
TEST_F(GifTest, CodesMadeWhileReadingGiveThePlainBytes) {
    TwoThreads two;
    const int w = 2049, h = 2000;  // above the size for a thread of their own; odd rows
    Picture runs = Noise(w, h, 256, 21);
    for (size_t i = 0; i < runs.pixels.size(); i++)
        if ((i / 53) % 3) runs.pixels[i] = (uchar)((i / 4099) % 5);
    // From the middle on, "16, 1" comes before "0, 0" in a phase (as written),
    // so that the hash changes the codes from there.
    Picture home0 = runs;
    for (size_t i = home0.pixels.size() / 2; i < home0.pixels.size(); i++) {
        size_t k = i % 5000;
        if (k < 2) home0.pixels[i] = k == 0 ? 16 : 1;
        else if (k % 7 < 4) home0.pixels[i] = (uchar)(k % 7 < 2 ? 0 : (k % 13 ? 0 : 32));
    }
    std::vector<uchar> identity(256), swapped = Reversed(256);
    for (int i = 0; i < 256; i++) identity[i] = (uchar)i;
    // The fed picture of home0 as written with the reversed numbering.
    Picture home0Fed = Renumbered(home0, swapped);
    Picture fewUsed = runs;  // 256 colours declared, 100 used: a smaller code size
    for (auto& px : fewUsed.pixels) px %= 100;
    Picture twins = runs;  // two indices of one colour: one in the written picture
    twins.red[7] = twins.red[8], twins.green[7] = twins.green[8], twins.blue[7] = twins.blue[8];
    Picture grey = Noise(w, h, 256, 5);
    for (int i = 0; i < 256; i++) grey.red[i] = grey.green[i] = grey.blue[i] = (uchar)i;
    Picture fewColours = Noise(w, h, 6, 8);
    const MadeCase cases[] = {
        {"same numbering", runs, identity, h, true},
        {"renumbered", runs, swapped, h, true},
        {"the hash takes over halfway", home0, identity, h, true},
        {"the hash takes over halfway, renumbered", home0Fed, swapped, h, true},
        {"grey map", grey, Reversed(256), h, true},
        {"six colours", fewColours, Reversed(6), h, true},
        {"fewer colours used than declared", fewUsed, identity, h, true, 100},
        {"two indices of one colour", twins, swapped, h, true},
        {"read stopped early", runs, swapped, h / 2, false},
        {"noise: more codes than are kept", Noise(w, h, 256, 2), swapped, h, true},
    };
    for (const MadeCase& c : cases) {
        SCOPED_TRACE(c.name);
        Picture written = Renumbered(c.fed, c.order);
        if (c.writtenColours) written.colorCount = c.writtenColours;
        Bytes made = WriteWithCodesMade(c, written, Scratch("made.gif"));
        ASSERT_EQ(Write(written, Scratch("plain.gif")), 0);
        Bytes plain = ReadAll(Scratch("plain.gif"));
        EXPECT_TRUE(made == plain);
    }

    // The made codes are what is written: rows fed that differ from the
    // pixels handed to the writer come back from the file.
    MadeCase differs = {"fed differs", runs, swapped, h, true};
    Picture written = Renumbered(runs, swapped);
    std::fill(written.pixels.begin(), written.pixels.begin() + w * 10, written.pixels[0]);
    Bytes made = WriteWithCodesMade(differs, written, Scratch("made.gif"));
    EXPECT_TRUE(LzwData(made) == ReferenceLzw(Renumbered(runs, swapped).pixels, 8));
}
