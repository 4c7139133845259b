// System values, system colours and pointers.
#include "platform/pm_internal.h"

using namespace pm;

LONG WinQuerySysValue(HWND hwndDesktop, LONG iSysValue) {
    (void)hwndDesktop;
    switch (iSysValue) {
    case SV_CXSCREEN:
    case SV_CYSCREEN:
    case SV_CXFULLSCREEN:
    case SV_CYFULLSCREEN: {
        LONG cx = 1920, cy = 1080;
        const PMVIEW* v = view;  // read without the lock: a pointer set once at attach
        if (v && v->screenSize) {
            LONG vx, vy;
            if (v->screenSize(&vx, &vy) && vx > 0 && vy > 0) cx = vx, cy = vy;
        }
        if (iSysValue == SV_CXSCREEN || iSysValue == SV_CXFULLSCREEN) return cx;
        return iSysValue == SV_CYSCREEN ? cy : cy - 22;
    }
    case SV_CYTITLEBAR: return 22;
    case SV_CYMENU: return 20;
    case SV_CXSIZEBORDER:
    case SV_CYSIZEBORDER: return 4;
    case SV_CXBORDER:
    case SV_CYBORDER: return 1;
    case SV_CXDLGFRAME:
    case SV_CYDLGFRAME: return 3;
    case SV_CXMINMAXBUTTON:
    case SV_CYMINMAXBUTTON: return 22;
    case SV_CXICON:
    case SV_CYICON: return 32;
    case SV_CXPOINTER:
    case SV_CYPOINTER: return 32;
    case SV_DBLCLKTIME: return 500;
    case SV_CXDBLCLK:
    case SV_CYDBLCLK: return 4;
    case SV_SWAPBUTTON: return 0;
    case SV_ALARM: return 1;
    default: return 0;
    }
}

// The colours the system keeps for its own windows (RGB 0xRRGGBB), index
// SYSCLR_SHADOWHILITEBGND (-50) first. Documented in docs/platform.md.
static const LONG sysColors[41] = {
    0x808080,  // -50 SHADOWHILITEBGND
    0xffffff,  // -49 SHADOWHILITEFGND
    0x808080,  // -48 SHADOWTEXT
    0xffffcc,  // -47 ENTRYFIELD
    0x707070,  // -46 MENUDISABLEDTEXT
    0xffffff,  // -45 MENUHILITE
    0x000080,  // -44 MENUHILITEBGND
    0xf0f0f0,  // -43 PAGEBACKGROUND
    0xc0c0c0,  // -42 FIELDBACKGROUND
    0xffffff,  // -41 BUTTONLIGHT
    0xcccccc,  // -40 BUTTONMIDDLE
    0x808080,  // -39 BUTTONDARK
    0x000000,  // -38 BUTTONDEFAULT
    0x000080,  // -37 TITLEBOTTOM
    0x404040,  // -36 SHADOW
    0xffffff,  // -35 ICONTEXT
    0xcccccc,  // -34 DIALOGBACKGROUND
    0xffffff,  // -33 HILITEFOREGROUND
    0x800000,  // -32 HILITEBACKGROUND
    0x8c8c8c,  // -31 INACTIVETITLETEXTBGND
    0x000080,  // -30 ACTIVETITLETEXTBGND
    0xd4d0c8,  // -29 INACTIVETITLETEXT
    0xffffff,  // -28 ACTIVETITLETEXT
    0x000000,  // -27 OUTPUTTEXT
    0x000000,  // -26 WINDOWSTATICTEXT
    0xaaaaaa,  // -25 SCROLLBAR
    0x008080,  // -24 BACKGROUND
    0x0000aa,  // -23 ACTIVETITLE
    0x808080,  // -22 INACTIVETITLE
    0xcccccc,  // -21 MENU
    0xffffff,  // -20 WINDOW
    0x000000,  // -19 WINDOWFRAME
    0x000000,  // -18 MENUTEXT
    0x000000,  // -17 WINDOWTEXT
    0xffffff,  // -16 TITLETEXT
    0xffff00,  // -15 ACTIVEBORDER
    0xb4b4b4,  // -14 INACTIVEBORDER
    0xe0e0e0,  // -13 APPWORKSPACE
    0xffffe0,  // -12 HELPBACKGROUND
    0x000080,  // -11 HELPTEXT
    0x008000,  // -10 HELPHILITE
};

LONG WinQuerySysColor(HWND hwndDesktop, LONG clr, LONG lReserved) {
    (void)hwndDesktop;
    (void)lReserved;
    if (clr < SYSCLR_SHADOWHILITEBGND || clr > SYSCLR_HELPHILITE) return 0;
    return sysColors[clr - SYSCLR_SHADOWHILITEBGND];
}

// System pointers are their SPTR_* number; loaded pointers count from 0x1000
// (platform/pointers.cpp).
static HPOINTER currentPointer = SPTR_ARROW;

HPOINTER WinQuerySysPointer(HWND hwndDesktop, LONG iptr, BOOL fLoad) {
    (void)hwndDesktop;
    (void)fLoad;
    if (iptr < SPTR_ARROW || iptr > SPTR_PROGRAM) return 0;
    return (HPOINTER)iptr;
}

BOOL WinSetPointer(HWND hwndDesktop, HPOINTER hptrNew) {
    (void)hwndDesktop;
    EnterLayer();
    const PMVIEW* v;
    {
        std::lock_guard<std::mutex> g(pm::lock);
        currentPointer = hptrNew;
        v = view;
    }
    if (v && v->setPointer) v->setPointer(hptrNew);
    return TRUE;
}

HPOINTER WinQueryPointer(HWND hwndDesktop) {
    (void)hwndDesktop;
    std::lock_guard<std::mutex> g(pm::lock);
    return currentPointer;
}

