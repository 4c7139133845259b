// Splitting work on large pictures by rows across threads.
#include "imageops/parallel.h"

#include <atomic>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <vector>

static std::atomic<int> forcedThreads{0};

void SetParallelThreads(int threads) { forcedThreads = threads > 0 ? threads : 0; }

static int ConfiguredThreads() {
    if (int forced = forcedThreads.load()) return forced;
    if (const char* env = getenv("PIXORAN_THREADS")) {
        char* end = nullptr;
        long n = strtol(env, &end, 10);
        if (end != env && !*end && n >= 1 && n <= 64) return (int)n;
    }
    unsigned cores = std::thread::hardware_concurrency();
    return cores < 1 ? 1 : cores > 16 ? 16 : (int)cores;
}

int ParallelThreads(int64_t pixels) { return pixels < kParallelPixels ? 1 : ConfiguredThreads(); }

void ParallelRows(int rows, int64_t pixels, const std::function<void(int, int)>& work) {
    if (rows < 1) return;
    int threads = ParallelThreads(pixels);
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
    for (int k = 1; k < threads; k++) {
        try {
            started.emplace_back(work, first(k), first(k + 1));
        } catch (const std::system_error&) {
            work(first(k), first(k + 1));
        }
    }
    work(0, first(1));
    for (std::thread& t : started) t.join();
}
