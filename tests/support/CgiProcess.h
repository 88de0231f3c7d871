#pragma once
// Runs a CGI program as a web server does: a fresh environment holding only the given
// variables, the request body on standard input, and the whole standard output captured.
#include <map>
#include <string>
#include <vector>

namespace testsupport {

struct CgiResult {
    std::string output;       // everything the program wrote to standard output
    int exitStatus = -1;      // the exit status, or -1 when it did not exit normally (signal)
    std::string errorOutput;  // its standard error (FastCGI: the request's FCGI_STDERR)
};

// Starts `program` with argv[0] = `program`, the environment `env` and `body` on standard
// input (through a temporary file, so a program that reads less than all of it cannot block),
// and waits for it. Standard error is captured too; when the program fails (an exit status
// other than 0, or a signal) it is also copied to the test's standard error, so that what a
// sanitizer or valgrind reported stays in the test log. Failures to start are reported as test
// failures. When the variable KRWML_CGI_WRAPPER is set, its words run first with the program as
// their last argument (how the end-to-end table runs under valgrind). With KRWML_CGI_MODE=fastcgi
// the request goes to a persistent FastCGI responder of the program instead (FastCgiResponder.h).
CgiResult RunCgi(const std::string& program, const std::map<std::string, std::string>& env,
                 const std::string& body = std::string());

// Runs `args` (args[0] is the program path) with this process's environment and no input,
// and waits for it.
CgiResult RunCommand(const std::vector<std::string>& args);

}  // namespace testsupport
