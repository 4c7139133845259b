// Text formatting into fixed fields and the picture buffers.
#include "picture/picture.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/pmdos.h"

// Formats text into bounded fields and hands out the memory pictures live in. AllocImageBuffer
// puts each request through ImageSizeAllowed, which asks ImagePixelLimit afresh, so a changed
// environment value counts from the next allocation. Blocks come from DosAllocMem and must go back
// through FreeImageBuffer.
int FormatInto(char* dst, size_t size, const char* pattern, ...) {
    if (!dst || size == 0) return 0;
    va_list args;
    va_start(args, pattern);
    int n = vsnprintf(dst, size, pattern, args);
    va_end(args);
    if (n < 0) {
        dst[0] = '\0';
        return 0;
    }
    // vsnprintf returns the uncut length; 25 characters for a 20-byte field are reported as the 19
    // stored.
    return (size_t)n < size ? n : (int)(size - 1);
}

// ---- Image buffers

static const int64_t DefaultPixelLimit = 178956970;  // 0xFFFFFFFF / 24
static const int64_t MaxSide = 65535;

int64_t ImagePixelLimit() {
    const char* env = getenv("PIXORAN_MAX_PIXELS");
    if (env && *env) {
        char* end = nullptr;
        long long v = strtoll(env, &end, 10);
        // The whole string must be a positive number: "5000x" stops at the x and the default
        // applies.
        if (end && *end == '\0' && v > 0) return v;
    }
    return DefaultPixelLimit;
}

bool ImageSizeAllowed(int64_t width, int64_t height) {
    if (width < 1 || height < 1 || width > MaxSide || height > MaxSide) return false;
    return width * height <= ImagePixelLimit();
}

uchar* AllocImageBuffer(int64_t width, int64_t height, int64_t bytesPerPixel) {
    if (bytesPerPixel < 1 || bytesPerPixel > 16 || !ImageSizeAllowed(width, height)) return nullptr;
    int64_t bytes = width * height * bytesPerPixel;
    // Reached only with a raised limit: 178,956,970 pixels at 16 bytes are 2,863,311,520.
    if (bytes > (int64_t)0xFFFFFFFFu) return nullptr;  // DosAllocMem takes 32 bits
    PVOID p = nullptr;
    if (DosAllocMem(&p, (ULONG)bytes, PAG_COMMIT | PAG_READ | PAG_WRITE) != NO_ERROR) return nullptr;
    return (uchar*)p;
}

void FreeImageBuffer(void* p) {
    if (p) DosFreeMem(p);
}

const char* BaseName(const char* path) {
    const char* slash = strrchr(path, '\\');
    return slash ? slash + 1 : path;
}
