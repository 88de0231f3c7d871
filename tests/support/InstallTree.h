#pragma once
// A temporary installation of the suite for tests of the application layer and the built
// programs: the shipped data of dist/ (krwmldata, krwmllocal, krwmlpage) copied into a fresh
// directory, and the databases of dist/db built into the share directory:
//
//   <root>/krwmldata/app, <root>/krwmldata/share/deflang
//   <root>/krwmldata/share/db/krwmlcom.db, krwmlpri.db (the private-database template)
//   <root>/krwmllocal/<lang>/..., <root>/krwmlpage/<lang>/...
//
// A program runs "from" the tree when SCRIPT_FILENAME names a file in root(). Everything goes
// away with the object. Failures are reported as test failures. Databases, users and sessions
// are made by the tool tools/krwmltestsetup of the same build, which must be built first.
#include <string>

#include "tests/support/TempDir.h"

namespace testsupport {

class InstallTree {
  public:
    InstallTree();

    const std::string& root() const { return temp_.path(); }
    std::string at(const std::string& relative) const { return temp_.at(relative); }
    std::string shareDir() const { return at("krwmldata/share/"); }
    std::string dbDir() const { return at("krwmldata/share/db/"); }

    // Adds a user row to the user table of the common database.
    void AddUser(const std::string& userId, const std::string& login);
    // Writes a session file for `userId` (with a scrambled `password`) created now, and returns
    // the session key, the value of the "krwmlsid" cookie. An empty `userId` writes a session
    // without a "userid" entry.
    std::string AddSession(const std::string& userId, const std::string& password);

    // Removes a file or directory tree below root().
    void Remove(const std::string& relative);
    // Replaces the file `relative` by `bytes`.
    void Write(const std::string& relative, const std::string& bytes);

  private:
    TempDir temp_;
};

}  // namespace testsupport
