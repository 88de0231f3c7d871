#include "tests/support/ServerHost.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>

#include "tests/support/CgiProcess.h"
#include "tests/support/PgServer.h"

namespace testsupport {

namespace {

const std::string kSupport = KRWML_SOURCE_DIR "/tests/support/";

// A name no other test process uses at the same time: namespaces are host-wide.
std::string UniqueName(const char* prefix) {
    static std::atomic<int> counter{0};
    return prefix + std::to_string(getpid()) + "-" + std::to_string(++counter);
}

}  // namespace

bool ServerHost::IsNetworkPossible(std::string* why) {
    if (geteuid() == 0) return true;
    *why = "network namespaces need root (the test command runs as root in CI)";
    return false;
}

ServerHost::ServerHost(Topology topology, int sites, const std::string& certificateNames)
    : topology_(topology), dir_(KRWML_BINARY_DIR "/" + UniqueName("pgserver-")) {
    if (topology_ == Topology::kNetwork) {
        netns_ = UniqueName("krwml");
        Run({kSupport + "netns.sh", "up", netns_, std::to_string(sites)});
        std::string names = certificateNames, listen;
        for (int site = 1; site <= sites; ++site) {
            const std::string sep = site > 1 ? "," : "";
            if (certificateNames.empty()) names += sep + "IP:" + ServerAddress(site);
            listen += sep + ServerAddress(site);
        }
        Run({kSupport + "testca.sh", certificates_.path(), names});
        setenv("KRWML_PGSERVER_NETNS", (netns_ + "-db").c_str(), 1);
        setenv("KRWML_PGSERVER_LISTEN", listen.c_str(), 1);
        setenv("KRWML_PGSERVER_TLS", certificates_.path().c_str(), 1);
    }
    Server("start");
    for (const char* name :
         {"KRWML_PGSERVER_NETNS", "KRWML_PGSERVER_LISTEN", "KRWML_PGSERVER_TLS"}) {
        unsetenv(name);
    }
    setenv("KRWML_PGSERVER", dir_.c_str(), 1);
}

ServerHost::~ServerHost() {
    Server("stop");
    if (!netns_.empty()) Run({kSupport + "netns.sh", "down", netns_});
}

std::vector<std::string> ServerHost::SitePrefix(int site) const {
    if (netns_.empty()) return {};
    return {"/usr/sbin/ip", "netns", "exec", netns_ + "-s" + std::to_string(site)};
}

CMSdbPgsql::Login ServerHost::SiteLogin(int site, const std::string& database) const {
    CMSdbPgsql::Login login = PgServerLogin(database);
    if (topology_ == Topology::kNetwork) {
        login.host = ServerAddress(site);
        login.sslMode = "verify-full";
        login.sslRootCert = AuthorityFile();
    }
    return login;
}

std::string ServerHost::ServerAddress(int site) { return "169.254." + std::to_string(site) + ".1"; }

void ServerHost::Down() { Server("down"); }
void ServerHost::Up() { Server("up"); }
void ServerHost::Cut(int site) {
    Run({kSupport + "netns.sh", "cut", netns_, std::to_string(site)});
}
void ServerHost::Mend(int site) {
    Run({kSupport + "netns.sh", "mend", netns_, std::to_string(site)});
}

void ServerHost::Run(const std::vector<std::string>& args) const {
    const CgiResult done = RunCommand(args);
    EXPECT_EQ(done.exitStatus, 0) << args[0] << " " << args[1] << ": " << done.output;
}

void ServerHost::Server(const char* command) const {
    Run({kSupport + "pgserver.sh", command, dir_});
}

}  // namespace testsupport
