/*
 * Draws progress on standard error and keeps other messages from mixing with it. ProgressBegin
 * resets the shared state, ProgressStatus splits each text into step and percentage and drops
 * repeats, and ProgressEnd sets the mode back to PROGRESS_NONE. Output goes straight to the file
 * descriptor through WriteAll, because RouteMessagesAroundLine replaces stderr with a stream whose
 * writes come back here to erase the line. ProgressFiles draws its line without consulting the
 * mode and is closed by ProgressFilesEnd. The state is plain globals with no locking.
 */
#include "cli/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {
ProgressMode mode = PROGRESS_NONE;
std::string fileName;
std::string lastStep;
int lastPercent = -1;
int lastBucket = -1;
bool lineShown = false;        // our line is on the terminal now
bool nameLinePrinted = false;  // the name went on a line of its own
bool clearForParent = false;
const int BarWidth = 20;

// Continues after partial writes and interrupted calls; on another error the rest of the text is
// dropped.
void WriteAll(const char* p, size_t n) {
    while (n > 0) {
        ssize_t w = write(STDERR_FILENO, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        p += w;
        n -= (size_t)w;
    }
}

void WriteText(const std::string& s) { WriteAll(s.data(), s.size()); }

void EraseLine() {
    if (!lineShown && !clearForParent) return;
    WriteAll("\r\033[K", 4);
    lineShown = false;
}

// Reports all n bytes as written even if WriteAll gave up, so the stream does not see an error.
ssize_t WriteMessage(void*, const char* buf, size_t n) {
    EraseLine();
    WriteAll(buf, n);
    return (ssize_t)n;
}

int TerminalWidth() {
    struct winsize ws = {};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
    return 80;
}

// Needs percent in 0..100, since a negative count would become a huge string size. For 45, 45 * 20
// / 100 gives 9 '#' and 11 '.'.
std::string Bar(int percent) {
    int filled = percent * BarWidth / 100;
    return "[" + std::string((size_t)filled, '#') + std::string((size_t)(BarWidth - filled), '.') + "]";
}

// Draws "name: step  45% [#########...........]", fitted to the terminal
// without cutting any text: the name moves to a line of its own first, then
// the bar is left out.
void DrawLine(const std::string& step, int percent) {
    std::string tail = step;
    if (percent >= 0) tail += " " + std::to_string(percent) + "%";
    std::string bar = percent >= 0 ? " " + Bar(percent) : "";
    int width = TerminalWidth() - 1;  // the last column would wrap on some terminals
    std::string prefix = nameLinePrinted || fileName.empty() ? "" : fileName + ": ";
    if (!prefix.empty() && (int)(prefix.size() + tail.size() + bar.size()) > width) {
        EraseLine();
        WriteText(fileName + ":\n");
        nameLinePrinted = true;
        prefix = "";
    }
    std::string line = prefix + tail + bar;
    // Text still wider than the terminal after losing the bar is written whole.
    if ((int)line.size() > width) line = prefix + tail;
    WriteText("\r\033[K" + line);
    lineShown = true;
}

void PrintTextLine(const char* text) {
    std::string line = fileName.empty() ? std::string(text) : fileName + ": " + text;
    EraseLine();
    WriteText(line + "\n");
}
}  // namespace

// "Targa 45% read." gives "Targa read" and 45: the space after the number is dropped because out
// already ends in one.
int SplitProgressText(const char* text, char* step, int stepSize) {
    std::string out;
    int percent = -1;
    const char* p = text;
    while (*p) {
        // A number counts only at the start or after a space, and the first one that qualifies
        // wins. Digits stop being gathered once v passes 1000, which prevents overflow.
        if (percent < 0 && isdigit((unsigned char)*p) && (p == text || p[-1] == ' ')) {
            const char* q = p;
            int v = 0;
            while (isdigit((unsigned char)*q) && v <= 1000) v = v * 10 + (*q++ - '0');
            if (*q == '%' && v <= 100) {
                percent = v;
                p = q + 1;
                continue;
            }
        }
        if (*p == ' ' && (out.empty() || out.back() == ' ')) {
            p++;
            continue;
        }
        out += *p++;
    }
    while (!out.empty() && (out.back() == ' ' || out.back() == '.')) out.pop_back();
    snprintf(step, (size_t)stepSize, "%s", out.c_str());
    return percent;
}

void RouteMessagesAroundLine(bool clearLine) {
    clearForParent = clearLine;
    cookie_io_functions_t io = {};
    io.write = WriteMessage;
    FILE* f = fopencookie(nullptr, "w", io);
    if (!f) return;
    // Line buffering passes a message on at its newline instead of holding it until the buffer
    // fills.
    setvbuf(f, nullptr, _IOLBF, 4096);
    stderr = f;
}

void ProgressBegin(ProgressMode m, const char* name) {
    mode = m;
    fileName = name ? name : "";
    lastStep.clear();
    lastPercent = lastBucket = -1;
    nameLinePrinted = false;
}

void ProgressStatus(const char* text) {
    if (mode == PROGRESS_NONE || !text) return;
    char step[256];
    int percent = SplitProgressText(text, step, sizeof step);
    bool sameStep = lastStep == step;
    if (mode == PROGRESS_LINE) {
        if (sameStep && percent == lastPercent) return;
        DrawLine(step, percent);
    } else {
        // Readers report a percentage many times over; print each step once
        // and then once every 5 %.
        int bucket = percent < 0 ? -1 : percent / 5;
        // For the same step, 45 and 49 share bucket 9 and print once; 50 opens bucket 10. A
        // falling percentage prints nothing.
        if (sameStep && bucket <= lastBucket) return;
        PrintTextLine(text);
        lastBucket = bucket;
    }
    lastStep = step;
    lastPercent = percent;
}

void ProgressStep(const char* step) {
    if (mode == PROGRESS_LINE) ProgressStatus(step);
}

void ProgressEnd(bool ok) {
    if (mode == PROGRESS_LINE) {
        if (ok) {
            DrawLine("done", 100);
            WriteAll("\n", 1);
        } else {
            EraseLine();
        }
        lineShown = false;
    }
    mode = PROGRESS_NONE;
}

void ProgressFiles(int done, int total, int failed, const char* last) {
    std::string step = std::to_string(done) + " of " + std::to_string(total) + " files";
    if (failed) step += ", " + std::to_string(failed) + " failed";
    fileName = last ? last : "";
    nameLinePrinted = false;
    // 3 of 8 gives 37; a total of 0 counts as complete and avoids the division.
    DrawLine(step, total > 0 ? done * 100 / total : 100);
}

void ProgressFilesEnd() {
    // If a message has erased the line, no newline is written, so no blank line appears.
    if (lineShown) WriteAll("\n", 1);
    lineShown = false;
}
