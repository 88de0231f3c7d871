#pragma once
// The persistent FastCGI responder of CMSAppCgiMain.h, over libfcgi: accepts requests on the
// listening socket that is standard input and answers each through CMSAnswerRequest, bound to
// the request's parameters, its stdin stream and its stdout stream. At the request limit it
// starts the program afresh in this process (exec, same listening socket) and so only returns
// there when that fails; it also returns on SIGTERM (between requests) or when accepting
// fails. Blocks.
#include "cmsappcgi/CMSAppCgiMain.h"

void CMSServeFastCgi(int argc, char** argv, CMSAppCgiFactory makeApp);
