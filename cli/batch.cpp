/*
 * Converts a list of files in parallel, each in a child process of its own, and reports the worst
 * status. The helpers come first: one derives an output path from an input name, one finds two
 * inputs that would write to the same output, and one chooses the number of processes. ConvertEach
 * then starts children up to the limit, waits for any of them to end and fills the free place with
 * the next file. A map from process id to file index links each ended child to its file.
 */
#include "cli/batch.h"

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

#include "cli/progress.h"

std::string OutputPathIn(const char* dir, const char* input, const char* ext) {
    const char* slash = strrchr(input, '/');
    std::string base = slash ? slash + 1 : input;
    size_t dot = base.rfind('.');
    // Only the last extension is replaced, so a.b.gif with .tif becomes a.b.tif. A name whose only
    // dot comes first, such as .photo, is kept whole. The new extension must bring its own dot.
    if (dot != std::string::npos && dot > 0) base.resize(dot);
    std::string d = dir;
    if (d.empty() || d.back() != '/') d += '/';
    return d + base + ext;
}

// Returns the index of the later file of the first clash and puts the earlier one in first.
// Without a clash it returns -1 and leaves first alone. Paths are compared as plain text.
int FindOutputClash(const std::vector<BatchFile>& files, int* first) {
    std::map<std::string, int> seen;
    for (size_t i = 0; i < files.size(); i++) {
        auto it = seen.find(files[i].output);
        if (it != seen.end()) {
            *first = it->second;
            return (int)i;
        }
        seen[files[i].output] = (int)i;
    }
    return -1;
}

int DefaultJobs() {
    cpu_set_t set;
    // The affinity mask counts only the processors this process may use, which can be fewer than
    // those online.
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? (int)n : 1;
}

namespace {
int StatusOf(int wait, int failedStatus) {
    if (WIFEXITED(wait)) return WEXITSTATUS(wait);
    return failedStatus;
}
}  // namespace

// Since convert normally runs in a child, what it writes to context does not reach the parent;
// only its exit status does.
int ConvertEach(const std::vector<BatchFile>& files, int jobs, bool showLine, int failedStatus,
                int (*convert)(const BatchFile& file, void* context), void* context) {
    if (jobs < 1) jobs = 1;
    std::map<pid_t, size_t> running;
    size_t next = 0;
    int done = 0, failed = 0, worst = 0;
    // Text still buffered at a fork would be copied into the child and printed twice.
    fflush(nullptr);
    while (next < files.size() || !running.empty()) {
        while (next < files.size() && (int)running.size() < jobs) {
            pid_t pid = fork();
            if (pid == 0) {
                int rc = convert(files[next], context);
                // _exit does not flush the streams, so this has to be done first. It also skips
                // the exit handlers and static destructors inherited from the parent.
                fflush(nullptr);
                _exit(rc);
            }
            if (pid < 0) {
                // No process for it: convert it here, then go on.
                fprintf(stderr, "pixoran-convert: cannot start a process: %s\n", strerror(errno));
                // With children still running, the file is left for another try once one of them
                // has ended. With none, waiting would free nothing, so it is converted in this
                // process.
                if (running.empty()) {
                    int rc = convert(files[next], context);
                    if (rc) failed++;
                    if (rc > worst) worst = rc;
                    done++;
                    next++;
                }
                break;
            }
            running[pid] = next++;
        }
        // Nothing to wait for: the last file was converted in this process.
        if (running.empty()) continue;
        int wait = 0;
        pid_t pid = waitpid(-1, &wait, 0);
        if (pid < 0) {
            if (errno == EINTR) continue;
            break;
        }
        auto it = running.find(pid);
        if (it == running.end()) continue;
        // Refers to the list, not to the map entry, so it stays valid after the erase.
        const BatchFile& f = files[it->second];
        running.erase(it);
        int rc = StatusOf(wait, failedStatus);
        done++;
        if (rc) {
            failed++;
            if (WIFSIGNALED(wait))
                fprintf(stderr, "pixoran-convert: %s: stopped by signal %d\n", f.input, WTERMSIG(wait));
            fprintf(stderr, "pixoran-convert: %s not converted (status %d)\n", f.input, rc);
        }
        if (rc > worst) worst = rc;
        if (showLine) ProgressFiles(done, (int)files.size(), failed, f.input);
    }
    if (showLine) ProgressFilesEnd();
    if (failed) fprintf(stderr, "pixoran-convert: %d of %zu files not converted\n", failed, files.size());
    return worst;
}
