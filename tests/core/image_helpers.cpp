// The working image's helpers: texts cut to their fields, base names,
// message boxes, the size limit of image buffers and the built-in picture.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/image.h"
#include "platform/pmwin.h"
#include "tests/support/boxes.h"

namespace {

using testsupport::boxes;

ULONG Record(PCSZ text, PCSZ title, ULONG style, void*) {
    testsupport::RecordBox(text, title, style);
    return MBID_OK;
}

class Helpers : public ::testing::Test {
  protected:
    void SetUp() override {
        boxes.clear();
        static PMRESPONDER responder = {};
        responder.messageBox = Record;
        WinSetResponder(&responder);
    }
    void TearDown() override {
        WinSetResponder(nullptr);
        unsetenv("PIXORAN_MAX_PIXELS");
    }
};

}  // namespace

TEST_F(Helpers, TextsAreCutToTheirFields) {
    ImageInfo info = {};
    std::string longPath(200, 'x');
    EXPECT_EQ(SetInfoText(info.fileName, "%s", longPath.c_str()), 69);
    EXPECT_EQ(strlen(info.fileName), 69u);
    EXPECT_EQ(SetInfoText(info.sizeLine, "%d x %d", 65535, 65535), 13);
    EXPECT_STREQ(info.sizeLine, "65535 x 65535");
}

TEST_F(Helpers, BaseNames) {
    EXPECT_STREQ(BaseName("C:\\pics\\a.gif"), "a.gif");
    EXPECT_STREQ(BaseName("a.gif"), "a.gif");
    EXPECT_STREQ(BaseName("C:\\pics\\"), "");
    EXPECT_STREQ(BaseName("/tmp/x/a.gif"), "/tmp/x/a.gif");  // only a backslash separates
}

TEST_F(Helpers, MessageBoxes) {
    std::string longText(700, 'y');
    EXPECT_EQ(ShowError("%s!", longText.c_str()), 512);
    EXPECT_EQ(ShowError("LoadGIF() - %s", "Not a GIF file"), 26);
    ShowTitledError("Select an area first", "Cropping Error");
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].text, longText.substr(0, 512));
    EXPECT_EQ(boxes[0].title, "Viewer");
    EXPECT_EQ(boxes[0].style, (ULONG)(MB_OK | MB_ERROR));
    EXPECT_EQ(boxes[1].text, "LoadGIF() - Not a GIF file");
    EXPECT_EQ(boxes[2].title, "Cropping Error");
    // The fatal box also closes the program's frame: a program that another
    // suite started in this process must stay open, so no frame is named.
    HWND frame = hwndFrame;
    hwndFrame = NULLHANDLE;
    ShowFatalError("out of %s memory");  // the text is not a pattern
    hwndFrame = frame;
    ASSERT_EQ(boxes.size(), 4u);
    EXPECT_EQ(boxes[3].text, "out of %s memory");
    EXPECT_EQ(boxes[3].title, "Fatal Error");
}

TEST_F(Helpers, ImageSizeLimit) {
    struct Case {
        int64_t width, height;
        bool allowed;
    };
    const Case cases[] = {
        {1, 1, true},         {65535, 1, true},      {65536, 1, false},     {0, 5, false},
        {5, 0, false},        {-1, 5, false},        {13000, 13765, true},  // 178,945,000 pixels
        {13000, 13766, false}, {65535, 65535, false}, {2147483647, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        EXPECT_EQ(ImageSizeAllowed(c.width, c.height), c.allowed);
    }
    EXPECT_EQ(ImagePixelLimit(), 178956970);
    setenv("PIXORAN_MAX_PIXELS", "1000", 1);
    EXPECT_EQ(ImagePixelLimit(), 1000);
    EXPECT_TRUE(ImageSizeAllowed(40, 25));
    EXPECT_FALSE(ImageSizeAllowed(40, 26));
    EXPECT_EQ(AllocImageBuffer(40, 26, 1), nullptr);
    setenv("PIXORAN_MAX_PIXELS", "garbage", 1);
    EXPECT_EQ(ImagePixelLimit(), 178956970);
}

TEST_F(Helpers, ImageBuffersAreZeroed) {
    uchar* p = AllocImageBuffer(300, 200, 3);
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 300 * 200 * 3; i += 97) ASSERT_EQ(p[i], 0);
    p[300 * 200 * 3 - 1] = 1;
    FreeImageBuffer(p);
    FreeImageBuffer(nullptr);
    EXPECT_EQ(AllocImageBuffer(100, 100, 0), nullptr);
}

TEST_F(Helpers, BuiltInPicture) {
    Colormap map;
    memset(&map, 0x5A, sizeof map);
    int w = 0, h = 0, count = 0;
    memset(&imageInfo, 'z', sizeof imageInfo);
    imageInfo.noteLine[79] = '\0';
    uchar* p = LoadInternalImage(map.red, map.green, map.blue, &w, &h, &count);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 200);
    EXPECT_GE(count, 2);
    EXPECT_LE(count, 16);
    EXPECT_STREQ(imageInfo.fileName, "Internal Image");
    EXPECT_STREQ(imageInfo.formatLine, "");
    EXPECT_STREQ(imageInfo.sizeLine, "320 x 200");
    std::vector<int> used(256);
    for (int i = 0; i < w * h; i++) used[p[i]]++;
    for (int i = count; i < 256; i++) EXPECT_EQ(used[i], 0) << i;
    for (int i = 0; i < count; i++) EXPECT_GT(used[i], 0) << i;
    // A picture worth looking at: the gradient runs from dark blue at the
    // top left to gold at the bottom right. The first row in the buffer is
    // the bottom one.
    auto brightness = [&](int x, int y) {  // y counted from the top
        uchar i = p[(size_t)(h - 1 - y) * w + x];
        return map.red[i] + map.green[i] + map.blue[i];
    };
    EXPECT_LT(brightness(2, 2), brightness(317, 197));
    EXPECT_GT(map.red[p[319]], map.blue[p[319]]);  // bottom right is warm
    FreeImageBuffer(p);
}
