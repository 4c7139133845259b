// Starting the Qt view of the window model. No Qt types here: the
// program's main includes this header.
//
// PmViewStart creates the Qt application and attaches the view to the
// window model (WinSetView). It picks Qt's xcb platform whenever an X
// display is available (DISPLAY, also under XWayland) unless
// QT_QPA_PLATFORM says otherwise, and returns nonzero after printing a
// clear message when there is no display at all. Call it on the main thread
// before WinInitialize; the batch conversion never needs it.
//
// There is no Qt event loop of its own: the program's WinGetMsg loop serves
// Qt's events whenever the main thread waits inside the layer.
#pragma once

int PmViewStart(int* argc, char** argv);
void PmViewStop();  // detaches the view and closes every window it shows
