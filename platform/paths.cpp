// DOS paths over POSIX: the drive map, the current drive and directories,
// conversions both ways, and the file calls that go through them.
//
// Drive C: is the POSIX root. PIXORAN_DRIVES="D=/mnt/d;E=/media/x" maps
// further letters to directories. Each drive keeps its own current
// directory; the process's POSIX working directory follows the current
// drive's, so relative names work for both worlds.
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>
#include "platform/pm_internal.h"

namespace {
// Maps drive letters to POSIX directories and translates file names in both directions for the Dos
// calls. The drive table is filled by Init on first use, from the environment and the process's
// working directory, and pathLock guards it from then on. DosPathToPosix and PosixPathToDos take
// the lock themselves, while the helpers in the unnamed namespace expect it to be held already.
// DosSetDefaultDisk and DosSetCurrentDir change the table only after checking that the directory
// exists, and SyncCwd then moves the process along when the current drive is concerned.
struct Drive {
    std::string root;                 // POSIX directory, no trailing slash ("" for "/")
    std::vector<std::string> cwd;     // current directory components
    bool present = false;
};
// Not recursive: code that holds it must not call DosPathToPosix or PosixPathToDos, which lock it
// again.
std::mutex& pathLock = *new std::mutex;
Drive* const drives = new Drive[26];  // never destroyed: threads may use it while the process exits
// Counts from 0 for A, whereas the disk numbers of the Dos calls count from 1, so C is 2 here and
// 3 there.
int currentDrive = 2;  // C
bool ready = false;

// Empty pieces are dropped, so doubled, leading and trailing separators vanish: "\a\\b\" yields a
// and b. Callers must test for a leading separator themselves.
std::vector<std::string> Split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : s) {
        if (c == sep) {
            if (!cur.empty()) out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) out.push_back(cur);
    return out;
}

// Applies "." and ".." to a component list.
std::vector<std::string> Normalise(const std::vector<std::string>& parts) {
    std::vector<std::string> out;
    for (const std::string& p : parts) {
        if (p == ".") continue;
        if (p == "..") {
            // A ".." at the root is ignored, so a path cannot climb out of its drive: a, .., .., b
            // becomes just b.
            if (!out.empty()) out.pop_back();
            continue;
        }
        out.push_back(p);
    }
    return out;
}

std::string Join(const std::vector<std::string>& parts, char sep) {
    std::string s;
    for (size_t i = 0; i < parts.size(); i++) {
        if (i) s += sep;
        s += parts[i];
    }
    return s;
}

// Relies on roots having no trailing slash: "/mnt/d" with a and b gives "/mnt/d/a/b". Only an
// empty root without components needs the "/" put in.
std::string PosixOf(int drive, const std::vector<std::string>& parts) {
    std::string s = drives[drive].root;
    for (const std::string& p : parts) s += "/" + p;
    return s.empty() ? "/" : s;
}

std::string Cwd() {
    char buf[PATH_MAX];
    if (!getcwd(buf, sizeof buf)) return "/";
    return buf;
}

// The drive whose root holds the absolute POSIX path best; fills the rest.
int DriveOfPosix(const std::vector<std::string>& abs, std::vector<std::string>* rest) {
    // C is the fallback, since its root is a prefix of every absolute path.
    int best = 2;
    size_t bestLen = 0;
    for (int d = 0; d < 26; d++) {
        if (!drives[d].present || d == 2) continue;
        std::vector<std::string> root = Split(drives[d].root, '/');
        // The root with the most components wins, and of equal roots the lowest letter. With
        // D=/mnt and E=/mnt/x, /mnt/x/foo belongs to E with foo as the rest. Comparing whole
        // components keeps /mnt/data from matching a root of /mnt/d.
        if (root.size() <= bestLen || root.size() > abs.size()) continue;
        if (std::equal(root.begin(), root.end(), abs.begin())) {
            best = d;
            bestLen = root.size();
        }
    }
    if (rest) rest->assign(abs.begin() + (long)bestLen, abs.end());
    return best;
}

void Init() {
    if (ready) return;
    ready = true;
    drives[2].present = true;
    drives[2].root = "";
    if (const char* env = getenv("PIXORAN_DRIVES")) {
        for (const std::string& entry : Split(env, ';')) {
            size_t eq = entry.find('=');
            // The letter must be a single character and the directory not empty. Bad entries are
            // skipped without an error, and a letter given twice keeps its last directory.
            if (eq != 1 || entry.size() < 3) continue;
            int d = toupper((unsigned char)entry[0]) - 'A';
            // C stays the POSIX root, so that every absolute path has a drive.
            if (d < 0 || d >= 26 || d == 2) continue;
            std::string root = Join(Normalise(Split(entry.substr(2), '/')), '/');
            if (entry[2] != '/') continue;  // only absolute directories
            drives[d].present = true;
            drives[d].root = root.empty() ? "" : "/" + root;
        }
    }
    std::vector<std::string> rest;
    // With D=/mnt/d and a start in /mnt/d/work, the current drive becomes D and its directory
    // work. The other drives start at their roots.
    currentDrive = DriveOfPosix(Split(Cwd(), '/'), &rest);
    drives[currentDrive].cwd = rest;
}

// Parses a DOS path into a drive and absolute components (locked, Init done).
// Returns false for an unknown drive letter.
bool ParseDos(const char* dos, int* drive, std::vector<std::string>* parts) {
    std::string s = dos ? dos : "";
    int d = currentDrive;
    if (s.size() >= 2 && s[1] == ':' && isalpha((unsigned char)s[0])) {
        d = toupper((unsigned char)s[0]) - 'A';
        s = s.substr(2);
        // Leaves before drive and parts are set, so callers must not use them after a failure.
        if (!drives[d].present) return false;
    }
    for (char& c : s)
        if (c == '/') c = '\\';
    std::vector<std::string> comps = Split(s, '\\');
    std::vector<std::string> all;
    // Without a leading backslash the path starts from that drive's own directory: if D is in
    // work, "D:a" means work\a, while "D:\a" means a.
    if (s.empty() || s[0] != '\\') all = drives[d].cwd;
    all.insert(all.end(), comps.begin(), comps.end());
    *drive = d;
    *parts = Normalise(all);
    return true;
}

// Call with pathLock held. If the directory cannot be entered, the drive falls back to its root,
// so that the table and the process's working directory do not drift apart.
void SyncCwd() {
    if (chdir(PosixOf(currentDrive, drives[currentDrive].cwd).c_str()) != 0) {
        drives[currentDrive].cwd.clear();
        (void)!chdir(PosixOf(currentDrive, {}).c_str());
    }
}
}  // namespace

std::string DosPathToPosix(const char* dosPath) {
    if (!dosPath) return "";
    // A leading slash marks a POSIX path, which passes through unchanged and needs no lock.
    if (dosPath[0] == '/') return dosPath;
    std::lock_guard<std::mutex> g(pathLock);
    Init();
    bool hasDrive = dosPath[0] && dosPath[1] == ':';
    if (!hasDrive && dosPath[0] != '\\') {
        // Relative: relative to the working directory, which follows the current drive's.
        std::string s = dosPath;
        for (char& c : s)
            if (c == '\\') c = '/';
        return s;
    }
    int d;
    std::vector<std::string> parts;
    // An unknown drive gives an empty string, which the file calls below report as an error.
    if (!ParseDos(dosPath, &d, &parts)) return "";
    return PosixOf(d, parts);
}

// A relative path is completed from the working directory, and ".." is resolved by text alone,
// without looking at symbolic links. With D=/mnt/d, /mnt/d/a/b becomes D:\a\b and /etc becomes
// C:\etc.
std::string PosixPathToDos(const char* posixPath) {
    if (!posixPath) return "";
    std::lock_guard<std::mutex> g(pathLock);
    Init();
    std::string p = posixPath;
    if (p.empty() || p[0] != '/') p = Cwd() + "/" + p;
    std::vector<std::string> rest;
    int d = DriveOfPosix(Normalise(Split(p, '/')), &rest);
    std::string out = std::string(1, (char)('A' + d)) + ":\\" + Join(rest, '\\');
    return out;
}

FILE* DosFOpen(const char* dosPath, const char* mode) {
    pm::EnterLayer();
    std::string p = DosPathToPosix(dosPath);
    if (p.empty()) {
        errno = ENOENT;
        return nullptr;
    }
    return fopen(p.c_str(), mode);
}

// Unlike DosDelete, this also removes an empty directory, as remove() does.
int DosRemove(const char* dosPath) {
    pm::EnterLayer();
    std::string p = DosPathToPosix(dosPath);
    if (p.empty()) {
        errno = ENOENT;
        return -1;
    }
    return remove(p.c_str());
}

#ifndef PM_DATA_DIR_FROM_BIN
#define PM_DATA_DIR_FROM_BIN "../share/pixoran"
#endif

std::string ProgramDataDirectory(const std::string& posixExecutable) {
    size_t slash = posixExecutable.rfind('/');
    if (slash == std::string::npos) return "";
    // Keeps the slash and appends the relative part: /usr/bin/pixoran leads to
    // /usr/bin/../share/pixoran, which realpath turns into /usr/share/pixoran if it exists.
    std::string dir = posixExecutable.substr(0, slash + 1) + PM_DATA_DIR_FROM_BIN;
    char resolved[PATH_MAX];
    struct stat st;
    if (!realpath(dir.c_str(), resolved) || stat(resolved, &st) != 0 || !S_ISDIR(st.st_mode)) return "";
    return resolved;
}

std::string DosProgramPath() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "C:\\pixoran";
    // readlink writes no terminator, which is why one byte of the buffer was held back.
    buf[n] = 0;
    return PosixPathToDos(buf);
}

static APIRET ErrnoToApiret(int e) {
    switch (e) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case EBUSY: return ERROR_ACCESS_DENIED;
    default: return ERROR_ACCESS_DENIED;
    }
}

APIRET DosQueryCurrentDisk(PULONG pdisknum, PULONG plogical) {
    pm::EnterLayer();
    std::lock_guard<std::mutex> g(pathLock);
    Init();
    if (pdisknum) *pdisknum = (ULONG)currentDrive + 1;
    if (plogical) {
        ULONG map = 0;
        // Bit 0 stands for A: with only C and D present the map is 4 + 8 = 12.
        for (int d = 0; d < 26; d++)
            if (drives[d].present) map |= 1u << d;
        *plogical = map;
    }
    return NO_ERROR;
}

APIRET DosSetDefaultDisk(ULONG disknum) {
    pm::EnterLayer();
    std::lock_guard<std::mutex> g(pathLock);
    Init();
    if (disknum < 1 || disknum > 26 || !drives[disknum - 1].present) return ERROR_INVALID_DRIVE;
    struct stat st;
    // Init accepts mapped directories without looking at them, so this is where a missing one is
    // noticed, before the current drive changes.
    if (stat(PosixOf((int)disknum - 1, {}).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return ERROR_INVALID_DRIVE;
    currentDrive = (int)disknum - 1;
    SyncCwd();
    return NO_ERROR;
}

#define ERROR_BUFFER_OVERFLOW 111

APIRET DosQueryCurrentDir(ULONG disknum, PBYTE pBuf, PULONG pcbBuf) {
    pm::EnterLayer();
    if (!pcbBuf) return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> g(pathLock);
    Init();
    int d = disknum == 0 ? currentDrive : (int)disknum - 1;
    if (d < 0 || d >= 26 || !drives[d].present) return ERROR_INVALID_DRIVE;
    std::string dir = Join(drives[d].cwd, '\\');
    // The length includes the terminator and is stored on success too, so a caller can ask with a
    // null buffer and then retry. The text has no drive or leading backslash: work\img needs 9
    // bytes, a drive's root 1.
    if (!pBuf || *pcbBuf < dir.size() + 1) {
        *pcbBuf = (ULONG)dir.size() + 1;
        return ERROR_BUFFER_OVERFLOW;
    }
    memcpy(pBuf, dir.c_str(), dir.size() + 1);
    *pcbBuf = (ULONG)dir.size() + 1;
    return NO_ERROR;
}

APIRET DosSetCurrentDir(PCSZ pszDir) {
    pm::EnterLayer();
    if (!pszDir || !*pszDir) return ERROR_PATH_NOT_FOUND;
    std::lock_guard<std::mutex> g(pathLock);
    Init();
    int d;
    std::vector<std::string> parts;
    if (!ParseDos(pszDir, &d, &parts)) return ERROR_INVALID_DRIVE;
    struct stat st;
    if (stat(PosixOf(d, parts).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return ERROR_PATH_NOT_FOUND;
    drives[d].cwd = parts;
    // Setting the directory of another drive leaves the process where it is; the new directory
    // takes effect once DosSetDefaultDisk selects that drive.
    if (d == currentDrive) SyncCwd();
    return NO_ERROR;
}

APIRET DosDelete(PCSZ pszFile) {
    pm::EnterLayer();
    std::string p = DosPathToPosix(pszFile);
    if (p.empty()) return ERROR_PATH_NOT_FOUND;
    struct stat st;
    // lstat looks at a symbolic link itself, so a link to a directory can be deleted, and unlink
    // removes the link rather than its destination.
    if (lstat(p.c_str(), &st) != 0) return ErrnoToApiret(errno);
    if (S_ISDIR(st.st_mode)) return ERROR_ACCESS_DENIED;
    if (unlink(p.c_str()) != 0) return ErrnoToApiret(errno);
    return NO_ERROR;
}
