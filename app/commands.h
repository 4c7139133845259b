// The command dispatcher of the main window.
#pragma once
#include "platform/os2def.h"

MRESULT DispatchCommand(MPARAM mp1, MPARAM mp2);
