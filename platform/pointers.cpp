// Pointer and icon resources: the images the program registers by resource
// id, and the handles WinLoadPointer gives out for them.
#include <mutex>
#include <vector>

#include "platform/pm_internal.h"
#include "platform/view.h"

namespace {
// Loaded pointers count from 0x1000 (system pointers are their SPTR_* number).
const HPOINTER LoadedBase = 0x1000;

std::mutex imagesLock;
std::vector<POINTERIMAGE>& Images() {
    static auto* images = new std::vector<POINTERIMAGE>;  // lives to the end of the process
    return *images;
}

bool Registered(ULONG idres) {
    for (const POINTERIMAGE& i : Images())
        if (i.idres == idres) return true;
    return false;
}
}  // namespace

void PmRegisterPointerImages(const POINTERIMAGE* images, ULONG count) {
    std::lock_guard<std::mutex> g(imagesLock);
    for (ULONG i = 0; i < count; i++)
        if (images[i].png && images[i].cb && images[i].size > 0) Images().push_back(images[i]);
}

// Takes no window lock, so the window model may call it with its lock held.
HPOINTER pm::PointerForResource(ULONG idres) {
    std::lock_guard<std::mutex> g(imagesLock);
    return idres && idres < 0x10000 && Registered(idres) ? LoadedBase + idres : 0;
}

HPOINTER WinLoadPointer(HWND hwndDesktop, HMODULE hmod, ULONG idres) {
    (void)hwndDesktop;
    (void)hmod;
    return pm::PointerForResource(idres);
}

LONG PmQueryPointerImages(HPOINTER hptr, POINTERIMAGE* images, LONG max) {
    if (hptr <= LoadedBase) return 0;
    ULONG idres = hptr - LoadedBase;
    std::lock_guard<std::mutex> g(imagesLock);
    LONG n = 0;
    for (const POINTERIMAGE& i : Images()) {
        if (i.idres != idres) continue;
        if (images && n < max) images[n] = i;
        n++;
    }
    return n;
}

HPOINTER PmQueryIcon(HWND hwnd) {
    std::lock_guard<std::mutex> g(pm::lock);
    pm::Window* w = pm::Win(hwnd);
    return w ? w->icon : 0;
}
