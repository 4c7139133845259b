// LoadPicture, the one read path of the load thread, the slide show,
// paste-into and the converter: detection, the table's reader, the loading
// text first, and an unknown type left to the caller.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core/load.h"
#include "tests/support/scratch.h"

namespace {

std::vector<std::string> statusTexts;
void RecordStatus(const char* text) { statusTexts.push_back(text); }

struct LoadPictureTest : ::testing::Test {
    testsupport::ScratchDir dir{"pixoran-loadpicture"};
    ReadOptions options;
    void SetUp() override {
        statusTexts.clear();
        options.status = RecordStatus;
    }
};

TEST_F(LoadPictureTest, DetectsTheTypeAndPassesTheLoadingTextFirst) {
    std::string path = dir.path + "/picture.dat";  // the name says nothing
    uchar px[6] = {2, 2, 0, 0, 1, 1}, red[3] = {10, 20, 30}, green[3] = {0, 0, 0}, blue[3] = {0, 0, 0};
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(writeGIF(f, px, 3, 2, red, green, blue, 3).ok());
    fclose(f);
    OwnedPicture picture;
    ImageInfo info = {};
    FormatResult r = LoadPicture(path.c_str(), options, &picture, &info);
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r.messages.empty());
    ASSERT_NE(picture.pixels, nullptr);
    EXPECT_EQ(picture.width, 3);
    EXPECT_EQ(picture.height, 2);
    ASSERT_FALSE(statusTexts.empty());
    EXPECT_EQ(statusTexts[0], "Loading a GIF file");
    EXPECT_EQ(strncmp(info.formatLine, "GIF", 3), 0) << info.formatLine;
}

TEST_F(LoadPictureTest, AnUnknownTypeIsLeftToTheCaller) {
    std::string path = dir.path + "/p7.pnm";
    std::ofstream(path) << "P7\nWIDTH 2\n" << std::string(200, ' ');
    OwnedPicture picture;
    ImageInfo info = {};
    FormatResult r = LoadPicture(path.c_str(), options, &picture, &info);
    EXPECT_EQ(r.code, FormatCode::Unsupported);
    EXPECT_TRUE(r.messages.empty());
    EXPECT_TRUE(statusTexts.empty());
    EXPECT_EQ(picture.pixels, nullptr);
    // Read as the type the caller chose, the file is that reader's to refuse.
    r = LoadPicture(path.c_str(), options, &picture, &info, FT_PCX);
    EXPECT_EQ(r.code, FormatCode::Malformed);
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_EQ(r.messages[0].text, path + " is not a PCX file");
    ASSERT_FALSE(statusTexts.empty());
    EXPECT_EQ(statusTexts[0], "Loading a PCX file");
}

}  // namespace
