// Safe output files: every writer writes into a new temporary file beside
// the target and renames it over the target only when every write, the
// flush, fsync and close have succeeded. On failure the temporary file is
// removed and an existing target stays untouched. A target that is a
// symbolic link has the link's destination replaced; existing permission
// bits are kept.
//
// The temporary file has a random name and is created readable by its owner
// only; it gets its final mode (the target's, or 0666 less the umask for a
// new file) before the first byte is written. A link that is not owned by
// the user or by root is not followed (EACCES), a chain of links that does
// not end is refused (ELOOP). A target that is not a regular file (a pipe,
// a terminal, /dev/null, standard output as "/dev/stdout") gets the finished
// output copied into it, so that formats that seek work there too.
#pragma once
#include <cstdio>

// Opens a temporary output file for the DOS or POSIX path (mode "wb").
// Null on failure, with errno set.
FILE* OpenOutputFile(const char* path);
// Ends the output: commit != 0 flushes, fsyncs, closes and renames into
// place; returns 0 on success, -1 (errno set) on any failure, in which
// case nothing of the new file is left. commit == 0 discards the output.
int CloseOutputFile(FILE* f, int commit);
// sync == false leaves out the fsync calls (bulk jobs): the rename still
// replaces the target whole, but after a system crash the new file may be
// empty or short. On by default.
void SetOutputSync(bool sync);
// For libraries that open by name: the temporary name to write, and the
// commit/discard of that name.
struct OutputName { char target[4096]; char temp[4096]; };
int BeginOutputName(const char* path, OutputName* out);
int EndOutputName(OutputName* out, int commit);

// 0 when the POSIX path, if it is a symbolic link, leads through links owned
// by the user or root only and ends; otherwise EACCES or ELOOP.
int CheckLinkChain(const char* posixPath);
// An anonymous temporary file (no name, gone when closed) in TMPDIR or
// /tmp, readable and writable by its owner only; -1 on failure.
int OpenAnonymousTempFile();
// On SIGINT, SIGTERM, SIGHUP and SIGPIPE (those not ignored at the call):
// remove the temporary files of the outputs still open and exit with
// 128 + the signal's number.
void InstallOutputSignalHandlers();
