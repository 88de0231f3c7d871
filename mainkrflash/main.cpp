// krwmlflash.exe: the CGI that serves the entry page of the suite's Flash client. The web
// server starts it once per request; the outcome reaches the client only through the
// response, so the exit status is always 0.
#include <signal.h>

#include <exception>

#include "cmsapp/CMSResult.h"
#include "mainkrflash/KrAppCgiFlash.h"
#include "tmcom/comCgiOutput.h"

int main(int argc, char** argv) {
    // A client that goes away closes the pipe; the write then fails instead of killing the
    // process, which always ends normally.
    signal(SIGPIPE, SIG_IGN);
    try {
        KrAppCgiFlash app;
        app.Run(argc, argv);
    } catch (...) {
        // Nothing below lets an exception out; should one escape all the same, the client
        // still gets a complete response (the header gate skips a block already written).
        CgiTextHeader();
        CgiPrint("error [%d]\n", CMS_ERR_NO_MEMORY);
    }
    CgiFlushOutput();
    return 0;
}
