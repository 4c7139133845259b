// The Open File dialog: drive box, directory and file lists, masks, browse
// mode, Quick Dir, P and N, Delete. It loads nothing itself: it puts the
// chosen path into "Current File" (308) and posts command 20 to the frame.
#include "dialogs/openfile.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/image.h"
#include "core/program.h"
#include "core/settings.h"
#include "platform/dlgitems.h"
#include "platform/pmhelp.h"
#include "platform/pmwin.h"
#include "resources/pixoran_dlg.h"

// Answers the messages of a modeless chooser window that is hidden and shown again, so WM_INITDLG
// can reach the same window more than once. OpenFileDlgProc splits the messages between Init,
// Control and Command, whose handlers share openListing, the index selectedFile into its files,
// and openDrive. A new mask, directory or drive ends in Refill, which rebuilds lists and listing
// together so that list positions and file indexes agree. To open a file, a handler first writes
// the path into Current File and then calls RequestOpen. Outside browse mode it also hides and
// empties the dialog through Dismiss.
DirectoryListing openListing = {nullptr, 0, nullptr, 0, 0, {}, 0, "*.*"};

namespace {

ULONG openDrive;          // the current drive as last set by the dialog (A = 1)
int selectedFile = -1;    // index of the selected file, -1 when none
bool firstInit = true;    // until the first WM_INITDLG has been handled
bool initialising;        // notifications of our own changes are ignored meanwhile

const size_t TextMax = LISTING_MASK_MAX + 1;

// True when text holds no wildcard and no list separator: "a.gif" passes, "*.gif;*.jpg" does not.
// Empty text passes too, so OpenPressed tests for that separately.
bool NamesFile(const char* text) { return !strpbrk(text, ",*?;"); }

// Rebuilds the lists for the current drive, directory and mask. selectedFile is reset because it
// indexes the listing being freed. The mask has to outlive FreeListing, since it is read again
// right after.
void Refill(HWND dlg) {
    EmptyLists(dlg);
    FreeListing(&openListing);
    selectedFile = -1;
    FillDirectoryLists(openListing.mask, dlg, &openListing);
}

// Makes drive (A = 1) current when it can be, and shows the drive that is.
// False when the drive could not be made current.
bool SetDrive(HWND dlg, ULONG drive) {
    bool ok = DosSetDefaultDisk(drive) == NO_ERROR;
    // Read back rather than assumed, so after a failure the box shows the drive still in use.
    // openDrive is set before the entry is selected: if the selection raises CBN_EFCHANGE,
    // DriveChosen finds the same drive and stops.
    openDrive = CurrentDrive();
    SelectDriveEntry(dlg, (char)('A' + openDrive - 1));
    return ok;
}

// Hides the dialog with empty lists; the next WM_INITDLG fills them again.
void Dismiss(HWND dlg) {
    // The window is hidden, not destroyed. Leaving the directory list empty matters, because Init
    // takes that as the sign to fill everything again.
    WinShowWindow(dlg, FALSE);
    EmptyLists(dlg);
    WinSendDlgItemMsg(dlg, IDC_DRIVES, LM_DELETEALL, MPVOID, MPVOID);
    FreeListing(&openListing);
    selectedFile = -1;
}

void ToMainWindow() {
    WinSetActiveWindow(HWND_DESKTOP, hwndFrame);
    WinSetFocus(HWND_DESKTOP, hwndClient);
}

// Posted, not sent, so the calling handler finishes before the frame acts on the command. Current
// File must hold the full path before this call.
void RequestOpen() {
    ToMainWindow();
    WinPostMsg(hwndFrame, WM_COMMAND, MPFROMSHORT(CMD_LOAD), MPFROM2SHORT(CMDSRC_OTHER, FALSE));
}

// A load runs while the Open button is disabled; nothing may start another.
bool LoadRunning(HWND dlg) { return !WinIsWindowEnabled(Item(dlg, DID_OK)); }

void Init(HWND dlg) {
    // Setting the mask text below can raise a notification, and Control would answer it by copying
    // the mask over Current File.
    initialising = true;
    bool first = firstInit;
    if (first) {
        HPOINTER icon = WinLoadPointer(HWND_DESKTOP, NULLHANDLE, PTR_OPENFILE);
        if (icon) WinSendMsg(dlg, WM_SETICON, MPFROMLONG(icon), MPVOID);
        WinSendDlgItemMsg(dlg, IDC_OPEN_MASK, EM_SETTEXTLIMIT, MPFROMSHORT(LISTING_MASK_MAX), MPVOID);
        FillQuickDirs(dlg);
    } else {
        WinShowWindow(dlg, TRUE);
        WinSetActiveWindow(HWND_DESKTOP, dlg);
    }
    // A later showing in browse mode skips this block and so keeps the mask and file the user left
    // there.
    if (first || !settings.browseMode) {
        SetCheck(dlg, IDC_BROWSEMODE, settings.browseMode);
        SetCheck(dlg, IDC_CONFIRMDELETE, settings.confirmDelete);
        SetCheck(dlg, IDC_LOWPRIORITYREAD, settings.lowPriorityRead);
        SetCheck(dlg, settings.sortOrder == IDC_DATE ? IDC_DATE : IDC_NAME, 1);
        strcpy(openListing.mask, "*.*");
        WinSetDlgItemText(dlg, IDC_OPEN_MASK, openListing.mask);
        WinSetDlgItemText(dlg, IDC_CURRENTFILE, currentFile);
    }
    // Filled at creation in browse mode and at every later showing with
    // empty lists (also when browse mode was switched on while they were).
    bool empty = ListItemCount(Item(dlg, IDC_DIRLIST)) == 0;
    // On creation without browse mode the test fails although the lists are empty, so the disk is
    // not read until the dialog is next shown.
    if (empty && (settings.browseMode || !first)) {
        openDrive = CurrentDrive();
        FillDirectoryLists(openListing.mask, dlg, &openListing);
        FillDriveBox(dlg, openDrive);
    }
    firstInit = false;
    initialising = false;
}

// A plain selection just shows the path; enter also opens it. When EntryPath yields no path,
// Current File keeps its text and nothing is opened.
void FileChosen(HWND dlg, bool enter) {
    selectedFile = ListSelection(Item(dlg, IDC_FILELIST));
    char path[LISTING_PATH_MAX];
    if (!EntryPath(&openListing, selectedFile, path, sizeof path)) return;
    WinSetDlgItemText(dlg, IDC_CURRENTFILE, path);
    if (!enter) return;
    if (!settings.browseMode) Dismiss(dlg);
    RequestOpen();
}

// A mask typed into the field or "Current File", possibly with a drive and
// a directory: those become current and the lists show what matches.
void TypedMask(HWND dlg, char* text) {
    // With "c:\pics\*.gif" the drive becomes C, dir "\pics" and the mask "*.gif". Without a
    // backslash the whole text is the mask, and drive and directory stay as they are.
    if (char* last = strrchr(text, '\\')) {
        const char* path = text;
        bool onDrive = true;
        if (strchr(text, ':')) {
            if ((unsigned char)text[0] > 'Z') text[0] = (char)(text[0] - 32);
            onDrive = text[0] >= 'A' && text[0] <= 'Z' && SetDrive(dlg, (ULONG)(text[0] - 64));
            path = text + 2;
        }
        char dir[TextMax];
        const char* cut = strrchr(path, '\\');
        snprintf(dir, sizeof dir, "%.*s", cut ? (int)(cut - path) : 0, path);
        // For "\*.gif" nothing stands before the last backslash, so the empty result has to become
        // the root.
        if (!dir[0]) strcpy(dir, "\\");
        snprintf(openListing.mask, sizeof openListing.mask, "%s", last + 1);
        WinSetDlgItemText(dlg, IDC_OPEN_MASK, openListing.mask);
        // A directory of a drive that is not there is not looked for elsewhere.
        if (onDrive) ChangeDirectory(dir);
    } else {
        snprintf(openListing.mask, sizeof openListing.mask, "%s", text);
    }
    // Runs even when the drive could not be set; the lists then show the directory still current,
    // under the new mask.
    Refill(dlg);
}

// The text of Current File decides: with a wildcard or separator it becomes a new mask, otherwise
// it is the file to open.
void OpenPressed(HWND dlg) {
    if (LoadRunning(dlg)) return;
    char text[TextMax] = "";
    WinQueryDlgItemText(dlg, IDC_CURRENTFILE, sizeof text, text);
    if (!NamesFile(text)) {
        TypedMask(dlg, text);
        return;
    }
    if (!text[0]) return;  // nothing chosen: there is nothing to open
    if (!settings.browseMode) Dismiss(dlg);
    std::string path = text;
    // A bare name is taken from the current directory. The name is appended directly, so the
    // prefix must already end in a backslash. The full path then goes back into the control, where
    // the load looks for it.
    if (!strchr(text, '\\')) {
        char prefix[LISTING_PATH_MAX];
        CurrentDirPrefix(prefix, sizeof prefix);
        path = prefix + path;
    }
    WinSetDlgItemText(dlg, IDC_CURRENTFILE, path.c_str());
    RequestOpen();
}

void EnterInMask(HWND dlg) {
    char text[TextMax] = "";
    WinQueryDlgItemText(dlg, IDC_OPEN_MASK, sizeof text, text);
    // Takes the route of the Open button, which reads Current File; Control has copied the mask
    // field's text there.
    if (NamesFile(text)) WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(DID_OK), MPFROM2SHORT(CMDSRC_OTHER, FALSE));
    else TypedMask(dlg, text);
}

void Cancel(HWND dlg) {
    // In browse mode the dialog stays on the screen and just gives up the focus.
    if (settings.browseMode) ToMainWindow();
    else Dismiss(dlg);
}

void DirectoryChosen(HWND dlg) {
    if (char letter = SelectedDriveLetter(dlg)) {
        // The drive shown in the box is made current first, so that the directory is entered on
        // that drive. 'C' is 67, which gives drive 3.
        DosSetDefaultDisk((ULONG)(letter - 64));
        openDrive = CurrentDrive();
    }
    char dir[LISTING_PATH_MAX];
    if (DirectoryOfItem(&openListing, ListSelection(Item(dlg, IDC_DIRLIST)), dir, sizeof dir)) ChangeDirectory(dir);
    Refill(dlg);
}

void DriveChosen(HWND dlg) {
    LONG i = ListSelection(Item(dlg, IDC_DRIVES));
    if (i < 0 || i >= (LONG)strlen(driveList)) return;
    ULONG drive = (ULONG)(driveList[i] - 'A' + 1);
    // Stops the notification that follows when the dialog itself changes the box, and spares a
    // refill when the same drive is picked.
    if (drive == openDrive) return;
    SetDrive(dlg, drive);
    Refill(dlg);
}

void QuickDirChosen(HWND dlg) {
    char entry[sizeof settings.quickDirs[0]];
    if (!SelectedQuickDir(dlg, entry, sizeof entry)) return;
    char letter = entry[0];
    if (letter >= 'a' && letter <= 'z') letter = (char)(letter - 32);
    // The directory is only entered on the entry's own drive.
    bool onDrive = letter >= 'A' && letter <= 'Z' && SetDrive(dlg, (ULONG)(letter - 64));
    // For "d:\pics" drive 4 is set and "\pics" entered. An entry of two characters, "D:", changes
    // just the drive.
    if (onDrive && strlen(entry) > 2) ChangeDirectory(entry + 2);
    Refill(dlg);
}

void Step(HWND dlg, bool next) {
    if (LoadRunning(dlg)) return;
    HWND list = Item(dlg, IDC_FILELIST);
    LONG n = ListItemCount(list);
    if (n <= 0) return;
    LONG sel = ListSelection(list);
    // Wraps at both ends: with 5 files, next from 4 gives 0 and previous from 0 gives 4. With no
    // selection both directions start at 0.
    LONG i = sel < 0 ? 0 : next ? sel + 1 : sel - 1;
    if (i >= n) i = 0;
    if (i < 0) i = n - 1;
    WinSendMsg(list, LM_SELECTITEM, MPFROMSHORT((SHORT)i), MPFROMSHORT(TRUE));
    // Posted as LN_ENTER, so FileChosen shows the path and opens the file as if it had been
    // entered in the list.
    WinPostMsg(dlg, WM_CONTROL, MPFROM2SHORT(IDC_FILELIST, LN_ENTER), MPFROMHWND(list));
}

void DeletePressed(HWND dlg) {
    char path[TextMax] = "";
    WinQueryDlgItemText(dlg, IDC_CURRENTFILE, sizeof path, path);
    if (strpbrk(path, ",*?;")) {
        WinMessageBox(HWND_DESKTOP, dlg, "Invalide Filename for delete", "Delete Error", 0, MB_OK | MB_ERROR);
        return;
    }
    if (settings.confirmDelete) {
        std::string question = std::string("Delete ") + path;
        if (WinMessageBox(HWND_DESKTOP, dlg, question.c_str(), "Delete", 0, MB_YESNO | MB_ICONQUESTION) != MBID_YES)
            return;
    }
    if (DosDelete(path) != NO_ERROR) {
        WinMessageBox(HWND_DESKTOP, dlg, "Couldn't delete file.", "Delete Error", 0, MB_OK | MB_ERROR);
        return;
    }
    WinSetDlgItemText(dlg, IDC_CURRENTFILE, "");
    int gone = selectedFile;
    if (gone < 0 || gone >= openListing.fileCount) return;
    HWND list = Item(dlg, IDC_FILELIST);
    WinSendMsg(list, LM_DELETEITEM, MPFROMSHORT((SHORT)gone), MPVOID);
    // Closes the gap so that list position and file index still match: deleting index 2 of 5 moves
    // 2 entries, deleting the last moves none.
    memmove(&openListing.files[gone], &openListing.files[gone + 1],
            (size_t)(openListing.fileCount - gone - 1) * sizeof(FileEntry));
    openListing.fileCount--;
    selectedFile = -1;
    if (openListing.fileCount == 0) return;
    // Selects the file before the deleted one, or the new first one when index 0 went. LN_SELECT
    // then lets FileChosen set selectedFile and Current File without opening anything.
    LONG next = gone > 0 ? gone - 1 : 0;
    WinSendMsg(list, LM_SELECTITEM, MPFROMSHORT((SHORT)next), MPFROMSHORT(TRUE));
    WinPostMsg(dlg, WM_CONTROL, MPFROM2SHORT(IDC_FILELIST, LN_SELECT), MPFROMHWND(list));
}

void SortChosen(HWND dlg, int order) {
    // The Options dialog sends its click here before it copies its settings over. Afterwards the
    // two orders would be equal and the files would not be sorted again.
    if (order == settings.sortOrder) return;
    settings.sortOrder = order;
    selectedFile = -1;
    ListFiles(dlg, &openListing, order, true);
}

MRESULT Control(HWND dlg, USHORT id, USHORT code) {
    if (initialising) return 0;
    switch (id) {
    case IDC_FILELIST:
        if (code == LN_SELECT || code == LN_ENTER) FileChosen(dlg, code == LN_ENTER);
        break;
    case IDC_OPEN_MASK: {
        char text[TextMax] = "";
        WinQueryDlgItemText(dlg, IDC_OPEN_MASK, sizeof text, text);
        WinSetDlgItemText(dlg, IDC_CURRENTFILE, text);
        // Typed text replaces the chosen file, so no list entry may stay selected.
        WinSendDlgItemMsg(dlg, IDC_FILELIST, LM_SELECTITEM, MPFROMSHORT((SHORT)LIT_NONE), MPFROMSHORT(FALSE));
        selectedFile = -1;
        break;
    }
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
    case IDC_NAME:
    case IDC_DATE:
        if (code == BN_CLICKED) SortChosen(dlg, id);
        break;
    case IDC_BROWSEMODE:
        // This box and the two below change the live settings at once; nothing here writes them to
        // the settings file.
        if (code == BN_CLICKED) settings.browseMode = Checked(dlg, id);
        break;
    case IDC_CONFIRMDELETE:
        if (code == BN_CLICKED) settings.confirmDelete = Checked(dlg, id);
        break;
    case IDC_LOWPRIORITYREAD:
        if (code == BN_CLICKED) settings.lowPriorityRead = Checked(dlg, id);
        break;
    default: break;
    }
    return 0;
}

MRESULT Command(HWND dlg, USHORT id) {
    switch (id) {
    case DID_OK: OpenPressed(dlg); break;
    case DID_CANCEL: Cancel(dlg); break;
    case IDC_DONOTHING: EnterInMask(dlg); break;
    case IDC_OPEN_DELETE: DeletePressed(dlg); break;
    case IDC_OPEN_PREV: Step(dlg, false); break;
    case IDC_OPEN_NEXT: Step(dlg, true); break;
    case CMD_OPEN_MINIMIZE:
        WinPostMsg(hwndFrame, WM_SYSCOMMAND, MPFROMSHORT(SC_MINIMIZE), MPFROM2SHORT(CMDSRC_ACCELERATOR, FALSE));
        break;
    default: break;
    }
    return 0;
}

}  // namespace

MRESULT EXPENTRY OpenFileDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case WM_INITDLG: Init(hwnd); return MRFROMLONG(FALSE);
    case WM_CONTROL: return Control(hwnd, SHORT1FROMMP(mp1), SHORT2FROMMP(mp1));
    case WM_COMMAND: return Command(hwnd, SHORT1FROMMP(mp1));
    case WM_HELP:
        if (hwndHelp) WinSendMsg(hwndHelp, HM_DISPLAY_HELP, MPFROMSHORT(101), MPFROMSHORT(HM_RESOURCEID));
        return 0;
    case WM_MINMAXFRAME: {
        const SWP* swp = (const SWP*)PVOIDFROMMP(mp1);
        // The Next button is hidden while the dialog is minimized and comes back on restore. The
        // message still goes on to WinDefDlgProc.
        if (swp && (swp->fl & SWP_MINIMIZE)) WinShowWindow(WinWindowFromID(hwnd, IDC_OPEN_NEXT), FALSE);
        else if (swp && (swp->fl & SWP_RESTORE)) WinShowWindow(WinWindowFromID(hwnd, IDC_OPEN_NEXT), TRUE);
        break;
    }
    case WM_DESTROY:
        // Returns the shared state to its starting values, so a window created later gets the full
        // first initialisation.
        FreeListing(&openListing);
        firstInit = true;
        selectedFile = -1;
        break;
    default: break;
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}
