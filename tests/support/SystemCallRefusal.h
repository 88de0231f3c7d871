#pragma once
// Makes chosen system calls fail in the calling process and every program it execs, as an
// older kernel or a container runtime's seccomp profile does: a seccomp filter answers each of
// them with its error number without running it. The filter cannot be removed again, so call
// it in a child process only.
#include <utility>
#include <vector>

namespace testsupport {

// (system call number, errno) pairs.
using RefusedCalls = std::vector<std::pair<long, int>>;

// Installs the filter; false (errno set) when the kernel or architecture does not allow it.
bool RefuseSystemCalls(const RefusedCalls& calls);

}  // namespace testsupport
