// Marking the open descriptors close-on-exec, with close_range available and refused as older
// kernels and container runtimes refuse it.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/PlatformDescriptors.h"
#include "tests/support/SystemCallRefusal.h"

namespace {

bool CloseOnExec(int fd) { return (fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0; }

TEST(PlatformDescriptors, MarksEveryDescriptorFromTheFirst) {
    struct Case {
        const char* name;
        testsupport::RefusedCalls refused;
    };
    const Case cases[] = {
        {"close_range available", {}},
        {"close_range missing", {{SYS_close_range, ENOSYS}}},
        {"close_range flag unknown", {{SYS_close_range, EINVAL}}},
        {"close_range refused by seccomp", {{SYS_close_range, EPERM}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The refusal stays with the process: each case runs in a child of its own, whose
        // exit status says what it found (1: setup, 2: call failed, 3: a descriptor unmarked,
        // 4: one below the first marked).
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const int below = open("/dev/null", O_RDONLY);
            const int from = open("/dev/null", O_RDONLY);
            const int above = open("/dev/null", O_RDONLY);
            if (below < 0 || from != below + 1 || above != from + 1) _exit(1);
            if (!c.refused.empty() && !testsupport::RefuseSystemCalls(c.refused)) _exit(1);
            if (PlatformCloseOnExecFrom(from) != 0) _exit(2);
            if (!CloseOnExec(from) || !CloseOnExec(above)) _exit(3);
            _exit(CloseOnExec(below) ? 4 : 0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}

}  // namespace
