#pragma once
// Sets the CGI variables of one in-process request and clears every CGI variable again when
// the object goes away, so that cases of a test program do not see each other's request.
#include <stdlib.h>

#include <initializer_list>
#include <map>
#include <string>

namespace testsupport {

class CgiEnv {
  public:
    explicit CgiEnv(const std::map<std::string, std::string>& vars) {
        ClearAll();
        for (const auto& [name, value] : vars) setenv(name.c_str(), value.c_str(), 1);
    }
    ~CgiEnv() { ClearAll(); }
    CgiEnv(const CgiEnv&) = delete;
    CgiEnv& operator=(const CgiEnv&) = delete;

  private:
    static void ClearAll() {
        for (const char* name :
             {"REQUEST_METHOD", "QUERY_STRING", "CONTENT_TYPE", "CONTENT_LENGTH", "HTTP_COOKIE",
              "HTTP_USER_AGENT", "HTTP_ACCEPT_LANGUAGE", "SCRIPT_FILENAME", "SCRIPT_NAME",
              "SERVER_SOFTWARE", "SERVER_URL"}) {
            unsetenv(name);
        }
    }
};

}  // namespace testsupport
