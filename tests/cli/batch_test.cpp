// pixoran-convert on many files (-o DIR, -j N) and its progress output, on a
// terminal (through `script`, which gives it a pseudo-terminal) and without.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include "tests/support/shell.h"

namespace {

using testsupport::Converter;
using testsupport::ReadFile;
using testsupport::Result;
using testsupport::Sh;

// Counts matches that don't overlap, since each search resumes past the whole previous match: "aa"
// is found once in "aaa". The text searched for must not be empty, or the position would never
// advance.
size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) n++;
    return n;
}

// Goes into the shell commands unquoted, so the build directory's path must hold no spaces or
// shell characters.
const std::string converter = std::string(PIXORAN_BINARY_DIR) + "/pixoran-convert";

// Each test gets its own fixture object and so its own scratch folder, which keeps outputs of the
// same name in different tests apart. Paths go to the shell in single quotes, added by the caller
// and not by P.
class Batch : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override {
        // mkdtemp writes the unique suffix over the X's, so this must be a writable array and not
        // a pointer to a literal. If it fails, dir stays empty and the test body is not run.
        char tmpl[] = "/tmp/pixoran-batch-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { Sh("rm -rf '" + dir + "'"); }
    std::string P(const std::string& name) const { return dir + "/" + name; }
    // A Targa picture tall enough that its reader reports every 5 %.
    std::string Targa(const std::string& name, int height = 400) {
        Sh("convert -size 40x" + std::to_string(height) + " gradient:red-blue '" + P(name) + "'");
        return P(name);
    }
    Result Conv(const std::string& args) { return Sh(converter + " " + args); }
    // On a pseudo-terminal: what the terminal receives.
    Result OnTerminal(const std::string& args) {
        // script's -e passes on the converter's exit status, -q drops script's own start and end
        // messages, and /dev/null takes the typescript. The command stands in double quotes, so
        // args may use single quotes but no double ones.
        return Sh("script -qefc \"" + converter + " " + args + "\" /dev/null");
    }
};

TEST_F(Batch, ConvertsEveryFileIntoTheFolderPastFailures) {
    Targa("one.tga");
    Sh("printf 'not a picture' > '" + P("two.tga") + "'");
    Targa("three.tga", 60);
    // "-j 1" has to come first: its out1/one.gif is the reference that the later rounds are
    // compared with.
    for (const char* jobs : {"-j 1", "-j 3", ""}) {
        // Skipping the three characters of "-j " leaves the number, so the rounds write to out1,
        // out3 and, with no option, out0.
        std::string out = P(std::string("out") + (jobs[0] ? jobs + 3 : "0"));
        Result r = Conv(std::string(jobs) + " -q -f gif -o '" + out + "' '" + P("one.tga") + "' '" + P("two.tga") + "' '" +
                     P("three.tga") + "'");
        EXPECT_EQ(r.status, 1) << jobs << ": " << r.out;
        EXPECT_NE(r.out.find("two.tga not converted (status 1)"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("1 of 3 files not converted"), std::string::npos) << r.out;
        EXPECT_EQ(Sh("identify -format '%wx%h' '" + out + "/one.gif'").out, "40x400") << jobs;
        // three.tga follows the bad file on the command line, so its output shows that the run
        // went on after the failure.
        EXPECT_EQ(Sh("identify -format '%wx%h' '" + out + "/three.gif'").out, "40x60") << jobs;
        EXPECT_NE(access((out + "/two.gif").c_str(), F_OK), 0) << jobs;
        EXPECT_EQ(ReadFile(out + "/one.gif"), ReadFile(P("out1/one.gif"))) << jobs << ": parallel output differs";
    }
}

TEST_F(Batch, ExitsWithTheWorstStatus) {
    Targa("a.tga", 20);
    Sh("printf 'junk' > '" + P("b.tga") + "'");
    Targa("c.tga", 20);
    // c's output name is taken by a directory: its write fails (3), b's read fails (1).
    Sh("mkdir -p '" + P("out/c.pnm") + "'");
    Result r = Conv("-q -f pnm -o '" + P("out") + "' '" + P("a.tga") + "' '" + P("b.tga") + "' '" + P("c.tga") + "'");
    // Status 3 from c outranks status 1 from b, and a is converted all the same.
    EXPECT_EQ(r.status, 3) << r.out;
    EXPECT_EQ(Sh("identify -format '%wx%h' '" + P("out/a.pnm") + "'").out, "40x20");
}

TEST_F(Batch, RefusesWhatWouldLoseAFile) {
    Targa("a.tga", 20);
    // a.tga and sub/a.gif differ in folder and extension, but with -f gif both map to out/a.gif.
    Sh("mkdir '" + P("sub") + "' && cp '" + P("a.tga") + "' '" + P("sub/a.gif") + "'");
    struct Case {
        std::string args, message;
    } cases[] = {
        {"-o '" + P("out") + "' '" + P("a.tga") + "'", "-f FORMAT"},
        {"-f gif -o '" + P("out") + "' '" + P("a.tga") + "' '" + P("sub/a.gif") + "'", "would both be written"},
        {"-f gif -o '" + P("out") + "'", "missing INPUT"},
        {"-f gif -j 0 -o '" + P("out") + "' '" + P("a.tga") + "'", "-j"},
        {"'" + P("a.tga") + "' '" + P("b.gif") + "' '" + P("c.gif") + "'", "use -o DIR"},
    };
    for (const Case& c : cases) {
        Result r = Conv(c.args);
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << c.args << ": " << r.out;
    }
    // Checked after all the cases, because several of them name this folder with -o and none may
    // leave it behind.
    EXPECT_NE(access(P("out").c_str(), F_OK), 0) << "a refused run created the folder";
}

TEST_F(Batch, TerminalShowsOneUpdatingLine) {
    std::string in = Targa("tall.tga");
    Result r = OnTerminal("'" + in + "' '" + P("tall.gif") + "'");
    ASSERT_EQ(r.status, 0) << r.out;
    // Each state redraws the same line; only the last one ends it.
    EXPECT_EQ(Count(r.out, "\n"), 1u) << r.out;
    // \r goes back to the first column and \033[K erases to the end of the line. The bar has 20
    // cells of 5% each, so 50% fills 10.
    EXPECT_NE(r.out.find("\r\033[K" + in + ": Targa read 50% [##########..........]"), std::string::npos) << r.out;
    // The terminal turns the final \n into \r\n, which is why both are expected here.
    EXPECT_NE(r.out.find(in + ": done 100% [####################]\r\n"), std::string::npos) << r.out;
    // "read " in front of the number keeps 15%, 25% and so on from matching, so only the 5% state
    // is counted.
    EXPECT_EQ(Count(r.out, "Targa read 5% "), 1u) << "a percentage drawn twice";
    EXPECT_EQ(Count(r.out, "Targa 5% read."), 0u) << "text lines on a terminal";

    // -q: no line; a message erases the line before it is printed.
    EXPECT_EQ(OnTerminal("-q '" + in + "' '" + P("q.gif") + "'").out, "");
    Sh("printf 'junk' > '" + P("junk.tga") + "'");
    Result bad = OnTerminal("'" + P("junk.tga") + "' '" + P("junk.gif") + "'");
    EXPECT_EQ(bad.status, 1);
    // The doubled backslash makes the bracket literal in the regex, while \r and \033 reach it as
    // plain characters.
    EXPECT_TRUE(std::regex_search(bad.out, std::regex("\r\033\\[Kpixoran-convert: Targa Error: "))) << bad.out;

    // Many files: the line counts them.
    Targa("b.tga", 20);
    Result many = OnTerminal("-f gif -j 2 -o '" + P("out") + "' '" + in + "' '" + P("b.tga") + "'");
    EXPECT_EQ(many.status, 0) << many.out;
    EXPECT_NE(many.out.find("2 of 2 files 100% [####################]\r\n"), std::string::npos) << many.out;
    // Two jobs run at once here, yet they must share one line with a single end.
    EXPECT_EQ(Count(many.out, "\n"), 1u) << many.out;
}

TEST_F(Batch, VerboseWithoutTerminalPrintsEachPercentageOnce) {
    std::string in = Targa("tall.tga");
    // Piping both streams through cat means that neither standard output nor standard error is a
    // terminal.
    Result r = Conv("-v '" + in + "' '" + P("tall.gif") + "' 2>&1 | cat");
    ASSERT_EQ(r.status, 0) << r.out;
    // Runs over the 20 steps from 0 to 95. The pattern starts with a newline, which the very first
    // line of output lacks, so the rfind at position 0 adds a match found there.
    for (int p = 0; p < 100; p += 5)
        EXPECT_EQ(Count(r.out, "\nTarga " + std::to_string(p) + "% read.\n") + (r.out.rfind("Targa " + std::to_string(p) + "% read.\n", 0) == 0),
                  1u)
            << p << "%: " << r.out;
    EXPECT_EQ(r.out.find('\r'), std::string::npos);
    EXPECT_NE(r.out.find("wrote "), std::string::npos);
    // Without -v and without a terminal nothing is printed.
    EXPECT_EQ(Conv("'" + in + "' '" + P("quiet.gif") + "' 2>&1 | cat").out, "");
    // Many files: each line names its file.
    Targa("b.tga", 100);
    Result many = Conv("-v -f gif -o '" + P("out") + "' '" + in + "' '" + P("b.tga") + "' 2>&1 | cat");
    EXPECT_EQ(Count(many.out, in + ": Targa 50% read.\n"), 1u) << many.out;
    EXPECT_EQ(Count(many.out, P("b.tga") + ": Targa 50% read.\n"), 1u) << many.out;
}

}  // namespace
