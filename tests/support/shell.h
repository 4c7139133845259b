// Running commands and the converter from tests: a shell command's status
// and its standard output and error together, the converter's path, a
// file's bytes.
#pragma once
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "tests/support/files.h"

namespace testsupport {

struct Result {
    int status;
    std::string out;  // standard output and standard error together
};

inline Result Sh(const std::string& cmd) {
    Result r{-1, ""};
    FILE* p = popen(("{ " + cmd + " ; } 2>&1").c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

inline std::string Converter() { return PIXORAN_BINARY_DIR "/pixoran-convert"; }

// A shell word that stands for s whatever it holds.
inline std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

}  // namespace testsupport
