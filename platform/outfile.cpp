// Safe output files: write beside the target, commit by rename.
#include "platform/outfile.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <pthread.h>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/pmdos.h"

namespace {

struct OpenOutput {
    FILE* file;
    int dirFd;         // the target's directory; -1 when the output is copied
    std::string name;  // the target's name in dirFd
    std::string temp;  // the temporary file's name in dirFd
    int copyTo;        // a pipe or device the finished output goes to, or -1
    char* buffer;      // the stream's buffer (OutputBufferSize bytes), or null
};

// Writers emit small pieces; a large buffer turns them into few writes.
const size_t OutputBufferSize = 1 << 20;

const int MaxOpenOutputs = 64;
OpenOutput openOutputs[MaxOpenOutputs];
std::mutex openOutputsLock;

// The temporary files a signal handler removes: plain data it can read
// without locks. A slot is in use while its directory descriptor is >= 0.
struct PendingTemp {
    std::atomic<int> dirFd{-1};
    char name[NAME_MAX + 1];
};
PendingTemp pendingTemps[MaxOpenOutputs];

// umask() can only read the mask by setting it, which other threads would
// see; the kernel reports it in /proc. The value at start-up is the fallback.
const mode_t startUmask = [] {
    mode_t mask = umask(022);
    umask(mask);
    return mask;
}();

mode_t ProcessUmask() {
    FILE* f = fopen("/proc/self/status", "re");
    if (!f) return startUmask;
    char line[256];
    unsigned mask = startUmask;
    while (fgets(line, sizeof line, f))
        if (sscanf(line, "Umask: %o", &mask) == 1) break;
    fclose(f);
    return (mode_t)mask;
}

std::string DirectoryOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool TrustedOwner(uid_t owner) { return owner == 0 || owner == geteuid(); }

// Follows a chain of symbolic links so that the file they point to is the
// one replaced and the links themselves stay. Links of other users are not
// followed (someone may have planted them); a chain that does not end is
// an error, never a file written in the link's place.
bool ResolveLinks(const std::string& path, std::string* resolved) {
    std::string current = path;
    for (int depth = 0; depth < 40; depth++) {
        struct stat st;
        if (lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            *resolved = current;
            return true;
        }
        if (!TrustedOwner(st.st_uid)) {
            errno = EACCES;
            return false;
        }
        char buf[PATH_MAX];
        ssize_t n = readlink(current.c_str(), buf, sizeof buf - 1);
        if (n <= 0) {
            *resolved = current;
            return true;
        }
        buf[n] = '\0';
        current = buf[0] == '/' ? std::string(buf) : DirectoryOf(current) + "/" + buf;
        if (current.size() >= PATH_MAX) {
            errno = ENAMETOOLONG;
            return false;
        }
    }
    errno = ELOOP;
    return false;
}

unsigned long long RandomTag() {
    unsigned long long tag = 0;
    if (getrandom(&tag, sizeof tag, 0) == (ssize_t)sizeof tag) return tag;
    static std::atomic<unsigned> counter;
    return ((unsigned long long)getpid() << 32) ^ (unsigned long long)time(nullptr) ^
           ((unsigned long long)counter.fetch_add(1) * 0x9E3779B97F4A7C15ull);
}

std::mutex pendingLock;  // between registering threads; the handler takes no lock

void RegisterPending(int dirFd, const std::string& name) {
    std::lock_guard<std::mutex> hold(pendingLock);
    for (PendingTemp& slot : pendingTemps) {
        if (slot.dirFd.load() != -1) continue;
        memcpy(slot.name, name.c_str(), name.size() + 1);
        slot.dirFd.store(dirFd);
        return;
    }
}

void UnregisterPending(int dirFd, const std::string& name) {
    for (PendingTemp& slot : pendingTemps)
        if (slot.dirFd.load() == dirFd && name == slot.name) slot.dirFd.store(-1);
}

// The mode a new file gets, or an existing target's (whose owner is taken
// over when the system allows it). Applied before anything is written.
void SetFinalMode(int fd, int dirFd, const std::string& name) {
    struct stat st;
    if (fstatat(dirFd, name.c_str(), &st, 0) == 0 && S_ISREG(st.st_mode)) {
        if (fchown(fd, st.st_uid, st.st_gid) != 0) { /* keeping the owner is best effort */ }
        fchmod(fd, st.st_mode & 07777);
    } else {
        fchmod(fd, 0666 & ~ProcessUmask());
    }
}

// Creates a new empty file with a random name in dirFd beside name, readable
// by its owner only. Returns the open descriptor or -1.
int CreateTempBeside(int dirFd, const std::string& name, std::string* temp) {
    std::string base = name.size() > 200 ? name.substr(0, 200) : name;
    for (int attempt = 0; attempt < 100; attempt++) {
        char suffix[40];
        snprintf(suffix, sizeof suffix, ".%016llx.tmp", RandomTag());
        *temp = "." + base + suffix;
        // The handled signals wait while the file is created and registered,
        // so that none can end this thread's work between the two and leave
        // a temporary file the handler does not know.
        sigset_t handled, before;
        sigemptyset(&handled);
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&handled, sig);
        pthread_sigmask(SIG_BLOCK, &handled, &before);
        int fd = openat(dirFd, temp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) RegisterPending(dirFd, *temp);
        int err = errno;
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        errno = err;
        if (fd >= 0) {
            SetFinalMode(fd, dirFd, name);
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    errno = EEXIST;
    return -1;
}

bool outputSync = true;  // see SetOutputSync

void Discard(int dirFd, const std::string& temp) {
    int err = errno;
    unlinkat(dirFd, temp.c_str(), 0);
    UnregisterPending(dirFd, temp);
    errno = err;
}

// Renames temp over name in dirFd; removes temp on failure. Keeps errno.
int CommitTemp(int dirFd, const std::string& temp, const std::string& name) {
    if (renameat(dirFd, temp.c_str(), dirFd, name.c_str()) != 0) {
        Discard(dirFd, temp);
        return -1;
    }
    UnregisterPending(dirFd, temp);
    if (outputSync) fsync(dirFd);
    return 0;
}

// The descriptor a non-regular target is written to: standard output
// itself, or the device or pipe opened without waiting for a reader.
int OpenCopyTarget(const std::string& posix, const std::string& target) {
    if (posix == "/dev/stdout") return fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    int fd = open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= (size_t)n;
    }
    return true;
}

// Copies the finished temporary file from its start to the target.
bool CopyOut(int from, int to) {
    char buf[65536];
    off_t offset = 0;
    for (;;) {
        ssize_t n = pread(from, buf, sizeof buf, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        if (!WriteAll(to, buf, (size_t)n)) return false;
        offset += n;
    }
}

FILE* Register(FILE* f, int dirFd, const std::string& name, const std::string& temp, int copyTo) {
    std::lock_guard<std::mutex> hold(openOutputsLock);
    for (OpenOutput& slot : openOutputs) {
        if (!slot.file) {
            slot = {f, dirFd, name, temp, copyTo, (char*)malloc(OutputBufferSize)};
            if (slot.buffer) setvbuf(f, slot.buffer, _IOFBF, OutputBufferSize);
            return f;
        }
    }
    return nullptr;
}

void SignalCleanUp(int sig) {
    for (PendingTemp& slot : pendingTemps) {
        int fd = slot.dirFd.load();
        if (fd >= 0) unlinkat(fd, slot.name, 0);
    }
    _exit(128 + sig);
}

}  // namespace

int CheckLinkChain(const char* posixPath) {
    std::string resolved;
    return ResolveLinks(posixPath ? posixPath : "", &resolved) ? 0 : errno;
}

int OpenAnonymousTempFile() {
    const char* env = getenv("TMPDIR");
    std::string dir = env && env[0] == '/' ? env : "/tmp";
    int fd = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    std::string pattern = dir + "/.pixoran-XXXXXXXX";
    fd = mkostemp(&pattern[0], O_CLOEXEC);
    if (fd >= 0) unlink(pattern.c_str());
    return fd;
}

void InstallOutputSignalHandlers() {
    struct sigaction sa = {};
    sa.sa_handler = SignalCleanUp;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&sa.sa_mask, sig);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        // A signal ignored by whoever started us (nohup, a background job)
        // stays ignored.
        struct sigaction old = {};
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        sigaction(sig, &sa, nullptr);
    }
}

FILE* OpenOutputFile(const char* path) {
    std::string posix = path && *path ? DosPathToPosix(path) : std::string();
    if (posix.empty()) {
        errno = ENOENT;
        return nullptr;
    }
    if (posix.size() >= PATH_MAX) {
        errno = ENAMETOOLONG;
        return nullptr;
    }
    std::string target;
    if (posix != "/dev/stdout" && !ResolveLinks(posix, &target)) return nullptr;
    struct stat st;
    bool exists = posix == "/dev/stdout" || stat(target.c_str(), &st) == 0;
    if (exists && posix != "/dev/stdout" && S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return nullptr;
    }
    if (exists && (posix == "/dev/stdout" || !S_ISREG(st.st_mode))) {
        int copyTo = OpenCopyTarget(posix, target);
        if (copyTo < 0) return nullptr;
        int fd = OpenAnonymousTempFile();
        FILE* f = fd >= 0 ? fdopen(fd, "wb") : nullptr;
        if (f && Register(f, -1, std::string(), std::string(), copyTo)) return f;
        int err = errno ? errno : EMFILE;
        if (f) fclose(f);
        else if (fd >= 0) close(fd);
        close(copyTo);
        errno = err;
        return nullptr;
    }
    std::string name = NameOf(target);
    if (name.size() > NAME_MAX) {
        errno = ENAMETOOLONG;
        return nullptr;
    }
    int dirFd = open(DirectoryOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return nullptr;
    std::string temp;
    int fd = CreateTempBeside(dirFd, name, &temp);
    FILE* f = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (f && Register(f, dirFd, name, temp, -1)) return f;
    int err = errno ? errno : EMFILE;
    if (f) fclose(f);
    else if (fd >= 0) close(fd);
    if (fd >= 0) Discard(dirFd, temp);
    close(dirFd);
    errno = err;
    return nullptr;
}

int CloseOutputFile(FILE* f, int commit) {
    if (!f) {
        errno = EBADF;
        return -1;
    }
    OpenOutput out = {nullptr, -1, std::string(), std::string(), -1, nullptr};
    {
        std::lock_guard<std::mutex> hold(openOutputsLock);
        for (OpenOutput& slot : openOutputs) {
            if (slot.file == f) {
                out = slot;
                slot = {nullptr, -1, std::string(), std::string(), -1, nullptr};
                break;
            }
        }
    }
    if (!out.file) {  // not one of ours: close it and report
        fclose(f);
        errno = EBADF;
        return -1;
    }
    bool ok = commit != 0;
    int err = 0;
    if (ok && (fflush(f) != 0 || ferror(f))) ok = false, err = errno ? errno : EIO;
    if (out.copyTo >= 0) {  // a pipe or device: copy the finished file into it
        if (ok && !CopyOut(fileno(f), out.copyTo)) ok = false, err = errno ? errno : EIO;
        fclose(f);
        free(out.buffer);
        if (close(out.copyTo) != 0 && ok && errno != EINTR) ok = false, err = errno;
        errno = ok ? 0 : (commit ? (err ? err : EIO) : 0);
        return ok || !commit ? 0 : -1;
    }
    if (ok && outputSync && fsync(fileno(f)) != 0) ok = false, err = errno;
    if (fclose(f) != 0 && ok) ok = false, err = errno;
    free(out.buffer);
    int rc = 0;
    if (!ok) {
        Discard(out.dirFd, out.temp);
        errno = commit ? (err ? err : EIO) : 0;
        rc = commit ? -1 : 0;
    } else {
        rc = CommitTemp(out.dirFd, out.temp, out.name);
    }
    int keep = errno;
    close(out.dirFd);
    errno = keep;
    return rc;
}

int BeginOutputName(const char* path, OutputName* out) {
    if (!out) {
        errno = EINVAL;
        return -1;
    }
    out->target[0] = out->temp[0] = '\0';
    std::string posix = path && *path ? DosPathToPosix(path) : std::string();
    std::string target;
    if (posix.empty()) {
        errno = ENOENT;
        return -1;
    }
    if (!ResolveLinks(posix, &target)) return -1;
    std::string dir = DirectoryOf(target);
    int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return -1;
    std::string temp;
    int fd = CreateTempBeside(dirFd, NameOf(target), &temp);
    if (fd >= 0) {
        close(fd);
        UnregisterPending(dirFd, temp);
    }
    close(dirFd);
    if (fd < 0) return -1;
    temp = dir + "/" + temp;
    if (target.size() >= sizeof out->target || temp.size() >= sizeof out->temp) {
        unlink(temp.c_str());
        errno = ENAMETOOLONG;
        return -1;
    }
    strcpy(out->target, target.c_str());
    strcpy(out->temp, temp.c_str());
    return 0;
}

void SetOutputSync(bool sync) { outputSync = sync; }

int EndOutputName(OutputName* out, int commit) {
    if (!out || !out->temp[0]) {
        errno = EINVAL;
        return -1;
    }
    std::string temp = out->temp, target = out->target;
    out->temp[0] = '\0';
    if (!commit) {
        int err = errno;
        unlink(temp.c_str());
        errno = err;
        return 0;
    }
    // The library has closed the file; make its data durable before the rename.
    int fd = open(temp.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || (outputSync && fsync(fd) != 0) || rename(temp.c_str(), target.c_str()) != 0) {
        int err = errno;
        if (fd >= 0) close(fd);
        unlink(temp.c_str());
        errno = err;
        return -1;
    }
    close(fd);
    int dirFd = open(DirectoryOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        if (outputSync) fsync(dirFd);
        close(dirFd);
    }
    return 0;
}
