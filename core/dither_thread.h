// The working image dithered or mapped to the display's system colours: the
// dither thread (command 997, the batch conversion, the colour dialog), its
// end on the main thread, and the same work done at once on the calling
// thread.
#pragma once
#include <atomic>
#include "core/image.h"

// Thread procedure working on the global working image. dialog: 0 when
// started by command 997 or the batch conversion; the colour manipulations
// dialog's window when started there (progress also goes to its title and
// UM_DITHER_DONE is sent to it at the end).
void DitherToSystemColors(ULONG dialog);
// Main thread, UM_DITHER_FINISHED from a dither started by command 997 or the
// batch: palette, display rebuild, then the menus' normal state.
void FinishDither(bool showOpenDialog);
// The same dither of the working image on the calling thread, without
// windows, menus or progress texts (the converter's and tests' entry).
void DitherToSystemColorsNow();
// Set to stop a running dither at its next row; the thread then ends without
// touching the image again and clears the flag.
extern std::atomic<bool> ditherCancel;
// Stops the dither thread tid at its next row and waits until it has ended;
// afterwards nothing touches the image any more (the colour dialog's
// "Cancel Dither" restores its snapshot after this).
void CancelDitherThread(TID tid);
// Maps every colour of the working image to its nearest system colour.
void MapToSystemColors();
