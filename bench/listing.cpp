// The directory listing on a directory of 20,000 files: the scan alone, and
// the scan with both lists filled (window model, no view).
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/program.h"
#include "core/settings.h"
#include "dialogs/listing.h"
#include "platform/pmdos.h"
#include "platform/pmwin.h"
#include "resources/pixoran_dlg.h"

namespace {

// The count must share no factor with 7919, the step used in the names below, or two files would
// get the same name.
const int FileCount = 20000;

// A scratch directory with FileCount files and a few subdirectories, made
// current; removed at exit.
struct BigDirectory {
    std::string dir;
    BigDirectory() {
        char templ[] = "/tmp/pixoran-bench-listing-XXXXXX";
        // mkdtemp replaces the X characters in templ itself, which is why templ is a writable
        // array.
        dir = mkdtemp(templ);
        // Stepping by 7919 modulo 20000 gives each number once but out of order: picture0.jpg,
        // picture7919.gif, picture15838.gif, picture3757.jpg. Every third file is a .jpg, 6667 in
        // all.
        for (int i = 0; i < FileCount; i++) {
            std::string name = dir + "/picture" + std::to_string(i * 7919 % FileCount) + (i % 3 ? ".gif" : ".jpg");
            if (FILE* f = fopen(name.c_str(), "wb")) fclose(f);
        }
        for (int i = 0; i < 50; i++) mkdir((dir + "/folder" + std::to_string(i)).c_str(), 0755);
        // The benchmarks scan bare patterns such as *.*, so the scratch directory has to be the
        // current one.
        DosSetCurrentDir(PosixPathToDos(dir.c_str()).c_str());
    }
    ~BigDirectory() { (void)!system(("rm -rf '" + dir + "'").c_str()); }
};

// The files are made on the first call and shared by the later benchmarks. Each benchmark calls
// this before its timed loop.
BigDirectory& Directory() {
    static BigDirectory big;
    return big;
}

void BM_ScanDirectory(benchmark::State& state) {
    Directory();
    DirectoryListing listing = {};
    for (auto _ : state) {
        listing.files = ScanDirectory("*.*", &listing, &listing.fileCount);
        benchmark::DoNotOptimize(listing.files);
        // Each scan is released before the next one reuses the structure, so the time includes the
        // release.
        FreeListing(&listing);
    }
}
BENCHMARK(BM_ScanDirectory)->Unit(benchmark::kMillisecond);

void BM_ScanTwoPatterns(benchmark::State& state) {
    Directory();
    DirectoryListing listing = {};
    for (auto _ : state) {
        listing.files = ScanDirectory("*.gif;*.jpg", &listing, &listing.fileCount);
        FreeListing(&listing);
    }
}
BENCHMARK(BM_ScanTwoPatterns)->Unit(benchmark::kMillisecond);

void BM_FillDirectoryLists(benchmark::State& state) {
    Directory();
    // The dialog is built once and kept for later runs. Its resources, the anchor and the message
    // queue are set up before it is loaded.
    static HWND dlg = [] {
        RegisterResources();
        habMain = WinInitialize(0);
        hmqMain = WinCreateMsgQueue(habMain, 0);
        return WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, WinDefDlgProc, NULLHANDLE, DLG_OPENFILE, nullptr);
    }();
    settings.sortOrder = (int32_t)state.range(0);
    DirectoryListing listing = {};
    for (auto _ : state) {
        // The first pass frees a zeroed listing. Later passes free the one before, so the last is
        // still there for the file counter.
        EmptyLists(dlg);
        FreeListing(&listing);
        FillDirectoryLists("*.*", dlg, &listing);
    }
    state.counters["files"] = listing.fileCount;
    FreeListing(&listing);
}
BENCHMARK(BM_FillDirectoryLists)->Arg(IDC_NAME)->Arg(IDC_DATE)->Unit(benchmark::kMillisecond);

}  // namespace
