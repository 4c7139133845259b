// Standard file dialog. With the view attached it is the desktop's file
// dialog (DOS paths converted both ways); without it the responder of
// WinSetResponder answers, and with no responder the dialog is cancelled.
#pragma once
#include "platform/os2def.h"
#include "platform/pmdos.h"

typedef PSZ* PAPSZ;
typedef struct _FILEDLG {
    ULONG cbSize;
    ULONG fl;              // FDS_*
    ULONG ulUser;
    LONG lReturn;          // DID_OK or DID_CANCEL
    LONG lSRC;             // FDS_SUCCESSFUL or an FDS_ERR_* code
    PSZ pszTitle;
    PSZ pszOKButton;
    PFNWP pfnDlgProc;
    PSZ pszIType;
    PAPSZ papszITypeList;
    PSZ pszIDrive;
    PAPSZ papszIDriveList;
    HMODULE hMod;
    CHAR szFullFile[CCHMAXPATH];  // in: initial name or mask; out: the chosen file
    PAPSZ papszFQFilename;
    ULONG ulFQFCount;
    USHORT usDlgId;
    SHORT x;
    SHORT y;
    SHORT sEAType;
} FILEDLG, *PFILEDLG;

#define FDS_CENTER 0x00000001L
#define FDS_CUSTOM 0x00000002L
#define FDS_FILTERUNION 0x00000004L
#define FDS_HELPBUTTON 0x00000008L
#define FDS_APPLYBUTTON 0x00000010L
#define FDS_PRELOAD_VOLINFO 0x00000020L
#define FDS_MODELESS 0x00000040L
#define FDS_INCLUDE_EAS 0x00000080L
#define FDS_OPEN_DIALOG 0x00000100L
#define FDS_SAVEAS_DIALOG 0x00000200L
#define FDS_MULTIPLESEL 0x00000400L
#define FDS_ENABLEFILELB 0x00000800L
#define FDS_SUCCESSFUL 0
#define FDS_ERR_DEALLOCATE_MEMORY 1
#define FDS_ERR_FILTER_TRUNC 2
#define FDS_ERR_INVALID_DIALOG 3
#define FDS_ERR_INVALID_DRIVE 4
#define FDS_ERR_INVALID_FILTER 5
#define FDS_ERR_INVALID_PATHFILE 6
#define FDS_ERR_OUT_OF_MEMORY 7
#define FDS_ERR_PATH_TOO_LONG 8
#define FDS_ERR_TOO_MANY_FILE_TYPES 9
#define FDS_ERR_INVALID_VERSION 10

// Modal: returns a non-null handle when the dialog ran (then lReturn tells
// OK from Cancel) and NULLHANDLE on an error (lSRC tells which).
HWND WinFileDlg(HWND hwndParent, HWND hwndOwner, PFILEDLG pfild);
