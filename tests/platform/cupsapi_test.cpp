// Opening the CUPS library by name: the whole table or nothing, with the
// loader's reason.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/cupsapi.h"

namespace {

// Loads CUPS through LoadCupsApi with one library that provides the functions, one that cannot be
// opened and one that opens but lacks cupsAddOption. It then calls through the loaded table to
// show that the pointers work.
TEST(CupsApi, ResolvesEveryFunctionOrNone) {
    struct Case {
        const char* library;
        bool loads;
        const char* error;  // part of the message when it does not load
    } cases[] = {
        {CupsLibraryName, true, ""},
        {"libpixoran-missing.so.9", false, "libpixoran-missing.so.9"},
        {"libz.so.1", false, "libz.so.1: the function cupsAddOption is missing"},
    };
    for (const Case& c : cases) {
        CupsApi api;
        std::string error;
        EXPECT_EQ(LoadCupsApi(c.library, &api, &error), c.loads) << c.library << ": " << error;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.library << ": " << error;
        const CupsApi none;
        if (!c.loads) {
            // Comparing with a fresh table catches pointers left behind by a load that stopped
            // partway.
            EXPECT_EQ(memcmp(&api, &none, sizeof api), 0) << c.library << ": a partial table";
        }
    }
    CupsApi api;
    std::string error;
    ASSERT_TRUE(LoadCupsApi(CupsLibraryName, &api, &error));
#define EXPECT_RESOLVED(name) EXPECT_NE(api.name, nullptr) << #name;
    PIXORAN_CUPS_FUNCTIONS(EXPECT_RESOLVED)
#undef EXPECT_RESOLVED
    cups_option_t* options = nullptr;
    // cupsAddOption returns the new option count and allocates the array through options, so
    // cupsFreeOptions needs both.
    int n = api.cupsAddOption("media", "A4", 0, &options);
    EXPECT_STREQ(api.cupsGetOption("media", n, options), "A4");
    api.cupsFreeOptions(n, options);
}

}  // namespace
