#pragma once
// A FastCGI client as a web server's FastCGI module is one: one connection per request to a
// responder's Unix socket, the request's variables as FCGI_PARAMS, the body as FCGI_STDIN,
// the response collected from FCGI_STDOUT until FCGI_END_REQUEST. Byte for byte the same
// request a CGI process gets in its environment and on standard input.
#include <map>
#include <string>

#include "tests/support/CgiProcess.h"
#include "tests/support/CgiRunOptions.h"

namespace testsupport {

// One connection to a responder, driven step by step (a test can stop at any step and close
// the connection, as a client that goes away does).
class FastCgiConnection {
  public:
    // Connects to the Unix socket `path`; connected() tells whether it worked.
    explicit FastCgiConnection(const std::string& path);
    ~FastCgiConnection();
    FastCgiConnection(const FastCgiConnection&) = delete;
    FastCgiConnection& operator=(const FastCgiConnection&) = delete;

    bool connected() const { return fd_ >= 0; }
    // FCGI_BEGIN_REQUEST (responder role) and every variable as FCGI_PARAMS, then the empty
    // record that ends them.
    void SendBeginAndParams(const std::map<std::string, std::string>& env);
    // Body bytes as FCGI_STDIN records (at most 65535 bytes each).
    void SendBody(const std::string& bytes);
    // The empty FCGI_STDIN record: the end of the body.
    void EndBody();
    // Reads until FCGI_END_REQUEST: the FCGI_STDOUT bytes and the application status (-1 when
    // the connection ended without FCGI_END_REQUEST), and the FCGI_STDERR bytes.
    CgiResult ReadResponse();
    // Ends the connection without a request (shuts down the sending side) and waits for the
    // responder to close it: true when a responder accepted and closed it, false when it
    // was refused or reset (no responder took it).
    bool EndsWithoutRequest();
    // Closes the connection at once.
    void Close();

  private:
    void SendRecord(unsigned char type, const char* content, size_t length, unsigned requestId);
    int fd_ = -1;
    bool sendFailed_ = false;
};

// One whole request over a new connection to `path`: the body fed as `options.feed` says
// (kFile: at once; kPipe: in pieces with pauses; kClosed: no body at all). With
// `options.responseClosed` the connection is closed once the request is sent, and the result
// holds no output and exit status 0 when the responder then accepts a new connection (it
// finished the request and serves on), else -1.
CgiResult FastCgiExchange(const std::string& path, const std::map<std::string, std::string>& env,
                          const std::string& body, const CgiRunOptions& options);

}  // namespace testsupport
