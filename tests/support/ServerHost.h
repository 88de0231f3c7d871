#pragma once
// The PostgreSQL server of one test (tests/support/pgserver.sh), private to it because the test
// stops and starts it, reached by the sites of tests/support/ServedSite.h in one of two ways:
//   kLocalSocket  the server's socket in its directory, every process on this host
//   kNetwork      its own network namespace (tests/support/netns.sh), each site in a namespace
//                 of its own joined to the server's by a link of its own, over TCP with TLS:
//                 the server's certificate comes from an authority made by the test
//                 (tests/support/testca.sh), and the sites verify it in full.
// The test support's logins (PgServerLogin, PgDatabase) reach the server through its socket
// (KRWML_PGSERVER), whatever the topology: the socket is a file, seen from every namespace.
// Network namespaces need root; IsNetworkPossible says whether this process can make them.
#include <string>
#include <vector>

#include "cmsdb/pgsql/CMSdbPgsql.h"
#include "tests/support/TempDir.h"

namespace testsupport {

enum class Topology { kLocalSocket, kNetwork };

class ServerHost {
  public:
    // Starts the server (and, for kNetwork, the namespaces of `sites` sites). `certificateNames`
    // is the subjectAltName of the server's certificate; "" names every site's server address.
    ServerHost(Topology topology, int sites, const std::string& certificateNames = "");
    // Stops the server, removes its directory and the namespaces (ending what runs in them).
    ~ServerHost();
    ServerHost(const ServerHost&) = delete;
    ServerHost& operator=(const ServerHost&) = delete;

    // Whether kNetwork can be set up here (root), and why not.
    static bool IsNetworkPossible(std::string* why);

    Topology topology() const { return topology_; }
    // The command words that run a program where site `site` (1..sites) runs: the site's
    // namespace, nothing for kLocalSocket.
    std::vector<std::string> SitePrefix(int site) const;
    // How site `site` logs in to database `database`: the socket, or the server's address on
    // the site's link with sslmode verify-full and the test's authority.
    CMSdbPgsql::Login SiteLogin(int site, const std::string& database) const;
    // The server's address on site `site`'s link, 169.254.<site>.1.
    static std::string ServerAddress(int site);
    // The authority that signed the server's certificate, and one that did not.
    std::string AuthorityFile() const { return certificates_.at("ca.crt"); }
    std::string OtherAuthorityFile() const { return certificates_.at("other-ca.crt"); }

    // The server ends at once, as if killed (open transactions are lost), and starts again.
    void Down();
    void Up();
    // Site `site`'s link to the server is cut (the server's end goes down), and mended.
    void Cut(int site);
    void Mend(int site);

  private:
    void Run(const std::vector<std::string>& args) const;
    void Server(const char* command) const;

    Topology topology_;
    std::string netns_;  // prefix of the namespaces' names, "" for kLocalSocket
    std::string dir_;    // the server's directory
    TempDir certificates_;
};

}  // namespace testsupport
