// The menu tree of the system menu and the popup menu, the empty popup menu
// resource, and the accelerator tables of the main frame and the dialogs.
#include "resources/pixoran_dlg.h"
#include "resources/icons.h"

#define COUNT(a) (ULONG)(sizeof(a) / sizeof((a)[0]))
// In the text "~" marks the mnemonic letter and "\t" sets off the key shown at the right. That key
// is mere text: it works only if an accelerator table below maps it to the same command.
#define ITEM(id, text) {(SHORT)(id), MIS_TEXT, 0, text, nullptr, 0}
// COUNT needs the array itself, so a submenu has to be defined before the menu that holds it; that
// is why the tree is written from the leaves up. Submenus with id 0 cannot be told apart by id.
#define SUB(id, text, items) {(SHORT)(id), MIS_TEXT | MIS_SUBMENU, 0, text, items, COUNT(items)}
#define SEPARATOR {0, MIS_SEPARATOR, 0, nullptr, nullptr, 0}

namespace {

// The first entry is meant for one of the two menus built from the tree, so code that builds the
// system menu has to leave CMD_QUIT out.
const MENUDEF miscItems[] = {
    ITEM(CMD_QUIT, "Quit\tAlt+F4"),  // popup menu only
    ITEM(CMD_TOGGLE_TITLE, "Toggle Title Bar"),
    ITEM(CMD_SAVE_POSITIONS, "Save Window Positions"),
};
const MENUDEF fileItems[] = {
    ITEM(CMD_OPEN, "~Open\tO"),
    ITEM(CMD_SAVE, "~Save\tS"),
    ITEM(CMD_SLIDESHOW, "SlideShow\tCtrl+S"),
    ITEM(CMD_PRINT, "Print\tAlt+P"),
};
// These commands have no entry in the accelerator tables, hence no key is shown.
const MENUDEF copyPasteItems[] = {
    ITEM(CMD_COPY, "Copy..."),
    ITEM(CMD_PASTE, "Paste..."),
    ITEM(CMD_PASTE_INTO_CLIPBOARD, "Paste Into From Clipboard"),
    ITEM(CMD_PASTE_INTO_FILE, "Paste Into From File"),
};
const MENUDEF systemColorItems[] = {
    ITEM(CMD_FS_DITHER, "FS Dither"),
    ITEM(CMD_DISTANCE, "Distance Method"),
};
// The dialogs have an array of the same name; both are in unnamed namespaces, so they do not
// clash.
const MENUDEF colorItems[] = {
    ITEM(CMD_COLOR_CENTER, "Control Center\tAlt+C"),
    ITEM(CMD_BW_DITHER, "BW Dither"),
    ITEM(CMD_REDUCE_COLORS, "Reduce Colors"),
    ITEM(CMD_GREY, "~Go Grayhound\tG"),
    SUB(0, "System Colors", systemColorItems),
};
const MENUDEF fitItems[] = {
    ITEM(CMD_FIT_640, "640 x 480"),
    ITEM(CMD_FIT_800, "800 x 600"),
    ITEM(CMD_FIT_1024, "1024 x 768"),
    ITEM(CMD_FIT_DISPLAYED, "Current Displayed Size"),
};
// Fit Screens has an id of its own, unlike the submenus with 0, so code can address it, for
// instance to disable it.
const MENUDEF resizeItems[] = {
    ITEM(CMD_RESIZE_PLUS, "+10 %\t+"),
    ITEM(CMD_RESIZE_MINUS, "-10 %\t-"),
    ITEM(CMD_RESIZE_CUSTOM, "Custom"),
    SUB(CMD_FIT_SCREENS, "Fit Screens", fitItems),
};
const MENUDEF autoCropItems[] = {
    ITEM(CMD_AUTOCROP_REGULAR, "Regular"),
    ITEM(CMD_AUTOCROP_STRICT, "Strict"),
    ITEM(CMD_AUTOCROP_AVERAGE, "~Average\tA"),
    ITEM(CMD_AUTOCROP_LOOSE, "Loose"),
    ITEM(CMD_AUTOCROP_CUSTOM, "Custom"),
};
// The deepest branches end two levels below this one: Colors leads to System Colors, and ReSize to
// Fit Screens.
const MENUDEF editItems[] = {
    SUB(0, "Copy & Paste", copyPasteItems),
    SUB(0, "Colors", colorItems),
    SUB(CMD_RESIZE, "ReSize", resizeItems),
    ITEM(CMD_CROP, "~Crop\tC"),
    SUB(CMD_AUTOCROP, "Auto Crop", autoCropItems),
};
const MENUDEF flipItems[] = {
    ITEM(CMD_FLIP_VERTICAL, "Vertical\tCntrl+F"),
    ITEM(CMD_FLIP_HORIZONTAL, "Horizontal\tAlt+F"),
};
const MENUDEF rotateItems[] = {
    ITEM(CMD_ROTATE_CW, "ClockWise\tCntrl+R"),
    ITEM(CMD_ROTATE_CCW, "CClockWise\tAlt+R"),
};
// Flip and Rotate carry command ids although they only open submenus: the help subtable lists
// these ids, which gives each submenu a help panel. Setting them to 0 would cut that link.
const MENUDEF manipulationItems[] = {
    SUB(CMD_FLIP, "Flip", flipItems),
    SUB(CMD_ROTATE, "Rotate", rotateItems),
    ITEM(CMD_INVERT, "Invert Colors"),
    ITEM(CMD_ZOOM, "~Zoom In\tZ"),
};
const MENUDEF helpItems[] = {
    ITEM(CMD_HELP_CONTENTS, "~Help Contents\tH"),
    ITEM(CMD_HELP_INDEX, "Help Index"),
    ITEM(CMD_KEYS_HELP, "~Keys Help\tK"),
    ITEM(CMD_ABOUT, "About..."),
};

}  // namespace

// The root of the tree. It is not registered with the other resources; code that builds a menu
// walks it from here, following each submenu's array and count.
const MENUDEF programMenuTree[] = {
    SUB(0, "Misc.", miscItems),
    SUB(CMD_FILES, "Files", fileItems),
    SUB(CMD_EDIT, "Edit", editItems),
    SUB(CMD_MANIPULATIONS, "Manipulations", manipulationItems),
    ITEM(CMD_OPTIONS, "Options\tCtrl+O"),
    SEPARATOR,
    ITEM(CMD_IMAGE_INFO, "~Image Info\tI"),
    ITEM(CMD_REFRESH, "~Refresh\tR"),
    SEPARATOR,
    SUB(CMD_HELPMENU, "Help", helpItems),
};
const ULONG programMenuTreeCount = COUNT(programMenuTree);

// The popup menu is registered without items, so it is empty when loaded and has to be filled
// before it is shown.
const MENUTREEDEF pixoranMenus[] = {
    {MENU_POPUP, nullptr, 0},
};
const ULONG pixoranMenuCount = COUNT(pixoranMenus);

// ---- Accelerator tables. Letters are matched as characters, upper and
// lower case as separate entries.
#define KEY(ch, cmd) {AF_CHAR, (USHORT)(ch), (USHORT)(cmd)}
// Makes two table entries from one capital letter: 'O' is 79, and 79 - 65 + 97 = 111 is 'o'. With
// a character other than a capital letter the second entry would be meaningless, so signs such as
// "+" use KEY.
#define LETTER(ch, cmd) KEY(ch, cmd), KEY((ch) - 'A' + 'a', cmd)
// Two entries again, so the key works with Caps Lock on or off.
#define CTRL(ch, cmd) {AF_CHAR | AF_CONTROL, (USHORT)(ch), (USHORT)(cmd)}, \
                      {AF_CHAR | AF_CONTROL, (USHORT)((ch) - 'A' + 'a'), (USHORT)(cmd)}
#define ALT(ch, cmd) {AF_CHAR | AF_ALT, (USHORT)(ch), (USHORT)(cmd)}, \
                     {AF_CHAR | AF_ALT, (USHORT)((ch) - 'A' + 'a'), (USHORT)(cmd)}
#define ALTF4 {AF_VIRTUALKEY | AF_ALT, VK_F4, CMD_QUIT}
// AF_SYSCOMMAND sends the command as WM_SYSCOMMAND, so the space bar minimizes the window as the
// system menu would.
#define SPACE_MINIMIZE {AF_CHAR | AF_SYSCOMMAND, ' ', SC_MINIMIZE}
#define SHIFT_PLUS(cmd) {AF_CHAR | AF_SHIFT, '+', (USHORT)(cmd)}

namespace {

// One letter may appear several times, as O, S and R do, because the modifier flags tell the
// entries apart. "+" is listed with and without Shift, since on many keyboards the main key needs
// Shift and the number pad does not. N, B and D have no menu item, so this table is where they are
// bound.
const ACCEL mainKeys[] = {
    ALTF4, CTRL('O', CMD_OPTIONS), LETTER('O', CMD_OPEN), CTRL('S', CMD_SLIDESHOW),
    LETTER('S', CMD_SAVE), LETTER('R', CMD_REFRESH), CTRL('R', CMD_ROTATE_CW),
    ALT('R', CMD_ROTATE_CCW), CTRL('F', CMD_FLIP_VERTICAL), ALT('F', CMD_FLIP_HORIZONTAL),
    LETTER('N', CMD_NEXT), CTRL('N', CMD_NEXT), CTRL('P', CMD_PREVIOUS), ALT('P', CMD_PRINT),
    LETTER('C', CMD_CROP), LETTER('Z', CMD_ZOOM), LETTER('B', CMD_BRIGHTEN),
    LETTER('D', CMD_DARKEN), LETTER('G', CMD_GREY), LETTER('A', CMD_AUTOCROP_AVERAGE),
    ALT('A', CMD_AGGRESSIVE), LETTER('I', CMD_IMAGE_INFO), LETTER('H', CMD_HELP_CONTENTS),
    LETTER('K', CMD_KEYS_HELP), SHIFT_PLUS(CMD_RESIZE_PLUS), KEY('+', CMD_RESIZE_PLUS),
    KEY('-', CMD_RESIZE_MINUS), LETTER('T', CMD_TOGGLE_TITLE), SPACE_MINIMIZE,
    ALT('C', CMD_COLOR_CENTER),
};
// A short table for the slide show: the keys that crop, zoom, resize or save are absent and do
// nothing here.
const ACCEL slideShowKeys[] = {
    ALTF4, CTRL('O', CMD_OPTIONS), LETTER('R', CMD_REFRESH), LETTER('N', CMD_NEXT),
    LETTER('I', CMD_IMAGE_INFO), LETTER('H', CMD_HELP_CONTENTS), LETTER('K', CMD_KEYS_HELP),
    ALT('A', CMD_AGGRESSIVE), SPACE_MINIMIZE,
};
// Alt+F4 closes during a load or a dither too: the close waits for the worker.
const ACCEL loadingKeys[] = {
    LETTER('H', CMD_HELP_CONTENTS), LETTER('K', CMD_KEYS_HELP), ALT('A', CMD_AGGRESSIVE),
    SPACE_MINIMIZE, ALTF4,
};
// As the normal table without S, Alt+A, the plain "+" and T; F10 quits.
const ACCEL savingKeys[] = {
    {AF_VIRTUALKEY, VK_F10, CMD_QUIT}, CTRL('O', CMD_OPTIONS), LETTER('O', CMD_OPEN),
    CTRL('S', CMD_SLIDESHOW), LETTER('R', CMD_REFRESH), CTRL('R', CMD_ROTATE_CW),
    ALT('R', CMD_ROTATE_CCW), CTRL('F', CMD_FLIP_VERTICAL), ALT('F', CMD_FLIP_HORIZONTAL),
    LETTER('N', CMD_NEXT), CTRL('N', CMD_NEXT), CTRL('P', CMD_PREVIOUS), ALT('P', CMD_PRINT),
    LETTER('C', CMD_CROP), LETTER('Z', CMD_ZOOM), LETTER('B', CMD_BRIGHTEN),
    LETTER('D', CMD_DARKEN), LETTER('G', CMD_GREY), LETTER('A', CMD_AUTOCROP_AVERAGE),
    LETTER('I', CMD_IMAGE_INFO), LETTER('H', CMD_HELP_CONTENTS), LETTER('K', CMD_KEYS_HELP),
    SHIFT_PLUS(CMD_RESIZE_PLUS), KEY('-', CMD_RESIZE_MINUS), SPACE_MINIMIZE,
    ALT('C', CMD_COLOR_CENTER),
};
// Ctrl+N and Ctrl+P send the ids of the dialog's own N and P buttons, so key and click arrive as
// the same command. The space bar sends a plain command, not SC_MINIMIZE, and the dialog must act
// on it itself.
const ACCEL openFileKeys[] = {
    CTRL('N', IDC_OPEN_NEXT), CTRL('P', IDC_OPEN_PREV), KEY(' ', CMD_OPEN_MINIMIZE),
};
const ACCEL pasteIntoKeys[] = {
    LETTER('J', CMD_PLACE_LEFT), LETTER('L', CMD_PLACE_RIGHT), LETTER('K', CMD_PLACE_DOWN),
    LETTER('I', CMD_PLACE_UP), ALT('J', CMD_PLACE_LEFT5), ALT('L', CMD_PLACE_RIGHT5),
    ALT('K', CMD_PLACE_DOWN5), ALT('I', CMD_PLACE_UP5), SHIFT_PLUS(CMD_PLACE_GROW),
    KEY('+', CMD_RESIZE_PLUS), KEY('-', CMD_PLACE_SHRINK),
};
const ACCEL colorDialogKeys[] = {SPACE_MINIMIZE};

}  // namespace

// COUNT gives the number of entries after the macros are expanded, so a LETTER counts as two.
const ACCELTABLEDEF pixoranAccelTables[] = {
    {ACCEL_MAIN, mainKeys, COUNT(mainKeys)},
    {ACCEL_SLIDESHOW, slideShowKeys, COUNT(slideShowKeys)},
    {ACCEL_LOADING, loadingKeys, COUNT(loadingKeys)},
    {ACCEL_SAVING, savingKeys, COUNT(savingKeys)},
    {ACCEL_OPENFILE, openFileKeys, COUNT(openFileKeys)},
    {ACCEL_PASTEINTO, pasteIntoKeys, COUNT(pasteIntoKeys)},
    {ACCEL_COLORDLG, colorDialogKeys, COUNT(colorDialogKeys)},
};
const ULONG pixoranAccelTableCount = COUNT(pixoranAccelTables);

// Hands the tables to the window layer and has to run before a dialog, menu or accelerator table
// is loaded by its id. The tables have static lifetime, so pointers to them stay valid for the
// whole run.
void RegisterResources() {
    // Keeps its value between calls, so a second call returns at once and nothing is registered
    // twice.
    static bool done = false;
    if (done) return;
    done = true;
    WinRegisterDialogs(pixoranDialogs, pixoranDialogCount);
    WinRegisterMenus(pixoranMenus, pixoranMenuCount);
    WinRegisterAccelTables(pixoranAccelTables, pixoranAccelTableCount);
    PmRegisterPointerImages(pointerImages, pointerImageCount);
}
