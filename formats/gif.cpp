// GIF reader (87a and 89a, first image) and GIF87a writer.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "formats/bytesource.h"
#include "formats/formats.h"
#include "imageops/parallel.h"
#include "platform/pmdos.h"

// ---------------------------------------------------------------- reading

namespace {

const uchar egaColors[16][3] = {
    {0, 0, 0},       {0, 0, 128},     {0, 128, 0},     {0, 128, 128},
    {128, 0, 0},     {128, 0, 128},   {128, 128, 0},   {200, 200, 200},
    {100, 100, 100}, {100, 100, 255}, {100, 255, 100}, {100, 255, 255},
    {255, 100, 100}, {255, 100, 255}, {255, 255, 100}, {255, 255, 255},
};

const int MaxCodes = 4096;
const int StackLimit = 4096;  // a push beyond this many entries ends decoding
const int RasterPadding = 8;  // zero bytes after the copied data for the bit reader

// The file through the bounded byte source; every read at or past the end
// gives 0.
typedef ByteSource GifFile;

inline int Byte(GifFile* f) {
    int v = ReadByte(f);
    return v < 0 ? 0 : v;
}

inline int Word(GifFile* f) { return (int)ReadLE16(f); }

void SkipSubBlocks(GifFile* f) {
    for (;;) {
        int len = Byte(f);
        if (len == 0 || f->hitEnd) return;
        SkipBytes(f, len);
    }
}

void ReadColorTable(GifFile* f, int count, uchar* red, uchar* green, uchar* blue) {
    for (int i = 0; i < count; i++) {
        red[i] = (uchar)Byte(f);
        green[i] = (uchar)Byte(f);
        blue[i] = (uchar)Byte(f);
    }
}

// Where decoded pixels go: row after row, or the four interlace passes.
struct PixelSink {
    uchar* pixels;
    int width, height;
    bool interlaced;
    int64_t count;  // pixels output so far
    int col, row, pass;
    uchar* rowPtr;
    StatusFn progress;  // progress texts while decoding; null: none
};

const int passStart[4] = {0, 4, 2, 1};
const int passStep[4] = {8, 8, 4, 2};

inline void NextInterlacedRow(PixelSink* s) {
    s->col = 0;
    s->row += passStep[s->pass];
    while (s->row >= s->height && s->pass < 3) {
        s->pass++;
        s->row = passStart[s->pass];
    }
    if (s->row < s->height) s->rowPtr = s->pixels + (int64_t)s->row * s->width;
}

// Stores n pixels taken from the top of the stack downwards.
inline void Emit(PixelSink* s, const uchar* stackTop, int n) {
    if (!s->interlaced) {
        uchar* out = s->pixels + s->count;
        for (int i = 0; i < n; i++) out[i] = stackTop[-i];
        s->count += n;
        return;
    }
    for (int i = 0; i < n; i++) {
        if (s->row < s->height) s->rowPtr[s->col] = stackTop[-i];
        if (++s->col == s->width) NextInterlacedRow(s);
    }
    s->count += n;
}

inline void EmitOne(PixelSink* s, uchar v) { Emit(s, &v, 1); }

// LZW codes, least significant bit first; bits past the data read as 0.
struct CodeReader {
    const uchar* data;  // followed by RasterPadding zero bytes
    int64_t length;
    int64_t bit;
};

inline int ReadCode(CodeReader* r, int width) {
    int64_t at = r->bit >> 3;
    int shift = (int)(r->bit & 7);
    r->bit += width;
    if (at >= r->length) return 0;
    uint32_t v = r->data[at] | (uint32_t)r->data[at + 1] << 8 | (uint32_t)r->data[at + 2] << 16;
    return (int)((v >> shift) & ((1u << width) - 1));
}

// A place for n pixels in a row, or null when they would cross a row end
// of an interlaced picture or land on a row that is dropped.
inline uchar* RunStart(PixelSink* s, int n) {
    if (!s->interlaced) return s->pixels + s->count;
    if (s->row < s->height && s->col + n <= s->width) return s->rowPtr + s->col;
    return nullptr;
}

// Copies n bytes from earlier output; short runs move 16 bytes at once when
// the buffer has room (the bytes past n are rewritten by later strings).
inline void CopyRun(uchar* to, const uchar* from, int n, bool roomFor16) {
    if (n <= 16 && roomFor16) {
        uint64_t a, b;
        memcpy(&a, from, 8);
        memcpy(&b, from + 8, 8);
        memcpy(to, &a, 8);
        memcpy(to + 8, &b, 8);
    } else {
        memcpy(to, from, n);
    }
}

inline void RunDone(PixelSink* s, int n) {
    s->count += n;
    if (s->interlaced && (s->col += n) == s->width) NextInterlacedRow(s);
}

// Decodes into the sink; returns when the picture is complete, the data
// ends (end code), the table is full without a clear code or the stack
// would overflow. Table entries are the codes from the clear code up.
//
// While the codes since the last clear are well formed (a literal after
// the clear, no code beyond the next free one), every entry's string
// length is known and a string is written straight to its place: in a
// picture stored row after row it is a copy of earlier output (an entry is
// the previous string plus the first pixel after it, so it starts where
// that string was output), otherwise the chain is walked from its last
// pixel. Anything else takes the general path through the stack.
inline void DecodeCodes(CodeReader* in, int minSize, int pixelMask, PixelSink* out) {
    uint16_t prefix[MaxCodes] = {};
    uchar suffix[MaxCodes] = {};
    uint16_t length[MaxCodes];
    uint32_t start[MaxCodes];  // where an entry's string was output (rows in order)
    uchar stack[StackLimit + 2];
    const bool linear = !out->interlaced;
    int64_t prevStart = 0;
    const int64_t total = (int64_t)out->width * out->height;
    const int clearCode = 1 << minSize, endCode = clearCode + 1;
    for (int i = 0; i < MaxCodes; i++) length[i] = 1;
    int width = minSize + 1, nextFree = clearCode + 2;
    int prev = 0, firstChar = 0;
    bool wellFormed = false;
    const StatusFn progress = out->progress;
    int64_t step = 0, nextReport = 0;  // report when count reaches nextReport

    int code = ReadCode(in, width);
    if (code == endCode) return;
    do {
        if (code == clearCode) {
            width = minSize + 1;
            nextFree = clearCode + 2;
            code = ReadCode(in, width);
            prev = code;
            wellFormed = code < clearCode;
            firstChar = code & pixelMask;
            prevStart = out->count;
            EmitOne(out, (uchar)firstChar);
        } else {
            if (nextFree >= MaxCodes) return;
            int incoming = code;
            int64_t missing = total - out->count;
            uchar* run = nullptr;
            int n = 0;
            if (wellFormed && code <= nextFree) {
                n = code == nextFree ? length[prev] + 1 : length[code];
                if (n > 0 && n <= missing) run = RunStart(out, n);
            }
            int64_t runStart = out->count;
            int64_t source = code < clearCode ? -1 : code == nextFree ? prevStart : (int64_t)start[code];
            if (run && linear && source >= 0 && source < runStart) {
                // A new entry's string is the previous one plus its own first pixel.
                const uchar* from = out->pixels + source;
                int copied = code == nextFree ? n - 1 : n;
                CopyRun(run, from, copied, runStart + 16 <= total);
                if (copied < n) run[copied] = from[0];
                firstChar = run[0];
                RunDone(out, n);
            } else if (run) {
                int i = n - 1;
                if (code == nextFree) {
                    run[i--] = (uchar)firstChar;
                    code = prev;
                }
                for (; i > 0; i--) {
                    run[i] = suffix[code];
                    code = prefix[code];
                }
                firstChar = code & pixelMask;
                run[0] = (uchar)firstChar;
                RunDone(out, n);
            } else {
                if (code > nextFree) wellFormed = false;
                int sp = 0;
                if (code >= nextFree) {
                    stack[sp++] = (uchar)firstChar;
                    code = prev;
                }
                while (code >= clearCode) {
                    if (sp > StackLimit) return;
                    stack[sp++] = suffix[code];
                    code = prefix[code];
                }
                if (sp > StackLimit) return;
                firstChar = code & pixelMask;
                stack[sp++] = (uchar)firstChar;
                if (sp > missing) sp = (int)missing;
                Emit(out, stack + sp - 1, sp);
            }
            prefix[nextFree] = (uint16_t)prev;
            suffix[nextFree] = (uchar)firstChar;
            length[nextFree] = (uint16_t)(length[prev] + 1);
            start[nextFree] = (uint32_t)prevStart;
            prevStart = runStart;
            prev = incoming;
            nextFree++;
            if (nextFree >= (1 << width) && width < 12) width++;
        }
        code = ReadCode(in, width);
        if (progress && out->count >= nextReport) {
            step = out->count * 20 / total + 1;
            nextReport = (step * total + 19) / 20;
            char text[40];
            snprintf(text, sizeof text, "GIF %d%% read.", (int)(out->count * 100 / total));
            progress(text);
        }
    } while (out->count < total && code != endCode);
}

// Works on local copies, so that the pixel stores cannot alias the
// decoder's state and it stays in registers.
void DecodeLZW(CodeReader* codes, int minSize, int pixelMask, PixelSink* sink) {
    CodeReader reader = *codes;
    PixelSink local = *sink;
    DecodeCodes(&reader, minSize, pixelMask, &local);
    *sink = local;
    // Short copies may have run up to 15 bytes ahead of the last string;
    // pixels that were never decoded stay 0.
    if (!sink->interlaced) {
        int64_t rest = (int64_t)sink->width * sink->height - sink->count;
        memset(sink->pixels + sink->count, 0, rest < 16 ? rest : 16);
    }
}

struct GifLoad {
    GifFile* file;
    uchar* raster;
    uchar* pixels;
    FormatResult* result;
};

uchar* FailGIF(GifLoad* l, const char* text) {
    l->result->Viewer("LoadGIF() - %s", text);
    free(l->raster);
    FreeImageBuffer(l->pixels);
    CloseByteSource(l->file);
    return nullptr;
}

// Copies the data sub-blocks into the raster buffer (capacity: file size
// + 256). Returns the number of bytes copied.
int64_t CopyRaster(GifFile* f, uchar* raster, int64_t capacity, ImageInfo* info) {
    int64_t n = 0;
    for (;;) {
        int len = Byte(f);
        if (len == 0) break;
        if (n + len > capacity) break;  // cannot happen: the data lies within the file
        size_t inFile = ReadBytes(f, raster + n, (size_t)len);
        memset(raster + n + inFile, 0, (size_t)len - inFile);
        n += len;
        if (inFile < (size_t)len) {
            SetInfoText(info->noteLine, "This GIF file seems to be truncated.  Going for it.");
            break;
        }
    }
    return n;
}

void SkipImage(GifFile* f) {
    SkipBytes(f, 8);
    int flags = Byte(f);
    if (flags & 0x80) SkipBytes(f, 3 * (1 << ((flags & 7) + 1)));
    Byte(f);  // code size
    SkipSubBlocks(f);
}

}  // namespace

static uchar* ReadGifFile(const char* path, int* width, int* height, uchar* red, uchar* green, uchar* blue,
                          int* colorCount, ImageInfo* info, const ReadOptions& options, FormatResult& r) {
    GifFile f;
    if (!OpenByteSource(&f, path)) {
        r.Fail(FormatCode::CannotOpen).Viewer(": LoadGIF() - unable to open file '%s'\n", path);
        return nullptr;
    }
    GifLoad l = {&f, nullptr, nullptr, &r};
    int64_t fileSize = f.fileSize;
    SetInfoText(info->fileName, "%s", path);
    // The image data is gathered from its sub-blocks, which lie within the file.
    int64_t capacity = fileSize + 256;
    l.raster = (uchar*)malloc((size_t)(capacity + RasterPadding));
    if (!l.raster) {
        r.Fail(FormatCode::OutOfMemory);
        return FailGIF(&l, "Not enough memory to read gif file");
    }

    char signature[6] = {};
    bool is89;
    if (ReadBytes(&f, signature, 6) == 6 && memcmp(signature, "GIF87a", 6) == 0)
        is89 = false;
    else if (memcmp(signature, "GIF89a", 6) == 0 && !f.hitEnd)
        is89 = true;
    else
        return FailGIF(&l, "Not a GIF file");

    SeekByteSource(&f, 10);
    int screenFlags = Byte(&f);
    Byte(&f);  // background
    int aspect = Byte(&f);
    int count = 1 << ((screenFlags & 7) + 1);
    int pixelMask = count - 1;
    *colorCount = count;
    if (aspect != 0 && !is89) return FailGIF(&l, "corrupt GIF file (screen descriptor)");
    bool globalTable = (screenFlags & 0x80) != 0;
    if (globalTable) {
        ReadColorTable(&f, count, red, green, blue);
    } else {
        for (int i = 0; i < 256; i++) {
            red[i] = egaColors[i % 16][0];
            green[i] = egaColors[i % 16][1];
            blue[i] = egaColors[i % 16][2];
        }
    }

    bool decoded = false;
    int imageWidth = 0, imageHeight = 0;
    for (;;) {
        int64_t at = ByteSourceOffset(&f);
        int type = Byte(&f);
        if (type == '!') {
            int label = Byte(&f);
            if (label == 0x01)
                SetInfoText(info->noteLine, "Plain Text extension found in GIF file.  Ignored.");
            else if (label == 0xF9)
                SetInfoText(info->noteLine, "Graphic Control Extension in GIF file.  Ignored.");
            else if (label != 0xFE && label != 0xFF && label != 0x52)
                SetInfoText(info->noteLine, "Unknown extension in GIF file.  Ignored.");
            SkipSubBlocks(&f);
        } else if (type == ',') {
            if (decoded) {
                SkipImage(&f);
                continue;
            }
            SkipBytes(&f, 4);  // left, top
            imageWidth = Word(&f);
            imageHeight = Word(&f);
            int flags = Byte(&f);
            if (flags & 0x80) {
                // A local table larger than the screen's widens the pixel
                // mask and the colour count: a 256-entry local table under a
                // 2-entry global one keeps all eight bits of each pixel.
                int local = 1 << ((flags & 7) + 1);
                if (local > count) {
                    count = local;
                    pixelMask = count - 1;
                    *colorCount = count;
                }
                ReadColorTable(&f, local, red, green, blue);
            }
            if (!globalTable && !(flags & 0x80))
                SetInfoText(info->noteLine, "No colormap in this GIF file.  Assuming EGA colors.");
            int minSize = Byte(&f);
            int64_t rasterLength = CopyRaster(&f, l.raster, capacity, info);
            memset(l.raster + rasterLength, 0, RasterPadding);
            l.pixels = AllocImageBuffer(imageWidth, imageHeight, 1);
            if (!l.pixels) {
                r.Fail(BufferFailure(imageWidth, imageHeight));
                return FailGIF(&l, "Not enough memory to read gif file");
            }
            PixelSink sink = {l.pixels, imageWidth, imageHeight, (flags & 0x40) != 0, 0, 0, 0, 0, l.pixels, options.progress};
            // Code sizes above 11 leave no room for table entries: such
            // data cannot be decoded and the picture stays blank.
            if (minSize <= 11) {
                CodeReader codes = {l.raster, rasterLength, 0};
                DecodeLZW(&codes, minSize, pixelMask, &sink);
            }
            if (sink.count < (int64_t)imageWidth * imageHeight)
                SetInfoText(info->noteLine, "This GIF file seems to be truncated.  Going for it.");
            decoded = true;
        } else if (type == ';') {
            break;
        } else {
            if (at >= fileSize - 1) break;
            char text[80];
            snprintf(text, sizeof text, "Unknown block type (0x%02x) at offset 0x%x", type, (unsigned)at);
            if (!decoded) return FailGIF(&l, text);
            r.Viewer("Warning %s", text);
            break;
        }
    }
    CloseByteSource(&f);
    free(l.raster);
    l.raster = nullptr;
    if (!decoded) return FailGIF(&l, "no image data found in GIF file");
    SetInfoText(info->formatLine, "GIF%s, (%d bytes)", is89 ? "89" : "87", (int)fileSize);
    *width = imageWidth;
    *height = imageHeight;
    SetInfoText(info->sizeLine, "%d x %d", imageWidth, imageHeight);
    ReverseRows(l.pixels, imageWidth, imageHeight);
    return l.pixels;
}

FormatResult LoadGIF(const char* path, OwnedPicture* p, ImageInfo* info, const ReadOptions& options) {
    FormatResult r;
    Colormap& m = p->colormap;
    uchar* pixels = ReadGifFile(path, &p->width, &p->height, m.red, m.green, m.blue, &p->colorCount, info, options, r);
    TakeReaderPixels(pixels, p, &r);
    return r;
}

// ---------------------------------------------------------------- writing

namespace {

const int HashSize = 5003;
const int HashShift = 4;
const int MaxBits = 12;
const int MaxMaxCode = 1 << MaxBits;

// The codes on their way out, least significant bit first, gathered in a
// large buffer and written as data sub-blocks of 254 bytes (the reference
// encoder's block length) in large writes.
const int BlockBytes = 254;
const size_t PackedCapacity = (size_t)BlockBytes * 4096;  // about 1 MiB between writes

struct Packets {
    FILE* out;
    uchar* bytes;   // PackedCapacity + 8 bytes of packed codes
    size_t length;
    uchar* blocks;  // the sub-blocks being written, a length byte before each
    bool failed;
};

// The packer follows the coder's table through the codes alone: every code
// but a clear adds a string, and the width grows once the next free code
// needs another bit (after the code that was written with the old width).
struct Packer {
    int initBits, width, maxCode, freeCode, clearCode, endCode;
    uint64_t accum;
    int bits;
    Packets* packets;
};

// Writes the full sub-blocks gathered so far, or with last set every byte
// (the last block shorter), and keeps the rest for the next write.
void WriteBlocks(Packets* p, bool last) {
    size_t whole = last ? p->length : p->length / BlockBytes * BlockBytes;
    uchar* to = p->blocks;
    for (size_t at = 0; at < whole; at += BlockBytes) {
        size_t n = whole - at < (size_t)BlockBytes ? whole - at : (size_t)BlockBytes;
        *to++ = (uchar)n;
        memcpy(to, p->bytes + at, n);
        to += n;
    }
    size_t size = (size_t)(to - p->blocks);
    if (size && !p->failed && fwrite(p->blocks, 1, size, p->out) != size) p->failed = true;
    memmove(p->bytes, p->bytes + whole, p->length - whole);
    p->length -= whole;
}

inline void PutCode(Packer* k, Packets* p, int code) {
    k->accum |= (uint64_t)code << k->bits;
    k->bits += k->width;
    if (k->bits >= 32) {
        uint32_t low = (uint32_t)k->accum;
        uchar* at = p->bytes + p->length;
        at[0] = (uchar)low, at[1] = (uchar)(low >> 8), at[2] = (uchar)(low >> 16), at[3] = (uchar)(low >> 24);
        p->length += 4;
        k->accum >>= 32;
        k->bits -= 32;
        if (p->length >= PackedCapacity) WriteBlocks(p, false);
    }
}

// Works on a local copy, so that the state stays in registers.
void PackCodes(Packer* packer, const uint16_t* codes, int n) {
    Packer k = *packer;
    Packets* p = k.packets;
    const int firstCode = k.clearCode + 2;
    for (int i = 0; i < n; i++) {
        int code = codes[i];
        PutCode(&k, p, code);
        if (code == k.clearCode) {  // written at the old width; the next phase starts narrow
            k.width = k.initBits;
            k.maxCode = (1 << k.width) - 1;
            k.freeCode = firstCode;
            continue;
        }
        if (k.freeCode > k.maxCode) {
            k.width++;
            k.maxCode = k.width == MaxBits ? MaxMaxCode : (1 << k.width) - 1;
        }
        if (k.freeCode < MaxMaxCode) k.freeCode++;
    }
    *packer = k;
}

// The end code and the last bits, then everything still gathered.
void PackEnd(Packer* k) {
    Packets* p = k->packets;
    PutCode(k, p, k->endCode);
    while (k->bits > 0) {
        p->bytes[p->length++] = (uchar)(k->accum & 0xFF);
        k->accum >>= 8;
        k->bits -= 8;
    }
    WriteBlocks(p, true);
}

// The coder hands its codes to the packer in chunks; on a large picture
// the packer runs on a thread of its own, so that packing and writing
// overlap the table lookups. The codes and their order are the same
// either way.
const int ChunkCodes = 1 << 15;
const int Chunks = 4;

struct CodePipe {
    std::mutex lock;
    std::condition_variable changed;
    uint16_t* chunk[Chunks] = {};
    int length[Chunks] = {};
    int filled = 0, head = 0, tail = 0;
    bool ending = false;
    std::thread worker;
};

struct CodeSink {
    uint16_t* codes;  // the chunk being filled
    int length;
    Packer* packer;
    CodePipe* pipe;   // null: packed on this thread
};

void PackChunks(CodePipe* pipe, Packer* packer) {
    for (;;) {
        int k;
        {
            std::unique_lock<std::mutex> hold(pipe->lock);
            pipe->changed.wait(hold, [pipe] { return pipe->filled > 0 || pipe->ending; });
            if (pipe->filled == 0) return;
            k = pipe->tail;
        }
        PackCodes(packer, pipe->chunk[k], pipe->length[k]);
        std::lock_guard<std::mutex> hold(pipe->lock);
        pipe->tail = (pipe->tail + 1) % Chunks;
        pipe->filled--;
        pipe->changed.notify_all();
    }
}

// Passes the chunk on and starts the next one.
void HandOff(CodeSink* s) {
    CodePipe* pipe = s->pipe;
    if (!pipe) {
        PackCodes(s->packer, s->codes, s->length);
        s->length = 0;
        return;
    }
    std::unique_lock<std::mutex> hold(pipe->lock);
    pipe->length[pipe->head] = s->length;
    pipe->head = (pipe->head + 1) % Chunks;
    pipe->filled++;
    pipe->changed.notify_all();
    pipe->changed.wait(hold, [pipe] { return pipe->filled < Chunks; });
    s->codes = pipe->chunk[pipe->head];
    s->length = 0;
}

inline void OutputCode(CodeSink* s, int code) {
    s->codes[s->length++] = (uint16_t)code;
    if (s->length == ChunkCodes) HandOff(s);
}

// Packs what is left, lets the packer finish and waits for it.
void FinishCodes(CodeSink* s) {
    CodePipe* pipe = s->pipe;
    if (s->length > 0) HandOff(s);
    if (!pipe) return;
    {
        std::lock_guard<std::mutex> hold(pipe->lock);
        pipe->ending = true;
    }
    pipe->changed.notify_all();
    pipe->worker.join();
}

void FreePipe(CodePipe* pipe) {
    if (!pipe) return;
    for (uint16_t* c : pipe->chunk) free(c);
    delete pipe;
}

// A packer thread for a large picture when the machine has a processor to
// spare; null when it runs on this thread.
CodePipe* StartPipe(int64_t count, Packer* packer) {
    if (ParallelThreads(count) < 2) return nullptr;
    CodePipe* pipe = new (std::nothrow) CodePipe;
    if (!pipe) return nullptr;
    for (uint16_t*& c : pipe->chunk)
        if (!(c = (uint16_t*)malloc(sizeof(uint16_t) * ChunkCodes))) {
            FreePipe(pipe);
            return nullptr;
        }
    try {
        pipe->worker = std::thread(PackChunks, pipe, packer);
    } catch (const std::system_error&) {
        FreePipe(pipe);
        return nullptr;
    }
    return pipe;
}

// The string table of one LZW phase (from one clear code to the next).
// Strings are found through a direct table of the 256 extensions of every
// code, which is exact LZW. The 5003-slot open-addressing hash the file
// format's reference encoder uses differs from exact LZW in one case only:
// the string "code 0, pixel 0" (key 0) stored away from its home slot 0
// ends every later probe chain that reaches it, and the next new string
// overwrites it. Slot 0 is never reached from another home slot (probes
// from slot s visit k*s mod 5003), so that happens only when another key
// with home slot 0 came first. Then the phase goes on with the hash,
// rebuilt from the strings added so far, to keep the same codes.
struct StringTable {
    uint16_t* child;    // MaxMaxCode * 256 entries, 0 = no such string
    int32_t* keys;      // key of each code added in this phase
    int32_t* hash;      // HashSize keys, -1 = empty (hashed mode only)
    uint16_t* codes;    // HashSize codes (hashed mode only)
    bool hashed;        // the phase runs on the hash
    bool slot0Taken;    // a key with home slot 0 has been added
};

inline int ChildIndex(int32_t key) { return (key & (MaxMaxCode - 1)) * 256 + (key >> MaxBits); }

// Finds key in the hash: its slot and true, or the slot where it goes.
inline bool ProbeHash(const StringTable* t, int32_t key, int* slotOut) {
    int slot = ((key >> MaxBits) << HashShift) ^ (key & (MaxMaxCode - 1));
    if (t->hash[slot] == key) {
        *slotOut = slot;
        return true;
    }
    if (t->hash[slot] >= 0) {
        int step = slot == 0 ? 1 : HashSize - slot;
        do {
            slot -= step;
            if (slot < 0) slot += HashSize;
            if (t->hash[slot] == key) {
                *slotOut = slot;
                return true;
            }
        } while (t->hash[slot] > 0);
    }
    *slotOut = slot;
    return false;
}

void SwitchToHash(StringTable* t, int firstCode, int freeCode) {
    for (int i = 0; i < HashSize; i++) t->hash[i] = -1;
    for (int c = firstCode; c < freeCode; c++) {
        int slot;
        ProbeHash(t, t->keys[c], &slot);
        t->hash[slot] = t->keys[c];
        t->codes[slot] = (uint16_t)c;
    }
    t->hashed = true;
}

void ClearTable(StringTable* t, int firstCode, int freeCode) {
    for (int c = firstCode; c < freeCode; c++) t->child[ChildIndex(t->keys[c])] = 0;
    t->hashed = false;
    t->slot0Taken = false;
}

// Adds key as code; the hashed mode needs the slot the lookup ended on.
inline void AddString(StringTable* t, int32_t key, int code, int slot, int firstCode) {
    if (!t->hashed && (((key >> MaxBits) << HashShift) ^ (key & (MaxMaxCode - 1))) == 0) {
        if (!t->slot0Taken) {
            t->slot0Taken = true;
        } else if (key == 0) {
            SwitchToHash(t, firstCode, code);
            ProbeHash(t, key, &slot);
        }
    }
    t->keys[code] = key;
    if (t->hashed) {
        t->hash[slot] = key;
        t->codes[slot] = (uint16_t)code;
        // A string the hash overwrote keeps its child entry; it is
        // no longer found, so the direct table is not used again
        // before the next clear.
    }
    t->child[ChildIndex(key)] = (uint16_t)code;
}

// The coder's state between its two loops.
struct Lzw {
    const uchar* pixels;
    int64_t count;
    const uchar* translate;
    StringTable* table;
    CodeSink* sink;
    int current, freeCode, firstCode, clearCode;
};

// Codes pixels from k on through the direct table, until the end or until
// the phase goes over to the hash; returns where it stopped. The sink's
// chunk and the table stay in locals: a string ends at about every third
// pixel of a photograph.
template <bool Translated>
int64_t EncodeDirect(Lzw* z, int64_t k) {
    const uchar* pixels = z->pixels;
    const uchar* translate = z->translate;
    StringTable* table = z->table;
    uint16_t* child = table->child;
    int32_t* keys = table->keys;
    CodeSink* sink = z->sink;
    uint16_t* codes = sink->codes;
    int length = sink->length;
    const int64_t count = z->count;
    const int firstCode = z->firstCode;
    int current = z->current, freeCode = z->freeCode;
    for (; k < count; k++) {
        int p = Translated ? translate[pixels[k]] : pixels[k];
        int next = child[current * 256 + p];
        if (next) {
            current = next;
            continue;
        }
        codes[length++] = (uint16_t)current;
        if (length == ChunkCodes) {
            sink->length = length;
            HandOff(sink);
            codes = sink->codes;
            length = sink->length;
        }
        int32_t key = (p << MaxBits) + current;
        if (freeCode >= MaxMaxCode) {
            ClearTable(table, firstCode, freeCode);
            freeCode = firstCode;
            sink->length = length;
            OutputCode(sink, z->clearCode);
            codes = sink->codes;
            length = sink->length;
        } else if (((p << HashShift) ^ current) != 0) {  // not home slot 0: nothing for the hash to mimic
            keys[freeCode] = key;
            child[current * 256 + p] = (uint16_t)freeCode++;
        } else {
            AddString(table, key, freeCode++, 0, firstCode);
            if (table->hashed) {
                current = p;
                k++;
                break;
            }
        }
        current = p;
    }
    sink->length = length;
    z->current = current;
    z->freeCode = freeCode;
    return k;
}

// The same through the hash, until the end or the next clear.
template <bool Translated>
int64_t EncodeHashed(Lzw* z, int64_t k) {
    for (; k < z->count; k++) {
        int p = Translated ? z->translate[z->pixels[k]] : z->pixels[k];
        int32_t key = (p << MaxBits) + z->current;
        int slot;
        if (ProbeHash(z->table, key, &slot)) {
            z->current = z->table->codes[slot];
            continue;
        }
        OutputCode(z->sink, z->current);
        z->current = p;
        if (z->freeCode < MaxMaxCode) {
            AddString(z->table, key, z->freeCode++, slot, z->firstCode);
        } else {
            ClearTable(z->table, z->firstCode, z->freeCode);
            z->freeCode = z->firstCode;
            OutputCode(z->sink, z->clearCode);
            return k + 1;
        }
    }
    return k;
}

// Codes the pixels from start on, which begins a phase: at 0 after the
// first clear code, later after the clear code already handed on.
template <bool Translated>
void EncodeAll(Lzw* z, int64_t start) {
    if (start == 0) OutputCode(z->sink, z->clearCode);
    if (start >= z->count) return;
    z->current = Translated ? z->translate[z->pixels[start]] : z->pixels[start];
    for (int64_t k = start + 1; k < z->count;)
        k = z->table->hashed ? EncodeHashed<Translated>(z, k) : EncodeDirect<Translated>(z, k);
    OutputCode(z->sink, z->current);
}

// Codes made beforehand, to be used up to a phase (see GifCodes).
struct MadeCodes {
    const uint16_t* codes;
    int64_t length;    // the codes to hand on (renumbered)
    int64_t resumeAt;  // the pixel the plain coder goes on from; count: none
    int numbering[256];
};

void HandOnMadeCodes(CodeSink* sink, const MadeCodes* made, int clearCode) {
    uint16_t renumber[MaxMaxCode];
    for (int c = 0; c < MaxMaxCode; c++)
        renumber[c] = (uint16_t)(c < clearCode ? (made->numbering[c] < 0 ? 0 : made->numbering[c]) : c);
    for (int64_t i = 0; i < made->length; i++) OutputCode(sink, renumber[made->codes[i]]);
}

// Writes the LZW data of count translated pixels, the first of them from
// codes made beforehand when made is set; false on a write error.
bool EncodePixels(FILE* out, const uchar* pixels, int64_t count, const uchar* translate, int codeSize,
                  const MadeCodes* made = nullptr) {
    StringTable table;
    table.child = (uint16_t*)calloc((size_t)MaxMaxCode * 256, sizeof(uint16_t));
    table.keys = (int32_t*)malloc(sizeof(int32_t) * MaxMaxCode);
    table.hash = (int32_t*)malloc(sizeof(int32_t) * HashSize);
    table.codes = (uint16_t*)malloc(sizeof(uint16_t) * HashSize);
    table.hashed = false;
    table.slot0Taken = false;
    uint16_t* ownChunk = (uint16_t*)malloc(sizeof(uint16_t) * ChunkCodes);
    Packets packets = {out, (uchar*)malloc(PackedCapacity + 8), 0,
                       (uchar*)malloc((PackedCapacity / BlockBytes + 1) * (BlockBytes + 1) + 8), false};
    bool allocated = table.child && table.keys && table.hash && table.codes && ownChunk && packets.bytes && packets.blocks;
    const int clearCode = 1 << codeSize, firstCode = clearCode + 2;
    Packer packer = {codeSize + 1, codeSize + 1, (1 << (codeSize + 1)) - 1, firstCode, clearCode, clearCode + 1, 0, 0,
                     &packets};
    CodePipe* pipe = allocated ? StartPipe(count, &packer) : nullptr;
    if (allocated) {
        CodeSink sink = {pipe ? pipe->chunk[0] : ownChunk, 0, &packer, pipe};
        Lzw z = {pixels, count, translate, &table, &sink, 0, firstCode, firstCode, clearCode};
        int64_t start = 0;
        if (made) {
            HandOnMadeCodes(&sink, made, clearCode);
            start = made->resumeAt;
        }
        bool identity = true;
        for (int i = 0; i < 256; i++) identity = identity && translate[i] == i;
        if (identity)
            EncodeAll<false>(&z, start);
        else
            EncodeAll<true>(&z, start);
        FinishCodes(&sink);
        PackEnd(&packer);
    }
    FreePipe(pipe);
    free(table.child);
    free(table.keys);
    free(table.hash);
    free(table.codes);
    free(ownChunk);
    free(packets.bytes);
    free(packets.blocks);
    return allocated && !packets.failed;
}

// ---- Codes made while a JPEG is decoded
//
// The string choices of LZW depend only on which pixels are equal, so the
// codes of the library's indices are those of the written picture once the
// literal codes (below the clear code) are renumbered, provided the code
// size is the same and no two indices become one colour. The 5003-slot
// hash leaves exact LZW in a phase where a string of home slot 0 comes
// before the string "0, 0" (see StringTable), which depends on the final
// numbering: the coder here runs exact LZW and keeps, per phase, where its
// codes and pixels start and when a string of one index twice ("a, a")
// was added. The made codes are used up to the first phase the hash would
// change; the plain coder goes on from there.

struct PairAdded {
    int32_t phase;
    uint16_t index;
    uint16_t ordinal;  // strings added in the phase before it
};

}  // namespace

struct GifCodes {
    IndexRowSink sink;
    std::mutex lock;
    std::condition_variable changed;
    std::thread worker;
    const uchar** rows = nullptr;  // every row, top first, as they arrive
    int width = 0, height = 0, arrived = 0;
    bool ending = false, complete = false, failed = false;
    uchar red[256], green[256], blue[256];
    int colours = 0, codeSize = 0;
    // The coder's results, read once the worker has finished.
    uint16_t* codes = nullptr;
    int64_t length = 0, capacity = 0, limit = 0;  // limit: a code for every other pixel at most
    std::vector<int64_t> phaseCode;   // index of each phase's clear code
    std::vector<int64_t> phasePixel;  // the pixel each phase's first string starts at
    std::vector<PairAdded> pairs;
    uchar literalUsed[256] = {};
};

namespace {

bool AppendCode(GifCodes* g, int code) {
    if (g->length == g->capacity) {
        // Pictures that hardly compress are left to the plain coder rather
        // than held twice over.
        if (g->capacity >= g->limit) return false;
        int64_t more = std::min(g->capacity ? g->capacity * 2 : (int64_t)1 << 20, g->limit);
        uint16_t* grown = (uint16_t*)realloc(g->codes, sizeof(uint16_t) * more);
        if (!grown) return false;
        g->codes = grown;
        g->capacity = more;
    }
    g->codes[g->length++] = (uint16_t)code;
    return true;
}

// Waits for row y; false once the rows have ended before it.
bool WaitForRow(GifCodes* g, int y) {
    std::unique_lock<std::mutex> hold(g->lock);
    g->changed.wait(hold, [g, y] { return g->arrived > y || g->ending; });
    return g->arrived > y;
}

// Exact LZW over the rows as they arrive, on the worker thread.
void CodeArrivingRows(GifCodes* g) {
    const int clearCode = 1 << g->codeSize, firstCode = clearCode + 2;
    uint16_t* child = (uint16_t*)calloc((size_t)MaxMaxCode * 256, sizeof(uint16_t));
    int32_t* keys = (int32_t*)malloc(sizeof(int32_t) * MaxMaxCode);
    bool ok = child && keys;
    int current = -1, freeCode = firstCode;
    int32_t phase = 0;
    try {
        g->phaseCode.push_back(0);
        g->phasePixel.push_back(0);
        ok = ok && AppendCode(g, clearCode);
        for (int y = 0; ok && WaitForRow(g, y); y++) {
            const uchar* row = g->rows[y];
            int x = 0;
            if (current < 0) current = row[x++];
            for (; x < g->width && ok; x++) {
                int p = row[x];
                int next = child[current * 256 + p];
                if (next) {
                    current = next;
                    continue;
                }
                if (current < clearCode) g->literalUsed[current] = 1;
                ok = AppendCode(g, current);
                if (freeCode >= MaxMaxCode) {
                    for (int c = firstCode; c < freeCode; c++) child[keys[c]] = 0;
                    freeCode = firstCode;
                    phase++;
                    g->phaseCode.push_back(g->length);
                    g->phasePixel.push_back((int64_t)y * g->width + x);
                    ok = ok && AppendCode(g, clearCode);
                } else {
                    if (current == p) g->pairs.push_back({phase, (uint16_t)p, (uint16_t)(freeCode - firstCode)});
                    keys[freeCode] = current * 256 + p;
                    child[current * 256 + p] = (uint16_t)freeCode++;
                }
                current = p;
            }
        }
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    if (ok && current >= 0) {
        if (current < clearCode) g->literalUsed[current] = 1;
        ok = AppendCode(g, current);
    }
    free(child);
    free(keys);
    std::lock_guard<std::mutex> hold(g->lock);
    if (!ok) g->failed = true;
}

bool BeginCodes(void* context, int width, int height, const uchar* red, const uchar* green, const uchar* blue,
                int colours) {
    GifCodes* g = (GifCodes*)context;
    // Small pictures, a single processor: the plain coder after the read.
    if (g->rows || width < 1 || height < 1 || colours < 1 || colours > 256 ||
        ParallelThreads((int64_t)width * height) < 2)
        return false;
    // Two indices of one colour would become one in the written picture.
    for (int i = 0; i < colours; i++)
        for (int j = 0; j < i; j++)
            if (red[i] == red[j] && green[i] == green[j] && blue[i] == blue[j]) return false;
    g->rows = (const uchar**)malloc(sizeof(uchar*) * height);
    if (!g->rows) return false;
    g->width = width, g->height = height, g->colours = colours;
    g->limit = (int64_t)width * height / 2 + 16;
    memcpy(g->red, red, 256), memcpy(g->green, green, 256), memcpy(g->blue, blue, 256);
    int bits = 1;
    while (bits < 8 && (1 << bits) < colours) bits++;
    g->codeSize = bits < 2 ? 2 : bits;
    try {
        g->worker = std::thread(CodeArrivingRows, g);
    } catch (const std::system_error&) {
        free(g->rows);
        g->rows = nullptr;
        return false;
    }
    return true;
}

void TakeRows(void* context, const uchar* const* rows, int count) {
    GifCodes* g = (GifCodes*)context;
    std::lock_guard<std::mutex> hold(g->lock);
    for (int i = 0; i < count && g->arrived < g->height; i++) g->rows[g->arrived++] = rows[i];
    g->changed.notify_all();
}

void EndCodes(void* context, bool complete) {
    GifCodes* g = (GifCodes*)context;
    {
        std::lock_guard<std::mutex> hold(g->lock);
        g->ending = true;
        g->complete = complete && g->arrived == g->height;
    }
    g->changed.notify_all();
    g->worker.join();
}

// The index of each of the library's colours in the merged table, or -1.
// False when a used index has no place or two used indices share one.
bool FinalNumbering(const GifCodes* g, const uchar* mr, const uchar* mg, const uchar* mb, int merged, int* f) {
    bool taken[256] = {};
    for (int i = 0; i < 256; i++) {
        f[i] = -1;
        if (i >= g->colours) continue;
        for (int j = 0; j < merged; j++)
            if (mr[j] == g->red[i] && mg[j] == g->green[i] && mb[j] == g->blue[i]) f[i] = j;
        if (!g->literalUsed[i]) continue;
        if (f[i] < 0 || taken[f[i]]) return false;
        taken[f[i]] = true;
    }
    return true;
}

// The first phase in which the hash would leave exact LZW under the
// numbering f (a string of home slot 0 added before "0, 0"), or the number
// of phases. Replays the adds of each phase that has "0, 0" up to it.
size_t FirstHashedPhase(const GifCodes* g, const int* f) {
    const int clearCode = 1 << g->codeSize, firstCode = clearCode + 2;
    int zero = -1;
    for (int i = 0; i < 256; i++)
        if (f[i] == 0 && g->literalUsed[i]) zero = i;
    if (zero < 0) return g->phaseCode.size();  // no pixel becomes 0: "0, 0" is never added
    uint16_t first[MaxMaxCode];
    for (const PairAdded& pa : g->pairs) {
        if (pa.index != zero) continue;
        int64_t at = g->phaseCode[pa.phase] + 1;  // the phase's first code after its clear
        for (int j = 0; j < pa.ordinal; j++, at++) {
            int cur = g->codes[at], next = g->codes[at + 1];
            first[firstCode + j] = cur < clearCode ? (uint16_t)cur : first[cur];
            int p = next < clearCode ? next : first[next];
            int finalCur = cur < clearCode ? f[cur] : cur;
            if (((f[p] << HashShift) ^ finalCur) == 0) return (size_t)pa.phase;
        }
    }
    return g->phaseCode.size();
}

// How much of the codes made beforehand this picture can use; false: none.
bool UseMadeCodes(const GifCodes* g, int width, int height, int codeSize, const uchar* mr, const uchar* mg,
                  const uchar* mb, int merged, MadeCodes* made) {
    if (!g || !g->complete || g->failed || g->width != width || g->height != height || g->codeSize != codeSize)
        return false;
    // Every colour written is one of the library's indices in use, and no other.
    int used = 0;
    for (int i = 0; i < 256; i++) used += g->literalUsed[i];
    if (used != merged || !FinalNumbering(g, mr, mg, mb, merged, made->numbering)) return false;
    size_t phase = FirstHashedPhase(g, made->numbering);
    if (phase == 0) return false;
    made->codes = g->codes;
    if (phase == g->phaseCode.size()) {
        made->length = g->length;
        made->resumeAt = (int64_t)width * height;
    } else {  // up to and with the clear code that starts the phase
        made->length = g->phaseCode[phase] + 1;
        made->resumeAt = g->phasePixel[phase];
    }
    return true;
}

bool PutWord(FILE* f, int v) {
    uchar b[2] = {(uchar)v, (uchar)(v >> 8)};
    return fwrite(b, 1, 2, f) == 2;
}

}  // namespace

GifCodes* NewGifCodes() {
    GifCodes* g = new (std::nothrow) GifCodes;
    if (g) g->sink = {BeginCodes, TakeRows, EndCodes, g};
    return g;
}

IndexRowSink* GifCodesSink(GifCodes* codes) { return codes ? &codes->sink : nullptr; }

void FreeGifCodes(GifCodes* codes) {
    if (!codes) return;
    if (codes->worker.joinable()) EndCodes(codes, false);
    free(codes->rows);
    free(codes->codes);
    delete codes;
}

static int WriteGifStream(FILE* f, const uchar* pixels, int width, int height, const uchar* red, const uchar* green,
                          const uchar* blue, int colorCount, int colorMode, const GifCodes* codes, FormatResult& r) {
    static const uchar bwRed[2] = {0, 255}, bwGreen[2] = {0, 255}, bwBlue[2] = {0, 255};
    if (colorMode == COLOR_BW) {
        red = bwRed;
        green = bwGreen;
        blue = bwBlue;
        colorCount = 2;
    }
    if (colorCount < 0) colorCount = 0;
    if (colorCount > 256) colorCount = 256;

    // Merge equal colours; the translation table renumbers the pixels.
    uchar mr[256] = {}, mg[256] = {}, mb[256] = {}, translate[256] = {};
    int merged = 0;
    for (int i = 0; i < colorCount; i++) {
        int j = 0;
        while (j < merged && !(mr[j] == red[i] && mg[j] == green[i] && mb[j] == blue[i])) j++;
        if (j == merged) {
            mr[merged] = red[i];
            mg[merged] = green[i];
            mb[merged] = blue[i];
            merged++;
        }
        translate[i] = (uchar)j;
    }
    int bits = 1;
    while (bits < 8 && (1 << bits) < merged) bits++;
    int codeSize = bits < 2 ? 2 : bits;

    if (!f) {
        r.Fail(FormatCode::CannotOpen).Titled("Couldn't open output file.", "GIF Error");
        return 1;
    }
    if (width < 0) width = 0;
    if (height < 0) height = 0;
    bool ok = fwrite("GIF87a", 1, 6, f) == 6 && PutWord(f, width) && PutWord(f, height);
    uchar screen[3] = {(uchar)(0xF0 | (bits - 1)), 0, 0};
    ok = ok && fwrite(screen, 1, 3, f) == 3;
    for (int i = 0; ok && i < (1 << bits); i++) {
        uchar rgb[3] = {mr[i], mg[i], mb[i]};
        ok = fwrite(rgb, 1, 3, f) == 3;
    }
    ok = ok && fputc(',', f) != EOF && PutWord(f, 0) && PutWord(f, 0) && PutWord(f, width) && PutWord(f, height);
    ok = ok && fputc(0, f) != EOF && fputc(codeSize, f) != EOF;

    MadeCodes made;
    bool useMade = colorMode == COLOR_FULL && UseMadeCodes(codes, width, height, codeSize, mr, mg, mb, merged, &made);
    ok = ok && EncodePixels(f, pixels, (int64_t)width * height, translate, codeSize, useMade ? &made : nullptr);
    ok = ok && fputc(0, f) != EOF && fputc(';', f) != EOF;
    if (fflush(f) != 0 || ferror(f)) ok = false;
    if (!ok) {
        r.Viewer("%s", "unable to write GIF file");
        return 1;
    }
    return 0;
}

FormatResult writeGIF(FILE* f, const uchar* pixels, int width, int height, const uchar* red, const uchar* green,
                      const uchar* blue, int colorCount, int colorMode) {
    FormatResult r;
    return WriterResult(WriteGifStream(f, pixels, width, height, red, green, blue, colorCount, colorMode, nullptr, r), r);
}

FormatResult writeGIFWithCodes(FILE* f, const uchar* pixels, int width, int height, const uchar* red,
                               const uchar* green, const uchar* blue, int colorCount, int colorMode,
                               const GifCodes* codes) {
    FormatResult r;
    return WriterResult(WriteGifStream(f, pixels, width, height, red, green, blue, colorCount, colorMode, codes, r), r);
}
