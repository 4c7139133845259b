// The resource tables: every dialog the program runs has a template whose
// controls fit inside it, do not overlap and have distinct ids; the menu
// tree and accelerator tables name only commands the dispatcher knows.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "resources/pixoran_dlg.h"

namespace {

const DLGDEF* FindDialog(ULONG id) {
    for (ULONG i = 0; i < pixoranDialogCount; i++)
        if (pixoranDialogs[i].id == id) return &pixoranDialogs[i];
    return nullptr;
}

bool IsGroupBox(const DLGITEMDEF& c) {
    return std::string(c.cls) == std::string(WC_STATIC) && (c.style & 0xF) == SS_GROUPBOX;
}

TEST(Resources, EveryDialogHasATemplate) {
    for (ULONG id : {DLG_INFO, DLG_CUSTOMCROP, DLG_OPENFILE, DLG_CUSTOMRESIZE, DLG_SLIDESHOW, DLG_FILESAVE,
                     DLG_SLIDEOPTIONS, DLG_OPTIONS, DLG_REDUCECOLORS, DLG_JPEGSAVE, DLG_ABOUT, DLG_PRINT,
                     DLG_PASTEINTO, DLG_COLORS, DLG_TIFFCOMPRESSION})
        EXPECT_NE(FindDialog(id), nullptr) << id;
}

TEST(Resources, ControlsFitDoNotOverlapAndHaveDistinctIds) {
    for (ULONG d = 0; d < pixoranDialogCount; d++) {
        const DLGDEF& dlg = pixoranDialogs[d];
        SCOPED_TRACE(dlg.title);
        std::set<USHORT> ids;
        for (ULONG i = 0; i < dlg.count; i++) {
            const DLGITEMDEF& c = dlg.items[i];
            EXPECT_TRUE(ids.insert(c.id).second) << "id " << c.id << " twice";
            EXPECT_GE(c.x, 0) << c.id;
            EXPECT_GE(c.y, 0) << c.id;
            EXPECT_LE(c.x + c.cx, dlg.cx) << c.id;
            EXPECT_LE(c.y + c.cy, dlg.cy - 24) << c.id;  // clear of the title bar
            if (!(c.style & WS_VISIBLE) || IsGroupBox(c)) continue;
            for (ULONG j = i + 1; j < dlg.count; j++) {
                const DLGITEMDEF& o = dlg.items[j];
                if (!(o.style & WS_VISIBLE) || IsGroupBox(o)) continue;
                bool apart = c.x + c.cx <= o.x || o.x + o.cx <= c.x || c.y + c.cy <= o.y || o.y + o.cy <= c.y;
                EXPECT_TRUE(apart) << "controls " << c.id << " and " << o.id << " overlap";
            }
        }
    }
}

void CollectMenuIds(const MENUDEF* items, ULONG n, std::set<USHORT>* ids) {
    for (ULONG i = 0; i < n; i++) {
        if (items[i].id) ids->insert((USHORT)items[i].id);
        if (items[i].sub) CollectMenuIds(items[i].sub, items[i].subCount, ids);
    }
}

TEST(Resources, MenusAndKeysNameTheCommands) {
    std::set<USHORT> ids;
    CollectMenuIds(programMenuTree, programMenuTreeCount, &ids);
    for (USHORT id : {CMD_QUIT, CMD_TOGGLE_TITLE, CMD_SAVE_POSITIONS, CMD_OPEN, CMD_SAVE, CMD_SLIDESHOW, CMD_PRINT,
                      CMD_COPY, CMD_PASTE, CMD_PASTE_INTO_CLIPBOARD, CMD_PASTE_INTO_FILE, CMD_COLOR_CENTER,
                      CMD_BW_DITHER, CMD_REDUCE_COLORS, CMD_GREY, CMD_FS_DITHER, CMD_DISTANCE, CMD_RESIZE_PLUS,
                      CMD_RESIZE_MINUS, CMD_RESIZE_CUSTOM, CMD_FIT_640, CMD_FIT_800, CMD_FIT_1024, CMD_FIT_DISPLAYED,
                      CMD_CROP, CMD_AUTOCROP_REGULAR, CMD_AUTOCROP_STRICT, CMD_AUTOCROP_AVERAGE, CMD_AUTOCROP_LOOSE,
                      CMD_AUTOCROP_CUSTOM, CMD_FLIP_VERTICAL, CMD_FLIP_HORIZONTAL, CMD_ROTATE_CW, CMD_ROTATE_CCW,
                      CMD_INVERT, CMD_ZOOM, CMD_OPTIONS, CMD_IMAGE_INFO, CMD_REFRESH, CMD_HELP_CONTENTS,
                      CMD_HELP_INDEX, CMD_KEYS_HELP, CMD_ABOUT})
        EXPECT_TRUE(ids.count(id)) << id;
    ASSERT_EQ(pixoranAccelTableCount, 7u);
    // Letters come in both cases; table 3 (loading) holds only H, K, Alt+A,
    // Space and Alt+F4 (closing waits for the worker).
    const ACCELTABLEDEF& loading = pixoranAccelTables[2];
    EXPECT_EQ(loading.id, (ULONG)ACCEL_LOADING);
    std::set<USHORT> commands;
    for (ULONG i = 0; i < loading.count; i++) commands.insert(loading.keys[i].cmd);
    EXPECT_EQ(commands, (std::set<USHORT>{CMD_HELP_CONTENTS, CMD_KEYS_HELP, CMD_AGGRESSIVE, SC_MINIMIZE, CMD_QUIT}));
    EXPECT_EQ(loading.count, 8u);
}

}  // namespace
