// Menu and accelerator states that keep workers and commands apart.
#pragma once

enum MenuState {
    Build, ZoomedIn, ZoomedOut, Saving, SaveDone, Loading, LoadDone,
    SlideShowOn, SlidePaused, SlideResumed, SlideShowOff, DitherOn, DitherOff
};
void SetMenuState(MenuState state);

#include "platform/os2def.h"
extern HWND hwndPopupMenu;            // the popup menu of the main window
HWND SystemPulldown();                // the system menu's pull-down, 0 while the title bar is hidden
void DestroyPopupMenu();
bool MenuItemDisabled(USHORT id);     // in the popup menu
bool MenuItemChecked(USHORT id);      // in the popup menu
void SetMenuItemChecked(USHORT id, bool checked, bool popupOnly);
void SetMenuItemEnabled(USHORT id, bool enabled);
