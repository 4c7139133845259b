// A private CUPS scheduler for the printing tests: its own configuration,
// spool, cache and state directories under a temporary directory, listening
// on a Unix socket there only (reached through CUPS_SERVER), with file
// devices allowed and two Generic PostScript queues on files, "beta" the
// default with A4 paper, "alpha" with letter paper. Stopped by its pid.
#pragma once
#include <cups/cups.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/peers.h"

namespace cupstest {

inline bool InCI() {
    const char* ci = getenv("CI");
    return ci && *ci && strcmp(ci, "false") != 0;
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

inline void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary);
    f << text;
}

inline std::string ShellQuote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

class Scheduler {
public:
    std::string dir, socket, why;
    pid_t pid = 0;

    // Starts cupsd and makes the two queues; false (why says why) when
    // the scheduler cannot be started here.
    bool Start(bool withQueues = true) {
        char templ[] = "/tmp/pixoran-cups-XXXXXX";
        if (!mkdtemp(templ)) return Fail("no temporary directory");
        dir = templ;
        // The scheduler runs its filters and backends as another user when
        // started by root; they must reach the files here.
        chmod(dir.c_str(), 0755);
        for (const char* sub : {"spool", "cache", "state", "log", "tmp", "out"}) mkdir((dir + "/" + sub).c_str(), 0755);
        chmod((dir + "/out").c_str(), 0777);
        socket = dir + "/cups.sock";
        WriteFile(dir + "/cupsd.conf", "Listen " + socket +
                                           "\nLogLevel warn\nBrowsing No\nWebInterface No\nDefaultAuthType None\n"
                                           "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                           "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n"
                                           "</Policy>\n");
        WriteFile(dir + "/cups-files.conf",
                  "FileDevice Yes\nServerRoot " + dir + "\nRequestRoot " + dir + "/spool\nCacheDir " + dir +
                      "/cache\nStateDir " + dir + "/state\nTempDir " + dir + "/tmp\nErrorLog " + dir +
                      "/log/error_log\nAccessLog " + dir + "/log/access_log\nPageLog " + dir +
                      "/log/page_log\nPrintcap " + dir +
                      "/printcap\nServerBin /usr/lib/cups\nDataDir /usr/share/cups\nSandboxing Relaxed\n");
        const char* cupsd = access("/usr/sbin/cupsd", X_OK) == 0 ? "/usr/sbin/cupsd" : nullptr;
        if (!cupsd) return Fail("/usr/sbin/cupsd is not installed");
        pid = fork();
        if (pid == 0) {
            freopen("/dev/null", "r", stdin);
            execl(cupsd, "cupsd", "-f", "-c", (dir + "/cupsd.conf").c_str(), "-s", (dir + "/cups-files.conf").c_str(),
                  (char*)nullptr);
            _exit(127);
        }
        if (pid < 0) return Fail("fork failed");
        Use();
        // Nothing of the user's own printing set-up: no lpoptions, no default printer.
        setenv("HOME", dir.c_str(), 1);
        unsetenv("LPDEST");
        unsetenv("PRINTER");
        if (!WaitForSocket()) return Fail("cupsd did not start: " + ReadFile(dir + "/log/error_log"));
        if (withQueues && !(Run("lpadmin -p alpha -E -v " + ShellQuote("file://" + Out("alpha")) +
                                " -m drv:///sample.drv/generic.ppd -D 'Alpha Printer' -o media=Letter") &&
                            Run("lpadmin -p beta -E -v " + ShellQuote("file://" + Out("beta")) +
                                " -m drv:///sample.drv/generic.ppd -o media=A4") &&
                            Run("lpadmin -d beta")))
            return Fail("lpadmin failed: " + ReadFile(dir + "/log/error_log"));
        return true;
    }

    // Points libcups of this thread (and of threads started later) at this scheduler.
    void Use() const {
        setenv("CUPS_SERVER", socket.c_str(), 1);
        cupsSetServer(nullptr);
    }

    std::string Out(const std::string& queue) const { return dir + "/out/" + queue + ".ps"; }

    bool Run(const std::string& command) {
        std::string c = "CUPS_SERVER=" + ShellQuote(socket) + " " + command + " >>" + ShellQuote(dir + "/log/admin") + " 2>&1";
        return system(c.c_str()) == 0;
    }

    // Waits (bounded) until the scheduler has no job left to process.
    bool WaitForJobs() {
        for (int i = 0; i < 1200; i++) {
            cups_job_t* jobs = nullptr;
            int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, nullptr, 0, CUPS_WHICHJOBS_ACTIVE);
            cupsFreeJobs(n, jobs);
            if (n == 0) return true;
            usleep(50000);
        }
        return false;
    }

    void Stop() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            int status;
            waitpid(pid, &status, 0);
        }
        pid = 0;
    }

    ~Scheduler() {
        Stop();
        if (!dir.empty()) (void)!system(("rm -rf " + ShellQuote(dir)).c_str());
    }

private:
    bool Fail(const std::string& text) {
        why = text;
        Stop();
        return false;
    }
    bool WaitForSocket() {
        for (int i = 0; i < 400; i++) {
            struct stat st;
            int status;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = 0;
                return false;
            }
            if (stat(socket.c_str(), &st) == 0 && Run("lpstat -r")) return true;
            usleep(50000);
        }
        return false;
    }
};

// Skips the test where no scheduler can be started, except in CI, where
// that is a failure.
#define START_SCHEDULER(s, ...)                                                    \
    do {                                                                           \
        if (!(s).Start(__VA_ARGS__)) {                                             \
            if (cupstest::InCI()) FAIL() << "cupsd cannot be started: " << (s).why; \
            SKIP_UNLESS_CI() << "cupsd cannot be started: " << (s).why;                \
        }                                                                          \
    } while (0)

// A PPM (P6) picture as rendered by ghostscript.
struct Raster {
    int w = 0, h = 0;
    std::vector<unsigned char> rgb;
    const unsigned char* At(int x, int y) const { return &rgb[((size_t)y * w + x) * 3]; }
};

inline bool Render(const std::string& ps, int dpi, Raster* r) {
    std::string ppm = ps + ".ppm";
    std::string c = "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=ppmraw -r" + std::to_string(dpi) +
                    " -sOutputFile=" + ShellQuote(ppm) + " " + ShellQuote(ps) + " >/dev/null 2>&1";
    if (system(c.c_str()) != 0) return false;
    std::string data = ReadFile(ppm);
    // "P6", width, height, maximum, each after white space or a comment line.
    size_t at = 2;
    int values[3] = {};
    if (data.compare(0, 2, "P6") != 0) return false;
    for (int& v : values) {
        while (at < data.size() && (isspace((unsigned char)data[at]) || data[at] == '#'))
            at = data[at] == '#' ? data.find('\n', at) : at + 1;
        if (at >= data.size()) return false;
        v = atoi(data.c_str() + at);
        while (at < data.size() && isdigit((unsigned char)data[at])) at++;
    }
    r->w = values[0];
    r->h = values[1];
    if (values[2] != 255 || r->w <= 0 || r->h <= 0) return false;
    size_t start = at + 1, size = (size_t)r->w * r->h * 3;
    if (data.size() < start + size) return false;
    r->rgb.assign(data.begin() + (long)start, data.begin() + (long)(start + size));
    return true;
}

}  // namespace cupstest
