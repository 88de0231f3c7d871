#pragma once
// A forked child process for tests of cross-process behaviour (locks, racing creators,
// writers killed mid-way). The child runs a function and leaves with _exit, so nothing of the
// test framework runs twice. Two pipes let parent and child wait for each other; a StartGate
// lets many children start at the same instant.
//
// Each child closes the parent's ends of every other child's pipes and of every open gate, so
// no child can hold back a sibling's release or hide a sibling's end from WaitReady.
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace testsupport {

// One pipe shared by many children: each child blocks in Wait until the parent calls Open,
// which releases them all at once.
class StartGate {
  public:
    StartGate();
    ~StartGate();
    StartGate(const StartGate&) = delete;
    StartGate& operator=(const StartGate&) = delete;

    // Child side: blocks until the parent opens the gate (or goes away).
    void Wait() const;
    // Parent side: releases every waiting child.
    void Open();

  private:
    int fds_[2] = {-1, -1};
};

class ForkedChild {
  public:
    // Forks; the child runs `body` and exits with its result (0..255).
    explicit ForkedChild(const std::function<int(ForkedChild&)>& body);
    // Kills (SIGKILL) and reaps the child if it is still running.
    ~ForkedChild();
    ForkedChild(const ForkedChild&) = delete;
    ForkedChild& operator=(const ForkedChild&) = delete;

    // Child side: tells the parent it reached a point (e.g. holds a lock).
    void Ready();
    // Child side: blocks until the parent calls Release (or goes away).
    void WaitRelease();
    // Child side: whether the parent called Release (or went away), without waiting.
    bool Released();

    // Parent side: blocks until the child calls Ready; false if the child ended first.
    bool WaitReady();
    // Parent side: lets the child go on from WaitRelease.
    void Release();
    // Parent side: waits for the end; the exit code, or 128 + signal number when killed.
    int Wait();
    // Parent side: sends `signal` to the child.
    void Kill(int signal);

  private:
    pid_t pid_ = -1;
    int toParent_[2] = {-1, -1};
    int toChild_[2] = {-1, -1};
    bool reaped_ = false;
    int status_ = 0;
};

// Runs `body` (given the child's index) in `count` forked children that start together
// through one StartGate, waits for all, and gives their exit codes (as Wait) in index order.
std::vector<int> RunTogether(int count, const std::function<int(int index)>& body);

// As RunTogether, where each child also gets the write end `out` of one pipe shared by all
// children; everything they write to it comes back in *output (a write of up to PIPE_BUF
// bytes stays in one piece).
std::vector<int> RunTogether(int count, const std::function<int(int index, int out)>& body,
                             std::string* output);

}  // namespace testsupport
