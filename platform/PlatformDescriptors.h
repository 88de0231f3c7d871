#pragma once
// The process's open descriptors, as a program that starts itself afresh (exec) needs them.

// Marks every open descriptor numbered `first` or above close-on-exec, so that an exec passes
// on only those below it. close_range does it in one call; kernels before 5.9 lack it (ENOSYS),
// 5.9 and 5.10 lack its flag (EINVAL) and the seccomp profiles of older container runtimes
// refuse it (EPERM), so the descriptors are then listed from /proc/self/fd. 0, or -1 with
// errno set when neither way marked them all.
int PlatformCloseOnExecFrom(int first);
