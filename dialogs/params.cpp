// The parameter dialogs: Custom Resizing, Custom Cropping, Reduce Colors,
// and the About box. Their callers read the chosen values from the
// controls after the dialog ends.
#include <cstdio>

#include "core/image.h"
#include "core/program.h"
#include "core/settings.h"
#include "dialogs/params.h"
#include "platform/pmhelp.h"
#include "platform/pmwin.h"
#include "resources/pixoran_dlg.h"

// Fills the spin buttons of the sizing, cropping and color dialogs and ends them with 1 for OK or
// 0 otherwise; the About box ends with 1 on any command. Cropping stores its value in the settings
// itself. The sizing and color dialogs leave theirs in the controls, so a caller has to fetch
// them, as with QuerySpinValue, before it destroys the dialog window. That function returns 0 if
// the control supplies no value.
LONG QuerySpinValue(HWND hwndDlg, ULONG id) {
    LONG value = 0;
    WinSendDlgItemMsg(hwndDlg, id, SPBM_QUERYVALUE, MPFROMP(&value), MPFROM2SHORT(0, SPBQ_DONOTUPDATE));
    return value;
}

// The limits go first because the value is judged against them. SPBM_SETLIMITS takes the upper
// limit before the lower, the reverse of the parameters here.
static void SetSpin(HWND hwndDlg, ULONG id, LONG lo, LONG hi, LONG value) {
    WinSendDlgItemMsg(hwndDlg, id, SPBM_SETLIMITS, MPFROMLONG(hi), MPFROMLONG(lo));
    WinSendDlgItemMsg(hwndDlg, id, SPBM_SETCURRENTVALUE, MPFROMLONG(value), MPVOID);
}

// pattern must consume exactly one long: "%ld%%" with 50 shows "50%".
static void SetNumber(HWND hwndDlg, ULONG id, const char* pattern, long value) {
    char text[32];
    snprintf(text, sizeof text, pattern, value);
    WinSetDlgItemText(hwndDlg, id, text);
}

// The command id of a dialog's menu action serves as its help panel number. The message counts as
// handled even without a help window.
static MRESULT Help(ULONG panel) {
    if (hwndHelp) WinSendMsg(hwndHelp, HM_DISPLAY_HELP, MPFROMSHORT(panel), MPFROMSHORT(HM_RESOURCEID));
    return MRFROMLONG(0);
}

// ---- Custom Resizing

static void InitResize(HWND hwnd) {
    WinSetDlgItemText(hwnd, IDC_RESIZE_FILE, BaseName(currentFile));
    SetNumber(hwnd, IDC_RESIZE_CURHEIGHT, "%ld", image.height);
    SetNumber(hwnd, IDC_RESIZE_CURWIDTH, "%ld", image.width);
    SetSpin(hwnd, IDC_RESIZE_HEIGHT, 5, 2400, image.height);
    SetSpin(hwnd, IDC_RESIZE_WIDTH, 5, 2400, image.width);
    WinSendDlgItemMsg(hwnd, IDC_RESIZE_ASPECT, BM_SETCHECK, MPFROMSHORT(1), MPVOID);
    WinSetDlgItemText(hwnd, IDC_RESIZE_WPERCENT, "100%");
    WinSetDlgItemText(hwnd, IDC_RESIZE_HPERCENT, "100%");
    WinShowWindow(hwnd, TRUE);
}

// With the aspect box checked, the other size follows when a spin ends or a
// field loses the focus; the percentages follow every change.
static void ResizeControl(HWND hwnd, USHORT id, USHORT code) {
    bool tied = SHORT1FROMMR(WinSendDlgItemMsg(hwnd, IDC_RESIZE_ASPECT, BM_QUERYCHECK, MPVOID, MPVOID)) == 1;
    if (tied && (code == SPBN_ENDSPIN || code == SPBN_KILLFOCUS)) {
        if (id == IDC_RESIZE_HEIGHT) {
            LONG h = QuerySpinValue(hwnd, IDC_RESIZE_HEIGHT);
            // Adding 0.999 before the cut rounds fractions up: for a 640 x 480 image, height 100
            // gives 133.33, so 134, while height 240 gives exactly 320. The division needs an
            // image whose sizes are not zero.
            WinSendDlgItemMsg(hwnd, IDC_RESIZE_WIDTH, SPBM_SETCURRENTVALUE,
                              MPFROMLONG((LONG)(h * (double)image.width / image.height + 0.999)), MPVOID);
        } else if (id == IDC_RESIZE_WIDTH) {
            LONG w = QuerySpinValue(hwnd, IDC_RESIZE_WIDTH);
            WinSendDlgItemMsg(hwnd, IDC_RESIZE_HEIGHT, SPBM_SETCURRENTVALUE,
                              MPFROMLONG((LONG)(w * (double)image.height / image.width + 0.999)), MPVOID);
        }
    }
    // Both fields are read after the tie above, so the percentages include a size just calculated.
    // Integer division cuts them: width 134 of 640 shows 20%.
    LONG w = QuerySpinValue(hwnd, IDC_RESIZE_WIDTH), h = QuerySpinValue(hwnd, IDC_RESIZE_HEIGHT);
    SetNumber(hwnd, IDC_RESIZE_HPERCENT, "%ld%%", (long)(100 * h / image.height));
    SetNumber(hwnd, IDC_RESIZE_WPERCENT, "%ld%%", (long)(100 * w / image.width));
}

MRESULT EXPENTRY CustomResizeDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case WM_INITDLG: InitResize(hwnd); return MRFROMLONG(FALSE);
    case WM_CONTROL: ResizeControl(hwnd, SHORT1FROMMP(mp1), SHORT2FROMMP(mp1)); break;
    case WM_COMMAND:
        switch (SHORT1FROMMP(mp1)) {
        case DID_OK: WinDismissDlg(hwnd, 1); return MRFROMLONG(0);
        case DID_CANCEL: WinDismissDlg(hwnd, 0); return MRFROMLONG(0);
        // Answered without reaching WinDefDlgProc, so the dialog stays open with its values.
        case IDC_DONOTHING: return MRFROMLONG(0);
        default: break;
        }
        break;
    case WM_HELP: return Help(CMD_RESIZE);
    default: break;
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

// ---- Custom Cropping

MRESULT EXPENTRY CustomCropDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case WM_INITDLG: SetSpin(hwnd, IDC_SPIN203, 5, 100, settings.customCropValue); return MRFROMLONG(FALSE);
    case WM_COMMAND:
        if (SHORT1FROMMP(mp1) == DID_OK) {
            // The setting changes on OK alone; any other command ends the dialog with 0 and leaves
            // it as it was.
            settings.customCropValue = QuerySpinValue(hwnd, IDC_SPIN203);
            WinDismissDlg(hwnd, 1);
        } else {
            WinDismissDlg(hwnd, 0);
        }
        return MRFROMLONG(0);
    case WM_HELP: return Help(CMD_AUTOCROP);
    default: return WinDefDlgProc(hwnd, msg, mp1, mp2);
    }
}

// ---- Reduce Colors

MRESULT EXPENTRY ReduceColorsDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    // Starts at the upper limit, the image's present color count: an image of 256 colors offers 2
    // to 256 and shows 256.
    case WM_INITDLG: SetSpin(hwnd, IDC_SPIN203, 2, image.colorCount, image.colorCount); return MRFROMLONG(FALSE);
    case WM_COMMAND: WinDismissDlg(hwnd, SHORT1FROMMP(mp1) == DID_OK ? 1 : 0); return MRFROMLONG(0);
    case WM_HELP: return Help(CMD_REDUCE_COLORS);
    default: return WinDefDlgProc(hwnd, msg, mp1, mp2);
    }
}

// ---- About

MRESULT EXPENTRY AboutDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case WM_COMMAND: WinDismissDlg(hwnd, 1); return MRFROMLONG(0);
    default: return WinDefDlgProc(hwnd, msg, mp1, mp2);
    }
}
