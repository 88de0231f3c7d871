#include "cmsappcgi/CMSFastCgi.h"

#include <errno.h>
#include <fcgiapp.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <string_view>

#include "cmsbase/CMSProcessState.h"
#include "cmsdb/CMSdbKeptSession.h"
#include "foundation/NUFileCache.h"
#include "platform/PlatformDescriptors.h"
#include "tmcom/comCgiOutput.h"
#include "tmcom/comCgiRequest.h"

namespace {

// Set by SIGTERM: the process manager wants the responder to end.
volatile sig_atomic_t g_stopRequested = 0;

// The handler runs only while the responder waits for a request (TerminateGate). libfcgi may
// then be reading a connection it has just accepted rather than waiting in accept(); when that
// connection brings no request it goes back to accept() and would wait there for the next
// client. Closing our descriptor of the listening socket makes that accept() fail at once.
void OnTerminate(int) {
    const int saved = errno;
    g_stopRequested = 1;
    close(STDIN_FILENO);
    errno = saved;
}

// One accepted request as the CGI library sees it.
class FastCgiChannel : public CgiRequestChannel {
  public:
    explicit FastCgiChannel(FCGX_Request& request) : request_(request) {}

    const char* Variable(const char* name) override {
        const auto changed = changed_.find(name);
        if (changed != changed_.end()) return changed->second.c_str();
        return FCGX_GetParam(name, request_.envp);
    }

    int SetVariable(const char* name, const char* value) override {
        try {
            changed_[name] = value;
            return 0;
        } catch (const std::bad_alloc&) {
            return -1;
        }
    }

    ssize_t ReadBody(char* buffer, size_t size) override {
        const int want = size > kChunkMax ? kChunkMax : static_cast<int>(size);
        const int got = FCGX_GetStr(buffer, want, request_.in);
        if (got == 0 && FCGX_GetError(request_.in) != 0) return -1;
        return got;
    }

    void WriteResponse(const char* data, size_t length) override {
        PutAll(request_.out, data, length);
    }

    // The web server writes what arrives on this stream to its error log.
    void WriteError(const char* data, size_t length) override {
        PutAll(request_.err, data, length);
    }

  private:
    // libfcgi counts in int.
    static constexpr size_t kChunkMax = 1 << 30;

    // After a failed write (the client is gone) the stream refuses the rest by itself.
    static void PutAll(FCGX_Stream* stream, const char* data, size_t length) {
        while (length > 0) {
            const int part = length > kChunkMax ? kChunkMax : static_cast<int>(length);
            if (FCGX_PutStr(data, part, stream) != part) return;
            data += part;
            length -= static_cast<size_t>(part);
        }
    }

    FCGX_Request& request_;
    // Variables the request flow set; they hide the web server's values of this request.
    std::map<std::string, std::string> changed_;
};

// SIGTERM only interrupts the wait for the next request: while a request is answered it
// stays blocked (pending), so its reads and writes are never cut short.
class TerminateGate {
  public:
    TerminateGate() {
        struct sigaction action = {};
        action.sa_handler = OnTerminate;  // no SA_RESTART: a waiting accept() returns EINTR
        sigemptyset(&action.sa_mask);
        sigaction(SIGTERM, &action, nullptr);
        sigemptyset(&set_);
        sigaddset(&set_, SIGTERM);
        sigprocmask(SIG_BLOCK, &set_, nullptr);
    }
    void Open() { sigprocmask(SIG_UNBLOCK, &set_, nullptr); }
    void Close() { sigprocmask(SIG_BLOCK, &set_, nullptr); }

  private:
    sigset_t set_;
};

// KRWML_NOCACHE=1 in the responder's own environment (never a request's) keeps nothing
// across requests (no file, no database session), so that what the caches bring can be
// measured.
bool CachesWanted() {
    const char* off = getenv("KRWML_NOCACHE");
    return off == nullptr || strcmp(off, "1") != 0;
}

// Reads and drops what the request flow left of the body (a GET never reads its end marker):
// a connection closed with input unread reaches the web server as a reset, which may cost it
// the answer.
void DiscardUnreadBody(FCGX_Request& request) {
    char discard[4096];
    while (FCGX_GetStr(discard, sizeof discard, request.in) > 0) {
    }
}

// True when a SIGTERM waits while the gate is closed.
bool TerminatePending() {
    sigset_t pending;
    return sigpending(&pending) == 0 && sigismember(&pending, SIGTERM) == 1;
}

// The program file this process runs, by its name (so that the restarted process keeps the
// name it shows in the process list), or "" when unknown. A program file replaced since
// start shows as "<path> (deleted)": the file now at that path is the one to run, as a
// process manager would.
std::string ProgramPath() {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return "";
    std::string_view name(path, static_cast<size_t>(length));
    constexpr std::string_view kDeleted = " (deleted)";
    if (name.size() > kDeleted.size() && name.ends_with(kDeleted)) {
        name.remove_suffix(kDeleted.size());
    }
    return std::string(name);
}

// Starts the program afresh in this process, on the same listening socket: standard input
// stays open across the exec, so connections keep queueing on it and none is lost (a process
// that ended would leave them to be reset), and the new image starts with fresh memory, which
// is what the request limit is for. Only standard input, output and error are passed on.
// SIGTERM stays blocked across the exec; one that arrives meanwhile stays pending and ends
// the new image at its first wait for a request. Returns only when no exec succeeded, saying
// so on standard error.
void RestartInPlace(char** argv) {
    if (PlatformCloseOnExecFrom(STDERR_FILENO + 1) != 0) {
        fprintf(stderr, "%s: cannot start afresh at the request limit: its descriptors cannot be "
                        "marked close-on-exec (close_range and /proc/self/fd: %s); serving on "
                        "in this process\n",
                argv[0], strerror(errno));
        return;
    }
    const std::string path = ProgramPath();
    if (!path.empty()) execv(path.c_str(), argv);
    execv("/proc/self/exe", argv);
    fprintf(stderr, "%s: cannot start afresh at the request limit: exec of %s failed (%s); "
                    "serving on in this process\n",
            argv[0], path.empty() ? "/proc/self/exe" : path.c_str(), strerror(errno));
}

// Answers requests one after the other until the request limit, or until a SIGTERM. True when
// the limit ended it.
bool ServeUntilLimit(int argc, char** argv, CMSAppCgiFactory makeApp, TerminateGate& gate) {
    FCGX_Request request;
    if (FCGX_InitRequest(&request, 0, FCGI_FAIL_ACCEPT_ON_INTR) != 0) return false;
    int32_t served = 0;
    int32_t maxRequests = kDefaultMaxRequests;
    while (served < maxRequests) {
        gate.Open();  // a SIGTERM that came during the last request is delivered here
        const int accepted = g_stopRequested ? -1 : FCGX_Accept_r(&request);
        gate.Close();
        if (accepted < 0) break;
        FastCgiChannel channel(request);
        CgiBindRequest(&channel);
        ResetProcessState();
        maxRequests = CMSAnswerRequest(argc, argv, makeApp);
        ResetProcessState();
        CgiBindRequest(nullptr);
        DiscardUnreadBody(request);
        FCGX_Finish_r(&request);
        ++served;
    }
    CMSdbCloseKeptSession();
    FCGX_Free(&request, 1);
    return served >= maxRequests;
}

}  // namespace

void CMSServeFastCgi(int argc, char** argv, CMSAppCgiFactory makeApp) {
    if (FCGX_Init() != 0) return;
    TerminateGate gate;
    const bool keep = CachesWanted();
    NUFileCacheEnable(keep);
    CMSdbKeepSessions(keep);
    // A restart that found no way to exec returns: ending here would leave the socket with
    // nobody to answer it (spawn-fcgi restarts nothing), so this process serves on and tries
    // again at its next limit.
    while (ServeUntilLimit(argc, argv, makeApp, gate) && !g_stopRequested && !TerminatePending()) {
        RestartInPlace(argv);
    }
}
