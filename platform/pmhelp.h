// Help manager. The help library is a text file of our own format:
//   first line "PIXORAN-HELP 1";
//   ".panel <res id> <title>" starts a panel; the lines up to the next
//   ".panel" are its text (blank lines separate paragraphs);
//   ".index <term>" inside a panel adds an index entry for it.
// The library is looked up beside the program, in the current directory and
// in the directories of the HELP environment variable.
#pragma once
#include "platform/os2def.h"

// Help tables come from the program as C++ data, registered at start-up.
typedef struct { USHORT idWindow; USHORT idSubtable; USHORT idExtPanel; } HELPTABLEITEM;
typedef struct { USHORT idItem; USHORT idPanel; } HELPSUBITEM;
void WinRegisterHelpTable(ULONG id, const HELPTABLEITEM* items, ULONG n);
void WinRegisterHelpSubtable(ULONG id, const HELPSUBITEM* items, ULONG n);

typedef struct _HELPTABLE* PHELPTABLE;
// A help table named by its resource id, as HELPINIT.phtHelpTable takes it.
#define PMHELPTABLEFROMID(id) ((PHELPTABLE)(uintptr_t)(0xFFFF0000UL | (ULONG)(USHORT)(id)))

typedef struct _HELPINIT {
    ULONG cb;
    ULONG ulReturnCode;        // 0, or an HMERR_* code
    PSZ pszTutorialName;
    PHELPTABLE phtHelpTable;
    HMODULE hmodHelpTableModule;
    HMODULE hmodAccelActionBarModule;
    ULONG idAccelTable;
    ULONG idActionBar;
    PSZ pszHelpWindowTitle;
    ULONG fShowPanelId;
    PSZ pszHelpLibraryName;
} HELPINIT, *PHELPINIT;
#define CMIC_HIDE_PANEL_ID 0x0000
#define CMIC_SHOW_PANEL_ID 0x0001
#define CMIC_TOGGLE_PANEL_ID 0x0002

#define HMERR_NO_FRAME_WND_IN_CHAIN 0x00001001L
#define HMERR_INVALID_ASSOC_APP_WND 0x00001002L
#define HMERR_INVALID_ASSOC_HELP_INST 0x00001003L
#define HMERR_INVALID_DESTROY_HELP_INST 0x00001004L
#define HMERR_NO_HELP_INST_IN_CHAIN 0x00001005L
#define HMERR_INVALID_HELP_INSTANCE_HDL 0x00001006L
#define HMERR_INVALID_QUERY_APP_WND 0x00001007L
#define HMERR_HELP_INST_CALLED_INVALID 0x00001008L
#define HMERR_HELPTABLE_UNDEFINE 0x00001009L
#define HMERR_HELP_INSTANCE_UNDEFINE 0x0000100aL
#define HMERR_HELPITEM_NOT_FOUND 0x0000100bL
#define HMERR_INVALID_HELPSUBITEM_SIZE 0x0000100cL
#define HMERR_HELPSUBITEM_NOT_FOUND 0x0000100dL
#define HMERR_OPEN_LIB_FILE 0x00002001L
#define HMERR_READ_LIB_FILE 0x00002002L
#define HMERR_CLOSE_LIB_FILE 0x00002003L
#define HMERR_INVALID_LIB_FILE 0x00002004L
#define HMERR_NO_MEMORY 0x00002005L

// NULLHANDLE when the instance cannot be made at all; otherwise check
// phinitHMStruct->ulReturnCode (a missing or unreadable library sets it).
HWND WinCreateHelpInstance(HAB hab, PHELPINIT phinitHMStruct);
BOOL WinDestroyHelpInstance(HWND hwndHelpInstance);
BOOL WinAssociateHelpInstance(HWND hwndHelpInstance, HWND hwndApp);  // hwndHelpInstance 0 dissociates
HWND WinQueryHelpInstance(HWND hwndApp);  // searches the owner chain

// Messages to the help instance (WinSendMsg(hwndHelp, HM_..., ...)).
#define HM_MSG_BASE 0x0220
#define HM_DISMISS_WINDOW (HM_MSG_BASE + 0x0001)
#define HM_DISPLAY_HELP (HM_MSG_BASE + 0x0002)   // mp1 panel id (HM_RESOURCEID) or name, mp2 HM_RESOURCEID/HM_PANELNAME
#define HM_EXT_HELP (HM_MSG_BASE + 0x0003)
#define HM_GENERAL_HELP HM_EXT_HELP
#define HM_SET_ACTIVE_WINDOW (HM_MSG_BASE + 0x0004)
#define HM_LOAD_HELP_TABLE (HM_MSG_BASE + 0x0005)
#define HM_CREATE_HELP_TABLE (HM_MSG_BASE + 0x0006)
#define HM_SET_HELP_WINDOW_TITLE (HM_MSG_BASE + 0x0007)
#define HM_SET_SHOW_PANEL_ID (HM_MSG_BASE + 0x0008)
#define HM_REPLACE_HELP_FOR_HELP (HM_MSG_BASE + 0x0009)
#define HM_HELP_INDEX (HM_MSG_BASE + 0x000a)
#define HM_HELP_CONTENTS (HM_MSG_BASE + 0x000b)
#define HM_KEYS_HELP (HM_MSG_BASE + 0x000c)
#define HM_SET_HELP_LIBRARY_NAME (HM_MSG_BASE + 0x000d)
// Messages from the help manager to the application window.
#define HM_ERROR (HM_MSG_BASE + 0x000e)
#define HM_HELPSUBITEM_NOT_FOUND (HM_MSG_BASE + 0x000f)
#define HM_QUERY_KEYS_HELP (HM_MSG_BASE + 0x0010)   // the window answers with the keys-help panel id
#define HM_TUTORIAL (HM_MSG_BASE + 0x0011)
#define HM_EXT_HELP_UNDEFINED (HM_MSG_BASE + 0x0012)
#define HM_ACTIONBAR_COMMAND (HM_MSG_BASE + 0x0013)
#define HM_INFORM (HM_MSG_BASE + 0x0014)
#define HM_RESOURCEID 0
#define HM_PANELNAME 1
#define HLPM_FRAME (-1)
#define HLPM_WINDOW (-2)
#define HLPM_MENU (-3)

// Help for a window's item: finds the panel through the help table of the
// instance associated with hwndApp (window id -> subtable -> item id) and
// shows it. Returns the panel shown, or 0. WinDefWindowProc and
// WinDefDlgProc route WM_HELP here.
ULONG WinHelpForItem(HWND hwndApp, ULONG idWindow, ULONG idItem);

// For tests: the panel the instance shows (0: none) and its title; the
// panels of a loaded library.
ULONG PmHelpShownPanel(HWND hwndHelpInstance);
BOOL PmHelpPanelTitle(HWND hwndHelpInstance, ULONG idPanel, PSZ pszTitle, ULONG cbTitle);
