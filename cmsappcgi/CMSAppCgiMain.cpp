#include "cmsappcgi/CMSAppCgiMain.h"

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>
#include <cstring>

#include "cmsapp/CMSResult.h"
#include "cmsappcgi/CMSFastCgi.h"
#include "cmsbase/CMSioObjApp.h"
#include "tmcom/comCgiOutput.h"
#include "tmcom/comCgiRequest.h"

namespace {

// A FastCGI process manager starts the program with a listening socket as standard input;
// a web server starting a CGI gives it a pipe or a file. One system call, so a CGI pays
// nothing for the persistent mode.
bool IsListeningSocket(int fd) {
    int listening = 0;
    socklen_t size = sizeof listening;
    return getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) == 0 && listening != 0;
}

// A whole decimal number, or -1.
long WholeNumber(const char* text) {
    long value = -1;
    const char* end = text + strlen(text);
    const auto [rest, error] = std::from_chars(text, end, value);
    return error == std::errc() && rest == end && rest != text ? value : -1;
}

// systemd's socket activation (a socket unit without StandardInput=socket, or
// systemd-socket-activate) passes the listening socket as descriptor 3, announced by
// LISTEN_FDS (how many, from 3 on) and LISTEN_PID (the process they are meant for), with
// standard input on /dev/null. Such a socket is moved to standard input, where the persistent
// loop and a restart in place take it, and the variables meant for this process are removed,
// so that nothing it starts takes them for its own. Variables meant for another process (a
// parent that passed them on) are left alone.
void TakeSocketPassedBySystemd() {
    const char* pid = getenv("LISTEN_PID");
    const char* fds = getenv("LISTEN_FDS");
    if (pid == nullptr || fds == nullptr || WholeNumber(pid) != getpid()) return;
    constexpr int kFirstPassed = 3;
    if (WholeNumber(fds) >= 1 && IsListeningSocket(kFirstPassed) &&
        dup2(kFirstPassed, STDIN_FILENO) == STDIN_FILENO) {
        close(kFirstPassed);
    }
    unsetenv("LISTEN_PID");
    unsetenv("LISTEN_FDS");
    unsetenv("LISTEN_FDNAMES");
}

}  // namespace

int32_t CMSAnswerRequest(int argc, char** argv, CMSAppCgiFactory makeApp) {
    int32_t maxRequests = kDefaultMaxRequests;
    try {
        std::unique_ptr<CMSAppCgi> app = makeApp();
        app->Run(argc, argv);
        maxRequests = app->MaxRequests();
    } catch (...) {
        CgiTextHeader();
        CgiPrint("error [%d]\n", CMS_ERR_NO_MEMORY);
        // The application object is gone with its catalogue: the line names the code only.
        char line[320];
        const char* program = argc > 0 && argv && argv[0] ? argv[0] : "";
        const char* slash = strrchr(program, '/');
        snprintf(line, sizeof line, "%s: error %d: the request ended by an exception",
                 slash ? slash + 1 : program, CMS_ERR_NO_MEMORY);
        CgiWriteErrorLine(line);
    }
    CgiFlushOutput();
    return maxRequests;
}

int CMSAppCgiMain(int argc, char** argv, CMSAppCgiFactory makeApp) {
    signal(SIGPIPE, SIG_IGN);
    TakeSocketPassedBySystemd();
    if (IsListeningSocket(STDIN_FILENO)) {
        CMSServeFastCgi(argc, argv, makeApp);
    } else {
        CMSAnswerRequest(argc, argv, makeApp);
    }
    return 0;
}
