// The Print dialog and the spooler print of the working image: the queue
// list and its page size, the layout fields and their fixed items, Center
// Image, Restore True Aspect Ratio, Landscape, EPS mode, and the print
// itself as one 8-bit bitmap stretched onto the page.
#include "print/printdlg.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/display.h"
#include "core/image.h"
#include "core/program.h"
#include "imageops/transform.h"
#include "platform/dlgitems.h"
#include "platform/pmdos.h"
#include "platform/pmgpi.h"
#include "platform/pmhelp.h"
#include "platform/pmwin.h"
#include "print/postscript.h"
#include "resources/pixoran_dlg.h"

// Sizes are in inches. The fixed-item choices last from one opening of the dialog to the next,
// while InitDialog sets the page, picture size, margins and both flags afresh.
PrintLayout printLayout = {8.5, 11.0, 0, 0, 0, 0, 0, 0, 0, 0, false, false};
// One calloc block that ReadQueueList fills and ReleaseQueueList frees. Pointers from
// SelectedQueue point into it, so they must not be kept past a release.
PRQINFO3* queueList;
ULONG queueCount;
// An index into queueList, not a position in the list box, which sorts its items by display name.
int32_t selectedQueue;
// Holds the queue by name, because an index means nothing once the list has been released and read
// again.
char rememberedQueue[200];

namespace {

// Twips per inch: a letter page of 12240 x 15840 twips is 8.5 x 11 inches.
const double Twips = 1440.0;
const char* const NoPrinterText = "No printer is set up";
const double MaxInches = 1000;  // the largest margin or size a field takes

// Taken in InitDialog before the dialog is first shrunk; ShowEpsControls works out both heights
// from it.
LONG fullHeight, fullWidth;  // the dialog with its EPS row
// While this is set, Control ignores every notification, so text and selections set by the program
// are not taken for user input.
bool initialising;

void WaitPointer(bool wait) { WinSetPointer(HWND_DESKTOP, wait ? hptrWait : hptrArrow); }

// For display only; queues are matched and opened by pszName.
const char* DisplayName(const PRQINFO3& q) { return q.pszComment && *q.pszComment ? q.pszComment : q.pszName; }

// Null when the list is empty or released, or the index is out of range. The sign is tested before
// the cast, since a negative index would turn into a large ULONG.
PRQINFO3* SelectedQueue() {
    return queueList && selectedQueue >= 0 && (ULONG)selectedQueue < queueCount ? &queueList[selectedQueue] : nullptr;
}

// Splits what the picture leaves of the page evenly, so margins and picture again sum to the page:
// 4 inches on an 8.5-inch page leave 2.25 on each side. A picture larger than the page gets equal
// negative margins.
void Center() {
    PrintLayout& p = printLayout;
    p.left = p.right = p.pageW / 2 - p.imageW / 2;
    p.base = p.top = p.pageH / 2 - p.imageH / 2;
}

void ShowPageSize(HWND dlg) {
    char text[64];
    snprintf(text, sizeof text, "%5.2f'' x %5.2f''", printLayout.pageW, printLayout.pageH);
    WinSetDlgItemText(dlg, IDC_PRINT_PAGESIZE, text);
}

// trunc(100 - 100 * (imageW / imageH) / (W / H)); a layout without area
// shows a dash rather than an undefined number.
void ShowDistortion(HWND dlg) {
    const PrintLayout& p = printLayout;
    double d = 100.0 - 100.0 * (p.imageW / p.imageH) / ((double)image.width / image.height);
    char text[32] = "-";
    // The bound keeps the value within int for the cast. A square picture printed 3 x 4 inches
    // gives 100 - 75 = 25, and one printed 6 x 4 gives 100 - 150 = -50.
    if (std::isfinite(d) && std::fabs(d) < 1e9) snprintf(text, sizeof text, "%d", (int)d);
    WinSetDlgItemText(dlg, IDC_PRINT_DISTORTION, text);
}

void RefreshFields(HWND dlg) {
    const PrintLayout& p = printLayout;
    const struct {
        ULONG id;
        double value;
    } fields[] = {{IDC_PRINT_LEFT, p.left},   {IDC_PRINT_RIGHT, p.right}, {IDC_PRINT_TOP, p.top},
                  {IDC_PRINT_BASE, p.base},   {IDC_PRINT_WIDTH, p.imageW}, {IDC_PRINT_HEIGHT, p.imageH}};
    // The flag is saved rather than simply cleared at the end, because InitDialog calls this while
    // it is already set and still has controls to set up.
    bool was = initialising;
    initialising = true;  // setting a field's text is no edit
    for (const auto& f : fields) {
        char text[64];
        snprintf(text, sizeof text, "%6.3f", f.value);
        WinSetDlgItemText(dlg, f.id, text);
    }
    initialising = was;
    ShowDistortion(dlg);
}

// ---- The fields and their fixed items

// One row per field and fixed item of its direction: the quantity the
// field sets and the one that absorbs the change (none: the input is
// ignored). Each direction's three quantities sum to the page.
struct FieldEdit {
    ULONG field;
    // 0 is left or top, 1 right or base, 2 width or height: the same numbers that FixedItemClicked
    // stores in the layout.
    int fixed;
    // A pointer to member, so that one loop in FieldLeft can serve all six fields. Null when the
    // field is itself the fixed item.
    double PrintLayout::*set;
    double PrintLayout::*absorb;
};
// Each field appears once for each of the three fixed items. With the right margin fixed at 1 inch
// on an 8.5-inch page, typing 2 for the left margin uses the second row: left becomes 2 and the
// width absorbs the change, ending at 5.5.
const FieldEdit fieldEdits[] = {
    {IDC_PRINT_LEFT, 0, nullptr, nullptr},
    {IDC_PRINT_LEFT, 1, &PrintLayout::left, &PrintLayout::imageW},
    {IDC_PRINT_LEFT, 2, &PrintLayout::left, &PrintLayout::right},
    {IDC_PRINT_RIGHT, 1, nullptr, nullptr},
    {IDC_PRINT_RIGHT, 0, &PrintLayout::right, &PrintLayout::imageW},
    {IDC_PRINT_RIGHT, 2, &PrintLayout::right, &PrintLayout::left},
    {IDC_PRINT_WIDTH, 2, nullptr, nullptr},
    {IDC_PRINT_WIDTH, 0, &PrintLayout::imageW, &PrintLayout::right},
    {IDC_PRINT_WIDTH, 1, &PrintLayout::imageW, &PrintLayout::left},
    {IDC_PRINT_TOP, 0, nullptr, nullptr},
    {IDC_PRINT_TOP, 1, &PrintLayout::top, &PrintLayout::imageH},
    {IDC_PRINT_TOP, 2, &PrintLayout::top, &PrintLayout::base},
    {IDC_PRINT_BASE, 1, nullptr, nullptr},
    {IDC_PRINT_BASE, 0, &PrintLayout::base, &PrintLayout::imageH},
    {IDC_PRINT_BASE, 2, &PrintLayout::base, &PrintLayout::top},
    {IDC_PRINT_HEIGHT, 2, nullptr, nullptr},
    {IDC_PRINT_HEIGHT, 0, &PrintLayout::imageH, &PrintLayout::base},
    {IDC_PRINT_HEIGHT, 1, &PrintLayout::imageH, &PrintLayout::top},
};

// Tells which fixed item and which page dimension apply to a field; a field not named here counts
// as vertical.
bool Horizontal(ULONG field) { return field == IDC_PRINT_LEFT || field == IDC_PRINT_RIGHT || field == IDC_PRINT_WIDTH; }

// A field was left: its text is taken by the row for the direction's
// fixed item; the fields always show what the layout holds afterwards.
void FieldLeft(HWND dlg, ULONG field) {
    char text[41] = "";
    WinQueryDlgItemText(dlg, field, sizeof text, text);
    // atof yields 0 for an empty field or text without a leading number, so clearing a field sets
    // its quantity to zero.
    double value = atof(text);
    PrintLayout& p = printLayout;
    int fixed = Horizontal(field) ? p.horizontalFixed : p.verticalFixed;
    for (const FieldEdit& e : fieldEdits) {
        if (e.field != field || e.fixed != fixed) continue;
        // A number no sheet has (or none at all, as "nan") is not taken.
        if (e.set && std::isfinite(value) && std::fabs(value) <= MaxInches) {
            p.*e.set = value;
            // The third quantity: the page less the other two.
            p.*e.absorb = 0;
            // The absorbing quantity was zeroed just before, so the sum in brackets counts only
            // the other two: 8.5 - (2 + 1 + 0) = 5.5.
            p.*e.absorb = Horizontal(field) ? p.pageW - (p.left + p.right + p.imageW)
                                            : p.pageH - (p.top + p.base + p.imageH);
        }
        break;
    }
    RefreshFields(dlg);
}

// Control sends every click it does not handle itself here, so an id that is missing from the
// table must change nothing.
void FixedItemClicked(HWND dlg, USHORT id) {
    static const struct {
        USHORT id;
        int32_t PrintLayout::*field;
        int32_t value;
    } radios[] = {{IDC_PRINT_FIXLEFT, &PrintLayout::horizontalFixed, 0},  {IDC_PRINT_FIXRIGHT, &PrintLayout::horizontalFixed, 1},
                  {IDC_PRINT_FIXWIDTH, &PrintLayout::horizontalFixed, 2}, {IDC_PRINT_FIXTOP, &PrintLayout::verticalFixed, 0},
                  {IDC_PRINT_FIXBASE, &PrintLayout::verticalFixed, 1},    {IDC_PRINT_FIXHEIGHT, &PrintLayout::verticalFixed, 2}};
    // Only the radio button that is now checked stores its value; a click that leaves it unchecked
    // is passed over.
    for (const auto& r : radios)
        if (r.id == id && Checked(dlg, id)) printLayout.*r.field = r.value;
}

// ---- The queue and its page

void ShowQueueName(HWND dlg) {
    const PRQINFO3* q = SelectedQueue();
    WinSetDlgItemText(dlg, IDC_PRINT_QUEUE, q ? DisplayName(*q) : NoPrinterText);
}

// The page of the selected queue in inches, turned for landscape; the
// letter page when there is no queue or its page cannot be read.
void ReadPage(double* w, double* h) {
    // Both stay zero when the query cannot open a device, and the test below then falls back to
    // the letter page.
    LONG cx = 0, cy = 0;
    const PRQINFO3* q = SelectedQueue();
    if (q && QueryPageSize(q, &cx, &cy) && cx > 0 && cy > 0) {
        *w = cx / Twips;
        *h = cy / Twips;
    } else {
        *w = 8.5;
        *h = 11.0;
    }
    // Done after either branch, so the letter fallback is turned too and becomes 11 x 8.5.
    if (printLayout.landscape) std::swap(*w, *h);
}

// The list's selection (item 0 when none) becomes the selected queue; its
// page replaces the layout's page when it differs, the picture centred on it.
void QueueChosen(HWND dlg, bool enter) {
    // Runs for a selection, for Enter or a double click in the list, and for the message
    // EpsClicked posts when EPS mode ends.
    HWND list = WinWindowFromID(dlg, IDC_FILELIST);
    SHORT item = SHORT1FROMMR(WinSendMsg(list, LM_QUERYSELECTION, MPFROMSHORT((SHORT)LIT_FIRST), MPVOID));
    if (item < 0) item = 0;
    LONG count = LONGFROMMR(WinSendMsg(list, LM_QUERYITEMCOUNT, MPVOID, MPVOID));
    if (item < count) {
        // The item handle carries the index into queueList that FillQueueList stored, since
        // sorting makes positions differ from indexes.
        selectedQueue = (int32_t)LONGFROMMR(WinSendMsg(list, LM_QUERYITEMHANDLE, MPFROMSHORT(item), MPVOID));
        if (const PRQINFO3* q = SelectedQueue()) snprintf(rememberedQueue, sizeof rememberedQueue, "%s", q->pszName);
    }
    ShowQueueName(dlg);
    // Comes before ReadPage, because the properties edit the driver data from which the page size
    // is read; a newly chosen form thus takes effect at once.
    if (enter && SelectedQueue()) EditJobProperties(SelectedQueue());
    WaitPointer(true);
    double w, h;
    ReadPage(&w, &h);
    WaitPointer(false);
    // When the page is unchanged the margins the user has typed are kept; only a different page
    // recentres the picture.
    if (w != printLayout.pageW || h != printLayout.pageH) {
        printLayout.pageW = w;
        printLayout.pageH = h;
        Center();
        ShowPageSize(dlg);
        RefreshFields(dlg);
    }
}

// ---- Opening

void ShowEpsControls(HWND dlg, bool show) {
    for (ULONG id : {IDC_PRINT_EPSFILE, IDC_PRINT_EPSLABEL, IDC_PRINT_COMPRESS, IDC_PRINT_PREVIEW})
        WinShowWindow(WinWindowFromID(dlg, id), show);
    // The height is always derived from fullHeight, not from the current size, so repeated
    // switching does not shrink the dialog further. A full height of 400 gives 360 without the EPS
    // row.
    WinSetWindowPos(dlg, 0, 0, 0, fullWidth, show ? fullHeight : (LONG)(0.9 * fullHeight), SWP_SIZE);
}

// Needs queueList already read and rememberedQueue set. It leaves selectedQueue and the list's
// highlighted item on the same queue.
void FillQueueList(HWND dlg) {
    HWND list = WinWindowFromID(dlg, IDC_FILELIST);
    int32_t match = -1;
    for (ULONG i = 0; i < queueCount; i++) {
        SHORT at = SHORT1FROMMR(
            WinSendMsg(list, LM_INSERTITEM, MPFROMSHORT((SHORT)LIT_SORTASCENDING), MPFROMP(DisplayName(queueList[i]))));
        // A negative result means that the item was not inserted, so there is no item to attach
        // the index to.
        if (at >= 0) WinSendMsg(list, LM_SETITEMHANDLE, MPFROMSHORT(at), MPFROMLONG(i));
        if (match < 0 && strcmp(queueList[i].pszName, rememberedQueue) == 0) match = (int32_t)i;
    }
    // No queue of the remembered name: the first one listed.
    if (match < 0 && queueCount)
        match = (int32_t)LONGFROMMR(WinSendMsg(list, LM_QUERYITEMHANDLE, MPFROMSHORT(0), MPVOID));
    // With no queues this is 0, and SelectedQueue still returns null because queueCount is 0.
    selectedQueue = match < 0 ? 0 : match;
    if (const PRQINFO3* q = SelectedQueue()) snprintf(rememberedQueue, sizeof rememberedQueue, "%s", q->pszName);
    LONG count = LONGFROMMR(WinSendMsg(list, LM_QUERYITEMCOUNT, MPVOID, MPVOID));
    // The position is looked up only after all inserts, as each sorted insert can shift the items
    // placed earlier.
    for (LONG i = 0; i < count; i++)
        if ((int32_t)LONGFROMMR(WinSendMsg(list, LM_QUERYITEMHANDLE, MPFROMSHORT(i), MPVOID)) == selectedQueue)
            WinSendMsg(list, LM_SELECTITEM, MPFROMSHORT(i), MPFROMSHORT(TRUE));
}

// The order matters: the flags are reset before ReadPage, which turns the page for landscape; the
// queue is chosen before its page is read; and page and picture size are known before Center uses
// them.
void InitDialog(HWND dlg) {
    initialising = true;
    PrintLayout& p = printLayout;
    p.landscape = false;
    p.epsMode = false;
    char name[sizeof rememberedQueue];
    // The system's default queue takes precedence. Without one, the queue remembered from an
    // earlier opening stays.
    if (DefaultQueueName(name, sizeof name)) snprintf(rememberedQueue, sizeof rememberedQueue, "%s", name);
    ReadQueueList();
    FillQueueList(dlg);
    ShowQueueName(dlg);
    SetCheck(dlg, IDC_PRINT_LANDSCAPE, p.landscape);
    // Relies on the three radio buttons having consecutive ids in the order 0, 1, 2. A stored
    // value outside that range checks the first button.
    SetCheck(dlg, IDC_PRINT_FIXLEFT + (p.horizontalFixed >= 0 && p.horizontalFixed <= 2 ? p.horizontalFixed : 0), true);
    SetCheck(dlg, IDC_PRINT_FIXTOP + (p.verticalFixed >= 0 && p.verticalFixed <= 2 ? p.verticalFixed : 0), true);
    ReadPage(&p.pageW, &p.pageH);
    ShowPageSize(dlg);
    // Ten twips to a pixel, or 144 pixels to the inch: a 640 x 480 picture starts at about 4.44 x
    // 3.33 inches. The picture must have a nonzero width for the next line.
    p.imageW = 10.0 * image.width / Twips;
    p.imageH = p.imageW * image.height / image.width;
    Center();
    // 40 characters and the terminator fill the 41-byte buffer in FieldLeft; the 200 for the file
    // name likewise matches the buffer in PrintEps.
    for (ULONG id : {IDC_PRINT_LEFT, IDC_PRINT_RIGHT, IDC_PRINT_TOP, IDC_PRINT_BASE, IDC_PRINT_WIDTH, IDC_PRINT_HEIGHT})
        WinSendDlgItemMsg(dlg, id, EM_SETTEXTLIMIT, MPFROMSHORT(40), MPVOID);
    WinSendDlgItemMsg(dlg, IDC_PRINT_EPSFILE, EM_SETTEXTLIMIT, MPFROMSHORT(200), MPVOID);
    RefreshFields(dlg);
    SWP swp;
    WinQueryWindowPos(dlg, &swp);
    // The size must be read before ShowEpsControls hides the EPS row and shortens the dialog.
    fullHeight = swp.cy;
    fullWidth = swp.cx;
    ShowEpsControls(dlg, false);
    initialising = false;
}

// The common way out for printing, Cancel and closing, so that the queue list is released whenever
// the dialog ends. SelectedQueue returns null from here on.
void Dismiss(HWND dlg, ULONG result) {
    ReleaseQueueList();
    WinDismissDlg(dlg, result);
}

// ---- The buttons

void RestoreAspect(HWND dlg) {
    PrintLayout& p = printLayout;
    double W = image.width, H = image.height;
    ULONG answer = WinMessageBox(HWND_DESKTOP, dlg, "Keep width fixed", "Fix Aspect Ratio", 0,
                                 MB_YESNOCANCEL | MB_QUERY | MB_MOVEABLE);
    if (answer == MBID_YES) {
        // A 640 x 480 picture 4 inches wide becomes 3 inches high. With the top margin fixed at 1
        // inch on an 11-inch page, the base margin takes the rest, 7 inches.
        p.imageH = (H / W) * p.imageW;
        // Only a fixed top margin makes the base give way. For both other choices, a fixed height
        // included, the base margin is kept and the top one moves.
        if (p.verticalFixed == 0) p.base = p.pageH - p.imageH - p.top;
        else p.top = p.pageH - p.imageH - p.base;
    } else if (answer == MBID_NO) {
        p.imageW = (W / H) * p.imageH;
        if (p.horizontalFixed == 0) p.right = p.pageW - p.imageW - p.left;
        else p.left = p.pageW - p.imageW - p.right;
    }
    RefreshFields(dlg);
}

void LandscapeClicked(HWND dlg) {
    PrintLayout& p = printLayout;
    bool on = Checked(dlg, IDC_PRINT_LANDSCAPE);
    // The page is turned by swapping its sides, so handling the same state twice would turn it
    // back.
    if (on == p.landscape) return;
    p.landscape = on;
    std::swap(p.pageW, p.pageH);
    Center();
    ShowPageSize(dlg);
    RefreshFields(dlg);
}

void EpsClicked(HWND dlg) {
    PrintLayout& p = printLayout;
    bool on = Checked(dlg, IDC_PRINT_EPS);
    if (on == p.epsMode) return;
    p.epsMode = on;
    HWND list = WinWindowFromID(dlg, IDC_FILELIST);
    WinEnableWindow(list, !on);
    ShowEpsControls(dlg, on);
    if (on) {
        // An EPS file is laid out on a letter page, whatever page the selected queue has.
        p.pageW = p.landscape ? 11.0 : 8.5;
        p.pageH = p.landscape ? 8.5 : 11.0;
        Center();
        ShowPageSize(dlg);
        WinSetDlgItemText(dlg, IDC_PRINT_QUEUE, "EPS File");
        RefreshFields(dlg);
    } else {
        // Has QueueChosen run as if the list item had been selected, which brings back the queue's
        // name and page. Being posted, it is handled after this click is finished.
        WinPostMsg(dlg, WM_CONTROL, MPFROM2SHORT(IDC_FILELIST, LN_SELECT), MPFROMHWND(list));
    }
}

// The EPS file: an existing one only when the user agrees to overwrite it.
// The picture's top margin is handed over, so that the EPS picture sits
// where the spooler print puts it.
void PrintEps(HWND dlg) {
    char name[201] = "";
    WinQueryDlgItemText(dlg, IDC_PRINT_EPSFILE, sizeof name, name);
    bool created = false;
    // "r+" opens only a file that exists and does not truncate it, so its contents survive if the
    // user declines to overwrite.
    if (FILE* f = DosFOpen(name, "r+")) {
        fclose(f);
        if (WinMessageBox(HWND_DESKTOP, dlg, "File exists, overwrite?", "Save File Warning", 0,
                          MB_YESNO | MB_WARNING | MB_MOVEABLE) != MBID_YES)
            return;
    } else if (FILE* g = DosFOpen(name, "w")) {
        // Opening for writing shows that the name is usable but leaves an empty file behind;
        // created records this so that a failed write can remove it without touching a file that
        // was there before.
        fclose(g);
        created = true;
    } else {
        WinMessageBox(HWND_DESKTOP, dlg, "Invalid File Name", "Save File Error", 0, MB_OK | MB_ERROR | MB_MOVEABLE);
        return;
    }
    const PrintLayout& p = printLayout;
    const Colormap& m = image.colormap;
    // The size passed is the page less its margins, which equals imageW and imageH as long as each
    // direction sums to the page.
    int rc = writePS(name, image.pixels, m.red, m.green, m.blue, image.width, image.height, image.colorCount,
                     p.pageW - p.left - p.right, p.pageH - p.top - p.base, p.left, p.top,
                     Checked(dlg, IDC_PRINT_PREVIEW), Checked(dlg, IDC_PRINT_COMPRESS), p.landscape);
    if (rc == 0) {
        Dismiss(dlg, 1);
        return;
    }
    // The failure has been reported (or, unopenable, is reported now); the
    // dialog stays so that another name can be given.
    if (created) DosRemove(name);
    if (rc == 2)
        WinMessageBox(HWND_DESKTOP, dlg, "Invalid File Name", "Save File Error", 0, MB_OK | MB_ERROR | MB_MOVEABLE);
}

// Margins of the landscape sheet on the portrait page. The picture is
// turned counter-clockwise onto the page, so a reader turns the sheet
// clockwise: its top edge is the page's left one, its left edge the base.
void MarginsToPortrait(PrintLayout* p) {
    // All four are copied first, because the assignments form a cycle and would overwrite values
    // still needed. Top 1, left 2, base 3, right 4 become left 1, base 2, right 3, top 4.
    double top = p->top, left = p->left, base = p->base, right = p->right;
    p->left = top;
    p->base = left;
    p->right = base;
    p->top = right;
}

// The exact inverse of MarginsToPortrait: the same example returns to top 1, left 2, base 3, right
// 4.
void PortraitToMargins(PrintLayout* p) {
    double top = p->top, left = p->left, base = p->base, right = p->right;
    p->top = left;
    p->left = base;
    p->base = right;
    p->right = top;
}

void PrintSpooler(HWND dlg) {
    if (!SelectedQueue()) {
        WinMessageBox(HWND_DESKTOP, dlg, "No printer is set up. Choose EPS to write the picture to a file.",
                      "Pixoran Printing", 0, MB_OK | MB_INFORMATION | MB_MOVEABLE);
        return;
    }
    // PrintImage reads the margins from printLayout and expects them for the portrait page. They
    // are turned back straight afterwards, so that the dialog still holds the landscape values if
    // it stays open.
    if (printLayout.landscape) MarginsToPortrait(&printLayout);
    bool printed = PrintImage(selectedQueue, &image);
    if (printLayout.landscape) PortraitToMargins(&printLayout);
    // A job the spooler did not take has been reported; the dialog stays.
    if (printed) Dismiss(dlg, 1);
}

MRESULT Command(HWND dlg, USHORT id) {
    switch (id) {
    case DID_OK:
        if (printLayout.epsMode) PrintEps(dlg);
        else PrintSpooler(dlg);
        break;
    case DID_CANCEL: Dismiss(dlg, 0); break;
    case IDC_PRINT_CENTER:
        Center();
        RefreshFields(dlg);
        break;
    case IDC_PRINT_ASPECT: RestoreAspect(dlg); break;
    default: break;  // "Do Nothing" swallows Enter
    }
    // No command is passed on to WinDefDlgProc, whose default answer to WM_COMMAND is to dismiss
    // the dialog.
    return 0;
}

void Control(HWND dlg, USHORT id, USHORT code) {
    if (initialising) return;
    switch (id) {
    case IDC_FILELIST:
        if (code == LN_SELECT || code == LN_ENTER) QueueChosen(dlg, code == LN_ENTER);
        break;
    case IDC_PRINT_LEFT:
    case IDC_PRINT_RIGHT:
    case IDC_PRINT_WIDTH:
    case IDC_PRINT_TOP:
    case IDC_PRINT_BASE:
    case IDC_PRINT_HEIGHT:
        // A number is taken when the field loses the focus, not at each keystroke, so a half-typed
        // value does not move the other quantities.
        if (code == EN_KILLFOCUS) FieldLeft(dlg, id);
        break;
    case IDC_PRINT_LANDSCAPE:
        if (code == BN_CLICKED) LandscapeClicked(dlg);
        break;
    case IDC_PRINT_EPS:
        if (code == BN_CLICKED) EpsClicked(dlg);
        break;
    default:
        if (code == BN_CLICKED) FixedItemClicked(dlg, id);
        break;
    }
}

// ---- The spooler print

struct PrintBitmap {
    // Freed by the caller; ReleaseBitmapData deals only with the bits.
    BITMAPINFO2* info;
    // Either a padded copy or the picture's own pixels, in which case it must not be freed.
    uchar* bits;
    // True when bits is an allocated copy that belongs to this struct.
    bool padded;
};

// The picture as 8-bit bitmap data: rows padded to four bytes (a
// copy when W is not a multiple of four) and its colour table.
bool MakeBitmapData(const IndexedImage& picture, PrintBitmap* b) {
    int W = picture.width, H = picture.height;
    // Rounds the row up to whole 32-bit words: W = 10 gives (80 + 31) / 32 = 3 words or 12 bytes,
    // and W = 12 also gives 12, so that picture needs no copy.
    size_t stride = ((size_t)W * 8 + 31) / 32 * 4;
    // BITMAPINFO2 already contains one colour entry; 255 more make room for the 256 of an 8-bit
    // bitmap. calloc leaves the header fields not set below at zero, and unused colours black.
    b->info = (BITMAPINFO2*)calloc(1, sizeof(BITMAPINFO2) + 255 * sizeof(RGB2));
    b->padded = stride != (size_t)W;
    b->bits = b->padded ? (uchar*)malloc(stride * (size_t)H) : picture.pixels;
    if (!b->info || !b->bits) {
        // Either allocation may be the one that failed, and free accepts null. Borrowed pixels are
        // left alone.
        free(b->info);
        if (b->padded) free(b->bits);
        return false;
    }
    if (b->padded) {
        for (int y = 0; y < H; y++) {
            memcpy(b->bits + stride * y, picture.pixels + (size_t)W * y, (size_t)W);
            memset(b->bits + stride * y + W, 0, stride - W);
        }
    }
    BITMAPINFO2* i = b->info;
    i->cbFix = sizeof(BITMAPINFOHEADER2);
    i->cx = (ULONG)W;
    i->cy = (ULONG)H;
    i->cPlanes = 1;
    i->cBitCount = 8;
    i->cbImage = (ULONG)W * (ULONG)H;
    i->cclrUsed = (ULONG)picture.colorCount;
    // The second limit keeps a larger colour count from writing past the 256 entries allocated
    // above.
    for (int c = 0; c < picture.colorCount && c < 256; c++) {
        i->argbColor[c].bBlue = picture.colormap.blue[c];
        i->argbColor[c].bGreen = picture.colormap.green[c];
        i->argbColor[c].bRed = picture.colormap.red[c];
        i->argbColor[c].fcOptions = 0;
    }
    return true;
}

void ReleaseBitmapData(PrintBitmap* b) {
    if (b->padded) free(b->bits);
    b->bits = nullptr;
    b->padded = false;
}

}  // namespace

// Returns false and leaves name untouched when the profile has no usable entry, so callers can
// keep or refuse what they had.
bool DefaultQueueName(char* name, size_t size) {
    ULONG length = 0;
    if (!PrfQueryProfileSize(HINI_USERPROFILE, "PM_SPOOLER", "QUEUE", &length) || length == 0) return false;
    // The extra byte keeps the text terminated for strchr even if the profile fills the whole
    // length.
    std::vector<char> value(length + 1, '\0');
    PrfQueryProfileString(HINI_USERPROFILE, "PM_SPOOLER", "QUEUE", nullptr, value.data(), length);
    char* semicolon = strchr(value.data(), ';');
    // The queue name is the text before the first semicolon: "Q1;" gives "Q1". An entry without a
    // semicolon, or with nothing before it, counts as no default.
    if (!semicolon || semicolon == value.data()) return false;
    *semicolon = '\0';
    snprintf(name, size, "%s", value.data());
    return true;
}

// The driver name up to its first ".".
static std::string DriverOf(const PRQINFO3* q) {
    std::string d = q->pszDriverName ? q->pszDriverName : "";
    // Without a dot, find returns npos and substr keeps the whole name.
    return d.substr(0, d.find('.'));
}

// Gives the page in twips. When no device context can be opened the outputs are not written, so
// callers set them to zero beforehand.
bool QueryPageSize(const PRQINFO3* queue, LONG* cx, LONG* cy) {
    std::string driver = DriverOf(queue);
    PSZ data[3] = {queue->pszName, (PSZ)driver.c_str(), (PSZ)queue->pDriverData};
    // An information context answers queries about the device without starting a print job. The
    // driver data is passed along because it holds the chosen form.
    HDC hdc = DevOpenDC(habMain, OD_INFO, "*", 3, data, NULLHANDLE);
    if (!hdc) return false;
    // A zero size asks for a presentation page as large as the device's own, which GpiQueryPS then
    // reports in the units of the space.
    SIZEL size = {0, 0};
    HPS hps = GpiCreatePS(habMain, hdc, &size, PU_TWIPS | GPIA_ASSOC);
    bool ok = hps && GpiQueryPS(hps, &size) != GPI_ERROR;
    if (hps) {
        // The space is detached and destroyed before the device context it is associated with is
        // closed.
        GpiAssociate(hps, NULLHANDLE);
        GpiDestroyPS(hps);
    }
    DevCloseDC(hdc);
    *cx = size.cx;
    *cy = size.cy;
    return ok;
}

void EditJobProperties(PRQINFO3* queue) {
    std::string name = queue->pszDriverName ? queue->pszDriverName : "";
    size_t dot = name.find('.');
    // Splits "DRIVER.Model" at the first dot into "DRIVER" and "Model"; a name without a dot
    // leaves the device empty.
    std::string driver = name.substr(0, dot), device = dot == std::string::npos ? "" : name.substr(dot + 1);
    std::string printer = queue->pszPrinters ? queue->pszPrinters : "";
    // A queue can list several printers separated by commas; the first one is used.
    printer = printer.substr(0, printer.find(','));
    // The user's changes go into pDriverData within the queue list, which QueryPageSize and
    // PrintImage later hand to the driver. They are lost when the list is released.
    DevPostDeviceModes(habMain, queue->pDriverData, driver.c_str(), device.c_str(), printer.c_str(), DPDM_POSTJOBPROP);
}

bool ReadQueueList() {
    // Drops any earlier list first, so that a failure below leaves an empty list rather than an
    // old one.
    ReleaseQueueList();
    ULONG returned = 0, total = 0, needed = 0;
    // This call has no buffer and only asks how many queues there are and how many bytes they
    // need; the second call fills the block.
    SplEnumQueue(nullptr, 3, nullptr, 0, &returned, &total, &needed, nullptr);
    if (!total || !needed) return false;
    queueList = (PRQINFO3*)calloc(1, needed);
    if (!queueList) return false;
    SplEnumQueue(nullptr, 3, queueList, needed, &returned, &total, &needed, nullptr);
    queueCount = returned;
    if (!queueCount) ReleaseQueueList();
    return queueCount != 0;
}

void ReleaseQueueList() {
    free(queueList);
    queueList = nullptr;
    // Pointer and count are reset together, so SelectedQueue yields null and a second release does
    // nothing.
    queueCount = 0;
}

// A landscape page turns the picture for the time it is printed.
static void Rotate(IndexedImage* picture, int direction) {
    if (const char* failure = RotateImage(picture->pixels, &picture->width, &picture->height, direction))
        ShowError("%s", failure);
}

// Takes its margins from printLayout, and for landscape they must already be those of the portrait
// page. Returns true only when the spooler accepted the end of the document.
bool PrintImage(int32_t index, IndexedImage* picture) {
    if (!queueList || index < 0 || (ULONG)index >= queueCount || !picture->pixels) return false;
    PRQINFO3* q = &queueList[index];
    const PrintLayout& p = printLayout;
    WaitPointer(true);
    // This turns the caller's own picture, which for the dialog is the working image, so the ways
    // out below must turn it back with direction 0.
    if (p.landscape) Rotate(picture, 1);
    PrintBitmap b = {};
    if (!MakeBitmapData(*picture, &b)) {
        // Nothing is printed without the bits; the picture is left as it was.
        if (p.landscape) Rotate(picture, 0);
        WaitPointer(false);
        ShowError("Unable to malloc in PrintImage");
        return false;
    }
    int W = picture->width, H = picture->height;
    LONG pageCx = 0, pageCy = 0;
    QueryPageSize(q, &pageCx, &pageCy);
    // Lower left and upper right corner, measured from the bottom left of the page. On a 12240 x
    // 15840 page, left 1, base 2, right 1 and top 3 inches give (1440, 2880) and (10800, 11520).
    // The margins alone set the printed size; imageW and imageH are not read.
    POINTL target[2] = {{(LONG)(Twips * p.left), (LONG)(Twips * p.base)},
                        {(LONG)(pageCx - Twips * p.right), (LONG)(pageCy - Twips * p.top)}};

    std::string driver = DriverOf(q);
    // The third entry is the queue's driver data, through which the job properties or job options
    // reach the driver.
    PSZ dop[9] = {q->pszName, (PSZ)driver.c_str(), (PSZ)q->pDriverData, (PSZ) "PM_Q_STD", (PSZ) "Printing image",
                  nullptr,    q->pszParms,         nullptr,             nullptr};
    HDC hdcPrinter = DevOpenDC(habMain, OD_QUEUED, "*", 9, dop, NULLHANDLE);
    if (!hdcPrinter) ShowError("hdcprinter error");
    SIZEL page = {pageCx, pageCy};
    HPS hpsPrinter = GpiCreatePS(habMain, hdcPrinter, &page, PU_TWIPS | GPIA_ASSOC);
    if (!hpsPrinter) ShowError("hpsprinter eror");

    // The memory context is made compatible with the printer's, so that the bitmap can be copied
    // from one to the other.
    HDC hdcMemory = DevOpenDC(habMain, OD_MEMORY, "*", 0, nullptr, hdcPrinter);
    if (!hdcMemory) ShowError("hdcmemory error");
    SIZEL none = {0, 0};
    HPS hpsMemory = GpiCreatePS(habMain, hdcMemory, &none, PU_PELS | GPIA_ASSOC);
    if (!hpsMemory) ShowError("hpsmemory error");
    GpiSelectPalette(hpsMemory, currentPalette);
    HBITMAP hbm = GpiCreateBitmap(hpsMemory, (PBITMAPINFOHEADER2)b.info, CBM_INIT, b.bits, b.info);

    // The bitmap was created with CBM_INIT and has its own copy of the data by now. Only after
    // that may the picture be turned back, since the bits may be its own pixels.
    ReleaseBitmapData(&b);
    free(b.info);
    if (p.landscape) Rotate(picture, 0);
    if (GpiSetBitmap(hpsMemory, hbm) == HBM_ERROR) ShowError("hbm error");

    // GpiBitBlt expects its target in device units, so the corners are converted from twips first.
    GpiConvert(hpsPrinter, CVTC_WORLD, CVTC_DEVICE, 2, target);
    // Two target corners, then two source corners. As the rectangles differ in size, the blit
    // stretches the whole W x H picture to fill the space between the margins.
    POINTL points[4] = {target[0], target[1], {0, 0}, {W, H}};
    // The document must be started before anything is drawn and ended afterwards; 13 is the length
    // of the title.
    DevEscape(hdcPrinter, DEVESC_STARTDOC, 13, (PBYTE) "Pixoran print", nullptr, nullptr);
    GpiBitBlt(hpsPrinter, hpsMemory, 4, points, ROP_SRCCOPY, BBO_IGNORE);
    LONG done = DevEscape(hdcPrinter, DEVESC_ENDDOC, 0, nullptr, nullptr, nullptr);

    // A bitmap cannot be deleted while it is selected into a presentation space, so it is taken
    // out here and deleted at the end. Each space goes before its device context.
    GpiSetBitmap(hpsMemory, NULLHANDLE);
    GpiAssociate(hpsMemory, NULLHANDLE);
    GpiDestroyPS(hpsMemory);
    GpiAssociate(hpsPrinter, NULLHANDLE);
    GpiDestroyPS(hpsPrinter);
    DevCloseDC(hdcMemory);
    DevCloseDC(hdcPrinter);
    GpiDeleteBitmap(hbm);
    WaitPointer(false);
    return done == DEV_OK;
}

MRESULT EXPENTRY PrintDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case WM_INITDLG: InitDialog(hwnd); return 0;
    case WM_COMMAND: return Command(hwnd, SHORT1FROMMP(mp1));
    case WM_CONTROL: Control(hwnd, SHORT1FROMMP(mp1), SHORT2FROMMP(mp1)); return 0;
    case WM_HELP:
        if (hwndHelp) WinSendMsg(hwndHelp, HM_DISPLAY_HELP, MPFROMSHORT(934), MPFROMSHORT(HM_RESOURCEID));
        return 0;
    // Closing the window goes through Dismiss like Cancel, so that the queue list is released.
    case WM_CLOSE: Dismiss(hwnd, 0); return 0;
    default: return WinDefDlgProc(hwnd, msg, mp1, mp2);
    }
}

// Prints without the dialog. Returns 0 when printed, 1 when no queue is found, 2 for an option
// that is malformed or not accepted, and 3 when the page cannot be read or the print fails.
int PrintOnQueue(IndexedImage* picture, const char* queue, const char* const* options, int count) {
    char name[sizeof rememberedQueue] = "";
    if (queue) snprintf(name, sizeof name, "%s", queue);
    else if (!DefaultQueueName(name, sizeof name)) return 1;
    if (!ReadQueueList()) return 1;
    int32_t index = -1;
    for (ULONG i = 0; i < queueCount; i++)
        if (strcmp(queueList[i].pszName, name) == 0) index = (int32_t)i;
    if (index < 0) {
        ReleaseQueueList();
        return 1;
    }
    // The options are written into the queue's driver data before the page is queried, so one that
    // changes the form also changes the layout.
    for (int i = 0; i < count; i++) {
        std::string o = options[i];
        // Only the first "=" separates: "a=b=c" sets a to "b=c". An option without "=" or with an
        // empty name ends the call with 2.
        size_t eq = o.find('=');
        if (eq == std::string::npos || eq == 0 ||
            !SplSetJobOption(queueList[index].pDriverData, o.substr(0, eq).c_str(), o.substr(eq + 1).c_str())) {
            ReleaseQueueList();
            return 2;
        }
    }
    PrintLayout& p = printLayout;
    // PrintImage works from the shared printLayout, so the dialog's values are set aside while
    // this print borrows it.
    PrintLayout saved = p;
    // The print is always upright, so neither the picture nor its margins need turning.
    p.landscape = false;
    LONG cx = 0, cy = 0;
    if (!QueryPageSize(&queueList[index], &cx, &cy) || cx <= 0 || cy <= 0) {
        ReleaseQueueList();
        return 3;
    }
    p.pageW = cx / Twips;
    p.pageH = cy / Twips;
    p.imageW = 10.0 * picture->width / Twips;
    p.imageH = p.imageW * picture->height / picture->width;
    // A picture larger than the sheet keeps a quarter of an inch all round.
    double fit = std::min(1.0, std::min((p.pageW - 0.5) / p.imageW, (p.pageH - 0.5) / p.imageH));
    // One factor for both sides keeps the proportions, and it is at most 1, so a small picture is
    // not enlarged. A 2000 x 1000 picture starts at 13.89 x 6.94 inches; on a letter page the
    // factor is 8 / 13.89 = 0.576, giving 8 x 4.
    p.imageW *= fit;
    p.imageH *= fit;
    // Sets the margins PrintImage reads; in the same example they are 0.25 at the sides and 3.5
    // above and below.
    Center();
    bool printed = PrintImage(index, picture);
    p = saved;
    ReleaseQueueList();
    return printed ? 0 : 3;
}
