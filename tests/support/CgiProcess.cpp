#include "tests/support/CgiProcess.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <sstream>
#include <utility>
#include <vector>

#include "tests/support/CgiRunOptions.h"
#include "tests/support/FastCgiResponder.h"

namespace testsupport {

namespace {

// Owns one descriptor; closes it when it goes away.
class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { Reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    void Reset(int fd = -1) {
        if (fd_ >= 0) close(fd_);
        fd_ = fd;
    }

  private:
    int fd_;
};

void WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // the reader went away: what it did not read stays unread
        data += n;
        size -= static_cast<size_t>(n);
    }
}

void WaitFor(pid_t pid, int* status) {
    while (waitpid(pid, status, 0) < 0 && errno == EINTR) {
    }
}

// Standard input of the program as `options` say: the descriptor, and the pid of the
// process feeding a pipe (-1 when there is none).
bool OpenInput(const std::string& body, const CgiRunOptions& options, Fd* input, pid_t* feeder) {
    *feeder = -1;
    if (options.feed == CgiRunOptions::Feed::kFile) {
        char path[] = "/tmp/krwmlbody.XXXXXX";
        const int fd = mkstemp(path);
        if (fd < 0) return false;
        unlink(path);
        input->Reset(fd);
        WriteAll(fd, body.data(), body.size());
        return lseek(fd, 0, SEEK_SET) == 0;
    }
    int ends[2];
    if (pipe(ends) != 0) return false;
    input->Reset(ends[0]);
    if (options.feed == CgiRunOptions::Feed::kClosed) {
        close(ends[1]);
        return true;
    }
    *feeder = fork();
    if (*feeder == 0) {
        close(ends[0]);
        signal(SIGPIPE, SIG_IGN);
        const size_t piece = options.pieceSize > 0 ? options.pieceSize : 1;
        for (size_t at = 0; at < body.size(); at += piece) {
            WriteAll(ends[1], body.data() + at, std::min(piece, body.size() - at));
            if (options.pauseMicros) usleep(options.pauseMicros);
        }
        _exit(0);
    }
    close(ends[1]);
    return *feeder > 0;
}

// The command that runs `program`: the program itself, or, when KRWML_CGI_WRAPPER is set
// (for example "/usr/bin/valgrind --error-exitcode=97 -q"), those words followed by it.
std::vector<std::string> WrappedCommand(const std::string& program) {
    std::vector<std::string> args;
    if (const char* wrapper = getenv("KRWML_CGI_WRAPPER")) {
        std::istringstream words(wrapper);
        for (std::string word; words >> word;) args.push_back(word);
    }
    args.push_back(program);
    return args;
}

// Reads standard output and standard error of a child until its standard output is closed
// (or at once when it is closed already, -1), both at once, so that a child filling one pipe
// never blocks on it.
void CollectUntilOutputEnds(Fd& out, Fd& err, CgiResult* result) {
    while (out.get() >= 0) {
        pollfd fds[2] = {{out.get(), POLLIN, 0}, {err.get(), POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        Fd* ends[2] = {&out, &err};
        std::string* into[2] = {&result->output, &result->errorOutput};
        for (int i = 0; i < 2; ++i) {
            if (fds[i].revents == 0) continue;
            char buffer[8192];
            const ssize_t n = read(ends[i]->get(), buffer, sizeof buffer);
            if (n > 0) {
                into[i]->append(buffer, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                ends[i]->Reset();
            }
        }
    }
}

// Reads what an ended child left in its standard error pipe without waiting for the pipe's
// end: a process it started in the background (a server) may hold the pipe open.
void DrainErrors(Fd& err, CgiResult* result) {
    if (err.get() < 0) return;
    fcntl(err.get(), F_SETFL, fcntl(err.get(), F_GETFL) | O_NONBLOCK);
    char buffer[8192];
    for (;;) {
        const ssize_t n = read(err.get(), buffer, sizeof buffer);
        if (n > 0) {
            result->errorOutput.append(buffer, static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            return;
        }
    }
}

// Starts args[0] with the "NAME=value" texts `envText` (none: this process's environment) and
// `body` on standard input as `options` say, collects standard output and error and waits.
CgiResult Spawn(std::vector<std::string> args, std::optional<std::vector<std::string>> envText,
                const std::string& body, const CgiRunOptions& options) {
    CgiResult result;
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    if (envText) {
        for (auto& text : *envText) envp.push_back(text.data());
    }
    envp.push_back(nullptr);

    fflush(nullptr);
    Fd input;
    pid_t feeder = -1;
    if (!OpenInput(body, options, &input, &feeder)) {
        ADD_FAILURE() << "cannot prepare the request body";
        return result;
    }
    int out[2];
    int err[2];
    if (pipe(out) != 0) {
        ADD_FAILURE() << "pipe failed";
        return result;
    }
    Fd readEnd(out[0]);
    if (pipe(err) != 0) {
        close(out[1]);
        ADD_FAILURE() << "pipe failed";
        return result;
    }
    Fd errorEnd(err[0]);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(input.get(), 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(out[0]);
        close(out[1]);
        close(err[0]);
        close(err[1]);
        close(input.get());
        if (options.fileSizeLimit >= 0) {
            // Ignored stays ignored across exec; the default kills at the limit.
            signal(SIGXFSZ, options.killedByFileSizeLimit ? SIG_DFL : SIG_IGN);
            const rlimit limit = {static_cast<rlim_t>(options.fileSizeLimit),
                                  static_cast<rlim_t>(options.fileSizeLimit)};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
        }
        if (envText) {
            execve(argv[0], argv.data(), envp.data());
        } else {
            execv(argv[0], argv.data());
        }
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    input.Reset();
    if (options.responseClosed) readEnd.Reset();
    if (pid < 0) {
        ADD_FAILURE() << "fork failed";
    } else {
        CollectUntilOutputEnds(readEnd, errorEnd, &result);
        int status = 0;
        WaitFor(pid, &status);
        DrainErrors(errorEnd, &result);
        result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (result.exitStatus != 0) fputs(result.errorOutput.c_str(), stderr);
    }
    if (feeder > 0) {
        int status = 0;
        WaitFor(feeder, &status);
    }
    return result;
}

}  // namespace

CgiResult RunCgiWith(const std::string& program, const std::map<std::string, std::string>& env,
                     const std::string& body, const CgiRunOptions& options) {
    if (FastCgiModeRequested()) return RunThroughResponder(program, env, body, options);
    std::vector<std::string> envText;
    for (const auto& [name, value] : env) envText.push_back(name + "=" + value);
    // Sanitizer settings of the test run travel on, so that an instrumented program reports.
    for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
        const char* value = getenv(keep);
        if (value && env.find(keep) == env.end()) {
            envText.push_back(std::string(keep) + "=" + value);
        }
    }
    return Spawn(WrappedCommand(program), std::move(envText), body, options);
}

CgiResult RunCgi(const std::string& program, const std::map<std::string, std::string>& env,
                 const std::string& body) {
    return RunCgiWith(program, env, body, CgiRunOptions());
}

CgiResult RunCommand(const std::vector<std::string>& args) {
    return Spawn(args, std::nullopt, std::string(), CgiRunOptions());
}

}  // namespace testsupport
