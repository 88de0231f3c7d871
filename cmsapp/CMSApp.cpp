#include "cmsapp/CMSApp.h"

#define CMS_SOURCE_NAME "cmsapp/CMSApp"

#include <errno.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "cmsapp/CMSResult.h"
#include "cmsbase/CMSAppConfig.h"
#include "cmsbase/CMSCardDb.h"
#include "cmsbase/CMSEnvironment.h"
#include "cmsbase/CMSLayout.h"
#include "cmsbase/CMSTrace.h"
#include "cmsbase/CMSioObjMessage.h"
#include "cmsdb/CMSdbColumn.h"
#include "cmsdb/CMSdbData.h"
#include "cmsdb/CMSdbFactory.h"
#include "cmsdb/CMSdbUser.h"
#include "cmsdb/CMSdbViewColumn.h"
#include "foundation/NUFileIO.h"
#include "foundation/NULog.h"
#include "platform/PlatformTime.h"
#include "tmcom/comCgiFile.h"

namespace {

constexpr size_t kProgramDirSize = 2048;
constexpr const char* kTablePrefix = "KRWML";

// The error log file name carries the prefix; keep only bytes that cannot change where the
// file goes (the prefix may hold the request's command).
std::string SafeFileNamePart(const char* text) {
    std::string out;
    for (const char* p = text; p && *p; ++p) {
        const char c = *p;
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '_') {
            out.push_back(c);
        }
    }
    return out;
}

const char* ConnectionErrorText(const CMSdbConnect* conn) {
    return conn ? conn->ErrorMessage() : "";
}

int32_t ConnectionErrorCode(const CMSdbConnect* conn) { return conn ? conn->ErrorCode() : 0; }

}  // namespace

CMSApp::CMSApp() { errorLogPrefix_.SetValue("err"); }

CMSApp::~CMSApp() { CloseDatabase(); }

int32_t CMSApp::Run(int argc, char** argv) {
    int32_t r = Initialize(argc, argv);
    if (r == CMS_OK) r = Prepare(argc, argv);
    if (r == CMS_OK) r = Process();
    const int32_t f = Finish(r == CMS_HANDLED ? CMS_OK : r);
    Terminate(f);
    return f;
}

int32_t CMSApp::LoadCardDefinitions(const char* language) {
    NUString dir;
    GetLanguageDir(language ? language : "", &dir);
    const int32_t r = LoadCardDb(dir.GetValue());
    if (r != CMS_OK) {
        CMS_TRACE(" iret=[%d] errno[%d] dir[%s]", r, errno, dir.GetValue());
        return CMS_ERR_CARDDB;
    }
    return CMS_OK;
}

int32_t CMSApp::Initialize(int argc, char** argv) {
    char dir[kProgramDirSize] = {};
    int32_t r = GetProgramDir(argc, argv, dir, sizeof dir);
    if (r != CMS_OK) return r;
    r = ReadAppConfig(dir);
    if (r != CMS_OK) return r;
    return LoadEnvironment();
}

void CMSApp::Terminate(int32_t /*result*/) {
    DeleteEnvironment();
    FreeCardDb();
}

int32_t CMSApp::LoadEnvironment() {
    int32_t r = LoadLocalFile("com");
    if (r != CMS_OK) {
        CMS_TRACE(" ret=[%d] local=[%s]", r, "com");
        return r;
    }
    LoadLocalFile("version");
    r = LoadCardDefinitions(GetLanguage());
    if (r != CMS_OK) {
        CMS_TRACE(" iret=[%d]", r);
        return r;
    }
    return CMS_OK;
}

int32_t CMSApp::Prepare(int /*argc*/, char** /*argv*/) {
    int32_t created = CMS_OK;
    connection_ = CreateConfiguredConnection(&created);
    if (!connection_) {
        const char* type = GetDbType();
        CMS_TRACE(" ret=[%d] dbtype=[%s] errno=[%d]", created, type ? type : "", errno);
        if (created == DB_ERR_NO_MEMORY) return CMS_ERR_NO_MEMORY;
        // A setting the programs cannot serve is the installation's to fix: the page and the
        // error document say how.
        errorDetail_.SetValue(DbTypeRefusal());
        return CMS_ERR_DB_OPEN;
    }
    connection_->SetRetryCount(GetRetryCount());
    connection_->SetRetryTime(GetRetryTime());
    const char* trace = GetTraceFileName();
    connection_->SetTracePath(trace ? trace : "");

    const char* dbDir = GetDbDir();
    const char* fileDir = GetFileDir();
    const int32_t r = connection_->Open(dbDir, fileDir, GetCommonTableMap(), GetDbTimeout());
    if (r != CMS_OK) {
        CMS_TRACE(" iret=[%d] open=[%s:%s] db=[%d:%s]", r, dbDir ? dbDir : "",
                  fileDir ? fileDir : "", connection_->ErrorCode(), connection_->ErrorMessage());
        return CMS_ERR_DB_OPEN;
    }
    return CMS_OK;
}

int32_t CMSApp::Finish(int32_t result) { return EndTransaction(result); }

int32_t CMSApp::EndTransaction(int32_t result) {
    if (!connection_) return CMS_OK;
    const int32_t r = result != CMS_OK ? connection_->Rollback() : connection_->Commit();
    if (r != CMS_OK) {
        CMS_TRACE(" ret=[%d] db=[%d:%s]", r, connection_->ErrorCode(), connection_->ErrorMessage());
        return CMS_ERR_COMMIT;
    }
    return CMS_OK;
}

void CMSApp::CloseDatabase() { connection_.reset(); }

int32_t CMSApp::AttachPrivateDatabase(bool mustExist) {
    CMSdbConnect* conn = connection_.get();
    const NUParamList* map = GetPrivateTableMap(nullptr);
    if (!conn || !map) {
        CMS_TRACE("");
        return CMS_ERR_DB_OPEN;
    }
    int32_t r = conn->Attach(map, mustExist);
    if (r == DB_ERR_FILE_MISSING) {
        const int32_t c = CMSdbUser::CreatePrivateDatabase(nullptr);
        // A first request of the same user running at the same time may have created the
        // file first: its copy appears whole, so it is used when it is there now.
        r = conn->Attach(map, c != CMS_OK);
        if (c != CMS_OK && r != CMS_OK) {
            CMS_TRACE(" ret=[%d]", c);
            return CMS_ERR_PRIVATE_DB_CREATE;
        }
    }
    if (r != CMS_OK) {
        CMS_TRACE(" ret=[%d] db=[%d:%s]", r, conn->ErrorCode(), conn->ErrorMessage());
        return CMS_ERR_DB_OPEN;
    }
    return CMS_OK;
}

int32_t CMSApp::CreateViewAccess(const char* viewId, CMSdbData** accessor, CMSdbViewColumn** view,
                                 const char* data, const char* privateId,
                                 const char* dataPrivateId) {
    if (accessor) {
        *accessor =
            new (std::nothrow) CMSdbData(kTablePrefix, viewId, nullptr, dataPrivateId, nullptr);
        if (!*accessor) {
            CMS_TRACE(" errno=[%d]", errno);
            return CMS_ERR_NO_MEMORY;
        }
    }
    if (view) {
        if (!connection_) CMS_TRACE("");
        *view = new (std::nothrow) CMSdbViewColumn(kTablePrefix, viewId, GetLanguage(), privateId);
        if (!*view) {
            CMS_TRACE(" errno=[%d]", errno);
            return CMS_ERR_NO_MEMORY;
        }
        const int32_t r = (*view)->SelectViewColumns(connection_.get(), data);
        if (r != CMS_OK) {
            CMS_TRACE(" ret=[%d] vid=[%s] db=[%d:%s]", r, viewId ? viewId : "",
                      ConnectionErrorCode(connection_.get()),
                      ConnectionErrorText(connection_.get()));
            return CMS_ERR_USER_LOOKUP;
        }
    }
    return CMS_OK;
}

int32_t CMSApp::CreateTableAccess(const char* tableId, CMSdbData** accessor, CMSdbColumn** table,
                                  const char* dataPrivateId) {
    if (accessor) {
        *accessor =
            new (std::nothrow) CMSdbData(kTablePrefix, nullptr, tableId, dataPrivateId, nullptr);
        if (!*accessor) {
            CMS_TRACE(" errno=[%d]", errno);
            return CMS_ERR_NO_MEMORY;
        }
    }
    if (table) {
        if (!connection_) CMS_TRACE("");
        *table = new (std::nothrow) CMSdbColumn(kTablePrefix, GetLanguage());
        if (!*table) {
            CMS_TRACE(" errno=[%d]", errno);
            return CMS_ERR_NO_MEMORY;
        }
        const int32_t r = (*table)->SelectTableColumns(connection_.get(), tableId, nullptr);
        if (r != CMS_OK) {
            CMS_TRACE(" ret=[%d] tid=[%s] db=[%d:%s]", r, tableId ? tableId : "",
                      ConnectionErrorCode(connection_.get()),
                      ConnectionErrorText(connection_.get()));
            return CMS_ERR_USER_LOOKUP;
        }
    }
    return CMS_OK;
}

void CMSApp::DeleteObjects(CMSdbTable* first, CMSdbTable* second, CMSdbTable* third) {
    delete first;
    delete second;
    delete third;
}

int32_t CMSApp::OpenTableAccess(const char* tableId, CMSdbData** accessor, const char* order,
                                const char* dataPrivateId) {
    if (!tableId || !*tableId) {
        CMS_TRACE("");
        return CMS_ERR_NULL_ARGUMENT;
    }
    if (!accessor) return CMS_OK;
    *accessor =
        new (std::nothrow) CMSdbData(kTablePrefix, nullptr, tableId, dataPrivateId, nullptr);
    if (!*accessor) {
        CMS_TRACE(" errno=[%d]", errno);
        return CMS_ERR_NO_MEMORY;
    }
    const int32_t r = (*accessor)->SelectAll(connection_.get(), order);
    if (r != CMS_OK) {
        CMS_TRACE(" iret=[%d] tid=[%s] db=[%d:%s]", r, tableId,
                  ConnectionErrorCode(connection_.get()), ConnectionErrorText(connection_.get()));
        return CMS_ERR_USER_LOOKUP;
    }
    return CMS_OK;
}

void CMSApp::GetMessage(int32_t code, const char** text, const char** kind, int32_t* flag) {
    if (!text) return;
    if (!messageFile_) {
        messageFile_.reset(new (std::nothrow) CMSioObjMessage());
        if (!messageFile_) return;
        NUFileIO io;
        io.SetNoLock(true);
        io.SetCacheable(true);
        io.FileInValue(messageFile_.get());  // a missing file leaves every code unnamed
    }
    char key[16];
    snprintf(key, sizeof key, "%d", code);
    const char* value = nullptr;
    if (messageFile_->GetEntryValue(key, &value) == CMS_OK && value) {
        if (strlen(value) > 2 && value[1] == ',') {
            *text = value + 2;
            if (kind) *kind = value;
        } else {
            *text = value;
        }
    } else {
        // Remember the code as its own message, so the text stays owned by the file object.
        if (messageFile_->StoreEntry(key, key, nullptr) == CMS_OK &&
            messageFile_->GetEntryValue(key, &value) == CMS_OK && value) {
            *text = value;
        }
    }
    if (flag) *flag = secondDetail_.IsEmpty() ? 0 : 1;
}

void CMSApp::WriteErrorLog(int32_t code, const char* text, const char* kind) {
    try {
        NUString dir;
        GetCurrentTempDir(&dir, true);
        if (dir.IsEmpty()) {
            // Without an environment there is no temporary directory; never fall back to
            // whatever the working directory happens to be.
            CMS_TRACE("");
            return;
        }
        std::string path = dir.GetValue();
        path += SafeFileNamePart(errorLogPrefix_.GetValue());
        char suffix[48];
        snprintf(suffix, sizeof suffix, ".%u%d.txt", PlatformGetTickCount(), PlatformProcessId());
        path += suffix;
        CgiMakeDirs(path.c_str());  // fails harmlessly when the directory exists

        char previous[512] = {};
        SetLogFile(path.c_str(), previous, sizeof previous);
        const char kindText[2] = {kind && *kind ? kind[0] : '\0', '\0'};
        // The log writes every line feed as CR LF, so the line ends with one CR LF.
        WriteLog("%d:%s:%s\n", code, kindText, text ? text : "");
        const char* trail = GetTrail();
        WriteLog("%s\n", trail ? trail : "");
        ClearTrail();
        SetLogFile(previous);
    } catch (const std::bad_alloc&) {
        CMS_TRACE(" errno=[%d]", ENOMEM);
    }
}
