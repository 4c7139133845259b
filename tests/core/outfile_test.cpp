// Safe output files: commit by rename, failures that keep the old file,
// symbolic links, loops and links of other users, private temporary files,
// permissions, long paths, pipes and the by-name variant.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/outfile.h"
#include "tests/support/scratch.h"

namespace {

// The tests below compare the directory listing with exact lists or counts, so they need this
// directory to be empty when they begin.
std::string MakeTempDir() { return testsupport::ProcessScratchDir("pixoran-outfile"); }

// A file that cannot be opened reads as an empty string, so a match with a non-empty text also
// shows that the file exists. On a FIFO the open waits for a writer and the read runs until that
// writer closes.
std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes straight into the named file, without a temporary. The unnamed stream is closed at the
// end of the statement, so the text can be read back by the next one.
void Put(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Names with a leading dot are listed too, which is how a forgotten temporary file shows up.
// readdir promises no order, so compare a list of names only where one entry is expected;
// otherwise compare the size.
std::vector<std::string> Entries(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    while (dirent* e = d ? readdir(d) : nullptr)
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
    if (d) closedir(d);
    return names;
}

// stat follows links, so for a link this is the mode of its target. -1 stands for a failed stat
// and cannot equal a real mode.
int Mode(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (int)(st.st_mode & 07777) : -1;
}

// Returns -2 when the open is refused, which keeps that case apart from the -1 of a failed close.
// The 1 passed to CloseOutputFile commits the output; a 0 there discards it.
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
    // umask can only be read by setting it, so it is set and put back at once. With a mask of 022
    // the expected mode is 0666 less 022, that is 0644.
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
    // By default SIGXFSZ ends the process; ignored, it lets the write past the limit fail with
    // EFBIG.
    signal(SIGXFSZ, SIG_IGN);
    rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    // Only the soft limit is lowered, so that an ordinary user can raise it again afterwards.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    FILE* f = OpenOutputFile(target.c_str());
    ASSERT_NE(f, nullptr);
    std::string block(1000, 'x');
    // 10000 bytes go against a limit of 4096. The results of fwrite are not looked at, so the
    // failure has to be reported by CloseOutputFile.
    for (int i = 0; i < 10; i++) fwrite(block.data(), 1, block.size(), f);
    int rc = CloseOutputFile(f, 1);
    // errno is copied before setrlimit or the checks can change it, and the limit is lifted before
    // anything else is written.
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
    // A relative link counts from the directory that holds it. Going through link2, "real/pic.gif"
    // must still start at dir; taken from link2's own directory it would become real/real/pic.gif,
    // which does not exist.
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
        // The trace prints the mode in decimal: 0600 appears as 384.
        SCOPED_TRACE(mode);
        Put(target, "x");
        ASSERT_EQ(chmod(target.c_str(), mode), 0);
        ASSERT_EQ(WriteText(target, "y"), 0);
        EXPECT_EQ(Mode(target), mode);
        EXPECT_EQ(Contents(target), "y");
        // Put opens the file itself for writing, which an ordinary user could not do on a 0444
        // file left from an earlier round.
        chmod(target.c_str(), 0644);
    }
}

TEST(OutputFile, ByNameForLibrariesThatOpenFiles) {
    std::string dir = MakeTempDir(), target = dir + "/lib.tif";
    Put(target, "old");
    OutputName name;
    ASSERT_EQ(BeginOutputName(target.c_str(), &name), 0);
    EXPECT_EQ(std::string(name.target), target);
    // Here the caller opens name.temp by itself, as a library would; the target keeps its old
    // content until EndOutputName is called with 1.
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
    // A rename onto the path would leave a regular file where the device was; the type and the
    // unchanged device number rule that out.
    EXPECT_TRUE(S_ISCHR(after.st_mode));
    EXPECT_EQ(before.st_rdev, after.st_rdev);
    FILE* full = OpenOutputFile("/dev/full");
    ASSERT_NE(full, nullptr);
    fputs("x", full);
    EXPECT_EQ(CloseOutputFile(full, 1), -1);
    EXPECT_EQ(errno, ENOSPC);
}

namespace {

// The temporary files beside a target while its output is open.
std::vector<std::string> Temporaries(const std::string& dir) {
    std::vector<std::string> temps;
    // The length test comes first because size() - 4 would wrap round for a shorter name and
    // compare would throw.
    for (const std::string& name : Entries(dir))
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0) temps.push_back(name);
    return temps;
}

// An empty string passes and capitals do not, so the caller checks the length first.
bool IsHex(const std::string& s) { return s.find_first_not_of("0123456789abcdef") == std::string::npos; }

// Whether the user nobody can open path for reading (a forked child gives
// up root for it); -1 when the test does not run as root.
int NobodyCanRead(const std::string& path) {
    if (geteuid() != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        // The group goes first: once setuid has given up root, setgid would be refused. The child
        // leaves by _exit so that it does not flush stdio buffers copied from the parent.
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
        int fd = open(path.c_str(), O_RDONLY);
        _exit(fd >= 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // Exit status 0 (opened) becomes 1, status 1 (refused) becomes 0, and anything else, such as
    // the 2 of a failed switch of user, becomes -1.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 1 : WIFEXITED(status) && WEXITSTATUS(status) == 1 ? 0 : -1;
}

}  // namespace

TEST(OutputFile, TemporaryFileIsPrivateWithARandomName) {
    std::string dir = MakeTempDir(), target = dir + "/secret.bmp";
    Put(target, "old");
    ASSERT_EQ(chmod(target.c_str(), 0600), 0);
    // Others may search the directory, so a refused open comes from the mode of the temporary file
    // and not from this directory.
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    std::vector<std::string> names;
    for (int round = 0; round < 2; round++) {
        FILE* f = OpenOutputFile(target.c_str());
        ASSERT_NE(f, nullptr);
        std::vector<std::string> temps = Temporaries(dir);
        ASSERT_EQ(temps.size(), 1u);
        // ".secret.bmp." 16 hex digits ".tmp"
        const std::string& name = temps[0];
        ASSERT_EQ(name.size(), strlen(".secret.bmp.") + 16 + 4) << name;
        // The prefix ".secret.bmp." is 12 characters long, so the digits fill positions 12 to 27
        // of a 32-character name.
        EXPECT_TRUE(IsHex(name.substr(12, 16))) << name;
        names.push_back(name);
        EXPECT_EQ(Mode(dir + "/" + name), 0600) << "the final mode comes before the first byte";
        fputs("the private picture", f);
        fflush(f);
        int nobody = NobodyCanRead(dir + "/" + name);
        if (nobody < 0) {
            if (round == 0) printf("not run as root: the read by another user is not tried\n");
        } else {
            EXPECT_EQ(nobody, 0) << "another user opened the temporary file";
        }
        EXPECT_EQ(CloseOutputFile(f, 1), 0);
    }
    EXPECT_NE(names[0], names[1]);
    EXPECT_EQ(Mode(target), 0600);
    // A new file gets 0666 less the umask, set before anything is written.
    mode_t mask = umask(027);
    FILE* f = OpenOutputFile((dir + "/new.gif").c_str());
    ASSERT_NE(f, nullptr);
    std::vector<std::string> temps = Temporaries(dir);
    ASSERT_EQ(temps.size(), 1u);
    EXPECT_EQ(Mode(dir + "/" + temps[0]), 0640);
    CloseOutputFile(f, 0);
    umask(mask);
}

TEST(OutputFile, LinkLoopsAndLinksOfOthersAreNotWritten) {
    std::string dir = MakeTempDir();
    ASSERT_EQ(symlink("self.gif", (dir + "/self.gif").c_str()), 0);
    errno = 0;
    EXPECT_EQ(OpenOutputFile((dir + "/self.gif").c_str()), nullptr);
    EXPECT_EQ(errno, ELOOP);
    // CheckLinkChain returns the error number itself, and 0 for a chain that may be followed.
    EXPECT_EQ(CheckLinkChain((dir + "/self.gif").c_str()), ELOOP);
    struct stat st;
    ASSERT_EQ(lstat((dir + "/self.gif").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    // A link someone else owns is not followed, even to a file we may write.
    Put(dir + "/victim", "precious");
    std::string planted = dir + "/planted.gif";
    ASSERT_EQ(symlink("victim", planted.c_str()), 0);
    EXPECT_EQ(CheckLinkChain(planted.c_str()), 0);  // our own link
    if (geteuid() != 0) {
        printf("not run as root: a link of another user cannot be made\n");
        return;
    }
    // lchown changes the link and not the file it names, so the victim stays ours and the refusal
    // can come only from the link's owner.
    ASSERT_EQ(lchown(planted.c_str(), 65534, 65534), 0);
    EXPECT_EQ(CheckLinkChain(planted.c_str()), EACCES);
    errno = 0;
    EXPECT_EQ(OpenOutputFile(planted.c_str()), nullptr);
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(Contents(dir + "/victim"), "precious");
    // The two links and the victim: no temporary file was left by the refused opens.
    EXPECT_EQ(Entries(dir).size(), 3u);
}

TEST(OutputFile, PathsUpToTheSystemLimitAreWrittenWhole) {
    std::string dir = MakeTempDir(), path = dir;
    // Each level adds 201 characters until at most 256 are left, so the last name gets 55 to 255
    // characters, within the usual limit of 255. From a dir of 40 characters, 19 levels leave 236:
    // a slash and a name of 235.
    while (4095 - path.size() > 256) {
        path += "/" + std::string(200, 'd');
        ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
    }
    std::string longest = path + "/" + std::string(4095 - path.size() - 1, 'n');
    ASSERT_EQ(longest.size(), 4095u);
    // A temporary named like the one for secret.bmp is 22 characters longer than its target, so
    // its full path would not fit within 4095; the write must succeed all the same.
    ASSERT_EQ(WriteText(longest, "whole"), 0);
    EXPECT_EQ(Contents(longest), "whole");
    EXPECT_EQ(Entries(path).size(), 1u);
    errno = 0;
    EXPECT_EQ(OpenOutputFile((longest + "x").c_str()), nullptr);
    EXPECT_EQ(errno, ENAMETOOLONG);
    // This path is short as a whole, but its last name is one character over the 255 allowed for a
    // single name.
    EXPECT_EQ(OpenOutputFile((dir + "/" + std::string(256, 'n')).c_str()), nullptr);
    EXPECT_EQ(errno, ENAMETOOLONG);
}

TEST(OutputFile, PipesGetTheFinishedOutput) {
    std::string dir = MakeTempDir(), fifo = dir + "/pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    errno = 0;
    EXPECT_EQ(OpenOutputFile(fifo.c_str()), nullptr) << "no reader: refused, not waited for";
    EXPECT_EQ(errno, ENXIO);
    std::string got;
    std::thread reader([&] { got = Contents(fifo); });
    FILE* f = nullptr;
    // The reader thread may not have opened its end yet, and until then the open is refused; it is
    // tried for about two seconds, a millisecond apart.
    for (int i = 0; i < 2000 && !f; i++) {
        f = OpenOutputFile(fifo.c_str());
        if (!f) usleep(1000);
    }
    ASSERT_NE(f, nullptr);
    // A writer that seeks, as libtiff does, works on the temporary copy.
    fputs("xxxxTAIL", f);
    // A pipe itself cannot seek. "HEAD" replaces the four x's in the copy before any of it is
    // sent, so the reader must see "HEADTAIL".
    fseek(f, 0, SEEK_SET);
    fputs("HEAD", f);
    EXPECT_EQ(CloseOutputFile(f, 1), 0);
    // The reader ends when the writing end is closed; got may be read only after the join.
    reader.join();
    EXPECT_EQ(got, "HEADTAIL");
    struct stat st;
    ASSERT_EQ(stat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}
