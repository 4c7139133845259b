// The system menu and the popup menu, built from one tree, and the menu and
// accelerator states that keep worker threads and commands apart. Every
// state change applies to both menus at once.
#include "core/menus.h"

#include "core/image.h"
#include "core/program.h"
#include "platform/pmwin.h"
#include "resources/pixoran_dlg.h"

// Builds the two menus and records, for each command id, the menu window that directly holds it,
// so later changes go straight to that window. SetMenuState is the way in: Build must come first,
// because it loads the accelerator tables and fills the records that the other states read. Those
// come in pairs, one changing keys, items or texts and its partner changing them back. An item
// without a record, or whose menu is gone, is passed over silently.
HWND hwndPopupMenu;

namespace {

HWND sysPulldown;                  // as built; valid while the frame has a system menu
HACCEL accelTables[6];             // tables 1 to 5
bool tablesLoaded;

// Which submenu holds each item, for both menus (index 0 system, 1 popup).
struct Holder { USHORT id; HWND menu; };
Holder holders[2][96];
int holderCount[2];

// Id 0 is never recorded, and an id seen again keeps its slot but takes the later menu. If one id
// stands in two submenus, state changes therefore reach only the one inserted last.
void Remember(int which, USHORT id, HWND menu) {
    if (id == 0 || holderCount[which] >= 96) return;
    for (int i = 0; i < holderCount[which]; i++)
        if (holders[which][i].id == id) {
            holders[which][i].menu = menu;
            return;
        }
    holders[which][holderCount[which]++] = Holder{id, menu};
}

HWND HolderOf(int which, USHORT id) {
    for (int i = 0; i < holderCount[which]; i++)
        if (holders[which][i].id == id) return holders[which][i].menu;
    return 0;
}

void Forget(int which, USHORT id) {
    for (int i = 0; i < holderCount[which]; i++)
        if (holders[which][i].id == id) {
            holders[which][i] = holders[which][--holderCount[which]];
            return;
        }
}

// The records outlast the system menu, so callers ask here first and send to a recorded holder
// only when this is not 0.
HWND Menu(int which) { return which == 0 ? SystemPulldown() : hwndPopupMenu; }

void InsertItem(HWND menu, USHORT id, USHORT style, USHORT attr, HWND sub, const char* text) {
    MENUITEM mi = {};
    mi.iPosition = MIT_END;
    mi.afStyle = style;
    mi.afAttribute = attr;
    mi.id = id;
    mi.hwndSubMenu = sub;
    WinSendMsg(menu, MM_INSERTITEM, MPFROMP(&mi), MPFROMP(text));
}

// Walks the tree depth first. The window recorded for a submenu item is the parent it sits in, not
// the one it opens, since attribute and text messages must go to the menu that holds the item.
void InsertTree(int which, HWND menu, const MENUDEF* items, ULONG count, bool popup) {
    for (ULONG i = 0; i < count; i++) {
        const MENUDEF& d = items[i];
        USHORT id = (USHORT)d.id;
        if (id == CMD_QUIT && !popup) continue;  // Quit is offered by the popup menu only
        if (d.style & MIS_SEPARATOR) {
            InsertItem(menu, 0, MIS_SEPARATOR, 0, 0, nullptr);
        } else if (d.sub) {
            HWND sub = WinCreateMenu(menu, nullptr);
            InsertItem(menu, id, MIS_TEXT | MIS_SUBMENU, d.attr, sub, d.text);
            Remember(which, id, menu);
            InsertTree(which, sub, d.sub, d.subCount, popup);
        } else {
            InsertItem(menu, id, MIS_TEXT, d.attr, 0, d.text);
            Remember(which, id, menu);
        }
    }
}

// The FID_SYSMENU window is itself a menu whose first item opens the pull-down. That item's id is
// found by position, then its MENUITEM gives the submenu handle.
HWND FindSystemPulldown() {
    HWND sysMenu = WinWindowFromID(hwndFrame, FID_SYSMENU);
    if (!sysMenu) return 0;
    SHORT id = SHORT1FROMMR(WinSendMsg(sysMenu, MM_ITEMIDFROMPOSITION, MPFROMSHORT(0), MPVOID));
    MENUITEM mi = {};
    if (!WinSendMsg(sysMenu, MM_QUERYITEM, MPFROM2SHORT(id, FALSE), MPFROMP(&mi))) return 0;
    return mi.hwndSubMenu;
}

void LoadTables() {
    if (tablesLoaded) return;
    tablesLoaded = true;
    for (ULONG id = 1; id <= 5; id++) accelTables[id] = WinLoadAccelTable(habMain, NULLHANDLE, id);
}

void SetFrameTable(int id) { WinSetAccelTable(habMain, accelTables[id], hwndFrame); }

void SetText(USHORT id, const char* text) {
    for (int which = 0; which < 2; which++) {
        HWND holder = Menu(which) ? HolderOf(which, id) : 0;
        if (holder) WinSendMsg(holder, MM_SETITEMTEXT, MPFROMSHORT(id), MPFROMP(text));
    }
}

// Adds to the top level of each menu. The HolderOf test makes a repeated call harmless: entering
// SlideShowOn twice still gives one Pause item.
void Append(USHORT id, const char* text, USHORT attr) {
    for (int which = 0; which < 2; which++) {
        HWND menu = Menu(which);
        if (!menu || HolderOf(which, id)) continue;
        InsertItem(menu, id, MIS_TEXT, attr, 0, text);
        Remember(which, id, menu);
    }
}

void Remove(USHORT id) {
    for (int which = 0; which < 2; which++) {
        HWND holder = Menu(which) ? HolderOf(which, id) : 0;
        if (holder) WinSendMsg(holder, MM_DELETEITEM, MPFROM2SHORT(id, FALSE), MPVOID);
        // Dropped even when the menu is away and no delete was sent; a record left behind would
        // make the next Append skip this id.
        Forget(which, id);
    }
}

// EnableAll is given the lengths as plain numbers, 7 here and 3 for slideItems, so changing a list
// means changing its calls too.
const USHORT loadingItems[] = {CMD_FILES, CMD_MANIPULATIONS, CMD_EDIT, CMD_OPTIONS,
                               CMD_IMAGE_INFO, CMD_REFRESH, CMD_TOGGLE_TITLE};
const USHORT slideItems[] = {CMD_FILES, CMD_MANIPULATIONS, CMD_EDIT};

void EnableAll(const USHORT* ids, int n, bool enabled) {
    for (int i = 0; i < n; i++) SetMenuItemEnabled(ids[i], enabled);
}

void EnterLoading() {
    SetFrameTable(ACCEL_LOADING);
    WinSetAccelTable(habMain, NULLHANDLE, hwndOpen);
    EnableAll(loadingItems, 7, false);
}

void LeaveLoading() {
    SetFrameTable(ACCEL_MAIN);
    WinSetAccelTable(habMain, accelTables[ACCEL_OPENFILE], hwndOpen);
    EnableAll(loadingItems, 7, true);
}

void BuildMenus() {
    LoadTables();
    // Records of an earlier build name old windows, so both lists are emptied before the trees go
    // in.
    holderCount[0] = holderCount[1] = 0;
    sysPulldown = FindSystemPulldown();
    if (sysPulldown) {
        const USHORT removed[] = {SC_MOVE, SC_SIZE, 32810, SC_TASKMANAGER};
        for (USHORT id : removed) WinSendMsg(sysPulldown, MM_DELETEITEM, MPFROM2SHORT(id, TRUE), MPVOID);
        InsertItem(sysPulldown, 0, MIS_SEPARATOR, 0, 0, nullptr);
    }
    hwndPopupMenu = WinLoadMenu(HWND_DESKTOP, NULLHANDLE, MENU_POPUP);
    if (sysPulldown) InsertTree(0, sysPulldown, programMenuTree, programMenuTreeCount, false);
    if (hwndPopupMenu) InsertTree(1, hwndPopupMenu, programMenuTree, programMenuTreeCount, true);
    SetFrameTable(ACCEL_MAIN);
    WinSetAccelTable(habMain, accelTables[ACCEL_OPENFILE], hwndOpen);
}

}  // namespace

// Looks for the system menu at each call, because sysPulldown keeps its value after the title bar
// is hidden.
HWND SystemPulldown() {
    if (!sysPulldown || !WinWindowFromID(hwndFrame, FID_SYSMENU)) return 0;
    return sysPulldown;
}

// Build overwrites hwndPopupMenu with a new window, so the old one must be destroyed here before
// building again. Clearing the count keeps its holders from being used.
void DestroyPopupMenu() {
    if (hwndPopupMenu) WinDestroyWindow(hwndPopupMenu);
    hwndPopupMenu = 0;
    holderCount[1] = 0;
}

// The message takes a mask and a value, so only the disabled bit changes and a check mark stays.
void SetMenuItemEnabled(USHORT id, bool enabled) {
    for (int which = 0; which < 2; which++) {
        HWND holder = Menu(which) ? HolderOf(which, id) : 0;
        if (holder)
            WinSendMsg(holder, MM_SETITEMATTR, MPFROM2SHORT(id, FALSE),
                       MPFROM2SHORT(MIA_DISABLED, enabled ? 0 : MIA_DISABLED));
    }
}

// An absent item reads as 0, that is, enabled and unchecked.
static USHORT PopupAttr(USHORT id, USHORT mask) {
    HWND holder = hwndPopupMenu ? HolderOf(1, id) : 0;
    if (!holder) return 0;
    return SHORT1FROMMR(WinSendMsg(holder, MM_QUERYITEMATTR, MPFROM2SHORT(id, FALSE), MPFROMSHORT(mask)));
}

bool MenuItemDisabled(USHORT id) { return PopupAttr(id, MIA_DISABLED) & MIA_DISABLED; }
bool MenuItemChecked(USHORT id) { return PopupAttr(id, MIA_CHECKED) & MIA_CHECKED; }

void SetMenuItemChecked(USHORT id, bool checked, bool popupOnly) {
    for (int which = popupOnly ? 1 : 0; which < 2; which++) {
        HWND holder = Menu(which) ? HolderOf(which, id) : 0;
        if (holder)
            WinSendMsg(holder, MM_SETITEMATTR, MPFROM2SHORT(id, FALSE),
                       MPFROM2SHORT(MIA_CHECKED, checked ? MIA_CHECKED : 0));
    }
}

// No state remembers the one before it. LoadDone, for one, sets ACCEL_MAIN and enables its seven
// items outright, whatever had disabled them, so where two states overlap the later call decides.
void SetMenuState(MenuState state) {
    switch (state) {
    case Build: BuildMenus(); break;
    case ZoomedIn:
        SetMenuItemEnabled(CMD_EDIT, false);
        SetMenuItemEnabled(CMD_SAVE, false);
        SetMenuItemEnabled(CMD_SLIDESHOW, false);
        SetText(CMD_ZOOM, "~Zoom out\tZ");
        break;
    case ZoomedOut:
        SetMenuItemEnabled(CMD_EDIT, true);
        SetMenuItemEnabled(CMD_SAVE, true);
        SetMenuItemEnabled(CMD_SLIDESHOW, true);
        SetText(CMD_ZOOM, "~Zoom In\tZ");
        break;
    case Saving:
        SetFrameTable(ACCEL_SAVING);
        SetMenuItemEnabled(CMD_SAVE, false);
        break;
    case SaveDone:
        SetFrameTable(ACCEL_MAIN);
        SetMenuItemEnabled(CMD_SAVE, true);
        break;
    case Loading: EnterLoading(); break;
    case LoadDone: LeaveLoading(); break;
    case SlideShowOn:
        SetFrameTable(ACCEL_SLIDESHOW);
        EnableAll(slideItems, 3, false);
        Append(CMD_SLIDE_PAUSE, "Pause SlideShow", 0);
        Append(CMD_SLIDE_STOP, "Stop SlideShow", 0);
        break;
    case SlidePaused: SetText(CMD_SLIDE_PAUSE, "Restart SlideShow"); break;
    case SlideResumed: SetText(CMD_SLIDE_PAUSE, "Pause SlideShow"); break;
    case SlideShowOff:
        SetFrameTable(ACCEL_MAIN);
        EnableAll(slideItems, 3, true);
        Remove(CMD_SLIDE_PAUSE);
        Remove(CMD_SLIDE_STOP);
        break;
    case DitherOn:
        // A dither closes the same commands as a load. The item added next is at the top level and
        // not in loadingItems, so it stays usable while the dither runs.
        EnterLoading();
        Append(CMD_LOW_PRIORITY_DITHER, "Low Priority Dither", MIA_CHECKED);
        break;
    case DitherOff:
        Remove(CMD_LOW_PRIORITY_DITHER);
        LeaveLoading();
        break;
    }
}
