// Menus: menu windows with their items, submenus as menu windows of their
// own, the system menu and the min/max buttons of frames, menus loaded
// from registered templates, popup menus.
#include <cstring>
#include "platform/pm_internal.h"

using namespace pm;

namespace pm {

// Callers hold pm::lock, since the search takes none itself. One level is searched completely
// before any submenu, so an id in the menu itself wins over the same id deeper down, and among
// duplicates such as separators with id 0 the first is found. inMenu receives the menu that really
// holds the item, which may be a submenu, and index counts within that menu. Neither is written
// when the result is false.
bool FindMenuItem(HWND menu, USHORT id, HWND* inMenu, size_t* index, bool deep) {
    Window* w = Win(menu);
    if (!w || w->kind != K_MENU) return false;
    for (size_t i = 0; i < w->menu.size(); i++) {
        // Ids are stored as SHORT, so both sides are compared as USHORT. An id of 0x8001 is stored
        // as -32767 and would not equal the unsigned argument without the cast.
        if ((USHORT)w->menu[i].id == id) {
            *inMenu = menu;
            *index = i;
            return true;
        }
    }
    if (!deep) return false;
    for (const MenuEntry& e : w->menu)
        if (e.sub && e.sub != menu && FindMenuItem(e.sub, id, inMenu, index, true)) return true;
    return false;
}

static HWND NewMenu(HWND parent, HWND owner, ULONG id) {
    return WinCreateWindow(parent, WC_MENU, nullptr, 0, 0, 0, 0, 0, owner, HWND_TOP, id, nullptr, nullptr);
}

// The item goes in through MM_INSERTITEM, whose handler takes pm::lock. That mutex is not
// recursive, so callers must not hold it here. MIT_END is negative as a SHORT, which makes the
// handler append.
static void Append(HWND menu, SHORT id, USHORT style, USHORT attr, const char* text, HWND sub) {
    MENUITEM mi{(SHORT)MIT_END, style, attr, (USHORT)id, sub, 0};
    WinSendMsg(menu, MM_INSERTITEM, MPFROMP(&mi), MPFROMP(text));
}

// Builds the tree depth first: a submenu is complete before the item that opens it is appended,
// because the item has to carry the submenu's handle. Returns 0 if the menu window itself cannot
// be created.
HWND CreateMenuFromDef(HWND parent, HWND owner, const MENUDEF* items, ULONG count, ULONG id) {
    HWND menu = NewMenu(parent, owner, id);
    if (!menu) return 0;
    for (ULONG i = 0; i < count; i++) {
        const MENUDEF& d = items[i];
        HWND sub = 0;
        USHORT style = d.style;
        if (d.sub && d.subCount) {
            // Submenus live under HWND_OBJECT, not inside the parent menu's window, and are tied
            // to it through the owner. CommandTarget later climbs these owners.
            sub = CreateMenuFromDef(HWND_OBJECT, menu, d.sub, d.subCount, (USHORT)d.id);
            style |= MIS_SUBMENU;
        }
        Append(menu, d.id, style, d.attr, d.text, sub);
    }
    return menu;
}

// Two levels are built: a bar with the single item SC_SYSMENU, and the pulldown that this item
// opens. The commands carry MIS_SYSCOMMAND, so PmViewMenuSelect posts them as WM_SYSCOMMAND
// instead of WM_COMMAND.
HWND CreateSystemMenu(HWND frame) {
    static const struct {
        USHORT id;
        USHORT style;
        const char* text;
    } items[] = {
        {SC_RESTORE, MIS_TEXT | MIS_SYSCOMMAND, "~Restore\tAlt+F5"},
        {SC_MOVE, MIS_TEXT | MIS_SYSCOMMAND, "~Move\tAlt+F7"},
        {SC_SIZE, MIS_TEXT | MIS_SYSCOMMAND, "~Size\tAlt+F8"},
        {SC_MINIMIZE, MIS_TEXT | MIS_SYSCOMMAND, "Mi~nimize\tAlt+F9"},
        {SC_MAXIMIZE, MIS_TEXT | MIS_SYSCOMMAND, "Ma~ximize\tAlt+F10"},
        {SC_HIDE, MIS_TEXT | MIS_SYSCOMMAND, "~Hide\tAlt+F11"},
        {0, MIS_SEPARATOR, nullptr},
        {SC_CLOSE, MIS_TEXT | MIS_SYSCOMMAND, "~Close\tAlt+F4"},
        {0, MIS_SEPARATOR, nullptr},
        {SC_TASKMANAGER, MIS_TEXT | MIS_SYSCOMMAND, "Window ~list\tCtrl+Esc"},
    };
    HWND bar = NewMenu(frame, frame, FID_SYSMENU);
    if (!bar) return 0;
    HWND pull = NewMenu(HWND_OBJECT, bar, SC_SYSMENU);
    for (const auto& it : items) Append(pull, (SHORT)it.id, it.style, 0, it.text, 0);
    Append(bar, (SHORT)SC_SYSMENU, MIS_SUBMENU | MIS_BITMAP | MIS_SYSCOMMAND, 0, "", pull);
    WinShowWindow(bar, TRUE);
    return bar;
}

HWND CreateMinMaxMenu(HWND frame) {
    ULONG fcf;
    {
        // The flags are copied out in a short locked block because the Append calls below send
        // messages whose handler locks again. A frame that no longer exists gives 0 and so a menu
        // without buttons.
        std::lock_guard<std::mutex> g(pm::lock);
        Window* w = Win(frame);
        fcf = w ? w->fcf : 0;
    }
    HWND mm = NewMenu(frame, frame, FID_MINMAX);
    if (!mm) return 0;
    if (fcf & FCF_MINBUTTON) Append(mm, (SHORT)SC_MINIMIZE, MIS_BITMAP | MIS_SYSCOMMAND, 0, "", 0);
    if (fcf & FCF_MAXBUTTON) Append(mm, (SHORT)SC_MAXIMIZE, MIS_BITMAP | MIS_SYSCOMMAND, 0, "", 0);
    WinShowWindow(mm, TRUE);
    return mm;
}

static void FillItem(const MenuEntry& e, LONG pos, PMENUITEM mi) {
    mi->iPosition = (SHORT)pos;
    mi->afStyle = e.style;
    mi->afAttribute = e.attr;
    mi->id = (USHORT)e.id;
    mi->hwndSubMenu = e.sub;
    mi->hItem = e.hItem;
}

// The window the commands of a menu go to: the owner of its top menu.
static HWND CommandTarget(HWND menu) {
    Window* w = Win(menu);
    while (w && w->kind == K_MENU) {
        Window* o = Win(w->owner);
        if (!o || o->kind != K_MENU) return w->owner;
        w = o;
    }
    return 0;
}

// Each handler changes or reads the items under pm::lock and releases it before ViewChanged,
// WinDestroyWindow or a return to the caller. Messages that search with FindMenuItem may end up in
// a submenu, so the handlers then work on the menu it reports, not on hwnd.
MRESULT EXPENTRY MenuProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    // The two halves of mp1 are meaningful only for messages that pack an item id and a search
    // flag there. MM_INSERTITEM passes a pointer in mp1 and uses neither value, and the text
    // queries use the upper half as a buffer size.
    USHORT id = SHORT1FROMMP(mp1);
    bool deep = SHORT2FROMMP(mp1) != 0;
    switch (msg) {
    case MM_INSERTITEM: {
        PMENUITEM mi = (PMENUITEM)mp1;
        if (!mi) return MRFROMSHORT(MIT_ERROR);
        LONG pos;
        {
            std::lock_guard<std::mutex> g(pm::lock);
            Window* w = Win(hwnd);
            if (!w) return MRFROMSHORT(MIT_ERROR);
            // The text is copied into the entry, so the caller's string need not outlive the
            // message. A null mp2 gives an empty text.
            MenuEntry e{(SHORT)mi->id, mi->afStyle, mi->afAttribute, mp2 ? (const char*)mp2 : "", mi->hwndSubMenu,
                        mi->hItem};
            if (e.style & MIS_SEPARATOR) e.text.clear();
            pos = mi->iPosition;
            // A negative position or one past the end means append. With three items, iPosition 7
            // becomes 3, and the reply is the position really used.
            if (pos < 0 || (size_t)pos > w->menu.size()) pos = (LONG)w->menu.size();
            w->menu.insert(w->menu.begin() + pos, e);
            // The submenu is given this menu as owner even if it was created with another one,
            // since the search for the command target depends on that link.
            if (Window* s = Win(mi->hwndSubMenu)) s->owner = hwnd;
        }
        ViewChanged(hwnd, PMV_STATE);
        return MRFROMSHORT(pos);
    }
    case MM_DELETEITEM:
    case MM_REMOVEITEM: {
        HWND sub = 0;
        LONG left;
        HWND in;
        {
            std::lock_guard<std::mutex> g(pm::lock);
            size_t i;
            // The reply further down is the number of items left in the menu that held the item,
            // which with a deep search need not be hwnd.
            if (!FindMenuItem(hwnd, id, &in, &i, deep)) return MRFROMSHORT(MIT_ERROR);
            Window* w = Win(in);
            sub = w->menu[i].sub;
            w->menu.erase(w->menu.begin() + (long)i);
            left = (LONG)w->menu.size();
        }
        // Only MM_DELETEITEM destroys the submenu. After MM_REMOVEITEM its window lives on and the
        // caller can attach it elsewhere. The destruction waits until the lock is released because
        // the submenu's own WM_DESTROY handler takes it.
        if (msg == MM_DELETEITEM && sub) WinDestroyWindow(sub);
        ViewChanged(in, PMV_STATE);
        return MRFROMSHORT(left);
    }
    case MM_QUERYITEM: {
        PMENUITEM mi = (PMENUITEM)mp2;
        std::lock_guard<std::mutex> g(pm::lock);
        HWND in;
        size_t i;
        if (!mi || !FindMenuItem(hwnd, id, &in, &i, deep)) return MRFROMLONG(FALSE);
        FillItem(Win(in)->menu[i], (LONG)i, mi);
        return MRFROMLONG(TRUE);
    }
    case MM_SETITEM: {
        PMENUITEM mi = (PMENUITEM)mp2;
        HWND in;
        {
            std::lock_guard<std::mutex> g(pm::lock);
            size_t i;
            // The item is found by the id inside the MENUITEM, while mp1 supplies only the search
            // flag. Position and text stay as they were, and a submenu that is replaced here is
            // not destroyed.
            if (!mi || !FindMenuItem(hwnd, mi->id, &in, &i, deep)) return MRFROMLONG(FALSE);
            MenuEntry& e = Win(in)->menu[i];
            e.style = mi->afStyle;
            e.attr = mi->afAttribute;
            e.sub = mi->hwndSubMenu;
            e.hItem = mi->hItem;
            if (Window* s = Win(e.sub)) s->owner = in;
        }
        ViewChanged(in, PMV_STATE);
        return MRFROMLONG(TRUE);
    }
    case MM_QUERYITEMATTR: {
        std::lock_guard<std::mutex> g(pm::lock);
        HWND in;
        size_t i;
        if (!FindMenuItem(hwnd, id, &in, &i, deep)) return nullptr;
        return MRFROMSHORT(Win(in)->menu[i].attr & SHORT1FROMMP(mp2));
    }
    case MM_SETITEMATTR: {
        HWND in;
        {
            std::lock_guard<std::mutex> g(pm::lock);
            size_t i;
            if (!FindMenuItem(hwnd, id, &in, &i, deep)) return MRFROMLONG(FALSE);
            USHORT mask = SHORT1FROMMP(mp2), data = SHORT2FROMMP(mp2);
            MenuEntry& e = Win(in)->menu[i];
            // Only bits set in mask change. With attr 5, mask 4 and data 0 the result is 1, and
            // data bits outside the mask are ignored.
            e.attr = (USHORT)((e.attr & ~mask) | (data & mask));
        }
        ViewChanged(in, PMV_STATE);
        return MRFROMLONG(TRUE);
    }
    case MM_SETITEMTEXT: {
        HWND in;
        {
            std::lock_guard<std::mutex> g(pm::lock);
            size_t i;
            // The search is deep in any case, for the text messages as well as for
            // MM_SETITEMHANDLE.
            if (!FindMenuItem(hwnd, id, &in, &i, true)) return MRFROMLONG(FALSE);
            Win(in)->menu[i].text = mp2 ? (const char*)mp2 : "";
        }
        ViewChanged(in, PMV_STATE);
        return MRFROMLONG(TRUE);
    }
    case MM_QUERYITEMTEXT:
    case MM_QUERYITEMTEXTLENGTH: {
        std::lock_guard<std::mutex> g(pm::lock);
        HWND in;
        size_t i;
        if (!FindMenuItem(hwnd, id, &in, &i, true)) return nullptr;
        const std::string& t = Win(in)->menu[i].text;
        // The length leaves out the terminating zero, so a caller needs a buffer one byte larger.
        if (msg == MM_QUERYITEMTEXTLENGTH) return MRFROMSHORT(t.size());
        LONG cch = SHORT2FROMMP(mp1);
        char* buf = (char*)mp2;
        if (!buf || cch <= 0) return nullptr;
        // One byte is kept for the terminator. For the text "Close" and a buffer of 4, three
        // characters and a zero are written and 3 is returned.
        size_t n = std::min(t.size(), (size_t)cch - 1);
        memcpy(buf, t.data(), n);
        buf[n] = 0;
        return MRFROMSHORT(n);
    }
    case MM_ITEMIDFROMPOSITION: {
        std::lock_guard<std::mutex> g(pm::lock);
        Window* w = Win(hwnd);
        // Here the low half of mp1 is a position, not an id. It is read as signed, so 0xFFFF
        // becomes -1 and is rejected.
        LONG pos = (SHORT)id;
        if (!w || pos < 0 || (size_t)pos >= w->menu.size()) return MRFROMSHORT(MIT_ERROR);
        return MRFROMSHORT((USHORT)w->menu[(size_t)pos].id);
    }
    case MM_ITEMPOSITIONFROMID: {
        std::lock_guard<std::mutex> g(pm::lock);
        HWND in;
        size_t i;
        if (!FindMenuItem(hwnd, id, &in, &i, deep)) return MRFROMSHORT(MIT_NONE);
        return MRFROMSHORT(i);
    }
    case MM_QUERYITEMCOUNT: {
        std::lock_guard<std::mutex> g(pm::lock);
        Window* w = Win(hwnd);
        return MRFROMSHORT(w ? w->menu.size() : 0);
    }
    case MM_ISITEMVALID: {
        std::lock_guard<std::mutex> g(pm::lock);
        HWND in;
        size_t i;
        if (!FindMenuItem(hwnd, id, &in, &i, deep)) return MRFROMLONG(FALSE);
        // Valid means present and not disabled. An unknown id and a disabled item both answer
        // FALSE.
        return MRFROMLONG(!(Win(in)->menu[i].attr & MIA_DISABLED));
    }
    case MM_SETITEMHANDLE: {
        std::lock_guard<std::mutex> g(pm::lock);
        HWND in;
        size_t i;
        if (!FindMenuItem(hwnd, id, &in, &i, true)) return MRFROMLONG(FALSE);
        Win(in)->menu[i].hItem = LONGFROMMP(mp2);
        return MRFROMLONG(TRUE);
    }
    // These requests are accepted without recording anything, which is why the two queries below
    // report MIT_NONE.
    case MM_STARTMENUMODE:
    case MM_ENDMENUMODE:
    case MM_SELECTITEM:
    case MM_SETDEFAULTITEMID: return MRFROMLONG(TRUE);
    case MM_QUERYSELITEMID:
    case MM_QUERYDEFAULTITEMID: return MRFROMSHORT(MIT_NONE);
    case WM_DESTROY: {
        // Submenus go with their menu.
        std::vector<HWND> subs;
        {
            // The handles are collected first and destroyed after the lock is released, because
            // each submenu runs this same handler and locks again.
            std::lock_guard<std::mutex> g(pm::lock);
            Window* w = Win(hwnd);
            if (w)
                for (const MenuEntry& e : w->menu)
                    if (e.sub) subs.push_back(e.sub);
        }
        for (HWND s : subs) WinDestroyWindow(s);
        return nullptr;
    }
    default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

}  // namespace pm

// A template given here is a MENUTREEDEF. Without one an empty menu with id 0 is created, to be
// filled through MM_INSERTITEM.
HWND WinCreateMenu(HWND hwndParent, PVOID lpmt) {
    if (lpmt) {
        const MENUTREEDEF* t = (const MENUTREEDEF*)lpmt;
        return CreateMenuFromDef(hwndParent, hwndParent, t->items, t->count, t->id);
    }
    return WinCreateWindow(hwndParent, WC_MENU, nullptr, 0, 0, 0, 0, 0, hwndParent, HWND_TOP, 0, nullptr, nullptr);
}

HWND WinLoadMenu(HWND hwndFrame, HMODULE hmod, ULONG idMenu) {
    (void)hmod;
    const MENUTREEDEF* t = FindMenuTree(idMenu);
    if (!t) return 0;
    bool frame;
    {
        std::lock_guard<std::mutex> g(pm::lock);
        Window* w = Win(hwndFrame);
        frame = w && w->kind == K_FRAME;
    }
    // On a frame the menu gets the id FID_MENU, whatever the template is called, and is shown at
    // once. For any other window it keeps the template id and is not shown here.
    HWND m = CreateMenuFromDef(hwndFrame, hwndFrame, t->items, t->count, frame ? FID_MENU : idMenu);
    if (m && frame) WinShowWindow(m, TRUE);
    return m;
}

// A view with a popupMenu hook takes precedence and its answer is returned. Otherwise a responder,
// if there is one, picks the item, and the result is TRUE even if nothing was chosen.
BOOL WinPopupMenu(HWND hwndParent, HWND hwndOwner, HWND hwndMenu, LONG x, LONG y, LONG idItem, ULONG fs) {
    (void)hwndParent;
    EnterLayer();
    const PMVIEW* v;
    const PMRESPONDER* r;
    {
        std::lock_guard<std::mutex> g(pm::lock);
        Window* m = Win(hwndMenu);
        if (!m || m->kind != K_MENU) return FALSE;
        // The new owner makes CommandTarget lead to hwndOwner, so the chosen command is posted
        // there.
        m->owner = hwndOwner;
        v = view;
        r = responder;
    }
    if (v && v->popupMenu) {
        Lock lk(pm::lock);
        return LONGFROMMR(CallOnQueue(lk, MainQueue(),
                                      [=] { return MRFROMLONG(v->popupMenu(hwndMenu, hwndOwner, x, y, idItem, fs)); }));
    }
    if (r && r->popupMenu) {
        // The owner is told first so that it can enable or disable items before the choice is
        // made. PmViewMenuSelect then drops a disabled one.
        WinSendMsg(hwndOwner, WM_INITMENU, MPFROMSHORT(0), MPFROMHWND(hwndMenu));
        LONG id = r->popupMenu(hwndMenu, hwndOwner, x, y, idItem, fs, r->user);
        if (id > 0) PmViewMenuSelect(hwndMenu, (USHORT)id);
    }
    return TRUE;
}

// ---- View input for menus
void PmViewMenuSelect(HWND hwndMenu, USHORT id) {
    HWND target;
    USHORT style;
    {
        std::lock_guard<std::mutex> g(pm::lock);
        HWND in;
        size_t i;
        if (!FindMenuItem(hwndMenu, id, &in, &i, true)) return;
        const MenuEntry& e = Win(in)->menu[i];
        if (e.attr & MIA_DISABLED) return;
        if (e.style & (MIS_SEPARATOR | MIS_STATIC)) return;
        style = e.style;
        target = CommandTarget(hwndMenu);
    }
    if (!target) return;
    // MIS_SYSCOMMAND is tested first, so an item with both flags sends WM_SYSCOMMAND and not
    // WM_HELP.
    ULONG msg = (style & MIS_SYSCOMMAND) ? WM_SYSCOMMAND : (style & MIS_HELP) ? WM_HELP : WM_COMMAND;
    // CMDSRC_MENU marks the command as user input. The message loop relies on it to drop commands
    // aimed at a disabled window.
    WinPostMsg(target, msg, MPFROMSHORT(id), MPFROM2SHORT(CMDSRC_MENU, TRUE));
}

// Sent, not posted, so that the owner has handled WM_INITMENU before this returns. The lock is
// released first because the handler may call back into the menu.
void PmViewMenuInit(HWND hwndMenu) {
    HWND target;
    {
        std::lock_guard<std::mutex> g(pm::lock);
        target = CommandTarget(hwndMenu);
    }
    if (target) WinSendMsg(target, WM_INITMENU, MPFROMSHORT(0), MPFROMHWND(hwndMenu));
}
