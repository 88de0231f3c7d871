#include "tests/support/CgiProcess.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <vector>

namespace testsupport {

namespace {

// Starts args[0] with `envp` (null: this process's environment) and `body` on standard input,
// collects standard output and waits.
CgiResult Spawn(std::vector<std::string> args, char* const* envp, const std::string& body) {
    CgiResult result;
    char bodyPath[] = "/tmp/krwmlbody.XXXXXX";
    const int bodyFd = mkstemp(bodyPath);
    if (bodyFd < 0) {
        ADD_FAILURE() << "mkstemp failed";
        return result;
    }
    unlink(bodyPath);
    if (!body.empty() &&
        write(bodyFd, body.data(), body.size()) != static_cast<ssize_t>(body.size())) {
        ADD_FAILURE() << "cannot write the request body";
    }
    lseek(bodyFd, 0, SEEK_SET);

    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    int out[2];
    if (pipe(out) != 0) {
        ADD_FAILURE() << "pipe failed";
        close(bodyFd);
        return result;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(bodyFd, 0);
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        close(bodyFd);
        if (envp) {
            execve(argv[0], argv.data(), envp);
        } else {
            execv(argv[0], argv.data());
        }
        _exit(127);
    }
    close(out[1]);
    close(bodyFd);
    if (pid < 0) {
        ADD_FAILURE() << "fork failed";
        close(out[0]);
        return result;
    }
    char buffer[8192];
    for (;;) {
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n > 0) {
            result.output.append(buffer, n);
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    close(out[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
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

}  // namespace

CgiResult RunCgi(const std::string& program, const std::map<std::string, std::string>& env,
                 const std::string& body) {
    std::vector<std::string> envText;
    for (const auto& [name, value] : env) envText.push_back(name + "=" + value);
    // Sanitizer settings of the test run travel on, so that an instrumented program reports.
    for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
        const char* value = getenv(keep);
        if (value && env.find(keep) == env.end())
            envText.push_back(std::string(keep) + "=" + value);
    }
    std::vector<char*> envp;
    for (auto& text : envText) envp.push_back(text.data());
    envp.push_back(nullptr);
    return Spawn(WrappedCommand(program), envp.data(), body);
}

CgiResult RunCommand(const std::vector<std::string>& args) {
    return Spawn(args, nullptr, std::string());
}

}  // namespace testsupport
