#include "cmsappcgi/CMSAppCgi.h"

#define CMS_SOURCE_NAME "cmsappcgi/CMSAppCgi"

#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <strings.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "cmsapp/CMSResult.h"
#include "cmsappcgi/CMSUserRecord.h"
#include "cmsbase/CMSAppConfig.h"
#include "cmsbase/CMSEnvironment.h"
#include "cmsbase/CMSLayout.h"
#include "cmsbase/CMSTrace.h"
#include "cmsbase/CMSioObjSession.h"
#include "cmsdb/CMSdbConnect.h"
#include "cmsdb/CMSdbUser.h"
#include "tmcom/comCgiInput.h"
#include "tmcom/comCgiRequest.h"

namespace {

constexpr int32_t kCommandLength = 32;
constexpr size_t kFullPathSize = 1024;
constexpr size_t kProgramNameSize = 64;

const char* EnvOrEmpty(const char* name) {
    const char* value = CgiGetEnv(name);
    return value ? value : "";
}

// The parser's codes as the request flow reports them.
int32_t MapInputFailure(int32_t r) {
    switch (r) {
        case CGI_ERR_EARLY_END:
            return CMS_ERR_INPUT_EARLY_END;
        case CGI_ERR_BAD_LENGTH:
            return CMS_ERR_INPUT_NO_LENGTH;
        case CGI_ERR_READ:
            return CMS_ERR_INPUT_READ;
        case CGI_ERR_SHORT_READ:
            return CMS_ERR_INPUT_SHORT;
        case CGI_ERR_MULTIPART:
            return CMS_ERR_INPUT_MULTIPART;
        default:
            return CMS_ERR_INPUT_OTHER;
    }
}

// argv[0] as a full path: resolved when it names an existing file, else joined to the
// working directory when relative; cut to kFullPathSize - 1 bytes.
std::string FullPathOf(const char* arg) {
    if (!arg) return std::string();
    char resolved[PATH_MAX];
    std::string path;
    if (realpath(arg, resolved)) {
        path = resolved;
    } else if (arg[0] != '/') {
        char cwd[PATH_MAX];
        path = getcwd(cwd, sizeof cwd) ? std::string(cwd) + "/" + arg : std::string(arg);
    } else {
        path = arg;
    }
    if (path.size() >= kFullPathSize) path.resize(kFullPathSize - 1);
    return path;
}

// Releases one set of input lists when it goes out of scope.
struct InputLists {
    int32_t count = 0;
    char** names = nullptr;
    char** values = nullptr;
    char** fileNames = nullptr;
    char** contentTypes = nullptr;
    ~InputLists() { CgiFreeInput(count, names, values, fileNames, contentTypes); }
};

}  // namespace

CMSAppCgi::CMSAppCgi() = default;

CMSAppCgi::~CMSAppCgi() {
    CgiFreeInput(paramCount_, paramNames_, paramValues_, paramFileNames_, paramContentTypes_);
}

int32_t CMSAppCgi::GetProgramDir(int argc, char** argv, char* directory, size_t size) {
    const std::string full = FullPathOf(argc > 0 && argv ? argv[0] : nullptr);
    char* args[1] = {const_cast<char*>(full.c_str())};
    char name[kProgramNameSize] = {};
    CgiGetScriptPath(full.empty() ? 0 : 1, args, directory, size, name, sizeof name);
    programName_.SetValue(name);
    return CMS_OK;
}

void CMSAppCgi::Terminate(int32_t result) {
    maxRequests_ = GetMaxRequests();  // the environment goes away next
    CMSApp::Terminate(result);
}

int32_t CMSAppCgi::LoadEnvironment() {
    const int32_t chosen = ChooseLanguage();
    if (chosen != CMS_OK) return chosen;
    int32_t r = CMSApp::LoadEnvironment();
    if (r != CMS_OK) {
        SetLanguage(defaultLanguage_);
        r = CMSApp::LoadEnvironment();
        if (r != CMS_OK) {
            CMS_TRACE(" ret=[%d]", r);
            return r;
        }
    }
    return CMS_OK;
}

int32_t CMSAppCgi::ChooseLanguage() {
    char** cookies = nullptr;
    char** unused = nullptr;
    const int32_t n = CgiGetCookie(&cookies, &unused, "lang");
    if (n > 0) {
        bool accepted = false;
        for (int32_t i = 0; i < n && !accepted; ++i) {
            accepted = cookies[i][0] != '\0' && SetLanguage(cookies[i]) == CMS_OK;
        }
        CgiFreeInput(n, cookies, nullptr, nullptr, nullptr);
        if (!accepted) {
            CMS_TRACE(" ret=[%d]", CMS_ERR_LANGUAGE);
            return CMS_ERR_LANGUAGE;
        }
        return CMS_OK;
    }
    NUString fallback;
    if (ReadDefaultLanguage(&fallback) == CMS_OK && !fallback.IsEmpty()) {
        SetLanguage(fallback.GetValue());
        return CMS_OK;
    }
    const char* accept = CgiGetEnv("HTTP_ACCEPT_LANGUAGE");
    const int32_t r = SetLanguage(accept ? accept : defaultLanguage_);
    if (r != CMS_OK) {
        CMS_TRACE(" ret=[%d] lang=[%s]", r, accept ? accept : "");
        return CMS_ERR_ACCEPT_LANGUAGE;
    }
    return CMS_OK;
}

int32_t CMSAppCgi::Prepare(int argc, char** argv) {
    NUString userId;
    NUString password;
    int32_t r = ReadInput(userId, password);
    if (r != CMS_OK) return r;
    r = CMSApp::Prepare(argc, argv);
    if (r != CMS_OK) return r;
    r = CheckUser(userId, password);
    if (r == CMS_ERR_NO_SESSION) {
        r = NoSession();
        if (r == CMS_OK) return CMS_HANDLED;
        if (r != CMS_HANDLED) return r;
        // The program goes on without a signed-in user: there is no private database.
        return CheckCommand();
    }
    if (r != CMS_OK) return r;
    // A signed-in user's private database must hold the tables: a missing or empty file is
    // created from the template before it is attached.
    r = AttachPrivateDatabase(true);
    if (r != CMS_OK) {
        CMS_TRACE(" ret=[%d]", r);
        return r;
    }
    return CheckCommand();
}

int32_t CMSAppCgi::ReadInput(NUString& userId, NUString& password) {
    NUString uploadDir;
    GetUploadDir(&uploadDir);
    const int32_t n = CgiGetInput(&paramNames_, &paramValues_, &paramFileNames_,
                                  &paramContentTypes_, uploadDir.GetValue());
    if (n < 0) {
        CMS_TRACE(
            " ret=[%d] errno=[%d] REQUEST_METHOD=[%s] CONTENT_TYPE=[%s] "
            "CONTENT_LENGTH=[%s] QUERY_STRING=[%s]",
            n, errno, EnvOrEmpty("REQUEST_METHOD"), EnvOrEmpty("CONTENT_TYPE"),
            EnvOrEmpty("CONTENT_LENGTH"), EnvOrEmpty("QUERY_STRING"));
        return MapInputFailure(n);
    }
    paramCount_ = n;
    const int32_t r = AnalyzeInput(userId, password);
    if (r == CMS_OK || r == CMS_HANDLED) {
        // Also for a signed-in user: an upload form posts its command in the query string.
        MergeQueryString(userId, password);
        return CMS_OK;
    }
    CMS_TRACE(" ret=[%d]", r);
    return CMS_ERR_INPUT_ANALYSE;
}

int32_t CMSAppCgi::AnalyzeInput(NUString& userId, NUString& password) {
    const int32_t at = CgiFindName("rssid", paramCount_, paramNames_);
    if (at >= 0 && paramValues_[at] && paramValues_[at][0] != '\0') {
        // The session key travels as a parameter: read it as the session cookie. The
        // variable holds a copy, so the request never points into this object.
        environmentBuffer_.Format("HTTP_COOKIE=krwmlsid=%s;", paramValues_[at]);
        CgiSetEnv("HTTP_COOKIE", environmentBuffer_.GetValue() + strlen("HTTP_COOKIE="));
    }
    const int32_t r = ReadSessionCookie(userId, password);
    if (r != CMS_OK && r != CMS_HANDLED) CMS_TRACE(" ret=[%d] errno=[%d]", r, errno);
    const int32_t k = ReadCommand();
    return k != CMS_OK ? k : r;
}

int32_t CMSAppCgi::SetCommandFrom(const char* value) {
    const int32_t r = command_.SetValueLen(value, kCommandLength);
    if (r != CMS_OK) {
        CMS_TRACE(" ret=[%d] errno=[%d]", r, errno);
        return CMS_ERR_NO_MEMORY;
    }
    return CMS_OK;
}

int32_t CMSAppCgi::ReadCommand() {
    int32_t pg = -1;
    for (int32_t i = 0; i < paramCount_; ++i) {
        const char* name = paramNames_[i] ? paramNames_[i] : "";
        if (strcasecmp(name, "cmd") == 0) {
            if (command_.IsEmpty()) {
                const int32_t r = SetCommandFrom(paramValues_[i]);
                if (r != CMS_OK) return r;
            }
        } else if (strcmp(name, "pg") == 0) {
            pg = i;
        }
    }
    if (command_.IsEmpty() && pg >= 0) return SetCommandFrom(paramValues_[pg]);
    return CMS_OK;
}

int32_t CMSAppCgi::ReadSessionCookie(NUString& userId, NUString& password) {
    CMSioObjSession session;
    char** values = nullptr;
    char** unused = nullptr;
    const int32_t n = CgiGetCookie(&values, &unused, "krwmlsid");
    if (n <= 0) return n;
    const char* key = nullptr;
    for (int32_t i = 0; i < n && !key; ++i) {
        if (values[i][0] != '\0') key = values[i];
    }
    const int32_t loaded = key ? session.LoadSession(key) : CMS_ERR_EMPTY_COOKIE;
    CgiFreeInput(n, values, nullptr, nullptr, nullptr);
    if (loaded != CMS_OK) return CMS_OK;  // not a session we know: not logged in

    const char* id = nullptr;
    const char* pwd = nullptr;
    int32_t r = session.GetEntryValue("userid", &id);
    if (r != CMS_OK) return r;
    r = session.GetEntryValue("pwd", &pwd);
    if (r != CMS_OK) return r;
    r = userId.SetValue(id);
    if (r != CMS_OK) return r;
    r = password.SetValue(pwd);
    if (r != CMS_OK) return r;
    return userId.IsEmpty() ? CMS_OK : CMS_HANDLED;
}

int32_t CMSAppCgi::CheckUser(NUString& userId, NUString& password) {
    if (userId.IsEmpty()) {
        CMS_TRACE("");
        return CMS_ERR_NO_SESSION;
    }
    CMSdbConnect* conn = Connection();
    std::unique_ptr<CMSdbUser> user(new (std::nothrow) CMSdbUser());
    if (!user) {
        CMS_TRACE(" errno=[%d]", errno);
        return CMS_ERR_NO_MEMORY;
    }
    int32_t r = conn ? user->SelectById(conn, userId.GetValue()) : DB_ERR_NOT_READY;
    if (r != CMS_OK) {
        CMS_TRACE(" ret=[%d] db=[%d:%s]", r, conn ? conn->ErrorCode() : 0,
                  conn ? conn->ErrorMessage() : "");
        return CMS_ERR_USER_LOOKUP;
    }
    if (user->RowCount() < 1) {
        CMS_TRACE("");
        return CMS_ERR_NO_SESSION;
    }
    CMSUserRecord* record = new (std::nothrow) CMSUserRecord(std::move(user));
    if (!record) {
        CMS_TRACE(" errno=[%d]", errno);
        return CMS_ERR_NO_MEMORY;
    }
    r = SetCurrentUser(record);
    if (r != CMS_OK) {
        CMS_TRACE(" ret=[%d]", r);
        return r;
    }
    r = SetCurrentPassword(password.GetValue());
    if (r != CMS_OK) {
        CMS_TRACE(" ret=[%d]", r);
        return r;
    }
    return CMS_OK;
}

int32_t CMSAppCgi::NoSession() { return CMS_ERR_NO_SESSION; }

int32_t CMSAppCgi::CheckCommand() { return CMS_OK; }

int32_t CMSAppCgi::MergeQueryString(NUString& userId, NUString& password) {
    const char* type = CgiGetEnv("CONTENT_TYPE");
    const char* query = CgiGetEnv("QUERY_STRING");
    static const char kMultipart[] = "multipart/form-data;";
    if (!command_.IsEmpty() || !type || strncasecmp(type, kMultipart, sizeof kMultipart - 1) != 0 ||
        !query || !*query) {
        return CMS_OK;
    }
    CgiSetEnv("REQUEST_METHOD", "GET");
    NUString uploadDir;
    GetUploadDir(&uploadDir);
    InputLists second;
    const int32_t n =
        CgiGetInput(&second.names, &second.values, nullptr, nullptr, uploadDir.GetValue());
    if (n < 0) {
        CMS_TRACE(" ret=[%d] errno=[%d]", n, errno);
        return CMS_ERR_NO_MEMORY;
    }
    second.count = n;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t r = CgiSetOrAdd(second.names[i], second.values[i], &paramCount_, &paramNames_,
                                      &paramValues_, &paramFileNames_, &paramContentTypes_, true);
        if (r != CMS_OK) {
            CMS_TRACE(" ret=[%d] errno=[%d]", r, errno);
            return CMS_ERR_NO_MEMORY;
        }
    }
    return AnalyzeInput(userId, password);
}
