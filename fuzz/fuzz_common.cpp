#include "fuzz/fuzz_common.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "core/settings.h"
#include "platform/pmdos.h"
#include "platform/pmwin.h"

static ULONG QuietBox(PCSZ, PCSZ, ULONG style, void*) {
    // Decline every question (the unknown-type one above all) and accept notices.
    ULONG buttons = style & 0x000F;
    return (buttons == MB_YESNO || buttons == MB_YESNOCANCEL) ? MBID_NO : MBID_OK;
}

void FuzzInit() {
    static bool done = false;
    if (done) return;
    done = true;
    setenv("PIXORAN_MAX_PIXELS", "4000000", 0);
    static PMRESPONDER responder = {QuietBox, nullptr, nullptr, nullptr};
    WinSetResponder(&responder);
    SetDefaultSettings(&settings, &slideSettings);
    settings.showLoadProgress = 0;
}

// The input file of this process, removed when the process exits.
struct InputFile {
    std::string path;
    ~InputFile() {
        if (!path.empty()) unlink(path.c_str());
    }
};

const char* FuzzWriteInput(const uint8_t* data, size_t size, const char* extension) {
    static InputFile input;
    std::string& path = input.path;
    if (path.empty()) {
        const char* dir = getenv("TMPDIR");
        path = std::string(dir ? dir : "/tmp") + "/pixoran-fuzz-" + std::to_string(getpid()) + extension;
    }
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) abort();
    if (size && fwrite(data, 1, size, f) != size) abort();
    fclose(f);
    return path.c_str();
}

// Written after every decode so that the compiler keeps the pixel reads.
volatile unsigned fuzzPixelSum;

void FuzzReader(const uint8_t* data, size_t size, ReaderFn read) {
    FuzzInit();
    const char* path = FuzzWriteInput(data, size, ".img");
    OwnedPicture picture;
    ImageInfo info = {};
    read(path, &picture, &info, ReadOptions());
    if (const uchar* pixels = picture.pixels.get()) {
        // Touch every pixel so that a wrong size shows up under the sanitizers.
        unsigned sum = 0;
        for (int64_t i = 0; i < (int64_t)picture.width * picture.height; i++) sum += pixels[i];
        fuzzPixelSum = sum;
    }
}
