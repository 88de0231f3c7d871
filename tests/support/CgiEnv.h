#pragma once
// Sets the CGI variables of one in-process request, with every other CGI variable unset, and
// restores them all when the object goes away, so that cases of a test program do not see
// each other's request.
#include <map>
#include <string>

#include "tests/support/CgiRequest.h"

namespace testsupport {

class CgiEnv : public ScopedEnv {
  public:
    explicit CgiEnv(const std::map<std::string, std::string>& vars) : ScopedEnv({}) {
        for (const char* name :
             {"REQUEST_METHOD", "QUERY_STRING", "CONTENT_TYPE", "CONTENT_LENGTH", "HTTP_COOKIE",
              "HTTP_USER_AGENT", "HTTP_ACCEPT_LANGUAGE", "SCRIPT_FILENAME", "SCRIPT_NAME",
              "SERVER_SOFTWARE", "SERVER_URL"}) {
            Set(name, std::nullopt);
        }
        for (const auto& [name, value] : vars) Set(name, value);
    }
};

}  // namespace testsupport
