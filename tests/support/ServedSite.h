#pragma once
// One installation of the suite served by its own lighttpd (scripts/serve.sh) on a loopback
// port: krwmlflash.exe and the test program (as krwmltestcgi.exe), laid out by krwmladmin init
// for a database server. Every process of the site (krwmladmin, lighttpd and the programs it
// starts, the client fetching its pages) runs behind the site's command prefix, e.g. inside a
// network namespace of its own (tests/support/ServerHost.h).
#include <string>
#include <vector>

#include "cmsdb/pgsql/CMSdbPgsql.h"
#include "tests/support/CgiProcess.h"
#include "tests/support/TempDir.h"

namespace testsupport {

struct SiteOptions {
    CMSdbPgsql::Login login;          // the server, as the site's configuration names it
    std::vector<std::string> prefix;  // command words every process of the site runs behind
    std::string sharedShare;          // another site's share directory to use, "" for its own
    // Programs (names without ".exe") that run as FastCGI responders lighttpd starts, not as CGIs.
    std::string fastcgiPrograms;
};

class ServedSite {
  public:
    explicit ServedSite(SiteOptions options);
    // Stops lighttpd (its FastCGI responders end with it).
    ~ServedSite();
    ServedSite(const ServedSite&) = delete;
    ServedSite& operator=(const ServedSite&) = delete;

    // Appends a setting to the configuration; it wins over an earlier line of its key.
    void Configure(const std::string& line) const;
    // Runs krwmladmin on this installation, expecting success: its output without line end.
    std::string Admin(std::vector<std::string> args) const;
    // Runs krwmladmin on this installation, whatever it ends with.
    CgiResult TryAdmin(std::vector<std::string> args) const;
    // `args` behind the site's prefix.
    CgiResult Run(std::vector<std::string> args) const;

    std::string ShareDir() const { return dir_.at("krwmldata/share/"); }
    // The URL of `program` (with its query, e.g. "krwmltestcgi.exe?cmd=whoami") on this site.
    std::string Url(const std::string& program) const;
    // The body of a GET of Url(`program`) with the session cookie `key` ("" for none) and
    // `cookies` more, by a client next to the site; a test failure when the transfer fails.
    std::string Get(const std::string& program, const std::string& key,
                    const std::string& cookies = "") const;
    // The curl command (behind the prefix) that GETs `urls` one after another with the session
    // cookie `key`, giving up after `maxSeconds`.
    std::vector<std::string> CurlCommand(const std::string& key,
                                         const std::vector<std::string>& urls,
                                         int maxSeconds = 120) const;
    // The programs' error log of today (the errlogfname setting).
    std::string ErrorLog() const;
    // What the programs wrote to the web server's error logs (lighttpd's own, where FastCGI
    // responders' standard error goes, and its breakage log, where CGIs' goes).
    std::string WebServerErrorLog() const;
    // Every file the programs of this site may have written to (error logs in the share
    // directory's temporary folders, the low-level log and SQL trace, the databases, the web
    // server's logs), joined: all of the installation but its configuration and programs.
    std::string WrittenFiles() const;

  private:
    SiteOptions options_;
    TempDir dir_;
    TempDir state_;
    std::string port_;
};

}  // namespace testsupport
