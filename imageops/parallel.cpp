// Splitting work on large pictures by rows across threads.
#include "imageops/parallel.h"

#include <atomic>
#include <sched.h>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <vector>

// 0 means no override.
static std::atomic<int> forcedThreads{0};

void SetParallelThreads(int threads) { forcedThreads = threads > 0 ? threads : 0; }

int UsableProcessors() {
    cpu_set_t set;
    // Falls through when the affinity call fails; hardware_concurrency may itself return 0, hence
    // the floor of 1.
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
    unsigned cores = std::thread::hardware_concurrency();
    return cores < 1 ? 1 : (int)cores;
}

static int ConfiguredThreads() {
    if (int forced = forcedThreads.load()) return forced;
    if (const char* env = getenv("PIXORAN_THREADS")) {
        char* end = nullptr;
        long n = strtol(env, &end, 10);
        // The whole string must be a number in range: "8x", "0" and "65" are ignored.
        if (end != env && !*end && n >= 1 && n <= 64) return (int)n;
    }
    int cores = UsableProcessors();
    return cores > 16 ? 16 : cores;
}

int ParallelThreads(int64_t pixels) { return pixels < kParallelPixels ? 1 : ConfiguredThreads(); }

void ParallelRows(int rows, int64_t pixels, const std::function<void(int, int)>& work) {
    if (rows < 1) return;
    int threads = ParallelThreads(pixels);
    // With no more threads than rows, no range is empty.
    if (threads > rows) threads = rows;
    if (threads <= 1) {
        work(0, rows);
        return;
    }
    std::vector<std::thread> started;
    started.reserve(threads - 1);
    // The calling thread takes the first range; range k covers
    // rows k*rows/threads .. (k+1)*rows/threads - 1.
    auto first = [&](int k) { return (int)((int64_t)k * rows / threads); };
    // For 10 rows on 4 threads the ranges start at 0, 2, 5 and 7; the 64-bit product in first
    // keeps k * rows from overflowing.
    for (int k = 1; k < threads; k++) {
        try {
            // std::thread copies work, but whatever it captures by reference is shared, so work
            // must be callable from several threads at once.
            started.emplace_back(work, first(k), first(k + 1));
        } catch (const std::system_error&) {
            work(first(k), first(k + 1));
        }
    }
    work(0, first(1));
    // Nothing returns before every started range is done, so callers may free their buffers
    // afterwards.
    for (std::thread& t : started) t.join();
}
