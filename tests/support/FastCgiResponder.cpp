#include "tests/support/FastCgiResponder.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <tuple>
#include <utility>
#include <vector>

#include "tests/support/FastCgiClient.h"

namespace testsupport {

namespace {

int StatusOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

// A listening Unix socket at `path`, or -1.
int Listen(const std::string& path) {
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return -1;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, 64) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Writes `value` (>= 0) in decimal at `out`, with a closing NUL; no allocation (it runs
// between fork and exec).
void WriteDecimal(long value, char* out) {
    char digits[24];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    while (n > 0) *out++ = digits[--n];
    *out = '\0';
}

}  // namespace

FastCgiResponder::FastCgiResponder(const std::string& program, long long fileSizeLimit,
                                   bool killedAtLimit, SocketPassing passing,
                                   const ResponderConditions& conditions)
    : socketPath_(dir_.at("responder.sock")) {
    const int listening = Listen(socketPath_);
    if (listening < 0) {
        ADD_FAILURE() << "cannot listen on " << socketPath_;
        return;
    }
    std::vector<std::string> args;
    if (const char* wrapper = getenv("KRWML_CGI_WRAPPER")) {
        std::istringstream words(wrapper);
        for (std::string word; words >> word;) args.push_back(word);
    }
    args.push_back(program);
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<std::string> envText;
    for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
        if (const char* value = getenv(keep)) envText.push_back(std::string(keep) + "=" + value);
    }
    const bool systemd = passing == SocketPassing::SystemdListenFds;
    if (systemd) envText.push_back("LISTEN_FDS=1");
    std::vector<char*> envp;
    for (auto& text : envText) envp.push_back(text.data());
    // LISTEN_PID names the child itself: written there, into this buffer, before the exec.
    char listenPid[32] = "LISTEN_PID=";
    if (systemd) envp.push_back(listenPid);
    envp.push_back(nullptr);

    fflush(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(systemd ? null : listening, 0);
        dup2(null, 1);
        if (systemd) {
            dup2(listening, 3);
            WriteDecimal(getpid(), listenPid + strlen(listenPid));
        }
        // Nothing else of the test: a responder started while a test holds a pipe to another
        // child (the sqlite3 lock holder) would keep that pipe open past the test's close.
        close_range(systemd ? 4 : 3, ~0U, 0);
        if (fileSizeLimit >= 0) {
            // Ignored stays ignored across exec; the default kills at the limit.
            signal(SIGXFSZ, killedAtLimit ? SIG_DFL : SIG_IGN);
            const rlimit limit = {static_cast<rlim_t>(fileSizeLimit),
                                  static_cast<rlim_t>(fileSizeLimit)};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
        }
        if (!conditions.inheritedFile.empty() &&
            open(conditions.inheritedFile.c_str(), O_RDONLY | O_CREAT, 0600) < 0) {
            _exit(126);
        }
        if (conditions.refusedCalls.empty()) {
            execve(argv[0], argv.data(), envp.data());
        } else if (RefuseSystemCalls(conditions.refusedCalls)) {
            syscall(SYS_execveat, AT_FDCWD, argv[0], argv.data(), envp.data(), 0);
        }
        _exit(127);
    }
    close(listening);
    if (pid_ < 0) ADD_FAILURE() << "fork failed";
}

FastCgiResponder::~FastCgiResponder() {
    if (Running()) Stop();
}

CgiResult FastCgiResponder::Send(const std::map<std::string, std::string>& env,
                                 const std::string& body, const CgiRunOptions& options) {
    return FastCgiExchange(socketPath_, env, body, options);
}

bool FastCgiResponder::Running() {
    if (pid_ <= 0) return false;
    int status = 0;
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == 0) return true;
    if (done == pid_) exitStatus_ = StatusOf(status);
    pid_ = -1;
    return false;
}

int FastCgiResponder::Wait() {
    if (pid_ > 0) {
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        exitStatus_ = StatusOf(status);
        pid_ = -1;
    }
    return exitStatus_;
}

int FastCgiResponder::Stop() {
    if (pid_ > 0) kill(pid_, SIGTERM);
    return Wait();
}

namespace {

// The responders of the runner option, by program, file-size limit and what a write past it
// does.
using ResponderKey = std::tuple<std::string, long long, bool>;
std::map<ResponderKey, std::unique_ptr<FastCgiResponder>>& Responders() {
    static auto* responders = new std::map<ResponderKey, std::unique_ptr<FastCgiResponder>>;
    return *responders;
}

// Stops every responder once the tests are done; each must end cleanly on SIGTERM.
class StopResponders : public testing::Environment {
  public:
    void TearDown() override {
        for (auto& [key, responder] : Responders()) {
            if (responder->Running()) {
                EXPECT_EQ(responder->Stop(), 0) << std::get<0>(key) << " did not end cleanly";
            }
        }
        Responders().clear();
    }
};

testing::Environment* const kStopResponders = testing::AddGlobalTestEnvironment(new StopResponders);

}  // namespace

bool FastCgiModeRequested() {
    const char* mode = getenv("KRWML_CGI_MODE");
    return mode != nullptr && std::strcmp(mode, "fastcgi") == 0;
}

CgiResult RunThroughResponder(const std::string& program,
                              const std::map<std::string, std::string>& env,
                              const std::string& body, const CgiRunOptions& options) {
    const bool killedAtLimit = options.fileSizeLimit >= 0 && options.killedByFileSizeLimit;
    std::unique_ptr<FastCgiResponder>& responder =
        Responders()[ResponderKey(program, options.fileSizeLimit, killedAtLimit)];
    // A responder that ended (killed at its file-size limit, or a crash the answers then
    // show) is replaced, as a process manager replaces it.
    if (!responder || !responder->Running()) {
        responder =
            std::make_unique<FastCgiResponder>(program, options.fileSizeLimit, killedAtLimit);
    }
    return responder->Send(env, body, options);
}

}  // namespace testsupport
