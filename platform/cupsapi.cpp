/*
 * Opens the CUPS library at run time and fills a table of function pointers, all or nothing. The
 * first call of Cups() or CupsLoadError() runs LoadCupsApi through LoadedOnce. The outcome, table
 * or error text, stays in one static record, so a failed load is not tried again.
 */
#include "platform/cupsapi.h"

#include <dlfcn.h>

#include <mutex>

const char* const CupsLibraryName = "libcups.so.2";

bool LoadCupsApi(const char* library, CupsApi* api, std::string* error) {
    *api = CupsApi();
    void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* e = dlerror();
        *error = e ? e : std::string(library) + ": cannot be loaded";
        return false;
    }
    // Pointers gather in a local table, so *api stays empty when a later function turns out to be
    // missing.
    CupsApi found;
    bool complete = true;
// After the first missing function the remaining lookups are skipped, so the error names that one
// alone.
#define PIXORAN_CUPS_RESOLVE(name)                                                        \
    if (complete) {                                                                       \
        found.name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name));          \
        if (!found.name) {                                                                \
            *error = std::string(library) + ": the function " #name " is missing";      \
            complete = false;                                                             \
        }                                                                                 \
    }
    PIXORAN_CUPS_FUNCTIONS(PIXORAN_CUPS_RESOLVE)
#undef PIXORAN_CUPS_RESOLVE
    if (!complete) {
        dlclose(handle);
        return false;
    }
    // The library stays loaded for the life of the process.
    *api = found;
    return true;
}

namespace {

struct Loaded {
    CupsApi api;
    std::string error;
    bool ok = false;
};

Loaded& LoadedOnce() {
    static Loaded loaded;
    static std::once_flag once;
    std::call_once(once, [] { loaded.ok = LoadCupsApi(CupsLibraryName, &loaded.api, &loaded.error); });
    return loaded;
}

}  // namespace

const CupsApi* Cups() {
    Loaded& l = LoadedOnce();
    return l.ok ? &l.api : nullptr;
}

const std::string& CupsLoadError() { return LoadedOnce().error; }
