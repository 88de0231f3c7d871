// An uncontended lock-open-close cycle on a lock file, against opening and closing the same
// file without a lock, measured in the same run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "foundation/NUFileIO.h"
#include "foundation/NUFileIOLock.h"

namespace {

struct LockDir {
    LockDir() {
        char pattern[] = "/tmp/krwmlbench.XXXXXX";
        if (mkdtemp(pattern) != nullptr) dir = pattern;
        data = dir + "/store";
        lock = data + ".lk";
        close(open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));  // as a writer leaves it
    }
    ~LockDir() {
        unlink(lock.c_str());
        rmdir(dir.c_str());
    }
    std::string dir;
    std::string data;
    std::string lock;
};

LockDir& Dir() {
    static LockDir dir;
    return dir;
}

void BM_OpenCloseBaseline(benchmark::State& state) {
    for (auto _ : state) {
        int fd = open(Dir().lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        benchmark::DoNotOptimize(fd);
        close(fd);
    }
}
BENCHMARK(BM_OpenCloseBaseline)->Unit(benchmark::kMicrosecond);

void BM_ExclusiveLockCycle(benchmark::State& state) {
    for (auto _ : state) {
        PlatformFile held(NUOpenLockFile(Dir().lock.c_str(), 3, 2, NULockKind::Exclusive,
                                         PLATFORM_ACCESS_READ | PLATFORM_ACCESS_WRITE, 0));
        if (!held.IsValid()) state.SkipWithError("lock failed");
    }
}
BENCHMARK(BM_ExclusiveLockCycle)->Unit(benchmark::kMicrosecond);

void BM_SettingsWriteLockCycle(benchmark::State& state) {
    NUFileIO io;
    for (auto _ : state) {
        if (io.LockFileWrite_(Dir().data.c_str()) != 0) state.SkipWithError("lock failed");
        io.UnlockFile();
    }
}
BENCHMARK(BM_SettingsWriteLockCycle)->Unit(benchmark::kMicrosecond);

void BM_SettingsReadLockCycle(benchmark::State& state) {
    NUFileIO io;
    for (auto _ : state) {
        if (io.LockFileRead_(Dir().data.c_str()) != 0) state.SkipWithError("lock failed");
        io.UnlockFile();
    }
}
BENCHMARK(BM_SettingsReadLockCycle)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
