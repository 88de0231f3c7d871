#pragma once
// How every program of the suite runs. Started by a web server as a CGI, it answers the one
// request of the process (the process's environment, standard input and standard output).
// Started by a FastCGI process manager, which hands it a listening socket as standard input,
// or by systemd's socket activation, which passes it as descriptor 3 (LISTEN_FDS and
// LISTEN_PID naming this process; the socket is then moved to standard input and the two
// variables removed), it is a persistent responder: it accepts requests one after the other
// and answers each with the same request flow, bound to that request's variables, body and
// response (tmcom/comCgiRequest.h), with every piece of process-wide state reset before and
// after it (ResetProcessState). Only read-only files (configuration, catalogues, templates) and the
// handle of the common database (cmsdb/CMSdbKeptSession.h) stay kept across requests, each
// checked again at every use (foundation/NUFileCache.h); KRWML_NOCACHE=1 in the responder's
// environment turns both off. After the number of requests the "maxrequests" setting of
// "app" names (read from the last request's configuration), the responder starts the program
// afresh in the same process on the same listening socket (fresh memory; connections queued
// meanwhile are answered by the new image; no process manager needs to restart it). It ends,
// with exit status 0:
//   - on SIGTERM, between requests: a request being answered is finished first;
//   - after its request limit when the program cannot be started afresh;
//   - when accepting fails (the listening socket was closed).
// A request that fails in any way (a warning page, a malformed body, a client that went away)
// is answered like in CGI mode and the responder goes on with the next one. A failed request's
// line for the error log (CMSAppCgi::OutputError) goes to that request's FCGI_STDERR stream,
// which the web server writes to its error log; a CGI writes it to standard error.
#include <memory>

#include "cmsappcgi/CMSAppCgi.h"

// Makes the application object of one request.
using CMSAppCgiFactory = std::unique_ptr<CMSAppCgi> (*)();

// Runs the program as CGI or as a FastCGI responder (above). SIGPIPE is ignored: a client
// that goes away makes writes fail instead of killing the process. The outcome of a request
// reaches the client only through its response, so the result is always 0 (the exit status).
int CMSAppCgiMain(int argc, char** argv, CMSAppCgiFactory makeApp);

// Answers the bound request with a new application object from `makeApp` and flushes the
// response. Nothing below lets an exception out; should one escape all the same, the client
// still gets a complete response (the header gate skips a block already written) and the web
// server's error log a line naming the program and the code. Returns
// the request limit of the configuration that request read (the "maxrequests" setting).
int32_t CMSAnswerRequest(int argc, char** argv, CMSAppCgiFactory makeApp);
