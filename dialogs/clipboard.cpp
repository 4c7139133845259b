// Clipboard exchange with CF_BITMAP and CF_PALETTE, and the paste-into
// placement: a dotted XOR box over the picture moved and scaled from the
// keyboard, then the source written into a 24-bit copy of the picture that
// is reduced to 256 colours again.
#include "dialogs/clipboard.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "core/display.h"
#include "core/load.h"
#include "core/program.h"
#include "core/selection.h"
#include "core/settings.h"
#include "formats/formats.h"
#include "imageops/colormap.h"
#include "imageops/dither.h"
#include "imageops/quantize.h"
#include "imageops/transform.h"
#include "platform/pmclip.h"
#include "platform/pmdos.h"
#include "platform/pmgpi.h"
#include "platform/pmstddlg.h"
#include "platform/pmwin.h"
#include "resources/pixoran_dlg.h"

// Copies the displayed picture to the clipboard and brings pictures in from the clipboard or a
// file, to replace the working image or to be pasted over it. An incoming picture becomes a Source
// with its own colour map; PlaceAndPaste seeds pasteInto through StartPlacement, runs the dialog
// and lets Compose merge the two. pasteInto counts in displayed pixels and is shared by the
// dialog, which moves the box, and Compose, which converts it back to image pixels. StartPlacement
// has to run before the dialog, which draws the box from the position and size it finds.
PasteIntoState pasteInto;

namespace {

// A header and 256 colour table entries.
struct BitmapTable {
    BITMAPINFOHEADER2 header;
    RGB2 colors[256];
    // The cast relies on the colour entries following the header without a gap, as the API
    // expects; the size assertion below guards that layout.
    PBITMAPINFO2 Info() { return (PBITMAPINFO2)this; }
};
static_assert(sizeof(BitmapTable) == 1088, "header plus 256 entries");

// Picture pixels with their own colour map; rows bottom row first.
struct Source {
    uchar* pixels;
    int width, height;
    Colormap map;
};

void Pointer(bool wait) { WinSetPointer(HWND_DESKTOP, wait ? hptrWait : hptrArrow); }

// Rows are padded to 32-bit boundaries: 10 pixels of 8 bits give (80 + 31) / 32 * 4 = 12 bytes.
int Stride(int width, int bits) { return (bits * width + 31) / 32 * 4; }

void ClipboardError(const char* text) {
    WinMessageBox(HWND_DESKTOP, hwndFrame, text, "Clipboard Error", 0, MB_OK | MB_ERROR);
}

// A memory device context with a presentation space of w x h pels.
bool OpenMemoryPS(int w, int h, HDC* hdc, HPS* hps, bool report) {
    *hps = NULLHANDLE;
    *hdc = DevOpenDC(habMain, OD_MEMORY, "*", 0, nullptr, NULLHANDLE);
    if (!*hdc && report) ShowError("DevOpenDC error in clipboard");
    SIZEL size = {w, h};
    if (*hdc) *hps = GpiCreatePS(habMain, *hdc, &size, PU_PELS | GPIA_ASSOC);
    if (!*hps && report) ShowError("GpiCreatePS error in clipboard");
    // On failure one of the handles may still be live, so callers run CloseMemoryPS whatever this
    // returns.
    return *hdc && *hps;
}

void CloseMemoryPS(HDC hdc, HPS hps) {
    if (hps) {
        // The space is detached from its device context before either of them is destroyed.
        GpiAssociate(hps, NULLHANDLE);
        GpiDestroyPS(hps);
    }
    if (hdc) DevCloseDC(hdc);
}

}  // namespace

void CopyToClipboard() {
    ULONG answer = WinMessageBox(HWND_DESKTOP, hwndFrame,
                                 "Should I copy this image's palette into the clipboard?  Other apps might not be "
                                 "able to read it and the image colors will distort.",
                                 "Pixoran Clipboard", 0, MB_YESNO | MB_ICONQUESTION);
    bool withPalette = answer == MBID_YES;
    Pointer(true);
    // The copy has the displayed size, or the image's own size when no displayed size is set.
    int w = displayWidth > 0 ? displayWidth : image.width, h = displayHeight > 0 ? displayHeight : image.height;
    HDC hdc;
    HPS hps;
    OpenMemoryPS(w, h, &hdc, &hps, true);
    uchar* scaled = NearestScale(image.pixels, image.width, image.height, w, h);
    // The bitmap's colours: the picture's own, or the system colours the
    // scaled copy is mapped to.
    Colormap map = image.colormap;
    int count = image.colorCount;
    // map and count go in by pointer along with the pixels, so that the table filled below
    // describes the remapped pixels and not the original ones.
    if (!withPalette) MapToPalette(scaled, Stride(w, 8), h, &map, &count, systemColors);
    BitmapTable table = {};
    BITMAPINFOHEADER2 header = {};
    header.cbFix = sizeof header;
    header.cx = w;
    header.cy = h;
    header.cPlanes = 1;
    header.cBitCount = 8;
    header.cbImage = (ULONG)Stride(w, 8) * h;
    header.cclrUsed = count;
    table.header = header;
    for (int i = 0; i < count; i++) {
        RGB2* e = &table.colors[i];
        e->bBlue = map.blue[i];
        e->bGreen = map.green[i];
        e->bRed = map.red[i];
    }
    if (withPalette && hps) GpiSelectPalette(hps, currentPalette);
    HBITMAP hbm = NULLHANDLE;
    if (hps) hbm = GpiCreateBitmap(hps, &header, CBM_INIT, scaled, table.Info());
    // GPI reports a failure as HBM_ERROR, which is not null; folding it into NULLHANDLE leaves one
    // value to test for below.
    if (hbm == HBM_ERROR) hbm = NULLHANDLE;
    FreeImageBuffer(scaled);
    if (!hbm) ShowError("ClipBoard bitmap creation error");
    // currentPalette is shared with the rest of the program, so it is taken out of the space
    // before the space is destroyed.
    if (withPalette && hps) GpiSelectPalette(hps, NULLHANDLE);
    CloseMemoryPS(hdc, hps);

    if (hbm && WinOpenClipbrd(habMain)) {
        // Once the clipboard accepts the handle it owns the bitmap; a refused one still belongs to
        // this function and is deleted. The palette below follows the same rule.
        if (!WinSetClipbrdData(habMain, (ULONG)hbm, CF_BITMAP, CFI_HANDLE)) {
            ShowError("Couldn't place bitmap into clipboard");
            GpiDeleteBitmap(hbm);
        }
        if (withPalette) {
            ULONG entries[256];
            // Entries are packed as 0x00RRGGBB: red 255, green 128, blue 0 gives 0xFF8000.
            // image.colormap matches the bitmap's table here because the remapping is skipped when
            // the palette goes along.
            for (int i = 0; i < count; i++)
                entries[i] = (ULONG)image.colormap.red[i] << 16 | (ULONG)image.colormap.green[i] << 8 |
                             image.colormap.blue[i];
            HPAL hpal = GpiCreatePalette(habMain, LCOL_PURECOLOR, LCOLF_CONSECRGB, count, entries);
            if (!hpal || hpal == PAL_ERROR || !WinSetClipbrdData(habMain, (ULONG)hpal, CF_PALETTE, CFI_HANDLE)) {
                ShowError("Couldn't place palette into clipboard");
                if (hpal && hpal != PAL_ERROR) GpiDeletePalette(hpal);
            }
        }
        WinCloseClipbrd(habMain);
    } else {
        if (hbm) GpiDeleteBitmap(hbm);
        ClipboardError("Problem opening Clipboard");
    }
    Pointer(false);
}

namespace {

// The clipboard bitmap's rows and colours, read while the clipboard is open.
struct ClipBits {
    BITMAPINFOHEADER2 header;
    BitmapTable table;
    // Allocated by ReadBitmap, which frees it again when reading fails; after a success DecodeBits
    // frees it.
    uchar* data;
    size_t size;
    int depth, decodeCount;
    Colormap map;
};

// Reads the bitmap's rows, in its own depth, into bits. False (with a
// message) when they cannot be had.
bool ReadBitmap(HBITMAP hbm, ClipBits* bits) {
    BITMAPINFOHEADER2* h = &bits->header;
    h->cbFix = sizeof *h;
    if (!GpiQueryBitmapInfoHeader(hbm, h) || h->cx < 1 || h->cy < 1 || !ImageSizeAllowed(h->cx, h->cy)) {
        ShowError("ClipBoard bitmap can't be read");
        return false;
    }
    // Planes and bits fold into one depth: 4 planes of 1 bit count as 4 bits per pixel.
    bits->depth = h->cPlanes * h->cBitCount;
    if (bits->depth != 1 && bits->depth != 4 && bits->depth != 8 && bits->depth != 24) {
        ShowError("ClipBoard bitmap of %d bits per pixel can't be read", bits->depth);
        return false;
    }
    bits->decodeCount = bits->depth == 1 ? 2 : bits->depth == 4 ? 16 : bits->depth == 8 ? 256 : 0;
    // Sized by the bitmap's own planes, which is never less than the single-plane rows asked for
    // below: 33 pixels in 4 planes of 1 bit take 4 * 8 = 32 bytes a row, but packed at 4 bits only
    // 20.
    bits->size = (size_t)h->cPlanes * h->cy * Stride(h->cx, h->cBitCount);
    bits->data = new (std::nothrow) uchar[bits->size];
    if (!bits->data) {
        ShowError("Not enough memory for the ClipBoard bitmap");
        return false;
    }
    HDC hdc;
    HPS hps;
    bool ok = OpenMemoryPS(h->cx, h->cy, &hdc, &hps, true);
    if (ok) {
        // The request asks for one plane at the full depth. GpiQueryBitmapBits delivers the rows
        // in that format and fills the colour table behind the header, which ChooseColors reads
        // later.
        bits->table.header = *h;
        bits->table.header.cbFix = sizeof *h;
        bits->table.header.cBitCount = (USHORT)bits->depth;
        bits->table.header.cPlanes = 1;
        ok = GpiSetBitmap(hps, hbm) != HBM_ERROR &&
             GpiQueryBitmapBits(hps, 0, h->cy, bits->data, bits->table.Info()) == (LONG)h->cy;
        // The clipboard still owns the bitmap, so it is deselected before the memory space goes
        // away.
        GpiSetBitmap(hps, NULLHANDLE);
    }
    CloseMemoryPS(hdc, hps);
    if (!ok) {
        ShowError("ClipBoard bitmap can't be read");
        delete[] bits->data;
        bits->data = nullptr;
    }
    return ok;
}

// The colour map: the clipboard palette unless the user declines it, else
// the bitmap's own colour table.
void ChooseColors(HPAL hpal, ClipBits* bits) {
    // Starting from the working image's map gives a defined colour to entries that neither source
    // below fills.
    bits->map = image.colormap;
    if (hpal && WinMessageBox(HWND_DESKTOP, hwndFrame, "A palette was found, should I use it?", "Pixoran Clipboard",
                              0, MB_YESNO) != MBID_NO) {
        ULONG entries[256] = {};
        LONG n = GpiQueryPaletteInfo(hpal, NULLHANDLE, 0, 0, 256, entries);
        // A count of 0 or an error value below it copies nothing, and the upper bound keeps the
        // loop inside entries.
        for (LONG i = 0; i < n && i < 256; i++) {
            bits->map.red[i] = (uchar)(entries[i] >> 16);
            bits->map.green[i] = (uchar)(entries[i] >> 8);
            bits->map.blue[i] = (uchar)entries[i];
        }
        return;
    }
    if (!bits->decodeCount) return;
    // A cclrUsed of 0 means a full table, and a count above the depth's limit is cut to it: at 8
    // bits, 16 copies 16 entries and 300 copies 256.
    int n = bits->header.cclrUsed && (int)bits->header.cclrUsed < bits->decodeCount ? (int)bits->header.cclrUsed
                                                                                       : bits->decodeCount;
    for (int i = 0; i < n; i++) {
        const RGB2& e = bits->table.colors[i];
        bits->map.red[i] = e.bRed;
        bits->map.green[i] = e.bGreen;
        bits->map.blue[i] = e.bBlue;
    }
}

// Opens the clipboard and takes its bitmap. False when there is none.
bool TakeClipboard(ClipBits* bits) {
    memset(bits, 0, sizeof *bits);
    HBITMAP hbm = WinOpenClipbrd(habMain) ? (HBITMAP)WinQueryClipbrdData(habMain, CF_BITMAP) : NULLHANDLE;
    if (!hbm) {
        ClipboardError("No Bitmap in the Clipboard");
        WinCloseClipbrd(habMain);
        return false;
    }
    HPAL hpal = (HPAL)WinQueryClipbrdData(habMain, CF_PALETTE);
    Pointer(true);
    bool ok = ReadBitmap(hbm, bits);
    if (ok) ChooseColors(hpal, bits);
    // Handles taken from the clipboard may be used only while it is open, so rows and colours have
    // been copied out by now.
    WinCloseClipbrd(habMain);
    return ok;
}

// Decodes the bitmap into 8-bit pixels with their colour map.
bool DecodeBits(ClipBits* bits, Source* src) {
    src->width = bits->header.cx;
    src->height = bits->header.cy;
    src->map = bits->map;
    FormatResult result;
    src->pixels = readBMPBits(bits->header.ulCompression, bits->depth, bits->data, bits->size, bits->decodeCount,
                              src->width, src->height, src->map.red, src->map.green, src->map.blue,
                              settings.quantizeQuality, result);
    ShowResult(result);
    // The raw rows go whether or not decoding worked; null src->pixels is the sign of failure.
    delete[] bits->data;
    bits->data = nullptr;
    return src->pixels != nullptr;
}

// Call this only after the image's pixels, size, map and colour count are set: OrderColormap takes
// them together, and the palette is built from the map and count it leaves behind.
void NewPalette() {
    OrderColormap(image.pixels, image.colormap.red, image.colormap.green, image.colormap.blue, image.width,
                  image.height, &image.colorCount);
    currentPalette = BuildPalette(image.colormap.red, image.colormap.green, image.colormap.blue, image.colorCount,
                                  PaletteNormal);
}

// ---- Placement

void ComputeRectSize() {
    PasteIntoState& p = pasteInto;
    // The source's size as displayed: with an 800-wide image shown 400 wide, a 200-wide source at
    // scale 1.0 gets a box of 200 * 1.0 * 400 / 800 = 100.
    p.rectWidth = (int)(p.sourceWidth * p.scale * displayWidth / image.width);
    p.rectHeight = (int)(p.sourceHeight * p.scale * displayHeight / image.height);
}

void LimitPosition() {
    PasteIntoState& p = pasteInto;
    // The upper limits come first so that the lower ones win: a box wider than the display gets a
    // negative x here and ends at 0.
    if (p.x > displayWidth - p.rectWidth) p.x = displayWidth - p.rectWidth;
    if (p.y > displayHeight - p.rectHeight) p.y = displayHeight - p.rectHeight;
    if (p.x < 0) p.x = 0;
    if (p.y < 0) p.y = 0;
}

// Toggles the box: under the XOR mix set by SetSelectionAttrs a second call with the same corners
// erases it, so the corners must not change between the two calls.
void DrawBox() {
    GpiSetCurrentPosition(hpsClient, &pasteInto.box[0]);
    GpiBox(hpsClient, DRO_OUTLINE, &pasteInto.box[1], 0, 0);
}

void PlaceBox(LONG offX, LONG offY) {
    pasteInto.box[0] = {offX + pasteInto.x, offY + pasteInto.y};
    pasteInto.box[1] = {offX + pasteInto.x + pasteInto.rectWidth, offY + pasteInto.y + pasteInto.rectHeight};
}

void ClientOffset(LONG* offX, LONG* offY) {
    RECTL r = {};
    WinQueryWindowRect(hwndClient, &r);
    ComputeDisplayOffset(r.xRight - r.xLeft, r.yTop - r.yBottom, offX, offY);
}

// One keyboard command of the dialog; false when it is not one of them.
bool MovePlacement(USHORT id) {
    PasteIntoState& p = pasteInto;
    switch (id) {
    case CMD_PLACE_RIGHT: p.x += 1; break;
    case CMD_PLACE_LEFT: p.x -= 1; break;
    // Down lowers y because Presentation Manager puts the origin at the bottom left.
    case CMD_PLACE_DOWN: p.y -= 1; break;
    case CMD_PLACE_UP: p.y += 1; break;
    case CMD_PLACE_RIGHT5: p.x += 5; break;
    case CMD_PLACE_LEFT5: p.x -= 5; break;
    case CMD_PLACE_DOWN5: p.y -= 5; break;
    case CMD_PLACE_UP5: p.y += 5; break;
    case CMD_PLACE_GROW:
        p.scale += 0.01;
        ComputeRectSize();
        if (p.rectWidth > displayWidth || p.rectHeight > displayHeight) {
            // Growth past either side of the display is taken back, scale included, so the box
            // keeps the source's proportions instead of being clipped.
            p.scale -= 0.01;
            ComputeRectSize();
        }
        break;
    case CMD_PLACE_SHRINK:
        p.scale -= 0.01;
        // The floor keeps the scale positive. A small source can still round to a box of 0, which
        // Compose raises to 1 pixel.
        if (p.scale < 0.01) p.scale = 0.01;
        ComputeRectSize();
        break;
    default: return false;
    }
    // Size changes need this as well as moves, since growing can push the box over the right or
    // top edge.
    LimitPosition();
    return true;
}

// Runs dialog 1300; true for OK.
bool RunPlacement() {
    Pointer(false);
    HWND dlg = WinLoadDlg(HWND_DESKTOP, hwndFrame, PasteIntoDlgProc, NULLHANDLE, DLG_PASTEINTO, nullptr);
    if (!dlg) return false;
    // The result is the value PasteIntoDlgProc gives to WinDismissDlg, 1 for OK and 0 for cancel.
    // Dismissing only hides the window, hence the destroy below.
    ULONG result = WinProcessDlg(dlg);
    WinDestroyWindow(dlg);
    return result == 1;
}

// Writes src at the placed rectangle into a 24-bit copy of base (through
// baseMap) and reduces the result into the working image. False, with the
// working image unchanged, when memory is short.
bool Compose(const uchar* base, const Colormap* baseMap, Source* src) {
    int W = image.width, H = image.height;
    uchar* rgb = AllocImageBuffer(W, H, 3);
    if (!rgb) {
        ShowError("Not enough memory to paste into the image");
        return false;
    }
    for (size_t k = 0, n = (size_t)W * H; k < n; k++) {
        uchar i = base[k];
        rgb[3 * k] = baseMap->red[i];
        rgb[3 * k + 1] = baseMap->green[i];
        rgb[3 * k + 2] = baseMap->blue[i];
    }
    const PasteIntoState& p = pasteInto;
    // From displayed back to image pixels: with an 800-wide image shown 400 wide, a box 100 wide
    // at x 50 becomes 200 wide at 100.
    int rw = (int)((double)p.rectWidth * W / displayWidth), rh = (int)((double)p.rectHeight * H / displayHeight);
    int px = (int)((double)p.x * W / displayWidth), py = (int)((double)p.y * H / displayHeight);
    if (rw < 1) rw = 1;
    if (rh < 1) rh = 1;
    if (rw != src->width || rh != src->height) {
        // The scratch copy takes whatever ResizeImage writes to the info, so the working image's
        // own texts stay as they are.
        ImageInfo scratch = imageInfo;
        if (const char* failure = ResizeImage(&src->pixels, &src->width, &src->height, rw, rh, &scratch))
            ShowError("%s", failure);
    }
    // The loops go by the size src really has, not rw and rh, because a failed resize shows its
    // message and carries on. The H and W tests cut off what would pass the top or right edge.
    for (int i = 0; i < src->height && py + i < H; i++) {
        const uchar* row = src->pixels + (size_t)i * src->width;
        uchar* out = rgb + ((size_t)(py + i) * W + px) * 3;
        for (int j = 0; j < src->width && px + j < W; j++) {
            out[3 * j] = src->map.red[row[j]];
            out[3 * j + 1] = src->map.green[row[j]];
            out[3 * j + 2] = src->map.blue[row[j]];
        }
    }
    // Quantizing gets a copy of the map and local sizes, so a failure can return without having
    // touched the working image.
    Colormap map = image.colormap;
    uchar* pixels = nullptr;
    int w = W, h = H;
    int failed = QuantizeColors(rgb, W, H, map.red, map.green, map.blue, &w, &h, &pixels,
                                ReaderQuantMethod(QUANT_NOTBAD, settings.quantizeQuality));
    FreeImageBuffer(rgb);
    if (failed || !pixels) return false;
    // base is this same buffer when PlaceAndPaste calls, so it can be freed only now that the
    // result exists.
    FreeImageBuffer(image.pixels);
    image.pixels = pixels;
    image.width = w;
    image.height = h;
    image.colormap = map;
    image.colorCount = 256;
    NewPalette();
    return true;
}

// The placement of src over the working image and, on OK, the pasted
// picture. src is released.
int PlaceAndPaste(Source* src) {
    StartPlacement(src->width, src->height);
    bool ok = RunPlacement();
    if (ok) {
        Pointer(true);
        ok = Compose(image.pixels, &image.colormap, src);
        Pointer(false);
    }
    // Freed through src because Compose may have swapped the buffer while resizing; a cancelled
    // placement comes through here too.
    FreeImageBuffer(src->pixels);
    src->pixels = nullptr;
    return ok ? 1 : 0;
}

}  // namespace

void StartPlacement(int w, int h) {
    PasteIntoState& p = pasteInto;
    p.sourceWidth = w;
    p.sourceHeight = h;
    p.scale = 1.0;
    // A source larger than the image on either side shrinks by the tighter ratio: 800 x 300 over a
    // 400 x 300 image gives 0.5 and 1.0, so the scale is 0.5.
    if (image.width < w || image.height < h) {
        double sx = (double)image.width / w, sy = (double)image.height / h;
        p.scale = sx < sy ? sx : sy;
    }
    // The size comes before the position, since centring and limiting both use it.
    ComputeRectSize();
    p.x = displayWidth / 2 - p.rectWidth / 2;
    p.y = displayHeight / 2 - p.rectHeight / 2;
    LimitPosition();
}

int PasteFromClipboard(int paste) {
    ClipBits bits;
    if (!TakeClipboard(&bits)) {
        Pointer(false);
        return 0;
    }
    Source src = {};
    bool decoded = DecodeBits(&bits, &src);
    Pointer(false);
    if (!decoded) return 0;
    // Zero places the picture over the working image, and PlaceAndPaste releases the source.
    // Otherwise it replaces the working image, which takes over src.pixels, so nothing is freed at
    // the end.
    if (!paste) return PlaceAndPaste(&src);
    FreeImageBuffer(image.pixels);
    image.pixels = src.pixels;
    image.width = src.width;
    image.height = src.height;
    image.colormap = src.map;
    image.colorCount = 256;
    NewPalette();
    snprintf(currentFile, sizeof currentFile, "%s", "ClipBoard Image");
    SetStatus(PROGRAM_TITLE " - ClipBoard Image");
    ClearHistory();
    SetInfoText(imageInfo.fileName, "%s", "ClipBoard Image");
    SetInfoText(imageInfo.sizeLine, "%d x %d", image.width, image.height);
    SetInfoText(imageInfo.formatLine, "%s", "ClipBoard Pasted");
    return 1;
}

// The file is loaded through the load path into the working image, then
// taken out as the source; the working image is put back at once, so the
// window never shows pixels and sizes that do not belong together.
int PasteIntoFromFile() {
    FILEDLG fd = {};
    fd.cbSize = sizeof fd;
    fd.fl = FDS_CENTER | FDS_OPEN_DIALOG;
    fd.pszTitle = (PSZ) "Pixoran Paste Into From a File";
    snprintf(fd.szFullFile, sizeof fd.szFullFile, "%s", "*.*");
    if (!WinFileDlg(HWND_DESKTOP, hwndFrame, &fd) || fd.lReturn != DID_OK) return 0;
    size_t length = strlen(fd.szFullFile);
    // The length must leave room for the terminating zero, which the memcpy below copies along.
    if (length >= sizeof currentFile) {
        ShowError("The file name %s is too long", fd.szFullFile);
        return 0;
    }
    Pointer(true);
    // Decoded as the load thread decodes, into storage of its own: the
    // working image, its texts and the palette are not touched.
    LoadedPicture* picture = new LoadedPicture();
    memcpy(picture->path, fd.szFullFile, length + 1);
    loadPending = 1;  // as for any load
    DecodePicture(picture);
    Source src = {picture->image.pixels, picture->image.width, picture->image.height, picture->image.colormap};
    bool failed = picture->failed;
    // src owns the pixels from here on; clearing the pointer keeps DiscardPicture from releasing
    // them.
    picture->image.pixels = nullptr;
    DiscardPicture(picture);
    if (currentFile[0]) ShowFileTitle(currentFile);
    else SetStatus(PROGRAM_TITLE);
    if (failed || !src.pixels) {
        // The load path has shown why the file could not be read.
        FreeImageBuffer(src.pixels);
        Pointer(false);
        return 0;
    }
    int changed = PlaceAndPaste(&src);
    Pointer(false);
    return changed;
}

MRESULT EXPENTRY PasteIntoDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    // Static because they must last from one message to the next: the offset is taken once at
    // WM_INITDLG and reused for each move.
    static HACCEL keys;
    static LONG offX, offY;
    switch (msg) {
    case WM_INITDLG: {
        keys = WinLoadAccelTable(habMain, NULLHANDLE, ACCEL_PASTEINTO);
        WinSetAccelTable(habMain, keys, hwnd);
        // The order matters: PlaceBox needs the offset, and DrawBox needs both the corners and the
        // XOR line style.
        ClientOffset(&offX, &offY);
        SetSelectionAttrs();
        PlaceBox(offX, offY);
        DrawBox();
        return 0;
    }
    case WM_COMMAND: {
        USHORT id = SHORT1FROMMP(mp1);
        if (id == DID_OK || id == DID_CANCEL) {
            WinDismissDlg(hwnd, id == DID_OK ? 1 : 0);
            // The table is detached from the dialog before it is destroyed, so the window is not
            // left with a dead handle.
            WinSetAccelTable(habMain, NULLHANDLE, hwnd);
            if (keys) WinDestroyAccelTable(keys);
            keys = NULLHANDLE;
            memset(pasteInto.box, 0, sizeof pasteInto.box);
            return 0;
        }
        if (MovePlacement(id)) {
            // The first call erases the box at its old corners; only then may PlaceBox change them
            // for the second call to draw.
            DrawBox();
            PlaceBox(offX, offY);
            DrawBox();
        }
        return 0;  // the +10 % key of the table and anything else: nothing
    }
    case WM_CLOSE:
        // Closing is turned into a cancel command, so that the cleanup above is the one way out of
        // the dialog.
        WinPostMsg(hwnd, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPVOID);
        return 0;
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}
