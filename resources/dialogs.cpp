// Dialog templates. Coordinates are pixels from the bottom left corner of
// each dialog's client area; controls never overlap except the RGB and HSV
// rows of the colour dialog, of which only one set is shown at a time.
#include "pixoran_version.h"
#include "resources/pixoran_dlg.h"

namespace {

// Extra style bits for controls the user can reach: shown at once and a stop for the Tab key. The
// HIDDEN macros leave WS_VISIBLE out, so code has to show those controls before they can be used.
const ULONG VIS = WS_VISIBLE | WS_TABSTOP;
// WS_VISIBLE makes a dialog appear as soon as it is loaded. The information and open dialogs spell
// out their style without this bit in the table at the end, so they load hidden and need an
// explicit show.
const ULONG DLGSTYLE = WS_VISIBLE | WS_CLIPSIBLINGS | WS_SAVEBITS;
// DIALOG gives this frame to each dialog. It has no sizing border, which the templates rely on:
// their controls sit at fixed pixel positions and nothing here would move them in a larger window.
const ULONG DLGFRAME = FCF_TITLEBAR | FCF_SYSMENU | FCF_DLGBORDER;

// The values follow the member order of DLGITEMDEF: class, style, id, position, size, text. A last
// member for control data is left out here and so is null; the slider macros are the ones that
// fill it.
#define PUSH(id, x, y, cx, cy, t) {WC_BUTTON, BS_PUSHBUTTON | VIS, id, x, y, cx, cy, t}
// BS_DEFAULT marks the button that Enter presses. A dialog should have one such button, so a
// template uses either this macro or DONOTHING, not both.
#define DEFPUSH(id, x, y, cx, cy, t) {WC_BUTTON, BS_PUSHBUTTON | BS_DEFAULT | VIS, id, x, y, cx, cy, t}
// BS_HELP makes the button send WM_HELP instead of WM_COMMAND, so a dialog procedure does not see
// it among its commands. BS_NOPOINTERFOCUS leaves the focus on the control that had it when the
// button is clicked.
#define HELPPUSH(id, x, y, cx, cy) {WC_BUTTON, BS_PUSHBUTTON | BS_HELP | BS_NOPOINTERFOCUS | VIS, id, x, y, cx, cy, "Help"}
// An invisible default button of one pixel. It takes the default role in dialogs whose OK is a
// plain PUSH, so Enter in an entry field or spin button does not confirm the dialog. Without it
// Enter would have no harmless target; the resize, open, print and colour dialogs have it as their
// last item.
#define DONOTHING(t) {WC_BUTTON, BS_PUSHBUTTON | BS_DEFAULT, IDC_DONOTHING, 0, 0, 1, 1, t}
// An automatic check box flips its own mark when clicked, so code has to read the state and need
// not set it on a click. The height is fixed at 20.
#define CHECK(id, x, y, cx, t) {WC_BUTTON, BS_AUTOCHECKBOX | VIS, id, x, y, cx, 20, t}
// Starts a set of radio buttons. WS_GROUP opens a group that runs until the next item with
// WS_GROUP, and automatic radio buttons clear each other within it. Each independent choice
// therefore needs exactly one RADIO1, placed first, with its RADIO items after it; a second choice
// that began with RADIO would merge with the first.
#define RADIO1(id, x, y, cx, t) {WC_BUTTON, BS_AUTORADIOBUTTON | VIS | WS_GROUP, id, x, y, cx, 18, t}
// A further button of the set opened by the last RADIO1. It has no WS_TABSTOP, since Tab stops at
// the set once and the arrow keys move within it. Other controls may stand between the buttons, as
// the entry fields of the print dialog do, as long as none carries WS_GROUP.
#define RADIO(id, x, y, cx, t) {WC_BUTTON, BS_AUTORADIOBUTTON | WS_VISIBLE, id, x, y, cx, 18, t}
// A radio button that is not shown but still belongs to the set before it, so its id exists in the
// dialog and checking it by code clears the visible ones.
#define HIDDENRADIO(id, x, y, cx, t) {WC_BUTTON, BS_AUTORADIOBUTTON, id, x, y, cx, 18, t}
#define LABEL(id, x, y, cx, t) {WC_STATIC, SS_TEXT | DT_LEFT | DT_VCENTER | WS_VISIBLE, id, x, y, cx, 18, t}
#define RLABEL(id, x, y, cx, t) {WC_STATIC, SS_TEXT | DT_RIGHT | DT_VCENTER | WS_VISIBLE, id, x, y, cx, 18, t}
#define CLABEL(id, x, y, cx, t) {WC_STATIC, SS_TEXT | DT_CENTER | DT_VCENTER | WS_VISIBLE, id, x, y, cx, 18, t}
// The drawn frame with a title. It has no WS_GROUP and so does not separate radio buttons,
// whatever its name suggests; that is the work of RADIO1.
#define GROUP(id, x, y, cx, cy, t) {WC_STATIC, SS_GROUPBOX | WS_VISIBLE, id, x, y, cx, cy, t}
// The text of an SS_ICON control is not displayed: "#" and a number name the icon resource to
// draw, so "#1007" stands for resource 1007.
#define ICON(id, x, y, res) {WC_STATIC, SS_ICON | WS_VISIBLE, id, x, y, 32, 32, res}
// LS_NOADJUSTPOS keeps the height given here. Without it a list box may shrink to a whole number
// of rows, and the gaps computed for the controls around it would no longer hold.
#define LIST(id, x, y, cx, cy) {WC_LISTBOX, LS_NOADJUSTPOS | LS_HORZSCROLL | VIS, id, x, y, cx, cy, ""}
// As LIST, but several rows can be selected at once. Code that reads it must walk through the
// selected rows instead of asking for a single one.
#define MULTILIST(id, x, y, cx, cy) {WC_LISTBOX, LS_NOADJUSTPOS | LS_HORZSCROLL | LS_EXTENDEDSEL | LS_MULTIPLESEL | VIS, id, x, y, cx, cy, ""}
#define ENTRY(id, x, y, cx) {WC_ENTRYFIELD, ES_MARGIN | ES_AUTOSCROLL | ES_LEFT | VIS, id, x, y, cx, 22, ""}
// A spin button that takes digits only. The template carries no limits or starting value, so the
// dialog's code has to set them before the user turns it.
#define SPIN(id, x, y, cx) {WC_SPINBUTTON, SPBS_MASTER | SPBS_NUMERICONLY | SPBS_JUSTRIGHT | SPBS_FASTSPIN | VIS, id, x, y, cx, 22, ""}
// Differs from SPIN by WS_VISIBLE alone. It keeps WS_TABSTOP, so showing the control is enough to
// bring it into the Tab order too.
#define HIDDENSPIN(id, x, y, cx) {WC_SPINBUTTON, SPBS_MASTER | SPBS_NUMERICONLY | SPBS_JUSTRIGHT | SPBS_FASTSPIN | WS_TABSTOP, id, x, y, cx, 22, ""}
// A drop-down list with an editable field, so its text need not match a row of the list. DROPLIST
// below allows a choice from the list and no typing.
#define COMBO(id, x, y, cx) {WC_COMBOBOX, CBS_DROPDOWN | VIS, id, x, y, cx, 22, ""}
#define DROPLIST(id, x, y, cx) {WC_COMBOBOX, CBS_DROPDOWNLIST | VIS, id, x, y, cx, 22, ""}
// The scale argument must be the name of an SLDCDATA object, not a value, because its address goes
// into the table as control data. That object has to be declared before the template and live as
// long as it, as the two constants above the colour dialog do. SLS_HOMELEFT puts position 0 at the
// left end.
#define SLIDER(id, x, y, cx, scale) {WC_SLIDER, SLS_HORIZONTAL | SLS_CENTER | SLS_BUTTONSRIGHT | SLS_HOMELEFT | VIS, id, x, y, cx, 26, "", &scale}
#define HIDDENSLIDER(id, x, y, cx, scale) {WC_SLIDER, SLS_HORIZONTAL | SLS_CENTER | SLS_BUTTONSRIGHT | SLS_HOMELEFT | WS_TABSTOP, id, x, y, cx, 26, "", &scale}
#define HIDDENLABEL(id, x, y, cx, t) {WC_STATIC, SS_TEXT | DT_LEFT | DT_VCENTER, id, x, y, cx, 18, t}
// Works on a true array only. Given a pointer it would divide the size of the pointer by the size
// of one element and yield a wrong count without a compile error.
#define COUNT(a) (ULONG)(sizeof(a) / sizeof((a)[0]))

// Image Information: the picture's description and the history list.
const DLGITEMDEF infoItems[] = {
    ICON(IDC_INFO_ICON, 10, 280, "#114"),
    LABEL(IDC_INFO_FILELABEL, 50, 296, 100, "Filename:"),
    LABEL(IDC_INFO_FILE, 150, 296, 190, "file"),
    LABEL(IDC_INFO_FORMATLABEL, 50, 274, 100, "Format:"),
    LABEL(IDC_INFO_FORMAT, 150, 274, 190, "format"),
    LABEL(IDC_INFO_RESLABEL, 50, 252, 100, "Resolution:"),
    LABEL(IDC_INFO_RES, 150, 252, 190, "res"),
    LABEL(IDC_INFO_DISLABEL, 50, 230, 100, "Display Res:"),
    LABEL(IDC_INFO_DIS, 150, 230, 190, "dis"),
    LABEL(IDC_INFO_DISTLABEL, 50, 208, 100, "Dist. & Scale:"),
    LABEL(IDC_INFO_DIST, 150, 208, 190, "dist"),
    LABEL(IDC_INFO_COLORSLABEL, 50, 186, 100, "Colors:"),
    LABEL(IDC_INFO_COLORS, 150, 186, 190, "col"),
    LABEL(IDC_INFO_COMMENT, 10, 162, 330, "comment"),
    LIST(IDC_HISTORY, 10, 50, 330, 106),
    PUSH(IDC_INFO_HIDE, 135, 12, 80, 28, "Hide"),
};

// IDC_SPIN203 is also the id of the spin button in the colour reduction and options dialogs. Ids
// need to be unique within one dialog, not across them, so a handler must know which dialog it
// serves before it reads the value.
const DLGITEMDEF customCropItems[] = {
    ICON(IDC_CROP_ICON, 12, 82, "#202"),
    LABEL(IDC_CROP_LABEL, 54, 96, 190, "Select a cropping value"),
    SPIN(IDC_SPIN203, 54, 62, 90),
    DEFPUSH(DID_OK, 12, 12, 72, 28, "OK"),
    PUSH(DID_CANCEL, 92, 12, 72, 28, "Cancel"),
    HELPPUSH(IDC_CROP_HELP, 172, 12, 72, 28),
};

// The empty labels and the two "100%" texts are filled or changed by code through their ids. OK is
// a plain button and the hidden button at the end is the default, so Enter after typing a width
// does not resize the picture at once.
const DLGITEMDEF customResizeItems[] = {
    ICON(IDC_RESIZE_ICON, 12, 216, "#1007"),
    LABEL(IDC_RESIZE_FILELABEL, 54, 230, 110, "File:"),
    LABEL(IDC_RESIZE_FILE, 166, 230, 170, ""),
    LABEL(IDC_RESIZE_WIDTHLABEL, 54, 208, 110, "Current Width: "),
    LABEL(IDC_RESIZE_CURWIDTH, 166, 208, 90, ""),
    LABEL(IDC_RESIZE_HEIGHTLABEL, 54, 186, 110, "Current Height:"),
    LABEL(IDC_RESIZE_CURHEIGHT, 166, 186, 90, ""),
    LABEL(IDC_RESIZE_NEWWLABEL, 12, 150, 56, "Width"),
    SPIN(IDC_RESIZE_WIDTH, 70, 148, 94),
    LABEL(IDC_RESIZE_NEWHLABEL, 178, 150, 56, "Height"),
    SPIN(IDC_RESIZE_HEIGHT, 236, 148, 94),
    CHECK(IDC_RESIZE_ASPECT, 12, 116, 250, "Keep aspect ratio true"),
    LABEL(IDC_RESIZE_SCALELABEL, 12, 84, 50, "Scale"),
    LABEL(IDC_RESIZE_WLABEL, 70, 84, 24, "W:"),
    LABEL(IDC_RESIZE_WPERCENT, 96, 84, 70, "100%"),
    LABEL(IDC_RESIZE_HLABEL, 178, 84, 24, "H:"),
    LABEL(IDC_RESIZE_HPERCENT, 204, 84, 70, "100%"),
    PUSH(DID_OK, 12, 12, 86, 28, "OK"),
    PUSH(DID_CANCEL, 106, 12, 86, 28, "Cancel"),
    HELPPUSH(IDC_RESIZE_HELP, 244, 12, 86, 28),
    DONOTHING("do nothing"),
};

// The Cancel button has an id of its own here instead of DID_CANCEL. The dialog procedure has to
// handle IDC_REDUCE_CANCEL for the button and DID_CANCEL for the Escape key.
const DLGITEMDEF reduceItems[] = {
    ICON(IDC_REDUCE_ICON, 12, 92, "#704"),
    LABEL(IDC_REDUCE_LABEL1, 54, 106, 196, "Enter the number of colors"),
    LABEL(IDC_REDUCE_LABEL2, 54, 86, 196, "you want, >= 2"),
    SPIN(IDC_SPIN203, 54, 54, 90),
    DEFPUSH(DID_OK, 12, 12, 72, 28, "OK"),
    PUSH(IDC_REDUCE_CANCEL, 92, 12, 72, 28, "Cancel"),
    HELPPUSH(IDC_REDUCE_HELP, 172, 12, 72, 28),
};

// The layout is symmetric about x = 155, half of the client width of 310: the title spans 56 to
// 254, the button 115 to 195, and the icons leave 14 pixels at either side. A change of the width
// in the dialog table means moving these too. The single button reports IDC_ABOUT_OK, not DID_OK.
const DLGITEMDEF aboutItems[] = {
    ICON(IDC_ABOUT_ICON1, 14, 124, "#1007"),
    ICON(IDC_ABOUT_ICON2, 264, 124, "#1007"),
    CLABEL(1002, 56, 136, 198, PROGRAM_TITLE),
    CLABEL(1003, 14, 100, 282, "Views, edits and converts pictures"),
    CLABEL(1004, 14, 80, 282, "GIF, JPEG, BMP, TIFF, Targa, PBM, PCX and more"),
    DEFPUSH(IDC_ABOUT_OK, 115, 14, 80, 28, "O Tay"),
};

// The ids for drives, directories, files, quick directories and the name or date order return in
// the save and slide show dialogs, so code can serve them alike. The three check boxes share their
// ids with the options dialog. Beware of IDC_DIRLIST: it is a list box here and in the save dialog
// but a drop-down list in the slide show. The P and N buttons are also reached by Ctrl+P and
// Ctrl+N through the accelerator table of this dialog.
const DLGITEMDEF openItems[] = {
    LABEL(3001, 10, 374, 100, "File Mask:"),
    ENTRY(IDC_OPEN_MASK, 10, 350, 240),
    LABEL(3002, 260, 374, 60, "Drive:"),
    DROPLIST(IDC_DRIVES, 260, 350, 70),
    LABEL(3003, 340, 374, 100, "Quick Dir:"),
    COMBO(IDC_QUICKDIR, 340, 350, 168),
    ICON(IDC_OPEN_ICON, 518, 346, "#991"),
    LABEL(3004, 10, 322, 100, "Directory"),
    LIST(IDC_DIRLIST, 10, 122, 240, 196),
    LABEL(3005, 260, 322, 44, "File:"),
    RADIO1(IDC_NAME, 310, 322, 64, "Name"),
    RADIO(IDC_DATE, 378, 322, 64, "Date"),
    LIST(IDC_FILELIST, 260, 122, 290, 196),
    LABEL(3006, 10, 94, 90, "Current File:"),
    LABEL(IDC_CURRENTFILE, 100, 94, 450, ""),
    CHECK(IDC_BROWSEMODE, 10, 62, 130, "Browse Mode"),
    CHECK(IDC_CONFIRMDELETE, 150, 62, 160, "Confirm on Delete"),
    CHECK(IDC_LOWPRIORITYREAD, 320, 62, 160, "Low Priority Open"),
    PUSH(DID_OK, 10, 14, 80, 28, "Open"),
    PUSH(DID_CANCEL, 98, 14, 80, 28, "Cancel"),
    PUSH(IDC_OPEN_DELETE, 186, 14, 80, 28, "Delete"),
    PUSH(IDC_OPEN_PREV, 300, 14, 40, 28, "P"),
    PUSH(IDC_OPEN_NEXT, 346, 14, 40, 28, "N"),
    HELPPUSH(IDC_OPEN_HELP, 470, 14, 80, 28),
    DONOTHING("do nothing"),
};

// The file formats and the colours are two independent sets, each opened by its own RADIO1. The
// thirteen formats stand 18 pixels apart, from y = 360 down to 360 - 12 * 18 = 144, which is
// exactly the height of a radio button. A fourteenth would land at 126, under the lower edge of
// its group box at 132, so the box would have to grow downwards as well.
const DLGITEMDEF saveItems[] = {
    LABEL(3101, 10, 424, 68, "Save as:"),
    ENTRY(IDC_SAVE_NAME, 80, 422, 450),
    ICON(IDC_SAVE_ICON, 556, 416, "#1007"),
    LABEL(3102, 10, 394, 60, "Drive:"),
    DROPLIST(IDC_DRIVES, 10, 370, 80),
    LABEL(3103, 100, 394, 100, "Quick Dir:"),
    COMBO(IDC_QUICKDIR, 100, 370, 290),
    LABEL(3104, 10, 342, 100, "Directory:"),
    LIST(IDC_DIRLIST, 10, 170, 180, 168),
    LABEL(3105, 200, 342, 46, "Files:"),
    RADIO1(IDC_NAME, 250, 342, 66, "Name"),
    RADIO(IDC_DATE, 320, 342, 66, "Date"),
    LIST(IDC_FILELIST, 200, 170, 190, 168),
    GROUP(IDC_SAVE_FORMATGROUP, 400, 132, 190, 262, "File Format"),
    RADIO1(IDC_FMT_GIF, 412, 360, 170, "GIF"),
    RADIO(IDC_FMT_JPEG, 412, 342, 170, "JPEG"),
    RADIO(IDC_FMT_OS2BMP, 412, 324, 170, "OS2 BMP"),
    RADIO(IDC_FMT_WINBMP, 412, 306, 170, "Wndz BMP"),
    RADIO(IDC_FMT_TIFF, 412, 288, 170, "TIFF"),
    RADIO(IDC_FMT_XBM, 412, 270, 170, "X11 BMP"),
    RADIO(IDC_FMT_SUNRAS, 412, 252, 170, "Sun Raster"),
    RADIO(IDC_FMT_TARGA, 412, 234, 170, "TARGA"),
    RADIO(IDC_FMT_TARGA_RLE, 412, 216, 170, "TARGA (RLE)"),
    RADIO(IDC_FMT_PBM_ASCII, 412, 198, 170, "PBM (ASCII)"),
    RADIO(IDC_FMT_PBM_RAW, 412, 180, 170, "PBM (RAW)"),
    RADIO(IDC_FMT_PCX, 412, 162, 170, "PCX"),
    RADIO(IDC_FMT_PNG, 412, 144, 170, "PNG"),
    GROUP(3106, 10, 90, 380, 62, "Colors"),
    RADIO1(IDC_COLOR_FULL, 20, 104, 80, "Full"),
    RADIO(IDC_COLOR_GREY, 110, 104, 110, "Grayscale"),
    RADIO(IDC_COLOR_BW, 230, 104, 140, "B/W Dithered"),
    CHECK(IDC_SAVE_DISPLAYED, 10, 60, 190, "Save at displayed size"),
    CHECK(IDC_SAVE_LOWPRIORITY, 210, 60, 180, "Save at low priority"),
    DEFPUSH(DID_OK, 10, 14, 90, 28, "Save"),
    PUSH(DID_CANCEL, 110, 14, 90, 28, "Cancel"),
    HELPPUSH(IDC_SAVE_HELP, 500, 14, 90, 28),
};

// Quality, smoothing, smoothing factor and optimizing have the same ids as in the JPEG part of the
// options dialog. A change to one of these controls, such as its class, has to be made in both
// templates if common code is to handle them.
const DLGITEMDEF jpegItems[] = {
    ICON(IDC_JPEG_ICON, 12, 144, "#1007"),
    LABEL(3201, 54, 152, 130, "Jpeg save quality"),
    SPIN(IDC_OPT_JPEGQUALITY, 190, 150, 78),
    CHECK(IDC_OPT_SMOOTH, 54, 118, 130, "Smooth on"),
    LABEL(3202, 54, 88, 130, "Smooth Factor"),
    SPIN(IDC_JPEG_SMOOTHFACTOR, 190, 86, 78),
    CHECK(IDC_JPEG_OPTIMIZE, 54, 56, 130, "Optimize"),
    DEFPUSH(DID_OK, 12, 12, 80, 28, "OK"),
    PUSH(DID_CANCEL, 100, 12, 80, 28, "Cancel"),
    HELPPUSH(IDC_JPEG_HELP, 188, 12, 80, 28),
};

// Five compressions in one set, so one is chosen at most. IDC_HELP154 is the help button id of the
// options, print and colour dialogs too, which means the id alone does not tell which help is
// wanted.
const DLGITEMDEF tiffItems[] = {
    ICON(IDC_TIFF_ICON, 12, 150, "#1007"),
    RADIO1(IDC_TIFF_NONE, 60, 162, 180, "None"),
    RADIO(IDC_TIFF_LZW, 60, 142, 180, "LZW"),
    RADIO(IDC_TIFF_PACKBITS, 60, 122, 180, "PackBits"),
    RADIO(IDC_TIFF_G3, 60, 102, 180, "CCITT Fax Group 3"),
    RADIO(IDC_TIFF_G4, 60, 82, 180, "CCITT Fax Group 4 "),
    DEFPUSH(DID_OK, 12, 14, 72, 28, "OK"),
    PUSH(DID_CANCEL, 92, 14, 72, 28, "Cancel"),
    HELPPUSH(IDC_HELP154, 176, 14, 72, 28),
};

// Files move between two lists with multiple selection: the source on the left and the show on the
// right, with the buttons between them. The id IDC_DIRLIST belongs to a combo box here, not a list
// box as in the open and save dialogs. Timed, Manual and Loop return under the same ids in the
// options of the slide show, so both dialogs present the same settings and have to be kept in
// agreement.
const DLGITEMDEF slideItems[] = {
    LABEL(3301, 10, 384, 60, "Drive:"),
    DROPLIST(IDC_DRIVES, 10, 360, 66),
    LABEL(3302, 84, 384, 100, "Directory"),
    DROPLIST(IDC_DIRLIST, 84, 360, 216),
    LABEL(3303, 10, 332, 76, "Quick Dir"),
    COMBO(IDC_QUICKDIR, 90, 330, 210),
    LABEL(3304, 10, 304, 110, "Files, sort by:"),
    RADIO1(IDC_NAME, 124, 304, 66, "Name"),
    RADIO(IDC_DATE, 194, 304, 66, "Date"),
    MULTILIST(IDC_FILELIST, 10, 80, 290, 220),
    LABEL(3305, 10, 50, 12, "*"),
    ENTRY(IDC_SLIDE_MASK, 24, 48, 276),
    PUSH(IDC_SLIDE_ADD, 310, 254, 92, 28, "Add ->"),
    PUSH(IDC_SLIDE_REMOVE, 310, 218, 92, 28, "<- Remove"),
    PUSH(IDC_SLIDE_GIF, 310, 170, 92, 26, "*.gif"),
    PUSH(IDC_SLIDE_JPG, 310, 140, 92, 26, "*.jpg"),
    PUSH(IDC_SLIDE_ALL, 310, 110, 92, 26, "*.*"),
    PUSH(IDC_SLIDE_MASKBTN, 310, 80, 92, 26, "Mask->"),
    LABEL(3306, 412, 332, 150, "Selected Files:"),
    MULTILIST(IDC_SLIDE_LIST, 412, 80, 218, 248),
    RADIO1(IDC_SLIDE_TIMED, 412, 50, 72, "Timed"),
    RADIO(IDC_SLIDE_MANUAL, 488, 50, 80, "Manual"),
    CHECK(IDC_SLIDE_LOOP, 570, 49, 60, "Loop"),
    DEFPUSH(DID_OK, 10, 12, 80, 28, "Start"),
    PUSH(DID_CANCEL, 98, 12, 80, 28, "Cancel"),
    PUSH(IDC_SLIDE_OPTIONS, 186, 12, 80, 28, "Options"),
    PUSH(IDC_SLIDE_SAVE, 310, 12, 70, 28, "Save"),
    PUSH(IDC_SLIDE_LOAD, 388, 12, 70, 28, "Load"),
    HELPPUSH(IDC_SLIDE_HELP, 550, 12, 80, 28),
};

// Timed and Manual form one set, the five display choices another, the last of them hidden.
// Distort comes before keep-aspect here while the options dialog has them the other way round, so
// code should go by id and not by the position in the set. There is no Cancel button; leaving
// without OK goes through the system menu or Escape.
const DLGITEMDEF slideOptionItems[] = {
    LABEL(3401, 10, 264, 82, "Time (sec):"),
    ENTRY(IDC_SLIDEOPT_SECONDS, 94, 262, 72),
    RADIO1(IDC_SLIDE_TIMED, 190, 264, 72, "Timed"),
    RADIO(IDC_SLIDE_MANUAL, 266, 264, 90, "Manual"),
    CHECK(IDC_SLIDE_LOOP, 10, 230, 170, "Loop"),
    CHECK(IDC_SLIDEOPT_RANDOM, 190, 230, 180, "Randomize files"),
    CHECK(IDC_SLIDEOPT_LOWPRIORITY, 10, 206, 170, "Low Priority"),
    CHECK(IDC_OPT_FIXEDSIZE, 190, 206, 180, "Fixed Window Size"),
    GROUP(3402, 10, 58, 360, 136, "Display"),
    RADIO1(IDC_OPT_DISTORT, 22, 152, 330, "Aspect Ratio can distort"),
    RADIO(IDC_OPT_KEEPASPECT, 22, 130, 330, "Keep Aspect Ratio True"),
    RADIO(IDC_SLIDEOPT_CONSTWIDTH, 22, 108, 330, "Auto Resize with Constant Width"),
    RADIO(IDC_SLIDEOPT_CONSTHEIGHT, 22, 86, 330, "Auto Resize with Constant Height"),
    HIDDENRADIO(IDC_OPT_SLIDERS, 22, 64, 330, "Use Sliders"),
    DEFPUSH(DID_OK, 10, 14, 80, 28, "OK"),
    PUSH(IDC_SAVE65535, 100, 14, 80, 28, "Save"),
    HELPPUSH(IDC_SLIDE_HELP, 290, 14, 80, 28),
};

// Four sets of radio buttons: scaling, JPEG quality of display, colours for saving and sort order.
// Each starts with a RADIO1, which keeps a click in one from clearing another. Most settings use
// the ids they have in the open, save, JPEG and slide show dialogs. Here Date opens the sort set,
// whereas in the file dialogs Name does, so the position within the set does not identify the
// order.
const DLGITEMDEF optionItems[] = {
    GROUP(IDC_OPT_GENERALGROUP, 10, 330, 290, 122, "General"),
    CHECK(IDC_OPT_LOADPROGRESS, 20, 408, 270, "Show Load Progress"),
    CHECK(IDC_OPT_OVERRIDE, 20, 386, 270, "Overide System Colors"),
    CHECK(IDC_OPT_SHOWINFO, 20, 364, 270, "Show Image Info"),
    CHECK(IDC_OPT_AGGRESSIVE, 20, 342, 270, "Aggressive on palette"),
    RADIO1(IDC_OPT_KEEPASPECT, 10, 302, 290, "Scale, keep perspective"),
    RADIO(IDC_OPT_DISTORT, 10, 280, 290, "Scale, perspective can change"),
    HIDDENRADIO(IDC_OPT_SLIDERS, 10, 258, 290, "Display using sliders"),
    CHECK(IDC_OPT_FIXEDSIZE, 10, 234, 150, "Fixed Window Size"),
    CHECK(IDC_OPT_AUTOORIENT, 160, 234, 140, "Turn photos upright"),
    GROUP(IDC_OPT_JPEGGROUP, 310, 250, 300, 202, "JPEG"),
    RADIO1(IDC_OPT_QUICK, 320, 410, 280, "Quick but eh."),
    RADIO(IDC_OPT_NOTBAD, 320, 390, 280, "Not bad"),
    RADIO(IDC_OPT_BEST, 320, 370, 280, "Best"),
    RADIO(IDC_OPT_HIGHQUALITY, 320, 350, 280, "High quality, every 24-bit file"),
    LABEL(IDC_OPT_JPEGQLABEL, 320, 322, 146, "JPEG Save Quality"),
    SPIN(IDC_OPT_JPEGQUALITY, 470, 320, 78),
    CHECK(IDC_OPT_SMOOTH, 320, 292, 146, "Smooth"),
    SPIN(IDC_JPEG_SMOOTHFACTOR, 470, 292, 78),
    CHECK(IDC_JPEG_OPTIMIZE, 320, 264, 146, "Optimize"),
    GROUP(IDC_OPT_CROPGROUP, 310, 180, 300, 62, "Cropping"),
    LABEL(IDC_OPT_CROPLABEL, 320, 194, 146, "Custom Cropping Value"),
    SPIN(IDC_SPIN203, 470, 192, 78),
    GROUP(IDC_OPT_SAVESGROUP, 10, 120, 290, 104, "Saves"),
    RADIO1(IDC_COLOR_FULL, 20, 182, 124, "Full Color"),
    RADIO(IDC_COLOR_GREY, 150, 182, 124, "Grayscale"),
    RADIO(IDC_COLOR_BW, 20, 160, 124, "BW Dithered"),
    CHECK(IDC_SAVE_DISPLAYED, 20, 132, 260, "Save at displayed size"),
    CHECK(IDC_CONFIRMDELETE, 310, 150, 150, "Confirm on delete"),
    CHECK(IDC_BROWSEMODE, 470, 150, 140, "Browse Mode"),
    CHECK(IDC_LOWPRIORITYREAD, 310, 126, 150, "Low Priority Read"),
    RADIO1(IDC_DATE, 310, 102, 150, "Sort by date"),
    RADIO(IDC_NAME, 470, 102, 140, "Sort by name"),
    LABEL(IDC_OPT_STARTLABEL, 10, 94, 220, "Startup Drive & Directory"),
    ENTRY(IDC_OPT_STARTDIR, 10, 70, 290),
    LABEL(IDC_OPT_QUICKLABEL, 310, 78, 90, "Quick Dir"),
    COMBO(IDC_QUICKDIR, 310, 54, 200),
    PUSH(IDC_OPT_ADD, 516, 52, 44, 26, "add"),
    PUSH(IDC_OPT_DEL, 566, 52, 44, 26, "del"),
    DEFPUSH(DID_OK, 10, 12, 90, 28, "Apply"),
    PUSH(IDC_SAVE65535, 110, 12, 90, 28, "Save"),
    PUSH(DID_CANCEL, 210, 12, 90, 28, "Cancel"),
    HELPPUSH(IDC_HELP154, 520, 12, 90, 28),
};

// The EPS row sits in the top tenth of the dialog: without EPS the dialog
// is shortened to nine tenths of its height, which cuts that row off.
const DLGITEMDEF printItems[] = {
    LABEL(IDC_PRINT_EPSLABEL, 10, 394, 108, "EPS File Name:"),
    ENTRY(IDC_PRINT_EPSFILE, 120, 392, 270),
    CHECK(IDC_PRINT_COMPRESS, 400, 393, 90, "Compress"),
    CHECK(IDC_PRINT_PREVIEW, 500, 393, 90, "Preview"),
    LABEL(1102, 10, 352, 62, "Printer:"),
    LABEL(IDC_PRINT_QUEUE, 74, 352, 296, ""),
    LIST(IDC_FILELIST, 10, 250, 360, 98),
    LABEL(1103, 390, 352, 80, "Page Size:"),
    LABEL(IDC_PRINT_PAGESIZE, 470, 352, 124, ""),
    CHECK(IDC_PRINT_LANDSCAPE, 390, 320, 150, "Landscape"),
    CHECK(IDC_PRINT_EPS, 390, 294, 150, "EPS"),
    GROUP(1110, 10, 100, 290, 142, "Horizontal, inches (fixed item)"),
    RADIO1(IDC_PRINT_FIXLEFT, 20, 200, 130, "Left Margin"),
    ENTRY(IDC_PRINT_LEFT, 160, 198, 120),
    RADIO(IDC_PRINT_FIXRIGHT, 20, 170, 130, "Right Margin"),
    ENTRY(IDC_PRINT_RIGHT, 160, 168, 120),
    RADIO(IDC_PRINT_FIXWIDTH, 20, 140, 130, "Image Width"),
    ENTRY(IDC_PRINT_WIDTH, 160, 138, 120),
    GROUP(1116, 310, 100, 284, 142, "Vertical, inches (fixed item)"),
    RADIO1(IDC_PRINT_FIXTOP, 320, 200, 130, "Top Margin"),
    ENTRY(IDC_PRINT_TOP, 460, 198, 120),
    RADIO(IDC_PRINT_FIXBASE, 320, 170, 130, "Base Margin"),
    ENTRY(IDC_PRINT_BASE, 460, 168, 120),
    RADIO(IDC_PRINT_FIXHEIGHT, 320, 140, 130, "Image Height"),
    ENTRY(IDC_PRINT_HEIGHT, 460, 138, 120),
    LABEL(1117, 10, 72, 100, "Distortion of"),
    LABEL(1118, 10, 54, 100, "aspect ratio:"),
    LABEL(IDC_PRINT_DISTORTION, 112, 63, 60, ""),
    PUSH(IDC_PRINT_CENTER, 190, 58, 120, 28, "Center Image"),
    PUSH(IDC_PRINT_ASPECT, 320, 58, 210, 28, "Restore True Aspect Ratio"),
    PUSH(DID_OK, 10, 12, 90, 28, "Print"),
    PUSH(DID_CANCEL, 110, 12, 90, 28, "Cancel"),
    HELPPUSH(IDC_HELP154, 504, 12, 90, 28),
    DONOTHING("Do Nothing"),
};

// The dialog has no field to type in: the box is moved by the keys of the ACCEL_PASTEINTO
// accelerator table, and these labels are the user's description of it. If a key changes there,
// the text here has to change too.
const DLGITEMDEF pasteIntoItems[] = {
    LABEL(1301, 12, 118, 300, "Move the box with i, j, k and l,"),
    LABEL(1302, 12, 98, 300, "five steps at a time with Alt."),
    LABEL(1303, 12, 72, 300, "Shift and + enlarges it, - shrinks it."),
    DEFPUSH(DID_OK, 12, 14, 80, 28, "OK"),
    PUSH(DID_CANCEL, 100, 14, 80, 28, "Cancel"),
};

// The colour sliders' scales: 103 steps for the shifts of -255..255 in
// steps of 5, 101 for hue (about 7.2 degrees a step) and percentages.
const SLDCDATA scale103 = {sizeof(SLDCDATA), 103, 0, 0, 0};
// The count is that of positions, one more than the intervals between them: 101 positions run from
// 0 to 100, just as the 510 / 5 = 102 intervals of the scale above need 103. Code that turns a
// slider position into a value depends on these counts, so the two must change together. The first
// member is the structure's own size.
const SLDCDATA scale101 = {sizeof(SLDCDATA), 101, 0, 0, 0};

// The RGB and HSV rows lie on the same rectangles; red and hue, for example, both have their
// slider at 70, 266. The dialog opens with RGB shown, and a switch has to hide nine controls and
// show the other nine: label, slider and spin button of three rows. The brightness row belongs to
// both modes. Cancel Dither and its low priority box are written out in full because they start
// hidden, which PUSH and CHECK cannot express.
const DLGITEMDEF colorItems[] = {
    RADIO1(IDC_CLR_RGB, 10, 308, 64, "RGB"),
    RADIO(IDC_CLR_HSV, 78, 308, 64, "HSV"),
    CHECK(IDC_CLR_DYNAMIC, 160, 307, 110, "Dynamic "),
    LABEL(IDC_CLR_REDLABEL, 10, 270, 56, "Red"),
    SLIDER(IDC_CLR_RED, 70, 266, 300, scale103),
    SPIN(IDC_CLR_REDSPIN, 380, 268, 74),
    LABEL(IDC_CLR_GREENLABEL, 10, 234, 56, "Green"),
    SLIDER(IDC_CLR_GREEN, 70, 230, 300, scale103),
    SPIN(IDC_CLR_GREENSPIN, 380, 232, 74),
    LABEL(IDC_CLR_BLUELABEL, 10, 198, 56, "Blue"),
    SLIDER(IDC_CLR_BLUE, 70, 194, 300, scale103),
    SPIN(IDC_CLR_BLUESPIN, 380, 196, 74),
    HIDDENLABEL(IDC_CLR_HUELABEL, 10, 270, 56, "Hue"),
    HIDDENSLIDER(IDC_CLR_HUE, 70, 266, 300, scale101),
    HIDDENSPIN(IDC_CLR_HUESPIN, 380, 268, 74),
    HIDDENLABEL(IDC_CLR_SATLABEL, 10, 234, 56, "Sat."),
    HIDDENSLIDER(IDC_CLR_SAT, 70, 230, 300, scale101),
    HIDDENSPIN(IDC_CLR_SATSPIN, 380, 232, 74),
    HIDDENLABEL(IDC_CLR_VALUELABEL, 10, 198, 56, "Value"),
    HIDDENSLIDER(IDC_CLR_VALUE, 70, 194, 300, scale101),
    HIDDENSPIN(IDC_CLR_VALUESPIN, 380, 196, 74),
    LABEL(1436, 10, 164, 120, "Bright or Dim"),
    SLIDER(IDC_CLR_BRIGHT, 70, 134, 300, scale103),
    SPIN(IDC_CLR_BRIGHTSPIN, 380, 136, 74),
    PUSH(IDC_CLR_GREY, 470, 268, 120, 28, "Grayscale"),
    PUSH(IDC_CLR_REDUCE, 470, 234, 120, 28, "Reduce Colors"),
    PUSH(IDC_CLR_BWDITHER, 470, 200, 120, 28, "BW Dither"),
    GROUP(1437, 460, 84, 140, 102, "System Colors"),
    PUSH(IDC_CLR_FSDITHER, 470, 134, 120, 28, "FS Dither"),
    PUSH(IDC_CLR_DISTANCE, 470, 96, 120, 28, "Distance Method"),
    {WC_BUTTON, BS_PUSHBUTTON | WS_TABSTOP, IDC_CLR_CANCELDITHER, 10, 76, 130, 28, "Cancel Dither"},
    {WC_BUTTON, BS_AUTOCHECKBOX | WS_TABSTOP, IDC_CLR_LOWPRIORITY, 150, 80, 220, 20, "Dither at Low Priority"},
    PUSH(IDC_CLR_TEST, 10, 14, 80, 28, "Test"),
    PUSH(DID_OK, 100, 14, 110, 28, "Make it So"),
    PUSH(DID_CANCEL, 220, 14, 110, 28, "Forget It"),
    HELPPUSH(IDC_HELP154, 510, 14, 90, 28),
    DONOTHING("do nothing"),
};

// The height given is that of the client area; the frame adds its title bar.
#define TITLEBAR 24
// Adds 24 to the height, so a template's y coordinates can be checked against the number written
// in the table: 330 for the information dialog becomes a window of 354. The items argument must be
// the array itself, since COUNT measures it.
#define DIALOG(id, title, style, x, y, cx, cy, items) {id, title, style, DLGFRAME, x, y, cx, (cy) + TITLEBAR, items, COUNT(items)}

}  // namespace

// Client sizes must agree with the templates. The print dialog shows why: nine tenths of 424 is
// 381, which lies between the top of the Printer label at 352 + 18 = 370 and the EPS row at 392,
// so shortening cuts that row and nothing else. Moving either row or changing the height has to
// keep that gap. The table is used by RegisterResources in another source file, so it needs the
// extern declaration of the header; a const array is otherwise local to its file.
const DLGDEF pixoranDialogs[] = {
    DIALOG(DLG_INFO, "Image Information", WS_CLIPSIBLINGS | WS_SAVEBITS, 600, 300, 350, 330, infoItems),
    DIALOG(DLG_CUSTOMCROP, "          Custom Cropping", DLGSTYLE, 300, 300, 256, 136, customCropItems),
    DIALOG(DLG_OPENFILE, "Open File", WS_CLIPSIBLINGS | WS_SAVEBITS, 100, 200, 560, 400, openItems),
    DIALOG(DLG_CUSTOMRESIZE, "       Custom Resizing", DLGSTYLE, 300, 260, 342, 262, customResizeItems),
    DIALOG(DLG_SLIDESHOW, "Slide Show", DLGSTYLE, 120, 150, 640, 410, slideItems),
    DIALOG(DLG_FILESAVE, "File Save", DLGSTYLE, 120, 120, 600, 456, saveItems),
    DIALOG(DLG_SLIDEOPTIONS, "Side Show Options", DLGSTYLE, 250, 220, 380, 296, slideOptionItems),
    DIALOG(DLG_OPTIONS, "Options", DLGSTYLE, 120, 120, 620, 462, optionItems),
    DIALOG(DLG_REDUCECOLORS, "        Reduce Colors", DLGSTYLE, 300, 300, 256, 144, reduceItems),
    DIALOG(DLG_JPEGSAVE, "JPEG Save", DLGSTYLE, 300, 280, 280, 192, jpegItems),
    DIALOG(DLG_ABOUT, "About Pixoran  About", DLGSTYLE, 300, 300, 310, 172, aboutItems),
    DIALOG(DLG_PRINT, "Pixoran Printing", DLGSTYLE, 150, 120, 604, 424, printItems),
    DIALOG(DLG_PASTEINTO, "Pixoran Paste Into", DLGSTYLE, 300, 60, 320, 150, pasteIntoItems),
    DIALOG(DLG_COLORS, "Pixoran Color Manipulations", DLGSTYLE, 150, 150, 610, 338, colorItems),
    DIALOG(DLG_TIFFCOMPRESSION, "TIFF Compression", DLGSTYLE, 300, 280, 260, 200, tiffItems),
};
// Taken here because the size of the array is known where it is defined, not where an extern
// declaration is used. A new DIALOG line is counted by itself.
const ULONG pixoranDialogCount = COUNT(pixoranDialogs);
