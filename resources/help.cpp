// Help tables: the main window (id 1) has the subtable 602 and the extended
// help panel 1; the subtable gives each menu item its own panel.
#include "platform/pmhelp.h"
#include "resources/pixoran_dlg.h"

namespace {

const HELPTABLEITEM mainHelpTable[] = {
    {ID_MAINWINDOW, HELPSUBTABLE_MAIN, 1},
};

#define SAME(id) {(USHORT)(id), (USHORT)(id)}
const HELPSUBITEM mainHelpSubtable[] = {
    SAME(CMD_OPTIONS), SAME(CMD_OPEN), SAME(CMD_SAVE), SAME(CMD_SLIDESHOW), SAME(CMD_MANIPULATIONS),
    SAME(CMD_FLIP), SAME(CMD_ROTATE), SAME(CMD_BRIGHTEN), SAME(CMD_DARKEN), SAME(CMD_BW_DITHER),
    SAME(CMD_RESIZE), SAME(CMD_REDUCE_COLORS), SAME(CMD_CROP), SAME(CMD_AUTOCROP), SAME(CMD_GREY),
    SAME(CMD_ZOOM), SAME(CMD_IMAGE_INFO), SAME(CMD_INVERT),
};

}  // namespace

void RegisterHelpTables() {
    WinRegisterHelpTable(HELPTABLE_MAIN, mainHelpTable, sizeof mainHelpTable / sizeof mainHelpTable[0]);
    WinRegisterHelpSubtable(HELPSUBTABLE_MAIN, mainHelpSubtable,
                            sizeof mainHelpSubtable / sizeof mainHelpSubtable[0]);
}
