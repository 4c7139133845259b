// The settings file: naming, the fresh, short, long and unusable cases,
// damaged records, the startup directory, the record writes, planted links,
// failed writes and a start without a home.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core/display.h"
#include "core/settings.h"
#include "platform/pmgpi.h"
#include "platform/pmdos.h"
#include "tests/support/files.h"
#include "tests/support/scratch.h"

namespace {

typedef std::vector<unsigned char> Bytes;

std::string MakeTempDir() { return testsupport::ProcessScratchDir("pixoran-settings"); }

using testsupport::ReadAll;
using testsupport::WriteAll;

int32_t IntAt(const Bytes& b, size_t offset) {
    return (int32_t)(b[offset] | b[offset + 1] << 8 | b[offset + 2] << 16 | (uint32_t)b[offset + 3] << 24);
}

void PutInt(Bytes& b, size_t offset, int32_t v) {
    for (int i = 0; i < 4; i++) b[offset + i] = (unsigned char)(v >> (8 * i));
}

// A file holding a valid record with some non-default values.
Bytes StoredFile() {
    Settings s;
    SlideSettings ss;
    SetDefaultSettings(&s, &ss);
    s.jpegQuality = 42;
    s.saveFormat = 513;
    s.sortOrder = 155;
    strcpy(s.quickDirs[3], "C:\\PICS");
    ss.slideSeconds = 12;
    Bytes b(4236, 0);
    PutInt(b, 4, 100);
    PutInt(b, 8, 200);
    memcpy(&b[28], &s, sizeof s);
    memcpy(&b[4208], &ss, sizeof ss);
    return b;
}

class SettingsFile : public ::testing::Test {
  protected:
    std::string dir = MakeTempDir();
    std::string program = dir + "/pixoran";
    std::string ini = dir + "/pixoran.ini";
    int Read(bool namesFile = true) {
        int y = 0;
        return ReadSettings(program.c_str(), namesFile, &y);
    }
};

}  // namespace

TEST_F(SettingsFile, FreshStartCreatesDefaults) {
    EXPECT_EQ(Read(), -1);
    EXPECT_EQ(std::string(SettingsFilePath()), ini);
    EXPECT_EQ(std::string(PaletteFilePath()), dir + "/pixoran.pal");
    Bytes b = ReadAll(ini);
    ASSERT_EQ(b.size(), 4236u);
    Settings d;
    SlideSettings sd;
    SetDefaultSettings(&d, &sd);
    EXPECT_EQ(memcmp(&b[28], &d, sizeof d), 0);
    EXPECT_EQ(memcmp(&b[4208], &sd, sizeof sd), 0);
    EXPECT_EQ(memcmp(&settings, &d, sizeof d), 0);
    // Defaults as the options are documented.
    const int32_t expected[] = {1, 1, 0, 0, 0, 1, 1, 0, 1, 0, 1, 0, 75, 507, 517, 150, 603, 80, 15, 608};
    for (size_t i = 0; i < sizeof expected / sizeof expected[0]; i++) EXPECT_EQ(IntAt(b, 28 + 4 * i), expected[i]) << i;
    const int32_t slide[] = {0, 1, 0, 0, 0, 504, 300};
    for (int i = 0; i < 7; i++) EXPECT_EQ(IntAt(b, 4208 + 4 * i), slide[i]) << i;
}

TEST_F(SettingsFile, StoredRecordIsRead) {
    WriteAll(ini, StoredFile());
    int y = 0;
    EXPECT_EQ(ReadSettings(program.c_str(), true, &y), 100);
    EXPECT_EQ(y, 200);
    EXPECT_EQ(settings.jpegQuality, 42);
    EXPECT_EQ(settings.sortOrder, 155);
    EXPECT_STREQ(settings.quickDirs[3], "C:\\PICS");
    EXPECT_EQ(slideSettings.slideSeconds, 12);
    EXPECT_EQ(settings.saveFormat, 507);  // whatever the file holds
    EXPECT_TRUE(ReadAll(ini) == StoredFile());  // reading writes nothing
}

TEST_F(SettingsFile, WrongSizesMeanDefaults) {
    for (size_t size : {0u, 4235u, 4237u, 9000u}) {
        SCOPED_TRACE(size);
        Bytes stored = StoredFile();
        stored.resize(size, 0x77);
        WriteAll(ini, stored);
        EXPECT_EQ(Read(), -1);
        EXPECT_EQ(settings.jpegQuality, 75);
        Bytes b = ReadAll(ini);
        // Replaced by exactly one file of defaults, so the reset happens once:
        // options saved afterwards survive the next start.
        ASSERT_EQ(b.size(), 4236u);
        EXPECT_EQ(IntAt(b, 28 + 48), 75);
        Settings changed = settings;
        changed.jpegQuality = 33;
        SaveSettingsRecord(&changed);
        Read();
        EXPECT_EQ(settings.jpegQuality, 33);
        EXPECT_EQ(ReadAll(ini).size(), 4236u);
    }
}

TEST_F(SettingsFile, UnusableFileMeansDefaultsAndNoWrite) {
    ASSERT_EQ(mkdir(ini.c_str(), 0755), 0);  // a directory where the file should be
    settings.jpegQuality = 3;
    EXPECT_EQ(Read(), -1);
    EXPECT_EQ(settings.jpegQuality, 75);
    struct stat st;
    ASSERT_EQ(stat(ini.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST_F(SettingsFile, DamagedValuesReturnToDefaults) {
    Bytes b = StoredFile();
    PutInt(b, 28 + 56, 999);   // saveColorMode
    PutInt(b, 28 + 64, -5);    // displayMode
    PutInt(b, 28 + 76, 0);     // quantizeQuality
    PutInt(b, 28 + 48, 1000);  // jpegQuality
    PutInt(b, 4208 + 20, 7);   // slideDisplayMode
    memset(&b[28 + 80], 'x', 100);   // startupDirectory without its end
    memset(&b[28 + 180], 'y', 400);  // quickDirs[0] without its end
    WriteAll(ini, b);
    Read();
    EXPECT_EQ(settings.saveColorMode, 517);
    EXPECT_EQ(settings.displayMode, 603);
    EXPECT_EQ(settings.quantizeQuality, 608);
    EXPECT_EQ(settings.jpegQuality, 75);
    EXPECT_EQ(slideSettings.slideDisplayMode, 504);
    EXPECT_EQ(strlen(settings.startupDirectory), sizeof settings.startupDirectory - 1);
    EXPECT_EQ(strlen(settings.quickDirs[0]), 399u);
    EXPECT_EQ(settings.sortOrder, 155);  // valid values stay
}

TEST_F(SettingsFile, NameComesFromTheProgramFileNotItsDirectory) {
    std::string dotted = dir + "/v1.2";
    ASSERT_EQ(mkdir(dotted.c_str(), 0755), 0);
    program = dotted + "/pixoran";
    Read();
    EXPECT_EQ(std::string(SettingsFilePath()), dotted + "/pixoran.ini");
    program = dotted + "/Viewer.exe";
    Read();
    EXPECT_EQ(std::string(SettingsFilePath()), dotted + "/Viewer.ini");
    EXPECT_EQ(std::string(PaletteFilePath()), dotted + "/Viewer.pal");
}

TEST_F(SettingsFile, UnwritableProgramDirectoryUsesConfigDirectory) {
    // /proc cannot hold files, whoever runs the test.
    program = "/proc/pixoran-no-such-dir/pixoran";
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    Read();
    EXPECT_EQ(std::string(SettingsFilePath()), dir + "/pixoran/pixoran.ini");
    EXPECT_EQ(ReadAll(dir + "/pixoran/pixoran.ini").size(), 4236u);
    unsetenv("XDG_CONFIG_HOME");
}

TEST_F(SettingsFile, StartupDirectoryOnlyWithoutAFileArgument) {
    std::string target = dir + "/start";
    ASSERT_EQ(mkdir(target.c_str(), 0755), 0);
    Bytes b = StoredFile();
    std::string dos = PosixPathToDos(target.c_str());
    ASSERT_LT(dos.size(), 100u);
    memset(&b[28 + 80], 0, 100);
    memcpy(&b[28 + 80], dos.c_str(), dos.size());
    WriteAll(ini, b);
    char before[4096], after[4096];
    ASSERT_TRUE(getcwd(before, sizeof before));
    Read(true);
    ASSERT_TRUE(getcwd(after, sizeof after));
    EXPECT_STREQ(after, before);
    Read(false);
    ASSERT_TRUE(getcwd(after, sizeof after));
    EXPECT_EQ(std::string(after), target);
    ASSERT_EQ(chdir(before), 0);
}

TEST_F(SettingsFile, RecordWrites) {
    Read();
    Settings copy = settings;
    copy.jpegQuality = 90;
    copy.saveLowPriority = 1;
    SaveSettingsRecord(&copy);
    slideSettings.slideSeconds = 9;
    SaveSlideSettings();
    Bytes b = ReadAll(ini);
    ASSERT_EQ(b.size(), 4236u);
    EXPECT_EQ(IntAt(b, 28 + 48), 90);
    EXPECT_EQ(IntAt(b, 28 + 28), 0);  // saveLowPriority
    EXPECT_EQ(IntAt(b, 28 + 52), 0);  // saveFormat
    EXPECT_EQ(IntAt(b, 4208 + 24), 9);
    Read();
    EXPECT_EQ(settings.jpegQuality, 90);
    EXPECT_EQ(settings.saveFormat, 507);
    EXPECT_EQ(slideSettings.slideSeconds, 9);
}

// A link planted where the settings or the colour table should be, by
// another user, is never written through; one of the user's own is kept
// and the file it names replaced.
TEST_F(SettingsFile, PlantedLinksAreNotWrittenThrough) {
    HDC hdc = DevOpenDC(0, OD_MEMORY, "*", 0, nullptr, 0);
    SIZEL size = {0, 0};
    HPS hps = GpiCreatePS(0, hdc, &size, PU_PELS | GPIT_MICRO | GPIA_ASSOC);
    std::string pal = dir + "/pixoran.pal";
    WriteAll(dir + "/mine", Bytes(10, 1));
    ASSERT_EQ(symlink("mine", ini.c_str()), 0);
    Read();
    struct stat st;
    ASSERT_EQ(lstat(ini.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(ReadAll(dir + "/mine").size(), 4236u);
    if (geteuid() != 0) {
        printf("not run as root: links of another user cannot be made\n");
    } else {
        for (const std::string& file : {ini, pal}) {
            SCOPED_TRACE(file);
            unlink(file.c_str());
            WriteAll(dir + "/victim", Bytes(20, 7));
            ASSERT_EQ(symlink("victim", file.c_str()), 0);
            ASSERT_EQ(lchown(file.c_str(), 65534, 65534), 0);
            settings.jpegQuality = 3;
            Read();
            EXPECT_EQ(settings.jpegQuality, 75);
            LoadSystemColors(hps);
            Settings copy = settings;
            EXPECT_FALSE(SaveSettingsRecord(&copy));
            EXPECT_TRUE(ReadAll(dir + "/victim") == Bytes(20, 7));
            ASSERT_EQ(lstat(file.c_str(), &st), 0);
            EXPECT_TRUE(S_ISLNK(st.st_mode));
        }
    }
    GpiDestroyPS(hps);
    DevCloseDC(hdc);
}

TEST_F(SettingsFile, AFailedWriteKeepsTheFile) {
    WriteAll(ini, StoredFile());
    Read();
    signal(SIGXFSZ, SIG_IGN);
    rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    small.rlim_cur = 1000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    Settings copy = settings;
    copy.jpegQuality = 99;
    bool saved1 = SaveSettingsRecord(&copy);
    bool saved2 = SaveSlideSettings();
    setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_FALSE(saved1);
    EXPECT_FALSE(saved2);
    EXPECT_TRUE(ReadAll(ini) == StoredFile());
}

// Without HOME and without a writable program folder there is no private
// place for the file: the defaults are used and nothing is written (never
// a directory under /tmp that anyone could have made first).
TEST_F(SettingsFile, NoHomeMeansNoSettingsFile) {
    std::string home = getenv("HOME") ? getenv("HOME") : "";
    const char* xdg = getenv("XDG_CONFIG_HOME");
    std::string xdgValue = xdg ? xdg : "";
    unsetenv("HOME");
    unsetenv("XDG_CONFIG_HOME");
    program = "/nonexistent-pixoran-dir/pixoran";
    settings.jpegQuality = 3;
    EXPECT_EQ(Read(), -1);
    EXPECT_EQ(settings.jpegQuality, 75);
    EXPECT_STREQ(SettingsFilePath(), "");
    EXPECT_STREQ(PaletteFilePath(), "");
    Settings copy = settings;
    EXPECT_FALSE(SaveSettingsRecord(&copy));
    if (!home.empty()) setenv("HOME", home.c_str(), 1);
    if (xdg) setenv("XDG_CONFIG_HOME", xdgValue.c_str(), 1);
}

// Stored window positions count device pixels: unscaled they are the window
// positions themselves; at one scale they come back exactly; read at another
// scale, the left and top edges land where they were on the screen.
TEST(StoredPositions, RoundTripAcrossScales) {
    const LONG scales[] = {1000, 1250, 1500, 2000, 3000};
    const LONG cy = 230;  // a default-sized main frame
    for (LONG v : {-37, -1, 0, 1, 185, 599, 1079, 2559}) {
        EXPECT_EQ(StoredX(v, 1000), v);
        EXPECT_EQ(StoredY(v, cy, 1000), v);
        for (LONG s : scales) {
            EXPECT_EQ(PlacedX(StoredX(v, s), s), v) << v << " at " << s;
            EXPECT_EQ(PlacedY(StoredY(v, cy, s), cy, s), v) << v << " at " << s;
        }
    }
    for (LONG saved : scales)
        for (LONG read : scales) {
            LONG x = 300, y = 200;  // window pixels at the saving scale
            LONG nx = PlacedX(StoredX(x, saved), read), ny = PlacedY(StoredY(y, cy, saved), cy, read);
            // The same device pixel, within the rounding of one window pixel.
            EXPECT_NEAR(nx * read / 1000.0, x * saved / 1000.0, read / 2000.0 + 0.5) << saved << " -> " << read;
            EXPECT_NEAR((ny + cy) * read / 1000.0, (y + cy) * saved / 1000.0, read / 2000.0 + 0.5)
                << saved << " -> " << read;
        }
    // Saved at 2x on a 1600 x 1200 screen, the frame's top left at (300, 430):
    // device (600, 860); the file holds 600 and 860 - 230.
    EXPECT_EQ(StoredX(300, 2000), 600);
    EXPECT_EQ(StoredY(200, cy, 2000), 630);
    EXPECT_EQ(PlacedY(630, cy, 1000), 630);  // unscaled, the top is at 860
}
