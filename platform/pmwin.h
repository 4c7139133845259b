// Window manager model: anchor blocks, message queues, windows, dialogs,
// controls, menus, accelerators, message boxes, focus, positions, system
// values and pointers. Signatures and constants follow the OS/2 PM API.
// The model works with no view attached (see docs/platform.md).
#pragma once
#include "platform/os2def.h"

// ---- Special windows
#define HWND_DESKTOP ((HWND)1)
// Values 1 to 4 are reserved as pseudo-handles, so no real window may take them. HWND_DESKTOP and
// HWND_OBJECT stand where a parent is asked for. HWND_TOP and HWND_BOTTOM are stacking positions
// for hwndInsertBehind and name no window.
#define HWND_OBJECT ((HWND)2)
#define HWND_TOP ((HWND)3)
#define HWND_BOTTOM ((HWND)4)

// ---- Messages
#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_ENABLE 0x0004
#define WM_SHOW 0x0005
#define WM_MOVE 0x0006
#define WM_SIZE 0x0007
#define WM_ADJUSTWINDOWPOS 0x0008
#define WM_CALCVALIDRECTS 0x0009
#define WM_SETWINDOWPARAMS 0x000a
#define WM_QUERYWINDOWPARAMS 0x000b
#define WM_ACTIVATE 0x000d
#define WM_SETFOCUS 0x000f
#define WM_SETSELECTION 0x0010
#define WM_COMMAND 0x0020
#define WM_SYSCOMMAND 0x0021
#define WM_HELP 0x0022
#define WM_PAINT 0x0023
#define WM_TIMER 0x0024
#define WM_CLOSE 0x0029
#define WM_QUIT 0x002a
#define WM_CONTROL 0x0030
#define WM_VSCROLL 0x0031
#define WM_HSCROLL 0x0032
#define WM_INITMENU 0x0033
#define WM_MENUSELECT 0x0034
#define WM_MENUEND 0x0035
#define WM_INITDLG 0x003b
#define WM_CONTROLPOINTER 0x0038
#define WM_MINMAXFRAME 0x0046
#define WM_FORMATFRAME 0x0047
#define WM_QUERYFRAMECTLCOUNT 0x0059
#define WM_ERASEBACKGROUND 0x004f
#define WM_REALIZEPALETTE 0x0060
// A range bound that equals WM_MOUSEMOVE, so a switch cannot have a case for both.
#define WM_MOUSEFIRST 0x0070
#define WM_MOUSEMOVE 0x0070
#define WM_BUTTON1DOWN 0x0071
#define WM_BUTTON1UP 0x0072
#define WM_BUTTON1DBLCLK 0x0073
#define WM_BUTTON2DOWN 0x0074
#define WM_BUTTON2UP 0x0075
#define WM_BUTTON2DBLCLK 0x0076
#define WM_BUTTON3DOWN 0x0077
#define WM_BUTTON3UP 0x0078
#define WM_BUTTON3DBLCLK 0x0079
#define WM_CHAR 0x007a
#define WM_TRANSLATEACCEL 0x0084
#define WM_CONTEXTMENU 0x0410
#define WM_SETICON 0x0092
#define WM_QUERYICON 0x0093
#define SM_SETHANDLE 0x0100
#define SM_QUERYHANDLE 0x0101
// Start of the numbers left to applications. The system messages and control messages defined in
// this header stay below it, the highest being MM_SETDEFAULTITEMID at 0x0432; a new system message
// must stay below 0x1000 too.
#define WM_USER 0x1000

// ---- Drag and drop messages (see pmdrag.h)
#define DM_DROPHELP 0x032c
#define DM_DRAGLEAVE 0x032d
#define DM_DRAGOVER 0x032e
#define DM_DROP 0x032f

// ---- WM_COMMAND sources
#define CMDSRC_PUSHBUTTON 1
#define CMDSRC_MENU 2
#define CMDSRC_ACCELERATOR 3
#define CMDSRC_FONTDLG 4
#define CMDSRC_FILEDLG 5
#define CMDSRC_OTHER 0

// ---- System commands
#define SC_SIZE 0x8000
#define SC_MOVE 0x8001
#define SC_MINIMIZE 0x8002
#define SC_MAXIMIZE 0x8003
#define SC_CLOSE 0x8004
#define SC_NEXT 0x8005
#define SC_APPMENU 0x8006
#define SC_SYSMENU 0x8007
#define SC_RESTORE 0x8008
#define SC_TASKMANAGER 0x8011
#define SC_HIDE 0x802A

// ---- WM_CHAR flags
#define KC_NONE 0x0000
// Flags combine: pressing Ctrl+F1 carries KC_VIRTUALKEY | KC_CTRL = 0x0012, and its release adds
// KC_KEYUP for 0x0052. A handler that does not test KC_KEYUP acts twice per keystroke.
#define KC_CHAR 0x0001
#define KC_VIRTUALKEY 0x0002
#define KC_SCANCODE 0x0004
#define KC_SHIFT 0x0008
#define KC_CTRL 0x0010
#define KC_ALT 0x0020
#define KC_KEYUP 0x0040
#define KC_PREVDOWN 0x0080
#define KC_LONEKEY 0x0100
#define KC_DEADKEY 0x0200
#define KC_COMPOSITE 0x0400
#define KC_INVALIDCOMP 0x0800
// Virtual keys
#define VK_BUTTON1 0x01
// These codes are neither ASCII nor Windows key codes: 0x20 is VK_F1 here but a space as a
// character. Test KC_VIRTUALKEY before comparing a key with a VK_ value.
#define VK_BUTTON2 0x02
#define VK_BUTTON3 0x03
#define VK_BREAK 0x04
#define VK_BACKSPACE 0x05
#define VK_TAB 0x06
#define VK_BACKTAB 0x07
// The main Enter key; the keypad one is VK_ENTER (0x1E). Code that reacts to Enter has to test
// both.
#define VK_NEWLINE 0x08
#define VK_SHIFT 0x09
#define VK_CTRL 0x0A
#define VK_ALT 0x0B
#define VK_ALTGRAF 0x0C
#define VK_PAUSE 0x0D
#define VK_CAPSLOCK 0x0E
#define VK_ESC 0x0F
#define VK_SPACE 0x10
#define VK_PAGEUP 0x11
#define VK_PAGEDOWN 0x12
#define VK_END 0x13
#define VK_HOME 0x14
#define VK_LEFT 0x15
#define VK_UP 0x16
#define VK_RIGHT 0x17
#define VK_DOWN 0x18
#define VK_PRINTSCRN 0x19
#define VK_INSERT 0x1A
#define VK_DELETE 0x1B
#define VK_SCRLLOCK 0x1C
#define VK_NUMLOCK 0x1D
#define VK_ENTER 0x1E
#define VK_SYSRQ 0x1F
// The function keys are consecutive, so Fn is VK_F1 + n - 1: F10 is 0x20 + 9 = 0x29. Keep the run
// unbroken.
#define VK_F1 0x20
#define VK_F2 0x21
#define VK_F3 0x22
#define VK_F4 0x23
#define VK_F5 0x24
#define VK_F6 0x25
#define VK_F7 0x26
#define VK_F8 0x27
#define VK_F9 0x28
#define VK_F10 0x29
#define VK_F11 0x2A
#define VK_F12 0x2B

// ---- Window styles
#define WS_VISIBLE 0x80000000L
// WS_ bits live in the upper half of the style word, from 0x00010000 up. The lower 16 bits belong
// to the window class (BS_, SS_, ES_ and so on), which is why both can be ORed into one style.
#define WS_DISABLED 0x40000000L
#define WS_CLIPCHILDREN 0x20000000L
#define WS_CLIPSIBLINGS 0x10000000L
#define WS_PARENTCLIP 0x08000000L
#define WS_SAVEBITS 0x04000000L
#define WS_SYNCPAINT 0x02000000L
#define WS_MINIMIZED 0x01000000L
#define WS_MAXIMIZED 0x00800000L
#define WS_ANIMATE 0x00400000L
#define WS_GROUP 0x00010000L
#define WS_TABSTOP 0x00020000L
#define WS_MULTISELECT 0x00040000L

// ---- Frame creation flags
#define FCF_TITLEBAR 0x00000001L
// FCF_ flags are a separate word from the window style and reuse its bit values: FCF_SYSMODAL is
// 0x00010000, as is WS_GROUP. Passing one kind where the other is expected compiles and sets
// unrelated options.
#define FCF_SYSMENU 0x00000002L
#define FCF_MENU 0x00000004L
#define FCF_SIZEBORDER 0x00000008L
#define FCF_MINBUTTON 0x00000010L
#define FCF_MAXBUTTON 0x00000020L
// Both button bits together, 0x10 | 0x20. To test for the pair compare the masked value with
// FCF_MINMAX, since a nonzero result may mean just one button.
#define FCF_MINMAX 0x00000030L
#define FCF_VERTSCROLL 0x00000040L
#define FCF_HORZSCROLL 0x00000080L
#define FCF_DLGBORDER 0x00000100L
#define FCF_BORDER 0x00000200L
#define FCF_SHELLPOSITION 0x00000400L
#define FCF_TASKLIST 0x00000800L
#define FCF_NOBYTEALIGN 0x00001000L
#define FCF_NOMOVEWITHOWNER 0x00002000L
#define FCF_ICON 0x00004000L
#define FCF_ACCELTABLE 0x00008000L
#define FCF_SYSMODAL 0x00010000L
#define FCF_SCREENALIGN 0x00020000L
#define FCF_MOUSEALIGN 0x00040000L
#define FCF_HIDEBUTTON 0x01000000L
// FCF_HIDEBUTTON with FCF_MAXBUTTON (0x01000000 | 0x20), so a plain test for FCF_MAXBUTTON is true
// for it as well.
#define FCF_HIDEMAX 0x01000020L
#define FCF_AUTOICON 0x40000000L
// Expands to title bar, system menu, menu, size border, min and max buttons (0x003F), shell
// position and task list (0x0C00), icon and accelerator table (0xC000). The menu, icon and
// accelerator table are resources looked up under the frame's resource id; a window that has none
// must clear those bits: 0xCC3F without 0xC004 is 0x0C3B.
#define FCF_STANDARD 0x0000CC3FL

// ---- Frame control ids
#define FID_SYSMENU 0x8002
// Child ids of the frame's own parts, for WinWindowFromID(frame, FID_CLIENT) and the like. They
// share numbers with the system commands (FID_SYSMENU and SC_MINIMIZE are both 0x8002), so an id
// and a command code must not be compared with each other.
#define FID_TITLEBAR 0x8003
#define FID_MINMAX 0x8004
#define FID_MENU 0x8005
#define FID_VERTSCROLL 0x8006
#define FID_HORZSCROLL 0x8007
#define FID_CLIENT 0x8008
#define DID_OK 1
#define DID_CANCEL 2
// This is 65535, not -1. Dialog results are ULONG, so a test against -1 misses it. DID_OK,
// DID_CANCEL and DID_ERROR have the same values as the matching MBID_ codes.
#define DID_ERROR 0xffff

// ---- Window classes (PM's preregistered public classes)
#define WC_FRAME ((PCSZ) "#1")
// The class names are real strings here, not packed integers. Comparing two PCSZ with == compares
// addresses, and C++ does not promise one address for equal literals, so compare the text.
#define WC_COMBOBOX ((PCSZ) "#2")
#define WC_BUTTON ((PCSZ) "#3")
#define WC_MENU ((PCSZ) "#4")
#define WC_STATIC ((PCSZ) "#5")
#define WC_ENTRYFIELD ((PCSZ) "#6")
#define WC_LISTBOX ((PCSZ) "#7")
#define WC_SCROLLBAR ((PCSZ) "#8")
#define WC_TITLEBAR ((PCSZ) "#9")
#define WC_MLE ((PCSZ) "#10")
#define WC_SPINBUTTON ((PCSZ) "#32")
#define WC_SLIDER ((PCSZ) "#38")
#define CS_MOVENOTIFY 0x00000001L
#define CS_SIZEREDRAW 0x00000004L
#define CS_HITTEST 0x00000008L
#define CS_PUBLIC 0x00000010L
#define CS_FRAME 0x00000020L
// From here on the class styles have the same values as the WS_ bits of the same name, unlike the
// low CS_ bits above, which mean something else in a window's style word.
#define CS_CLIPCHILDREN 0x20000000L
#define CS_CLIPSIBLINGS 0x10000000L
#define CS_PARENTCLIP 0x08000000L
#define CS_SAVEBITS 0x04000000L
#define CS_SYNCPAINT 0x02000000L

// ---- Button styles, messages, notifications
#define BS_PUSHBUTTON 0L
// The primary styles 0 to 7 are numbers, not bits: BS_RADIOBUTTON (3) contains the bits of 1 and
// 2. The AUTO kinds change their own check state on a click; the others leave that to the owner.
#define BS_CHECKBOX 1L
#define BS_AUTOCHECKBOX 2L
#define BS_RADIOBUTTON 3L
#define BS_AUTORADIOBUTTON 4L
#define BS_3STATE 5L
#define BS_AUTO3STATE 6L
#define BS_USERBUTTON 7L
// Mask with this before comparing the kind: BS_DEFAULT | BS_AUTORADIOBUTTON is 0x0404, and &
// 0x000F gives 4. BS_PUSHBUTTON is 0 and can be recognised in no other way.
#define BS_PRIMARYSTYLES 0x000fL
#define BS_HELP 0x0100L
#define BS_SYSCOMMAND 0x0200L
#define BS_DEFAULT 0x0400L
#define BS_NOPOINTERFOCUS 0x0800L
#define BS_NOBORDER 0x1000L
#define BS_NOCURSORSELECT 0x2000L
#define BS_AUTOSIZE 0x4000L
#define BM_CLICK 0x0120
#define BM_QUERYCHECKINDEX 0x0121
#define BM_QUERYHILITE 0x0122
#define BM_SETHILITE 0x0123
#define BM_QUERYCHECK 0x0124
#define BM_SETCHECK 0x0125
#define BM_SETDEFAULT 0x0126
// Notification codes reach the owner in WM_CONTROL, together with the control's id. The codes are
// unique only within one class: 1 is BN_CLICKED, LN_SELECT, EN_SETFOCUS, CBN_EFCHANGE and
// SLN_CHANGE. Check the id first, then read the code.
#define BN_CLICKED 1
#define BN_DBLCLICKED 2
#define BN_PAINT 3

// ---- Static styles
#define SS_TEXT 0x0001L
// The static kinds are numbers in the low bits, so SS_ICON (3) is not SS_TEXT with SS_GROUPBOX.
// Compare the whole kind after masking off SS_AUTOSIZE and the DT_ bits.
#define SS_GROUPBOX 0x0002L
#define SS_ICON 0x0003L
#define SS_BITMAP 0x0004L
#define SS_FGNDRECT 0x0005L
#define SS_HALFTONERECT 0x0006L
#define SS_BKGNDRECT 0x0007L
#define SS_FGNDFRAME 0x0008L
#define SS_HALFTONEFRAME 0x0009L
#define SS_BKGNDFRAME 0x000aL
#define SS_SYSICON 0x000bL
#define SS_AUTOSIZE 0x0040L
#define DT_LEFT 0x0000
// The DT_ bits lie above the static kinds and are ORed into the same style: right-aligned,
// vertically centred text is SS_TEXT | DT_RIGHT | DT_VCENTER = 0x0601. DT_LEFT and DT_TOP are 0,
// so they hold when the other alignments are absent and cannot be tested with &.
#define DT_CENTER 0x0100
#define DT_RIGHT 0x0200
#define DT_TOP 0x0000
#define DT_VCENTER 0x0400
#define DT_BOTTOM 0x0800
#define DT_WORDBREAK 0x4000
#define DT_MNEMONIC 0x2000

// ---- Entry fields
#define ES_LEFT 0x00000000L
#define ES_CENTER 0x00000001L
#define ES_RIGHT 0x00000002L
#define ES_AUTOSCROLL 0x00000004L
#define ES_MARGIN 0x00000008L
#define ES_AUTOTAB 0x00000010L
#define ES_READONLY 0x00000020L
#define ES_COMMAND 0x00000040L
#define ES_UNREADABLE 0x00000080L
#define ES_AUTOSIZE 0x00000200L
#define EM_QUERYCHANGED 0x0140
#define EM_QUERYSEL 0x0141
// The selection is a pair of offsets between characters, with the end exclusive: 0 and 3 select
// the first three characters, while equal offsets just place the cursor.
#define EM_SETSEL 0x0142
#define EM_SETTEXTLIMIT 0x0143
#define EM_QUERYREADONLY 0x014e
#define EM_SETREADONLY 0x014f
#define EN_SETFOCUS 0x0001
#define EN_KILLFOCUS 0x0002
#define EN_CHANGE 0x0004
#define EN_SCROLL 0x0008
#define EN_MEMERROR 0x0010
#define EN_OVERFLOW 0x0020

// ---- List boxes
#define LS_MULTIPLESEL 0x00000001L
#define LS_OWNERDRAW 0x00000002L
#define LS_NOADJUSTPOS 0x00000004L
#define LS_HORZSCROLL 0x00000008L
#define LS_EXTENDEDSEL 0x00000010L
// These values overlap, so their meaning depends on where they stand. As an argument -1 is LIT_END
// (append) or LIT_FIRST (start of a search); as a result it is LIT_NONE. -3 is LIT_ERROR as a
// result but LIT_SORTDESCENDING as an insert position. Narrow a result to SHORT before comparing
// it with them.
#define LIT_MEMERROR (-7)
#define LIT_ERROR (-3)
#define LIT_NONE (-1)
#define LIT_FIRST (-1)
#define LIT_END (-1)
#define LIT_SORTASCENDING (-2)
#define LIT_SORTDESCENDING (-3)
#define LM_QUERYITEMCOUNT 0x0160
#define LM_INSERTITEM 0x0161
#define LM_SETTOPINDEX 0x0162
// Removing an item moves the later ones down by one index, so delete several items from the
// highest index to the lowest.
#define LM_DELETEITEM 0x0163
#define LM_SELECTITEM 0x0164
// In a multiple selection list, start with LIT_FIRST and pass each index found back in to get the
// next one, until LIT_NONE comes back.
#define LM_QUERYSELECTION 0x0165
#define LM_SETITEMTEXT 0x0166
#define LM_QUERYITEMTEXTLENGTH 0x0167
#define LM_QUERYITEMTEXT 0x0168
#define LM_SETITEMHANDLE 0x0169
#define LM_QUERYITEMHANDLE 0x016a
#define LM_SEARCHSTRING 0x016b
#define LM_SETITEMHEIGHT 0x016c
#define LM_QUERYTOPINDEX 0x016d
#define LM_DELETEALL 0x016e
#define LSS_SUBSTRING 0x0001
#define LSS_PREFIX 0x0002
#define LSS_CASESENSITIVE 0x0004
#define LN_SELECT 1
#define LN_SETFOCUS 2
#define LN_KILLFOCUS 3
#define LN_SCROLL 4
#define LN_ENTER 5

// ---- Combination boxes
#define CBS_SIMPLE 0x0001L
#define CBS_DROPDOWN 0x0002L
#define CBS_DROPDOWNLIST 0x0004L
#define CBM_SHOWLIST 0x0170
#define CBM_HILITE 0x0171
#define CBM_ISLISTSHOWING 0x0172
#define CBN_EFCHANGE 1
#define CBN_EFSCROLL 2
#define CBN_MEMERROR 3
#define CBN_LBSELECT 4
#define CBN_LBSCROLL 5
#define CBN_SHOWLIST 6
#define CBN_ENTER 7

// ---- Spin buttons
#define SPBS_ALLCHARACTERS 0x00000000L
#define SPBS_NUMERICONLY 0x00000001L
#define SPBS_READONLY 0x00000002L
#define SPBS_MASTER 0x00000010L
#define SPBS_SERVANT 0x00000000L
#define SPBS_JUSTDEFAULT 0x00000000L
#define SPBS_JUSTLEFT 0x00000008L
#define SPBS_JUSTRIGHT 0x00000004L
// Equals SPBS_JUSTLEFT | SPBS_JUSTRIGHT, so a bit test for either is also true for centred text.
// Mask with 0x0C and compare the result.
#define SPBS_JUSTCENTER 0x0000000CL
#define SPBS_NOBORDER 0x00000020L
#define SPBS_FASTSPIN 0x00000100L
#define SPBS_PADWITHZEROS 0x00000080L
#define SPBM_OVERRIDESETLIMITS 0x200
#define SPBM_QUERYLIMITS 0x201
#define SPBM_SETTEXTLIMIT 0x202
#define SPBM_SPINUP 0x203
#define SPBM_SPINDOWN 0x204
#define SPBM_QUERYVALUE 0x205
#define SPBM_SETARRAY 0x206
// Takes the upper limit in mp1 and the lower one in mp2, the reverse of the usual order.
#define SPBM_SETLIMITS 0x207
#define SPBM_SETCURRENTVALUE 0x208
#define SPBM_SETMASTER 0x209
#define SPBQ_UPDATEIFVALID 0
#define SPBQ_ALWAYSUPDATE 1
#define SPBQ_DONOTUPDATE 3
// The numbers run on from the SPBM_ messages, but these are notification codes carried by
// WM_CONTROL, not messages to send to the control.
#define SPBN_UPARROW 0x20A
#define SPBN_DOWNARROW 0x20B
#define SPBN_ENDSPIN 0x20C
#define SPBN_CHANGE 0x20D
#define SPBN_SETFOCUS 0x20E
#define SPBN_KILLFOCUS 0x20F

// ---- Sliders
#define SLS_HORIZONTAL 0x00000000L
#define SLS_VERTICAL 0x00000001L
#define SLS_CENTER 0x00000000L
// The same bit has two names, one for each orientation: 0x02 is bottom for a horizontal slider and
// left for a vertical one, 0x04 top or right. The button flags work alike. Read them only together
// with SLS_VERTICAL.
#define SLS_BOTTOM 0x00000002L
#define SLS_TOP 0x00000004L
#define SLS_LEFT 0x00000002L
#define SLS_RIGHT 0x00000004L
#define SLS_SNAPTOINCREMENT 0x00000008L
#define SLS_BUTTONSBOTTOM 0x00000010L
#define SLS_BUTTONSTOP 0x00000020L
#define SLS_BUTTONSLEFT 0x00000010L
#define SLS_BUTTONSRIGHT 0x00000020L
#define SLS_OWNERDRAW 0x00000040L
#define SLS_READONLY 0x00000080L
#define SLS_RIBBONSTRIP 0x00000100L
#define SLS_HOMEBOTTOM 0x00000000L
// The home position does not share its bit the way the position flags do: SLS_HOMETOP is 0x400 and
// SLS_HOMERIGHT 0x200, while bottom and left are both 0.
#define SLS_HOMETOP 0x00000400L
#define SLS_HOMELEFT 0x00000000L
#define SLS_HOMERIGHT 0x00000200L
#define SLS_PRIMARYSCALE1 0x00000000L
#define SLS_PRIMARYSCALE2 0x00000800L
#define SLM_ADDDETENT 0x0369
#define SLM_QUERYDETENTPOS 0x036a
#define SLM_QUERYSCALETEXT 0x036b
#define SLM_QUERYSLIDERINFO 0x036c
#define SLM_QUERYTICKPOS 0x036d
#define SLM_QUERYTICKSIZE 0x036e
#define SLM_REMOVEDETENT 0x036f
#define SLM_SETSCALETEXT 0x0370
#define SLM_SETSLIDERINFO 0x0371
#define SLM_SETTICKSIZE 0x0372
#define SLN_CHANGE 1
#define SLN_SLIDERTRACK 2
#define SLN_SETFOCUS 3
#define SLN_KILLFOCUS 4
// Slider queries pack two of these into mp1: the low word says what is meant, the high word the
// unit. The arm position in increments is 1 and 1, so 0x00010001; in pixels the high word is
// SMA_RANGEVALUE and mp1 is 0x00000001. This is why values repeat within the group.
#define SMA_SLIDERARMPOSITION 0x0001
#define SMA_SHAFTDIMENSIONS 0x0000
#define SMA_SHAFTPOSITION 0x0002
#define SMA_SLIDERARMDIMENSIONS 0x0003
#define SMA_INCREMENTVALUE 0x0001
#define SMA_RANGEVALUE 0x0000
#define SMA_SETALLTICKS 0xFFFF
// Creation data of a slider, handed over through DLGITEMDEF.ctlData or pCtlData. An increment
// count of n gives arm positions 0 to n - 1, so a slider for 0 to 100 needs 101. The spacing is
// the distance in pixels between two increments.
typedef struct _SLDCDATA {
    ULONG cbSize;
    USHORT usScale1Increments;
    USHORT usScale1Spacing;
    USHORT usScale2Increments;
    USHORT usScale2Spacing;
} SLDCDATA;

// ---- Menus
#define MIT_END (-1)
// -1 is the append position, the empty answer and the error value at once, so a query result of -1
// alone does not tell "nothing there" from a failure.
#define MIT_NONE (-1)
#define MIT_MEMERROR (-1)
#define MIT_ERROR (-1)
#define MIT_FIRST (-2)
#define MIT_LAST (-3)
#define MID_NONE MIT_NONE
#define MID_ERROR (-1)
#define MIS_TEXT 0x0001
#define MIS_BITMAP 0x0002
#define MIS_SEPARATOR 0x0004
#define MIS_OWNERDRAW 0x0008
#define MIS_SUBMENU 0x0010
#define MIS_MULTMENU 0x0020
#define MIS_SYSCOMMAND 0x0040
#define MIS_HELP 0x0080
#define MIS_STATIC 0x0100
#define MIS_BUTTONSEPARATOR 0x0200
#define MIS_BREAK 0x0400
#define MIS_BREAKSEPARATOR 0x0800
#define MIS_GROUP 0x1000
#define MIS_SINGLE 0x2000
// Attributes change while the menu is in use; MIS_ styles describe the kind of item. The values
// overlap (MIA_CHECKED and MIS_SINGLE are both 0x2000), so swapping the style and attr columns of
// a MENUDEF compiles and yields a different item.
#define MIA_NODISMISS 0x0020
#define MIA_FRAMED 0x1000
#define MIA_CHECKED 0x2000
#define MIA_DISABLED 0x4000
#define MIA_HILITED 0x8000
#define MM_INSERTITEM 0x0180
#define MM_DELETEITEM 0x0181
#define MM_QUERYITEM 0x0182
#define MM_SETITEM 0x0183
#define MM_QUERYITEMCOUNT 0x0184
#define MM_STARTMENUMODE 0x0185
#define MM_ENDMENUMODE 0x0186
// Takes the item out but leaves its submenu window alive for reuse, whereas MM_DELETEITEM destroys
// the submenu too. After a removal the caller owns that submenu.
#define MM_REMOVEITEM 0x0188
#define MM_SELECTITEM 0x0189
#define MM_QUERYSELITEMID 0x018a
#define MM_QUERYITEMTEXT 0x018b
#define MM_QUERYITEMTEXTLENGTH 0x018c
#define MM_SETITEMHANDLE 0x018d
#define MM_SETITEMTEXT 0x018e
#define MM_ITEMPOSITIONFROMID 0x018f
#define MM_ITEMIDFROMPOSITION 0x0190
#define MM_QUERYITEMATTR 0x0191
// mp2 holds a mask and then the new bits. To check an item pass MIA_CHECKED twice, to uncheck it
// pass MIA_CHECKED and 0; attributes outside the mask keep their state.
#define MM_SETITEMATTR 0x0192
#define MM_ISITEMVALID 0x0193
#define MM_QUERYITEMRECT 0x0194
#define MM_QUERYDEFAULTITEMID 0x0431
#define MM_SETDEFAULTITEMID 0x0432
typedef struct _MENUITEM {
    SHORT iPosition;
    USHORT afStyle;
    USHORT afAttribute;
    USHORT id;
    HWND hwndSubMenu;
    ULONG hItem;
} MENUITEM, *PMENUITEM;
// WinPopupMenu flags
#define PU_POSITIONONITEM 0x0001
#define PU_HCONSTRAIN 0x0002
#define PU_VCONSTRAIN 0x0004
#define PU_NONE 0x0000
#define PU_MOUSEBUTTON1DOWN 0x0008
#define PU_MOUSEBUTTON2DOWN 0x0010
// The three DOWN values form a two-bit number: 0x18 is button 3, not buttons 1 and 2 together.
// Mask with 0x18 and compare. PU_MOUSEBUTTON1 to PU_MOUSEBUTTON3 are true bits and may be
// combined.
#define PU_MOUSEBUTTON3DOWN 0x0018
#define PU_SELECTITEM 0x0020
#define PU_MOUSEBUTTON1 0x0040
#define PU_MOUSEBUTTON2 0x0080
#define PU_MOUSEBUTTON3 0x0100
#define PU_KEYBOARD 0x0200

// ---- Accelerators
#define AF_CHAR 0x0001
#define AF_VIRTUALKEY 0x0002
#define AF_SCANCODE 0x0004
#define AF_SHIFT 0x0008
#define AF_CONTROL 0x0010
#define AF_ALT 0x0020
// The first six AF_ bits equal the KC_ bits of the same meaning, but the match ends here: 0x0040
// is KC_KEYUP in a WM_CHAR, and KC_LONEKEY (0x0100) has the value of AF_SYSCOMMAND. Do not compare
// the two words beyond 0x003F.
#define AF_LONEKEY 0x0040
// AF_SYSCOMMAND and AF_HELP make the key send WM_SYSCOMMAND or WM_HELP in place of WM_COMMAND.
#define AF_SYSCOMMAND 0x0100
#define AF_HELP 0x0200
// fs says how key is to be read: Shift+F3 is AF_VIRTUALKEY | AF_SHIFT (0x000A) with key VK_F3
// (0x22). With AF_CHAR the same 0x22 would be the double quote character.
typedef struct _ACCEL { USHORT fs; USHORT key; USHORT cmd; } ACCEL, *PACCEL;

// ---- Window positions
#define SWP_SIZE 0x0001
// A position call uses only the arguments whose bits are set: with SWP_MOVE alone cx and cy are
// ignored, and without SWP_ZORDER so is hwndInsertBehind.
#define SWP_MOVE 0x0002
#define SWP_ZORDER 0x0004
#define SWP_SHOW 0x0008
#define SWP_HIDE 0x0010
#define SWP_NOREDRAW 0x0020
#define SWP_NOADJUST 0x0040
#define SWP_ACTIVATE 0x0080
#define SWP_DEACTIVATE 0x0100
#define SWP_EXTSTATECHANGE 0x0200
#define SWP_MINIMIZE 0x0400
#define SWP_MAXIMIZE 0x0800
#define SWP_RESTORE 0x1000
#define SWP_FOCUSACTIVATE 0x2000
#define SWP_FOCUSDEACTIVATE 0x4000
#define SWP_NOAUTOCLOSE 0x8000
// Mind the field order: cy comes before cx and y before x, the reverse of the arguments of
// WinSetWindowPos. Assign the fields by name, as a positional initialiser in argument order swaps
// the axes.
typedef struct _SWP {
    ULONG fl;
    LONG cy;
    LONG cx;
    LONG y;
    LONG x;
    HWND hwndInsertBehind;
    HWND hwnd;
    ULONG ulReserved1;
    ULONG ulReserved2;
} SWP, *PSWP;

// ---- Messages and queues
typedef struct _QMSG {
    HWND hwnd;
    ULONG msg;
    MPARAM mp1;
    MPARAM mp2;
    ULONG time;
    POINTL ptl;
    ULONG reserved;
} QMSG, *PQMSG;

// ---- Message boxes
#define MB_OK 0x0000
// The style is made of fields: buttons in 0x000F, icon in 0x00F0, default button in 0x0F00.
// MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2 is 0x0114. Buttons and icons are numbers
// (MB_ICONASTERISK, 0x30, holds the bits of both 0x10 and 0x20), so a responder reading the style
// must mask the field and compare.
#define MB_OKCANCEL 0x0001
#define MB_RETRYCANCEL 0x0002
#define MB_ABORTRETRYIGNORE 0x0003
#define MB_YESNO 0x0004
#define MB_YESNOCANCEL 0x0005
#define MB_CANCEL 0x0006
#define MB_ENTER 0x0007
#define MB_ENTERCANCEL 0x0008
#define MB_NOICON 0x0000
#define MB_CUANOTIFICATION 0x0000
#define MB_ICONQUESTION 0x0010
#define MB_ICONEXCLAMATION 0x0020
#define MB_CUAWARNING 0x0020
#define MB_ICONASTERISK 0x0030
#define MB_ICONHAND 0x0040
#define MB_CUACRITICAL 0x0040
#define MB_QUERY MB_ICONQUESTION
#define MB_WARNING MB_CUAWARNING
#define MB_INFORMATION MB_ICONASTERISK
#define MB_CRITICAL MB_CUACRITICAL
#define MB_ERROR MB_CRITICAL
#define MB_DEFBUTTON1 0x0000
#define MB_DEFBUTTON2 0x0100
#define MB_DEFBUTTON3 0x0200
#define MB_APPLMODAL 0x0000
#define MB_SYSTEMMODAL 0x1000
#define MB_HELP 0x2000
#define MB_MOVEABLE 0x4000
#define MBID_OK 1
#define MBID_CANCEL 2
#define MBID_ABORT 3
#define MBID_RETRY 4
#define MBID_IGNORE 5
#define MBID_YES 6
#define MBID_NO 7
#define MBID_HELP 8
#define MBID_ENTER 9
#define MBID_ERROR 0xffff

// ---- Alarms
#define WA_WARNING 0
#define WA_NOTE 1
#define WA_ERROR 2

// ---- System values
#define SV_SWAPBUTTON 0
#define SV_DBLCLKTIME 1
#define SV_CXDBLCLK 2
#define SV_CYDBLCLK 3
#define SV_CXSIZEBORDER 4
#define SV_CYSIZEBORDER 5
#define SV_ALARM 6
#define SV_CXBORDER 22
#define SV_CYBORDER 23
#define SV_CXDLGFRAME 24
#define SV_CYDLGFRAME 25
#define SV_CYTITLEBAR 30
#define SV_CYMENU 31
#define SV_CXSCREEN 20
#define SV_CYSCREEN 21
#define SV_CXPOINTER 39
#define SV_CYPOINTER 40
// The icon and full-screen pairs are numbered with the height first (38 and 37, 36 and 35), while
// the other width and height pairs have the width first. Do not derive one index from the other.
#define SV_CXICON 38
#define SV_CYICON 37
#define SV_CXMINMAXBUTTON 32
#define SV_CYMINMAXBUTTON 33
#define SV_CXFULLSCREEN 36
#define SV_CYFULLSCREEN 35

// ---- System colours (indices for WinQuerySysColor)
#define SYSCLR_SHADOWHILITEBGND (-50L)
// The indices run without a gap from -50 to -10, so clr + 50 gives a table position from 0 to 40,
// 41 entries in all.
#define SYSCLR_SHADOWHILITEFGND (-49L)
#define SYSCLR_SHADOWTEXT (-48L)
#define SYSCLR_ENTRYFIELD (-47L)
#define SYSCLR_MENUDISABLEDTEXT (-46L)
#define SYSCLR_MENUHILITE (-45L)
#define SYSCLR_MENUHILITEBGND (-44L)
#define SYSCLR_PAGEBACKGROUND (-43L)
#define SYSCLR_FIELDBACKGROUND (-42L)
#define SYSCLR_BUTTONLIGHT (-41L)
#define SYSCLR_BUTTONMIDDLE (-40L)
#define SYSCLR_BUTTONDARK (-39L)
#define SYSCLR_BUTTONDEFAULT (-38L)
#define SYSCLR_TITLEBOTTOM (-37L)
#define SYSCLR_SHADOW (-36L)
#define SYSCLR_ICONTEXT (-35L)
#define SYSCLR_DIALOGBACKGROUND (-34L)
#define SYSCLR_HILITEFOREGROUND (-33L)
#define SYSCLR_HILITEBACKGROUND (-32L)
#define SYSCLR_INACTIVETITLETEXTBGND (-31L)
#define SYSCLR_ACTIVETITLETEXTBGND (-30L)
#define SYSCLR_INACTIVETITLETEXT (-29L)
#define SYSCLR_ACTIVETITLETEXT (-28L)
#define SYSCLR_OUTPUTTEXT (-27L)
#define SYSCLR_WINDOWSTATICTEXT (-26L)
#define SYSCLR_SCROLLBAR (-25L)
#define SYSCLR_BACKGROUND (-24L)
#define SYSCLR_ACTIVETITLE (-23L)
#define SYSCLR_INACTIVETITLE (-22L)
#define SYSCLR_MENU (-21L)
#define SYSCLR_WINDOW (-20L)
#define SYSCLR_WINDOWFRAME (-19L)
#define SYSCLR_MENUTEXT (-18L)
#define SYSCLR_WINDOWTEXT (-17L)
#define SYSCLR_TITLETEXT (-16L)
#define SYSCLR_ACTIVEBORDER (-15L)
#define SYSCLR_INACTIVEBORDER (-14L)
#define SYSCLR_APPWORKSPACE (-13L)
#define SYSCLR_HELPBACKGROUND (-12L)
#define SYSCLR_HELPTEXT (-11L)
#define SYSCLR_HELPHILITE (-10L)

// ---- System pointers
#define SPTR_ARROW 1
#define SPTR_TEXT 2
#define SPTR_WAIT 3
#define SPTR_SIZE 4
#define SPTR_MOVE 5
#define SPTR_SIZENWSE 6
#define SPTR_SIZENESW 7
#define SPTR_SIZEWE 8
#define SPTR_SIZENS 9
#define SPTR_APPICON 10
#define SPTR_ICONINFORMATION 11
#define SPTR_ICONQUESTION 12
#define SPTR_ICONERROR 13
#define SPTR_ICONWARNING 14
#define SPTR_ILLEGAL 18
#define SPTR_FILE 19
#define SPTR_FOLDER 20
#define SPTR_MULTFILE 21
#define SPTR_PROGRAM 22

// ---- Query window
#define QW_NEXT 0
#define QW_PREV 1
#define QW_TOP 2
#define QW_BOTTOM 3
#define QW_OWNER 4
#define QW_PARENT 5
#define QW_NEXTTOP 6
#define QW_PREVTOP 7
#define QW_FRAMEOWNER 8
// Indices for the window word calls, not for WinQueryWindow. The negative ones name fixed fields:
// QWS_ID is read with WinQueryWindowUShort, QWL_STYLE with WinQueryWindowULong. Offsets from 0 lie
// in the bytes reserved by cbWindowData at class registration, so a class that uses QWL_USER must
// reserve room there.
#define QWL_USER 0
#define QWS_ID (-1)
#define QWL_STYLE (-2)

// ---- Resource templates (our resources are C++ data registered at start-up).
// Coordinates are pixels, origin at the bottom left of the dialog's client area.
typedef struct _DLGITEMDEF {
    PCSZ cls;        // WC_BUTTON, WC_LISTBOX ... or a registered class name
    ULONG style;     // class style bits | WS_* bits
    USHORT id;
    // y is measured from the bottom edge to the item's lower side. In a dialog 200 high, an item
    // 14 high whose top is 10 below the upper edge has y = 200 - 10 - 14 = 176.
    LONG x, y, cx, cy;
    PCSZ text;
    // The default lets table rows leave this column out. A struct with a member default can be
    // filled from a brace list only since C++14.
    const void* ctlData = nullptr;  // class data given to WM_CREATE (SLDCDATA for a slider)
} DLGITEMDEF;
typedef struct _DLGDEF {
    ULONG id;
    PCSZ title;
    ULONG style;     // WS_* bits of the dialog frame
    // Kept apart from style because FCF_ and WS_ values collide.
    ULONG fcf;       // FCF_* flags of the dialog frame
    LONG x, y, cx, cy;
    const DLGITEMDEF* items;
    // Must equal the length of items, since the pointer carries no size of its own.
    ULONG count;
} DLGDEF;
typedef struct _MENUDEF {
    // The field is signed, so ids above 0x7FFF do not fit: SC_CLOSE (0x8004) cast to SHORT becomes
    // -32764. MENUITEM.id is unsigned, so the same id has to be cast before the two are compared.
    SHORT id;                 // command id; MIT_NONE for a separator
    USHORT style;             // MIS_*
    USHORT attr;              // MIA_*
    PCSZ text;
    const struct _MENUDEF* sub;  // submenu items, or null
    ULONG subCount;
} MENUDEF;
typedef struct _MENUTREEDEF { ULONG id; const MENUDEF* items; ULONG count; } MENUTREEDEF;
typedef struct _ACCELTABLEDEF { ULONG id; const ACCEL* keys; ULONG count; } ACCELTABLEDEF;
// Register the templates before anything is loaded by id. The rows point to their items and texts
// and do not contain them, so static arrays are the fitting storage.
void WinRegisterDialogs(const DLGDEF* dlgs, ULONG count);
void WinRegisterMenus(const MENUTREEDEF* menus, ULONG count);
void WinRegisterAccelTables(const ACCELTABLEDEF* tables, ULONG count);

// ---- Anchor blocks and queues
HAB WinInitialize(ULONG flOptions);
BOOL WinTerminate(HAB hab);
// The queue comes after WinInitialize and before the first window. Shutdown goes the other way:
// windows, queue, then WinTerminate.
HMQ WinCreateMsgQueue(HAB hab, LONG cmsg);
BOOL WinDestroyMsgQueue(HMQ hmq);
HAB WinQueryAnchorBlock(HWND hwnd);
// Returns FALSE for WM_QUIT, which ends the usual loop of WinGetMsg and WinDispatchMsg. A null
// window and a filter range of 0 to 0 let every message through.
BOOL WinGetMsg(HAB hab, PQMSG pqmsg, HWND hwndFilter, ULONG msgFilterFirst, ULONG msgFilterLast);
#define PM_REMOVE 1
#define PM_NOREMOVE 0
BOOL WinPeekMsg(HAB hab, PQMSG pqmsg, HWND hwndFilter, ULONG msgFilterFirst, ULONG msgFilterLast, ULONG fl);
MRESULT WinDispatchMsg(HAB hab, PQMSG pqmsg);
// Returns before the message is handled, so a pointer in mp1 or mp2 must outlive the caller's
// frame. WinSendMsg waits for the result, and there the address of a local variable is fine.
BOOL WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT WinSendMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
BOOL WinPostQueueMsg(HMQ hmq, ULONG msg, MPARAM mp1, MPARAM mp2);
ULONG WinGetLastError(HAB hab);

// ---- Windows
BOOL WinRegisterClass(HAB hab, PCSZ pszClassName, PFNWP pfnWndProc, ULONG flStyle, ULONG cbWindowData);
HWND WinCreateWindow(HWND hwndParent, PCSZ pszClass, PCSZ pszName, ULONG flStyle, LONG x, LONG y, LONG cx,
                     LONG cy, HWND hwndOwner, HWND hwndInsertBehind, ULONG id, PVOID pCtlData, PVOID pPresParams);
HWND WinCreateStdWindow(HWND hwndParent, ULONG flStyle, PULONG pflCreateFlags, PCSZ pszClientClass,
                        PCSZ pszTitle, ULONG styleClient, HMODULE hmod, ULONG idResources, HWND* phwndClient);
typedef struct _FRAMECDATA { USHORT cb; ULONG flCreateFlags; USHORT hmodResources; USHORT idResources; } FRAMECDATA;
BOOL WinCreateFrameControls(HWND hwndFrame, FRAMECDATA* pfcdata, PCSZ pszTitle);
BOOL WinDestroyWindow(HWND hwnd);
MRESULT WinDefWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
// Returns the former procedure. The new one must pass it the messages it does not handle,
// otherwise the control loses its normal behaviour.
PFNWP WinSubclassWindow(HWND hwnd, PFNWP pfnwp);
HWND WinWindowFromID(HWND hwndParent, ULONG id);
HWND WinQueryWindow(HWND hwnd, LONG cmd);
USHORT WinQueryWindowUShort(HWND hwnd, LONG index);
ULONG WinQueryWindowULong(HWND hwnd, LONG index);
BOOL WinSetWindowULong(HWND hwnd, LONG index, ULONG ul);
PVOID WinQueryWindowPtr(HWND hwnd, LONG index);
BOOL WinSetWindowPtr(HWND hwnd, LONG index, PVOID p);
BOOL WinIsWindow(HAB hab, HWND hwnd);
BOOL WinSetWindowText(HWND hwnd, PCSZ pszText);
// The buffer size counts the terminating NUL but WinQueryWindowTextLength does not: "Hello" has
// length 5 and needs a buffer of 6, or the last character is cut off.
LONG WinQueryWindowText(HWND hwnd, LONG cchBufferMax, PCH pchBuffer);
LONG WinQueryWindowTextLength(HWND hwnd);
BOOL WinSetDlgItemText(HWND hwndDlg, ULONG idItem, PCSZ pszText);
ULONG WinQueryDlgItemText(HWND hwndDlg, ULONG idItem, LONG cchBufferMax, PSZ pchBuffer);
BOOL WinSetDlgItemShort(HWND hwndDlg, ULONG idItem, USHORT usValue, BOOL fSigned);
// The result is a SHORT even for unsigned input: with fSigned FALSE, 40000 arrives as -25536 and
// has to be cast to USHORT. The return value reports success, so check it before using the number.
BOOL WinQueryDlgItemShort(HWND hwndDlg, ULONG idItem, SHORT* pResult, BOOL fSigned);
MRESULT WinSendDlgItemMsg(HWND hwndDlg, ULONG idItem, ULONG msg, MPARAM mp1, MPARAM mp2);
BOOL WinEnableWindow(HWND hwnd, BOOL fEnable);
BOOL WinIsWindowEnabled(HWND hwnd);
BOOL WinEnableControl(HWND hwndDlg, ULONG id, BOOL fEnable);
BOOL WinShowWindow(HWND hwnd, BOOL fShow);
BOOL WinIsWindowVisible(HWND hwnd);
BOOL WinSetWindowPos(HWND hwnd, HWND hwndInsertBehind, LONG x, LONG y, LONG cx, LONG cy, ULONG fl);
BOOL WinQueryWindowPos(HWND hwnd, PSWP pswp);
BOOL WinQueryWindowRect(HWND hwnd, PRECTL prclDest);
BOOL WinSetFocus(HWND hwndDesktop, HWND hwndSetFocus);
HWND WinQueryFocus(HWND hwndDesktop);
BOOL WinSetActiveWindow(HWND hwndDesktop, HWND hwnd);
HWND WinQueryActiveWindow(HWND hwndDesktop);
// Converts the points in place. cwpt counts points, so a RECTL is passed as 2.
BOOL WinMapWindowPoints(HWND hwndFrom, HWND hwndTo, PPOINTL prgptl, LONG cwpt);
BOOL WinQueryPointerPos(HWND hwndDesktop, PPOINTL pptl);
BOOL WinInvalidateRect(HWND hwnd, const RECTL* prcl, BOOL fIncludeChildren);
BOOL WinValidateRect(HWND hwnd, const RECTL* prcl, BOOL fIncludeChildren);
BOOL WinUpdateWindow(HWND hwnd);
ULONG WinStartTimer(HAB hab, HWND hwnd, ULONG idTimer, ULONG dtTimeout);
BOOL WinStopTimer(HAB hab, HWND hwnd, ULONG idTimer);

// ---- Dialogs
HWND WinLoadDlg(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod, ULONG idDlg, PVOID pCreateParams);
ULONG WinProcessDlg(HWND hwndDlg);
// Ends the modal loop and hides the dialog but does not destroy it, so its controls can still be
// read afterwards. A caller of WinLoadDlg and WinProcessDlg must then call WinDestroyWindow;
// WinDlgBox does all three steps.
BOOL WinDismissDlg(HWND hwndDlg, ULONG usResult);
ULONG WinDlgBox(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod, ULONG idDlg, PVOID pCreateParams);
MRESULT WinDefDlgProc(HWND hwndDlg, ULONG msg, MPARAM mp1, MPARAM mp2);
ULONG WinMessageBox(HWND hwndParent, HWND hwndOwner, PCSZ pszText, PCSZ pszCaption, ULONG idWindow, ULONG flStyle);
BOOL WinAlarm(HWND hwndDesktop, ULONG rgfType);

// ---- Menus and accelerators
HWND WinCreateMenu(HWND hwndParent, PVOID lpmt);
HWND WinLoadMenu(HWND hwndFrame, HMODULE hmod, ULONG idMenu);
BOOL WinPopupMenu(HWND hwndParent, HWND hwndOwner, HWND hwndMenu, LONG x, LONG y, LONG idItem, ULONG fs);
HACCEL WinLoadAccelTable(HAB hab, HMODULE hmod, ULONG idAccelTable);
HACCEL WinCreateAccelTable(HAB hab, const ACCEL* keys, ULONG count);
BOOL WinSetAccelTable(HAB hab, HACCEL haccel, HWND hwndFrame);
HACCEL WinQueryAccelTable(HAB hab, HWND hwndFrame);
BOOL WinDestroyAccelTable(HACCEL haccel);
// On a match the message in pqmsg is rewritten into the command message, so a copy made beforehand
// still holds the keystroke.
BOOL WinTranslateAccel(HAB hab, HWND hwnd, HACCEL haccel, PQMSG pqmsg);

// ---- System values, colours and pointers
LONG WinQuerySysValue(HWND hwndDesktop, LONG iSysValue);
LONG WinQuerySysColor(HWND hwndDesktop, LONG clr, LONG lReserved);
HPOINTER WinQuerySysPointer(HWND hwndDesktop, LONG iptr, BOOL fLoad);
BOOL WinSetPointer(HWND hwndDesktop, HPOINTER hptrNew);
HPOINTER WinQueryPointer(HWND hwndDesktop);
// Null when the program registered no image for idres.
HPOINTER WinLoadPointer(HWND hwndDesktop, HMODULE hmod, ULONG idres);
// The pointer and icon images the program carries, registered once at
// start-up: one entry per resource id and size (square, in pixels), the
// data a PNG file in memory that lives as long as the process.
typedef struct _POINTERIMAGE {
    // Rows may share an idres when their sizes differ; id and size together identify an image.
    ULONG idres;
    LONG size;
    const unsigned char* png;
    ULONG cb;
} POINTERIMAGE;
void PmRegisterPointerImages(const POINTERIMAGE* images, ULONG count);
// How many device pixels one window pixel covers on a scaled desktop, in
// thousandths (1000 unscaled, 2000 at 2x). Positions, sizes and system
// values are all in window pixels (docs/view.md).
LONG WinQueryScreenScale(HWND hwndDesktop);

// ---- Rectangle tracking
#define TF_LEFT 0x0001
#define TF_TOP 0x0002
#define TF_RIGHT 0x0004
#define TF_BOTTOM 0x0008
// All four sides at once, so a test for TF_LEFT is also true for a move. Compare (fs & TF_MOVE)
// with TF_MOVE first; dragging the top right corner is TF_TOP | TF_RIGHT = 0x0006.
#define TF_MOVE 0x000F
#define TF_SETPOINTERPOS 0x0010
#define TF_GRID 0x0020
#define TF_STANDARD 0x0040
#define TF_ALLINBOUNDARY 0x0080
#define TF_VALIDATETRACKRECT 0x0100
#define TF_PARTINBOUNDARY 0x0200
typedef struct _TRACKINFO {
    LONG cxBorder;
    LONG cyBorder;
    LONG cxGrid;
    LONG cyGrid;
    LONG cxKeyboard;
    LONG cyKeyboard;
    // Both input and output: the starting rectangle goes in and the tracked one comes back. Use it
    // only when WinTrackRect returns TRUE, as FALSE means the tracking was cancelled or failed.
    RECTL rclTrack;
    RECTL rclBoundary;
    POINTL ptlMinTrackSize;
    POINTL ptlMaxTrackSize;
    ULONG fs;
} TRACKINFO, *PTRACKINFO;
BOOL WinTrackRect(HWND hwnd, HPS hps, PTRACKINFO pti);

// ---- Test hooks: answers for a run without a view.
// A responder answers message boxes (return an MBID_*), file dialogs and
// rectangle tracking, and sees everything that was asked.
typedef struct _PMRESPONDER {
    // This callback, the next two and user have no default, so a local PMRESPONDER declared
    // without braces leaves them undefined. Initialise it with {} or a full list. user is handed
    // back unchanged as the last argument of each callback.
    ULONG (*messageBox)(PCSZ text, PCSZ title, ULONG style, void* user);
    BOOL (*fileDialog)(struct _FILEDLG* fd, void* user);   // fill szFullFile, return TRUE for OK
    BOOL (*trackRect)(HWND hwnd, PTRACKINFO pti, void* user);
    void* user;
    // Optional: the id chosen from a popup menu (0 for none).
    LONG (*popupMenu)(HWND hwndMenu, HWND hwndOwner, LONG x, LONG y, LONG idItem, ULONG fs, void* user) = nullptr;
    // Optional: called when WinProcessDlg starts a modal dialog; it may set
    // controls, post messages or dismiss the dialog. Without it (and with no
    // view) a modal dialog handles the messages already queued and is then
    // dismissed with 0, so a headless run never waits for a user.
    void (*dialog)(HWND hwndDlg, ULONG idDlg, void* user) = nullptr;
} PMRESPONDER;
void WinSetResponder(const PMRESPONDER* responder);  // null removes it
