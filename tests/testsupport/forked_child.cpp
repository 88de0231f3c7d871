// The forked-process helper itself: children must not keep each other waiting.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "tests/support/ForkedChild.h"

namespace {

using testsupport::ForkedChild;
using testsupport::StartGate;

// Write ends of pipes this process holds, standard streams aside.
int PipeWriteEnds() {
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr) return -1;
    int count = 0;
    while (const dirent* entry = readdir(dir)) {
        const int fd = atoi(entry->d_name);
        struct stat st;
        if (fd <= 2 || fd == dirfd(dir) || fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) continue;
        if ((fcntl(fd, F_GETFL) & O_ACCMODE) == O_WRONLY) ++count;
    }
    closedir(dir);
    return count;
}

TEST(ForkedChild, ChildHoldsNoWriteEndButItsOwn) {
    // A sibling's release pipe or an unopened gate held by this child would keep them shut
    // until this child exits.
    const int inherited = PipeWriteEnds();  // from whoever started the test
    StartGate gate;
    ForkedChild sibling([&gate](ForkedChild&) {
        gate.Wait();
        return 0;
    });
    ForkedChild child([](ForkedChild&) { return PipeWriteEnds(); });
    EXPECT_EQ(child.Wait(), inherited + 1);  // and the pipe to the parent
    gate.Open();
    EXPECT_EQ(sibling.Wait(), 0);
}

TEST(ForkedChild, WaitReadyIsFalseWhenTheChildEndedFirst) {
    ForkedChild waiting([](ForkedChild& self) {
        self.WaitRelease();
        return 0;
    });
    ForkedChild ended([](ForkedChild&) { return 3; });
    ForkedChild later([](ForkedChild& self) {
        self.WaitRelease();
        return 0;
    });
    EXPECT_FALSE(ended.WaitReady());
    EXPECT_EQ(ended.Wait(), 3);
    waiting.Release();
    EXPECT_EQ(waiting.Wait(), 0);
    later.Release();
    EXPECT_EQ(later.Wait(), 0);
}

}  // namespace
