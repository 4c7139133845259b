// File search: DosFindFirst / DosFindNext / DosFindClose over a directory
// read. Masks use '*' and '?' and match case-insensitively; a name without
// a dot also matches a mask that ends in ".*" (so "*.*" lists everything).
// Entries are packed into the caller's buffer, each FILEFINDBUF3 cut after
// its name and rounded up to 4 bytes; oNextEntryOffset links them and is 0
// in the last one.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <ctime>
#include "platform/pm_internal.h"

#define ERROR_BUFFER_OVERFLOW 111
#define ERROR_INVALID_LEVEL 124

namespace {
struct Found {
    std::string name;
    ULONG attr;
    ULONG size;
    FDATE date;
    FTIME time;
};
struct Search {
    std::vector<Found> entries;
    size_t next = 0;
};
// The map is allocated once and never deleted, so it is not torn down with other statics at exit.
// Both it and nextHdir are used with pm::lock held.
std::map<HDIR, Search>& searches = *new std::map<HDIR, Search>;
HDIR nextHdir = 0x10;

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c; }

// Matches with one level of backtracking: after a '*' it remembers the mask position behind the
// star and the name position, and a later mismatch lets that star take one more character. With
// "*.txt" and "a.b.txt" the star first takes "a", fails at 'b', then grows to "a.b" and the rest
// matches.
bool Glob(const char* m, const char* n) {
    const char* star = nullptr;
    const char* back = nullptr;
    while (*n) {
        if (*m == '*') {
            star = ++m;
            back = n;
        } else if (*m == '?' || Lower(*m) == Lower(*n)) {
            m++;
            n++;
        } else if (star) {
            m = star;
            n = ++back;
        } else {
            return false;
        }
    }
    while (*m == '*') m++;
    return *m == 0;
}

// Converts to local time. Years count from 1980: anything earlier becomes midnight on 1 January
// 1980, and the year is capped at 127 (2107). Seconds are stored halved, so 59 becomes 29.
void PackDate(time_t t, FDATE* d, FTIME* tm) {
    struct tm lt;
    localtime_r(&t, &lt);
    int year = lt.tm_year + 1900 - 1980;
    if (year < 0) {
        d->year = 0, d->month = 1, d->day = 1;
        tm->hours = 0, tm->minutes = 0, tm->twosecs = 0;
        return;
    }
    if (year > 127) year = 127;
    d->year = (USHORT)year;
    d->month = (USHORT)(lt.tm_mon + 1);
    d->day = (USHORT)lt.tm_mday;
    tm->hours = (USHORT)lt.tm_hour;
    tm->minutes = (USHORT)lt.tm_min;
    tm->twosecs = (USHORT)(lt.tm_sec / 2);
}

// fl's low byte lists the special attributes an entry may have, its high
// byte (MUST_HAVE_*) those it must have, which it may have too.
bool Wanted(ULONG attr, ULONG fl) {
    ULONG must = (fl >> 8) & 0x37;
    ULONG special = attr & (FILE_HIDDEN | FILE_SYSTEM | FILE_DIRECTORY);
    // Hidden, system and directory entries are left out unless fl names them in either byte.
    // Read-only and archived never exclude an entry here.
    if (special & ~(fl | must)) return false;
    return (attr & must) == must;
}

// Size of one packed entry: the fixed part, the name and its terminator, rounded up to a multiple
// of 4, so 33 becomes 36.
size_t EntrySize(const Found& f) {
    size_t n = offsetof(FILEFINDBUF3, achName) + f.name.size() + 1;
    return (n + 3) & ~(size_t)3;
}

// Fills the buffer from s; returns the number of entries written.
ULONG Fill(Search& s, PVOID buf, ULONG cb, ULONG want) {
    BYTE* p = (BYTE*)buf;
    ULONG used = 0, count = 0;
    FILEFINDBUF3* last = nullptr;
    while (s.next < s.entries.size() && count < want) {
        const Found& f = s.entries[s.next];
        size_t sz = EntrySize(f);
        // Stops at the first entry that does not fit and leaves s.next on it, so the next call
        // resumes there and nothing is skipped.
        if (used + sz > cb) break;
        FILEFINDBUF3* e = (FILEFINDBUF3*)(p + used);
        // Clearing the whole entry also leaves oNextEntryOffset at 0, which marks the end of the
        // list until another entry follows.
        memset(e, 0, sz);
        e->fdateCreation = e->fdateLastAccess = e->fdateLastWrite = f.date;
        e->ftimeCreation = e->ftimeLastAccess = e->ftimeLastWrite = f.time;
        e->cbFile = f.size;
        e->cbFileAlloc = (f.size + 4095) & ~4095u;
        e->attrFile = f.attr;
        e->cchName = (UCHAR)f.name.size();
        memcpy(e->achName, f.name.c_str(), f.name.size() + 1);
        if (last) last->oNextEntryOffset = (ULONG)((BYTE*)e - (BYTE*)last);
        last = e;
        used += (ULONG)sz;
        count++;
        s.next++;
    }
    return count;
}

// Reads the directory once and keeps a sorted snapshot, so files created or removed later do not
// disturb a running search.
APIRET Scan(const char* pattern, ULONG fl, std::vector<Found>* out) {
    std::string posix = DosPathToPosix(pattern);
    if (posix.empty()) return ERROR_PATH_NOT_FOUND;
    size_t slash = posix.rfind('/');
    std::string dir(".");
    std::string mask(posix);
    if (slash != std::string::npos) {
        dir.assign(posix, 0, slash ? slash : 1);
        mask.assign(posix, slash + 1, std::string::npos);
    }
    if (mask.empty()) return ERROR_FILE_NOT_FOUND;
    DIR* d = opendir(dir.c_str());
    if (!d) return ERROR_PATH_NOT_FOUND;
    bool root = dir == "/";
    while (dirent* de = readdir(d)) {
        std::string name = de->d_name;
        // Longer names would not fit the dotted buffer below, which has room for exactly this
        // length plus the added dot and the terminator.
        if (name.size() > CCHMAXPATHCOMP - 1) continue;
        if (root && (name == "." || name == "..")) continue;
        bool match = Glob(mask.c_str(), name.c_str());
        // Appending a dot lets "makefile" match "*.*" as "makefile.".
        if (!match && name.find('.') == std::string::npos) {
            char dotted[CCHMAXPATHCOMP + 1];
            snprintf(dotted, sizeof dotted, "%s.", name.c_str());
            match = Glob(mask.c_str(), dotted);
        }
        if (!match) continue;
        struct stat st;
        std::string full = dir;
        full += '/';
        full += name;
        // stat follows symbolic links, so a dangling link, or a file removed since readdir, is
        // silently skipped.
        if (stat(full.c_str(), &st) != 0) continue;
        Found f;
        f.name = name;
        f.attr = 0;
        if (S_ISDIR(st.st_mode)) f.attr |= FILE_DIRECTORY;
        else if (!S_ISREG(st.st_mode)) f.attr |= FILE_SYSTEM;
        else f.attr |= FILE_ARCHIVED;
        if (name[0] == '.' && name != "." && name != "..") f.attr |= FILE_HIDDEN;
        if (access(full.c_str(), W_OK) != 0) f.attr |= FILE_READONLY;
        if (!Wanted(f.attr, fl)) continue;
        f.size = S_ISREG(st.st_mode) ? (st.st_size > 0xffffffffLL ? 0xffffffffu : (ULONG)st.st_size) : 0;
        PackDate(st.st_mtime, &f.date, &f.time);
        out->push_back(f);
    }
    closedir(d);
    std::sort(out->begin(), out->end(), [](const Found& a, const Found& b) {
        return strcasecmp(a.name.c_str(), b.name.c_str()) < 0;
    });
    return out->empty() ? ERROR_NO_MORE_FILES : NO_ERROR;
}
}  // namespace

APIRET DosFindFirst(PCSZ pszFileSpec, PHDIR phdir, ULONG flAttribute, PVOID pfindbuf, ULONG cbBuf,
                    PULONG pcFileNames, ULONG ulInfoLevel) {
    pm::EnterLayer();
    if (!pszFileSpec || !phdir || !pfindbuf || !pcFileNames || *pcFileNames == 0) return ERROR_INVALID_PARAMETER;
    if (ulInfoLevel != FIL_STANDARD) return ERROR_INVALID_LEVEL;
    Search s;
    // The directory is read without pm::lock, so a slow scan does not block other threads. The
    // lock is taken later, just to register the search.
    APIRET rc = Scan(pszFileSpec, flAttribute, &s.entries);
    ULONG want = *pcFileNames;
    *pcFileNames = 0;
    if (rc != NO_ERROR) return rc;
    ULONG n = Fill(s, pfindbuf, cbBuf, want);
    // Not even the first entry fitted. The search has not been registered yet, so there is no
    // handle to close.
    if (n == 0) return ERROR_BUFFER_OVERFLOW;
    *pcFileNames = n;
    std::lock_guard<std::mutex> g(pm::lock);
    // HDIR_SYSTEM is one shared handle: a new search under it replaces the previous one. Any other
    // input value gets a fresh handle.
    HDIR h = *phdir == HDIR_SYSTEM ? HDIR_SYSTEM : nextHdir++;
    searches[h] = std::move(s);
    *phdir = h;
    return NO_ERROR;
}

APIRET DosFindNext(HDIR hDir, PVOID pfindbuf, ULONG cbfindbuf, PULONG pcFilenames) {
    pm::EnterLayer();
    if (!pfindbuf || !pcFilenames || *pcFilenames == 0) return ERROR_INVALID_PARAMETER;
    // Held during Fill as well, because DosFindClose on another thread could otherwise erase the
    // search being read.
    std::lock_guard<std::mutex> g(pm::lock);
    auto it = searches.find(hDir);
    if (it == searches.end()) return ERROR_INVALID_HANDLE;
    ULONG want = *pcFilenames;
    *pcFilenames = 0;
    // Tested before Fill so that a finished search and a buffer too small for the next entry give
    // different errors. After the latter the caller can retry with a larger buffer. A finished
    // search stays registered until DosFindClose.
    if (it->second.next >= it->second.entries.size()) return ERROR_NO_MORE_FILES;
    ULONG n = Fill(it->second, pfindbuf, cbfindbuf, want);
    if (n == 0) return ERROR_BUFFER_OVERFLOW;
    *pcFilenames = n;
    return NO_ERROR;
}

APIRET DosFindClose(HDIR hDir) {
    pm::EnterLayer();
    std::lock_guard<std::mutex> g(pm::lock);
    return searches.erase(hDir) ? NO_ERROR : ERROR_INVALID_HANDLE;
}
