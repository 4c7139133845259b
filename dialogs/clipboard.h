// Clipboard exchange: copy the picture as shown, paste a clipboard bitmap
// over it, and paste a clipboard bitmap or a picture file into it at a
// place chosen in the placement dialog.
#pragma once
#include "core/image.h"

void CopyToClipboard();
// paste 1: the clipboard bitmap replaces the picture; 0: it is pasted into
// it. Returns 1 when the working image changed.
int PasteFromClipboard(int paste);
int PasteIntoFromFile();  // 1 when the working image changed

// The placement shared by the paste-into code and dialog 1300, in display
// pixels: the rectangle's lower-left corner relative to the picture's.
struct PasteIntoState {
    double scale;
    int sourceWidth, sourceHeight;
    int rectWidth, rectHeight;
    int x, y;
    POINTL box[2];  // corners drawn in the client; zero when no dialog runs
};
extern PasteIntoState pasteInto;
// Starting scale, rectangle size and centred position for a source of w x h.
void StartPlacement(int w, int h);
MRESULT EXPENTRY PasteIntoDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
