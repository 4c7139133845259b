// The built-in picture shown when no file is loaded or a load fails.
#include <cstring>

#include "core/display.h"
#include "core/image.h"
#include "imageops/colormap.h"

#include "core/internal_image_data.inc"

// Unpacks the built-in 16-colour picture into a fresh buffer, fills in its texts and makes its
// palette current; null means there was no buffer, and the outputs are then untouched.
uchar* LoadInternalImage(uchar* red, uchar* green, uchar* blue, int* width, int* height, int* colorCount) {
    const int w = 320, h = 200;
    uchar* pixels = AllocImageBuffer(w, h, 1);
    if (!pixels) return nullptr;
    *width = w;
    *height = h;
    *colorCount = 16;
    for (int i = 0; i < 16; i++) {
        red[i] = internalColors[i][0];
        green[i] = internalColors[i][1];
        blue[i] = internalColors[i][2];
    }
    // A packed byte holds two pixels, the left one in the high four bits: 0x3A gives 3, then 10.
    for (int k = 0; k < w * h / 2; k++) {
        pixels[2 * k] = internalPacked[k] >> 4;
        pixels[2 * k + 1] = internalPacked[k] & 0x0F;
    }
    SetInfoText(imageInfo.fileName, "Internal Image");
    SetInfoText(imageInfo.formatLine, "%s", "");
    SetInfoText(imageInfo.sizeLine, "%d x %d", w, h);
    // This comes before BuildPalette, which needs the colour arrays and count as they are left
    // here.
    OrderColormap(pixels, red, green, blue, w, h, colorCount);
    currentPalette = BuildPalette(red, green, blue, *colorCount, PaletteNormal);
    return pixels;
}
