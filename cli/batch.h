// Converting many pictures into one folder, several at a time: each
// conversion runs in a process of its own (the readers and writers share
// the program's global image state), at most jobs of them at once.
#pragma once
#include <string>
#include <vector>

struct BatchFile {
    const char* input;
    std::string output;
};

// DIR/NAME with INPUT's file name and its extension replaced by ext (".gif").
std::string OutputPathIn(const char* dir, const char* input, const char* ext);
// Index of a second file that would write the same output as an earlier
// one, or -1.
int FindOutputClash(const std::vector<BatchFile>& files, int* first);
// The processors this process may run on.
int DefaultJobs();
// Runs convert(file) for every file, jobs at a time, and goes on past
// failures. showLine draws the terminal line of finished files. Returns the
// worst exit status (a conversion killed by a signal counts as failedStatus).
int ConvertEach(const std::vector<BatchFile>& files, int jobs, bool showLine, int failedStatus,
                int (*convert)(const BatchFile& file, void* context), void* context);
