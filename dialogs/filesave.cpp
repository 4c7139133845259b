// The File Save dialog (500) with its JPEG Save (900) and TIFF Compression
// (1500) sub-dialogs. It writes nothing: on Save it leaves the full path in
// "Save as:" (510) for the Save command and the options in the settings.
#include <sys/stat.h>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "core/image.h"
#include "core/program.h"
#include "core/save.h"
#include "core/settings.h"
#include "dialogs/filesave.h"
#include "dialogs/listing.h"
#include "dialogs/openfile.h"
#include "dialogs/params.h"
#include "formats/formats.h"
#include "platform/dlgitems.h"
#include "platform/pmdos.h"
#include "platform/pmhelp.h"
#include "platform/pmwin.h"
#include "resources/pixoran_dlg.h"

namespace {

// The formats File Save writes, in table order: the earlier of two rows that
// put the same extension on names is the one a typed name selects.
template <typename Fn>
void ForEachSaveFormat(Fn fn) {
    int count;
    const FormatEntry* table = FormatTable(&count);
    for (int i = 0; i < count; i++)
        if (table[i].saveFormat && table[i].write) fn(table[i]);
}

bool HasSpelling(const char* list, std::string ext) {
    for (char& ch : ext) ch = (char)tolower((unsigned char)ch);
    return (std::string(" ") + list + " ").find(" " + ext + " ") != std::string::npos;
}

// The Save command keeps this many characters of the name.
const size_t SavedNameMax = 100;

DirectoryListing saveListing = {nullptr, 0, nullptr, 0, 0, {}, 0, "*.*"};
char saveName[LISTING_MASK_MAX + 1];
ULONG saveDrive;
bool initialising;

MRESULT Help(ULONG panel) {
    if (hwndHelp) WinSendMsg(hwndHelp, HM_DISPLAY_HELP, MPFROMSHORT(panel), MPFROMSHORT(HM_RESOURCEID));
    return 0;
}

void ShowName(HWND dlg, const std::string& name) {
    snprintf(saveName, sizeof saveName, "%s", name.c_str());
    WinSetDlgItemText(dlg, IDC_SAVE_NAME, saveName);
}

std::string Prefix() {
    char prefix[LISTING_PATH_MAX];
    CurrentDirPrefix(prefix, sizeof prefix);
    return prefix;
}

const char* FilePart(const char* name) {
    const char* slash = strrchr(name, '\\');
    return slash ? slash + 1 : name;
}

// The extension of the file part of a name, from its last period; empty
// when it has none.
std::string ExtensionOf(const char* name) {
    const char* dot = strrchr(FilePart(name), '.');
    return dot ? dot : "";
}

// The format button that a name's extension names: the chosen one when it
// puts that extension on names (OS2 or Wndz BMP ...), else the first that
// does; 0 for an extension of no format the program writes.
USHORT FormatOfName(const char* name) {
    std::string ext = ExtensionOf(name);
    if (ext.empty()) return 0;
    USHORT chosen = 0, first = 0, other = 0;
    ForEachSaveFormat([&](const FormatEntry& f) {
        if (strcasecmp(f.saveExtension, ext.c_str()) == 0) {
            if (f.saveFormat == settings.saveFormat) chosen = (USHORT)f.saveFormat;
            if (!first) first = (USHORT)f.saveFormat;
        } else if (!other && HasSpelling(f.saveSpellings, ext)) {
            other = (USHORT)f.saveFormat;
        }
    });
    return chosen ? chosen : first ? first : other;
}

// A name whose extension names a format selects that format, so that the
// data written always matches the name.
bool FollowName(HWND dlg) {
    USHORT id = FormatOfName(saveName);
    if (!id) return false;
    if (id != settings.saveFormat) {
        settings.saveFormat = id;
        SetCheck(dlg, id, 1);
    }
    return true;
}

void FormatChosen(HWND dlg, USHORT id);

void Refill(HWND dlg) {
    EmptyLists(dlg);
    FreeListing(&saveListing);
    FillDirectoryLists("*.*", dlg, &saveListing, false);
    ShowName(dlg, Prefix() + FilePart(saveName));
}

void Init(HWND dlg) {
    initialising = true;
    SetCheck(dlg, IDC_SAVE_DISPLAYED, settings.saveAtDisplayedSize);
    SetCheck(dlg, IDC_SAVE_LOWPRIORITY, settings.saveLowPriority);
    SetCheck(dlg, (ULONG)settings.saveColorMode, 1);
    SetCheck(dlg, settings.sortOrder == IDC_DATE ? IDC_DATE : IDC_NAME, 1);
    SetCheck(dlg, (ULONG)settings.saveFormat, 1);
    WinSendDlgItemMsg(dlg, IDC_SAVE_NAME, EM_SETTEXTLIMIT, MPFROMSHORT(LISTING_MASK_MAX), MPVOID);
    ShowName(dlg, currentFile);
    // The proposed name never keeps an extension of another format than
    // the one it is going to be written in.
    if (saveName[0] && !FollowName(dlg)) FormatChosen(dlg, (USHORT)settings.saveFormat);
    FillQuickDirs(dlg);
    saveDrive = CurrentDrive();
    FreeListing(&saveListing);
    HWND openDirs = hwndOpen ? Item(hwndOpen, IDC_DIRLIST) : NULLHANDLE;
    bool openFilled = openDirs && LONGFROMMR(WinSendMsg(openDirs, LM_QUERYITEMCOUNT, MPVOID, MPVOID)) > 0;
    if (settings.browseMode && openFilled) CopyListing(hwndOpen, &openListing, dlg, &saveListing);
    else FillDirectoryLists("*.*", dlg, &saveListing, false);
    FillDriveBox(dlg, saveDrive);
    initialising = false;
}

// The extension replaces everything from the last period of the file name
// (periods in the directories do not count) or is appended.
void FormatChosen(HWND dlg, USHORT id) {
    const FormatEntry* f = FindSaveFormat(id);
    if (!f) return;
    settings.saveFormat = id;
    std::string name = saveName;
    size_t base = name.size() - strlen(FilePart(saveName));
    size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot >= base) name.erase(dot);
    ShowName(dlg, name + f->saveExtension);
}

void DirectoryChosen(HWND dlg) {
    char dir[LISTING_PATH_MAX];
    if (DirectoryOfItem(&saveListing, ListSelection(Item(dlg, IDC_DIRLIST)), dir, sizeof dir)) ChangeDirectory(dir);
    Refill(dlg);
}

void DriveChosen(HWND dlg) {
    LONG i = ListSelection(Item(dlg, IDC_DRIVES));
    if (i < 0 || i >= (LONG)strlen(driveList)) return;
    ULONG drive = (ULONG)(driveList[i] - 'A' + 1);
    if (drive == saveDrive) return;
    DosSetDefaultDisk(drive);
    saveDrive = CurrentDrive();
    if (saveDrive != drive) SelectDriveEntry(dlg, (char)('A' + saveDrive - 1));
    Refill(dlg);
}

void FileChosen(HWND dlg, bool enter) {
    char path[LISTING_PATH_MAX];
    if (!EntryPath(&saveListing, ListSelection(Item(dlg, IDC_FILELIST)), path, sizeof path)) return;
    ShowName(dlg, path);
    if (enter) WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(DID_OK), MPFROM2SHORT(CMDSRC_OTHER, FALSE));
}

void QuickDirChosen(HWND dlg) {
    char entry[sizeof settings.quickDirs[0]];
    if (!SelectedQuickDir(dlg, entry, sizeof entry)) return;
    size_t len = strlen(entry);
    if (len && entry[len - 1] == '\\') entry[len - 1] = '\0';
    char name[LISTING_MASK_MAX + 1] = "";
    WinQueryDlgItemText(dlg, IDC_SAVE_NAME, sizeof name, name);
    if (!name[0]) return;
    const char* slash = strrchr(name, '\\');
    ShowName(dlg, std::string(entry) + (slash ? slash : (std::string("\\") + name).c_str()));
}

void InvalidName() {
    WinMessageBox(HWND_DESKTOP, hwndFrame, "Invalid File Name", "Save File Error", 0, MB_OK | MB_ERROR);
}

// A name without drive and directory means the directory shown; the Save
// command restores its own directory before the writer runs.
std::string FullName(const char* name) {
    if (name[0] && name[1] == ':') return name;
    if (name[0] == '\\') return std::string(1, (char)('A' + CurrentDrive() - 1)) + ":" + name;
    return Prefix() + name;
}

ULONG RunJpegSave(HWND owner) {
    HWND dlg = WinLoadDlg(HWND_DESKTOP, owner, JpegSaveDlgProc, NULLHANDLE, DLG_JPEGSAVE, nullptr);
    if (!dlg) return 0;
    ULONG result = WinProcessDlg(dlg);
    WinDestroyWindow(dlg);
    return result == DID_OK ? 1 : 0;
}

ULONG RunTiffCompression(HWND owner) {
    HWND dlg = WinLoadDlg(HWND_DESKTOP, owner, TiffCompressionDlgProc, NULLHANDLE, DLG_TIFFCOMPRESSION, nullptr);
    if (!dlg) return 0;
    ULONG result = WinProcessDlg(dlg);
    if (Checked(dlg, IDC_TIFF_NONE)) tiffCompression = 1;
    else if (Checked(dlg, IDC_TIFF_PACKBITS)) tiffCompression = 32773;
    else if (Checked(dlg, IDC_TIFF_LZW)) tiffCompression = 5;
    else if (Checked(dlg, IDC_TIFF_G3)) tiffCompression = 3;
    else if (Checked(dlg, IDC_TIFF_G4)) tiffCompression = 4;
    WinDestroyWindow(dlg);
    return result == DID_OK ? 1 : 0;
}

void End(HWND dlg, ULONG result) {
    FreeListing(&saveListing);
    WinDismissDlg(dlg, result);
}

void SavePressed(HWND dlg) {
    ULONG proceed = 1;
    const FormatEntry* format = FindSaveFormat(settings.saveFormat);
    unsigned caps = format ? format->caps : 0;
    if (caps & ASKS_JPEG_OPTIONS) proceed = RunJpegSave(dlg);
    else if (caps & ASKS_TIFF_COMPRESSION) proceed = RunTiffCompression(dlg);
    WinQueryDlgItemText(dlg, IDC_SAVE_NAME, sizeof saveName, saveName);
    if (strpbrk(saveName, ",*?")) {
        InvalidName();
        return;
    }
    if (!proceed) return;
    std::string name = FullName(saveName);
    std::string posix = DosPathToPosix(name.c_str());
    struct stat st;
    bool exists = !posix.empty() && lstat(posix.c_str(), &st) == 0;
    // A longer name would reach the writer cut short, as another file's name.
    if (name.size() > SavedNameMax || posix.empty() || (exists && S_ISDIR(st.st_mode))) {
        InvalidName();
        return;
    }
    if (FILE* f = DosFOpen(name.c_str(), "r+")) {
        fclose(f);
        exists = true;
    }
    if (exists) {
        if (WinMessageBox(HWND_DESKTOP, hwndFrame, "File exists, overwrite?", "Save File Warning", 0,
                          MB_YESNO | MB_ICONQUESTION) != MBID_YES)
            return;
    } else {
        FILE* f = DosFOpen(name.c_str(), "w");
        if (!f) {
            InvalidName();
            return;
        }
        fclose(f);
        DosRemove(name.c_str());
    }
    ShowName(dlg, name);
    End(dlg, 1);
}

MRESULT Control(HWND dlg, USHORT id, USHORT code) {
    if (initialising) return 0;
    switch (id) {
    case IDC_SAVE_NAME:
        WinQueryDlgItemText(dlg, IDC_SAVE_NAME, sizeof saveName, saveName);
        if (code == EN_CHANGE) FollowName(dlg);
        break;
    case IDC_COLOR_FULL:
    case IDC_COLOR_GREY:
    case IDC_COLOR_BW:
        if (code == BN_CLICKED) settings.saveColorMode = id;
        break;
    case IDC_SAVE_DISPLAYED:
        if (code == BN_CLICKED) settings.saveAtDisplayedSize = Checked(dlg, id);
        break;
    case IDC_SAVE_LOWPRIORITY:
        if (code == BN_CLICKED) settings.saveLowPriority = Checked(dlg, id);
        break;
    case IDC_DIRLIST:
        if (code == LN_ENTER) DirectoryChosen(dlg);
        break;
    case IDC_DRIVES:
        if (code == CBN_EFCHANGE) DriveChosen(dlg);
        break;
    case IDC_QUICKDIR:
        // Every choice from the list, also of the entry the box already shows.
        if (code == CBN_LBSELECT) QuickDirChosen(dlg);
        break;
    case IDC_FILELIST:
        if (code == LN_SELECT || code == LN_ENTER) FileChosen(dlg, code == LN_ENTER);
        break;
    case IDC_NAME:
    case IDC_DATE:
        if (code == BN_CLICKED && id != settings.sortOrder) {
            settings.sortOrder = id;
            ListFiles(dlg, &saveListing, id, false);
        }
        break;
    default:
        if (code == BN_CLICKED) FormatChosen(dlg, id);
        break;
    }
    return 0;
}

}  // namespace

MRESULT EXPENTRY FileSaveDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case WM_INITDLG: Init(hwnd); return MRFROMLONG(FALSE);
    case WM_CONTROL: return Control(hwnd, SHORT1FROMMP(mp1), SHORT2FROMMP(mp1));
    case WM_COMMAND:
        if (SHORT1FROMMP(mp1) == DID_OK) SavePressed(hwnd);
        else if (SHORT1FROMMP(mp1) == DID_CANCEL) End(hwnd, 0);
        return 0;
    case WM_HELP: return Help(CMD_SAVE);
    case WM_DESTROY: FreeListing(&saveListing); break;
    default: break;
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

MRESULT EXPENTRY JpegSaveDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case WM_INITDLG:
        SetCheck(hwnd, IDC_OPT_SMOOTH, settings.jpegSmooth);
        SetCheck(hwnd, IDC_JPEG_OPTIMIZE, settings.jpegOptimize);
        for (ULONG id : {IDC_OPT_JPEGQUALITY, IDC_JPEG_SMOOTHFACTOR})
            WinSendDlgItemMsg(hwnd, id, SPBM_SETLIMITS, MPFROMLONG(100), MPFROMLONG(1));
        WinSendDlgItemMsg(hwnd, IDC_OPT_JPEGQUALITY, SPBM_SETCURRENTVALUE, MPFROMLONG(settings.jpegQuality), MPVOID);
        WinSendDlgItemMsg(hwnd, IDC_JPEG_SMOOTHFACTOR, SPBM_SETCURRENTVALUE, MPFROMLONG(settings.jpegSmoothFactor),
                          MPVOID);
        return MRFROMLONG(FALSE);
    case WM_CONTROL:
        if (SHORT2FROMMP(mp1) != BN_CLICKED) return 0;
        if (SHORT1FROMMP(mp1) == IDC_OPT_SMOOTH) settings.jpegSmooth = Checked(hwnd, IDC_OPT_SMOOTH);
        if (SHORT1FROMMP(mp1) == IDC_JPEG_OPTIMIZE) settings.jpegOptimize = Checked(hwnd, IDC_JPEG_OPTIMIZE);
        return 0;
    case WM_COMMAND:
        if (SHORT1FROMMP(mp1) == DID_OK) {
            // What is typed is taken as it stands, within the codec's range.
            auto inRange = [](LONG v) { return (int32_t)(v < 1 ? 1 : v > 100 ? 100 : v); };
            settings.jpegQuality = inRange(QuerySpinValue(hwnd, IDC_OPT_JPEGQUALITY));
            settings.jpegSmoothFactor = inRange(QuerySpinValue(hwnd, IDC_JPEG_SMOOTHFACTOR));
            WinDismissDlg(hwnd, 1);
        } else {
            WinDismissDlg(hwnd, 0);
        }
        return 0;
    case WM_HELP: return Help(10010);
    default: break;
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

MRESULT EXPENTRY TiffCompressionDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case WM_INITDLG: SetCheck(hwnd, IDC_TIFF_NONE, 1); return MRFROMLONG(FALSE);
    case WM_COMMAND: WinDismissDlg(hwnd, SHORT1FROMMP(mp1) == DID_OK ? 1 : 0); return 0;
    case WM_HELP: return Help(10029);
    default: break;
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}
