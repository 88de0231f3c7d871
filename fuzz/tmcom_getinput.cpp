// Fuzzes the whole request parse, CgiGetInput, as the web server drives it: through the CGI
// environment and a body on standard input.
//
// Input layout:
//   byte 0        bits 0-1 method: GET, POST, unset, or a method that is neither
//                 bits 2-3 content type: multipart (with the boundary below), URL-encoded,
//                          unset, or multipart in upper case
//                 bits 4-5 CONTENT_LENGTH: the body's length, the body's length plus the
//                          signed byte that follows, the text of the line below, or unset
//                 bit 6    a user agent of MSIE on a Macintosh (turns on the boundary repair)
//   [byte]        the signed length difference (length mode 1 only)
//   line          QUERY_STRING (up to "\n")
//   line          the boundary named in CONTENT_TYPE (up to "\n")
//   [line]        the CONTENT_LENGTH text (length mode 2 only)
//   rest          standard input
//
// After every run the lists are released with CgiFreeInput and the upload directory must be
// empty again: a file left there is an upload the parse or the release forgot.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/NUDate.h"
#include "foundation/NULog.h"
#include "fuzz/FuzzSupport.h"
#include "tmcom/comCgiInput.h"
#include "tmcom/comCgiOutput.h"

namespace {

using fuzzsupport::Fail;

struct Fixture {
    fuzzsupport::ScratchDir scratch;
    std::string uploadDir = scratch.path() + "/upload/";
    int stdinFile = -1;

    Fixture() {
        // Standard input becomes an in-memory file that every run refills and rewinds.
        stdinFile = memfd_create("krwml-fuzz-stdin", 0);
        if (stdinFile < 0 || dup2(stdinFile, STDIN_FILENO) < 0) Fail("memfd onto standard input");
    }
};

Fixture& GetFixture() {
    static Fixture fixture;
    return fixture;
}

void SetOrUnset(const char* name, const std::string* value) {
    if (value != nullptr) {
        setenv(name, value->c_str(), 1);
    } else {
        unsetenv(name);
    }
}

void FeedStandardInput(const std::string& body) {
    if (ftruncate(STDIN_FILENO, 0) != 0 ||
        pwrite(STDIN_FILENO, body.data(), body.size(), 0) != static_cast<ssize_t>(body.size()) ||
        lseek(STDIN_FILENO, 0, SEEK_SET) != 0) {
        Fail("refilling standard input");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fixture& fixture = GetFixture();
    fuzzsupport::FuzzInput in(data, size);

    const uint8_t flags = in.Byte();
    const int lengthMode = (flags >> 4) & 3;
    const int8_t lengthDelta = lengthMode == 1 ? static_cast<int8_t>(in.Byte()) : 0;
    const std::string query = in.Field('\n');
    const std::string boundary = in.Field('\n');
    const std::string lengthLine = lengthMode == 2 ? in.Field('\n') : std::string();
    const std::string body = in.Rest();

    static const std::string kMethods[] = {"GET", "POST", "", "post"};
    const std::string& method = kMethods[flags & 3];
    SetOrUnset("REQUEST_METHOD", (flags & 3) == 2 ? nullptr : &method);
    SetOrUnset("QUERY_STRING", &query);

    std::string type;
    switch ((flags >> 2) & 3) {
        case 0: type = "multipart/form-data; boundary=" + boundary; break;
        case 1: type = "application/x-www-form-urlencoded"; break;
        case 3: type = "MULTIPART/FORM-DATA; BOUNDARY=" + boundary; break;
        default: break;
    }
    SetOrUnset("CONTENT_TYPE", ((flags >> 2) & 3) == 2 ? nullptr : &type);

    std::string length;
    switch (lengthMode) {
        case 0: length = std::to_string(body.size()); break;
        case 1: length = std::to_string(static_cast<int64_t>(body.size()) + lengthDelta); break;
        case 2: length = lengthLine; break;
        default: break;
    }
    SetOrUnset("CONTENT_LENGTH", lengthMode == 3 ? nullptr : &length);

    static const std::string kMacMsie = "Mozilla/4.0 (compatible; MSIE 5.23; Mac_PowerPC)";
    SetOrUnset("HTTP_USER_AGENT", (flags & 0x40) != 0 ? &kMacMsie : nullptr);

    FeedStandardInput(body);

    char** names = nullptr;
    char** values = nullptr;
    char** fileNames = nullptr;
    char** contentTypes = nullptr;
    const int32_t count =
        CgiGetInput(&names, &values, &fileNames, &contentTypes, fixture.uploadDir.c_str());
    if (count < 0) {
        if (names != nullptr || values != nullptr || fileNames != nullptr || contentTypes != nullptr) {
            Fail("a failed parse handed out lists");
        }
    } else {
        if (count > 0 && (names == nullptr || values == nullptr)) Fail("entries without lists");
        for (int32_t i = 0; i < count; ++i) {
            if (names[i] == nullptr || values[i] == nullptr) Fail("an entry without name or value");
            // An upload's value is the path of its temporary copy, which must exist until the
            // lists are released.
            if (fileNames != nullptr && fileNames[i] != nullptr && access(values[i], F_OK) != 0) {
                Fail("an upload without its temporary file");
            }
        }
    }
    CgiFreeInput(count > 0 ? count : 0, names, values, fileNames, contentTypes);
    if (fuzzsupport::CountFiles(fixture.uploadDir) != 0) Fail("a file was left in the upload directory");

    CgiResetOutputState();
    ResetLogState();
    ResetLastErrorCode();
    return 0;
}
