// Drawing targets shared by the graphics sources: what a presentation space
// draws into and how colours become the values stored there.
#pragma once
#include "platform/gpi_internal.h"

namespace gpi {

enum TargetKind { T_NONE, T_SURFACE, T_BITMAP, T_PAGE };
struct Target {
    TargetKind kind = T_NONE;
    LONG cx = 0, cy = 0;
    PS* ps = nullptr;
    Surface* s = nullptr;
    Bitmap* b = nullptr;
    DC* dc = nullptr;
    HPAL hpal = 0;
    Palette* pal = nullptr;
};

extern std::map<HBITMAP, Bitmap*> bitmaps;
extern LHANDLE nextBitmap;

Target TargetOf(PS* ps);       // lock held
void SyncSurface(HPS hps);     // no lock held: sizes a window surface to its window
uint32_t BitmapGet(const Bitmap* b, LONG x, LONG y);
void BitmapSet(Bitmap* b, LONG x, LONG y, uint32_t v);
uint32_t Read(const Target& t, LONG x, LONG y);
void Write(Target& t, LONG x, LONG y, uint32_t v);
uint32_t ValueRGB(const Target& t, uint32_t v);          // colour of a stored value
uint32_t ValueOfRGB(const Target& t, uint32_t rgb);      // stored value of an absolute colour
uint32_t ValueOfLogical(const Target& t, int index, uint32_t rgb);
uint32_t ValueOfColor(const Target& t, LONG clr);        // CLR_* or palette index
uint32_t InvertMask(const Target& t);
uint32_t XorValue(const Target& t, uint32_t old, uint32_t v);
void Plot(Target& t, LONG x, LONG y, uint32_t v, LONG mix);
HDC NewWindowDC(HWND hwnd);

}  // namespace gpi
