// The calling thread as a PM thread for the length of a test: an anchor
// block and a message queue, both ended (and any responder a test set
// cleared) when the value goes away.
#pragma once
#include "platform/pmwin.h"

namespace testsupport {

struct Pm {
    HAB hab = 0;
    HMQ hmq = 0;
    Pm() {
        hab = WinInitialize(0);
        hmq = WinCreateMsgQueue(hab, 0);
    }
    ~Pm() {
        WinSetResponder(nullptr);
        WinDestroyMsgQueue(hmq);
        WinTerminate(hab);
    }
    Pm(const Pm&) = delete;
    Pm& operator=(const Pm&) = delete;
};

}  // namespace testsupport
