// Splitting work on large pictures by rows across threads.
//
// Every split runs the same per-row code as one thread would, on disjoint
// rows, so the result does not depend on the number of threads. Pictures
// below kParallelPixels run on the calling thread alone: starting threads
// costs more than they save there.
#pragma once
#include <cstdint>
#include <functional>

const int64_t kParallelPixels = 4000000;

// Threads a split of a picture of that many pixels uses: 1 below
// kParallelPixels, else the processors this process may run on (at most
// 16; taskset and cgroups narrow them), or the
// value of PIXORAN_THREADS when it is a number from 1 to 64.
int ParallelThreads(int64_t pixels);
// Processors this process may run on.
int UsableProcessors();

// Overrides the number of threads for every later split (0: back to the
// processors and PIXORAN_THREADS); the pixel threshold still applies.
void SetParallelThreads(int threads);

// Calls work(first, end) on consecutive ranges covering rows 0..rows-1,
// each on its own thread, and returns when all are done. When a thread
// cannot be started its rows run on the calling thread.
void ParallelRows(int rows, int64_t pixels, const std::function<void(int, int)>& work);
