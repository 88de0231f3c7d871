#pragma once
// Where a writer of the foundation layer sends a response. The foundation sits below the CGI
// library's response output, so its writers take this interface; the CGI library implements
// it over its single header gate and its response stream (CgiResponseOutput), and tests can
// implement it over a string.
#include <cstddef>

class NUResponseOutput {
  public:
    virtual ~NUResponseOutput() = default;

    // Starts the response with the header block "Content-Type: `contentType`" and the empty
    // line that ends it. A response carries one header block: when one was already written,
    // an implementation writes nothing.
    virtual void WriteHeader(const char* contentType) = 0;

    // Appends `length` bytes (not NUL-terminated) to the response.
    virtual void Write(const char* bytes, size_t length) = 0;
};
