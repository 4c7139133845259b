/*
 * Feeds each fuzz input to LoadXBM through a scratch file; the wrapper drops the read options.
 */
#include "fuzz/fuzz_common.h"

static uchar* Readxbm(const char* path, int* w, int* h, uchar* r, uchar* g, uchar* b, int*, ImageInfo* info, const ReadOptions&) {
    return LoadXBM(path, w, h, r, g, b, info);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzReader(data, size, Readxbm);
    return 0;
}
