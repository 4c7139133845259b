// Safe output files: commit by rename, failures that keep the old file,
// symbolic links, permissions and the by-name variant.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "core/outfile.h"

namespace {

std::string MakeTempDir() {
    char pattern[] = "/tmp/pixoran-outfile-XXXXXX";
    return mkdtemp(pattern) ? pattern : "/tmp";
}

std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Put(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::vector<std::string> Entries(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    while (dirent* e = d ? readdir(d) : nullptr)
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
    if (d) closedir(d);
    return names;
}

int Mode(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (int)(st.st_mode & 07777) : -1;
}

int WriteText(const std::string& path, const std::string& text) {
    FILE* f = OpenOutputFile(path.c_str());
    if (!f) return -2;
    fputs(text.c_str(), f);
    return CloseOutputFile(f, 1);
}

}  // namespace

TEST(OutputFile, CommitReplacesAndLeavesNothingBehind) {
    std::string dir = MakeTempDir(), target = dir + "/a.gif";
    ASSERT_EQ(WriteText(target, "first"), 0);
    EXPECT_EQ(Contents(target), "first");
    mode_t mask = umask(022);
    umask(mask);
    EXPECT_EQ(Mode(target), 0666 & ~(int)mask);
    ASSERT_EQ(WriteText(target, "second"), 0);
    EXPECT_EQ(Contents(target), "second");
    EXPECT_EQ(Entries(dir), std::vector<std::string>{"a.gif"});
}

TEST(OutputFile, DiscardKeepsTheOldFile) {
    std::string dir = MakeTempDir(), target = dir + "/keep.bmp";
    Put(target, "old");
    FILE* f = OpenOutputFile(target.c_str());
    ASSERT_NE(f, nullptr);
    fputs("half a picture", f);
    EXPECT_EQ(CloseOutputFile(f, 0), 0);
    EXPECT_EQ(Contents(target), "old");
    EXPECT_EQ(Entries(dir), std::vector<std::string>{"keep.bmp"});
}

TEST(OutputFile, FailedWriteKeepsTheOldFile) {
    // A file-size limit makes the writes fail as a full disk would.
    std::string dir = MakeTempDir(), target = dir + "/full.tif";
    Put(target, "old picture");
    signal(SIGXFSZ, SIG_IGN);
    rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    FILE* f = OpenOutputFile(target.c_str());
    ASSERT_NE(f, nullptr);
    std::string block(1000, 'x');
    for (int i = 0; i < 10; i++) fwrite(block.data(), 1, block.size(), f);
    int rc = CloseOutputFile(f, 1);
    int err = errno;
    setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(err, EFBIG);
    EXPECT_EQ(Contents(target), "old picture");
    EXPECT_EQ(Entries(dir), std::vector<std::string>{"full.tif"});
}

TEST(OutputFile, UnusableTargets) {
    std::string dir = MakeTempDir();
    errno = 0;
    EXPECT_EQ(OpenOutputFile((dir + "/no/such/dir/x.gif").c_str()), nullptr);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(OpenOutputFile(dir.c_str()), nullptr);  // a directory
    EXPECT_EQ(errno, EISDIR);
    EXPECT_EQ(OpenOutputFile(""), nullptr);
    EXPECT_TRUE(Entries(dir).empty());
}

TEST(OutputFile, SymbolicLinkKeepsLinkAndReplacesItsTarget) {
    std::string dir = MakeTempDir();
    ASSERT_EQ(mkdir((dir + "/real").c_str(), 0755), 0);
    std::string real = dir + "/real/pic.gif", link = dir + "/link.gif", link2 = dir + "/real/link2.gif";
    Put(real, "old");
    ASSERT_EQ(symlink("real/pic.gif", link.c_str()), 0);   // relative
    ASSERT_EQ(symlink(link.c_str(), link2.c_str()), 0);    // a chain
    ASSERT_EQ(WriteText(link2, "new"), 0);
    struct stat st;
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(lstat(link2.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(Contents(real), "new");
    // A dangling link gets its target created.
    ASSERT_EQ(symlink("real/later.gif", (dir + "/dangling.gif").c_str()), 0);
    ASSERT_EQ(WriteText(dir + "/dangling.gif", "born"), 0);
    EXPECT_EQ(Contents(dir + "/real/later.gif"), "born");
}

TEST(OutputFile, PermissionsOfAnExistingTargetAreKept) {
    std::string dir = MakeTempDir(), target = dir + "/private.jpg";
    for (int mode : {0600, 0640, 0755, 0444}) {
        SCOPED_TRACE(mode);
        Put(target, "x");
        ASSERT_EQ(chmod(target.c_str(), mode), 0);
        ASSERT_EQ(WriteText(target, "y"), 0);
        EXPECT_EQ(Mode(target), mode);
        EXPECT_EQ(Contents(target), "y");
        chmod(target.c_str(), 0644);
    }
}

TEST(OutputFile, ByNameForLibrariesThatOpenFiles) {
    std::string dir = MakeTempDir(), target = dir + "/lib.tif";
    Put(target, "old");
    OutputName name;
    ASSERT_EQ(BeginOutputName(target.c_str(), &name), 0);
    EXPECT_EQ(std::string(name.target), target);
    Put(name.temp, "written by a library");
    EXPECT_EQ(Contents(target), "old");
    ASSERT_EQ(EndOutputName(&name, 1), 0);
    EXPECT_EQ(Contents(target), "written by a library");
    ASSERT_EQ(BeginOutputName(target.c_str(), &name), 0);
    Put(name.temp, "abandoned");
    ASSERT_EQ(EndOutputName(&name, 0), 0);
    EXPECT_EQ(Contents(target), "written by a library");
    EXPECT_EQ(Entries(dir), std::vector<std::string>{"lib.tif"});
}

TEST(OutputFile, DevicesAreWrittenInPlace) {
    struct stat before, after;
    ASSERT_EQ(stat("/dev/null", &before), 0);
    ASSERT_EQ(WriteText("/dev/null", "nothing"), 0);
    ASSERT_EQ(stat("/dev/null", &after), 0);
    EXPECT_TRUE(S_ISCHR(after.st_mode));
    EXPECT_EQ(before.st_rdev, after.st_rdev);
    FILE* full = OpenOutputFile("/dev/full");
    ASSERT_NE(full, nullptr);
    fputs("x", full);
    EXPECT_EQ(CloseOutputFile(full, 1), -1);
    EXPECT_EQ(errno, ENOSPC);
}
