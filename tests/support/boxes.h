// Message boxes as a test's responder records them in place of showing
// them: text, title and style, in the order shown.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/pmwin.h"

namespace testsupport {

struct Box {
    std::string text, title;
    ULONG style = 0;
};

// The boxes shown since the running test cleared them.
inline std::vector<Box> boxes;

// Records a box; with PIXORAN_TEST_BOXES set it is printed too, to follow a
// failing test.
inline void RecordBox(PCSZ text, PCSZ title, ULONG style) {
    boxes.push_back({text ? text : "", title ? title : "", style});
    if (getenv("PIXORAN_TEST_BOXES")) fprintf(stderr, "box: %s / %s\n", title ? title : "", text ? text : "");
}

// A responder that records the text of every box while the value lives.
struct BoxLog {
    std::vector<std::string> texts;
    PMRESPONDER responder{};
    BoxLog() {
        responder.messageBox = [](PCSZ text, PCSZ, ULONG, void* user) -> ULONG {
            ((BoxLog*)user)->texts.push_back(text ? text : "");
            return MBID_OK;
        };
        responder.user = this;
        WinSetResponder(&responder);
    }
    ~BoxLog() { WinSetResponder(nullptr); }
    BoxLog(const BoxLog&) = delete;
    BoxLog& operator=(const BoxLog&) = delete;
};

}  // namespace testsupport
