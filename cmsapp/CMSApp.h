#pragma once
// CMSApp: the root of every CGI program of the suite. It fixes the order in which a
// program starts, prepares, works, finishes and cleans up (Run), and owns what every
// request needs: the database connection and the catalogue of result-code messages.
//
// Concrete programs never override Run; they override the steps it calls. A step returns
// 0 (go on), CMS_HANDLED (stop here, the request succeeded) or a negative result code of
// cmsapp/CMSResult.h (stop, report the failure from Finish). No exception leaves a step.
//
// One object per process, constructed on the entry function's stack and run once.
// Terminate (inside Run) deletes the global environment and the card definitions; the
// destructor then deletes the connection and the message file object.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "foundation/NUString.h"

class CMSdbConnect;
class CMSdbTable;
class CMSdbData;
class CMSdbColumn;
class CMSdbViewColumn;
class CMSioObjMessage;

class CMSApp {
  public:
    CMSApp();
    virtual ~CMSApp();
    CMSApp(const CMSApp&) = delete;
    CMSApp& operator=(const CMSApp&) = delete;

    // The lifecycle: Initialize, then Prepare, then Process while the previous step gave 0;
    // Finish always runs, with 0 when a step answered CMS_HANDLED, else with that step's
    // result; Terminate always runs last. Returns Finish's result. Never overridden.
    int32_t Run(int argc, char** argv);

    // Reads the card definitions file "carddb" of `language` (null counts as "") from
    // root + "krwmllocal/" + language into the process-wide card definitions object.
    // 0, or CMS_ERR_CARDDB when the file is missing or unreadable (trail line written).
    virtual int32_t LoadCardDefinitions(const char* language);

    // Program directory (GetProgramDir), directory layout and configuration file "app"
    // (ReadAppConfig), then LoadEnvironment. The first non-zero result is returned as is.
    virtual int32_t Initialize(int argc, char** argv);

    // Deletes the global environment and the card definitions. `result` is not used.
    virtual void Terminate(int32_t result);

    // The program's own work.
    virtual int32_t Process() = 0;

    // Loads the catalogue files "com" (failure returned) and "version" (result ignored) of
    // the current language, then the card definitions (CMS_ERR_CARDDB). Missing catalogue
    // files count as loaded.
    virtual int32_t LoadEnvironment();

    // Writes the program directory (no trailing "/") into `directory` (`size` bytes).
    virtual int32_t GetProgramDir(int argc, char** argv, char* directory, size_t size) = 0;

    // Opens the database connection on the common table map with the configured retry
    // count, retry time, trace file and time-out. 0, CMS_ERR_NO_MEMORY when the connection
    // cannot be created, CMS_ERR_DB_OPEN when opening fails.
    virtual int32_t Prepare(int argc, char** argv);

    // EndTransaction(result).
    virtual int32_t Finish(int32_t result);

    // Deletes the connection (which rolls back open transactions and closes the files).
    virtual void CloseDatabase();

    // Attaches the current user's private database. When it is missing or empty (and
    // `mustExist` is set) it is first created from the template; when a request of the same
    // user created it first, that request's file is used. 0, CMS_ERR_PRIVATE_DB_CREATE when
    // it cannot be created, CMS_ERR_DB_OPEN when attaching fails.
    virtual int32_t AttachPrivateDatabase(bool mustExist);

    // Creates, for the view `viewId`, a data accessor (when `accessor` is given; caller owns
    // it) and the view's column metadata loaded with `data` as extra condition (when `view`
    // is given; caller owns it), `privateId` naming the owner of a private view. A non-empty
    // `dataPrivateId` makes the accessor work on a private table of that user (its records
    // limited to that PRIVATE_ID).
    // 0, CMS_ERR_NO_MEMORY (object not created), CMS_ERR_USER_LOOKUP (metadata not loaded).
    virtual int32_t CreateViewAccess(const char* viewId, CMSdbData** accessor,
                                     CMSdbViewColumn** view, const char* data,
                                     const char* privateId, const char* dataPrivateId);

    // The same for the table `tableId`: accessor and the table's column metadata.
    virtual int32_t CreateTableAccess(const char* tableId, CMSdbData** accessor,
                                      CMSdbColumn** table, const char* dataPrivateId);

    // Deletes each of the three objects that is not null.
    virtual void DeleteObjects(CMSdbTable* first, CMSdbTable* second, CMSdbTable* third);

    // Creates a data accessor for `tableId` (caller owns it; private to `dataPrivateId` when
    // that is not empty) and reads all its records ordered by `order` (a schema column list,
    // never request text; null: no order).
    // 0 (also without `accessor`), CMS_ERR_NULL_ARGUMENT (empty table id),
    // CMS_ERR_NO_MEMORY, CMS_ERR_USER_LOOKUP (records not read).
    virtual int32_t OpenTableAccess(const char* tableId, CMSdbData** accessor, const char* order,
                                    const char* dataPrivateId);

    // Looks `code` up in the "message" file of the current language. *text receives the
    // message (a code without an entry reads as its own decimal number, and the entry is
    // added); *kind (when given) the whole "K,text" value when the message carries a kind
    // letter, else it is left unchanged; *flag (when given) 1 when the second detail is
    // non-empty. The texts belong to the message file object and stay valid until this
    // object is destroyed. Without `text`, or when the message file object cannot be
    // created, nothing is set.
    virtual void GetMessage(int32_t code, const char** text, const char** kind, int32_t* flag);

    // Commits (result 0) or rolls back (otherwise) every attached database. 0 also without
    // a connection; CMS_ERR_COMMIT when the commit or rollback fails.
    int32_t EndTransaction(int32_t result);

    // Writes "code:kind:text" and the diagnostic trail to a new error log file in the
    // current temporary directory (created 0700 when missing), named
    // <prefix>.<ms since start><pid>.txt, then clears the trail. Only letters, digits, "-"
    // and "_" of the prefix are used, so request text in it cannot steer the path. A
    // message without a kind letter is written with an empty kind ("code::text"). Never
    // fails its caller.
    void WriteErrorLog(int32_t code, const char* text, const char* kind);

    // The connection, or null before Prepare / after CloseDatabase. Owned by this object.
    CMSdbConnect* Connection() const { return connection_.get(); }

    // Optional detail appended to the error message (XML) or shown as "msgadd" (page).
    NUString& ErrorDetail() { return errorDetail_; }
    // When non-zero, the error output reports this code instead of the one it is given.
    int32_t StoredResultCode() const { return storedResultCode_; }
    void SetStoredResultCode(int32_t code) { storedResultCode_ = code; }
    // When non-empty, message pages append "[tag]" to the error detail.
    NUString& DetailTag() { return detailTag_; }
    // Reported through GetMessage's flag output.
    NUString& SecondDetail() { return secondDetail_; }
    // First part of the error log file name, "err" by default.
    NUString& ErrorLogPrefix() { return errorLogPrefix_; }

  protected:
    std::unique_ptr<CMSdbConnect> connection_;
    NUString errorDetail_;
    int32_t storedResultCode_ = 0;
    NUString detailTag_;
    NUString secondDetail_;
    NUString errorLogPrefix_;
    std::unique_ptr<CMSioObjMessage> messageFile_;
};
