// Small helpers for dialog items, shared by every dialog.
#pragma once
#include "platform/pmwin.h"

inline HWND Item(HWND dlg, ULONG id) { return WinWindowFromID(dlg, id); }

inline void SetCheck(HWND dlg, ULONG id, bool on) {
    WinSendDlgItemMsg(dlg, id, BM_SETCHECK, MPFROMSHORT(on ? 1 : 0), MPVOID);
}

inline bool Checked(HWND dlg, ULONG id) {
    return SHORT1FROMMR(WinSendDlgItemMsg(dlg, id, BM_QUERYCHECK, MPVOID, MPVOID)) != 0;
}

// The number of items of a list box or a combination box's list.
inline LONG ItemCount(HWND list) { return LONGFROMMR(WinSendMsg(list, LM_QUERYITEMCOUNT, MPVOID, MPVOID)); }
