// The shared directory listing of the file dialogs.
#include "dialogs/listing.h"

#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/program.h"
#include "core/settings.h"
#include "platform/pmwin.h"
#include "resources/pixoran_dlg.h"

namespace {

// Counts files or subdirectories alone, not the path items, and is compared with >, so 40
// subdirectories below a long path are still filled in view.
const int HideThreshold = 40;

// Folds ASCII letters only ('A' 65 becomes 97); bytes from 128 up pass unchanged, so the order of
// names does not depend on the locale.
int LowerAZ(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

// Cuts a mask into patterns at spaces, commas and semicolons.
int SplitMask(const char* mask, char patterns[LISTING_PATTERNS][LISTING_MASK_MAX + 1]) {
    // An empty mask has no separator either, so it gives one empty pattern, while a mask of
    // separators alone falls through to the loop and gives none.
    if (!strpbrk(mask, " ,;")) {
        snprintf(patterns[0], LISTING_MASK_MAX + 1, "%s", mask);
        return 1;
    }
    int count = 0;
    const char* p = mask;
    // For "*.bmp; *.gif" the first pass takes "*.bmp", the second skips "; " in one step and takes
    // "*.gif". Trailing separators end in a zero length and the break.
    while (*p && count < LISTING_PATTERNS) {
        size_t skip = strspn(p, " ,;");
        p += skip;
        size_t len = strcspn(p, " ,;");
        if (len == 0) break;
        if (len > LISTING_MASK_MAX) len = LISTING_MASK_MAX;
        memcpy(patterns[count], p, len);
        patterns[count][len] = '\0';
        count++;
        // Measured afresh rather than with len, which may have been cut: the tail of an overlong
        // pattern is skipped instead of becoming a pattern of its own.
        p += strcspn(p, " ,;");
    }
    return count;
}

// A growing array of entries.
struct EntryArray {
    FileEntry* items = nullptr;
    int count = 0;
    int capacity = 0;
};

// Room starts at 256 entries and doubles, which may move the array, so no pointer into items may
// be held across a call. False means out of memory; FindAll then stops its search and the entries
// gathered so far remain.
bool Append(EntryArray* a, const FILEFINDBUF3* f) {
    if (a->count == a->capacity) {
        int cap = a->capacity ? a->capacity * 2 : 256;
        // The result goes into its own variable because a failed realloc leaves the old block
        // allocated, and a->items must go on owning it.
        FileEntry* grown = (FileEntry*)realloc(a->items, (size_t)cap * sizeof(FileEntry));
        if (!grown) return false;
        a->items = grown;
        a->capacity = cap;
    }
    FileEntry* e = &a->items[a->count++];
    // Zeroing the entry also supplies the name's terminator, since the copy below takes at most
    // one byte less than the field and adds none.
    memset(e, 0, sizeof *e);
    e->date = PackEntryDate(f->fdateLastWrite);
    size_t n = std::min((size_t)f->cchName, sizeof e->name - 1);
    memcpy(e->name, f->achName, n);
    e->size = f->cbFile;
    return true;
}

// A name that finds no memory is left out without notice; the table stays valid for the names
// already in it.
void AddSubdir(DirectoryListing* l, const char* name) {
    if (l->subdirCount == l->subdirCapacity) {
        int cap = l->subdirCapacity ? l->subdirCapacity * 2 : 64;
        char** grown = (char**)realloc(l->subdirs, (size_t)cap * sizeof(char*));
        if (!grown) return;
        l->subdirs = grown;
        l->subdirCapacity = cap;
    }
    // The count moves only after a successful copy, so sorting, listing and FreeListing do not
    // meet a null name.
    if (char* copy = strdup(name)) l->subdirs[l->subdirCount++] = copy;
}

// Runs one search to its end (as many find calls as the entries need),
// handing each entry to take.
template <typename Take>
void FindAll(const char* pattern, ULONG attr, BYTE* buf, Take take) {
    HDIR h = HDIR_SYSTEM;
    // In and out: the call is told how many entries it may return and writes back how many it did,
    // which is why it is set again before each DosFindNext.
    ULONG count = LISTING_FIND_ENTRIES;
    APIRET rc = DosFindFirst(pattern, &h, attr, buf, LISTING_FIND_BUFFER, &count, FIL_STANDARD);
    if (rc != NO_ERROR) return;
    while (rc == NO_ERROR && count > 0) {
        const BYTE* p = buf;
        for (ULONG i = 0; i < count; i++) {
            const FILEFINDBUF3* f = (const FILEFINDBUF3*)p;
            // A false from take ends the search early; the handle has to be closed on this path as
            // well as after the loop.
            if (!take(f)) {
                DosFindClose(h);
                return;
            }
            // Entries vary in length and are chained by offsets relative to the entry itself; an
            // offset of zero marks the last one in the buffer.
            if (!f->oNextEntryOffset) break;
            p += f->oNextEntryOffset;
        }
        count = LISTING_FIND_ENTRIES;
        rc = DosFindNext(h, buf, LISTING_FIND_BUFFER, &count);
    }
    DosFindClose(h);
}

// "*" and "*.*" match every name (a name without a period matches ".*").
bool MatchesEverything(const char* pattern) { return !strcmp(pattern, "*") || !strcmp(pattern, "*.*"); }

void SetPointer(LONG ptr) { WinSetPointer(HWND_DESKTOP, WinQuerySysPointer(HWND_DESKTOP, ptr, FALSE)); }

HWND Control(HWND dlg, ULONG id) { return WinWindowFromID(dlg, id); }

void Insert(HWND list, const char* text) {
    WinSendMsg(list, LM_INSERTITEM, MPFROMSHORT((SHORT)LIT_END), MPFROMP(text));
}

void ItemText(HWND list, LONG i, char* out, size_t size) {
    // Leaves an empty string for the caller if the list writes no text.
    out[0] = '\0';
    // The buffer size travels in a 16-bit signed half of the message parameter, hence the limit of
    // 32767.
    WinSendMsg(list, LM_QUERYITEMTEXT, MPFROM2SHORT((SHORT)i, (SHORT)std::min(size, (size_t)32767)), MPFROMP(out));
}

// Only appends, in the order DirectoryOfItem decodes: path items first, then subdirectories. In
// C:\A\B with a subdirectory X the items are "C:\", A indented by 2, B by 4 and X by 6, as there
// are three path items.
void ListDirectories(HWND list, const DirectoryListing* l) {
    char text[2 * LISTING_PATH_ITEMS + CCHMAXPATHCOMP + 8];
    snprintf(text, sizeof text, "%c:\\", l->pathItems[0][0]);
    Insert(list, text);
    for (int i = 1; i < l->pathItemCount; i++) {
        snprintf(text, sizeof text, "%*s%s", 2 * i, "", l->pathItems[i]);
        Insert(list, text);
    }
    for (int k = 0; k < l->subdirCount; k++) {
        snprintf(text, sizeof text, "%*s%s", 2 * l->pathItemCount, "", l->subdirs[k]);
        Insert(list, text);
    }
}

// Path item 0 is the drive; the current directory's components follow.
void BuildPathItems(DirectoryListing* l) {
    ULONG disk = CurrentDrive();
    snprintf(l->pathItems[0], sizeof l->pathItems[0], "%c:", (char)('A' + disk - 1));
    l->pathItemCount = 1;
    char dir[LISTING_PATH_MAX] = "";
    ULONG size = sizeof dir;
    // When the query fails the path items shrink to the drive alone, shown as its root.
    if (DosQueryCurrentDir(0, (PBYTE)dir, &size) != NO_ERROR) dir[0] = '\0';
    char* save = nullptr;
    // Components beyond the table are dropped, so the last path item need not be the current
    // directory; DirectoryOfItem allows for that when it resolves a subdirectory.
    for (char* part = strtok_r(dir, "\\", &save); part && l->pathItemCount < LISTING_PATH_ITEMS;
         part = strtok_r(nullptr, "\\", &save)) {
        snprintf(l->pathItems[l->pathItemCount++], CCHMAXPATHCOMP, "%s", part);
    }
}

}  // namespace

uint32_t PackEntryDate(FDATE d) {
    // 15 March 1999 is day 15, month 3, year 19: 15 + 192 + 19456 = 19663.
    return (uint32_t)d.day | ((uint32_t)d.month << 6) | ((uint32_t)d.year << 10);
}

// Orders names without regard to ASCII case. The end of a string counts as 0, so "ab" comes before
// "abc"; names differing only in case compare equal, and std::sort may leave those in either
// order.
int CompareNames(const char* a, const char* b) {
    const unsigned char* p = (const unsigned char*)a;
    const unsigned char* q = (const unsigned char*)b;
    for (;; p++, q++) {
        int x = LowerAZ(*p), y = LowerAZ(*q);
        if (x != y || !x) return x - y;
    }
}

int CompareEntriesByName(const FileEntry* a, const FileEntry* b) { return CompareNames(a->name, b->name); }

// Oldest first. The time of day is not part of the packed date, so files of the same day fall back
// to name order.
int CompareEntriesByDate(const FileEntry* a, const FileEntry* b) {
    if (a->date != b->date) return a->date < b->date ? -1 : 1;
    return CompareNames(a->name, b->name);
}

LONG ListItemCount(HWND list) { return (LONG)LONGFROMMR(WinSendMsg(list, LM_QUERYITEMCOUNT, MPVOID, MPVOID)); }

LONG ListSelection(HWND list) {
    return (LONG)LONGFROMMR(WinSendMsg(list, LM_QUERYSELECTION, MPFROMSHORT((SHORT)LIT_FIRST), MPVOID));
}

ULONG CurrentDrive() {
    // The starting value 3, drive C, is what the caller gets if the query writes nothing.
    ULONG disk = 3, map = 0;
    DosQueryCurrentDisk(&disk, &map);
    return disk;
}

// The caller owns the returned array and releases it through FreeListing once it is stored in the
// listing. If the find buffer cannot be allocated, the result is the same as for a directory
// without matches: null and a count of 0.
FileEntry* ScanDirectory(const char* mask, DirectoryListing* listing, int* fileCount) {
    SetPointer(SPTR_WAIT);
    BYTE* buf = (BYTE*)malloc(LISTING_FIND_BUFFER);
    EntryArray files;
    // Resets the count but keeps the table and its capacity for reuse. Names still held there
    // would be lost, so FreeListing has to come before a scan.
    listing->subdirCount = 0;
    if (buf) {
        char patterns[LISTING_PATTERNS][LISTING_MASK_MAX + 1];
        int n = SplitMask(mask ? mask : "", patterns);
        // Answers true even when AddSubdir found no memory, so the search goes on; the entries for
        // the directory itself and its parent are left out.
        auto subdir = [&](const FILEFINDBUF3* f) {
            if (strcmp(f->achName, ".") && strcmp(f->achName, "..")) AddSubdir(listing, f->achName);
            return true;
        };
        // Holds for a single pattern only. "*.*;*.bmp" takes the other branch, where each pattern
        // runs its own search.
        if (n == 1 && MatchesEverything(patterns[0])) {
            // One pass over the directory gives the files and the subdirectories.
            FindAll("*", FILE_DIRECTORY, buf, [&](const FILEFINDBUF3* f) {
                return (f->attrFile & FILE_DIRECTORY) ? subdir(f) : Append(&files, f);
            });
        } else {
            for (int i = 0; i < n; i++)
                FindAll(patterns[i], FILE_NORMAL, buf, [&](const FILEFINDBUF3* f) { return Append(&files, f); });
            // The mask applies to files alone, so subdirectories need a search of their own over
            // all names. The attribute is tested again so that an entry without the directory bit
            // is not taken for one.
            FindAll("*", MUST_HAVE_DIRECTORY | FILE_DIRECTORY, buf, [&](const FILEFINDBUF3* f) {
                return (f->attrFile & FILE_DIRECTORY) ? subdir(f) : true;
            });
        }
        // Has to be done before the list is filled: DirectoryOfItem uses the position in the list
        // as index into this table.
        std::sort(listing->subdirs, listing->subdirs + listing->subdirCount,
                  [](const char* a, const char* b) { return CompareNames(a, b) < 0; });
    }
    free(buf);
    SetPointer(SPTR_ARROW);
    *fileCount = files.count;
    if (!files.count) {
        free(files.items);
        return nullptr;
    }
    return files.items;
}

// Path items and mask stay as they are. Null pointers and zero counts make a repeated call do
// nothing, which File Save relies on when it frees on closing and again on WM_DESTROY.
void FreeListing(DirectoryListing* l) {
    free(l->files);
    l->files = nullptr;
    l->fileCount = 0;
    for (int i = 0; i < l->subdirCount; i++) free(l->subdirs[i]);
    free(l->subdirs);
    l->subdirs = nullptr;
    l->subdirCount = l->subdirCapacity = 0;
}

// ListFiles clears the file list itself, but ListDirectories only appends, so without this a
// refill would add to the old directory items.
void EmptyLists(HWND dlg) {
    WinSendDlgItemMsg(dlg, IDC_DIRLIST, LM_DELETEALL, MPVOID, MPVOID);
    WinSendDlgItemMsg(dlg, IDC_FILELIST, LM_DELETEALL, MPVOID, MPVOID);
}

// Sorts the array itself and inserts at the end of the list, which keeps list index and array
// index equal; EntryPath depends on that. An order other than IDC_NAME is taken as by date.
void ListFiles(HWND dlg, DirectoryListing* l, int sortOrder, bool hideLargeLists) {
    HWND list = Control(dlg, IDC_FILELIST);
    bool byName = sortOrder == IDC_NAME;
    if (l->fileCount > 1)
        std::sort(l->files, l->files + l->fileCount, [byName](const FileEntry& a, const FileEntry& b) {
            return (byName ? CompareEntriesByName(&a, &b) : CompareEntriesByDate(&a, &b)) < 0;
        });
    bool hide = hideLargeLists && l->fileCount > HideThreshold;
    if (hide) WinShowWindow(list, FALSE);
    WinSendMsg(list, LM_DELETEALL, MPVOID, MPVOID);
    WinSendDlgItemMsg(dlg, byName ? IDC_NAME : IDC_DATE, BM_SETCHECK, MPFROMSHORT(1), MPVOID);
    char text[CCHMAXPATHCOMP + 40];
    for (int i = 0; i < l->fileCount; i++) {
        const FileEntry& e = l->files[i];
        // By name an entry reads "A.BMP <1234>". By date, month and day come first: from 19663,
        // bits 6-9 give 3 and the low five bits 15, so "3/15 A.BMP <1234>"; the year counts in
        // sorting but is not shown.
        if (byName) snprintf(text, sizeof text, "%s <%u>", e.name, e.size);
        else snprintf(text, sizeof text, "%u/%u %s <%u>", (e.date >> 6) & 15, e.date & 31, e.name, e.size);
        Insert(list, text);
    }
    if (hide) WinShowWindow(list, TRUE);
}

void FillDirectoryLists(const char* mask, HWND dlg, DirectoryListing* l, bool hideLargeLists) {
    l->files = ScanDirectory(mask, l, &l->fileCount);
    // Must precede ListDirectories, which reads the path items for its texts and indentation.
    BuildPathItems(l);
    HWND dirs = Control(dlg, IDC_DIRLIST);
    HWND files = Control(dlg, IDC_FILELIST);
    if (hideLargeLists && l->subdirCount > HideThreshold) WinShowWindow(dirs, FALSE);
    ListDirectories(dirs, l);
    ListFiles(dlg, l, settings.sortOrder, hideLargeLists);
    // Shown whether or not they were hidden above, so both lists end up visible on every path.
    WinShowWindow(dirs, TRUE);
    WinShowWindow(files, TRUE);
}

// Takes over the other dialog's result without a new scan, so the source lists must still match
// their listing. The mask is not copied.
void CopyListing(HWND hwndFrom, const DirectoryListing* from, HWND hwndTo, DirectoryListing* to) {
    FreeListing(to);
    if (from->fileCount > 0) {
        to->files = (FileEntry*)malloc((size_t)from->fileCount * sizeof(FileEntry));
        if (to->files) {
            memcpy(to->files, from->files, (size_t)from->fileCount * sizeof(FileEntry));
            // Set only once the entries are in place; if the allocation fails the count stays 0
            // and EntryPath refuses the copied items.
            to->fileCount = from->fileCount;
        }
    }
    for (int i = 0; i < from->subdirCount; i++) AddSubdir(to, from->subdirs[i]);
    memcpy(to->pathItems, from->pathItems, sizeof to->pathItems);
    to->pathItemCount = from->pathItemCount;
    char text[2 * LISTING_PATH_ITEMS + CCHMAXPATHCOMP + 48];
    for (ULONG id : {IDC_DIRLIST, IDC_FILELIST}) {
        HWND src = Control(hwndFrom, id), dst = Control(hwndTo, id);
        WinSendMsg(dst, LM_DELETEALL, MPVOID, MPVOID);
        LONG n = ListItemCount(src);
        for (LONG i = 0; i < n; i++) {
            ItemText(src, i, text, sizeof text);
            Insert(dst, text);
        }
    }
}

bool CurrentDirPrefix(char* out, size_t size) {
    ULONG disk = CurrentDrive();
    char dir[LISTING_PATH_MAX] = "";
    ULONG len = sizeof dir;
    // The directory comes without drive or outer backslashes, so at the root no second one is
    // added: "C:\", but "C:\A\" below it. snprintf returns the length needed, so a result of size
    // or more means the text was cut.
    bool ok = DosQueryCurrentDir(0, (PBYTE)dir, &len) == NO_ERROR &&
              snprintf(out, size, "%c:\\%s%s", (char)('A' + disk - 1), dir, dir[0] ? "\\" : "") < (int)size;
    if (!ok && size) out[0] = '\0';
    return ok;
}

// The prefix is the current directory at the time of the call, so the listing must have been
// scanned there. The index may be -1 from ListSelection and is refused.
bool EntryPath(const DirectoryListing* l, int index, char* out, size_t size) {
    if (index < 0 || index >= l->fileCount) return false;
    char prefix[LISTING_PATH_MAX];
    if (!CurrentDirPrefix(prefix, sizeof prefix)) return false;
    return snprintf(out, size, "%s%s", prefix, l->files[index].name) < (int)size;
}

// With C:\A\B and a subdirectory X, item 0 gives "\", item 2 gives "\A\B" and item 3, the first
// past the path items, gives "C:\A\B\X". Path directories carry no drive and so refer to the
// current one.
bool DirectoryOfItem(const DirectoryListing* l, int item, char* out, size_t size) {
    int n = l->pathItemCount;
    if (item < 0 || n < 1) return false;
    if (item < n) {
        std::string dir = "\\";
        for (int i = 1; i <= item; i++) {
            if (i > 1) dir += '\\';
            dir += l->pathItems[i];
        }
        return snprintf(out, size, "%s", dir.c_str()) < (int)size;
    }
    int k = item - n;
    if (k >= l->subdirCount) return false;
    // From the directory the drive really has, so that paths deeper than
    // the path items shown still lead to the right place.
    ULONG disk = (ULONG)(l->pathItems[0][0] - 'A' + 1);
    char dir[LISTING_PATH_MAX] = "";
    ULONG len = sizeof dir;
    if (DosQueryCurrentDir(disk, (PBYTE)dir, &len) != NO_ERROR) return false;
    return snprintf(out, size, "%s\\%s%s%s", l->pathItems[0], dir, dir[0] ? "\\" : "", l->subdirs[k]) < (int)size;
}

APIRET ChangeDirectory(const char* dir) {
    std::string posix = DosPathToPosix(dir);
    if (posix.empty()) return ERROR_PATH_NOT_FOUND;
    // The layer would accept a directory that cannot be read and fall back
    // to the root; such a change is refused here instead.
    if (access(posix.c_str(), R_OK | X_OK) != 0) return ERROR_ACCESS_DENIED;
    return DosSetCurrentDir(dir);
}

void FillDriveBox(HWND dlg, ULONG drive) {
    HWND box = Control(dlg, IDC_DRIVES);
    WinSendMsg(box, LM_DELETEALL, MPVOID, MPVOID);
    LONG select = LIT_NONE;
    // Items go in driveList order without sorting, because DriveChosen uses the selected index
    // directly in driveList.
    for (int i = 0; driveList[i]; i++) {
        char text[3] = {driveList[i], ':', '\0'};
        Insert(box, text);
        if (driveList[i] - 'A' + 1 == (int)drive) select = i;
    }
    // A drive missing from the list leaves the box without a selection.
    if (select != LIT_NONE) WinSendMsg(box, LM_SELECTITEM, MPFROMSHORT((SHORT)select), MPFROMSHORT(TRUE));
}

bool SelectDriveEntry(HWND dlg, char letter) {
    HWND box = Control(dlg, IDC_DRIVES);
    LONG n = ListItemCount(box);
    char text[8];
    for (LONG i = 0; i < n; i++) {
        ItemText(box, i, text, sizeof text);
        // Compared exactly, so the letter must have the case of the drive list.
        if (text[0] == letter) {
            WinSendMsg(box, LM_SELECTITEM, MPFROMSHORT((SHORT)i), MPFROMSHORT(TRUE));
            return true;
        }
    }
    return false;
}

char SelectedDriveLetter(HWND dlg) {
    HWND box = Control(dlg, IDC_DRIVES);
    LONG i = ListSelection(box);
    if (i < 0) return 0;
    char text[8];
    ItemText(box, i, text, sizeof text);
    return text[0];
}

void FillQuickDirs(HWND dlg) {
    char slot[sizeof settings.quickDirs[0]];
    // The precision keeps the read within the slot even if it has no terminator.
    snprintf(slot, sizeof slot, "%.*s", (int)sizeof slot - 1, settings.quickDirs[0]);
    WinSetDlgItemText(dlg, IDC_QUICKDIR, slot);
    HWND box = Control(dlg, IDC_QUICKDIR);
    for (const auto& q : settings.quickDirs) {
        snprintf(slot, sizeof slot, "%.*s", (int)sizeof slot - 1, q);
        // The sorted position no longer tells the slot number, so a choice is read back by its
        // text. The box is not emptied here; a second call on the same dialog would list the
        // entries twice.
        if (slot[0]) WinSendMsg(box, LM_INSERTITEM, MPFROMSHORT((SHORT)LIT_SORTDESCENDING), MPFROMP(slot));
    }
}

bool SelectedQuickDir(HWND dlg, char* out, size_t size) {
    HWND box = Control(dlg, IDC_QUICKDIR);
    LONG i = ListSelection(box);
    // Leaves out untouched when nothing is selected, so callers must check the result before
    // reading it.
    if (i < 0) return false;
    ItemText(box, i, out, size);
    return out[0] != '\0';
}
