// Graphics: presentation spaces, device contexts, bitmaps, palettes, the
// real colours of the device, lines and boxes, bit-block transfer, window
// painting. Signatures and constants follow the OS/2 PM API.
//
// The screen is a 256-colour palette device (docs/view.md): bitmaps created
// while a palette is selected hold indices into it, drawing puts those
// indices into the window's surface, and the user sees the surface through
// the palette last realized for the window. Every call may be made from
// any thread; the view is told to repaint afterwards.
#pragma once
#include "platform/os2def.h"

typedef LHANDLE HMF;
typedef LONG FIXED;
#define MAKEFIXED(intpart, fractpart) ((FIXED)(((intpart) << 16) + (fractpart)))

// ---- Return values
#define GPI_ERROR 0L
#define GPI_OK 1L
#define GPI_ALTERROR (-1L)
#define GPI_HITS 2L
#define DEV_ERROR 0L
#define DEV_OK 1L
#define DEV_PROB_LIMIT 2L
#define DEV_BAD_PARAMETERS 3L
#define DEV_WARNING 4L
#define DEVESC_ERROR (-1L)
#define DEVESC_NOTIMPLEMENTED 0L

// ---- Device contexts
#define OD_QUEUED 2L
#define OD_DIRECT 5L
#define OD_INFO 6L
#define OD_METAFILE 7L
#define OD_MEMORY 8L
#define OD_METAFILE_NOQUERY 9L

typedef struct _DRIVDATA {
    LONG cb;               // size of the whole structure
    LONG lVersion;
    CHAR szDeviceName[32];
    CHAR abGeneralData[1];
} DRIVDATA, *PDRIVDATA;

typedef PSZ* PDEVOPENDATA;  // an array of the DEVOPENSTRUC fields, in order
typedef struct _DEVOPENSTRUC {
    PSZ pszLogAddress;       // queue name
    PSZ pszDriverName;       // "PSCRIPT"
    PDRIVDATA pdriv;         // job properties
    PSZ pszDataType;         // "PM_Q_STD"
    PSZ pszComment;
    PSZ pszQueueProcName;
    PSZ pszQueueProcParams;
    PSZ pszSpoolerParams;
    PSZ pszNetworkParams;
} DEVOPENSTRUC, *PDEVOPENSTRUC;

HDC DevOpenDC(HAB hab, LONG lType, PCSZ pszToken, LONG lCount, PDEVOPENDATA pdopData, HDC hdcComp);
HMF DevCloseDC(HDC hdc);  // DEV_OK, or DEV_ERROR for a bad handle
HDC WinOpenWindowDC(HWND hwnd);
HDC GpiQueryDevice(HPS hps);

// Device capabilities (DevQueryCaps)
#define CAPS_FAMILY 0L
#define CAPS_IO_CAPS 1L
#define CAPS_TECHNOLOGY 2L
#define CAPS_DRIVER_VERSION 3L
#define CAPS_HEIGHT 4L             // pels
#define CAPS_WIDTH 5L
#define CAPS_HEIGHT_IN_CHARS 6L
#define CAPS_WIDTH_IN_CHARS 7L
#define CAPS_VERTICAL_RESOLUTION 8L    // pels per metre
#define CAPS_HORIZONTAL_RESOLUTION 9L
#define CAPS_COLOR_PLANES 12L
#define CAPS_COLOR_BITCOUNT 13L
#define CAPS_COLOR_TABLE_SUPPORT 14L
#define CAPS_COLORS 18L
#define CAPS_PHYS_COLORS 24L
#define CAPS_ADDITIONAL_GRAPHICS 28L
#define CAPS_COLOR_INDEX 33L
#define CAPS_GRAPHICS_CHAR_WIDTH 34L
#define CAPS_GRAPHICS_CHAR_HEIGHT 35L
#define CAPS_HORIZONTAL_FONT_RES 36L
#define CAPS_VERTICAL_FONT_RES 37L
#define CAPS_DEVICE_FONTS 38L
#define CAPS_PHYS_COLORS_LAST 39L
#define CAPS_TECH_RASTER_DISPLAY 2L
#define CAPS_TECH_RASTER_PRINTER 3L
#define CAPS_TECH_RASTER_CAMERA 4L
#define CAPS_TECH_POSTSCRIPT 5L
#define CAPS_PALETTE_MANAGER 0x00000400L
BOOL DevQueryCaps(HDC hdc, LONG lStart, LONG lCount, PLONG alArray);

// Escapes (DevEscape)
#define DEVESC_QUERYESCSUPPORT 0L
#define DEVESC_GETSCALINGFACTOR 1L
#define DEVESC_STARTDOC 8150L
#define DEVESC_ENDDOC 8151L
#define DEVESC_NEXTBAND 8152L
#define DEVESC_ABORTDOC 8153L
#define DEVESC_NEWFRAME 16300L
#define DEVESC_DRAFTMODE 16301L
#define DEVESC_FLUSHOUTPUT 16302L
LONG DevEscape(HDC hdc, LONG lCode, LONG lInCount, PBYTE pbInData, PLONG plOutCount, PBYTE pbOutData);

// Job properties (DevPostDeviceModes)
#define DPDM_POSTJOBPROP 0L
#define DPDM_CHANGEPROP 1L
#define DPDM_QUERYJOBPROP 2L
#define DPDM_NONE (-1L)  // the user cancelled
LONG DevPostDeviceModes(HAB hab, PDRIVDATA pdrivDriverData, PCSZ pszDriverName, PCSZ pszDeviceName, PCSZ pszName,
                        ULONG flOptions);

// The spooler side of printer device contexts. Pages drawn on an OD_QUEUED
// context are rasters of 0x00RRGGBB values, top row first; DEVESC_NEWFRAME
// ends a page and DEVESC_ENDDOC hands the document to `spool`. `pageInfo`
// gives the page of a queue in pels and its resolution in pels per inch
// (without it: 8.5 x 11 inches at 300 pels per inch). `deviceModes` serves
// DevPostDeviceModes. Any hook may be null.
typedef struct _PMPRINTPAGE {
    const ULONG* rgb;
    LONG cx;
    LONG cy;
} PMPRINTPAGE;
typedef struct _PMPRINTHOOKS {
    BOOL (*pageInfo)(const DEVOPENSTRUC* dop, LONG* cxPels, LONG* cyPels, LONG* dpiX, LONG* dpiY);
    BOOL (*spool)(const DEVOPENSTRUC* dop, PCSZ docName, const PMPRINTPAGE* pages, ULONG count, LONG dpiX,
                  LONG dpiY);
    LONG (*deviceModes)(HAB hab, PDRIVDATA pdriv, PCSZ driver, PCSZ device, PCSZ name, ULONG options);
} PMPRINTHOOKS;
void DevSetPrintHooks(const PMPRINTHOOKS* hooks);  // null removes them

// ---- Presentation spaces
#define PU_ARBITRARY 0x0004L
#define PU_PELS 0x0008L
#define PU_LOMETRIC 0x000CL
#define PU_HIMETRIC 0x0010L
#define PU_LOENGLISH 0x0014L
#define PU_HIENGLISH 0x0018L
#define PU_TWIPS 0x001CL
#define GPIF_DEFAULT 0L
#define GPIF_SHORT 0x0100L
#define GPIF_LONG 0x0200L
#define GPIT_NORMAL 0L
#define GPIT_MICRO 0x1000L
#define GPIA_NOASSOC 0L
#define GPIA_ASSOC 0x4000L
HPS GpiCreatePS(HAB hab, HDC hdc, PSIZEL psizlSize, ULONG flOptions);
BOOL GpiAssociate(HPS hps, HDC hdc);  // hdc NULLHANDLE disassociates
BOOL GpiDestroyPS(HPS hps);
#define GRES_ATTRS 0x0001L
#define GRES_SEGMENTS 0x0002L
#define GRES_ALL 0x0004L
BOOL GpiResetPS(HPS hps, ULONG flOptions);
ULONG GpiQueryPS(HPS hps, PSIZEL psizlSize);  // the PU_* | GPIF_* | GPIT_* options; GPI_ERROR on failure
HPS WinGetPS(HWND hwnd);
BOOL WinReleasePS(HPS hps);

// Coordinate conversion. World, model, page and default page coincide in
// this layer; device coordinates are pels with the origin at the bottom left.
#define CVTC_WORLD 1L
#define CVTC_MODEL 2L
#define CVTC_DEFAULTPAGE 3L
#define CVTC_PAGE 4L
#define CVTC_DEVICE 5L
BOOL GpiConvert(HPS hps, LONG lSrc, LONG lTarg, LONG lCount, PPOINTL aptlPoints);

// ---- Bitmaps
typedef struct _BITMAPINFOHEADER2 {  // 64 bytes
    ULONG cbFix;
    ULONG cx;
    ULONG cy;
    USHORT cPlanes;
    USHORT cBitCount;
    ULONG ulCompression;
    ULONG cbImage;
    ULONG cxResolution;
    ULONG cyResolution;
    ULONG cclrUsed;
    ULONG cclrImportant;
    USHORT usUnits;
    USHORT usReserved;
    USHORT usRecording;
    USHORT usRendering;
    ULONG cSize1;
    ULONG cSize2;
    ULONG ulColorEncoding;
    ULONG ulIdentifier;
} BITMAPINFOHEADER2, *PBITMAPINFOHEADER2;
typedef struct _BITMAPINFO2 {
    ULONG cbFix;
    ULONG cx;
    ULONG cy;
    USHORT cPlanes;
    USHORT cBitCount;
    ULONG ulCompression;
    ULONG cbImage;
    ULONG cxResolution;
    ULONG cyResolution;
    ULONG cclrUsed;
    ULONG cclrImportant;
    USHORT usUnits;
    USHORT usReserved;
    USHORT usRecording;
    USHORT usRendering;
    ULONG cSize1;
    ULONG cSize2;
    ULONG ulColorEncoding;
    ULONG ulIdentifier;
    RGB2 argbColor[1];  // 2, 16 or 256 entries follow for 1, 4 and 8 bits per pixel
} BITMAPINFO2, *PBITMAPINFO2;
static_assert(sizeof(BITMAPINFOHEADER2) == 64, "BITMAPINFOHEADER2 layout");
static_assert(sizeof(BITMAPINFO2) == 68, "BITMAPINFO2 layout");

#define BCA_UNCOMP 0L
#define BCA_RLE8 3L
#define BCA_RLE4 2L
#define BCA_HUFFMAN1D 1L
#define BCA_RLE24 4L
#define BRU_METRIC 0L
#define BRE_DEFAULT 0L
#define BCE_RGB 0L
#define BCE_PALETTE (-1L)

#define CBM_INIT 0x0004L
#define HBM_ERROR ((HBITMAP)-1)
// Bitmap data: rows bottom row first, each padded to a multiple of 4 bytes;
// 1, 4, 8 and 24 bits per pixel (24-bit pixels are blue, green, red).
HBITMAP GpiCreateBitmap(HPS hps, PBITMAPINFOHEADER2 pbmpNew, ULONG flOptions, PBYTE pbInitData,
                        PBITMAPINFO2 pbmiInfoTable);
HBITMAP GpiSetBitmap(HPS hps, HBITMAP hbm);  // previous bitmap, HBM_ERROR on failure
BOOL GpiDeleteBitmap(HBITMAP hbm);
BOOL GpiQueryBitmapInfoHeader(HBITMAP hbm, PBITMAPINFOHEADER2 pbmpData);
// Reads rows of the bitmap selected in hps in the format pbmiInfoTable asks
// for (cBitCount 1, 4, 8 or 24), filling its colour table; returns the
// number of rows read or GPI_ALTERROR.
LONG GpiQueryBitmapBits(HPS hps, LONG lScanStart, LONG lScans, PBYTE pbBuffer, PBITMAPINFO2 pbmiInfoTable);
LONG GpiSetBitmapBits(HPS hps, LONG lScanStart, LONG lScans, PBYTE pbBuffer, PBITMAPINFO2 pbmiInfoTable);

#define DBM_NORMAL 0x0000L
#define DBM_INVERT 0x0001L
#define DBM_HALFTONE 0x0002L
#define DBM_STRETCH 0x0004L
#define DBM_IMAGEATTRS 0x0008L
// pptlDst is a POINTL (lower left) for DBM_NORMAL, a RECTL for DBM_STRETCH.
// pwrcSrc null: the whole bitmap. Rectangles exclude their top and right edge.
BOOL WinDrawBitmap(HPS hpsDst, HBITMAP hbm, PRECTL pwrcSrc, PPOINTL pptlDst, LONG clrFore, LONG clrBack,
                   ULONG fl);

#define ROP_SRCCOPY 0x00CCL
#define ROP_SRCPAINT 0x00EEL
#define ROP_SRCAND 0x0088L
#define ROP_SRCINVERT 0x0066L
#define ROP_SRCERASE 0x0044L
#define ROP_NOTSRCCOPY 0x0033L
#define ROP_NOTSRCERASE 0x0011L
#define ROP_MERGECOPY 0x00C0L
#define ROP_MERGEPAINT 0x00BBL
#define ROP_PATCOPY 0x00F0L
#define ROP_PATPAINT 0x00FBL
#define ROP_PATINVERT 0x005AL
#define ROP_DSTINVERT 0x0055L
#define ROP_ZERO 0x0000L
#define ROP_ONE 0x00FFL
#define BBO_OR 0L
#define BBO_AND 1L
#define BBO_IGNORE 2L
#define BBO_PAL_COLORS 4L
#define BBO_NO_COLOR_INFO 8L
// Points are device coordinates: target lower left and upper right, source
// lower left (and, with lCount 4, source upper right: the copy stretches).
// Upper right corners are exclusive. Returns GPI_OK, or GPI_ERROR.
LONG GpiBitBlt(HPS hpsTarget, HPS hpsSource, LONG lCount, PPOINTL aptlPoints, LONG lRop, ULONG flOptions);

// ---- Palettes
#define LCOL_RESET 0x0001L
#define LCOL_REALIZABLE 0x0002L
#define LCOL_PURECOLOR 0x0004L
#define LCOL_OVERRIDE_DEFAULT_COLORS 0x0008L
#define LCOL_REALIZED 0x0010L
#define LCOLF_DEFAULT 0L
#define LCOLF_INDRGB 1L
#define LCOLF_CONSECRGB 2L
#define LCOLF_RGB 3L
#define LCOLF_PALETTE 4L
#define LCOLOPT_REALIZED 0x0001L
#define LCOLOPT_INDEX 0x0002L
#define PAL_ERROR ((HPAL)-1)
#define PC_RESERVED 0x01
#define PC_EXPLICIT 0x02
#define PC_NOCOLLAPSE 0x04
// Entries are 0x00RRGGBB (LCOLF_CONSECRGB); at most 256.
HPAL GpiCreatePalette(HAB hab, ULONG flOptions, ULONG ulFormat, ULONG ulCount, PULONG aulTable);
HPAL GpiSelectPalette(HPS hps, HPAL hpal);  // previous palette (0: the default); PAL_ERROR on failure
HPAL GpiQueryPalette(HPS hps);
BOOL GpiDeletePalette(HPAL hpal);            // also deselects it wherever it is selected
// hpal NULLHANDLE: the palette selected in hps (the default palette when none is).
// Returns the palette's size, or PAL_ERROR as a LONG (-1).
LONG GpiQueryPaletteInfo(HPAL hpal, HPS hps, ULONG flOptions, ULONG ulStart, ULONG ulCount, PULONG aulArray);
BOOL GpiSetPaletteEntries(HPAL hpal, ULONG ulFormat, ULONG ulStart, ULONG ulCount, const ULONG* aulTable);
// The device's real colours as 0x00RRGGBB: the fixed default table, or with
// LCOLOPT_REALIZED the device's palette as it is now. Returns the count.
LONG GpiQueryRealColors(HPS hps, ULONG flOptions, LONG lStart, LONG lCount, PLONG alColors);
// Loads the palette selected in hps into the device for hwnd and returns the
// number of device entries that changed (PAL_ERROR as a LONG on failure);
// when any did, every other window with a surface is posted WM_REALIZEPALETTE.
LONG WinRealizePalette(HWND hwnd, HPS hps, PULONG pcclr);

// ---- Colours
#define CLR_ERROR (-255L)
#define CLR_FALSE (-5L)
#define CLR_TRUE (-4L)
#define CLR_DEFAULT (-3L)
#define CLR_WHITE (-2L)
#define CLR_BLACK (-1L)
#define CLR_BACKGROUND 0L
#define CLR_BLUE 1L
#define CLR_RED 2L
#define CLR_PINK 3L
#define CLR_GREEN 4L
#define CLR_CYAN 5L
#define CLR_YELLOW 6L
#define CLR_NEUTRAL 7L
#define CLR_DARKGRAY 8L
#define CLR_DARKBLUE 9L
#define CLR_DARKRED 10L
#define CLR_DARKPINK 11L
#define CLR_DARKGREEN 12L
#define CLR_DARKCYAN 13L
#define CLR_BROWN 14L
#define CLR_PALEGRAY 15L
#define RGB_ERROR (-255L)
#define RGB_BLACK 0x00000000L
#define RGB_WHITE 0x00FFFFFFL

// ---- Drawing
#define FM_ERROR (-1L)
#define FM_DEFAULT 0L
#define FM_OR 1L
#define FM_OVERPAINT 2L
#define FM_LEAVEALONE 5L
#define FM_XOR 4L
#define FM_AND 6L
#define FM_SUBTRACT 7L
#define FM_MASKSRCNOT 8L
#define FM_ZERO 9L
#define FM_NOTMERGESRC 10L
#define FM_NOTXORSRC 11L
#define FM_INVERT 12L
#define FM_MERGESRCNOT 13L
#define FM_NOTCOPYSRC 14L
#define FM_MERGENOTSRC 15L
#define FM_NOTMASKSRC 16L
#define FM_ONE 17L
#define BM_DEFAULT 0L
#define BM_OR 1L
#define BM_OVERPAINT 2L
#define BM_LEAVEALONE 5L

#define LINETYPE_ERROR (-1L)
#define LINETYPE_DEFAULT 0L
#define LINETYPE_DOT 1L
#define LINETYPE_SHORTDASH 2L
#define LINETYPE_DASHDOT 3L
#define LINETYPE_DOUBLEDOT 4L
#define LINETYPE_LONGDASH 5L
#define LINETYPE_DASHDOUBLEDOT 6L
#define LINETYPE_SOLID 7L
#define LINETYPE_INVISIBLE 8L
#define LINETYPE_ALTERNATE 9L
#define LINEWIDTH_DEFAULT 0L
#define LINEWIDTH_NORMAL MAKEFIXED(1, 0)
#define LINEWIDTH_THICK MAKEFIXED(2, 0)
#define LINEWIDTHGEOM_ERROR (-1L)
#define LINEEND_DEFAULT 0L
#define LINEEND_FLAT 1L
#define LINEEND_SQUARE 2L
#define LINEEND_ROUND 3L
#define LINEJOIN_DEFAULT 0L
#define LINEJOIN_BEVEL 1L
#define LINEJOIN_ROUND 2L
#define LINEJOIN_MITRE 3L

#define PRIM_LINE 1L
#define PRIM_CHAR 2L
#define PRIM_MARKER 3L
#define PRIM_AREA 4L
#define PRIM_IMAGE 5L
#define LBB_COLOR 0x0001L
#define LBB_BACK_COLOR 0x0002L
#define LBB_MIX_MODE 0x0004L
#define LBB_BACK_MIX_MODE 0x0008L
#define LBB_WIDTH 0x0010L
#define LBB_GEOM_WIDTH 0x0020L
#define LBB_TYPE 0x0040L
#define LBB_END 0x0080L
#define LBB_JOIN 0x0100L
typedef struct _LINEBUNDLE {
    LONG lColor;
    LONG lBackColor;
    USHORT usMixMode;
    USHORT usBackMixMode;
    FIXED fxWidth;
    LONG lGeomWidth;
    USHORT usType;
    USHORT usEnd;
    USHORT usJoin;
    USHORT usReserved;
} LINEBUNDLE, *PLINEBUNDLE;
typedef PVOID PBUNDLE;
// Only PRIM_LINE is kept; other primitive types are accepted and ignored.
BOOL GpiSetAttrs(HPS hps, LONG lPrimType, ULONG flAttrMask, ULONG flDefMask, PBUNDLE ppbunAttrs);
LONG GpiQueryAttrs(HPS hps, LONG lPrimType, ULONG flAttrMask, PBUNDLE ppbunAttrs);
BOOL GpiSetColor(HPS hps, LONG lColor);
BOOL GpiSetMix(HPS hps, LONG lMixMode);
BOOL GpiSetLineType(HPS hps, LONG lLineType);
BOOL GpiSetCurrentPosition(HPS hps, PPOINTL pptlPoint);
BOOL GpiQueryCurrentPosition(HPS hps, PPOINTL pptlPoint);
LONG GpiMove(HPS hps, PPOINTL pptlPoint);
LONG GpiLine(HPS hps, PPOINTL pptlEndPoint);  // from the current position; cosmetic width, the line type's pattern
#define DRO_FILL 1L
#define DRO_OUTLINE 2L
#define DRO_OUTLINEFILL 3L
// Box from the current position to the opposite corner pptlPoint, both
// corners included; round corners are drawn square.
LONG GpiBox(HPS hps, LONG lControl, PPOINTL pptlPoint, LONG lHRound, LONG lVRound);
// Fills prcl (top and right edge excluded) with a CLR_* colour or, when a
// palette is selected, a palette index.
BOOL WinFillRect(HPS hps, PRECTL prcl, LONG lColor);

// ---- Painting (WM_PAINT)
// hps NULLHANDLE gives a cached presentation space for the window. The update
// rectangle is returned in prclPaint and the window is validated.
HPS WinBeginPaint(HWND hwnd, HPS hps, PRECTL prclPaint);
BOOL WinEndPaint(HPS hps);
