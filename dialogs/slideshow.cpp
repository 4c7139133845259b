// The slide show. The Slide Show dialog puts a list of files together from
// a directory listing or a list file, the Side Show Options dialog sets the
// show's options, and the slide-show thread loads one file after another
// into the working image, waiting on slideAdvance between slides.
#include "dialogs/slideshow.h"

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/commands.h"
#include "core/display.h"
#include "core/image.h"
#include "core/load.h"
#include "core/menus.h"
#include "platform/outfile.h"
#include "core/program.h"
#include "core/settings.h"
#include "dialogs/listing.h"
#include "platform/dlgitems.h"
#include "platform/pmdos.h"
#include "platform/pmhelp.h"
#include "platform/pmstddlg.h"
#include "platform/pmwin.h"
#include "resources/pixoran_dlg.h"

namespace {

// Builds lists of picture names and plays them as slides on a second thread. The main thread
// gathers names from the Slide Show dialog or a list file into a NameList, and StartShow moves
// that list into slideList and slideCount for SlideShowThread. The thread decodes each slide and
// sends it to the client window, which leads to FinishSlide on the main thread; the end of the
// show leads to EndSlideShow in the same way. Both threads share slideSettings, slideStopped,
// slidePaused and the slideAdvance semaphore. showRunning guards the whole: no second show starts
// until the thread has given its list back.
const char SlideHeader[] = "Pixoran SlideShow File";
const int StepLimit = 1000;  // files added or entries removed by one press

// Set by the main thread in StartShow and cleared by the show thread as it ends, hence atomic. The
// commands test it before they touch slideThreadId or the list.
std::atomic<bool> showRunning{false};

// ---- Names and list files

// Reads the next word of at most cap - 1 characters: 1 for a word, 0 at the
// end of the file, -1 for a longer word (read to its end).
int ReadWord(FILE* f, char* out, size_t cap) {
    // fgetc gives bytes as 0 to 255, so letters above 127 belong to a word and are not taken for
    // EOF or white space.
    int c;
    while ((c = fgetc(f)) != EOF && c <= ' ') {
    }
    if (c == EOF) return 0;
    size_t n = 0;
    bool tooLong = false;
    for (; c != EOF && c > ' '; c = fgetc(f)) {
        // One place is kept for the terminator: a cap of 251 stores up to 250 characters. A longer
        // word is still read to its end, so that its tail is not taken for the next word.
        if (n + 1 < cap) out[n++] = (char)c;
        else tooLong = true;
    }
    out[n] = '\0';
    return tooLong ? -1 : 1;
}

// A count is decimal digits only, no more than a list may hold.
bool ParseCount(const char* word, int* count) {
    // Six digits at most keep atoi far from overflow. "032000" passes, "32001" fails on the limit,
    // and "-1" or "1a" fails on the digit test.
    if (!word[0] || strlen(word) > 6) return false;
    for (const char* p = word; *p; p++)
        if (!isdigit((unsigned char)*p)) return false;
    *count = atoi(word);
    return *count <= SLIDE_LIST_MAX;
}

// Counts the same bytes as white space as ReadWord does, control characters included. The two have
// to agree, or SavePressed would write names that come back split.
bool HasSpace(const char* s) {
    for (; *s; s++)
        if ((unsigned char)*s <= ' ') return true;
    return false;
}

// ---- The show

// A list file reaches the show after the load request has released the
// picture: whatever ends without a slide puts the built-in one back.
void KeepAPicture() {
    if (image.pixels) return;
    InstallInternalImage();
    RefreshDisplay();
}

// A pipe or device is refused without waiting on it.
bool FileOpens(const char* path) {
    FILE* f = OpenRegularFile(path);
    if (!f) return false;
    fclose(f);
    return true;
}

// Decodes one slide and hands it to the main thread, which shows it; a file
// that cannot be opened is reported and skipped (false).
bool ShowSlide(const char* name) {
    // The thread gives p away with the message and must not touch it afterwards: FinishSlide
    // deletes it. Both ways out of this method send it, so it is not freed here.
    LoadedPicture* p = new LoadedPicture{};
    snprintf(p->path, sizeof p->path, "%s", name);
    p->slide = true;
    if (!FileOpens(p->path)) {
        ReportUnreadable(p->path, p->info.noteLine);
        p->noteOnly = true;  // the last slide stays
        WinSendMsg(hwndClient, UM_PICTURE_READY, MPFROMP(p), MPVOID);
        return false;
    }
    loadPending = 1;
    DecodePicture(p);
    WinSendMsg(hwndClient, UM_PICTURE_READY, MPFROMP(p), MPVOID);
    return true;
}

// Ends when slideAdvance is posted or, in a timed show, when the seconds have run out. Waiting in
// slices of one second rereads slideSeconds each time, so a value changed during the show already
// counts for the slide on view. With 0 seconds a timed show goes on at once.
void WaitForNextSlide() {
    if (!slideSettings.slideTimed) {
        DosWaitEventSem(slideAdvance, SEM_INDEFINITE_WAIT);
    } else {
        for (int s = 0; s < slideSettings.slideSeconds; s++)
            if (DosWaitEventSem(slideAdvance, 1000) != ERROR_TIMEOUT) break;
    }
    // The semaphore stays posted until it is reset. Without this, the post that ended this slide
    // would end the wait for the next one as well.
    ULONG posts = 0;
    DosResetEventSem(slideAdvance, &posts);
}

// Scales a draw of 0 to 32767 to an index. For a length of 10, a draw of 16384 gives 5, while
// 32767 gives exactly 10, one past the end, and is brought back to 9. The length must be at least
// 1.
int RandomIndex(int length) {
    int i = (int)((rand() % 32768) / 32767.0 * length);
    return i >= length ? length - 1 : i;
}

// Takes the names over from list and leaves it empty, so a caller's later FreeNames frees nothing
// that the thread still uses.
void StartShow(NameList* list) {
    if (zoomed) {
        ReleaseZoomBackup();
        SetMenuState(ZoomedOut);
    }
    slideList = list->names;
    slideCount = list->count;
    *list = NameList{};
    // The flags are set before the thread exists. A very short show may clear showRunning before
    // DosCreateThread returns here, and setting it afterwards would leave it true with no thread
    // behind it.
    slidePaused = 0;
    slideStopped = 0;
    showRunning = true;
    TID tid = 0;
    if (DosCreateThread(&tid, SlideShowThread, 0, 0, 8192) != NO_ERROR) {
        // No thread will free the list, so it is wrapped in a NameList again and freed here; then
        // the state goes back to that of no show.
        NameList failed = {slideList, slideCount, slideCount};
        FreeNames(&failed);
        slideList = nullptr;
        slideCount = 0;
        slideStopped = 1;
        showRunning = false;
        ShowOpenDialogIf(slideOpenWasVisible);
        return;
    }
    slideThreadId = tid;
    if (slideSettings.slideLowPriority) DosSetPriority(PRTYS_THREAD, PRTYC_IDLETIME, 0, tid);
}

// ---- Slide Show dialog (400)

DirectoryListing slideListing = {nullptr, 0, nullptr, 0, 0, {}, 0, "*.*"};
// Follows the drive box, so that DriveChosen can tell a real change from the drive it already
// shows.
ULONG slideDrive;      // the dialog's current drive (A = 1)
// Filling lists and setting checks makes the controls send WM_CONTROL just as a user would.
// ShowControl drops those messages while this is true; otherwise a refill could start another one.
bool initialising;     // notifications of our own changes are ignored meanwhile
// Refill sets it together with the file list, so it belongs to the files now shown.
// DirectoryChosen also compares against it to see whether the directory has changed.
char prefix[CCHMAXPATH * 2];  // put before a file name added to the list

// Returns the index of the first selected item, or a negative number when nothing is selected: the
// 16-bit result is widened through SHORT, which turns 0xFFFF into -1.
LONG FirstSelected(HWND list, LONG after = LIT_FIRST) {
    return (LONG)(SHORT)SHORT1FROMMR(WinSendMsg(list, LM_QUERYSELECTION, MPFROMSHORT((SHORT)after), MPVOID));
}

void AppendEntry(HWND dlg, const char* text) {
    WinSendDlgItemMsg(dlg, IDC_SLIDE_LIST, LM_INSERTITEM, MPFROMSHORT((SHORT)LIT_END), MPFROMP(text));
}

// The parts of the current path stand first in the directory list, the current directory last
// among them. With three path items it is the item with index 2.
void SelectCurrentDirectory(HWND dlg) {
    WinSendDlgItemMsg(dlg, IDC_DIRLIST, LM_SELECTITEM, MPFROMSHORT((SHORT)(slideListing.pathItemCount - 1)),
                      MPFROMSHORT(TRUE));
}

// Lists the current drive and directory again and selects the directory.
void Refill(HWND dlg) {
    // The old value is put back instead of false, because InitShowDialog calls this in the middle
    // of its own changes and still needs the notifications ignored.
    bool was = initialising;
    initialising = true;
    EmptyLists(dlg);
    FreeListing(&slideListing);
    strcpy(slideListing.mask, "*.*");
    FillDirectoryLists(slideListing.mask, dlg, &slideListing);
    SelectCurrentDirectory(dlg);
    CurrentDirPrefix(prefix, sizeof prefix);
    initialising = was;
}

void SetShowButtons(HWND dlg) {
    SetCheck(dlg, IDC_SLIDE_LOOP, slideSettings.slideLoop != 0);
    SetCheck(dlg, slideSettings.slideTimed ? IDC_SLIDE_TIMED : IDC_SLIDE_MANUAL, true);
}

void InitShowDialog(HWND dlg) {
    initialising = true;
    SetCheck(dlg, settings.sortOrder == IDC_DATE ? IDC_DATE : IDC_NAME, true);
    SetShowButtons(dlg);
    slideDrive = CurrentDrive();
    Refill(dlg);
    FillDriveBox(dlg, slideDrive);
    FillQuickDirs(dlg);
    initialising = false;
}

// Changes the directory of the process, then reads back where it really is. The lists are filled
// again only when that differs from prefix, so choosing the current directory or failing to enter
// another costs nothing.
void DirectoryChosen(HWND dlg) {
    char dir[CCHMAXPATH * 4];
    if (!DirectoryOfItem(&slideListing, FirstSelected(Item(dlg, IDC_DIRLIST)), dir, sizeof dir)) return;
    ChangeDirectory(dir);
    char now[sizeof prefix];
    CurrentDirPrefix(now, sizeof now);
    if (strcmp(now, prefix) != 0) Refill(dlg);
}

// Drives count from A = 1, so 'C' gives 3. slideDrive moves only when the switch succeeds, while
// the lists are refilled either way and show what is then current.
void DriveChosen(HWND dlg) {
    char letter = SelectedDriveLetter(dlg);
    if (!letter || (ULONG)(letter - 'A' + 1) == slideDrive) return;
    if (DosSetDefaultDisk((ULONG)(letter - 'A' + 1)) == NO_ERROR) slideDrive = (ULONG)(letter - 'A' + 1);
    Refill(dlg);
}

// Goes to a stored directory such as "C:\PICS": the letter picks the drive ('C' is 67, less 64
// gives 3), and the text after the colon is the directory. An entry of two characters or fewer
// changes the drive alone.
void QuickDirChosen(HWND dlg) {
    char entry[sizeof settings.quickDirs[0]];
    if (!SelectedQuickDir(dlg, entry, sizeof entry)) return;
    char letter = (char)toupper((unsigned char)entry[0]);
    // Selecting the drive entry below would otherwise reach DriveChosen and refill the lists
    // before the directory has been entered.
    initialising = true;
    bool onDrive = letter >= 'A' && letter <= 'Z' && DosSetDefaultDisk((ULONG)(letter - 64)) == NO_ERROR;
    slideDrive = CurrentDrive();
    SelectDriveEntry(dlg, (char)('A' + slideDrive - 1));
    // The directory is only entered on the entry's own drive.
    if (onDrive && strlen(entry) > 2) ChangeDirectory(entry + 2);
    initialising = false;
    Refill(dlg);
}

// Changes the program's own sort order, not one kept for the slide show. The files already read
// are listed again in the new order.
void SortChosen(HWND dlg, int order) {
    if (order == settings.sortOrder) return;
    settings.sortOrder = order;
    ListFiles(dlg, &slideListing, order, false);
}

// Selects every file whose lower-cased name contains part (every file for
// an empty part), adding to the selection already made.
void SelectFiles(HWND dlg, const char* part) {
    HWND list = Item(dlg, IDC_FILELIST);
    // Item i of the list box is taken to be slideListing.files[i], so both have to be kept in the
    // same order. The loop ends at the shorter of the two.
    for (int i = 0; i < slideListing.fileCount && i < ItemCount(list); i++) {
        char name[CCHMAXPATHCOMP];
        snprintf(name, sizeof name, "%s", slideListing.files[i].name);
        for (char* p = name; *p; p++) *p = (char)tolower((unsigned char)*p);
        if (strstr(name, part)) WinSendMsg(list, LM_SELECTITEM, MPFROMSHORT((SHORT)i), MPFROMSHORT(TRUE));
    }
}

// The text is a part of a name, not a wildcard pattern: "holiday" finds "MyHoliday1.gif", whereas
// "*.gif" looks for a real asterisk. It is lower-cased because SelectFiles lower-cases only the
// file names. An empty text selects every file.
void MaskPressed(HWND dlg) {
    char text[SLIDE_NAME_MAX + 1] = "";
    WinQueryDlgItemText(dlg, IDC_SLIDE_MASK, sizeof text, text);
    for (char* p = text; *p; p++) *p = (char)tolower((unsigned char)*p);
    SelectFiles(dlg, text);
}

void AddPressed(HWND dlg) {
    HWND files = Item(dlg, IDC_FILELIST);
    LONG count = ItemCount(Item(dlg, IDC_SLIDE_LIST));
    bool tooLong = false;
    for (int step = 0; step < StepLimit; step++) {
        LONG i = FirstSelected(files);
        if (i < 0) break;
        // Deselecting comes before the checks that skip a file. Each round asks for the first
        // selected item again, so a skipped file left selected would be found over and over until
        // StepLimit. With files 5 and 9 selected, the rounds see 5, then 9, then none.
        WinSendMsg(files, LM_SELECTITEM, MPFROMSHORT((SHORT)i), MPFROMSHORT(FALSE));
        if (i >= slideListing.fileCount || count >= SLIDE_LIST_MAX) continue;
        char path[CCHMAXPATH * 3];
        int n = snprintf(path, sizeof path, "%s%s", prefix, slideListing.files[i].name);
        // A longer path could not be handed to the show whole.
        if (n < 0 || n > SLIDE_NAME_MAX) {
            tooLong = true;
            continue;
        }
        AppendEntry(dlg, path);
        count++;
    }
    if (tooLong)
        WinMessageBox(HWND_DESKTOP, dlg, "A file name is too long for the slide list", "Slide Show Error", 0,
                      MB_OK | MB_ERROR);
}

// Deleting an entry moves the later ones up, so the search starts from the top each round instead
// of keeping an index. Past StepLimit, what is left stays selected for another press.
void RemovePressed(HWND dlg) {
    HWND list = Item(dlg, IDC_SLIDE_LIST);
    for (int step = 0; step < StepLimit; step++) {
        LONG i = FirstSelected(list);
        if (i < 0) break;
        WinSendMsg(list, LM_DELETEITEM, MPFROMSHORT((SHORT)i), MPVOID);
    }
}

void EntryText(HWND list, LONG i, char* out, size_t size) {
    // An item that yields no text then reads as an empty string, not as what the buffer held
    // before.
    out[0] = '\0';
    WinSendMsg(list, LM_QUERYITEMTEXT, MPFROM2SHORT((SHORT)i, (SHORT)size), MPFROMP(out));
}

// Shows the standard file dialog and copies the chosen path to out. False means cancelled, failed
// or no name, and out is then left alone.
bool AskFile(HWND dlg, bool save, char* out, size_t size) {
    FILEDLG fd;
    memset(&fd, 0, sizeof fd);
    fd.cbSize = sizeof fd;
    fd.fl = FDS_CENTER | (save ? FDS_SAVEAS_DIALOG : FDS_OPEN_DIALOG);
    fd.pszTitle = (PSZ)(save ? "Pixoran SlideShow Save" : "Pixoran SlideShow Open");
    strcpy(fd.szFullFile, "*.sls");
    if (!WinFileDlg(HWND_DESKTOP, dlg, &fd) || fd.lReturn != DID_OK || !fd.szFullFile[0]) return false;
    snprintf(out, size, "%s", fd.szFullFile);
    return true;
}

void Error(HWND dlg, const char* text, const char* title) {
    WinMessageBox(HWND_DESKTOP, dlg, text, title, 0, MB_OK | MB_ERROR);
}

void SavePressed(HWND dlg) {
    HWND list = Item(dlg, IDC_SLIDE_LIST);
    LONG n = ItemCount(list);
    if (n <= 0) return;
    char path[CCHMAXPATH];
    if (!AskFile(dlg, true, path, sizeof path)) return;
    // The file is read word by word: a name with white space would come
    // back as other names.
    char entry[SLIDE_NAME_MAX + 1];
    // All names are checked before the file is opened, so a refused list does not touch a file
    // that already exists under that path.
    for (LONG i = 0; i < n; i++) {
        EntryText(list, i, entry, sizeof entry);
        if (HasSpace(entry)) {
            Error(dlg, "A file name with spaces cannot be kept in a slide show file", "Save Error");
            return;
        }
    }
    FILE* f = OpenOutputFile(path);
    if (!f) {
        Error(dlg, "Couldn't open file", "Save Error");
        return;
    }
    // The layout that ReadSlideFile expects: the header, the count and one name on each line. For
    // two names the second line is "2".
    bool ok = fprintf(f, "%s\n%d\n", SlideHeader, (int)n) > 0;
    for (LONG i = 0; ok && i < n; i++) {
        EntryText(list, i, entry, sizeof entry);
        ok = fprintf(f, "%s\n", entry) > 0;
    }
    // The file is closed even after a failed write, and is told of the failure through ok. Data
    // may also fail to reach the disk only at the close, so both results decide on the message.
    if (CloseOutputFile(f, ok) != 0 || !ok) Error(dlg, "Couldn't write the slide show file", "Save Error");
}

void LoadPressed(HWND dlg) {
    char path[CCHMAXPATH];
    if (!AskFile(dlg, false, path, sizeof path)) return;
    FILE* f = OpenRegularFile(path);
    if (!f) {
        Error(dlg, "Couldn't open file", "Open Error");
        return;
    }
    NameList names = {};
    // Here the count in the file only has to be valid; every name after it is taken, so a list
    // extended by hand loads whole.
    const char* problem = ReadSlideFile(f, false, &names);
    fclose(f);
    // Checked before the first entry is added, so the list box takes either the whole file or
    // nothing. Loaded names go after those already listed.
    if (!problem && ItemCount(Item(dlg, IDC_SLIDE_LIST)) + names.count > SLIDE_LIST_MAX)
        problem = "The slide list would grow too long";
    if (problem) {
        FreeNames(&names);
        Error(dlg, problem, "Open Error");
        return;
    }
    for (int i = 0; i < names.count; i++) AppendEntry(dlg, names.names[i]);
    FreeNames(&names);
}

// The options dialog writes straight to slideSettings, which also holds the loop and timing
// choices shown here. The buttons are set again afterwards so that both dialogs agree.
void OptionsPressed(HWND dlg) {
    WinDlgBox(HWND_DESKTOP, dlg, SlideOptionsDlgProc, NULLHANDLE, DLG_SLIDEOPTIONS, nullptr);
    initialising = true;
    SetShowButtons(dlg);
    initialising = false;
}

void ShowControl(HWND dlg, USHORT id, USHORT code) {
    if (initialising) return;
    switch (id) {
    case IDC_DIRLIST:
        if (code == CBN_LBSELECT) DirectoryChosen(dlg);
        break;
    case IDC_DRIVES:
        if (code == CBN_EFCHANGE) DriveChosen(dlg);
        break;
    case IDC_QUICKDIR:
        if (code == CBN_LBSELECT) QuickDirChosen(dlg);
        break;
    case IDC_NAME:
    case IDC_DATE:
        // Only the button that is now checked counts, so a message from the one losing its check
        // changes nothing.
        if (Checked(dlg, id)) SortChosen(dlg, id);
        break;
    case IDC_SLIDE_TIMED:
    case IDC_SLIDE_MANUAL:
        if (Checked(dlg, id)) slideSettings.slideTimed = id == IDC_SLIDE_TIMED;
        break;
    case IDC_SLIDE_LOOP: slideSettings.slideLoop = Checked(dlg, id); break;
    default: break;
    }
}

// Dismissing ends WinProcessDlg with result but leaves the window in being, so SlideShowCommand
// can still read the slide list. A result of 1 starts the show, 0 does not.
void EndShowDialog(HWND dlg, ULONG result) {
    FreeListing(&slideListing);
    WinDismissDlg(dlg, result);
}

MRESULT ShowCommand(HWND dlg, USHORT id) {
    switch (id) {
    case DID_OK: EndShowDialog(dlg, 1); break;
    case DID_CANCEL: EndShowDialog(dlg, 0); break;
    case IDC_SLIDE_ALL: SelectFiles(dlg, ""); break;
    case IDC_SLIDE_GIF: SelectFiles(dlg, ".gif"); break;
    case IDC_SLIDE_JPG: SelectFiles(dlg, ".jpg"); break;
    case IDC_SLIDE_MASKBTN: MaskPressed(dlg); break;
    case IDC_SLIDE_ADD: AddPressed(dlg); break;
    case IDC_SLIDE_REMOVE: RemovePressed(dlg); break;
    case IDC_SLIDE_OPTIONS: OptionsPressed(dlg); break;
    case IDC_SLIDE_SAVE: SavePressed(dlg); break;
    case IDC_SLIDE_LOAD: LoadPressed(dlg); break;
    default: break;
    }
    return 0;
}

// ---- Side Show Options dialog (520)

bool optionsInitialising;

// Ties a check box to its field in SlideSettings. InitOptions and OptionsControl both walk the
// table, so a new check box needs one more row and no code.
struct SlideCheck {
    ULONG id;
    int32_t SlideSettings::*field;
};
const SlideCheck slideChecks[] = {
    {IDC_SLIDE_LOOP, &SlideSettings::slideLoop},
    {IDC_OPT_FIXEDSIZE, &SlideSettings::slideFixedWindowSize},
    {IDC_SLIDEOPT_RANDOM, &SlideSettings::slideRandomize},
    {IDC_SLIDEOPT_LOWPRIORITY, &SlideSettings::slideLowPriority},
};
// slideDisplayMode holds the id of the chosen button itself. A stored value that matches none of
// these leaves the group without a check.
const ULONG displayButtons[] = {IDC_OPT_DISTORT, IDC_OPT_KEEPASPECT, IDC_SLIDEOPT_CONSTWIDTH,
                                IDC_SLIDEOPT_CONSTHEIGHT, IDC_OPT_SLIDERS};

void InitOptions(HWND dlg) {
    optionsInitialising = true;
    for (const SlideCheck& c : slideChecks) SetCheck(dlg, c.id, slideSettings.*c.field != 0);
    SetCheck(dlg, slideSettings.slideTimed ? IDC_SLIDE_TIMED : IDC_SLIDE_MANUAL, true);
    char text[16];
    snprintf(text, sizeof text, "%d", (int)slideSettings.slideSeconds);
    WinSetDlgItemText(dlg, IDC_SLIDEOPT_SECONDS, text);
    for (ULONG id : displayButtons)
        if ((ULONG)slideSettings.slideDisplayMode == id) SetCheck(dlg, id, true);
    optionsInitialising = false;
}

// Choices go into slideSettings at once, which is why cancelling cannot take them back. The
// seconds are the exception: ReadSeconds fetches them on OK or Save.
void OptionsControl(HWND dlg, USHORT id) {
    if (optionsInitialising) return;
    for (const SlideCheck& c : slideChecks)
        if (c.id == id) slideSettings.*c.field = Checked(dlg, id);
    if ((id == IDC_SLIDE_TIMED || id == IDC_SLIDE_MANUAL) && Checked(dlg, id))
        slideSettings.slideTimed = id == IDC_SLIDE_TIMED;
    for (ULONG b : displayButtons)
        if (b == id && Checked(dlg, id)) slideSettings.slideDisplayMode = (int32_t)id;
}

void ReadSeconds(HWND dlg) {
    // Nine characters at most keep the number within 32 bits. Text that does not start with a
    // number gives 0, and a timed show then does not pause between slides.
    char text[10] = "";
    WinQueryDlgItemText(dlg, IDC_SLIDEOPT_SECONDS, sizeof text, text);
    slideSettings.slideSeconds = (int32_t)strtol(text, nullptr, 10);
}

MRESULT OptionsCommand(HWND dlg, USHORT id) {
    switch (id) {
    case DID_OK:
        ReadSeconds(dlg);
        WinDismissDlg(dlg, 1);
        break;
    case DID_CANCEL: WinDismissDlg(dlg, 0); break;  // Esc or closing: the options stay as set
    // Saving leaves the dialog open and needs the seconds read first, since the field has not
    // reached slideSettings yet.
    case IDC_SAVE65535: {
        ReadSeconds(dlg);
        if (!SaveSlideSettings()) Error(dlg, "Couldn't open the settings file", "Save Error");
        break;
    }
    default: break;
    }
    return 0;
}

void Help(USHORT panel) {
    if (hwndHelp) WinSendMsg(hwndHelp, HM_DISPLAY_HELP, MPFROMSHORT(panel), MPFROMSHORT(HM_RESOURCEID));
}

// The current drive and directory, kept around the Slide Show dialog.
struct Place {
    ULONG drive;
    char dir[CCHMAXPATH + 2];
};

Place NotePlace() {
    Place p;
    p.drive = CurrentDrive();
    char dir[CCHMAXPATH] = "";
    ULONG len = sizeof dir;
    // DosQueryCurrentDir leaves out the drive and the leading backslash: "PICS\NEW" becomes
    // "\PICS\NEW". At the root, or after a failure, the result is "\".
    if (DosQueryCurrentDir(0, (PBYTE)dir, &len) != NO_ERROR) dir[0] = '\0';
    snprintf(p.dir, sizeof p.dir, "\\%s", dir);
    return p;
}

void RestorePlace(const Place& p) {
    // The drive goes first: the directory carries no drive letter and so applies to whichever
    // drive is current.
    DosSetDefaultDisk(p.drive);
    DosSetCurrentDir(p.dir);
}

}  // namespace

// Copies name into the list, whose room grows from 16 to 32, 64 and so on. On false the list is
// unchanged and still valid, because a failed realloc keeps the old block and count rises only
// after the copy succeeded.
bool AppendName(NameList* list, const char* name) {
    if (list->count >= SLIDE_LIST_MAX) return false;
    if (list->count == list->capacity) {
        int capacity = list->capacity ? list->capacity * 2 : 16;
        char** grown = (char**)realloc(list->names, (size_t)capacity * sizeof(char*));
        if (!grown) return false;
        list->names = grown;
        list->capacity = capacity;
    }
    char* copy = strdup(name);
    if (!copy) return false;
    list->names[list->count++] = copy;
    return true;
}

// Leaves an empty list that may be filled or freed again. A zeroed list is fine too, as free
// accepts null.
void FreeNames(NameList* list) {
    for (int i = 0; i < list->count; i++) free(list->names[i]);
    free(list->names);
    *list = NameList{};
}

// The list is overwritten without being freed, so it must own nothing on entry. Take a count of 3
// followed by five names: with useCount three are read, without it all five. A count of 0 with
// useCount succeeds with an empty list.
const char* ReadSlideFile(FILE* f, bool useCount, NameList* list) {
    *list = NameList{};
    char word[SLIDE_NAME_MAX + 1];
    const char* header[] = {"Pixoran", "SlideShow", "File"};
    // The header is compared word by word, so any white space may stand between its words.
    for (const char* h : header)
        if (ReadWord(f, word, sizeof word) != 1 || strcmp(word, h) != 0) return "Not a slide show file";
    int count = 0;
    if (ReadWord(f, word, sizeof word) != 1 || !ParseCount(word, &count))
        return "The slide show file has no valid count";
    const char* problem = nullptr;
    while (!problem && (!useCount || list->count < count)) {
        int got = ReadWord(f, word, sizeof word);
        if (got == 0) {
            if (useCount) problem = "The slide show file holds fewer names than its count";
            break;
        }
        if (got < 0) problem = "A name in the slide show file is too long";
        else if (!AppendName(list, word)) problem = "The slide show file holds too many names";
    }
    if (problem) FreeNames(list);
    return problem;
}

void SlideShowThread(ULONG) {
    HAB hab = WinInitialize(0);
    // A thread needs a message queue of its own before it can send window messages, and both the
    // slides and the end of the show go to the client window that way.
    HMQ hmq = WinCreateMsgQueue(hab, 0);
    SetMenuState(SlideShowOn);
    ULONG posts = 0;
    // Clears a post left from an earlier show, which would skip the first slide. A stop that came
    // in before this is not lost, since the loop tests slideStopped as well.
    DosResetEventSem(slideAdvance, &posts);
    srand((unsigned)time(nullptr));
    char** names = slideList;
    int length = slideCount;
    bool again = length > 0;
    while (again && !slideStopped) {
        int shown = 0;
        for (int i = 0; i < length; i++) {
            // Random slides are drawn anew each time, so a pass over ten files shows ten draws in
            // which some may repeat and others be missing.
            int k = slideSettings.slideRandomize ? RandomIndex(length) : i;
            if (ShowSlide(names[k])) {
                shown++;
                if (!slideStopped) WaitForNextSlide();
            }
            if (slideStopped) break;
        }
        // A pass that could show nothing is not run again.
        again = !slideStopped && slideSettings.slideLoop && shown > 0;
    }
    // Sent, not posted: the main thread has finished with the end of the show before the list goes
    // away.
    WinSendMsg(hwndClient, UM_SLIDESHOW_ENDED, MPVOID, MPVOID);
    NameList done = {names, length, length};
    FreeNames(&done);
    slideList = nullptr;
    slideCount = 0;
    slideStopped = 1;
    // Comes after the list variables are cleared. Once this is false StartShow may fill them for a
    // new show, and clearing them later would wipe out its list.
    showRunning = false;
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
}

void FinishSlide(LoadedPicture* p) {
    if (programClosing) {
        DiscardPicture(p);
        return;
    }
    // The file could not be opened, so only the note line is passed on and the slide before it
    // stays on view.
    if (p->noteOnly) {
        memcpy(imageInfo.noteLine, p->info.noteLine, sizeof imageInfo.noteLine);
        RefreshImageInfo();
        delete p;
        return;
    }
    // The show's display options have to be in force before the picture is installed and drawn.
    // EndSlideShow puts the program's own back.
    activeFixedWindowSize = slideSettings.slideFixedWindowSize;
    activeDisplayMode = slideSettings.slideDisplayMode;
    InstallPicture(p);
    RefreshDisplay();
    delete p;
}

void EndSlideShow() {
    activeFixedWindowSize = settings.fixedWindowSize;
    activeDisplayMode = settings.displayMode;
    if (programClosing) return;
    KeepAPicture();
    SetMenuState(SlideShowOff);
    ShowOpenDialogIf(slideOpenWasVisible);
}

void StopSlideThread() {
    if (!showRunning) return;
    // DosWaitThread writes to the id it is given, so it gets a copy. StopSlideShow wakes a paused
    // or waiting thread first; otherwise this wait might not end.
    TID tid = slideThreadId;
    StopSlideShow();
    DosWaitThread(&tid, DCWW_WAIT);
}

bool SlideShowRunning() { return showRunning; }

void SlideShowCommand() {
    if (showRunning) return;
    Place place = NotePlace();
    slideOpenWasVisible = HideOpenDialog();
    // Loading and processing are separate steps so that the window outlives its dismissal: the
    // names are read from its list box before WinDestroyWindow.
    HWND dlg = WinLoadDlg(HWND_DESKTOP, hwndFrame, SlideShowDlgProc, NULLHANDLE, DLG_SLIDESHOW, nullptr);
    NameList names = {};
    if (dlg && WinProcessDlg(dlg)) {
        HWND list = WinWindowFromID(dlg, IDC_SLIDE_LIST);
        LONG n = ItemCount(list);
        char entry[SLIDE_NAME_MAX + 1];
        for (LONG i = 0; i < n; i++) {
            EntryText(list, i, entry, sizeof entry);
            // When a name cannot be added, the show runs with those gathered so far.
            if (!AppendName(&names, entry)) break;
        }
    }
    RestorePlace(place);
    if (dlg) WinDestroyWindow(dlg);
    if (names.count > 0) StartShow(&names);
    else ShowOpenDialogIf(slideOpenWasVisible);
    FreeNames(&names);
}

// Plays the list file named by currentFile. Each failure before the start has to bring back a
// picture and the Open dialog, because no EndSlideShow will follow to do it.
void SlideShowFromFile() {
    if (showRunning) return;
    slideOpenWasVisible = HideOpenDialog();
    FILE* f = OpenRegularFile(currentFile);
    if (!f) {
        ShowTitledError("Couldn't open file", "Open Error");
        KeepAPicture();
        ShowOpenDialogIf(slideOpenWasVisible);
        return;
    }
    NameList names = {};
    const char* problem = ReadSlideFile(f, true, &names);
    fclose(f);
    if (problem) {
        ShowTitledError(problem, "Open Error");
        KeepAPicture();
        ShowOpenDialogIf(slideOpenWasVisible);
        return;
    }
    StartShow(&names);
    FreeNames(&names);
}

void PauseSlideShow() {
    if (!showRunning) return;
    if (slidePaused) {
        // slidePaused tells the other commands that the thread is suspended: StopSlideShow must
        // resume it, and SlideOptionsDuringShow must not.
        slidePaused = 0;
        SetMenuState(SlideResumed);
        DosResumeThread(slideThreadId);
    } else {
        slidePaused = 1;
        DosSuspendThread(slideThreadId);
        SetMenuState(SlidePaused);
    }
}

void StopSlideShow() {
    if (!showRunning) return;
    // A suspended thread could neither see the flag nor take the post, so it is resumed first.
    if (slidePaused) {
        slidePaused = 0;
        DosResumeThread(slideThreadId);
    }
    // The flag is set before the post, so that the thread finds it when it wakes; the other way
    // round it might go on to another slide.
    slideStopped = 1;
    DosPostEventSem(slideAdvance);
}

// Holds the show while its options are edited, so that the thread does not run on half-changed
// settings. The priority is set afterwards since the dialog may have switched it.
void SlideOptionsDuringShow() {
    DosSuspendThread(slideThreadId);
    WinDlgBox(HWND_DESKTOP, hwndFrame, SlideOptionsDlgProc, NULLHANDLE, DLG_SLIDEOPTIONS, nullptr);
    // A show paused by its own command stays paused.
    if (!slidePaused) DosResumeThread(slideThreadId);
    DosSetPriority(PRTYS_THREAD, slideSettings.slideLowPriority ? PRTYC_IDLETIME : PRTYC_REGULAR, 0, slideThreadId);
}

MRESULT EXPENTRY SlideShowDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case WM_INITDLG: InitShowDialog(hwnd); return MRFROMLONG(FALSE);
    case WM_CONTROL: ShowControl(hwnd, SHORT1FROMMP(mp1), SHORT2FROMMP(mp1)); return 0;
    // Commands do not go on to WinDefDlgProc, which would dismiss the dialog at any button press.
    case WM_COMMAND: return ShowCommand(hwnd, SHORT1FROMMP(mp1));
    case WM_HELP: Help(951); return 0;
    case WM_DESTROY: FreeListing(&slideListing); break;
    default: break;
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

MRESULT EXPENTRY SlideOptionsDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case WM_INITDLG: InitOptions(hwnd); return MRFROMLONG(FALSE);
    case WM_CONTROL: OptionsControl(hwnd, SHORT1FROMMP(mp1)); return 0;
    case WM_COMMAND: return OptionsCommand(hwnd, SHORT1FROMMP(mp1));
    case WM_HELP: Help(520); return 0;
    default: break;
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}
