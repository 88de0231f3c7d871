#pragma once
// Runs a CGI program like RunCgi (CgiProcess.h), with the request conditions that hostile and
// fault tests need: a file-size limit set in the child before exec, the body fed through a
// pipe in small pieces with pauses (so a reader sees it split across reads), or standard
// input closed at once; and a response pipe nobody reads. KRWML_CGI_WRAPPER and
// KRWML_CGI_MODE are honoured as by RunCgi.
#include <map>
#include <string>

#include "tests/support/CgiProcess.h"

namespace testsupport {

struct CgiRunOptions {
    // How the body reaches standard input.
    enum class Feed {
        kFile,      // a temporary file holding the whole body (as RunCgi)
        kPipe,      // a pipe fed `pieceSize` bytes at a time with `pauseMicros` between pieces
        kClosed,    // a pipe whose write end is closed before the program starts: end of input
    };
    Feed feed = Feed::kFile;
    size_t pieceSize = 7;
    unsigned pauseMicros = 2000;
    // When >= 0, RLIMIT_FSIZE (bytes) of the program; SIGXFSZ is ignored in the child, so a
    // write past the limit fails with EFBIG instead of killing the program.
    long long fileSizeLimit = -1;
    // Closes the read end of the response pipe before the program starts, as a client that
    // went away: every write of the response fails (EPIPE, or SIGPIPE when not ignored).
    bool responseClosed = false;
    // With a file-size limit: keep SIGXFSZ at its default, so that the first write past the
    // limit kills the program there (a crash at a chosen point).
    bool killedByFileSizeLimit = false;
};

// Starts `program` with only the variables `env` (plus the sanitizer settings of the test
// run), `body` on standard input as `options` say, captures standard output and waits.
// Blocks until the program exits; failures to start are reported as test failures.
CgiResult RunCgiWith(const std::string& program, const std::map<std::string, std::string>& env,
                     const std::string& body, const CgiRunOptions& options);

}  // namespace testsupport
