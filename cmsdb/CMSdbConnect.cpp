#include "cmsdb/CMSdbConnect.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "foundation/NULog.h"

namespace {

// Copies `text` (null as "") into a fixed buffer, cutting it to the buffer.
void CopyCut(char* buffer, size_t size, const char* text) {
    snprintf(buffer, size, "%s", text ? text : "");
}

}  // namespace

CMSdbConnect::CMSdbConnect() = default;
CMSdbConnect::~CMSdbConnect() = default;

int32_t CMSdbConnect::ErrorCode() const { return errorCode_; }
const char* CMSdbConnect::ErrorMessage() const { return errorMessage_; }
int32_t CMSdbConnect::Changes() const { return changes_; }

void CMSdbConnect::SetTracePath(const char* path) {
    CopyCut(tracePath_, sizeof tracePath_, path);
}

void CMSdbConnect::RecordError(int32_t code, const char* message) {
    errorCode_ = code;
    CopyCut(errorMessage_, sizeof errorMessage_, message);
    // The block goes to whatever log file is selected now: the statement trace once the
    // connection has traced, otherwise the configured error log, if any.
    WriteLog("******************************\n");
    WriteLog("Error      [%d]\n", errorCode_);
    WriteLog("ErrorMsg   [%s]\n", errorMessage_);
    WriteLog("******************************\n");
}

void CMSdbConnect::RecordErrno() {
    int saved = errno;
    RecordError(saved, saved != 0 ? strerror(saved) : "");
}

void CMSdbConnect::ClearError() {
    errorCode_ = 0;
    errorMessage_[0] = '\0';
}

void CMSdbConnect::Trace(const char* format, ...) const {
    if (!IsTracing()) return;
    char line[8192];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    SetLogFile(tracePath_);
    WriteLog("%s", line);
}
