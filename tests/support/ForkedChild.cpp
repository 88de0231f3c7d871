#include "tests/support/ForkedChild.h"

#include <errno.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace testsupport {

namespace {

void CloseFd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

}  // namespace

ForkedChild::ForkedChild(const std::function<int(ForkedChild&)>& body) {
    if (pipe(toParent_) != 0 || pipe(toChild_) != 0) {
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
        CloseFd(toParent_[0]);
        CloseFd(toChild_[1]);
        int code = body(*this);
        _exit(code & 0xff);
    }
    CloseFd(toParent_[1]);
    CloseFd(toChild_[0]);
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

void ForkedChild::WaitRelease() {
    char byte;
    while (read(toChild_[0], &byte, 1) < 0 && errno == EINTR) {
    }
}

bool ForkedChild::WaitReady() {
    char byte;
    ssize_t n;
    while ((n = read(toParent_[0], &byte, 1)) < 0 && errno == EINTR) {
    }
    return n == 1;
}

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

}  // namespace testsupport
