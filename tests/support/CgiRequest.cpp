#include "tests/support/CgiRequest.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace testsupport {

ScopedEnv::ScopedEnv(std::initializer_list<Setting> settings) {
    for (const Setting& setting : settings) Set(setting.first, setting.second);
}

void ScopedEnv::Set(const std::string& name, const std::optional<std::string>& value) {
    const char* old = std::getenv(name.c_str());
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
    } else {
        ::unsetenv(name.c_str());
    }
}

ScopedEnv::~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
        if (it->second) {
            ::setenv(it->first.c_str(), it->second->c_str(), 1);
        } else {
            ::unsetenv(it->first.c_str());
        }
    }
}

ScopedStdin::ScopedStdin(const std::string& body) {
    FILE* file = std::tmpfile();
    if (file == nullptr) {
        ADD_FAILURE() << "tmpfile failed";
        return;
    }
    if (!body.empty() && std::fwrite(body.data(), 1, body.size(), file) != body.size()) {
        ADD_FAILURE() << "writing the request body failed";
    }
    std::fflush(file);
    int fd = ::dup(::fileno(file));
    std::fclose(file);
    ::lseek(fd, 0, SEEK_SET);
    Redirect(fd);
}

ScopedStdin ScopedStdin::FromDescriptor(int fd) {
    ScopedStdin scoped;
    scoped.Redirect(fd);
    return scoped;
}

void ScopedStdin::Redirect(int fd) {
    saved_ = ::dup(STDIN_FILENO);
    ::dup2(fd, STDIN_FILENO);
    ::close(fd);
}

ScopedStdin::ScopedStdin(ScopedStdin&& other) noexcept : saved_(other.saved_) {
    other.saved_ = -1;
}

ScopedStdin::~ScopedStdin() {
    if (saved_ < 0) return;
    ::dup2(saved_, STDIN_FILENO);
    ::close(saved_);
}

}  // namespace testsupport
