// The Options dialog: every option of the settings record, the startup
// directory and the Quick Dir entries. The dialog edits a working copy;
// Apply checks the directory entries and makes the copy live, Save writes
// it to the settings file, Cancel drops it.
#include "dialogs/options.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/image.h"
#include "core/program.h"
#include "dialogs/params.h"
#include "platform/dlgitems.h"
#include "platform/pmdos.h"
#include "platform/pmhelp.h"
#include "platform/pmwin.h"
#include "resources/pixoran_dlg.h"

Settings optionsCopy;

namespace {

bool openWasVisible;  // the Open File dialog was visible when the dialog started
bool initialising;    // notifications of the controls being set are ignored

const size_t QuickDirMax = 250;   // an entry: up to 249 characters
const size_t StartDirMax = 90;    // the startup directory: up to 89 characters
const int QuickDirSlots = 10;

// The check boxes and the field of the working copy each one edits.
struct CheckField {
    ULONG id;
    int32_t Settings::*field;
};
const CheckField checkFields[] = {
    {IDC_BROWSEMODE, &Settings::browseMode},
    {IDC_CONFIRMDELETE, &Settings::confirmDelete},
    {IDC_LOWPRIORITYREAD, &Settings::lowPriorityRead},
    {IDC_OPT_AGGRESSIVE, &Settings::aggressivePalette},
    {IDC_SAVE_DISPLAYED, &Settings::saveAtDisplayedSize},
    {IDC_OPT_FIXEDSIZE, &Settings::fixedWindowSize},
    {IDC_OPT_OVERRIDE, &Settings::overrideSystemColors},
    {IDC_OPT_LOADPROGRESS, &Settings::showLoadProgress},
    {IDC_OPT_SHOWINFO, &Settings::showImageInfo},
    {IDC_OPT_SMOOTH, &Settings::jpegSmooth},
    {IDC_JPEG_OPTIMIZE, &Settings::jpegOptimize},
};

// The radio buttons: each stores its own id in its field.
const CheckField radioFields[] = {
    {IDC_OPT_KEEPASPECT, &Settings::displayMode},   {IDC_OPT_DISTORT, &Settings::displayMode},
    {IDC_OPT_SLIDERS, &Settings::displayMode},      {IDC_OPT_QUICK, &Settings::quantizeQuality},
    {IDC_OPT_NOTBAD, &Settings::quantizeQuality},   {IDC_OPT_BEST, &Settings::quantizeQuality},
    {IDC_COLOR_FULL, &Settings::saveColorMode},     {IDC_COLOR_GREY, &Settings::saveColorMode},
    {IDC_COLOR_BW, &Settings::saveColorMode},       {IDC_DATE, &Settings::sortOrder},
    {IDC_NAME, &Settings::sortOrder},               {IDC_OPT_HIGHQUALITY, &Settings::quantizeQuality},
};

struct SpinField {
    ULONG id;
    LONG low, high;
    int32_t Settings::*field;
};
const SpinField spinFields[] = {
    {IDC_OPT_JPEGQUALITY, 1, 100, &Settings::jpegQuality},
    {IDC_SPIN203, 5, 100, &Settings::customCropValue},
    {IDC_JPEG_SMOOTHFACTOR, 1, 100, &Settings::jpegSmoothFactor},
};

HWND QuickBox(HWND dlg) { return WinWindowFromID(dlg, IDC_QUICKDIR); }

void InsertSorted(HWND list, const char* text) {
    WinSendMsg(list, LM_INSERTITEM, MPFROMSHORT((SHORT)LIT_SORTASCENDING), MPFROMP(text));
}

void CopyOptions(Settings* to, const Settings* from) {
    int32_t lowPriority = to->saveLowPriority, format = to->saveFormat;
    *to = *from;
    to->saveLowPriority = lowPriority;
    to->saveFormat = format;
}

void Init(HWND dlg) {
    initialising = true;
    optionsCopy.saveLowPriority = 0;
    optionsCopy.saveFormat = 0;
    CopyOptions(&optionsCopy, &settings);
    for (const CheckField& c : checkFields) SetCheck(dlg, c.id, optionsCopy.*c.field != 0);
    for (const SpinField& s : spinFields) {
        WinSendDlgItemMsg(dlg, s.id, SPBM_SETLIMITS, MPFROMLONG(s.high), MPFROMLONG(s.low));
        WinSendDlgItemMsg(dlg, s.id, SPBM_SETCURRENTVALUE, MPFROMLONG(optionsCopy.*s.field), MPVOID);
    }
    for (const CheckField& r : radioFields)
        if (optionsCopy.*r.field == (int32_t)r.id) SetCheck(dlg, r.id, true);
    SetCheck(dlg, IDC_OPT_AUTOORIENT, optionsCopy.autoOrientOff == 0);
    optionsCopy.startupDirectory[sizeof optionsCopy.startupDirectory - 1] = '\0';
    WinSetDlgItemText(dlg, IDC_OPT_STARTDIR, optionsCopy.startupDirectory);
    // Without a limit an entry field takes 32 typed characters; paths are longer.
    WinSendDlgItemMsg(dlg, IDC_OPT_STARTDIR, EM_SETTEXTLIMIT, MPFROMSHORT(StartDirMax - 1), MPVOID);
    openWasVisible = hwndOpen && WinIsWindowVisible(hwndOpen);
    if (openWasVisible) WinShowWindow(hwndOpen, FALSE);
    else WinEnableWindow(WinWindowFromID(dlg, IDC_BROWSEMODE), FALSE);
    char slot[QuickDirMax];
    snprintf(slot, sizeof slot, "%.*s", (int)sizeof slot - 1, optionsCopy.quickDirs[0]);
    WinSetDlgItemText(dlg, IDC_QUICKDIR, slot);
    for (auto& q : optionsCopy.quickDirs) {
        q[sizeof q - 1] = '\0';
        if (q[0]) InsertSorted(QuickBox(dlg), q);
    }
    initialising = false;
}

// A check box, radio button or spin button of the dialog changed; others
// are left alone. The state is read from the control, so a notification
// that is not a click cannot put the field out of step with the control.
bool Control(HWND dlg, USHORT id) {
    if (initialising) return true;
    for (const CheckField& c : checkFields)
        if (c.id == id) {
            optionsCopy.*c.field = Checked(dlg, id) ? 1 : 0;
            return true;
        }
    for (const CheckField& r : radioFields)
        if (r.id == id) {
            if (Checked(dlg, id)) optionsCopy.*r.field = id;
            return true;
        }
    for (const SpinField& s : spinFields)
        if (s.id == id) {
            optionsCopy.*s.field = QuerySpinValue(dlg, id);
            return true;
        }
    if (id == IDC_OPT_AUTOORIENT) {  // checked means on, stored as "off" = 0
        optionsCopy.autoOrientOff = Checked(dlg, id) ? 0 : 1;
        return true;
    }
    return false;
}

void AddQuickDir(HWND dlg) {
    char text[QuickDirMax] = "";
    WinQueryDlgItemText(dlg, IDC_QUICKDIR, sizeof text, text);
    if (!text[0]) return;
    if (text[0] >= 'a' && text[0] <= 'z') text[0] = (char)(text[0] - 32);
    InsertSorted(QuickBox(dlg), text);
    WinSetDlgItemText(dlg, IDC_QUICKDIR, "");
}

void DeleteQuickDir(HWND dlg) {
    HWND box = QuickBox(dlg);
    SHORT i = SHORT1FROMMR(WinSendMsg(box, LM_QUERYSELECTION, MPFROMSHORT((SHORT)LIT_FIRST), MPVOID));
    if (i >= 0) WinSendMsg(box, LM_DELETEITEM, MPFROMSHORT(i), MPVOID);
}

// Reads the Quick Dir list and the startup directory into the working copy
// and checks them; on a bad entry says so and returns false.
bool ReadEntries(HWND dlg) {
    HWND box = QuickBox(dlg);
    LONG n = ItemCount(box);
    if (n > QuickDirSlots) n = QuickDirSlots;
    int bad = 0;
    for (int i = 0; i < QuickDirSlots; i++) {
        char* slot = optionsCopy.quickDirs[i];
        slot[0] = '\0';
        if (i < n) WinSendMsg(box, LM_QUERYITEMTEXT, MPFROM2SHORT(i, QuickDirMax), MPFROMP(slot));
        if (i < n) bad += CheckDirectoryEntry(slot);
    }
    WinQueryDlgItemText(dlg, IDC_OPT_STARTDIR, StartDirMax, optionsCopy.startupDirectory);
    bad += CheckDirectoryEntry(optionsCopy.startupDirectory);
    if (!bad) return true;
    WinMessageBox(HWND_DESKTOP, dlg, "Invalide Startup Drive/Directory or Quick Dir", "Statup Error", 0,
                  MB_OK | MB_ERROR);
    return false;
}

void UpdateOpenDialog() {
    WinShowWindow(hwndOpen, TRUE);
    const struct {
        ULONG id;
        int32_t Settings::*field;
    } boxes[] = {{IDC_BROWSEMODE, &Settings::browseMode},
                 {IDC_CONFIRMDELETE, &Settings::confirmDelete},
                 {IDC_LOWPRIORITYREAD, &Settings::lowPriorityRead}};
    for (const auto& b : boxes)
        if (optionsCopy.*b.field != settings.*b.field) SetCheck(hwndOpen, b.id, optionsCopy.*b.field != 0);
    int order = optionsCopy.sortOrder;
    if (order != settings.sortOrder && (order == IDC_DATE || order == IDC_NAME)) {
        SetCheck(hwndOpen, order, true);
        // As a click there: the dialog lists its files again in the new order.
        WinSendMsg(hwndOpen, WM_CONTROL, MPFROM2SHORT(order, BN_CLICKED),
                   MPFROMHWND(WinWindowFromID(hwndOpen, order)));
    }
}

void Apply(HWND dlg) {
    if (!ReadEntries(dlg)) return;
    if (openWasVisible) UpdateOpenDialog();
    CopyOptions(&settings, &optionsCopy);
    if (hwndOpen) {
        HWND box = WinWindowFromID(hwndOpen, IDC_QUICKDIR);
        WinSendMsg(box, LM_DELETEALL, MPVOID, MPVOID);
        for (const auto& q : settings.quickDirs)
            if (q[0]) InsertSorted(box, q);
    }
    WinDismissDlg(dlg, 1);
}

MRESULT Command(HWND dlg, USHORT id) {
    switch (id) {
    case DID_OK: Apply(dlg); break;
    case IDC_SAVE65535:
        if (ReadEntries(dlg)) SaveSettingsRecord(&optionsCopy);
        break;
    case DID_CANCEL:
        if (openWasVisible) WinShowWindow(hwndOpen, TRUE);
        WinDismissDlg(dlg, 0);
        break;
    case IDC_OPT_ADD: AddQuickDir(dlg); break;
    case IDC_OPT_DEL: DeleteQuickDir(dlg); break;
    default: break;
    }
    return 0;
}

// The current directory of the default drive as "\dir\sub" ("\" at the root).
void NoteDirectory(char* out, size_t size) {
    char dir[250] = "";
    ULONG len = sizeof dir;
    if (DosQueryCurrentDir(0, (PBYTE)dir, &len) != NO_ERROR) dir[0] = '\0';
    snprintf(out, size, "\\%s", dir);
}

}  // namespace

int CheckDirectoryEntry(char* text) {
    if (!text[0]) return 0;
    if (!strchr(text, '\\')) return 1;
    ULONG drive = 0, map = 0;
    DosQueryCurrentDisk(&drive, &map);
    char dir[260];
    NoteDirectory(dir, sizeof dir);
    if (!strchr(text, ':')) return 1;
    text[0] = (char)toupper((unsigned char)text[0]);
    // A drive letter, a colon, then the absolute path.
    if (text[0] < 'A' || text[0] > 'Z' || text[1] != ':' || text[2] != '\\') return 1;
    if (DosSetDefaultDisk((ULONG)(text[0] - 64)) != NO_ERROR) {
        DosSetDefaultDisk(drive);
        return 1;
    }
    char driveDir[260];
    NoteDirectory(driveDir, sizeof driveDir);
    bool ok = DosSetCurrentDir(strchr(text, '\\')) == NO_ERROR;
    DosSetCurrentDir(driveDir);  // the tested drive keeps its own directory
    DosSetDefaultDisk(drive);
    DosSetCurrentDir(dir);
    return ok ? 0 : 1;
}

MRESULT EXPENTRY OptionsDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case WM_INITDLG: Init(hwnd); return MRFROMLONG(FALSE);
    case WM_CONTROL:
        if (Control(hwnd, SHORT1FROMMP(mp1))) return 0;
        break;
    case WM_COMMAND: return Command(hwnd, SHORT1FROMMP(mp1));
    case WM_HELP:
        if (hwndHelp) WinSendMsg(hwndHelp, HM_DISPLAY_HELP, MPFROMSHORT(100), MPFROMSHORT(HM_RESOURCEID));
        return 0;
    default: break;
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}
