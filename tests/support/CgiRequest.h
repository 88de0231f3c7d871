#pragma once
// Drives CGI code the way a web server does, inside the test process: the request's
// environment variables and its body on standard input, both restored afterwards.
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// Sets (or, for std::nullopt, unsets) environment variables for one scope and restores the
// previous values when it ends.
class ScopedEnv {
public:
    using Setting = std::pair<std::string, std::optional<std::string>>;
    ScopedEnv(std::initializer_list<Setting> settings);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

    // Sets one more variable in this scope (restored like the others).
    void Set(const std::string& name, const std::optional<std::string>& value);

private:
    std::vector<Setting> saved_;
};

// Makes standard input (file descriptor 0) read `body` (through a temporary file, so any
// size works) or another descriptor, for one scope; the previous standard input comes back
// when it ends.
class ScopedStdin {
public:
    explicit ScopedStdin(const std::string& body);
    // Reads from an already open descriptor `fd` (taken over and closed at the end), e.g. a
    // directory, whose reads fail, or the read end of a pipe.
    static ScopedStdin FromDescriptor(int fd);
    ~ScopedStdin();
    ScopedStdin(ScopedStdin&& other) noexcept;
    ScopedStdin(const ScopedStdin&) = delete;
    ScopedStdin& operator=(const ScopedStdin&) = delete;

private:
    ScopedStdin() = default;
    void Redirect(int fd);
    int saved_ = -1;
};

}  // namespace testsupport
