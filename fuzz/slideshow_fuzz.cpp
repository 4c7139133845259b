#include <cstdio>
#include <initializer_list>

#include "dialogs/slideshow.h"
#include "fuzz/fuzz_common.h"

// A slide-show list file, read both ways: exactly the names its count
// promises, and every name after the count.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInit();
    for (bool useCount : {true, false}) {
        FILE* f = fopen(FuzzWriteInput(data, size, ".lst"), "rb");
        if (!f) return 0;
        NameList list;
        ReadSlideFile(f, useCount, &list);
        fclose(f);
        FreeNames(&list);
    }
    return 0;
}
