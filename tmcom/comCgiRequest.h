#pragma once
// The request a program answers is bound to three things: its variables (what a CGI process
// reads with getenv), its body and the destination of its response. By default they are the
// process's own: the environment, standard input and standard output. A persistent server
// binds each request it accepts to a channel of its own, so the code above the CGI library,
// which reaches the request only through the functions below (and CgiPrint / CgiWrite for
// the response), never knows how the program was started. A request's error stream reaches
// the web server's error log: standard error for a CGI, the request's own stream for a
// persistent server.
//
// Process-wide state: the bound channel. One request at a time, one thread.
#include <sys/types.h>

#include <cstddef>

// Where one request's variables, body and response are. Owned by whoever binds it.
class CgiRequestChannel {
  public:
    virtual ~CgiRequestChannel() = default;
    // The value of the request variable `name`, or null when the request has none. The text
    // stays valid while the channel is bound.
    virtual const char* Variable(const char* name) = 0;
    // Sets the request variable `name` to a copy of `value` for the rest of the request.
    // Returns 0, or -1 when memory runs out.
    virtual int SetVariable(const char* name, const char* value) = 0;
    // Reads up to `size` bytes of the body, like read(2): the count, 0 at the end of the
    // body, -1 on a failure (the client is gone).
    virtual ssize_t ReadBody(char* buffer, size_t size) = 0;
    // Sends `length` response bytes. A client that is gone drops them silently.
    virtual void WriteResponse(const char* data, size_t length) = 0;
    // Sends `length` bytes to the request's error stream (the web server logs them).
    virtual void WriteError(const char* data, size_t length) = 0;
};

// Binds the current request to `channel`; null returns to the process's own environment,
// standard input and standard output. Flush the response (CgiFlushOutput) before changing
// the binding, so buffered bytes reach the request they belong to.
void CgiBindRequest(CgiRequestChannel* channel);

// The current request's variable `name` (getenv when no channel is bound), or null.
const char* CgiGetEnv(const char* name);

// Sets the current request's variable `name` to a copy of `value` (setenv when no channel is
// bound), as the request flow does when it rewrites the request. Returns 0, or -1.
int CgiSetEnv(const char* name, const char* value);

// Reads up to `size` bytes of the current request's body (standard input when no channel is
// bound; retried on EINTR). Returns the count, 0 at the end of the body, or -1.
ssize_t CgiReadStdin(char* buffer, size_t size);

// Sends `length` bytes to the current request's destination (standard output when no channel
// is bound, retrying short writes and EINTR; a closed pipe drops the rest).
void CgiWriteResponse(const char* data, size_t length);

// Writes `line` and a line feed to the current request's error stream (standard error when no
// channel is bound, in one write so that lines of parallel requests do not interleave in the
// web server's log). The caller keeps line feeds out of `line`. Failures are dropped: there is
// nobody left to tell.
void CgiWriteErrorLine(const char* line);
