// File-type detection from the first eight bytes, and the format table.
#include <gtest/gtest.h>

#include <cstring>

#include "formats/formats.h"

namespace {

// Checks file-type detection and the lookups of the format table against literal tables of
// expected results. The first test feeds every header of cases to DetectFileType. The other two
// look entries up by file type or by save format, id and file name, then compare what the entry
// holds. No state is shared between the tests, so they can run in any order.
struct Case {
    // Unsigned, because a value such as 0xFF in braces would be a narrowing error for a signed
    // char.
    unsigned char header[8];
    FileType type;
};

// Near misses sit beside the matches: GIF88a lies between the two accepted versions, and a second
// PCX byte of 6 fails where 5 passes. The two accepted Sun raster headers differ only in the top
// bits of their second and fourth bytes (0xA6 and 0x26, 0x95 and 0x15).
const Case cases[] = {
    {{'G', 'I', 'F', '8', '7', 'a', 0, 0}, FT_GIF},
    {{'G', 'I', 'F', '8', '9', 'a', 1, 2}, FT_GIF},
    {{'G', 'I', 'F', '8', '8', 'a', 0, 0}, FT_UNKNOWN},
    {{'P', '1', '\n', 0, 0, 0, 0, 0}, FT_PBM},
    {{'P', '6', ' ', '1', 0, 0, 0, 0}, FT_PBM},
    {{'P', '7', '\n', 0, 0, 0, 0, 0}, FT_UNKNOWN},
    {{'P', '0', 0, 0, 0, 0, 0, 0}, FT_UNKNOWN},
    {{'#', 'd', 'e', 'f', 'i', 'n', 'e', ' '}, FT_XBM},
    {{'#', 'd', 'e', 'f', 'i', 'n', 0, 0}, FT_UNKNOWN},
    {{0x59, 0xA6, 0x6A, 0x95, 0, 0, 0, 1}, FT_SUNRAS},
    {{0x59, 0x26, 0x6A, 0x15, 0, 0, 0, 1}, FT_SUNRAS},
    {{0x59, 0x26, 0x6B, 0x15, 0, 0, 0, 1}, FT_UNKNOWN},
    {{0x52, 0xCC, 0, 0, 0, 0, 0, 0}, FT_UTAHRLE},
    {{0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F'}, FT_JPEG},
    {{0xFF, 0xD8, 0xFE, 0, 0, 0, 0, 0}, FT_UNKNOWN},
    {{'M', 'M', 0, 42, 0, 0, 0, 8}, FT_TIFF},
    {{'I', 'I', 42, 0, 8, 0, 0, 0}, FT_TIFF},
    {{'B', 'M', 0x36, 0, 0, 0, 0, 0}, FT_BMP},
    {{0x0A, 0, 1, 8, 0, 0, 0, 0}, FT_PCX},
    {{0x0A, 5, 1, 8, 0, 0, 0, 0}, FT_PCX},
    {{0x0A, 6, 1, 8, 0, 0, 0, 0}, FT_UNKNOWN},
    {{0, 0, 2, 0, 0, 0, 0, 0}, FT_TARGA},
    {{0, 'I', 'F', '8', '7', 'a', 0, 0}, FT_TARGA},
    {{1, 1, 1, 0, 0, 0, 0, 0}, FT_UNKNOWN},
    {{0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}, FT_UNKNOWN},  // what an unreadable header reads as
};

}  // namespace

TEST(DetectFileType, EveryTypeFromItsHeaderBytes) {
    for (const Case& c : cases) {
        // The casts make the bytes print as numbers instead of characters; a GIF row is traced as
        // 0x47 0x49.
        SCOPED_TRACE(testing::Message() << "header starting 0x" << std::hex << (int)c.header[0] << " 0x"
                                        << (int)c.header[1]);
        EXPECT_EQ(DetectFileType(c.header), c.type);
    }
}

TEST(DetectFileType, TableHasAReaderAndLoadingTextForEveryKnownType) {
    const struct {
        FileType type;
        const char* text;
    } texts[] = {
        {FT_GIF, "Loading a GIF file"},       {FT_PBM, "Loading a PBM file"},
        {FT_XBM, "Loading a X bitmap"},       {FT_SUNRAS, "Loading a Sun Raster file"},
        {FT_UTAHRLE, "Loading a Utah RLE file"}, {FT_JPEG, "Loading a JPEG"},
        {FT_TIFF, "Loading a TIFF file"},     {FT_BMP, "Loading a BMP file"},
        {FT_PCX, "Loading a PCX file"},       {FT_TARGA, "Loading a Targa file"},
    };
    for (const auto& t : texts) {
        const FormatEntry* e = FindFormat(t.type);
        // Ends the test here, since the next lines read through the pointer.
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->type, t.type);
        EXPECT_STREQ(e->loadingText, t.text);
        EXPECT_NE(e->read, nullptr);
    }
    // An unknown type gives null, not a default entry, so callers must check before using the
    // result.
    EXPECT_EQ(FindFormat(FT_UNKNOWN), nullptr);
}

// Every written format is found by its save id, its -f name and its
// extensions, and names the extensions its files get.
TEST(FormatTable, WrittenFormatsByIdNameAndExtension) {
    const struct {
        int saveFormat;
        const char* id;
        const char* typedName;  // null: no extension selects it in the converter
        // The two extensions differ for XBM (.xbm and .x11) and for both PBM forms (.pnm and
        // .pbm), so each has its own column.
        const char* folderExtension;
        const char* saveExtension;
    } rows[] = {
        {FMT_GIF, "gif", "a.GIF", ".gif", ".gif"},          {FMT_JPEG, "jpeg", "a.jpeg", ".jpg", ".jpg"},
        {FMT_WINBMP, "bmp", "a.bmp", ".bmp", ".bmp"},       {FMT_OS2BMP, "os2bmp", nullptr, ".bmp", ".bmp"},
        {FMT_TIFF, "tiff", "a.tif", ".tif", ".tif"},        {FMT_XBM, "xbm", "d.x/a.x11", ".xbm", ".x11"},
        {FMT_SUNRAS, "sun", "a.sun", ".ras", ".ras"},       {FMT_TARGA, "tga", "a.tga", ".tga", ".tga"},
        {FMT_TARGA_RLE, "tga-rle", nullptr, ".tga", ".tga"}, {FMT_PBM_RAW, "pnm", "a.ppm", ".pnm", ".pbm"},
        {FMT_PBM_ASCII, "pnm-ascii", nullptr, ".pnm", ".pbm"}, {FMT_PCX, "pcx", "a.pcx", ".pcx", ".pcx"},
        {FMT_PNG, "png", "a.png", ".png", ".png"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.id);
        const FormatEntry* f = FindSaveFormat(r.saveFormat);
        ASSERT_NE(f, nullptr);
        EXPECT_NE(f->write, nullptr);
        // Compares pointers: the id must lead to the very same table entry, not to one with equal
        // contents.
        EXPECT_EQ(FindFormatById(r.id), f);
        EXPECT_STREQ(f->folderExtension, r.folderExtension);
        EXPECT_STREQ(f->saveExtension, r.saveExtension);
        if (r.typedName) {
            EXPECT_EQ(FindFormatByExtension(r.typedName), f);
        }
        ASSERT_NE(FindFormat(f->type), nullptr);  // every written format is read back too
    }
    EXPECT_EQ(FindFormatById("rle"), nullptr);  // read only
    // The dots belong to the folder name and the file "b" has no extension, so nothing may match.
    EXPECT_EQ(FindFormatByExtension("a.gif.d/b"), nullptr);
    EXPECT_EQ(FindFormatByExtension("a.xyz"), nullptr);
    EXPECT_EQ(FindSaveFormat(0), nullptr);
}
