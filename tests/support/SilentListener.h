#pragma once
// A listening TCP socket on the loopback address that never accepts: the kernel completes each
// connection and nothing ever answers, as a stalled database server or pooler.
#include <string>

namespace testsupport {

class SilentListener {
  public:
    // Listens on 127.0.0.1 at a port the kernel picks; a test failure when it cannot.
    SilentListener();
    ~SilentListener();
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;

    // The port, in decimal; "" when listening failed.
    const std::string& port() const { return port_; }

  private:
    int fd_ = -1;
    std::string port_;
};

}  // namespace testsupport
