#include <string>

#include "core/settings.h"
#include "fuzz/fuzz_common.h"

// The settings file is read from the program's path with ".ini"; the input
// becomes that file, and must never make the reader fail or overrun.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInit();
    std::string ini = FuzzWriteInput(data, size, ".ini");
    std::string program = ini.substr(0, ini.size() - 4) + ".exe";
    int mainY = 0;
    ReadSettings(program.c_str(), true, &mainY);
    return 0;
}
