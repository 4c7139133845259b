// Menu and accelerator states that keep workers and commands apart.
#pragma once

enum MenuState {
    Build, ZoomedIn, ZoomedOut, Saving, SaveDone, Loading, LoadDone,
    SlideShowOn, SlidePaused, SlideResumed, SlideShowOff, DitherOn, DitherOff
};
void SetMenuState(MenuState state);
