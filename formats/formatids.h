// The save-format ids (the File Save dialog's radio buttons, stored in the
// settings file), the colour styles a picture is written in and the
// 24-bit reduction methods.
#pragma once

enum SaveFormatId {
    FMT_GIF = 506, FMT_JPEG = 507, FMT_OS2BMP = 508, FMT_WINBMP = 511, FMT_TIFF = 513,
    FMT_XBM = 514, FMT_SUNRAS = 515, FMT_TARGA = 516, FMT_PBM_ASCII = 528, FMT_PBM_RAW = 529,
    FMT_TARGA_RLE = 530, FMT_PCX = 532,
    FMT_PNG = 540
};
enum ColorModeId { COLOR_FULL = 517, COLOR_GREY = 518, COLOR_BW = 519 };
// The reduction methods (QuantMethod) are the quantiser's own.
#include "imageops/quantize.h"
