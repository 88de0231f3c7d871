#pragma once
// The CGI response as a NUResponseOutput, for the writers of the foundation layer: the header
// block goes through the library's header gate (CgiWriteHeaderBlock), the bytes through
// CgiWrite, so they reach whatever sink the response is bound to (standard output, or a
// string while a test captures it). Holds no state of its own.
#include <cstddef>

#include "foundation/NUResponseOutput.h"

class CgiResponseOutput : public NUResponseOutput {
  public:
    // Writes "Content-Type: `contentType`\n\n" unless this response already has a header
    // block. A type too long for the block (over 200 bytes) is cut.
    void WriteHeader(const char* contentType) override;
    void Write(const char* bytes, size_t length) override;
};
