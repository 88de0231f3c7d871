#include "tests/support/ForkedChild.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace testsupport {

namespace {

// The parent's ends of all live child pipes and gates. A child closes them all right after the
// fork: an inherited write end would keep a sibling's release pipe or a gate from reaching
// end of file until this child exits.
std::vector<int>& ParentOnlyFds() {
    static std::vector<int> fds;
    return fds;
}

void KeepInParent(int fd) { ParentOnlyFds().push_back(fd); }

void CloseFd(int& fd) {
    if (fd < 0) return;
    auto& fds = ParentOnlyFds();
    fds.erase(std::remove(fds.begin(), fds.end(), fd), fds.end());
    close(fd);
    fd = -1;
}

void CloseParentOnlyFdsInChild() {
    for (int fd : ParentOnlyFds()) close(fd);
    ParentOnlyFds().clear();
}

// Reads one byte; false on end of file.
bool ReadByte(int fd) {
    char byte;
    ssize_t n;
    while ((n = read(fd, &byte, 1)) < 0 && errno == EINTR) {
    }
    return n == 1;
}

// Pipes never reach programs a child executes.
bool OpenPipe(int fds[2]) { return pipe2(fds, O_CLOEXEC) == 0; }

}  // namespace

StartGate::StartGate() {
    if (!OpenPipe(fds_)) {
        ADD_FAILURE() << "pipe failed";
        return;
    }
    KeepInParent(fds_[1]);
}

StartGate::~StartGate() {
    CloseFd(fds_[0]);
    CloseFd(fds_[1]);
}

void StartGate::Wait() const { ReadByte(fds_[0]); }

void StartGate::Open() { CloseFd(fds_[1]); }

ForkedChild::ForkedChild(const std::function<int(ForkedChild&)>& body) {
    if (!OpenPipe(toParent_) || !OpenPipe(toChild_)) {
        ADD_FAILURE() << "pipe failed";
        return;
    }
    fflush(nullptr);
    pid_ = fork();
    if (pid_ < 0) {
        ADD_FAILURE() << "fork failed";
        return;
    }
    if (pid_ == 0) {
        CloseParentOnlyFdsInChild();
        close(toParent_[0]);
        close(toChild_[1]);
        toParent_[0] = toChild_[1] = -1;
        int code = body(*this);
        _exit(code & 0xff);
    }
    CloseFd(toParent_[1]);
    CloseFd(toChild_[0]);
    KeepInParent(toParent_[0]);
    KeepInParent(toChild_[1]);
}

ForkedChild::~ForkedChild() {
    if (pid_ > 0 && !reaped_) {
        kill(pid_, SIGKILL);
        Wait();
    }
    CloseFd(toParent_[0]);
    CloseFd(toParent_[1]);
    CloseFd(toChild_[0]);
    CloseFd(toChild_[1]);
}

void ForkedChild::Ready() {
    char byte = 'r';
    while (write(toParent_[1], &byte, 1) < 0 && errno == EINTR) {
    }
}

void ForkedChild::WaitRelease() { ReadByte(toChild_[0]); }

bool ForkedChild::Released() {
    pollfd released = {toChild_[0], POLLIN, 0};
    return poll(&released, 1, 0) != 0;  // end of file, or poll failed
}

bool ForkedChild::WaitReady() { return ReadByte(toParent_[0]); }

void ForkedChild::Release() { CloseFd(toChild_[1]); }

int ForkedChild::Wait() {
    if (pid_ <= 0) return -1;
    if (!reaped_) {
        while (waitpid(pid_, &status_, 0) < 0) {
            if (errno != EINTR) return -1;
        }
        reaped_ = true;
    }
    if (WIFEXITED(status_)) return WEXITSTATUS(status_);
    if (WIFSIGNALED(status_)) return 128 + WTERMSIG(status_);
    return -1;
}

void ForkedChild::Kill(int signal) {
    if (pid_ > 0 && !reaped_) kill(pid_, signal);
}

std::vector<int> RunTogether(int count, const std::function<int(int index)>& body) {
    std::string ignored;
    return RunTogether(
        count, [&](int index, int) { return body(index); }, &ignored);
}

std::vector<int> RunTogether(int count, const std::function<int(int index, int out)>& body,
                             std::string* output) {
    int results[2];
    if (!OpenPipe(results)) {
        ADD_FAILURE() << "pipe failed";
        return {};
    }
    StartGate gate;
    std::vector<std::unique_ptr<ForkedChild>> children;
    for (int i = 0; i < count; ++i) {
        children.push_back(std::make_unique<ForkedChild>([&, i](ForkedChild&) {
            close(results[0]);
            gate.Wait();
            return body(i, results[1]);
        }));
    }
    close(results[1]);
    gate.Open();
    char buffer[4096];
    for (ssize_t got; (got = read(results[0], buffer, sizeof buffer)) != 0;) {
        if (got > 0) {
            output->append(buffer, static_cast<size_t>(got));
        } else if (errno != EINTR) {
            break;
        }
    }
    close(results[0]);
    std::vector<int> codes;
    for (auto& child : children) codes.push_back(child->Wait());
    return codes;
}

}  // namespace testsupport
