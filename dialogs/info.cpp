// The Image Information window: the picture's description, the distortion
// and scale of the display, and the history list. Modeless; it lives as
// long as the program and is only shown and hidden.
#include <cstdio>

#include "core/display.h"
#include "core/program.h"
#include "core/settings.h"
#include "dialogs/params.h"
#include "platform/pmhelp.h"
#include "platform/pmwin.h"
#include "resources/pixoran_dlg.h"

void FormatDistortion(char* out, size_t size, int displayW, int displayH, int width, int height) {
    if (!displayW || !displayH || !width || !height) {
        if (size) out[0] = '\0';
        return;
    }
    double r = ((double)displayW * height) / ((double)displayH * width);
    double sx = (double)displayW / width, sy = (double)displayH / height;
    double s = sx > sy ? sx : sy;
    if (r > 0.998 && r < 1.001) snprintf(out, size, " 0.00, %5.2f", s);
    else if (r < 1.0) snprintf(out, size, "%5.2f, %5.2f", 1.0 - 1.0 / r, s);
    else snprintf(out, size, "%5.2f, %5.2f", r - 1.0, s);
}

static void FillInfo(HWND hwnd) {
    WinSetDlgItemText(hwnd, IDC_INFO_FILE, BaseName(imageInfo.fileName));
    WinSetDlgItemText(hwnd, IDC_INFO_FORMAT, imageInfo.formatLine);
    WinSetDlgItemText(hwnd, IDC_INFO_RES, imageInfo.sizeLine);
    WinSetDlgItemText(hwnd, IDC_INFO_DIS, imageInfo.displaySizeLine);
    WinSetDlgItemText(hwnd, IDC_INFO_COLORS, imageInfo.colorsLine);
    WinSetDlgItemText(hwnd, IDC_INFO_COMMENT, imageInfo.noteLine);
    char dist[40];
    FormatDistortion(dist, sizeof dist, displayWidth, displayHeight, image.width, image.height);
    WinSetDlgItemText(hwnd, IDC_INFO_DIST, dist);
}

MRESULT EXPENTRY InfoDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case WM_INITDLG: FillInfo(hwnd); return MRFROMLONG(FALSE);
    case WM_COMMAND:
        // Only Hide acts: the window never ends as a dialog.
        if (SHORT1FROMMP(mp1) == IDC_INFO_HIDE) {
            WinShowWindow(hwnd, FALSE);
            settings.showImageInfo = 0;
            WinSetFocus(HWND_DESKTOP, hwndClient);
        }
        return MRFROMLONG(0);
    case WM_HELP:
        if (hwndHelp) WinSendMsg(hwndHelp, HM_DISPLAY_HELP, MPFROMSHORT(CMD_IMAGE_INFO), MPFROMSHORT(HM_RESOURCEID));
        return MRFROMLONG(0);
    default: return WinDefDlgProc(hwnd, msg, mp1, mp2);
    }
}
