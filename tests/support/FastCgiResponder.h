#pragma once
// A program of the suite running as a persistent FastCGI responder, started as a FastCGI
// process manager starts it: a listening Unix socket (in a temporary directory of its own) as
// standard input, standard output on /dev/null, standard error shared with the test, and an
// environment holding only the sanitizer settings of the test run (every request brings its
// own variables). KRWML_CGI_WRAPPER is honoured as by RunCgi.
//
// The runner option: with KRWML_CGI_MODE=fastcgi in the test's environment, RunCgi and
// RunCgiWith answer every request through a responder of the program (one per program and
// file-size limit, kept for the test program's life and restarted when it has ended), so the
// same tables run in both modes. The run options mean there: a body feed as the client sends
// it; a file-size limit as the responder's own (killed at the limit: the request gets no end
// record, exit status -1, and the next request a new responder); a closed response as a
// client gone before it reads (FastCgiExchange). At the end of the test program each responder gets
// SIGTERM and must exit with status 0.
#include <sys/types.h>

#include <map>
#include <string>

#include "tests/support/CgiProcess.h"
#include "tests/support/CgiRunOptions.h"
#include "tests/support/SystemCallRefusal.h"
#include "tests/support/TempDir.h"

namespace testsupport {

// How the responder gets its listening socket: as standard input (spawn-fcgi, lighttpd), or
// as systemd's socket activation passes it (descriptor 3, LISTEN_FDS=1 and LISTEN_PID naming
// the responder, standard input on /dev/null).
enum class SocketPassing { StandardInput, SystemdListenFds };

// The world a test may narrow for its responder: system calls that fail with the given error
// (RefuseSystemCalls; the responder is then started with execveat, so execve may be among
// them), and a file it inherits open above standard error, as from a careless process manager.
struct ResponderConditions {
    RefusedCalls refusedCalls;
    std::string inheritedFile;  // "" for none
};

class FastCgiResponder {
  public:
    // Starts `program`; a `fileSizeLimit` >= 0 becomes its RLIMIT_FSIZE, with SIGXFSZ
    // ignored (writes past it fail) or, with `killedAtLimit`, at its default (the first write
    // past it kills the responder). `conditions` as the struct says. Failures are reported as
    // test failures.
    explicit FastCgiResponder(const std::string& program, long long fileSizeLimit = -1,
                              bool killedAtLimit = false,
                              SocketPassing passing = SocketPassing::StandardInput,
                              const ResponderConditions& conditions = ResponderConditions());
    FastCgiResponder(const std::string& program, SocketPassing passing)
        : FastCgiResponder(program, -1, false, passing) {}
    // Stops it (Stop) if it still runs.
    ~FastCgiResponder();
    FastCgiResponder(const FastCgiResponder&) = delete;
    FastCgiResponder& operator=(const FastCgiResponder&) = delete;

    // One request over a new connection (FastCgiExchange).
    CgiResult Send(const std::map<std::string, std::string>& env, const std::string& body = "",
                   const CgiRunOptions& options = CgiRunOptions());
    // SIGTERM, then waits: the exit status, or -1 when a signal ended it.
    int Stop();
    // Waits for it to end by itself: the exit status, or -1 when a signal ended it.
    int Wait();
    // True while the process has not ended.
    bool Running();
    pid_t pid() const { return pid_; }
    const std::string& socketPath() const { return socketPath_; }

  private:
    TempDir dir_;
    std::string socketPath_;
    pid_t pid_ = -1;
    int exitStatus_ = -1;
};

// True when the test's environment asks for the runner option (KRWML_CGI_MODE=fastcgi).
bool FastCgiModeRequested();

// RunCgi / RunCgiWith under the runner option: the request through the program's responder.
CgiResult RunThroughResponder(const std::string& program,
                              const std::map<std::string, std::string>& env,
                              const std::string& body, const CgiRunOptions& options);

}  // namespace testsupport
