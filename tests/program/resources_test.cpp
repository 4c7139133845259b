// The resource tables: every dialog the program runs has a template whose
// controls fit inside it, do not overlap and have distinct ids; the menu
// tree and accelerator tables name only commands the dispatcher knows.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include <cstdlib>
#include <cstring>

#include "platform/view.h"
#include "resources/pixoran_dlg.h"

namespace {

// Checks the program's resource tables as plain data, then through the window calls that serve
// them. The dialog tests look templates up by id and walk their items, comparing ids and
// rectangles, and the menu test flattens the nested menu tree into a set of ids. The icon test
// registers the resources first, then compares the sizes reported for the images with the widths
// stored in their PNG headers. It ends with a real frame window, to see that an icon reaches the
// title bar and a static control.
const DLGDEF* FindDialog(ULONG id) {
    for (ULONG i = 0; i < pixoranDialogCount; i++)
        if (pixoranDialogs[i].id == id) return &pixoranDialogs[i];
    return nullptr;
}

// Compares the class by content, so cls must not be null. A group box is drawn around other
// controls, which is why the overlap check leaves it out.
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
        // Made afresh for each dialog, since two dialogs may use the same control id.
        std::set<USHORT> ids;
        for (ULONG i = 0; i < dlg.count; i++) {
            const DLGITEMDEF& c = dlg.items[i];
            // insert reports false in second when the id is already in the set.
            EXPECT_TRUE(ids.insert(c.id).second) << "id " << c.id << " twice";
            EXPECT_GE(c.x, 0) << c.id;
            EXPECT_GE(c.y, 0) << c.id;
            EXPECT_LE(c.x + c.cx, dlg.cx) << c.id;
            // In a dialog 200 high a control may reach up to 176; 177 fails.
            EXPECT_LE(c.y + c.cy, dlg.cy - 24) << c.id;  // clear of the title bar
            // Hidden controls and group boxes skip only the overlap test; their ids and bounds
            // have been checked by now.
            if (!(c.style & WS_VISIBLE) || IsGroupBox(c)) continue;
            // Starting after i compares each pair once and never a control with itself.
            for (ULONG j = i + 1; j < dlg.count; j++) {
                const DLGITEMDEF& o = dlg.items[j];
                if (!(o.style & WS_VISIBLE) || IsGroupBox(o)) continue;
                // Touching edges count as apart: a control at x 10 with width 20 ends at 30, and a
                // neighbour starting at 30 passes.
                bool apart = c.x + c.cx <= o.x || o.x + o.cx <= c.x || c.y + c.cy <= o.y || o.y + o.cy <= c.y;
                EXPECT_TRUE(apart) << "controls " << c.id << " and " << o.id << " overlap";
            }
        }
    }
}

// Adds to the caller's set, so one set gathers the whole tree. An entry with id 0 adds nothing
// itself, but its submenu is still walked. The recursion ends only where sub is null, so the tree
// must not loop back.
void CollectMenuIds(const MENUDEF* items, ULONG n, std::set<USHORT>* ids) {
    for (ULONG i = 0; i < n; i++) {
        if (items[i].id) ids->insert((USHORT)items[i].id);
        if (items[i].sub) CollectMenuIds(items[i].sub, items[i].subCount, ids);
    }
}

TEST(Resources, MenusAndKeysNameTheCommands) {
    std::set<USHORT> ids;
    CollectMenuIds(programMenuTree, programMenuTreeCount, &ids);
    // Checks one direction only: a listed command must be in the menu, while further ids in the
    // menu pass.
    for (USHORT id : {CMD_QUIT, CMD_TOGGLE_TITLE, CMD_SAVE_POSITIONS, CMD_OPEN, CMD_SAVE, CMD_SLIDESHOW, CMD_PRINT,
                      CMD_COPY, CMD_PASTE, CMD_PASTE_INTO_CLIPBOARD, CMD_PASTE_INTO_FILE, CMD_COLOR_CENTER,
                      CMD_BW_DITHER, CMD_REDUCE_COLORS, CMD_GREY, CMD_FS_DITHER, CMD_DISTANCE, CMD_RESIZE_PLUS,
                      CMD_RESIZE_MINUS, CMD_RESIZE_CUSTOM, CMD_FIT_640, CMD_FIT_800, CMD_FIT_1024, CMD_FIT_DISPLAYED,
                      CMD_CROP, CMD_AUTOCROP_REGULAR, CMD_AUTOCROP_STRICT, CMD_AUTOCROP_AVERAGE, CMD_AUTOCROP_LOOSE,
                      CMD_AUTOCROP_CUSTOM, CMD_FLIP_VERTICAL, CMD_FLIP_HORIZONTAL, CMD_ROTATE_CW, CMD_ROTATE_CCW,
                      CMD_INVERT, CMD_ZOOM, CMD_OPTIONS, CMD_IMAGE_INFO, CMD_REFRESH, CMD_HELP_CONTENTS,
                      CMD_HELP_INDEX, CMD_KEYS_HELP, CMD_ABOUT})
        EXPECT_TRUE(ids.count(id)) << id;
    // Fatal on failure, because the table at index 2 is read next.
    ASSERT_EQ(pixoranAccelTableCount, 7u);
    // Letters come in both cases; table 3 (loading) holds only H, K, Alt+A,
    // Space and Alt+F4 (closing waits for the worker).
    const ACCELTABLEDEF& loading = pixoranAccelTables[2];
    EXPECT_EQ(loading.id, (ULONG)ACCEL_LOADING);
    std::set<USHORT> commands;
    for (ULONG i = 0; i < loading.count; i++) commands.insert(loading.keys[i].cmd);
    EXPECT_EQ(commands, (std::set<USHORT>{CMD_HELP_CONTENTS, CMD_KEYS_HELP, CMD_AGGRESSIVE, SC_MINIMIZE, CMD_QUIT}));
    // The set above hides duplicates, so the entries are counted too: H, K and Alt+A in two cases
    // make six, Space and Alt+F4 make eight.
    EXPECT_EQ(loading.count, 8u);
}

}  // namespace

namespace {

// The width in a PNG file's header.
LONG PngWidth(const POINTERIMAGE& i) {
    // The length is tested first, as the signature and the width bytes are read without further
    // checks. The result -1 cannot equal a real image size.
    if (i.cb < 24 || memcmp(i.png, "\x89PNG\r\n\x1a\n", 8) != 0) return -1;
    // PNG stores the width big-endian from offset 16: bytes 0, 0, 1, 0 give 256.
    return (LONG)(i.png[16] << 24 | i.png[17] << 16 | i.png[18] << 8 | i.png[19]);
}

TEST(Resources, EveryIconHasAnImageThatWindowsShow) {
    RegisterResources();
    // The program's icon in every size the desktop asks for.
    POINTERIMAGE images[16];
    LONG n = PmQueryPointerImages(WinLoadPointer(HWND_DESKTOP, NULLHANDLE, ID_MAINWINDOW), images, 16);
    std::set<LONG> sizes;
    for (LONG i = 0; i < n; i++) {
        EXPECT_EQ(PngWidth(images[i]), images[i].size);
        sizes.insert(images[i].size);
    }
    // Equality of sets fails on a missing size and on an unexpected one.
    EXPECT_EQ(sizes, (std::set<LONG>{16, 32, 48, 64, 128, 256}));
    // Every icon control of every dialog names a resource that has an image.
    for (ULONG d = 0; d < pixoranDialogCount; d++)
        for (ULONG i = 0; i < pixoranDialogs[d].count; i++) {
            const DLGITEMDEF& c = pixoranDialogs[d].items[i];
            if (std::string(c.cls) != std::string(WC_STATIC) || (c.style & 0x1F) != SS_ICON) continue;
            // The text must have the form "#991", because the number is parsed from the second
            // character on.
            ASSERT_EQ(c.text[0], '#') << pixoranDialogs[d].title << " " << c.id;
            HPOINTER p = WinLoadPointer(HWND_DESKTOP, NULLHANDLE, (ULONG)atoi(c.text + 1));
            EXPECT_GT(PmQueryPointerImages(p, images, 16), 0) << pixoranDialogs[d].title << " " << c.text;
            if (p) {
                EXPECT_EQ(PngWidth(images[0]), images[0].size) << c.text;
            }
        }
    EXPECT_NE(WinLoadPointer(HWND_DESKTOP, NULLHANDLE, PTR_OPENFILE), 0u);
    EXPECT_NE(WinLoadPointer(HWND_DESKTOP, NULLHANDLE, PTR_COLORDLG), 0u);
    EXPECT_EQ(WinLoadPointer(HWND_DESKTOP, NULLHANDLE, 4321), 0u) << "a resource the program lacks";

    // A frame with FCF_ICON carries its resource's icon; WM_SETICON replaces it.
    HAB hab = WinInitialize(0);
    HMQ hmq = WinCreateMsgQueue(hab, 0);
    ULONG flags = FCF_TITLEBAR | FCF_ICON;
    // ID_MAINWINDOW is passed as the frame's resource id, and FCF_ICON makes the frame take its
    // icon from there.
    HWND frame = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, nullptr, "t", 0, NULLHANDLE, ID_MAINWINDOW, nullptr);
    ASSERT_NE(frame, 0u);
    EXPECT_EQ(PmQueryIcon(frame), WinLoadPointer(HWND_DESKTOP, NULLHANDLE, ID_MAINWINDOW));
    HPOINTER open = WinLoadPointer(HWND_DESKTOP, NULLHANDLE, PTR_OPENFILE);
    WinSendMsg(frame, WM_SETICON, MPFROMLONG(open), MPVOID);
    EXPECT_EQ(PmQueryIcon(frame), open);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(frame, WM_QUERYICON, MPVOID, MPVOID)), (LONG)open);
    // The control finds its icon through its text, and "#991" is expected to yield the same
    // pointer as PTR_OPENFILE.
    HWND icon = WinCreateWindow(frame, WC_STATIC, "#991", SS_ICON | WS_VISIBLE, 0, 0, 32, 32, frame, HWND_TOP, 7,
                                nullptr, nullptr);
    EXPECT_EQ(PmQueryIcon(icon), open);
    // Torn down in reverse order of creation: the frame with its child control, then the queue,
    // then the anchor block.
    WinDestroyWindow(frame);
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
}

}  // namespace
