// Internal state of the graphics layer shared by gpi*.cpp, palette*.cpp,
// clipboard*.cpp and the view: the objects behind the handles, the
// palette device and the hooks through which the view shows surfaces and
// serves the clipboard and the file dialog. Not for use above platform/.
#pragma once
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>
#include "platform/pmclip.h"
#include "platform/pmgpi.h"
#include "platform/pmstddlg.h"
#include "platform/view.h"

namespace gpi {

// Guards every graphics object and the device. Never held while the window
// model or the view is called.
extern std::recursive_mutex lock;
typedef std::lock_guard<std::recursive_mutex> Guard;

struct Palette {
    std::vector<uint32_t> colors;  // 0x00RRGGBB
    ULONG options = 0;             // LCOL_*
};

struct Bitmap {
    LONG cx = 0, cy = 0;
    int bits = 8;                   // 1, 4, 8 or 24
    LONG stride = 0;                // bytes per row, a multiple of 4
    uint8_t* data = nullptr;        // rows bottom first
    std::vector<uint32_t> table;    // colours of the indices (bits <= 8)
    HPAL pal = 0;                   // palette selected when it was made: the indices are its own
    HPS selectedIn = 0;
};

// What a window DC draws into. Values below 0x100 are indices into the
// palette the window realizes (logical colours); 0x100 | slot is a device
// slot drawn with an absolute colour or through the default palette.
#define SURF_DEVICE 0x100
struct Surface {
    HWND hwnd = 0;
    LONG cx = 0, cy = 0;
    std::vector<uint16_t> px;      // rows bottom first
    bool realized = false;         // map holds the slots of the realized palette
    uint8_t map[256] = {};         // logical index -> device slot
    uint32_t drawColors[256] = {}; // colours of the palette last drawn with (shown until realized)
    uint64_t serial = 0;           // bumped on every change
};

struct DC {
    LONG type = OD_MEMORY;
    HWND hwnd = 0;                 // window DCs
    std::vector<std::string> fields;  // DEVOPENSTRUC strings (index 2 unused)
    std::vector<uint8_t> drivData;
    DEVOPENSTRUC dop{};
    LONG pageCx = 0, pageCy = 0, dpiX = 96, dpiY = 96;
    bool inDoc = false;
    std::string docName;
    std::vector<uint32_t> page;     // current page, rows bottom first
    std::vector<std::vector<uint32_t>> pages;  // finished pages, rows top first
    HPS ps = 0;
};

struct PS {
    HDC hdc = 0;
    ULONG options = PU_PELS;
    SIZEL size{0, 0};
    HPAL pal = 0;
    HBITMAP bmp = 0;
    LINEBUNDLE line{};
    POINTL pos{0, 0};
    bool cached = false;   // from WinGetPS / WinBeginPaint
    HWND cachedFor = 0;
};

PS* FindPS(HPS h);
DC* FindDC(HDC h);
Bitmap* FindBitmap(HBITMAP h);
Palette* FindPalette(HPAL h);
Surface* FindSurface(HWND hwnd);
void DeselectPaletteEverywhere(HPAL h);

// ---- The palette device (palette.cpp)
struct Device {
    uint32_t hw[256];            // the device palette as it is now
    uint32_t defaults[256];      // the fixed real colours
    bool reserved[256];          // slots held by the reserved system colours
    int reservedCount = 0;
    bool ready = false;
};
Device& Dev();  // lock held; set up on first use
// The colours index i shows in a surface right now.
uint32_t SurfaceColor(const Surface& s, uint16_t v);
// Nearest colour (squared distance, lowest index on a tie); exact first.
int Nearest(const uint32_t* colors, int n, uint32_t rgb);
int NearestDeviceSlot(uint32_t rgb);  // lock held

// ---- Surfaces for the view (any thread)
// Copies the window's surface as 0x00RRGGBB, top row first. FALSE when the
// window has never been drawn on.
BOOL SnapshotWindow(HWND hwnd, std::vector<uint32_t>& rgb, LONG* cx, LONG* cy, uint64_t* serial);
// Called (any thread, no lock held) whenever a surface changed: drawing,
// realization, a device palette change. Installed by WinSetView.
void SetRepaintHook(PFNREPAINT fn);
void NotifyRepaint(HWND hwnd);      // no lock held; hwnd 0: every surface
std::vector<HWND> SurfaceWindows();

// ---- Bitmap helpers for the clipboard
// A bitmap's pixels as 0x00RRGGBB, top row first.
BOOL BitmapToRGB(HBITMAP hbm, std::vector<uint32_t>& rgb, LONG* cx, LONG* cy);
// A bitmap from raw rows (bottom first, padded) with its colour table.
HBITMAP MakeBitmap(LONG cx, LONG cy, int bits, const uint8_t* rows, const uint32_t* table, int tableSize);

// ---- The desktop clipboard (served by the view; null hooks: private clipboard)
typedef struct _CLIPHOOKS {
    // Puts the bitmap (and palette, may be 0) on the desktop clipboard.
    void (*publish)(HBITMAP hbm, HPAL hpal);
    // When another program owns the desktop clipboard: makes a bitmap of
    // its image (0 when it holds none) and returns TRUE; FALSE when the
    // clipboard still holds what we published.
    BOOL (*fetch)(HBITMAP* phbm);
} CLIPHOOKS;
void SetClipboardHooks(const CLIPHOOKS* hooks);  // installed by WinSetView

// ---- The file dialog (served by the view)
void SetFileDialogHook(PFNFILEDLG fn);  // installed by WinSetView

}  // namespace gpi
