// The colour manipulations dialog. Adjustments start from the reference
// colours (the colour map when the dialog opened or after the last colour
// operation): Test recomputes the colour map from them and the shifts,
// selects a new palette into the main window and realizes it, which
// recolours the picture on screen without a bitmap rebuild.
#include "dialogs/colour.h"

#include <cmath>
#include <cstring>
#include <string>

#include "core/display.h"
#include "core/dither_thread.h"
#include "core/program.h"
#include "dialogs/params.h"
#include "dialogs/snapshot.h"
#include "imageops/colormap.h"
#include "imageops/dither.h"
#include "platform/dlgitems.h"
#include "platform/pmdos.h"
#include "platform/pmgpi.h"
#include "platform/pmhelp.h"
#include "platform/pmwin.h"
#include "resources/pixoran_dlg.h"

bool colorDynamic;

namespace {

const char kDialogTitle[] = "Pixoran Color Manipulations";

uchar refRed[256], refGreen[256], refBlue[256];
double refHue[256], refSat[256], refValue[256];

HWND colorDialog;      // the open dialog, 0 when none is open
TID ditherThread;      // the FS dither started here, 0 when none runs
TID finishedDither;    // a dither that has reported its end but not been waited for
bool cancelling;       // Cancel Dither is stopping the thread
char savedFrameTitle[201];
std::string snapshot;  // DOS path of the snapshot file, empty when there is none
HACCEL keys;

// ---- Controls

enum ShiftKind { ShiftRGB, ShiftHue, ShiftPercent };
const LONG kShiftLimit[] = {255, 360, 100};
const LONG kArmCentre[] = {51, 50, 50};

struct Coupling {
    USHORT slider, spin;
    ShiftKind kind;
};
const Coupling kCouplings[] = {
    {IDC_CLR_RED, IDC_CLR_REDSPIN, ShiftRGB},      {IDC_CLR_GREEN, IDC_CLR_GREENSPIN, ShiftRGB},
    {IDC_CLR_BLUE, IDC_CLR_BLUESPIN, ShiftRGB},    {IDC_CLR_BRIGHT, IDC_CLR_BRIGHTSPIN, ShiftRGB},
    {IDC_CLR_HUE, IDC_CLR_HUESPIN, ShiftHue},      {IDC_CLR_SAT, IDC_CLR_SATSPIN, ShiftPercent},
    {IDC_CLR_VALUE, IDC_CLR_VALUESPIN, ShiftPercent},
};

const USHORT kRgbControls[] = {IDC_CLR_REDSPIN,  IDC_CLR_GREENSPIN,  IDC_CLR_BLUESPIN,
                               IDC_CLR_RED,      IDC_CLR_GREEN,      IDC_CLR_BLUE,
                               IDC_CLR_REDLABEL, IDC_CLR_GREENLABEL, IDC_CLR_BLUELABEL};
const USHORT kHsvControls[] = {IDC_CLR_HUE,       IDC_CLR_HUESPIN,    IDC_CLR_HUELABEL,
                               IDC_CLR_SAT,       IDC_CLR_SATSPIN,    IDC_CLR_SATLABEL,
                               IDC_CLR_VALUE,     IDC_CLR_VALUESPIN,  IDC_CLR_VALUELABEL};
// What a running dither must not be able to start: disabled, or hidden.
const USHORT kDisabledWhileDithering[] = {IDC_CLR_FSDITHER, IDC_CLR_DISTANCE, IDC_CLR_TEST,
                                          DID_OK,           DID_CANCEL,       IDC_CLR_DYNAMIC};
const USHORT kHiddenWhileDithering[] = {IDC_CLR_GREY, IDC_CLR_BWDITHER, IDC_CLR_REDUCE};

void Show(HWND hwnd, USHORT id, bool on) { WinShowWindow(WinWindowFromID(hwnd, id), on); }
void SetSpinValue(HWND hwnd, USHORT id, LONG v) {
    WinSendDlgItemMsg(hwnd, id, SPBM_SETCURRENTVALUE, MPFROMLONG(v), MPVOID);
}
void SetArm(HWND hwnd, USHORT id, LONG pos) {
    WinSendDlgItemMsg(hwnd, id, SLM_SETSLIDERINFO, MPFROM2SHORT(SMA_SLIDERARMPOSITION, SMA_INCREMENTVALUE),
                      MPFROMLONG(pos));
}
LONG QueryArm(HWND hwnd, USHORT id) {
    return (LONG)LONGFROMMR(WinSendDlgItemMsg(hwnd, id, SLM_QUERYSLIDERINFO,
                                              MPFROM2SHORT(SMA_SLIDERARMPOSITION, SMA_INCREMENTVALUE), MPVOID));
}
void WaitPointer(bool wait) { WinSetPointer(HWND_DESKTOP, wait ? hptrWait : hptrArrow); }

int Clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }
double Limit(double v, double lo, double hi) { return v < lo ? lo : v > hi ? hi : v; }
int Count() { return Clamp(image.colorCount, 1, 256); }

// ---- Reference colours

void ComputeReferenceHsv(int n) {
    for (int i = 0; i < n; i++) RgbToHsv(refRed[i], refGreen[i], refBlue[i], &refHue[i], &refSat[i], &refValue[i]);
}

void TakeReference(int hsvCount) {
    memcpy(refRed, image.colormap.red, 256);
    memcpy(refGreen, image.colormap.green, 256);
    memcpy(refBlue, image.colormap.blue, 256);
    ComputeReferenceHsv(hsvCount);
}

// ---- Test

void ShiftRgb(LONG bright, LONG dr, LONG dg, LONG db) {
    for (int i = 0; i < Count(); i++) {
        image.colormap.red[i] = (uchar)Clamp(refRed[i] + (int)(bright + dr), 0, 255);
        image.colormap.green[i] = (uchar)Clamp(refGreen[i] + (int)(bright + dg), 0, 255);
        image.colormap.blue[i] = (uchar)Clamp(refBlue[i] + (int)(bright + db), 0, 255);
    }
}

void ShiftHsv(LONG bright, LONG dh, LONG ds, LONG dv) {
    for (int i = 0; i < Count(); i++) {
        // Hues stop at the ends of the circle; they do not wrap round.
        double h = Limit(refHue[i] + dh, 0, 360);
        double s = Limit(100 * refSat[i] + ds, 0, 100) / 100;
        double v = Limit(100 * refValue[i] + dv, 0, 100) / 100;
        uchar r, g, b;
        HsvToRgb(h, s, v, &r, &g, &b);
        image.colormap.red[i] = (uchar)Clamp(r + (int)bright, 0, 255);
        image.colormap.green[i] = (uchar)Clamp(g + (int)bright, 0, 255);
        image.colormap.blue[i] = (uchar)Clamp(b + (int)bright, 0, 255);
    }
}

// A new palette for the colour map, selected into the main window and
// realized there: the picture takes the new colours at once.
void ShowNewColors(HWND hwnd) {
    currentPalette = BuildPalette(image.colormap.red, image.colormap.green, image.colormap.blue, Count(),
                                  PaletteNormal);
    if (currentPalette) {
        HPAL old = GpiSelectPalette(hpsClient, currentPalette);
        if (old && old != PAL_ERROR && old != currentPalette) GpiDeletePalette(old);
    }
    if (colorDynamic) {
        WinSendMsg(hwndClient, UM_REALIZE, MPVOID, MPVOID);
        return;
    }
    HWND focus = WinQueryFocus(HWND_DESKTOP);
    WinSetFocus(HWND_DESKTOP, hwndClient);
    WinSendMsg(hwndClient, UM_REALIZE, MPVOID, MPVOID);
    WinSetFocus(HWND_DESKTOP, focus && WinQueryWindow(focus, QW_PARENT) == hwnd ? focus : hwnd);
}

void ApplyTest(HWND hwnd) {
    LONG bright = QuerySpinValue(hwnd, IDC_CLR_BRIGHTSPIN);
    if (Checked(hwnd, IDC_CLR_RGB))
        ShiftRgb(bright, QuerySpinValue(hwnd, IDC_CLR_REDSPIN), QuerySpinValue(hwnd, IDC_CLR_GREENSPIN),
                 QuerySpinValue(hwnd, IDC_CLR_BLUESPIN));
    else
        ShiftHsv(bright, QuerySpinValue(hwnd, IDC_CLR_HUESPIN), QuerySpinValue(hwnd, IDC_CLR_SATSPIN),
                 QuerySpinValue(hwnd, IDC_CLR_VALUESPIN));
    ShowNewColors(hwnd);
}

// All shifts back to 0 (the arms to their centres, so that they keep
// mirroring the shifts) and Test.
void Reset(HWND hwnd) {
    for (const Coupling& c : kCouplings) {
        SetSpinValue(hwnd, c.spin, 0);
        SetArm(hwnd, c.slider, kArmCentre[c.kind]);
    }
    ApplyTest(hwnd);
}

// ---- Sliders and spin buttons

void ArmMoved(HWND hwnd, const Coupling& c, LONG arm) {
    SetSpinValue(hwnd, c.spin, ShiftOfArm(c.kind, arm));
    if (colorDynamic) ApplyTest(hwnd);
}

void SpinEnded(HWND hwnd, const Coupling& c) {
    LONG v = QuerySpinValue(hwnd, c.spin);
    if (v < -kShiftLimit[c.kind] || v > kShiftLimit[c.kind]) v = 0;
    SetSpinValue(hwnd, c.spin, v);
    SetArm(hwnd, c.slider, ArmOfShift(c.kind, v));
    if (colorDynamic) ApplyTest(hwnd);
}

void ShowMode(HWND hwnd) {
    bool rgb = Checked(hwnd, IDC_CLR_RGB);
    for (USHORT id : kRgbControls) Show(hwnd, id, rgb);
    for (USHORT id : kHsvControls) Show(hwnd, id, !rgb);
}

void Control(HWND hwnd, USHORT id, USHORT code, MPARAM mp2) {
    if (id == IDC_CLR_DYNAMIC) {
        colorDynamic = Checked(hwnd, IDC_CLR_DYNAMIC);
        return;
    }
    if ((id == IDC_CLR_RGB || id == IDC_CLR_HSV) && code == BN_CLICKED) {
        ShowMode(hwnd);
        return;
    }
    if (id == IDC_CLR_LOWPRIORITY && code == BN_CLICKED) {
        if (ditherThread)
            DosSetPriority(PRTYS_THREAD, Checked(hwnd, id) ? PRTYC_IDLETIME : PRTYC_REGULAR, 0, ditherThread);
        return;
    }
    for (const Coupling& c : kCouplings) {
        if (id == c.slider && code == SLN_SLIDERTRACK) ArmMoved(hwnd, c, (LONG)LONGFROMMP(mp2));
        else if (id == c.slider && code == SLN_KILLFOCUS) ArmMoved(hwnd, c, QueryArm(hwnd, c.slider));
        else if (id == c.spin && (code == SPBN_ENDSPIN || code == SPBN_KILLFOCUS)) SpinEnded(hwnd, c);
    }
}

// ---- Colour operations: each works with "Dynamic " off and ends with the
// result as the new reference and all shifts at 0.

void BeginOperation() { colorDynamic = false; }

void EndOperation(HWND hwnd) {
    HWND focus = WinQueryFocus(HWND_DESKTOP);
    WinSetFocus(HWND_DESKTOP, hwndClient);
    Reset(hwnd);
    WinSetFocus(HWND_DESKTOP, focus && WinQueryWindow(focus, QW_PARENT) == hwnd ? focus : hwnd);
    colorDynamic = Checked(hwnd, IDC_CLR_DYNAMIC);
}

void Grayscale(HWND hwnd) {
    BeginOperation();
    for (int i = 0; i < Count(); i++) {
        uchar grey = (uchar)((11 * refRed[i] + 16 * refGreen[i] + 5 * refBlue[i]) >> 5);
        refRed[i] = refGreen[i] = refBlue[i] = grey;
        image.colormap.red[i] = image.colormap.green[i] = image.colormap.blue[i] = grey;
    }
    ComputeReferenceHsv(Count());
    EndOperation(hwnd);
}

void BlackAndWhite(HWND hwnd) {
    BeginOperation();
    if (const char* failure = DitherBW(image.pixels, image.width, image.height, refRed, refGreen, refBlue,
                                       &image.colorCount))
        ShowError("%s", failure);
    ComputeReferenceHsv(Count());
    RebuildDisplay();
    EndOperation(hwnd);
}

void Reduce(HWND hwnd) {
    BeginOperation();
    HWND dlg = WinLoadDlg(HWND_DESKTOP, hwnd, ReduceColorsDlgProc, NULLHANDLE, DLG_REDUCECOLORS, nullptr);
    ULONG ok = dlg ? WinProcessDlg(dlg) : 0;
    LONG n = dlg ? QuerySpinValue(dlg, IDC_SPIN203) : 0;
    if (dlg) WinDestroyWindow(dlg);
    if (!ok) {
        colorDynamic = Checked(hwnd, IDC_CLR_DYNAMIC);
        return;
    }
    WaitPointer(true);
    ApplyTest(hwnd);
    // A typed count outside 2..colours would leave pixels beyond the map.
    n = Clamp((int)n, 2, Count() > 2 ? Count() : 2);
    ReduceColors(image.pixels, image.colormap.red, image.colormap.green, image.colormap.blue, image.width,
                 image.height, &image.colorCount, (int)n);
    TakeReference(Count());
    RebuildDisplay();
    WaitPointer(false);
    EndOperation(hwnd);
}

void DistanceMethod(HWND hwnd) {
    BeginOperation();
    WaitPointer(true);
    ApplyTest(hwnd);
    MapToSystemColors();
    TakeReference(256);
    WaitPointer(false);
    EndOperation(hwnd);
    RebuildDisplay();
}

// ---- Floyd-Steinberg dither on its own thread

void ShowDitherControls(HWND hwnd, bool dithering) {
    for (USHORT id : kDisabledWhileDithering) WinEnableControl(hwnd, id, !dithering);
    for (USHORT id : kHiddenWhileDithering) Show(hwnd, id, !dithering);
    Show(hwnd, IDC_CLR_CANCELDITHER, dithering);
    Show(hwnd, IDC_CLR_LOWPRIORITY, dithering);
    if (dithering) SetCheck(hwnd, IDC_CLR_LOWPRIORITY, true);
}

void ReapFinishedDither() {
    if (!finishedDither) return;
    DosWaitThread(&finishedDither, DCWW_WAIT);
    finishedDither = 0;
}

// Stops the dither at its next row and waits for its end, so that nothing
// writes to the picture afterwards.
void StopDither() {
    if (!ditherThread) return;
    cancelling = true;
    CancelDitherThread(ditherThread);
    cancelling = false;
    ditherThread = 0;
    pictureInUse = false;
}

void StartDither(HWND hwnd) {
    ULONG answer = WinMessageBox(HWND_DESKTOP, hwnd, "Dithering Takes a Loooong Time, Go Ahead?", "Duh?", 0,
                                 MB_YESNO | MB_ICONQUESTION);
    if (answer != MBID_YES) return;
    ReapFinishedDither();
    // The title is kept before the thread writes its progress into it, and
    // the main window is hidden before a pixel changes.
    WinQueryWindowText(hwndFrame, sizeof savedFrameTitle, savedFrameTitle);
    colorDynamic = false;
    WinShowWindow(hwndFrame, FALSE);
    ShowDitherControls(hwnd, true);
    // The thread writes the pixels: picture commands are refused meanwhile.
    pictureInUse = true;
    TID tid = 0;
    if (DosCreateThread(&tid, DitherToSystemColors, (ULONG)hwnd, 0, 8192) != NO_ERROR) {
        pictureInUse = false;
        ShowDitherControls(hwnd, false);
        WinShowWindow(hwndFrame, TRUE);
        colorDynamic = Checked(hwnd, IDC_CLR_DYNAMIC);
        return;
    }
    ditherThread = tid;
    DosSetPriority(PRTYS_THREAD, PRTYC_IDLETIME, 0, tid);
}

// Message 1020: the thread has put the system colours into the colour map.
void DitherDone(HWND hwnd) {
    if (cancelling || !ditherThread) return;
    pictureInUse = false;
    TakeReference(Count());
    finishedDither = ditherThread;  // it is still returning from this message
    ditherThread = 0;
    ShowDitherControls(hwnd, false);
    WinShowWindow(hwndFrame, TRUE);
    WinSetWindowText(hwnd, kDialogTitle);
    WinSetActiveWindow(HWND_DESKTOP, hwndFrame);
    WinSetFocus(HWND_DESKTOP, hwndClient);
    Reset(hwnd);
    RebuildDisplay();
    WinSetActiveWindow(HWND_DESKTOP, hwnd);
    colorDynamic = Checked(hwnd, IDC_CLR_DYNAMIC);
}

void CancelDither(HWND hwnd) {
    if (!ditherThread) return;
    StopDither();
    ReadSnapshot(snapshot, &image);
    TakeReference(256);
    ShowDitherControls(hwnd, false);
    WinSetWindowText(hwndFrame, savedFrameTitle);
    WinShowWindow(hwndFrame, TRUE);
    WinSetWindowText(hwnd, kDialogTitle);
    Reset(hwnd);
    RebuildDisplay();
    colorDynamic = Checked(hwnd, IDC_CLR_DYNAMIC);
}

// ---- Start and end

void SetSpin(HWND hwnd, USHORT id, LONG limit) {
    WinSendDlgItemMsg(hwnd, id, SPBM_SETLIMITS, MPFROMLONG(limit), MPFROMLONG(-limit));
    SetSpinValue(hwnd, id, 0);
}

void Init(HWND hwnd) {
    colorDialog = hwnd;
    ditherThread = 0;
    cancelling = false;
    keys = WinLoadAccelTable(habMain, NULLHANDLE, ACCEL_COLORDLG);
    if (keys) WinSetAccelTable(habMain, keys, hwnd);
    SetCheck(hwnd, IDC_CLR_DYNAMIC, colorDynamic);
    SetCheck(hwnd, IDC_CLR_RGB, true);
    ShowMode(hwnd);
    for (const Coupling& c : kCouplings) {
        SetSpin(hwnd, c.spin, kShiftLimit[c.kind]);
        SetArm(hwnd, c.slider, kArmCentre[c.kind]);
    }
    HPOINTER icon = WinLoadPointer(HWND_DESKTOP, NULLHANDLE, PTR_COLORDLG);
    if (icon) WinSendMsg(hwnd, WM_SETICON, MPFROMLONG(icon), MPVOID);
    TakeReference(256);
}

void DropKeys(HWND hwnd) {
    if (!keys) return;
    WinSetAccelTable(habMain, NULLHANDLE, hwnd);
    WinDestroyAccelTable(keys);
    keys = 0;
}

void MakeItSo(HWND hwnd) {
    RemoveSnapshot(&snapshot);
    ApplyTest(hwnd);
    DropKeys(hwnd);
    WinDismissDlg(hwnd, 1);
}

void ForgetIt(HWND hwnd) {
    ReadSnapshot(snapshot, &image);
    RemoveSnapshot(&snapshot);
    DropKeys(hwnd);
    WinDismissDlg(hwnd, 0);
}

void Destroyed(HWND hwnd) {
    StopDither();
    ReapFinishedDither();
    RemoveSnapshot(&snapshot);
    DropKeys(hwnd);
    colorDialog = 0;
}

void MinMax(HWND hwnd, const SWP* swp) {
    if (swp->fl & SWP_MINIMIZE) {
        Show(hwnd, DID_OK, false);
        WinShowWindow(hwndFrame, FALSE);
    } else if (swp->fl & SWP_RESTORE) {
        Show(hwnd, DID_OK, true);
        if (!ditherThread) {
            WinShowWindow(hwndFrame, TRUE);
            // The main window shown again comes up on top of the screen;
            // activating it first makes the dialog's activation a change
            // that raises the dialog above it.
            WinSetActiveWindow(HWND_DESKTOP, hwndFrame);
        }
        WinSetActiveWindow(HWND_DESKTOP, hwnd);
    }
}

void Command(HWND hwnd, USHORT id) {
    // While the dither runs only its own controls act on the picture; Esc
    // and the system menu's Close (Forget It) wait for its end too.
    if (ditherThread && id != IDC_CLR_CANCELDITHER) return;
    switch (id) {
    case IDC_CLR_TEST: ApplyTest(hwnd); break;
    case DID_OK: MakeItSo(hwnd); break;
    case DID_CANCEL: ForgetIt(hwnd); break;
    case IDC_CLR_GREY: Grayscale(hwnd); break;
    case IDC_CLR_REDUCE: Reduce(hwnd); break;
    case IDC_CLR_BWDITHER: BlackAndWhite(hwnd); break;
    case IDC_CLR_DISTANCE: DistanceMethod(hwnd); break;
    case IDC_CLR_FSDITHER: StartDither(hwnd); break;
    case IDC_CLR_CANCELDITHER: CancelDither(hwnd); break;
    default: break;  // "do nothing" takes Enter
    }
}

}  // namespace

// ---- Conversions

void RgbToHsv(uchar r, uchar g, uchar b, double* h, double* s, double* v) {
    double R = r / 255.0, G = g / 255.0, B = b / 255.0;
    double max = R > G ? (R > B ? R : B) : (G > B ? G : B);
    double min = R < G ? (R < B ? R : B) : (G < B ? G : B);
    double delta = max - min;
    *v = max;
    *s = max != 0 ? delta / max : 0;
    if (*s == 0) {
        *h = -1;
        return;
    }
    double rc = (max - R) / delta, gc = (max - G) / delta, bc = (max - B) / delta;
    double hue;
    if (R == max) hue = bc - gc;
    else if (G == max) hue = 2 + rc - bc;
    else hue = 4 + gc - rc;
    hue *= 60;
    if (hue < 0) hue += 360;
    *h = hue;
}

void HsvToRgb(double h, double s, double v, uchar* r, uchar* g, uchar* b) {
    double R = v, G = v, B = v;
    if (s != 0) {
        if (h == 360) h = 0;
        h /= 60;
        int i = (int)floor(h);
        double f = h - i;
        double p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
        switch (i) {
        case 1: R = q, G = v, B = p; break;
        case 2: R = p, G = v, B = t; break;
        case 3: R = p, G = q, B = v; break;
        case 4: R = t, G = p, B = v; break;
        case 5: R = v, G = p, B = q; break;
        default: R = v, G = t, B = p; break;  // 0 and anything else
        }
    }
    *r = (uchar)floor(R * 255 + 0.5);
    *g = (uchar)floor(G * 255 + 0.5);
    *b = (uchar)floor(B * 255 + 0.5);
}

LONG ShiftOfArm(int kind, LONG arm) {
    switch (kind) {
    case ShiftRGB: return (arm - 51) * 5;
    case ShiftHue: {
        LONG d = arm - 50;
        return d >= 0 ? (LONG)(d * 7.2 + 0.999) : (LONG)(d * 7.2 - 0.999);
    }
    default: return (arm - 50) * 2;
    }
}

LONG ArmOfShift(int kind, LONG shift) {
    switch (kind) {
    case ShiftRGB: return (shift + 255) * 103 / 510;
    case ShiftHue: return (shift + 360) * 100 / 720;
    default: return (shift + 100) / 2;
    }
}

// ---- The dialog

MRESULT EXPENTRY ColorDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case WM_INITDLG: Init(hwnd); return MRFROMLONG(FALSE);
    case WM_CONTROL: Control(hwnd, SHORT1FROMMP(mp1), SHORT2FROMMP(mp1), mp2); return MRFROMLONG(0);
    case WM_COMMAND: Command(hwnd, SHORT1FROMMP(mp1)); return MRFROMLONG(0);
    case UM_DITHER_DONE: DitherDone(hwnd); return MRFROMLONG(0);
    case WM_MINMAXFRAME: MinMax(hwnd, (const SWP*)PVOIDFROMMP(mp1)); return MRFROMLONG(FALSE);
    case WM_REALIZEPALETTE: return MRFROMLONG(0);
    case WM_HELP:
        if (hwndHelp) WinSendMsg(hwndHelp, HM_DISPLAY_HELP, MPFROMSHORT(CMD_COLOR_CENTER), MPFROMSHORT(HM_RESOURCEID));
        return MRFROMLONG(0);
    case WM_DESTROY: Destroyed(hwnd); break;
    default: break;
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

ULONG RunColorDialog() {
    // The snapshot comes first: without it Forget It could not undo anything.
    if (!WriteSnapshot(image, &snapshot)) return 0;
    HWND dlg = WinLoadDlg(HWND_DESKTOP, hwndFrame, ColorDlgProc, NULLHANDLE, DLG_COLORS, nullptr);
    ULONG result = dlg ? WinProcessDlg(dlg) : 0;
    if (dlg) WinDestroyWindow(dlg);
    RemoveSnapshot(&snapshot);
    return result == 1 ? 1 : 0;
}

void CloseColorDialog() {
    if (!colorDialog) return;
    StopDither();
    RemoveSnapshot(&snapshot);
}
