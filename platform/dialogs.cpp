// Dialogs from registered templates, the default dialog procedure, message
// boxes, rectangle tracking, the registered menus and accelerator tables,
// the responder for headless runs and the attachment of a view.
#include <cstdio>
#include <atomic>
#include "platform/gpi_internal.h"
#include "platform/help_internal.h"
#include "platform/pm_internal.h"

using namespace pm;

namespace {
// The registries and their mutex are allocated once and not deleted, so no destructor takes them
// away from code that still runs during exit.
std::vector<const DLGDEF*>& dialogDefs = *new std::vector<const DLGDEF*>;
std::vector<const MENUTREEDEF*>& menuDefs = *new std::vector<const MENUTREEDEF*>;
std::vector<const ACCELTABLEDEF*>& accelDefs = *new std::vector<const ACCELTABLEDEF*>;
std::mutex& resLock = *new std::mutex;

// Looks at direct children only and returns the first push button with BS_DEFAULT, or 0. It takes
// pm::lock itself, so the caller must not hold it.
HWND DefaultButton(HWND dlg) {
    std::lock_guard<std::mutex> g(pm::lock);
    Window* w = Win(dlg);
    if (!w) return 0;
    for (HWND c : w->children) {
        Window* b = Win(c);
        if (b && b->kind == K_BUTTON && (b->style & BS_PRIMARYSTYLES) == BS_PUSHBUTTON && (b->style & BS_DEFAULT))
            return c;
    }
    return 0;
}

// A hidden or disabled item is passed over even when it has WS_TABSTOP, because it could not use
// the focus. Takes pm::lock itself, like DefaultButton.
HWND FirstTabStop(HWND dlg) {
    std::lock_guard<std::mutex> g(pm::lock);
    Window* w = Win(dlg);
    if (!w) return 0;
    for (HWND c : w->children) {
        Window* k = Win(c);
        if (k && (k->style & WS_TABSTOP) && (k->style & WS_VISIBLE) && k->enabled) return c;
    }
    return 0;
}

// The row comes from the box type and the column from the default button flag. MB_YESNOCANCEL with
// MB_DEFBUTTON3 gives column 2, MBID_CANCEL. Shorter boxes repeat their last button, so MB_YESNO
// with the same flag still answers MBID_NO.
ULONG DefaultAnswer(ULONG style) {
    ULONG def = (style & MB_DEFBUTTON3) ? 2 : (style & MB_DEFBUTTON2) ? 1 : 0;
    static const ULONG buttons[][3] = {
        {MBID_OK, MBID_OK, MBID_OK},                 // MB_OK
        {MBID_OK, MBID_CANCEL, MBID_CANCEL},         // MB_OKCANCEL
        {MBID_RETRY, MBID_CANCEL, MBID_CANCEL},      // MB_RETRYCANCEL
        {MBID_ABORT, MBID_RETRY, MBID_IGNORE},       // MB_ABORTRETRYIGNORE
        {MBID_YES, MBID_NO, MBID_NO},                // MB_YESNO
        {MBID_YES, MBID_NO, MBID_CANCEL},            // MB_YESNOCANCEL
        {MBID_CANCEL, MBID_CANCEL, MBID_CANCEL},     // MB_CANCEL
        {MBID_ENTER, MBID_ENTER, MBID_ENTER},        // MB_ENTER
        {MBID_ENTER, MBID_CANCEL, MBID_CANCEL},      // MB_ENTERCANCEL
    };
    ULONG kind = style & 0x000f;
    // A type beyond the last row is treated as MB_OK, which keeps the index inside the table.
    if (kind > MB_ENTERCANCEL) kind = MB_OK;
    return buttons[kind][def];
}
}  // namespace

namespace pm {
// Searches from the newest registration back, so a later template with the same id replaces an
// earlier one. The pointer is used after resLock is released.
const DLGDEF* FindDialog(ULONG id) {
    std::lock_guard<std::mutex> g(resLock);
    for (auto it = dialogDefs.rbegin(); it != dialogDefs.rend(); ++it)
        if ((*it)->id == id) return *it;
    return nullptr;
}
const MENUTREEDEF* FindMenuTree(ULONG id) {
    std::lock_guard<std::mutex> g(resLock);
    for (auto it = menuDefs.rbegin(); it != menuDefs.rend(); ++it)
        if ((*it)->id == id) return *it;
    return nullptr;
}
const ACCELTABLEDEF* FindAccelTable(ULONG id) {
    std::lock_guard<std::mutex> g(resLock);
    for (auto it = accelDefs.rbegin(); it != accelDefs.rend(); ++it)
        if ((*it)->id == id) return *it;
    return nullptr;
}
}  // namespace pm

// Stores addresses, not copies: the caller's array must stay alive and in place for as long as
// dialogs can be loaded. The menu and accelerator registries below work the same way.
void WinRegisterDialogs(const DLGDEF* dlgs, ULONG count) {
    std::lock_guard<std::mutex> g(resLock);
    for (ULONG i = 0; i < count; i++) dialogDefs.push_back(&dlgs[i]);
}
void WinRegisterMenus(const MENUTREEDEF* menus, ULONG count) {
    std::lock_guard<std::mutex> g(resLock);
    for (ULONG i = 0; i < count; i++) menuDefs.push_back(&menus[i]);
}
void WinRegisterAccelTables(const ACCELTABLEDEF* tables, ULONG count) {
    std::lock_guard<std::mutex> g(resLock);
    for (ULONG i = 0; i < count; i++) accelDefs.push_back(&tables[i]);
}

// The pointer is kept as given and used by callers after they release the lock, so the responder
// must outlive each dialog or message box that may have picked it up.
void WinSetResponder(const PMRESPONDER* r) {
    std::lock_guard<std::mutex> g(pm::lock);
    responder = r;
}

void WinSetView(const PMVIEW* v) {
    {
        std::lock_guard<std::mutex> g(pm::lock);
        view = v;
        Notify();
    }
    // The side services keep locks of their own, taken without the layer's.
    gpi::SetRepaintHook(v ? v->repaint : nullptr);
    // Passing null clears the hook, after which WinFileDlg turns to the responder or reports a
    // cancelled dialog.
    gpi::SetFileDialogHook(v ? v->fileDialog : nullptr);
    help::SetShowHook(v ? v->showHelp : nullptr);
    gpi::SetClipboardHooks(v ? v->clipboard : nullptr);
}

// ---- Dialogs
HWND WinLoadDlg(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod, ULONG idDlg, PVOID pCreateParams) {
    (void)hmod;
    // The order here matters: frame, frame controls, items, dialog procedure, WM_INITDLG, focus,
    // and last the display. Returns 0 when the template is unknown or the frame cannot be created.
    const DLGDEF* d = FindDialog(idDlg);
    if (!d) return 0;
    if (!hwndParent) hwndParent = HWND_DESKTOP;
    // WS_VISIBLE is held back so that the window does not appear half built; the end of the
    // function shows it if the template asked for that.
    HWND dlg = WinCreateWindow(hwndParent, WC_FRAME, d->title, d->style & ~WS_VISIBLE, d->x, d->y, d->cx, d->cy,
                               hwndOwner, HWND_TOP, d->id, nullptr, nullptr);
    if (!dlg) return 0;
    {
        std::lock_guard<std::mutex> g(pm::lock);
        Window* w = Win(dlg);
        w->isDialog = true;
        w->fcf = d->fcf;
    }
    FRAMECDATA fc{sizeof(FRAMECDATA), (ULONG)(d->fcf & ~(ULONG)(FCF_MENU | FCF_ACCELTABLE)), 0, (USHORT)d->id};
    if (fc.flCreateFlags) WinCreateFrameControls(dlg, &fc, d->title);
    for (ULONG i = 0; i < d->count; i++) {
        const DLGITEMDEF& it = d->items[i];
        // Each item goes in at the bottom, so the template's first item ends up topmost. An item
        // that fails is reported on stderr and skipped, and the dialog still loads.
        HWND c = WinCreateWindow(dlg, it.cls, it.text, it.style, it.x, it.y, it.cx, it.cy, dlg, HWND_BOTTOM, it.id,
                                 (PVOID)it.ctlData, nullptr);
        if (!c) {
            fprintf(stderr, "dialog %u: control %u of class %s cannot be created\n", (unsigned)d->id,
                    (unsigned)it.id, it.cls ? it.cls : "?");
        }
    }
    // The procedure is installed only now, so it sees none of the creation messages, and all
    // created items exist when WM_INITDLG reaches it.
    WinSubclassWindow(dlg, pfnDlgProc ? pfnDlgProc : WinDefDlgProc);
    HWND first = FirstTabStop(dlg);
    // A non-null answer means the procedure has placed the focus itself, and the default choice
    // must not override it.
    bool focusSet = WinSendMsg(dlg, WM_INITDLG, MPFROMHWND(first), pCreateParams) != nullptr;
    // A hidden dialog takes the focus only when it is run or shown.
    if (!focusSet && first && (d->style & WS_VISIBLE)) WinSetFocus(HWND_DESKTOP, first);
    if (d->style & WS_VISIBLE) WinShowWindow(dlg, TRUE);
    return dlg;
}

// Counts dialog loops and message boxes in progress, nested ones included. It is atomic because it
// is read and changed without pm::lock.
static std::atomic<LONG> modalCount{0};

LONG PmQueryModalCount() { return modalCount.load(); }

namespace {
// Ties the count to a scope, so early returns, such as DID_ERROR below, lower it again.
struct ModalRun {
    ModalRun() { modalCount++; }
    ~ModalRun() { modalCount--; }
};
}  // namespace

// Shows the dialog, disables its owner and dispatches messages until the dialog is dismissed,
// destroyed or overtaken by WM_QUIT. The result is the one stored by WinDismissDlg, DID_ERROR if
// there is no such window at the start, or 0 if it is gone at the end.
ULONG WinProcessDlg(HWND hwndDlg) {
    EnterLayer();
    ModalRun running;
    HWND owner;
    ULONG id;
    const PMVIEW* v;
    const PMRESPONDER* r;
    {
        std::lock_guard<std::mutex> g(pm::lock);
        Window* w = Win(hwndDlg);
        if (!w) return DID_ERROR;
        // Clears the mark of an earlier run, since a dismissed dialog is only hidden and can be
        // processed again.
        w->dismissed = false;
        w->modal = true;
        owner = w->owner;
        id = w->id;
        v = view;
        r = responder;
    }
    WinShowWindow(hwndDlg, TRUE);
    HWND focus = WinQueryFocus(HWND_DESKTOP);
    bool focusInside;
    {
        std::lock_guard<std::mutex> g(pm::lock);
        // Focus that already lies in the dialog, perhaps placed during WM_INITDLG, is left where
        // it is.
        focusInside = focus && (focus == hwndDlg || IsDescendant(focus, hwndDlg));
    }
    if (!focusInside) {
        HWND first = FirstTabStop(hwndDlg);
        WinSetFocus(HWND_DESKTOP, first ? first : hwndDlg);
    }
    // Values up to HWND_BOTTOM are reserved handles, not real owners. An owner that was already
    // disabled, for instance by an outer dialog, is not enabled at the end either.
    bool ownerWasEnabled = owner > HWND_BOTTOM && WinIsWindowEnabled(owner);
    if (ownerWasEnabled) WinEnableWindow(owner, FALSE);
    // A destroyed window counts as dismissed; otherwise the loop would go on waiting for a dialog
    // that no longer exists.
    auto dismissed = [&] {
        std::lock_guard<std::mutex> g(pm::lock);
        Window* w = Win(hwndDlg);
        return !w || w->dismissed;
    };
    bool interactive = v || (r && r->dialog);
    // With no view attached the responder acts before the loop starts. If it dismisses the dialog
    // here, the loop body does not run; if not, the loop waits for messages.
    if (r && r->dialog && !v) r->dialog(hwndDlg, id, r->user);
    QMSG q;
    bool quit = false;
    while (!dismissed()) {
        if (!interactive) {
            // With nobody to answer, messages already queued are still dispatched first, so a
            // command posted during WM_INITDLG can supply the result. Only an empty queue leads to
            // the dismissal with 0.
            if (!WinPeekMsg(0, &q, 0, 0, 0, PM_REMOVE)) {
                WinDismissDlg(hwndDlg, 0);  // nobody to answer it
                break;
            }
        } else if (!WinGetMsg(0, &q, 0, 0, 0)) {
            quit = true;
            break;
        }
        // WinPeekMsg delivers WM_QUIT as an ordinary message, so the headless branch needs this
        // test.
        if (q.msg == WM_QUIT) {
            quit = true;
            break;
        }
        WinDispatchMsg(0, &q);
    }
    if (quit) {
        WinPostMsg(hwndDlg, WM_QUIT, nullptr, nullptr);  // the outer loop ends too
        WinDismissDlg(hwndDlg, 0);
    }
    if (ownerWasEnabled) WinEnableWindow(owner, TRUE);
    std::lock_guard<std::mutex> g(pm::lock);
    // Looked up again because a handler may have destroyed the window while the loop ran.
    Window* w = Win(hwndDlg);
    if (!w) return 0;
    w->modal = false;
    return w->dlgResult;
}

// Records the result and hides the window without destroying it, so WinProcessDlg can still read
// dlgResult and the caller can still query the items.
BOOL WinDismissDlg(HWND hwndDlg, ULONG usResult) {
    EnterLayer();
    {
        std::lock_guard<std::mutex> g(pm::lock);
        Window* w = Win(hwndDlg);
        if (!w) return FALSE;
        w->dismissed = true;
        w->dlgResult = usResult;
    }
    WinShowWindow(hwndDlg, FALSE);
    // The loop tests the flag only between messages and could otherwise stay blocked in WinGetMsg.
    WinPostMsg(hwndDlg, WM_NULL, nullptr, nullptr);  // wakes the modal loop
    return TRUE;
}

ULONG WinDlgBox(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod, ULONG idDlg, PVOID pCreateParams) {
    HWND dlg = WinLoadDlg(hwndParent, hwndOwner, pfnDlgProc, hmod, idDlg, pCreateParams);
    if (!dlg) return DID_ERROR;
    // The window must live until the result has been fetched, so it is destroyed only after the
    // loop returns.
    ULONG r = WinProcessDlg(dlg);
    WinDestroyWindow(dlg);
    return r;
}

// Closing goes through a chain: SC_CLOSE posts WM_CLOSE, which posts WM_COMMAND with DID_CANCEL,
// which dismisses the dialog with that id. Each step passes through the dialog's own procedure
// first, which can intercept it.
MRESULT WinDefDlgProc(HWND hwndDlg, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case WM_INITDLG: return MRFROMLONG(FALSE);
    // The command id becomes the dialog result, so an unhandled button press ends the dialog with
    // the button's id.
    case WM_COMMAND: WinDismissDlg(hwndDlg, SHORT1FROMMP(mp1)); return nullptr;
    case WM_CLOSE:
        WinPostMsg(hwndDlg, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPFROM2SHORT(CMDSRC_OTHER, FALSE));
        return nullptr;
    case WM_CHAR: {
        USHORT fs = SHORT1FROMMP(mp1);
        USHORT vk = SHORT2FROMMP(mp2);
        // Acts on key presses only; a release would otherwise trigger Enter or Esc a second time.
        if ((fs & KC_KEYUP) || !(fs & KC_VIRTUALKEY)) return MRFROMLONG(FALSE);
        if (vk == VK_ENTER || vk == VK_NEWLINE) {
            // Enter presses the default push button, visible or not.
            HWND def = DefaultButton(hwndDlg);
            if (def) {
                WinSendMsg(def, BM_CLICK, nullptr, nullptr);
                return MRFROMLONG(TRUE);
            }
            return MRFROMLONG(FALSE);
        }
        if (vk == VK_ESC) {
            WinPostMsg(hwndDlg, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPFROM2SHORT(CMDSRC_OTHER, FALSE));
            return MRFROMLONG(TRUE);
        }
        return MRFROMLONG(FALSE);
    }
    case WM_SYSCOMMAND:
        if (SHORT1FROMMP(mp1) == SC_CLOSE) {
            WinPostMsg(hwndDlg, WM_CLOSE, nullptr, nullptr);
            return nullptr;
        }
        return FrameProc(hwndDlg, msg, mp1, mp2);
    case WM_HELP:
    case WM_CONTROL:
    case WM_MINMAXFRAME: return nullptr;
    default: return FrameProc(hwndDlg, msg, mp1, mp2);
    }
}

// ---- Message boxes: answered by the responder, the view (on the main
// thread; a worker waits for it), or written to stderr with the default
// button as the answer.
ULONG WinMessageBox(HWND hwndParent, HWND hwndOwner, PCSZ pszText, PCSZ pszCaption, ULONG idWindow, ULONG flStyle) {
    (void)hwndParent;
    (void)idWindow;
    EnterLayer();
    std::string text = pszText ? pszText : "", title = pszCaption ? pszCaption : "";
    const PMVIEW* v;
    const PMRESPONDER* r;
    {
        std::lock_guard<std::mutex> g(pm::lock);
        v = view;
        r = responder;
    }
    std::function<MRESULT()> ask;
    // The responder comes before the view here, whereas WinProcessDlg calls it only when no view
    // is attached. The lambdas hold their own copies of the texts.
    if (r && r->messageBox) {
        ask = [=] { return MRFROMLONG(r->messageBox(text.c_str(), title.c_str(), flStyle, r->user)); };
    } else if (v && v->messageBox) {
        ask = [=] { return MRFROMLONG(v->messageBox(hwndOwner, text.c_str(), title.c_str(), flStyle)); };
    } else {
        fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
        return DefaultAnswer(flStyle);
    }
    ModalRun running;
    Lock lk(pm::lock);
    // CallOnQueue is entered with pm::lock held through lk, and hands back the answer as an
    // MRESULT.
    return LONGFROMMR(CallOnQueue(lk, MainQueue(), ask));
}

BOOL WinTrackRect(HWND hwnd, HPS hps, PTRACKINFO pti) {
    (void)hps;
    if (!pti) return FALSE;
    EnterLayer();
    const PMVIEW* v;
    const PMRESPONDER* r;
    {
        std::lock_guard<std::mutex> g(pm::lock);
        v = view;
        r = responder;
    }
    // The responder is called directly on the asking thread, while the view's tracking goes
    // through the main queue. With neither, the result is FALSE.
    if (r && r->trackRect) return r->trackRect(hwnd, pti, r->user);
    if (v && v->trackRect) {
        Lock lk(pm::lock);
        return LONGFROMMR(CallOnQueue(lk, MainQueue(), [=] { return MRFROMLONG(v->trackRect(hwnd, pti)); }));
    }
    return FALSE;
}
