// The working image dithered or mapped to the display's system colours, and
// the dither thread that drives the title, the menus and the windows.
#include "core/dither_thread.h"

#include <cstdio>

#include "core/display.h"
#include "core/menus.h"
#include "imageops/dither.h"
#include "platform/pmdos.h"
#include "platform/pmwin.h"
#include "resources/pixoran_dlg.h"

std::atomic<bool> ditherCancel{false};

void DitherToSystemColorsNow() {
    if (!DitherToPalette(image.pixels, image.width, image.height, &image.colormap, systemColors, nullptr,
                         nullptr, nullptr))
        return;
    InstallPalette(&image.colormap, systemColors);
    image.colorCount = 256;
}

// ---- The dither thread

struct DitherTitles {
    HWND dialog;
};

static void ShowDitherProgress(int percent, void* context) {
    const DitherTitles* t = (const DitherTitles*)context;
    char text[40];
    snprintf(text, sizeof text, "FS Dither %d%% done.", percent);
    WinSetWindowText(hwndFrame, text);
    if (t->dialog) WinSetWindowText(t->dialog, text);
}

void DitherToSystemColors(ULONG dialog) {
    HAB hab = WinInitialize(0);
    HMQ hmq = WinCreateMsgQueue(hab, 0);
    char title[201] = "";
    WinQueryWindowText(hwndFrame, sizeof title, title);

    // The starter has switched the menus to their dithering state.
    bool openWasVisible = false;
    if (!dialog && hwndOpen && WinIsWindowVisible(hwndOpen)) {
        openWasVisible = true;
        WinShowWindow(hwndOpen, FALSE);
    }

    DitherTitles titles = {dialog};
    bool done = DitherToPalette(image.pixels, image.width, image.height, &image.colormap, systemColors,
                                ShowDitherProgress, &titles, &ditherCancel);
    // A cancelled or failed dither leaves the colour map alone, so that the
    // image is never paired with a palette it was not mapped to.
    if (done) {
        InstallPalette(&image.colormap, systemColors);
        image.colorCount = 256;
    }
    WinSetWindowText(hwndFrame, title);

    // The main thread rebuilds the display and gives the menus back.
    if (dialog) {
        if (done) WinSendMsg(dialog, UM_DITHER_DONE, MPVOID, MPVOID);
    } else {
        WinSendMsg(hwndClient, UM_DITHER_FINISHED, MPFROMLONG(openWasVisible), MPVOID);
    }
    ditherCancel.store(false);
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
}

void FinishDither(bool showOpenDialog) {
    if (programClosing) return;
    GpiResetPS(hpsClient, GRES_ALL);
    currentPalette = BuildPalette(image.colormap.red, image.colormap.green, image.colormap.blue,
                                  image.colorCount, PaletteRestoreThenBuild);
    if (showOpenDialog) WinShowWindow(hwndOpen, TRUE);
    pictureInUse = false;
    RebuildDisplay();
    SetMenuState(DitherOff);
}

void CancelDitherThread(TID tid) {
    ditherCancel.store(true);
    DosWaitThread(&tid, DCWW_WAIT);
    ditherCancel.store(false);
}


void MapToSystemColors() {
    MapToPalette(image.pixels, image.width, image.height, &image.colormap, &image.colorCount, systemColors);
}
