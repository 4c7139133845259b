// pixoran-convert against hostile paths, inputs and interruptions, and in a
// pipe: whole or refused long names, backslashes, link loops, FIFOs and
// directories, signals in the middle of a write, libjpeg's memory, and
// standard input and output for every format.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>
#include "tests/support/shell.h"

extern char** environ;

namespace {

using testsupport::Converter;
using testsupport::Quote;
using testsupport::ReadFile;
using testsupport::Result;
using testsupport::Sh;
using testsupport::WriteFile;

// Every file below dir, with its path relative to dir.
void Walk(const std::string& dir, const std::string& rel, std::vector<std::string>* out) {
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        struct stat st;
        std::string path = dir + "/" + name;
        if (lstat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) Walk(path, rel + name + "/", out);
        else out->push_back(rel + name);
    }
    closedir(d);
}

std::vector<std::string> Files(const std::string& dir) {
    std::vector<std::string> out;
    Walk(dir, "", &out);
    std::sort(out.begin(), out.end());
    return out;
}

class ConvertRobust : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override {
        char tmpl[] = "/tmp/pixoran-robust-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { Sh("rm -rf " + Quote(dir)); }
    std::string P(const std::string& name) const { return dir + "/" + name; }
    std::string Gif() {
        std::string path = P("in.gif");
        Sh("convert -size 64x48 gradient:red-blue -colors 60 +dither " + Quote(path));
        return path;
    }
    Result Conv(const std::string& args) { return Sh(Converter() + " " + args); }
};

// A path of exactly length characters below base: directories of 200
// characters, then the file name (which ends in ext) takes the rest.
std::string PathOfLength(const std::string& base, size_t length, const std::string& ext) {
    std::string path = base;
    while (length - path.size() > 256) {
        path += "/" + std::string(200, 'd');
        mkdir(path.c_str(), 0755);
    }
    size_t nameLength = length - path.size() - 1;
    return path + "/" + std::string(nameLength - ext.size(), 'n') + ext;
}

}  // namespace

TEST_F(ConvertRobust, LongOutputPathsAreWrittenWholeOrRefused) {
    std::string in = Gif();
    const struct {
        size_t length;  // of the whole path
        bool written;
    } cases[] = {{255, true}, {256, true}, {300, true}, {4095, true}, {4096, false}, {4236, false}, {5000, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        std::string tree = P("t" + std::to_string(c.length));
        ASSERT_EQ(mkdir(tree.c_str(), 0755), 0);
        std::string out = PathOfLength(tree, c.length, ".bmp");
        ASSERT_EQ(out.size(), c.length);
        Result r = Conv(Quote(in) + " " + Quote(out));
        std::vector<std::string> files = Files(tree);
        if (c.written) {
            EXPECT_EQ(r.status, 0) << r.out;
            ASSERT_EQ(files.size(), 1u);
            EXPECT_EQ(tree + "/" + files[0], out) << "written at another name";
            // Read back from the long name, too.
            Result back = Conv(Quote(out) + " " + Quote(P("back.gif")));
            EXPECT_EQ(back.status, 0) << back.out;
        } else {
            EXPECT_EQ(r.status, 3) << r.out;
            EXPECT_NE(r.out.find("File name too long"), std::string::npos) << r.out;
            EXPECT_TRUE(files.empty()) << files[0];
            Result read = Conv(Quote(out) + " " + Quote(P("x.gif")));
            EXPECT_EQ(read.status, 1) << read.out;
            EXPECT_NE(read.out.find("File name too long"), std::string::npos) << read.out;
        }
    }
}

TEST_F(ConvertRobust, BackslashIsPartOfAName) {
    std::string in = Gif();
    ASSERT_EQ(mkdir(P("back").c_str(), 0755), 0);  // where a separator would lead
    Result r = Sh("cd " + Quote(dir) + " && " + Converter() + " in.gif 'back\\slash.bmp'");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(Files(dir), (std::vector<std::string>{"back\\slash.bmp", "in.gif"}));
    r = Sh("cd " + Quote(dir) + " && " + Converter() + " 'back\\slash.bmp' 'a\\b.gif'");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(ReadFile(P("a\\b.gif")).substr(0, 6), "GIF87a");
}

TEST_F(ConvertRobust, LinkLoopIsAnErrorAndStaysALink) {
    std::string in = Gif();
    ASSERT_EQ(symlink("loop.bmp", P("loop.bmp").c_str()), 0);
    ASSERT_EQ(symlink("b.bmp", P("a.bmp").c_str()), 0);
    ASSERT_EQ(symlink("a.bmp", P("b.bmp").c_str()), 0);
    for (const char* name : {"loop.bmp", "a.bmp"}) {
        SCOPED_TRACE(name);
        Result r = Conv(Quote(in) + " " + Quote(P(name)));
        EXPECT_EQ(r.status, 3) << r.out;
        EXPECT_NE(r.out.find("Too many levels of symbolic links"), std::string::npos) << r.out;
        struct stat st;
        ASSERT_EQ(lstat(P(name).c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
    }
    EXPECT_EQ(Files(dir).size(), 4u);
}

TEST_F(ConvertRobust, NonRegularInputsAreRefusedWithoutWaiting) {
    Gif();
    ASSERT_EQ(mkfifo(P("fifo").c_str(), 0644), 0);
    ASSERT_EQ(mkdir(P("folder").c_str(), 0755), 0);
    const struct {
        std::string input;
        const char* reason;
    } cases[] = {{P("fifo"), "not a regular file"}, {P("folder"), "Is a directory"}, {"/dev/zero", "not a regular file"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        for (const std::string& args : {Quote(c.input) + " " + Quote(P("out.gif")), "--info " + Quote(c.input)}) {
            Result r = Sh("timeout 20 " + Converter() + " " + args);
            EXPECT_EQ(r.status, 1) << r.out;  // 124 would be the time-out
            EXPECT_NE(r.out.find(c.reason), std::string::npos) << r.out;
            EXPECT_EQ(r.out.find("Targa"), std::string::npos) << r.out;
        }
    }
    EXPECT_FALSE(access(P("out.gif").c_str(), F_OK) == 0);
}

// A signal while the output is being written: the handler removes the
// temporary file and ends with 128 + the signal; the old file stays.
TEST_F(ConvertRobust, SignalDuringAWriteLeavesTheOldFileAndNoTemporary) {
    // A 7000 x 6000 grey picture: reading it is quick, writing 42 MB is not.
    std::string pgm = "P5 7000 6000 255\n";
    std::string px(7000 * 6000, 0);
    for (size_t i = 0; i < px.size(); i++) px[i] = (char)((i * 7 + i / 7000) & 0xFF);
    WriteFile(P("in.pgm"), pgm + px);
    px.clear();
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        WriteFile(P("out.bmp"), "old picture");
        std::string conv = Converter(), in = P("in.pgm"), out = P("out.bmp");
        char* argv[] = {conv.data(), in.data(), out.data(), nullptr};
        // Whatever ran the tests may have left the signal ignored; the converter keeps that.
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, sig);
        posix_spawnattr_setsigdefault(&attr, &defaults);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, conv.c_str(), nullptr, &attr, argv, environ), 0);
        posix_spawnattr_destroy(&attr);
        bool seen = false;
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!seen && std::chrono::steady_clock::now() < until) {
            for (const std::string& f : Files(dir))
                if (f.rfind(".out.bmp.", 0) == 0) seen = true;
            if (waitpid(pid, nullptr, WNOHANG) == pid) break;
            if (!seen) std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        ASSERT_TRUE(seen) << "the temporary file never appeared";
        kill(pid, sig);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status)) << "ended by the signal itself";
        if (WIFEXITED(status)) {
            EXPECT_EQ(WEXITSTATUS(status), 128 + sig);
        }
        EXPECT_EQ(ReadFile(P("out.bmp")), "old picture");
        EXPECT_EQ(Files(dir), (std::vector<std::string>{"in.pgm", "out.bmp"}));
    }
}

// A 617-byte progressive JPEG whose frame claims 13377 x 13377: libjpeg
// would allocate over a gigabyte of coefficients for it.
TEST_F(ConvertRobust, JpegMemoryStaysWithinTheBound) {
    std::string file = std::string(PIXORAN_TEST_DATA) + "/jpeg/hostile/13377x13377_progressive.jpg";
    std::string conv = Converter(), out = P("out.gif");
    char* argv[] = {conv.data(), file.data(), out.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, conv.c_str(), nullptr, nullptr, argv, environ), 0);
    int status = 0;
    rusage usage = {};
    ASSERT_EQ(wait4(pid, &status, 0, &usage), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    // Twice the 8-bit picture plus the reader's fixed buffers (64 MB).
    const long boundKb = (2L * 13377 * 13377 + (64L << 20)) / 1024;
    EXPECT_LT(usage.ru_maxrss, boundKb);
}

TEST_F(ConvertRobust, StandardOutputNeedsAFormat) {
    std::string in = Gif();
    Result r = Conv(Quote(in) + " -");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.out.find("needs -f FORMAT"), std::string::npos) << r.out;
    // Messages go to standard error: standard output holds the picture only.
    Result only = Sh(Converter() + " -v " + Quote(in) + " -f pnm - 2>/dev/null | head -c 2");
    EXPECT_EQ(only.out, "P6");
}

// Every format through a pipe into a peer decoder, and back in through
// standard input.
TEST_F(ConvertRobust, EveryFormatThroughPipes) {
    std::string in = Gif();
    const struct {
        const char* format;
        const char* coder;  // ImageMagick's name for it
    } cases[] = {{"gif", "gif"},  {"jpeg", "jpeg"},   {"bmp", "bmp"},        {"os2bmp", "bmp"}, {"tiff", "tiff"},
                 {"xbm", "xbm"},  {"sun", "sun"},     {"tga", "tga"},        {"tga-rle", "tga"}, {"pnm", "pnm"},
                 {"pnm-ascii", "pnm"}, {"pcx", "pcx"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        std::string f = c.format;
        // -q: the fixture's reader note would be mixed into the captured output.
        Result r = Sh(Converter() + " -q " + Quote(in) + " -f " + f + " - | identify -format '%w %h' " + c.coder + ":-");
        EXPECT_EQ(r.out, "64 48");
        r = Sh("cat " + Quote(in) + " | " + Converter() + " -q -f " + f + " - - | " + Converter() +
               " -q - -f pnm - | identify -format '%w %h' pnm:-");
        EXPECT_EQ(r.out, "64 48");
    }
    for (const char* compression : {"lzw", "packbits", "g3", "g4"}) {
        SCOPED_TRACE(compression);
        Result r = Sh(Converter() + " -q --tiff-compression " + compression + " " + Quote(in) +
                      " -f tiff - | identify -format '%w %h' tiff:-");
        EXPECT_EQ(r.out, "64 48");
    }
    Result eps = Sh(Converter() + " -q " + Quote(in) + " -f eps - | head -c 10");
    EXPECT_EQ(eps.out, "%!PS-Adobe");
    // The pipe's reader going away ends the conversion with 128 + SIGPIPE.
    Result closed = Sh("bash -c " + Quote(Converter() + " -q --resize 3000x3000 " + Quote(in) +
                                          " -f pnm - | head -c 1 >/dev/null; echo ${PIPESTATUS[0]}"));
    EXPECT_EQ(closed.out, "141\n");
}
