// The working image under the selection rectangle: cropping, auto-cropping
// and the zoom copy.
#include "core/selection.h"

#include <cstring>

#include "core/display.h"
#include "imageops/autocrop.h"
#include "imageops/transform.h"
#include "platform/pmwin.h"

// Cuts the working image to the selection and keeps one full copy so that a zoom can be undone.
// Both crops take the picture's offset and displayed size from SelectionGeometry, because the
// selection is drawn over the displayed picture and not in image pixels; they replace the image's
// buffer and size through the pointers they are given. ZoomIn copies before it crops, and ZoomOut
// hands the copy's buffer back to the image. A non-null zoomCopy.pixels marks that a copy is held.
void SelectionGeometry(int* offX, int* offY, int* displayW, int* displayH) {
    *displayW = displayWidth;
    *displayH = displayHeight;
    RECTL rc;
    if (hwndClient && WinQueryWindowRect(hwndClient, &rc)) {
        *offX = DisplayOffset(rc.xRight - rc.xLeft, displayWidth);
        *offY = DisplayOffset(rc.yTop - rc.yBottom, displayHeight);
    } else {
        *offX = displayOffsetX;
        *offY = displayOffsetY;
    }
}

void CropToSelection() {
    int offX, offY, dw, dh;
    SelectionGeometry(&offX, &offY, &dw, &dh);
    if (const char* failure = CropToRect(&image.pixels, &image.width, &image.height, &selection, offX, offY, dw, dh))
        ShowError("%s", failure);
}

void AutoCropImage(int method) {
    int offX, offY, dw, dh;
    SelectionGeometry(&offX, &offY, &dw, &dh);
    if (const char* failure =
            AutoCropSampled(&image.pixels, &image.width, &image.height, method, &selection, offX, offY, dw, dh))
        ShowError("%s", failure);
}

// The whole picture as it was before zooming in.
static struct {
    uchar* pixels;
    int width, height;
} zoomCopy;

bool HaveZoomCopy() { return zoomCopy.pixels != nullptr; }

bool ZoomIn() {
    // One level only: a second zoom would overwrite the pointer to the first copy and leak it.
    if (zoomCopy.pixels || !image.pixels) return false;
    if (!selection.xLeft && !selection.yBottom && !selection.xRight && !selection.yTop) return false;
    uchar* copy = AllocImageBuffer(image.width, image.height, 1);
    if (!copy) {
        ShowError("%s", CropMemoryMessage);
        return false;
    }
    memcpy(copy, image.pixels, (size_t)image.width * (size_t)image.height);
    zoomCopy.pixels = copy;
    zoomCopy.width = image.width;
    zoomCopy.height = image.height;
    CropToSelection();
    return true;
}

bool ZoomOut() {
    if (!zoomCopy.pixels) return false;
    // The present buffer is freed before the copy's pointer takes its place. Clearing
    // zoomCopy.pixels below then keeps DropZoomCopy from freeing pixels the image now owns.
    if (image.pixels) FreeImageBuffer(image.pixels);
    image.pixels = zoomCopy.pixels;
    image.width = zoomCopy.width;
    image.height = zoomCopy.height;
    zoomCopy.pixels = nullptr;
    return true;
}

void DropZoomCopy() {
    if (zoomCopy.pixels) FreeImageBuffer(zoomCopy.pixels);
    zoomCopy.pixels = nullptr;
}

// The client's line style for the selection box: white dots, drawn by XOR
// so that drawing the box again takes it away.
void SetSelectionAttrs() {
    LINEBUNDLE lb = {};
    lb.lColor = CLR_WHITE;
    lb.usMixMode = FM_XOR;
    lb.lGeomWidth = 6;
    lb.usType = LINETYPE_DOT;
    // The LBB_ flags select which bundle fields take effect; a field set above without its flag
    // would be ignored.
    GpiSetAttrs(hpsClient, PRIM_LINE, LBB_COLOR | LBB_MIX_MODE | LBB_GEOM_WIDTH | LBB_TYPE, 0, &lb);
}
