// Accelerator tables and the translation of WM_CHAR into WM_COMMAND,
// WM_SYSCOMMAND or WM_HELP. Character entries match the character exactly
// (upper and lower case are separate entries) and ignore Shift unless the
// entry asks for it; virtual-key and scan-code entries match Shift, Ctrl
// and Alt exactly. The focus window's frames are searched from the inside out.
#include "platform/pm_internal.h"

using namespace pm;

namespace {
// Keeps accelerator tables under handles and rewrites a matching key message in place.
// TranslateChar climbs from the message's window through its parents and tries each frame's table,
// while WinTranslateAccel tries the one table it is given. Both go through TranslateWith, where
// the first entry accepted by KeyMatches wins, so order within a table matters. Frames store only
// the handle; the tables and the window list are shared under pm::lock.
std::map<HACCEL, std::vector<ACCEL>>& tables = *new std::map<HACCEL, std::vector<ACCEL>>;
HACCEL nextAccel = 0x200;

bool KeyMatches(const ACCEL& a, USHORT fs, USHORT ch, USHORT vk, UCHAR scan) {
    bool ctrl = fs & KC_CTRL, alt = fs & KC_ALT, shift = fs & KC_SHIFT;
    // Ctrl and Alt must agree for character entries too: a plain 'a' entry does not fire while
    // Ctrl is down.
    if (((a.fs & AF_CONTROL) != 0) != ctrl) return false;
    if (((a.fs & AF_ALT) != 0) != alt) return false;
    if (a.fs & AF_VIRTUALKEY) {
        if (((a.fs & AF_SHIFT) != 0) != shift) return false;
        return (fs & KC_VIRTUALKEY) && vk == a.key;
    }
    if (a.fs & AF_SCANCODE) {
        if (((a.fs & AF_SHIFT) != 0) != shift) return false;
        return (fs & KC_SCANCODE) && scan == a.key;
    }
    if ((a.fs & AF_SHIFT) && !shift) return false;
    return (fs & KC_CHAR) && ch == a.key;
}

// Translates with one table; lock held.
bool TranslateWith(HACCEL h, HWND target, QMSG* q) {
    auto it = tables.find(h);
    if (it == tables.end()) return false;
    // The key's fields are read out first, since a match overwrites mp1 and mp2.
    USHORT fs = SHORT1FROMMP(q->mp1);
    // Releases are skipped, so a keystroke does not give its command a second time on the way up.
    if (fs & KC_KEYUP) return false;
    UCHAR scan = CHAR4FROMMP(q->mp1);
    USHORT ch = SHORT1FROMMP(q->mp2), vk = SHORT2FROMMP(q->mp2);
    for (const ACCEL& a : it->second) {
        if (!KeyMatches(a, fs, ch, vk, scan)) continue;
        // The command goes to the window whose table matched, not to the one that had the key.
        q->hwnd = target;
        q->msg = (a.fs & AF_SYSCOMMAND) ? WM_SYSCOMMAND : (a.fs & AF_HELP) ? WM_HELP : WM_COMMAND;
        q->mp1 = MPFROMSHORT(a.cmd);
        q->mp2 = MPFROM2SHORT(CMDSRC_ACCELERATOR, FALSE);
        return true;
    }
    return false;
}
}  // namespace

namespace pm {
bool TranslateChar(QMSG* q) {
    std::lock_guard<std::mutex> g(pm::lock);
    // A frame without a matching entry does not end the search; its parents are still tried.
    for (Window* w = Win(q->hwnd); w; w = Win(w->parent))
        if (w->kind == K_FRAME && w->accel && TranslateWith(w->accel, w->hwnd, q)) return true;
    return false;
}
}  // namespace pm

HACCEL WinCreateAccelTable(HAB hab, const ACCEL* keys, ULONG count) {
    (void)hab;
    if (!keys && count) return 0;
    std::lock_guard<std::mutex> g(pm::lock);
    HACCEL h = nextAccel++;
    tables[h] = std::vector<ACCEL>(keys, keys + count);
    return h;
}

HACCEL WinLoadAccelTable(HAB hab, HMODULE hmod, ULONG idAccelTable) {
    (void)hmod;
    const ACCELTABLEDEF* d = FindAccelTable(idAccelTable);
    // WinCreateAccelTable takes pm::lock itself, so it must not be held here.
    return d ? WinCreateAccelTable(hab, d->keys, d->count) : 0;
}

BOOL WinSetAccelTable(HAB hab, HACCEL haccel, HWND hwndFrame) {
    (void)hab;
    EnterLayer();
    {
        std::lock_guard<std::mutex> g(pm::lock);
        // Handle 0 passes unchecked and detaches the frame's table.
        if (haccel && !tables.count(haccel)) return FALSE;
        Window* w = Win(hwndFrame);
        if (!w) return FALSE;
        w->accel = haccel;
    }
    // Runs after the inner block has released pm::lock, a mutex that cannot be taken twice by one
    // thread.
    ViewChanged(hwndFrame, PMV_ACCEL);
    return TRUE;
}

HACCEL WinQueryAccelTable(HAB hab, HWND hwndFrame) {
    (void)hab;
    std::lock_guard<std::mutex> g(pm::lock);
    Window* w = Win(hwndFrame);
    return w ? w->accel : 0;
}

BOOL WinDestroyAccelTable(HACCEL haccel) {
    std::lock_guard<std::mutex> g(pm::lock);
    if (!tables.erase(haccel)) return FALSE;
    // Several frames may share a table, so each one still holding the handle is reset to 0.
    for (auto& [h, w] : windows)
        if (w->accel == haccel) w->accel = 0;
    return TRUE;
}

BOOL WinTranslateAccel(HAB hab, HWND hwnd, HACCEL haccel, PQMSG pqmsg) {
    (void)hab;
    if (!pqmsg || pqmsg->msg != WM_CHAR) return FALSE;
    std::lock_guard<std::mutex> g(pm::lock);
    return TranslateWith(haccel, hwnd, pqmsg);
}
