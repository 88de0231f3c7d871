#include "tools/krwmladmin/AdminFastCgiProbe.h"

#include <errno.h>
#include <fastcgi.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <utility>
#include <vector>

namespace {

// A record of request 1: version, type, id, content length, no padding.
std::string Record(unsigned char type, const std::string& content) {
    std::string record = {FCGI_VERSION_1, static_cast<char>(type), 0, 1,
                          static_cast<char>(content.size() >> 8),
                          static_cast<char>(content.size() & 0xFF), 0, 0};
    return record + content;
}

// A name-value pair; every length here is below 128, so one byte each.
std::string Pair(const std::string& name, const std::string& value) {
    return std::string(1, static_cast<char>(name.size())) +
           std::string(1, static_cast<char>(value.size())) + name + value;
}

// The next `size` bytes (krwmladmin catches no signals, so nothing interrupts the wait short of
// the time-out or the end of the connection).
bool ReadExactly(int fd, char* data, size_t size) {
    return size == 0 || recv(fd, data, size, MSG_WAITALL) == static_cast<ssize_t>(size);
}

std::string ReadFailure() {
    return errno == EAGAIN || errno == EWOULDBLOCK ? "no answer in time"
           : errno != 0                            ? strerror(errno)
                                                   : "the connection ended before the answer";
}

}  // namespace

ProbeAnswer ProbeResponder(const std::string& socketPath, const std::string& programPath,
                           int timeoutSeconds) {
    ProbeAnswer answer;
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (socketPath.size() >= sizeof address.sun_path) {
        answer.failure = strerror(ENAMETOOLONG);
        return answer;
    }
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        answer.failure = strerror(errno);
        return answer;
    }
    const timeval timeout = {timeoutSeconds, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        answer.failure = strerror(errno);
        close(fd);
        return answer;
    }
    const std::pair<std::string, std::string> variables[] = {
        {"GATEWAY_INTERFACE", "CGI/1.1"},   {"REQUEST_METHOD", "GET"},
        {"QUERY_STRING", ""},               {"SCRIPT_FILENAME", programPath},
        {"SCRIPT_NAME", "/cgi-bin/krwmlflash.exe"}, {"REQUEST_URI", "/cgi-bin/krwmlflash.exe"},
        {"SERVER_NAME", "localhost"},       {"SERVER_PORT", "80"},
        {"SERVER_PROTOCOL", "HTTP/1.1"},    {"REMOTE_ADDR", "127.0.0.1"}};
    std::string params;
    for (const auto& [name, value] : variables) {
        if (name.size() < 128 && value.size() < 128) params += Pair(name, value);
    }
    const std::string request = Record(FCGI_BEGIN_REQUEST, std::string{0, FCGI_RESPONDER, 0, 0, 0, 0, 0, 0}) +
                                Record(FCGI_PARAMS, params) + Record(FCGI_PARAMS, "") +
                                Record(FCGI_STDIN, "");
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
        answer.failure = strerror(errno);
        close(fd);
        return answer;
    }
    std::vector<char> content(65535 + 255);
    unsigned char header[FCGI_HEADER_LEN];
    errno = 0;
    while (ReadExactly(fd, reinterpret_cast<char*>(header), sizeof header)) {
        const size_t length = (static_cast<size_t>(header[4]) << 8) | header[5];
        if (!ReadExactly(fd, content.data(), length + header[6])) break;
        if (header[1] == FCGI_STDOUT) answer.output.append(content.data(), length);
        if (header[1] == FCGI_END_REQUEST) {
            answer.answered = true;
            break;
        }
        errno = 0;
    }
    if (!answer.answered) answer.failure = ReadFailure();
    close(fd);
    return answer;
}
