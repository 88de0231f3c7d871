#include "tests/support/CgiProcess.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace testsupport {

CgiResult RunCgi(const std::string& program, const std::map<std::string, std::string>& env,
                 const std::string& body) {
    CgiResult result;
    char bodyPath[] = "/tmp/krwmlbody.XXXXXX";
    const int bodyFd = mkstemp(bodyPath);
    if (bodyFd < 0) {
        ADD_FAILURE() << "mkstemp failed";
        return result;
    }
    unlink(bodyPath);
    if (!body.empty() && write(bodyFd, body.data(), body.size()) != static_cast<ssize_t>(body.size())) {
        ADD_FAILURE() << "cannot write the request body";
    }
    lseek(bodyFd, 0, SEEK_SET);

    std::vector<std::string> envText;
    for (const auto& [name, value] : env) envText.push_back(name + "=" + value);
    // Sanitizer settings of the test run travel on, so that an instrumented program reports.
    for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
        const char* value = getenv(keep);
        if (value && env.find(keep) == env.end()) envText.push_back(std::string(keep) + "=" + value);
    }
    std::vector<char*> envp;
    for (auto& text : envText) envp.push_back(text.data());
    envp.push_back(nullptr);
    std::string argv0 = program;
    char* argv[] = {argv0.data(), nullptr};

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
        execve(program.c_str(), argv, envp.data());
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
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0) result.output.append(buffer, n);
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace testsupport
