// The program's pointer and icon resources: the application icon (resource
// 1, several sizes, also the About dialog's 1007) and the dialogs' icons.
// The images are the PNG files of resources/icons/png, built into the program.
#pragma once
#include "platform/pmwin.h"

extern const POINTERIMAGE pointerImages[];
extern const ULONG pointerImageCount;
