// Running the program's main-thread queue from a test: what is posted is
// dispatched until a condition holds, the program quits or time runs out.
#pragma once
#include <chrono>
#include <functional>

#include "core/program.h"
#include "platform/pmdos.h"
#include "platform/pmwin.h"

namespace testsupport {

// Set when WM_QUIT was taken from the queue: the program's loop has ended.
// A fixture that starts the program clears it.
inline bool quitSeen = false;

// Dispatches what is queued for the main thread now; after WM_QUIT nothing
// more.
inline void DispatchQueued() {
    QMSG q;
    while (!quitSeen && WinPeekMsg(habMain, &q, NULLHANDLE, 0, 0, PM_REMOVE)) {
        if (q.msg == WM_QUIT) quitSeen = true;
        else WinDispatchMsg(habMain, &q);
    }
}

// Dispatches what is queued, then runs `alsoEachRound` (a view test's Qt
// events) and checks pred, every few milliseconds.
inline bool PumpUntil(const std::function<bool()>& pred, int timeoutMs = 20000,
                      void (*alsoEachRound)() = nullptr) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        DispatchQueued();
        if (alsoEachRound) alsoEachRound();
        if (pred()) return true;
        if (quitSeen || std::chrono::steady_clock::now() > end) return pred();
        DosSleep(2);
    }
}

// Dispatches for a while, whatever happens.
inline void PumpFor(int ms) {
    PumpUntil([] { return false; }, ms);
}

}  // namespace testsupport
