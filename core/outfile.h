// Safe output files: every writer writes into a new temporary file beside
// the target and renames it over the target only when every write, the
// flush, fsync and close have succeeded. On failure the temporary file is
// removed and an existing target stays untouched. A target that is a
// symbolic link has the link's destination replaced; existing permission
// bits are kept.
#pragma once
#include <cstdio>

// Opens a temporary output file for the DOS or POSIX path (mode "wb").
// Null on failure, with errno set.
FILE* OpenOutputFile(const char* path);
// Ends the output: commit != 0 flushes, fsyncs, closes and renames into
// place; returns 0 on success, -1 (errno set) on any failure, in which
// case nothing of the new file is left. commit == 0 discards the output.
int CloseOutputFile(FILE* f, int commit);
// For libraries that open by name (libtiff): the temporary name to write,
// and the commit/discard of that name.
struct OutputName { char target[4096]; char temp[4096]; };
int BeginOutputName(const char* path, OutputName* out);
int EndOutputName(OutputName* out, int commit);
