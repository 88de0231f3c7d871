#include "tests/support/FastCgiClient.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace testsupport {

namespace {

constexpr unsigned char kVersion = 1;
constexpr unsigned char kBeginRequest = 1;
constexpr unsigned char kEndRequest = 3;
constexpr unsigned char kParams = 4;
constexpr unsigned char kStdin = 5;
constexpr unsigned char kStdout = 6;
constexpr unsigned char kStderr = 7;
constexpr unsigned char kResponderRole = 1;
constexpr size_t kRecordMax = 65535;
constexpr unsigned kRequestId = 1;

bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool ReadAll(int fd, char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = read(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// A name or value length: one byte below 128, else four bytes with the top bit set.
void AppendLength(std::string& out, size_t length) {
    if (length < 128) {
        out.push_back(static_cast<char>(length));
        return;
    }
    out.push_back(static_cast<char>(0x80 | ((length >> 24) & 0x7F)));
    out.push_back(static_cast<char>((length >> 16) & 0xFF));
    out.push_back(static_cast<char>((length >> 8) & 0xFF));
    out.push_back(static_cast<char>(length & 0xFF));
}

}  // namespace

FastCgiConnection::FastCgiConnection(const std::string& path) {
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return;
    if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) Close();
}

FastCgiConnection::~FastCgiConnection() { Close(); }

void FastCgiConnection::Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

void FastCgiConnection::SendRecord(unsigned char type, const char* content, size_t length) {
    const unsigned char header[8] = {kVersion,
                                     type,
                                     static_cast<unsigned char>(kRequestId >> 8),
                                     static_cast<unsigned char>(kRequestId & 0xFF),
                                     static_cast<unsigned char>(length >> 8),
                                     static_cast<unsigned char>(length & 0xFF),
                                     0,
                                     0};
    if (fd_ < 0 || sendFailed_) return;
    // A responder that answers without reading the whole body closes the connection: what
    // it wrote stays readable, so only the sending ends.
    sendFailed_ = !WriteAll(fd_, reinterpret_cast<const char*>(header), sizeof header) ||
                  !WriteAll(fd_, content, length);
}

void FastCgiConnection::SendBeginAndParams(const std::map<std::string, std::string>& env) {
    const char begin[8] = {0, kResponderRole, 0, 0, 0, 0, 0, 0};  // no keep-alive
    SendRecord(kBeginRequest, begin, sizeof begin);
    std::string params;
    for (const auto& [name, value] : env) {
        AppendLength(params, name.size());
        AppendLength(params, value.size());
        params += name;
        params += value;
    }
    for (size_t at = 0; at < params.size(); at += kRecordMax) {
        SendRecord(kParams, params.data() + at, std::min(kRecordMax, params.size() - at));
    }
    SendRecord(kParams, nullptr, 0);
}

void FastCgiConnection::SendBody(const std::string& bytes) {
    for (size_t at = 0; at < bytes.size(); at += kRecordMax) {
        SendRecord(kStdin, bytes.data() + at, std::min(kRecordMax, bytes.size() - at));
    }
}

void FastCgiConnection::EndBody() { SendRecord(kStdin, nullptr, 0); }

CgiResult FastCgiConnection::ReadResponse() {
    CgiResult result;
    std::vector<char> content(kRecordMax + 255);
    unsigned char header[8];
    while (fd_ >= 0 && ReadAll(fd_, reinterpret_cast<char*>(header), sizeof header)) {
        const size_t length = (static_cast<size_t>(header[4]) << 8) | header[5];
        if (!ReadAll(fd_, content.data(), length + header[6])) break;
        if (header[1] == kStdout) {
            result.output.append(content.data(), length);
        } else if (header[1] == kStderr) {
            fwrite(content.data(), 1, length, stderr);
        } else if (header[1] == kEndRequest && length >= 4) {
            const auto* status = reinterpret_cast<const unsigned char*>(content.data());
            result.exitStatus = static_cast<int>((status[0] << 24) | (status[1] << 16) |
                                                 (status[2] << 8) | status[3]);
            break;
        }
    }
    Close();
    return result;
}

CgiResult FastCgiExchange(const std::string& path, const std::map<std::string, std::string>& env,
                          const std::string& body, const CgiRunOptions& options) {
    FastCgiConnection connection(path);
    if (!connection.connected()) {
        ADD_FAILURE() << "cannot connect to the responder at " << path;
        return CgiResult();
    }
    connection.SendBeginAndParams(env);
    if (options.feed == CgiRunOptions::Feed::kPipe) {
        const size_t piece = options.pieceSize > 0 ? options.pieceSize : 1;
        for (size_t at = 0; at < body.size(); at += piece) {
            connection.SendBody(body.substr(at, piece));
            if (options.pauseMicros) usleep(options.pauseMicros);
        }
    } else if (options.feed == CgiRunOptions::Feed::kFile) {
        connection.SendBody(body);
    }
    connection.EndBody();
    return connection.ReadResponse();
}

}  // namespace testsupport
