// The help manager: help tables registered by the program, help instances
// reading a library of our own text format, and the panel lookup behind
// WM_HELP and the HM_* messages.
#include <sys/stat.h>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include "platform/help_internal.h"
#include "platform/pmdos.h"
#include "platform/pmwin.h"

namespace help {

// Turns a program's help requests into panels shown by the view. Creating an instance parses a
// library into panels and files them under an object window; associating it with an application
// window lets a request climb from any window through owners and parents to that instance. Help
// messages and item lookups then end in one routine that checks the panel, records it as shown and
// calls the hook. One non-recursive mutex guards the maps and the hook pointer, and it is released
// before the hook or the window model is called.
struct Instance {
    std::string title;
    std::vector<Panel> panels;
    // Id of a registered help table; stays 0 when phtHelpTable did not carry an id.
    ULONG table = 0;
    // Panel last asked for, 0 after hiding. The parser refuses id 0, so the two cannot be
    // confused.
    ULONG shown = 0;
};

static std::mutex helpLock;
static std::map<ULONG, std::vector<HELPTABLEITEM>> tables;
static std::map<ULONG, std::vector<HELPSUBITEM>> subtables;
// Owns its Instance objects, which WinDestroyHelpInstance deletes, so a pointer taken from here is
// good only while helpLock is held.
static std::map<HWND, Instance*> instances;
static std::map<HWND, HWND> associations;  // application window -> instance
static PFNSHOWHELP showHook = nullptr;

void SetShowHook(PFNSHOWHELP fn) {
    std::lock_guard<std::mutex> g(helpLock);
    showHook = fn;
}

// Trailing blanks go too, so a line holding only spaces becomes empty and ends a paragraph in
// ParseLibrary.
static std::string StripCR(std::string s) {
    while (!s.empty() && (s.back() == '\r' || s.back() == ' ' || s.back() == '\t')) s.pop_back();
    return s;
}

// Works line by line: the header first, then each .panel line opens a panel that takes the index
// entries and text after it. On failure *error is set and panels read before the bad line stay in
// the vector; on success *error is left untouched.
BOOL ParseLibrary(const std::string& text, std::vector<Panel>& panels, ULONG* error) {
    panels.clear();
    size_t pos = 0;
    bool first = true;
    Panel* cur = nullptr;
    std::string para;
    auto endPara = [&]() {
        if (cur && !para.empty()) cur->paragraphs.push_back(para);
        para.clear();
    };
    // The <= gives an empty text one turn, in which the header check rejects it. A last line
    // without a newline sets pos to size + 1, which ends the loop.
    while (pos <= text.size()) {
        size_t nl = text.find('\n', pos);
        std::string line = StripCR(text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos));
        pos = nl == std::string::npos ? text.size() + 1 : nl + 1;
        if (first) {
            first = false;
            if (line != "PIXORAN-HELP 1") { *error = HMERR_INVALID_LIB_FILE; return FALSE; }
            continue;
        }
        if (line.rfind(".panel ", 0) == 0) {
            // The open paragraph must be stored before push_back, which can move the panels and
            // leave cur dangling; cur is taken anew afterwards.
            endPara();
            char* end = nullptr;
            const char* num = line.c_str() + 7;
            unsigned long id = strtoul(num, &end, 10);
            // ".panel 120 Opening a file" gives id 120 and the title "Opening a file". Ids stop at
            // 65535 because HM_DISPLAY_HELP carries them in 16 bits, and 0 is kept to mean no
            // panel.
            if (end == num || id == 0 || id > 65535) { *error = HMERR_INVALID_LIB_FILE; return FALSE; }
            while (*end == ' ' || *end == '\t') end++;
            panels.push_back(Panel{});
            cur = &panels.back();
            cur->id = (ULONG)id;
            cur->title = end;
        } else if (line.rfind(".index ", 0) == 0) {
            if (!cur) { *error = HMERR_INVALID_LIB_FILE; return FALSE; }
            cur->index.push_back(line.substr(7));
        } else if (line.empty()) {
            endPara();
        } else if (cur) {
            para += para.empty() ? line : "\n" + line;  // lists and tables keep their lines
        }
    }
    endPara();
    if (first) { *error = HMERR_INVALID_LIB_FILE; return FALSE; }
    return TRUE;
}

static bool ReadFile(const std::string& path, std::string& out) {
    struct stat st;
    // Only regular files of up to 16 MiB are read, so a directory with a matching name does not
    // end the search.
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > (16 << 20)) return false;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return false;
    out.resize((size_t)st.st_size);
    size_t n = fread(out.data(), 1, out.size(), f);
    fclose(f);
    // Trims the buffer to what was really read, in case the file shrank after stat or the read
    // stopped early.
    out.resize(n);
    return true;
}

// A name with a directory is taken as it is; a bare name is looked for in
// the installed program's data folder, beside the program, in the current
// directory and along HELP.
static bool FindLibrary(const char* name, std::string& text) {
    std::string n = name;
    bool hasDir = n.find('\\') != std::string::npos || n.find('/') != std::string::npos || n.find(':') != std::string::npos;
    if (hasDir) {
        // Names with a backslash or a colon are converted; a name with only forward slashes is
        // already usable.
        std::string p = n.find('\\') != std::string::npos || n.find(':') != std::string::npos ? DosPathToPosix(name) : n;
        return ReadFile(p, text);
    }
    std::vector<std::string> dirs;
    std::string prog = DosPathToPosix(DosProgramPath().c_str());
    std::string data = ProgramDataDirectory(prog);
    if (!data.empty()) dirs.push_back(data);
    size_t slash = prog.rfind('/');
    if (slash != std::string::npos) dirs.push_back(prog.substr(0, slash));
    dirs.push_back(".");
    if (const char* env = getenv("HELP")) {
        std::string e = env;
        size_t start = 0;
        for (;;) {
            // Both separators count, so "a;b:c" yields three directories; empty entries are
            // dropped.
            size_t sep = e.find_first_of(";:", start);
            std::string d = e.substr(start, sep == std::string::npos ? std::string::npos : sep - start);
            if (!d.empty()) dirs.push_back(d);
            if (sep == std::string::npos) break;
            start = sep + 1;
        }
    }
    // The first directory with a readable file wins, so the order of the pushes above is the
    // search order.
    for (auto& d : dirs)
        if (ReadFile(d + "/" + n, text)) return true;
    return false;
}

BOOL InstancePanels(HWND hwndHelp, std::vector<Panel>& panels, std::string& title) {
    std::lock_guard<std::mutex> g(helpLock);
    auto it = instances.find(hwndHelp);
    if (it == instances.end()) return FALSE;
    panels = it->second->panels;
    title = it->second->title;
    return TRUE;
}

// Shows a panel (or the contents or index); 0 on success, else an HMERR_*.
static ULONG Show(HWND hwndHelp, ShowMode mode, ULONG panel) {
    PFNSHOWHELP hook;
    {
        std::lock_guard<std::mutex> g(helpLock);
        auto it = instances.find(hwndHelp);
        if (it == instances.end()) return HMERR_INVALID_HELP_INSTANCE_HDL;
        Instance* in = it->second;
        // An instance whose library failed to load has no panels: every request but hiding is
        // refused.
        if (in->panels.empty() && mode != SHOW_HIDE) return HMERR_HELPITEM_NOT_FOUND;
        if (mode == SHOW_PANEL) {
            bool found = false;
            for (auto& p : in->panels) found = found || p.id == panel;
            if (!found) return HMERR_HELPITEM_NOT_FOUND;
            in->shown = panel;
        } else if (mode == SHOW_HIDE) {
            in->shown = 0;
        } else {
            // Contents and index record the first panel of the library as shown and pass its id to
            // the hook.
            in->shown = panel = in->panels.front().id;
        }
        // Copied under the lock and called after it is released, so the hook can call
        // InstancePanels without deadlocking.
        hook = showHook;
    }
    if (hook) hook(hwndHelp, mode, panel);
    return 0;
}

// Needs helpLock held. The first table entry for the window decides: a match in its subtable gives
// the item's panel, and an item not listed there falls back to the window's extended help panel. 0
// means the table or window is unknown.
static ULONG PanelFor(ULONG table, ULONG idWindow, ULONG idItem) {
    auto t = tables.find(table);
    if (t == tables.end()) return 0;
    for (auto& item : t->second) {
        if (item.idWindow != idWindow) continue;
        auto s = subtables.find(item.idSubtable);
        if (s != subtables.end())
            for (auto& sub : s->second)
                if (sub.idItem == idItem) return sub.idPanel;
        return item.idExtPanel;
    }
    return 0;
}

static ULONG ExtPanelFor(ULONG table, ULONG idWindow) {
    auto t = tables.find(table);
    if (t == tables.end()) return 0;
    for (auto& item : t->second)
        if (item.idWindow == idWindow) return item.idExtPanel;
    return 0;
}

// Several windows may share an instance; the first in the map's key order is returned, 0 when
// there is none.
static HWND FirstApp(HWND hwndHelp) {
    std::lock_guard<std::mutex> g(helpLock);
    for (auto& [app, h] : associations)
        if (h == hwndHelp) return app;
    return 0;
}

static MRESULT EXPENTRY InstanceProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case HM_DISPLAY_HELP:
        // Panels are found by id alone, so a request by name reports that nothing was found.
        if (LONGFROMMP(mp2) == HM_PANELNAME) return MRFROMLONG(HMERR_HELPITEM_NOT_FOUND);
        return MRFROMLONG(Show(hwnd, SHOW_PANEL, SHORT1FROMMP(mp1)));
    case HM_HELP_CONTENTS:
        return MRFROMLONG(Show(hwnd, SHOW_CONTENTS, 0));
    case HM_HELP_INDEX:
        return MRFROMLONG(Show(hwnd, SHOW_INDEX, 0));
    case HM_DISMISS_WINDOW:
        return MRFROMLONG(Show(hwnd, SHOW_HIDE, 0));
    case HM_KEYS_HELP: {
        HWND app = FirstApp(hwnd);
        // The application itself names its keys panel, and 0 means it has none. FirstApp has
        // released helpLock by now, so the application may call help functions while it answers.
        ULONG panel = app ? SHORT1FROMMR(WinSendMsg(app, HM_QUERY_KEYS_HELP, MPVOID, MPVOID)) : 0;
        return MRFROMLONG(panel ? Show(hwnd, SHOW_PANEL, panel) : HMERR_HELPITEM_NOT_FOUND);
    }
    case HM_EXT_HELP: {
        HWND app = FirstApp(hwnd);
        ULONG panel = 0;
        // The window model is asked before helpLock is taken; the id is then matched against
        // idWindow in the help table.
        USHORT appId = app ? WinQueryWindowUShort(app, QWS_ID) : 0;
        {
            std::lock_guard<std::mutex> g(helpLock);
            auto it = instances.find(hwnd);
            if (it != instances.end() && app) panel = ExtPanelFor(it->second->table, appId);
        }
        return MRFROMLONG(panel ? Show(hwnd, SHOW_PANEL, panel) : HMERR_HELPITEM_NOT_FOUND);
    }
    case HM_SET_HELP_WINDOW_TITLE: {
        std::lock_guard<std::mutex> g(helpLock);
        auto it = instances.find(hwnd);
        if (it != instances.end() && mp1) it->second->title = (const char*)mp1;
        return MRFROMLONG(0);
    }
    default:
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

}  // namespace help

using namespace help;

void WinRegisterHelpTable(ULONG id, const HELPTABLEITEM* items, ULONG n) {
    std::lock_guard<std::mutex> g(helpLock);
    // Copies the items and replaces any table registered earlier under the same id.
    tables[id].assign(items, items + n);
}

void WinRegisterHelpSubtable(ULONG id, const HELPSUBITEM* items, ULONG n) {
    std::lock_guard<std::mutex> g(helpLock);
    subtables[id].assign(items, items + n);
}

// A missing or malformed library does not stop creation: the caller still gets a window handle,
// and ulReturnCode tells what went wrong. 0 is returned only without phinit or when the window
// cannot be made.
HWND WinCreateHelpInstance(HAB hab, PHELPINIT phinit) {
    if (!phinit) return 0;
    phinit->ulReturnCode = 0;
    auto* in = new Instance;
    in->title = phinit->pszHelpWindowTitle ? phinit->pszHelpWindowTitle : "Help";
    uintptr_t t = (uintptr_t)phinit->phtHelpTable;
    // A value whose low 32 bits start with 0xFFFF is a table id rather than a pointer: 0xFFFF0064
    // selects table 100.
    if ((t & 0xFFFF0000u) == 0xFFFF0000u) in->table = (ULONG)(t & 0xFFFF);
    std::string text;
    if (!phinit->pszHelpLibraryName || !FindLibrary(phinit->pszHelpLibraryName, text)) {
        phinit->ulReturnCode = HMERR_OPEN_LIB_FILE;
    } else {
        ULONG err = 0;
        if (!ParseLibrary(text, in->panels, &err)) phinit->ulReturnCode = err;
    }
    WinRegisterClass(hab, "PixoranHelpInstance", InstanceProc, 0, 0);
    HWND hwnd = WinCreateWindow(HWND_OBJECT, "PixoranHelpInstance", in->title.c_str(), 0, 0, 0, 0, 0, 0,
                                HWND_BOTTOM, 0, nullptr, nullptr);
    if (!hwnd) {
        // The instance is not in the map yet, so nothing else would free it.
        delete in;
        return 0;
    }
    std::lock_guard<std::mutex> g(helpLock);
    instances[hwnd] = in;
    return hwnd;
}

BOOL WinDestroyHelpInstance(HWND hwndHelpInstance) {
    PFNSHOWHELP hook;
    {
        std::lock_guard<std::mutex> g(helpLock);
        auto it = instances.find(hwndHelpInstance);
        if (it == instances.end()) return FALSE;
        delete it->second;
        instances.erase(it);
        // erase returns the next entry; stepping on from an erased iterator would be invalid.
        for (auto a = associations.begin(); a != associations.end();)
            a = a->second == hwndHelpInstance ? associations.erase(a) : std::next(a);
        hook = showHook;
    }
    // By now the handle is out of the map, so InstancePanels fails for it while the view hides its
    // window.
    if (hook) hook(hwndHelpInstance, SHOW_HIDE, 0);
    WinDestroyWindow(hwndHelpInstance);
    return TRUE;
}

BOOL WinAssociateHelpInstance(HWND hwndHelpInstance, HWND hwndApp) {
    if (!hwndApp) return FALSE;
    std::lock_guard<std::mutex> g(helpLock);
    // A zero instance removes the association, and TRUE then means there was one to remove.
    if (!hwndHelpInstance) return associations.erase(hwndApp) ? TRUE : FALSE;
    if (!instances.count(hwndHelpInstance)) return FALSE;
    associations[hwndApp] = hwndHelpInstance;
    return TRUE;
}

// Tries the window itself, then climbs, preferring the owner to the parent, until it meets an
// association, the desktop or the object window. The limit of 64 steps ends the walk even if the
// links form a loop.
HWND WinQueryHelpInstance(HWND hwndApp) {
    for (int depth = 0; hwndApp && depth < 64; depth++) {
        {
            std::lock_guard<std::mutex> g(helpLock);
            auto it = associations.find(hwndApp);
            if (it != associations.end()) return it->second;
        }
        HWND owner = WinQueryWindow(hwndApp, QW_OWNER);
        hwndApp = owner ? owner : WinQueryWindow(hwndApp, QW_PARENT);
        if (hwndApp == HWND_DESKTOP || hwndApp == HWND_OBJECT) break;
    }
    return 0;
}

// Returns the id of the panel shown, or 0 when there is no instance, no table entry, or the
// library lacks the panel.
ULONG WinHelpForItem(HWND hwndApp, ULONG idWindow, ULONG idItem) {
    HWND h = WinQueryHelpInstance(hwndApp);
    if (!h) return 0;
    ULONG panel;
    {
        std::lock_guard<std::mutex> g(helpLock);
        auto it = instances.find(h);
        if (it == instances.end()) return 0;
        panel = PanelFor(it->second->table, idWindow, idItem);
    }
    return panel && Show(h, SHOW_PANEL, panel) == 0 ? panel : 0;
}

ULONG PmHelpShownPanel(HWND hwndHelpInstance) {
    std::lock_guard<std::mutex> g(helpLock);
    auto it = instances.find(hwndHelpInstance);
    return it == instances.end() ? 0 : it->second->shown;
}

BOOL PmHelpPanelTitle(HWND hwndHelpInstance, ULONG idPanel, PSZ pszTitle, ULONG cbTitle) {
    std::lock_guard<std::mutex> g(helpLock);
    auto it = instances.find(hwndHelpInstance);
    if (it == instances.end() || !pszTitle || !cbTitle) return FALSE;
    for (auto& p : it->second->panels)
        if (p.id == idPanel) {
            // A title too long for the buffer is cut to cbTitle - 1 characters plus the
            // terminator, and the call still succeeds.
            snprintf(pszTitle, cbTitle, "%s", p.title.c_str());
            return TRUE;
        }
    return FALSE;
}
