#include "tmcom/comCgiResponseOutput.h"

#include <cstdio>

#include "tmcom/comCgiOutput.h"

void CgiResponseOutput::WriteHeader(const char* contentType) {
    char block[256];
    std::snprintf(block, sizeof block, "Content-Type: %.200s\n\n",
                  contentType != nullptr ? contentType : "");
    CgiWriteHeaderBlock(block);
}

void CgiResponseOutput::Write(const char* bytes, size_t length) { CgiWrite(bytes, length); }
