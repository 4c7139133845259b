// Scratch space for tests: private directories under /tmp that are removed
// with everything in them, and a tmpfs mount that is always unmounted.
#pragma once
#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

namespace testsupport {

// Removes a directory tree without following links or crossing into
// another file system.
inline void RemoveTree(const std::string& path) {
    nftw(
        path.c_str(),
        [](const char* p, const struct stat*, int, struct FTW*) {
            remove(p);
            return 0;
        },
        16, FTW_DEPTH | FTW_PHYS | FTW_MOUNT);
}

// A directory made by mkdtemp, removed when the value goes away.
// Only the process that made it removes it, never a forked child.
struct ScratchDir {
    std::string path;
    pid_t owner = getpid();
    explicit ScratchDir(const std::string& prefix = "pixoran-test") {
        std::string pattern = "/tmp/" + prefix + "-XXXXXX";
        if (mkdtemp(pattern.data())) path = pattern;
    }
    ~ScratchDir() {
        if (!path.empty() && getpid() == owner) RemoveTree(path);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
};

// A new scratch directory that lives until the test program exits; "/tmp"
// when none can be made.
inline std::string ProcessScratchDir(const std::string& prefix = "pixoran-test") {
    static std::vector<std::unique_ptr<ScratchDir>> dirs;
    dirs.push_back(std::make_unique<ScratchDir>(prefix));
    return dirs.back()->path.empty() ? "/tmp" : dirs.back()->path;
}

// A small tmpfs at a directory, unmounted however the test ends.
struct TmpfsMount {
    std::string point;
    bool mounted = false;
    TmpfsMount(const std::string& at, const char* options) : point(at) {
        mounted = mount("tmpfs", point.c_str(), "tmpfs", 0, options) == 0;
    }
    ~TmpfsMount() {
        if (mounted) umount2(point.c_str(), MNT_DETACH);
    }
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;
};

}  // namespace testsupport
