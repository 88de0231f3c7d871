#pragma once
// One request to a FastCGI responder, as a web server sends it: the entry page, asked for
// with GET, over a new connection to the responder's Unix socket.
#include <string>

struct ProbeAnswer {
    bool answered = false;  // a whole answer came (FCGI_END_REQUEST)
    std::string failure;    // why not, in the system's words
    std::string output;     // the FCGI_STDOUT bytes: headers and page
};

// Asks the responder at `socketPath` for the program `programPath` (SCRIPT_FILENAME), waiting
// at most `timeoutSeconds` for each step.
ProbeAnswer ProbeResponder(const std::string& socketPath, const std::string& programPath,
                           int timeoutSeconds);
