// The colour dialog's snapshot file. The name has random letters, the file
// is created new (never through an existing name or symbolic link), only
// its owner may read it, and every write and read is checked.
#include "dialogs/snapshot.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/pmdos.h"
#include "platform/pmwin.h"

namespace {

// Keeps a copy of a picture's palette and pixels in a temporary file and brings it back later.
// WriteSnapshot picks a directory, creates a file under a random name and writes a fixed header
// followed by the pixels; it hands out the DOS name that ReadSnapshot and RemoveSnapshot need.
// ReadSnapshot relies on the picture still having the width and height it was written with, since
// the file does not store them. Failures to write or read are shown in a message box and returned
// as false.
const int kNameTries = 64;  // names taken before giving up when each one exists
// Four bytes of colour count and three palettes of 256 bytes: 772 in all.
const int64_t kHeaderBytes = 4 + 3 * 256;

// Falls back on a simple number sequence, seeded once from the time and process id, when the
// kernel gives no full value.
uint32_t KernelRandom() {
    uint32_t v = 0;
    if (getrandom(&v, sizeof v, 0) == (ssize_t)sizeof v) return v;
    static uint32_t fallback = (uint32_t)time(nullptr) ^ ((uint32_t)getpid() << 16);
    fallback = fallback * 1664525u + 1013904223u;
    return fallback;
}

// The program's messages are short; these name a path, which is never cut.
void SnapshotError(const std::string& text) {
    WinAlarm(HWND_DESKTOP, WA_ERROR);
    WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, text.c_str(), "Viewer", 256, MB_OK | MB_ERROR);
}

const char* Env(const char* name) {
    const char* v = getenv(name);
    return v && *v ? v : nullptr;
}

// A value that already is a DOS path ("D:\dir") is kept; others are POSIX.
std::string ToDos(const char* path) {
    bool dos = ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) && path[1] == ':';
    return dos ? std::string(path) : PosixPathToDos(path);
}

// Builds names such as "D:\TMP\pixoran.QBX". Three letters out of 24 make 13824 possible names, so
// a clash is rare and CreateNew just draws again.
std::string CandidateName(const std::string& dir) {
    std::string name = dir;
    if (name.empty() || name.back() != '\\') name += '\\';
    name += "pixoran.tmp";
    // The last three letters, last first, each one of A..X.
    for (size_t k = 0; k < 3; k++) name[name.size() - 1 - k] = (char)('A' + snapshotRandom() % 24);
    return name;
}

// One write may take fewer bytes than asked, so the loop goes on from where it stopped, at most 1
// GiB at a time. An interrupted call is repeated. On false errno holds the reason, with EIO
// standing in when write gave none.
bool WriteAll(int fd, const uchar* p, int64_t n) {
    while (n > 0) {
        ssize_t chunk = write(fd, p, n > (1 << 30) ? (1 << 30) : (size_t)n);
        if (chunk < 0 && errno == EINTR) continue;
        if (chunk <= 0) {
            if (chunk == 0) errno = EIO;
            return false;
        }
        p += chunk;
        n -= chunk;
    }
    return true;
}

bool ReadAll(int fd, uchar* p, int64_t n) {
    while (n > 0) {
        ssize_t chunk = read(fd, p, n > (1 << 30) ? (1 << 30) : (size_t)n);
        if (chunk < 0 && errno == EINTR) continue;
        if (chunk <= 0) {
            if (chunk == 0) errno = EIO;  // shorter than it was a moment ago
            return false;
        }
        p += chunk;
        n -= chunk;
    }
    return true;
}

void PackHeader(const IndexedImage& img, uchar* header) {
    uint32_t count = (uint32_t)img.colorCount;
    // The count goes lowest byte first on any machine: 256 is stored as 0, 1, 0, 0. Red then
    // starts at byte 4, green at 260 and blue at 516.
    for (int k = 0; k < 4; k++) header[k] = (uchar)(count >> (8 * k));
    memcpy(header + 4, img.colormap.red, 256);
    memcpy(header + 4 + 256, img.colormap.green, 256);
    memcpy(header + 4 + 512, img.colormap.blue, 256);
}

// One byte per pixel. The width is widened before the product, so 65536 x 65536 gives 4294967296
// instead of overflowing.
int64_t PixelBytes(const IndexedImage& img) { return (int64_t)img.width * img.height; }

// Opens a name that did not exist, trying new names while it does.
int CreateNew(const std::string& dir, std::string* dosName) {
    for (int tries = 0; tries < kNameTries; tries++) {
        std::string name = CandidateName(dir);
        std::string posix = DosPathToPosix(name.c_str());
        if (posix.empty()) {
            errno = ENOENT;
            return -1;
        }
        // O_EXCL makes an existing name fail with EEXIST, which leads to another try; any other
        // error ends the search, as a new name would not help. WriteSnapshot reads errno after a
        // failure.
        int fd = open(posix.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            *dosName = name;
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    errno = EEXIST;
    return -1;
}

}  // namespace

// A pointer, so that another source of numbers can be put in. CandidateName calls it unchecked, so
// it must not be null.
uint32_t (*snapshotRandom)() = KernelRandom;

// The first variable that is set and not empty wins; whether its directory exists shows only when
// the file is created. An empty result means none was set.
std::string SnapshotDirectory() {
    for (const char* name : {"TEMP", "TMP"})
        if (const char* v = Env(name)) return ToDos(v);
    if (const char* v = Env("XDG_RUNTIME_DIR")) return ToDos(v);
    if (const char* v = Env("XDG_CACHE_HOME")) return ToDos(v);
    if (const char* v = Env("HOME")) return ToDos((std::string(v) + "/.cache").c_str());
    return "";
}

bool WriteSnapshot(const IndexedImage& img, std::string* dosName) {
    dosName->clear();
    std::string dir = SnapshotDirectory();
    if (dir.empty()) {
        SnapshotError("No directory for the snapshot file: TEMP, TMP and HOME are not set.");
        return false;
    }
    std::string name;
    int fd = CreateNew(dir, &name);
    if (fd < 0) {
        SnapshotError("Couldn't create the snapshot file in " + dir + ": " + strerror(errno));
        return false;
    }
    uchar header[kHeaderBytes];
    PackHeader(img, header);
    bool ok = WriteAll(fd, header, kHeaderBytes) && WriteAll(fd, img.pixels, PixelBytes(img));
    // Kept at once, because close may change errno. A failed close counts as a failed write, since
    // some errors are reported only there.
    int err = errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        // A partly written file is removed, and dosName stays empty for the caller.
        unlink(DosPathToPosix(name.c_str()).c_str());
        SnapshotError("Couldn't write the snapshot file " + name + ": " + strerror(err));
        return false;
    }
    *dosName = name;
    return true;
}

// Changes img only after everything has been read and checked, so a failure leaves the picture
// whole. The size must match exactly: a 640 x 480 picture needs 772 + 307200 = 307972 bytes.
bool ReadSnapshot(const std::string& dosName, IndexedImage* img) {
    const char* why = nullptr;
    int fd = dosName.empty() ? -1 : open(DosPathToPosix(dosName.c_str()).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    uchar header[kHeaderBytes];
    uchar* pixels = nullptr;
    int32_t count = 0;
    if (fd < 0) {
        why = strerror(errno);
    } else if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() ||
               st.st_size != kHeaderBytes + PixelBytes(*img)) {
        why = "it is not the file this dialog wrote";
    } else if (!ReadAll(fd, header, kHeaderBytes)) {
        why = strerror(errno);
    } else {
        // Put together unsigned, so that the top byte can be shifted without overflow. A huge
        // value turns negative and fails the range test below.
        count = (int32_t)((uint32_t)header[0] | (uint32_t)header[1] << 8 | (uint32_t)header[2] << 16 |
                          (uint32_t)header[3] << 24);
        if (count < 1 || count > 256) why = "its colour count is out of range";
        else if (!(pixels = AllocImageBuffer(img->width, img->height, 1))) why = "not enough memory";
        else if (!ReadAll(fd, pixels, PixelBytes(*img))) why = strerror(errno);
    }
    if (fd >= 0) close(fd);
    if (why) {
        FreeImageBuffer(pixels);
        SnapshotError("Couldn't read the snapshot file " + (dosName.empty() ? std::string("(none)") : dosName) +
                      " back (" + why + "); the picture stays as it is.");
        return false;
    }
    img->colorCount = count;
    memcpy(img->colormap.red, header + 4, 256);
    memcpy(img->colormap.green, header + 4 + 256, 256);
    memcpy(img->colormap.blue, header + 4 + 512, 256);
    // The old pixels are released only now that their replacement is complete; img then owns the
    // new buffer.
    FreeImageBuffer(img->pixels);
    img->pixels = pixels;
    return true;
}

// Clearing the name makes a second call do nothing. A file that cannot be deleted is not reported.
void RemoveSnapshot(std::string* dosName) {
    if (dosName->empty()) return;
    unlink(DosPathToPosix(dosName->c_str()).c_str());
    dosName->clear();
}
