// The persisted option records; layout is the settings file's, byte for byte.
#pragma once
#include <cstddef>
#include <cstdint>
#include "formats/formatids.h"
#include "platform/os2def.h"

struct Settings {               // 4180 bytes
    int32_t browseMode;          // 0
    int32_t confirmDelete;       // 4
    int32_t saveAtDisplayedSize; // 8
    int32_t fixedWindowSize;     // 12
    int32_t overrideSystemColors;// 16
    int32_t showLoadProgress;    // 20
    int32_t jpegSmooth;          // 24
    int32_t saveLowPriority;     // 28
    int32_t aggressivePalette;   // 32
    int32_t showImageInfo;       // 36
    int32_t jpegOptimize;        // 40
    int32_t lowPriorityRead;     // 44
    int32_t jpegQuality;         // 48
    int32_t saveFormat;          // 52: 506 GIF ... 532 PCX, 540 PNG
    int32_t saveColorMode;       // 56: 517 Full, 518 Grayscale, 519 B/W Dithered
    int32_t sortOrder;           // 60: 150 date, 155 name
    int32_t displayMode;         // 64: 603, 604 (602 hidden)
    int32_t customCropValue;     // 68
    int32_t jpegSmoothFactor;    // 72
    int32_t quantizeQuality;     // 76: 605 quick, 609 not bad, 608 best
    char startupDirectory[92];   // 80: up to 89 characters
    int32_t autoOrientOff;       // 172: 1 keeps pictures as stored, 0 turns them upright (the default)
    char reservedTail[4];        // 176
    char quickDirs[10][400];     // 180
};
static_assert(sizeof(Settings) == 4180, "settings record layout");

struct SlideSettings {           // 28 bytes
    int32_t slideLoop;
    int32_t slideTimed;
    int32_t slideRandomize;
    int32_t slideFixedWindowSize;
    int32_t slideLowPriority;
    int32_t slideDisplayMode;
    int32_t slideSeconds;
};
static_assert(sizeof(SlideSettings) == 28, "slide settings layout");

extern Settings settings;
extern SlideSettings slideSettings;
extern int32_t tiffCompression;  // 1 none, 5 LZW, 32773 PackBits, 3 G3, 4 G4

void SetDefaultSettings(Settings* s, SlideSettings* ss);
// Start-up: reads or creates the file, returns the stored main window x (-1: none)
int ReadSettings(const char* programPath, bool commandLineNamesFile, int* mainY);
void PlaceWindows();
void SaveWindowPositions();
// Window positions as the file keeps them, in device pixels at the screen
// scale (thousandths, WinQueryScreenScale), and back; a y keeps the top edge
// of a window cy high in place.
LONG StoredX(LONG x, LONG scale);
LONG StoredY(LONG y, LONG cy, LONG scale);
LONG PlacedX(LONG stored, LONG scale);
LONG PlacedY(LONG stored, LONG cy, LONG scale);
// Both write through the safe output file; false when the file could not
// be read or written (it is then left as it was).
bool SaveSettingsRecord(const Settings* copy);
bool SaveSlideSettings();
const char* SettingsFilePath();  // "...pixoran.ini"
const char* PaletteFilePath();   // "...pixoran.pal"
// A file of the program's own (settings, colour table) of exactly size
// bytes, read only when it and any link to it belong to the user or root.
bool ReadProgramFile(const char* path, void* data, size_t size);
// Replaces such a file whole through the safe output file.
bool WriteProgramFile(const char* path, const void* data, size_t size);

// Display modes: the Options dialog's 602 (hidden), 603 and 604, and the
// slide show's own 503 and 504; the stored values are these ids.
enum DisplayMode {
    DISPLAY_SLIDE_CONST_HEIGHT = 503, DISPLAY_SLIDE_CONST_WIDTH = 504,
    DISPLAY_SLIDERS = 602, DISPLAY_KEEP_ASPECT = 603, DISPLAY_DISTORT = 604
};
// Sort orders of the file lists (the radio buttons' ids).
enum SortOrder { SORT_BY_DATE = 150, SORT_BY_NAME = 155 };
