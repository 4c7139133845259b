// Safe output files: write beside the target, commit by rename.
#include "core/outfile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/pmdos.h"

namespace {

struct OpenOutput {
    FILE* file;
    std::string target;
    std::string temp;  // empty: written in place (a device or pipe)
};

const int MaxOpenOutputs = 64;
OpenOutput openOutputs[MaxOpenOutputs];
std::mutex openOutputsLock;

std::string DirectoryOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Follows a chain of symbolic links so that the file they point to is the
// one replaced and the links themselves stay.
std::string ResolveLinks(const std::string& path) {
    std::string current = path;
    for (int depth = 0; depth < 40; depth++) {
        struct stat st;
        if (lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
        char buf[4096];
        ssize_t n = readlink(current.c_str(), buf, sizeof buf - 1);
        if (n <= 0) return current;
        buf[n] = '\0';
        if (buf[0] == '/')
            current = buf;
        else
            current = DirectoryOf(current) + "/" + buf;
    }
    return current;
}

// Creates a new empty file beside target, honouring the umask for a new
// target and taking over the mode (and, when allowed, the owner) of an
// existing one. Returns the open descriptor or -1.
int CreateTempBeside(const std::string& target, std::string* temp) {
    std::string dir = DirectoryOf(target);
    size_t slash = target.rfind('/');
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    if (base.size() > 200) base.resize(200);
    static unsigned counter;
    unsigned seed = (unsigned)getpid() * 2654435761u ^ (unsigned)time(nullptr);
    for (int attempt = 0; attempt < 100; attempt++) {
        unsigned tag = seed ^ (__atomic_add_fetch(&counter, 1, __ATOMIC_RELAXED) * 40503u);
        char suffix[32];
        snprintf(suffix, sizeof suffix, ".%08x.tmp", tag);
        *temp = dir + "/." + base + suffix;
        int fd = open(temp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            struct stat st;
            if (stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
                if (fchown(fd, st.st_uid, st.st_gid) != 0) { /* keeping the owner is best effort */ }
                fchmod(fd, st.st_mode & 07777);
            }
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    errno = EEXIST;
    return -1;
}

std::string TargetPath(const char* path) {
    if (!path || !*path) return std::string();
    return ResolveLinks(DosPathToPosix(path));
}

void SyncDirectory(const std::string& target) {
    int fd = open(DirectoryOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

// Renames temp over target; removes temp on failure. Keeps errno.
int CommitTemp(const std::string& temp, const std::string& target) {
    if (rename(temp.c_str(), target.c_str()) != 0) {
        int err = errno;
        unlink(temp.c_str());
        errno = err;
        return -1;
    }
    SyncDirectory(target);
    return 0;
}

void Discard(const std::string& temp) {
    int err = errno;
    unlink(temp.c_str());
    errno = err;
}

}  // namespace

FILE* OpenOutputFile(const char* path) {
    std::string target = TargetPath(path);
    if (target.empty()) {
        errno = ENOENT;
        return nullptr;
    }
    struct stat st;
    std::string posix = DosPathToPosix(path);
    bool exists = stat(posix.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return nullptr;
    }
    std::string temp;
    FILE* f;
    if (exists && !S_ISREG(st.st_mode)) {
        // A device or a pipe (/dev/null, /dev/stdout) is written in place,
        // never replaced by a file.
        f = fopen(posix.c_str(), "wb");
        if (!f) return nullptr;
    } else {
        int fd = CreateTempBeside(target, &temp);
        if (fd < 0) return nullptr;
        f = fdopen(fd, "wb");
        if (!f) {
            int err = errno;
            close(fd);
            unlink(temp.c_str());
            errno = err;
            return nullptr;
        }
    }
    std::lock_guard<std::mutex> hold(openOutputsLock);
    for (OpenOutput& slot : openOutputs) {
        if (!slot.file) {
            slot.file = f;
            slot.target = target;
            slot.temp = temp;
            return f;
        }
    }
    fclose(f);
    if (!temp.empty()) unlink(temp.c_str());
    errno = EMFILE;
    return nullptr;
}

int CloseOutputFile(FILE* f, int commit) {
    if (!f) {
        errno = EBADF;
        return -1;
    }
    std::string target, temp;
    bool ours = false;
    {
        std::lock_guard<std::mutex> hold(openOutputsLock);
        for (OpenOutput& slot : openOutputs) {
            if (slot.file == f) {
                target.swap(slot.target);
                temp.swap(slot.temp);
                slot.file = nullptr;
                ours = true;
                break;
            }
        }
    }
    if (!ours) {  // not one of ours: close it and report
        fclose(f);
        errno = EBADF;
        return -1;
    }
    bool ok = commit != 0;
    int err = 0;
    if (ok && (fflush(f) != 0 || ferror(f))) ok = false, err = errno ? errno : EIO;
    if (temp.empty()) {  // written in place
        if (fclose(f) != 0 && ok) ok = false, err = errno;
        errno = ok ? 0 : (err ? err : EIO);
        return ok || !commit ? 0 : -1;
    }
    if (ok && fsync(fileno(f)) != 0) ok = false, err = errno;
    if (fclose(f) != 0 && ok) ok = false, err = errno;
    if (!ok) {
        unlink(temp.c_str());
        errno = commit ? (err ? err : EIO) : 0;
        return commit ? -1 : 0;
    }
    return CommitTemp(temp, target);
}

int BeginOutputName(const char* path, OutputName* out) {
    if (!out) {
        errno = EINVAL;
        return -1;
    }
    out->target[0] = out->temp[0] = '\0';
    std::string target = TargetPath(path);
    if (target.empty() || target.size() >= sizeof out->target) {
        errno = target.empty() ? ENOENT : ENAMETOOLONG;
        return -1;
    }
    std::string temp;
    int fd = CreateTempBeside(target, &temp);
    if (fd < 0) return -1;
    close(fd);
    if (temp.size() >= sizeof out->temp) {
        Discard(temp);
        errno = ENAMETOOLONG;
        return -1;
    }
    strcpy(out->target, target.c_str());
    strcpy(out->temp, temp.c_str());
    return 0;
}

int EndOutputName(OutputName* out, int commit) {
    if (!out || !out->temp[0]) {
        errno = EINVAL;
        return -1;
    }
    std::string temp = out->temp, target = out->target;
    out->temp[0] = '\0';
    if (!commit) {
        Discard(temp);
        return 0;
    }
    // The library has closed the file; make its data durable before the rename.
    int fd = open(temp.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || fsync(fd) != 0) {
        int err = errno;
        if (fd >= 0) close(fd);
        unlink(temp.c_str());
        errno = err;
        return -1;
    }
    close(fd);
    return CommitTemp(temp, target);
}
