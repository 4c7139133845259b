// Direct manipulation: files dropped from a file manager. A drop of local
// files reaches the window as DM_DRAGOVER and DM_DROP (mp1 = PDRAGINFO) with
// one item per file: container name = the directory as a DOS path with its
// trailing backslash, source and target name = the file name, rendering
// mechanism and format "<DRM_OS2FILE,DRF_UNKNOWN>".
#pragma once
#include "platform/os2def.h"
#include "platform/pmwin.h"

typedef struct _DRAGITEM {
    HWND hwndItem;
    ULONG ulItemID;
    HSTR hstrType;
    HSTR hstrRMF;
    HSTR hstrContainerName;
    HSTR hstrSourceName;
    HSTR hstrTargetName;
    SHORT cxOffset;
    SHORT cyOffset;
    USHORT fsControl;
    USHORT fsSupportedOps;
} DRAGITEM, *PDRAGITEM;

typedef struct _DRAGINFO {
    ULONG cbDraginfo;
    USHORT cbDragitem;
    USHORT usOperation;
    HWND hwndSource;
    SHORT xDrop;
    SHORT yDrop;
    USHORT cditem;
    USHORT usReserved;
} DRAGINFO, *PDRAGINFO;

// DM_DRAGOVER results: MRFROM2SHORT(DOR_*, DO_*)
#define DOR_NODROP 0x0000
#define DOR_DROP 0x0001
#define DOR_NODROPOP 0x0002
#define DOR_NEVERDROP 0x0003
#define DO_DEFAULT 0xBFFE
#define DO_UNKNOWN 0xBFFF
#define DO_COPYABLE 0x0001
#define DO_MOVEABLE 0x0002
#define DO_LINKABLE 0x0004
#define DO_COPY 0x0010
#define DO_MOVE 0x0020
#define DO_LINK 0x0018
#define DC_OPEN 0x0001
#define DC_REF 0x0002
#define DC_GROUP 0x0004
#define DC_CONTAINER 0x0008
#define DC_PREPARE 0x0010
#define DC_REMOVEABLEMEDIA 0x0020
#define DRT_UNKNOWN "Unknown"
#define DRM_OS2FILE "DRM_OS2FILE"
#define DRF_UNKNOWN "DRF_UNKNOWN"

PDRAGINFO DrgAllocDraginfo(ULONG cditem);
BOOL DrgAccessDraginfo(PDRAGINFO pdinfo);
BOOL DrgFreeDraginfo(PDRAGINFO pdinfo);
PDRAGITEM DrgQueryDragitemPtr(PDRAGINFO pdinfo, ULONG ulIndex);
ULONG DrgQueryDragitemCount(PDRAGINFO pdinfo);
BOOL DrgSetDragitem(PDRAGINFO pdinfo, PDRAGITEM pditem, ULONG cbBuffer, ULONG iItem);
// Does the item offer this rendering mechanism (and format; null: any)?
BOOL DrgVerifyRMF(PDRAGITEM pditem, PCSZ pszMech, PCSZ pszFmt);
HSTR DrgAddStrHandle(PCSZ psz);
ULONG DrgQueryStrName(HSTR hstr, ULONG cbBuffer, PSZ pBuffer);  // length copied, NUL added
ULONG DrgQueryStrNameLen(HSTR hstr);
BOOL DrgDeleteStrHandle(HSTR hstr);
BOOL DrgDeleteDraginfoStrHandles(PDRAGINFO pdinfo);

// Builds the drag information for local files (POSIX paths) and delivers
// DM_DRAGOVER (drop FALSE) or DM_DROP to hwnd at the window point (x, y).
// Returns the window's answer. The view calls this; tests may too.
MRESULT DrgDeliverFiles(HWND hwnd, const char* const* posixPaths, ULONG count, LONG x, LONG y, BOOL drop);
