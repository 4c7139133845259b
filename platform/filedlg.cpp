// The standard file dialog: the view's desktop dialog when one is attached,
// otherwise the test responder, otherwise a cancelled dialog.
#include <cstring>
#include "platform/gpi_internal.h"
#include "platform/pm_internal.h"
#include "platform/pmstddlg.h"

namespace {
std::mutex hookLock;
gpi::PFNFILEDLG fileDialogHook = nullptr;
}

namespace gpi {
void SetFileDialogHook(PFNFILEDLG fn) {
    std::lock_guard<std::mutex> g(hookLock);
    fileDialogHook = fn;
}
}  // namespace gpi

HWND WinFileDlg(HWND, HWND hwndOwner, PFILEDLG pfild) {
    if (!pfild) return 0;
    if (pfild->cbSize < offsetof(FILEDLG, papszFQFilename)) {
        pfild->lSRC = FDS_ERR_INVALID_DIALOG;
        return 0;
    }
    pfild->szFullFile[CCHMAXPATH - 1] = 0;
    gpi::PFNFILEDLG hook;
    {
        std::lock_guard<std::mutex> g(hookLock);
        hook = fileDialogHook;
    }
    const PMRESPONDER* r;
    {
        pm::Lock lk(pm::lock);
        r = pm::responder;
    }
    BOOL ok = FALSE;
    if (hook) {
        // The desktop dialog runs on the main thread, whoever asks for it.
        pm::Lock lk(pm::lock);
        pm::MsgQueue* q = pm::MainQueue();
        lk.unlock();
        if (q) {
            lk.lock();
            ok = (BOOL)(uintptr_t)pm::CallOnQueue(lk, q, [&]() -> MRESULT {
                return (MRESULT)(uintptr_t)hook(hwndOwner, pfild);
            });
        } else {
            ok = hook(hwndOwner, pfild);
        }
    } else if (r && r->fileDialog) {
        ok = r->fileDialog(pfild, r->user);
    }
    pfild->szFullFile[CCHMAXPATH - 1] = 0;
    pfild->lReturn = ok ? DID_OK : DID_CANCEL;
    pfild->lSRC = FDS_SUCCESSFUL;
    return (HWND)1;
}
