#include "fuzz/fuzz_common.h"

static uchar* Readsunras(const char* path, int* w, int* h, uchar* r, uchar* g, uchar* b, int*, ImageInfo* info, const ReadOptions& o) {
    return LoadSunRaster(path, w, h, r, g, b, info, o);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzReader(data, size, Readsunras);
    return 0;
}
