// The directory listing behind the file dialogs (Open File, File Save,
// Slide Show): one scan of the current directory into file entries and
// subdirectory names, and the directory list (151), file list (153) and
// drive box (152) filled from it.
#pragma once
#include <cstdint>
#include "platform/os2def.h"
#include "platform/pmdos.h"

#define LISTING_MASK_MAX 250      // characters of a mask or typed name
#define LISTING_PATH_ITEMS 64     // drive plus the directories of the current path shown
#define LISTING_PATTERNS 10       // patterns taken from one mask
#define LISTING_FIND_ENTRIES 1000 // entries asked of one find call
#define LISTING_FIND_BUFFER 286000
#define LISTING_PATH_MAX 4352     // a full DOS path, drive to file name

// One listed file. The date is packed so that comparing two of them as
// unsigned numbers orders them by calendar date: day in bits 0-4, bit 5
// zero, month in bits 6-9, years since 1980 from bit 10 up.
struct FileEntry {
    uint32_t date;
    char name[CCHMAXPATHCOMP];  // without path; every name the file system gives (up to 255 bytes)
    uint32_t size;              // bytes; 0xFFFFFFFF for files of 4 GB and more
};

struct DirectoryListing {
    FileEntry* files;     // malloc'd; list index = array index
    int fileCount;
    char** subdirs;       // malloc'd table of malloc'd names, sorted by name
    int subdirCount;
    int subdirCapacity;
    char pathItems[LISTING_PATH_ITEMS][CCHMAXPATHCOMP];  // "C:", then the directories of the path
    int pathItemCount;
    char mask[LISTING_MASK_MAX + 1];
};

// Scans the current drive and directory: the ordinary files matching the
// mask (up to ten patterns cut at spaces, commas and semicolons; a file
// matching two patterns is listed twice) and every subdirectory. Returns
// the new entry array (null when no file matched) and its count in
// *fileCount; the subdirectory names go into listing's table.
FileEntry* ScanDirectory(const char* mask, DirectoryListing* listing, int* fileCount);

// Scans with mask into listing and fills the dialog's directory list and
// file list, sorted by sortOrder. Lists of more than 40 items are hidden
// while they are filled when hideLargeLists is set. The caller has emptied
// both lists and freed the previous listing (EmptyLists, FreeListing).
void FillDirectoryLists(const char* mask, HWND hwndDlg, DirectoryListing* listing, bool hideLargeLists = true);

// Frees the file entries and subdirectory names; the counts become 0.
void FreeListing(DirectoryListing* listing);
// Empties the directory list and the file list of a dialog.
void EmptyLists(HWND hwndDlg);
// Sorts the entries by name (155) or date (150) and lists them again.
void ListFiles(HWND hwndDlg, DirectoryListing* listing, int sortOrder, bool hideLargeLists);
// Copies another dialog's listing and the texts of its two lists, item by item.
void CopyListing(HWND hwndFrom, const DirectoryListing* from, HWND hwndTo, DirectoryListing* to);

// Name and date orders of the file list.
int CompareNames(const char* a, const char* b);
int CompareEntriesByName(const FileEntry* a, const FileEntry* b);
int CompareEntriesByDate(const FileEntry* a, const FileEntry* b);
// The packed date of a FileEntry from the file system's last-write date.
uint32_t PackEntryDate(FDATE d);

// "C:\" or "C:\dir\sub\": the current drive and directory, ready for a
// name. False (and out empty) when it does not fit.
bool CurrentDirPrefix(char* out, size_t size);
// Full path of file entry index in the current directory.
bool EntryPath(const DirectoryListing* listing, int index, char* out, size_t size);
// The directory chosen by directory list item (the root, a directory of the
// path, or a subdirectory), as a path for DosSetCurrentDir.
bool DirectoryOfItem(const DirectoryListing* listing, int item, char* out, size_t size);
// Makes dir the current directory of its drive when it can be entered and
// read; otherwise leaves the current directory as it is. NO_ERROR on success.
APIRET ChangeDirectory(const char* dir);
// Fills the drive box (152) with "C:" entries of the drive list and selects
// the entry of drive (A = 1).
void FillDriveBox(HWND hwndDlg, ULONG drive);
// Selects the drive box entry starting with letter; false when there is none.
bool SelectDriveEntry(HWND hwndDlg, char letter);
// The letter of the drive box entry selected, 0 when none.
char SelectedDriveLetter(HWND hwndDlg);
// Sets the Quick Dir box (310) from the settings: its text the first slot,
// its list every non-empty slot in descending order.
void FillQuickDirs(HWND hwndDlg);
// The text of the selected Quick Dir entry; false when none or empty.
bool SelectedQuickDir(HWND hwndDlg, char* out, size_t size);
// The current drive (A = 1).
ULONG CurrentDrive();
// The selected item of a list box or combination box (-1 for none) and its item count.
LONG ListSelection(HWND list);
LONG ListItemCount(HWND list);
