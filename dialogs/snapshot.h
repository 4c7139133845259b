// The colour dialog's snapshot: the colour count, the colour map and the
// pixels of the working image kept in a private temporary file while the
// dialog is open, so that Forget It and Cancel Dither can go back to them.
//
// Layout, no header: the colour count (signed 32-bit, little-endian), the
// 256 red, 256 green and 256 blue bytes, then width x height pixel bytes in
// the image's own row order.
#pragma once
#include <cstdint>
#include <string>
#include "core/image.h"

// The directory of the snapshot as a DOS path: $TEMP, else $TMP (POSIX
// paths, converted), else $XDG_RUNTIME_DIR, else $XDG_CACHE_HOME or
// ~/.cache. Empty when none of them is set. Never the current directory.
std::string SnapshotDirectory();

// Creates a new snapshot file "pixoran.XXX" (three random capital letters)
// in SnapshotDirectory() with O_CREAT | O_EXCL | O_NOFOLLOW and mode 0600,
// taking a new name while the chosen one exists, and writes img into it.
// On success *dosName is the file's DOS path. On failure a message box
// says why, no file of ours is left and *dosName is empty.
bool WriteSnapshot(const IndexedImage& img, std::string* dosName);

// Reads the snapshot back into img's colour count, colour map and pixels
// (a new pixel buffer of the same size replaces the old one). The file
// stays. A missing, short or foreign file gives a message box and leaves
// img as it is.
bool ReadSnapshot(const std::string& dosName, IndexedImage* img);

// Deletes the snapshot file (when the name is not empty) and empties the name.
void RemoveSnapshot(std::string* dosName);

// The source of the random letters (any 32-bit value; a letter is taken
// from each). Reads the kernel's generator; tests replace it.
extern uint32_t (*snapshotRandom)();
