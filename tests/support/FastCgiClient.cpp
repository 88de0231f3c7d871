#include "tests/support/FastCgiClient.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>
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

void FastCgiConnection::SendRecord(unsigned char type, const char* content, size_t length,
                                   unsigned requestId) {
    if (fd_ < 0 || sendFailed_) return;
    // One write per record, as web servers send them.
    std::string record = {static_cast<char>(kVersion),
                          static_cast<char>(type),
                          static_cast<char>(requestId >> 8),
                          static_cast<char>(requestId & 0xFF),
                          static_cast<char>(length >> 8),
                          static_cast<char>(length & 0xFF),
                          0,
                          0};
    if (length > 0) record.append(content, length);
    // A responder that answers without reading the whole body closes the connection: what
    // it wrote stays readable, so only the sending ends.
    sendFailed_ = !WriteAll(fd_, record.data(), record.size());
}

void FastCgiConnection::SendBeginAndParams(const std::map<std::string, std::string>& env) {
    const char begin[8] = {0, kResponderRole, 0, 0, 0, 0, 0, 0};  // no keep-alive
    SendRecord(kBeginRequest, begin, sizeof begin, kRequestId);
    std::string params;
    for (const auto& [name, value] : env) {
        AppendLength(params, name.size());
        AppendLength(params, value.size());
        params += name;
        params += value;
    }
    for (size_t at = 0; at < params.size(); at += kRecordMax) {
        SendRecord(kParams, params.data() + at, std::min(kRecordMax, params.size() - at),
                   kRequestId);
    }
    SendRecord(kParams, nullptr, 0, kRequestId);
}

void FastCgiConnection::SendBody(const std::string& bytes) {
    for (size_t at = 0; at < bytes.size(); at += kRecordMax) {
        SendRecord(kStdin, bytes.data() + at, std::min(kRecordMax, bytes.size() - at), kRequestId);
    }
}

void FastCgiConnection::EndBody() { SendRecord(kStdin, nullptr, 0, kRequestId); }

bool FastCgiConnection::EndsWithoutRequest() {
    if (fd_ < 0 || shutdown(fd_, SHUT_WR) != 0) return false;
    // A responder that accepted the connection reads the end at once and closes it: a clean
    // end (0). One that died first reset the waiting connection (ECONNRESET).
    char byte;
    ssize_t n;
    while ((n = read(fd_, &byte, 1)) < 0 && errno == EINTR) {
    }
    return n == 0;
}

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
            result.errorOutput.append(content.data(), length);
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
    if (!options.responseClosed) return connection.ReadResponse();
    // The client goes away before it reads a byte of the answer: the responder's writes fail.
    // A responder takes the next connection only when it has finished this request, so a new
    // connection it accepts and closes says that it went on serving.
    connection.Close();
    CgiResult gone;
    FastCgiConnection next(path);
    gone.exitStatus = next.connected() && next.EndsWithoutRequest() ? 0 : -1;
    return gone;
}

}  // namespace testsupport
