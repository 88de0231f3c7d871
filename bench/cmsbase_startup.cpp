// Start-up path of one request: directory layout, "krwmlsharepath", "app", and the catalogue
// files "com", "version", "wmlsys" and "carddb" of a realistic size (about 400 entries in
// all). The baseline reads the same six files whole with plain read(2) in the same run, so
// the ratio shows what parsing and storing add to the bare file I/O.
//
//   bench_cmsbase_startup                    Google Benchmark figures
//   bench_cmsbase_startup --startups N DIR   N start-ups against a tree built in DIR, for
//                                            counting system calls with strace -c
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "cmsbase/CMSAppConfig.h"
#include "cmsbase/CMSCardDb.h"
#include "cmsbase/CMSEnvironment.h"
#include "cmsbase/CMSLayout.h"
#include "cmsbase/CMSProcessState.h"

namespace {

void WriteFile(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::string Entries(const char* prefix, int count, const char* value) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text +=
            std::string(prefix) + std::to_string(i) + "=" + value + " " + std::to_string(i) + "\n";
    }
    return text;
}

// Builds an installation below `dir`; returns the program directory.
std::string BuildTree(const std::string& dir) {
    const std::string program = dir + "/cgi";
    const std::string root = program + "/";
    WriteFile(root + "krwmlsharepath", "; shared data\nshare=" + dir + "/share\n");
    WriteFile(root + "krwmldata/app",
              "; installation settings\ndocroot=/krwmlroot/\ndbuser=mail\ndbpwd=secret\n"
              "dbdirdata=" +
                  dir +
                  "/db\nretrycnt=5\nretrytim=5\ndbtimeout=30\n"
                  "tempdelday=3\nlocklog=\nimaplogdir=\nsqltrace=0\nlang=ja\n");
    const std::string local = root + "krwmllocal/ja/";
    WriteFile(local + "com", Entries("comtext", 160, "\xe5\x85\xb1\xe9\x80\x9a common text"));
    WriteFile(local + "version",
              "verproduct=Group Mail\nverproductflash=Group Mail Flash\n"
              "version=9.1.0\n" +
                  Entries("verinfo", 7, "build"));
    WriteFile(local + "wmlsys", Entries("wmlsys", 110, "system message text"));
    WriteFile(local + "carddb", Entries("card", 120, "card field definition,1,0,text"));
    return program;
}

// The start-up path of a request, as the application's Initialize runs it.
int StartUp(const std::string& program) {
    ResetProcessState();
    int ret = ReadAppConfig(program.c_str());
    if (ret == 0) ret = SetLanguage("ja");
    if (ret == 0) ret = LoadLocalFile("com");
    if (ret == 0) ret = LoadLocalFile("version");
    if (ret == 0) ret = LoadLocalFile("wmlsys");
    if (ret == 0) ret = LoadCardDb((program + "/krwmllocal/ja").c_str());
    return ret;
}

// The same six files, read whole and nothing else.
size_t ReadRaw(const std::string& program) {
    static const char* files[] = {"krwmlsharepath",       "krwmldata/app",
                                  "krwmllocal/ja/com",    "krwmllocal/ja/version",
                                  "krwmllocal/ja/wmlsys", "krwmllocal/ja/carddb"};
    char buffer[16384];
    size_t total = 0;
    for (const char* file : files) {
        const int fd = open((program + "/" + file).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) total += got;
        close(fd);
    }
    return total;
}

struct Tree {
    Tree() {
        char pattern[] = "/tmp/krwmlbench.XXXXXX";
        dir = mkdtemp(pattern) != nullptr ? pattern : "/tmp";
        program = BuildTree(dir);
    }
    ~Tree() {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    std::string dir;
    std::string program;
};

Tree& SharedTree() {
    static Tree tree;
    return tree;
}

void BM_RawRead(benchmark::State& state) {
    const std::string& program = SharedTree().program;
    for (auto _ : state) benchmark::DoNotOptimize(ReadRaw(program));
}
BENCHMARK(BM_RawRead)->Unit(benchmark::kMicrosecond);

void BM_StartUp(benchmark::State& state) {
    const std::string& program = SharedTree().program;
    for (auto _ : state) {
        if (StartUp(program) != 0) state.SkipWithError("start-up failed");
    }
    ResetProcessState();
}
BENCHMARK(BM_StartUp)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--startups") == 0) {
        const int count = std::atoi(argv[2]);
        const std::string program = BuildTree(argv[3]);
        for (int i = 0; i < count; ++i) {
            if (StartUp(program) != 0) {
                std::fprintf(stderr, "start-up failed\n");
                return 1;
            }
        }
        ResetProcessState();
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
