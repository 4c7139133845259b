// The clipboard: one bitmap and one palette, owned by the clipboard once
// set. The view mirrors it onto the desktop clipboard when it is closed
// after a change, and brings in what other programs copied when it opens.
#include <condition_variable>
#include <mutex>
#include "platform/gpi_internal.h"
#include "platform/pmdos.h"

namespace {

std::mutex clipLock;
std::condition_variable clipFree;
bool isOpen = false;
TID opener = 0;
bool changed = false;    // set since the clipboard was opened
bool emptied = false;    // the first set of an opening replaces everything
HBITMAP clipBitmap = 0;
HPAL clipPalette = 0;
gpi::CLIPHOOKS hooks{};

void DropBitmap() {
    if (clipBitmap) GpiDeleteBitmap(clipBitmap);
    clipBitmap = 0;
}
void DropPalette() {
    if (clipPalette) GpiDeletePalette(clipPalette);
    clipPalette = 0;
}

bool OpenedBySelf() { return isOpen && opener == DosQueryThreadId(); }

}  // namespace

namespace gpi {
void SetClipboardHooks(const CLIPHOOKS* h) {
    std::lock_guard<std::mutex> g(clipLock);
    hooks = h ? *h : CLIPHOOKS{};
}
}  // namespace gpi

BOOL WinOpenClipbrd(HAB) {
    gpi::CLIPHOOKS h;
    {
        std::unique_lock<std::mutex> lk(clipLock);
        if (OpenedBySelf()) return TRUE;
        clipFree.wait(lk, [] { return !isOpen; });
        isOpen = true;
        opener = DosQueryThreadId();
        changed = false;
        emptied = false;
        h = hooks;
    }
    HBITMAP fetched = 0;
    if (h.fetch && h.fetch(&fetched)) {
        std::lock_guard<std::mutex> g(clipLock);
        DropBitmap();
        DropPalette();
        clipBitmap = fetched;
    }
    return TRUE;
}

BOOL WinCloseClipbrd(HAB) {
    HBITMAP bmp;
    HPAL pal;
    bool publish;
    gpi::CLIPHOOKS h;
    {
        std::lock_guard<std::mutex> g(clipLock);
        if (!OpenedBySelf()) return FALSE;
        publish = changed;
        bmp = clipBitmap;
        pal = clipPalette;
        h = hooks;
    }
    if (publish && h.publish) h.publish(bmp, pal);
    {
        std::lock_guard<std::mutex> g(clipLock);
        isOpen = false;
        opener = 0;
    }
    clipFree.notify_all();
    return TRUE;
}

BOOL WinEmptyClipbrd(HAB) {
    std::lock_guard<std::mutex> g(clipLock);
    if (!OpenedBySelf()) return FALSE;
    DropBitmap();
    DropPalette();
    changed = emptied = true;
    return TRUE;
}

// A program that sets data without emptying the clipboard first still
// replaces what was there: a palette left from an earlier copy must not
// travel with a new bitmap.
BOOL WinSetClipbrdData(HAB, ULONG ulData, ULONG fmt, ULONG) {
    if (fmt == CF_BITMAP) {
        gpi::Guard gg(gpi::lock);
        if (ulData && !gpi::FindBitmap((HBITMAP)ulData)) return FALSE;
    } else if (fmt == CF_PALETTE) {
        gpi::Guard gg(gpi::lock);
        if (ulData && !gpi::FindPalette((HPAL)ulData)) return FALSE;
    } else {
        return FALSE;
    }
    std::lock_guard<std::mutex> g(clipLock);
    if (!OpenedBySelf()) return FALSE;
    if (!emptied) {
        if (clipBitmap != (HBITMAP)ulData || fmt != CF_BITMAP) DropBitmap();
        if (clipPalette != (HPAL)ulData || fmt != CF_PALETTE) DropPalette();
        emptied = true;
    }
    if (fmt == CF_BITMAP) {
        if (clipBitmap != (HBITMAP)ulData) DropBitmap();
        clipBitmap = (HBITMAP)ulData;
    } else {
        if (clipPalette != (HPAL)ulData) DropPalette();
        clipPalette = (HPAL)ulData;
    }
    changed = true;
    return TRUE;
}

ULONG WinQueryClipbrdData(HAB, ULONG fmt) {
    std::lock_guard<std::mutex> g(clipLock);
    if (fmt == CF_BITMAP) return clipBitmap;
    if (fmt == CF_PALETTE) return clipPalette;
    return 0;
}

BOOL WinQueryClipbrdFmtInfo(HAB, ULONG fmt, PULONG prgfFmtInfo) {
    std::lock_guard<std::mutex> g(clipLock);
    bool have = (fmt == CF_BITMAP && clipBitmap) || (fmt == CF_PALETTE && clipPalette);
    if (have && prgfFmtInfo) *prgfFmtInfo = CFI_HANDLE;
    return have;
}
