// Shared set-up of the fuzz targets: quiet message boxes, default settings,
// a modest pixel limit, and a scratch file that readers open by name.
#pragma once
#include <cstddef>
#include <cstdint>
#include "formats/formats.h"

void FuzzInit();
// Writes the input to this process's scratch file and returns its path.
const char* FuzzWriteInput(const uint8_t* data, size_t size, const char* extension);
// Runs a reader over the input and releases what it returns.
void FuzzReader(const uint8_t* data, size_t size, ReaderFn read);
