#pragma once
// check: examines an installation as the web server's programs meet it. Each part below adds
// its findings; a finding is one line on standard output naming what is wrong, why, and what
// to do.
#include <cstddef>
#include <string>

#include "tools/krwmladmin/AdminAccount.h"
#include "tools/krwmladmin/AdminContext.h"

class Findings {
  public:
    // Prints the finding at once (WHAT: WHY. REMEDY).
    void Add(const std::string& what, const std::string& why, const std::string& remedy);
    size_t Count() const { return count_; }

  private:
    size_t count_ = 0;
};

// The program, its configuration and data, and the share directory, with the owners and modes
// the web server's account `web` (the share directory's owner; null when it is unknown or
// root) needs.
void CheckFiles(const AdminContext& context, const Account* web, Findings& findings);
// Settings that cannot be right: an unknown dbtype, a value that ends in a comment.
void CheckSettings(Findings& findings);
// The databases reachable, and their schema complete.
void CheckDatabases(const AdminContext& context, Findings& findings);
// The document-root files: docroot within them, the page's loader, the Flash player and the
// client movie.
void CheckDocumentRoot(const AdminContext& context, const Account* web, Findings& findings);
// A FastCGI responder answering the entry page at context.socketPath.
void CheckResponder(const AdminContext& context, Findings& findings);
