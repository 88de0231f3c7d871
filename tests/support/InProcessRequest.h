#pragma once
// One request answered inside the test process by an application run from an installation
// tree, the way a web server starts the program: the request's CGI variables, SCRIPT_FILENAME
// naming the program in the tree. For test programs that link the cmsappcgi module.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>

#include "cmsapp/CMSResult.h"
#include "cmsappcgi/CMSAppCgi.h"
#include "foundation/NUString.h"
#include "tests/support/CgiEnv.h"
#include "tests/support/InstallTree.h"

namespace testsupport {

// Sets the variables `vars` of a GET request to `program` in `tree`, every other CGI variable
// unset, for the life of the object.
class InProcessRequest : public CgiEnv {
  public:
    InProcessRequest(const InstallTree& tree, const std::string& program,
                     std::map<std::string, std::string> vars)
        : CgiEnv(WithProgram(tree, program, std::move(vars))) {}

  private:
    static std::map<std::string, std::string> WithProgram(const InstallTree& tree,
                                                          const std::string& program,
                                                          std::map<std::string, std::string> vars) {
        vars["REQUEST_METHOD"] = "GET";
        vars["SCRIPT_FILENAME"] = tree.root() + "/" + program;
        return vars;
    }
};

// The first steps of CMSApp::Run for the current request, each expected to succeed: Initialize,
// then ReadInput. Tests of a later step call it, run that step and end with app.Terminate.
inline void StartRequest(CMSAppCgi& app) {
    EXPECT_EQ(app.Initialize(0, nullptr), CMS_OK);
    NUString user, password;
    EXPECT_EQ(app.ReadInput(user, password), CMS_OK);
}

}  // namespace testsupport
