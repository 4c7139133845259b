// The converter's progress on standard error. On a terminal: one line that
// updates in place (file name, step, percentage, bar) and ends with a
// newline. Otherwise, with -v: each step's texts as lines, a percentage at
// most once per 5 %. Messages written to stderr meanwhile erase the line
// first, so they never run into it.
#pragma once

enum ProgressMode { PROGRESS_NONE, PROGRESS_LINE, PROGRESS_TEXT };

// Sends stderr through the progress writer; clearLine makes every message
// start by erasing the terminal's current line (for a process whose parent
// draws the line).
void RouteMessagesAroundLine(bool clearLine);
// name: the file shown in the line, or the prefix of text lines (null: none).
void ProgressBegin(ProgressMode mode, const char* name);
// A reader's status text ("Targa 45% read.").
void ProgressStatus(const char* text);
// A step of the converter's own ("writing"): shown in the line only.
void ProgressStep(const char* step);
// Ends the line: the last state and a newline when ok, erased otherwise.
void ProgressEnd(bool ok);
// One line for many files: done of total finished, failed of them, the last.
void ProgressFiles(int done, int total, int failed, const char* last);
void ProgressFilesEnd();

// Parses "step N% rest" into the step without the number and the percentage
// (-1 when the text holds none); exposed for the tests.
int SplitProgressText(const char* text, char* step, int stepSize);
