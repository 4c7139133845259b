/*
 * Feeds each fuzz input to LoadSunRaster through a scratch file.
 */
#include "fuzz/fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzReader(data, size, LoadSunRaster);
    return 0;
}
