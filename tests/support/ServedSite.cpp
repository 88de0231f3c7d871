#include "tests/support/ServedSite.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <time.h>

#include <filesystem>
#include <fstream>
#include <utility>

namespace testsupport {

namespace {

namespace fs = std::filesystem;

const std::string kServeScript = KRWML_SOURCE_DIR "/scripts/serve.sh";
const std::string kCurl = "/usr/bin/curl";
const std::string kAdmin = KRWML_BINARY_DIR "/tools/krwmladmin";

std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// Today as YYYYMMDD in local time: log settings are taken only with today's date in them.
std::string Today() {
    const time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    char text[16];
    strftime(text, sizeof text, "%Y%m%d", &local);
    return text;
}

// krwmladmin's command line for `args` on the installation in `dir`.
std::vector<std::string> AdminCommand(std::vector<std::string> args, const std::string& dir) {
    if (args.front() != "init") args.insert(args.begin(), {"--dir", dir});
    args.insert(args.begin(), kAdmin);
    return args;
}

}  // namespace

ServedSite::ServedSite(SiteOptions options) : options_(std::move(options)) {
    Admin({"init", "--new", dir_.path()});
    const CMSdbPgsql::Login& login = options_.login;
    Configure("dbtype=pgsql\ndbhost=" + login.host + "\ndbport=" + login.port +
              "\ndbname=" + login.database + "\ndbuser=" + login.user +
              "\ndbpwd=" + login.password + "\nerrlogfname=" + state_.at("err" + Today() + ".txt") +
              "\nlogfname=" + state_.at("sql" + Today()) + "\nsqltrace=1");
    if (!login.sslMode.empty()) Configure("dbsslmode=" + login.sslMode);
    if (!login.sslRootCert.empty()) Configure("dbsslrootcert=" + login.sslRootCert);
    if (!options_.sharedShare.empty()) {
        WriteFileOrFail(dir_.at("krwmlsharepath"), "share=" + options_.sharedShare + "\n");
    }
    // Laid out again with the server configured: the server's stores are made (or kept).
    Admin({"init", "--new", dir_.path()});
    for (const auto& [from, to] :
         {std::pair<std::string, std::string>{KRWML_BINARY_DIR "/krwmlflash.exe", "krwmlflash.exe"},
          {KRWML_BINARY_DIR "/tools/krwmltestcgi", "krwmltestcgi.exe"}}) {
        std::error_code ec;
        fs::copy_file(from, dir_.at(to), ec);
        EXPECT_FALSE(ec) << from << ": " << ec.message();
    }
    fs::create_directories(dir_.at("htdocs"));
    std::vector<std::string> serve = {kServeScript, dir_.path(), dir_.at("htdocs"),
                                      state_.at("lighttpd")};
    if (!options_.fastcgiPrograms.empty()) {
        serve.insert(serve.begin(), {"/usr/bin/env", "KRWML_FASTCGI=" + options_.fastcgiPrograms});
    }
    const CgiResult served = Run(serve);
    EXPECT_EQ(served.exitStatus, 0) << served.output;
    port_ = Trimmed(served.output);
}

ServedSite::~ServedSite() {
    const std::string pid = ReadFileOrEmpty(state_.at("lighttpd/lighttpd.pid"));
    if (!pid.empty()) kill(std::stoi(pid), SIGTERM);
}

void ServedSite::Configure(const std::string& line) const {
    std::ofstream(dir_.at("krwmldata/app"), std::ios::app) << line << "\n";
}

CgiResult ServedSite::TryAdmin(std::vector<std::string> args) const {
    return Run(AdminCommand(std::move(args), dir_.path()));
}

std::string ServedSite::Admin(std::vector<std::string> args) const {
    const CgiResult done = Run(AdminCommand(args, dir_.path()));
    EXPECT_EQ(done.exitStatus, 0) << "krwmladmin " << args[0] << ": " << done.output;
    return Trimmed(done.output);
}

CgiResult ServedSite::Run(std::vector<std::string> args) const {
    args.insert(args.begin(), options_.prefix.begin(), options_.prefix.end());
    return RunCommand(args);
}

std::string ServedSite::Url(const std::string& program) const {
    return "http://127.0.0.1:" + port_ + "/cgi-bin/" + program;
}

std::vector<std::string> ServedSite::CurlCommand(const std::string& key,
                                                 const std::vector<std::string>& urls,
                                                 int maxSeconds) const {
    std::vector<std::string> args = options_.prefix;
    args.insert(args.end(), {kCurl, "-s", "-S", "--max-time", std::to_string(maxSeconds), "-b",
                             "krwmlsid=" + key});
    args.insert(args.end(), urls.begin(), urls.end());
    return args;
}

std::string ServedSite::Get(const std::string& program, const std::string& key,
                            const std::string& cookies) const {
    const std::string url = Url(program);
    std::string cookie = key.empty() ? "" : "krwmlsid=" + key;
    if (!cookies.empty()) cookie += (cookie.empty() ? "" : "; ") + cookies;
    const CgiResult done = Run({kCurl, "-s", "-S", "--max-time", "60", "-b", cookie, url});
    EXPECT_EQ(done.exitStatus, 0) << url;
    return done.output;
}

std::string ServedSite::ErrorLog() const {
    return ReadFileOrEmpty(state_.at("err" + Today() + ".txt"));
}

std::string ServedSite::WebServerErrorLog() const {
    return ReadFileOrEmpty(state_.at("lighttpd/error.log")) +
           ReadFileOrEmpty(state_.at("lighttpd/cgi-error.log"));
}

std::string ServedSite::WrittenFiles() const {
    std::string all;
    for (const std::string& top : {dir_.path(), state_.path()}) {
        for (const auto& entry : fs::recursive_directory_iterator(top)) {
            const fs::path& path = entry.path();
            if (entry.is_regular_file() && path.filename() != "app" && path.extension() != ".exe") {
                all += ReadFileOrEmpty(path);
            }
        }
    }
    return all;
}

}  // namespace testsupport
