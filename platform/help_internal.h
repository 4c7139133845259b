// The help manager's side for the view: the panels of an instance and the
// hook through which the view shows its help window.
#pragma once
#include <string>
#include <vector>
#include "platform/pmhelp.h"
#include "platform/view.h"

namespace help {

struct Panel {
    ULONG id = 0;
    std::string title;
    std::vector<std::string> paragraphs;
    std::vector<std::string> index;
};

// Reads a help library; FALSE with an HMERR_* code on failure.
BOOL ParseLibrary(const std::string& text, std::vector<Panel>& panels, ULONG* error);

// Panels and window title of an instance (a copy; any thread).
BOOL InstancePanels(HWND hwndHelp, std::vector<Panel>& panels, std::string& title);

enum ShowMode : int { SHOW_PANEL, SHOW_CONTENTS, SHOW_INDEX, SHOW_HIDE };
// Called on the thread that asked for help (the main thread in practice).
void SetShowHook(PFNSHOWHELP fn);  // installed by WinSetView

}  // namespace help
