#include "cmsappcgi/CMSAppCgiMain.h"

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include "cmsapp/CMSResult.h"
#include "cmsappcgi/CMSFastCgi.h"
#include "cmsbase/CMSioObjApp.h"
#include "tmcom/comCgiOutput.h"

namespace {

// A FastCGI process manager starts the program with a listening socket as standard input;
// a web server starting a CGI gives it a pipe or a file. One system call, so a CGI pays
// nothing for the persistent mode.
bool StdinIsListeningSocket() {
    int listening = 0;
    socklen_t size = sizeof listening;
    return getsockopt(STDIN_FILENO, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) == 0 &&
           listening != 0;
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
    }
    CgiFlushOutput();
    return maxRequests;
}

int CMSAppCgiMain(int argc, char** argv, CMSAppCgiFactory makeApp) {
    signal(SIGPIPE, SIG_IGN);
    if (StdinIsListeningSocket()) {
        CMSServeFastCgi(argc, argv, makeApp);
    } else {
        CMSAnswerRequest(argc, argv, makeApp);
    }
    return 0;
}
