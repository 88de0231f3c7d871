// Multipart upload throughput: a 50 MiB file posted through a pipe on standard input and
// parsed into its temporary file, against `cat` copying the same bytes from a pipe to a file
// in the same run. Prints MB/s for both and the ratio of their times (median of the runs).
//
//   bench_tmcom_input_multipart [runs]
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tmcom/comCgiInput.h"

namespace {

constexpr size_t kUploadSize = 50u * 1024 * 1024;

std::string MakeBody(const std::string& boundary) {
    std::mt19937 random(42);
    std::string content(kUploadSize, '\0');
    for (char& byte : content) byte = static_cast<char>(random());
    return "--" + boundary +
           "\r\nContent-Disposition: form-data; name=\"upload\"; filename=\"big.bin\"\r\n"
           "Content-Type: application/octet-stream\r\n\r\n" +
           content + "\r\n--" + boundary + "--\r\n";
}

void WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    ::close(fd);
}

double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Parses `body` from a pipe on standard input; returns the time until the file is written.
double TimeParse(const std::string& body, const std::string& dir) {
    int fds[2];
    if (::pipe(fds) != 0) std::exit(1);
    int savedStdin = ::dup(STDIN_FILENO);
    ::dup2(fds[0], STDIN_FILENO);
    ::close(fds[0]);
    auto start = std::chrono::steady_clock::now();
    std::thread writer(WriteAll, fds[1], std::cref(body));
    char** names = nullptr;
    char** values = nullptr;
    char** fileNames = nullptr;
    char** types = nullptr;
    int32_t n = CgiGetInput(&names, &values, &fileNames, &types, (dir + "/").c_str());
    double seconds = Seconds(start);
    writer.join();
    ::dup2(savedStdin, STDIN_FILENO);
    ::close(savedStdin);
    if (n != 1) {
        std::fprintf(stderr, "parse failed: %d\n", n);
        std::exit(1);
    }
    CgiFreeInput(n, names, values, fileNames, types);
    return seconds;
}

// `cat` copying `body` from a pipe to a file; returns the time until cat has exited.
double TimeCat(const std::string& body, const std::string& dir) {
    std::string target = dir + "/cat.out";
    int fds[2];
    if (::pipe(fds) != 0) std::exit(1);
    auto start = std::chrono::steady_clock::now();
    pid_t child = ::fork();
    if (child == 0) {
        int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fds[0], STDIN_FILENO);
        ::dup2(out, STDOUT_FILENO);
        ::close(fds[0]);
        ::close(fds[1]);
        ::execlp("cat", "cat", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[0]);
    std::thread writer(WriteAll, fds[1], std::cref(body));
    int status = 0;
    ::waitpid(child, &status, 0);
    double seconds = Seconds(start);
    writer.join();
    ::unlink(target.c_str());
    return seconds;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::string boundary = "----BenchBoundary7MA4YWxkTrZu0gW";
    std::string body = MakeBody(boundary);
    char dirTemplate[] = "/tmp/krwml-bench-XXXXXX";
    if (::mkdtemp(dirTemplate) == nullptr) return 1;
    std::string dir = dirTemplate;
    ::setenv("REQUEST_METHOD", "POST", 1);
    ::setenv("CONTENT_TYPE", ("multipart/form-data; boundary=" + boundary).c_str(), 1);
    ::setenv("CONTENT_LENGTH", std::to_string(body.size()).c_str(), 1);

    std::vector<double> parse;
    std::vector<double> cat;
    for (int i = 0; i < runs; ++i) {
        cat.push_back(TimeCat(body, dir));
        parse.push_back(TimeParse(body, dir));
    }
    ::rmdir(dir.c_str());
    double mb = static_cast<double>(kUploadSize) / (1024.0 * 1024.0);
    double parseTime = Median(parse);
    double catTime = Median(cat);
    std::printf("multipart upload of %.0f MiB, median of %d runs\n", mb, runs);
    std::printf("  parse to temporary file: %8.1f MB/s (%.3f s)\n", mb / parseTime, parseTime);
    std::printf("  cat pipe to file:        %8.1f MB/s (%.3f s)\n", mb / catTime, catTime);
    std::printf("  time ratio parse / cat:  %8.2f\n", parseTime / catTime);
    return 0;
}
