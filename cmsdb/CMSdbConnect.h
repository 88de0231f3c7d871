#pragma once
// CMSdbConnect: the database connection handed to every table operation.
//
// The suite keeps its rows in several database files (one common file, one private file per
// user). A connection hides them behind one object: every statement is routed to the file whose
// routing key (a table-name prefix) occurs in its text, modifying statements open a transaction
// on their file lazily, and Commit/Rollback end the transactions of all files together. A record
// may own a directory of files below the file directory; deleting the record schedules that
// directory for removal when its database file commits.
//
// One connection per process (one CGI request), single-threaded. The table classes and the
// application use only this interface; CMSdbSQLite keeps the stores in SQLite files,
// CMSdbPgsql in schemas of a PostgreSQL server (CMSdbFactory.h chooses by configuration).
//
// Routing (shared by the implementations). Before every statement (and for BeginImmediate,
// InTransaction, RemoveRecordFilesOnCommit and RemovePathOnCommit) the routing keys attached so
// far are searched, in attach order, as plain case-sensitive substrings of the text outside its
// single-quoted string literals; the first key found picks the store. A join (a SELECT with a comma
// between its FROM and its WHERE) goes on to the last matching key and is refused with
// DB_ERR_TWO_FILES when its keys name two stores, except the private view-column query, which names
// "TMPR_VIEWCOLMN". No key found: DB_ERR_NO_ATTACHED.
//
// Result codes (cmsapp/CMSResult.h): 0 success, otherwise a negative DB_ERR_* code:
//   DB_ERR_OPEN (-1001)        a database file cannot be opened
//   DB_ERR_CLOSE (-1003)       closing a database file failed
//   DB_ERR_COMMIT (-1004)      nothing attached, or COMMIT failed
//   DB_ERR_ROLLBACK (-1005)    nothing attached, or ROLLBACK failed
//   DB_ERR_STATEMENT (-1006)   statement failed for another reason, or binding failed
//   DB_ERR_COLUMN_NAME (-1007) column index out of range or no name
//   DB_ERR_COLUMN_VALUE (-1008) index out of range, BLOB value, no text, or a step failed
//   DB_ERR_FOREIGN_KEY (-1009) the schema refused a foreign-key violation
//   DB_ERR_BUSY (-1010)        the file stayed busy or locked for the whole busy timeout
//   DB_ERR_CONSTRAINT (-1012)  uniqueness or other constraint violation
//   DB_ERR_NO_FROM (-1016)     a SELECT without " from "/" FROM "
//   DB_ERR_BEGIN (-1019)       BEGIN / BEGIN IMMEDIATE failed for another reason than busy
//   DB_ERR_RECORD_SIZE (-1020) size of a record's files unavailable
//   DB_ERR_RECORD_COPY (-1023) copying a record's files failed
//   DB_ERR_NO_ATTACHED (-1030) no attached file matches the statement
//   DB_ERR_TWO_FILES (-1031)   the statement names tables of two different files
//   DB_ERR_FILE_MISSING (-1033) must-exist file missing or empty (Attach)
//   DB_ERR_ARGUMENT (-1099)    missing routing list or statement; unsafe record path part
//   DB_ERR_NOT_READY (-1101)   nothing attached, no statement yet, record path parts missing
//   DB_ERR_NO_MEMORY (-1102)   out of memory
//   DB_ERR_UPDATE_NO_ROW (-1110) an UPDATE changed no row (its transaction stays open)
//
// After any failure that came from the database engine or the C library, ErrorCode() and
// ErrorMessage() tell the cause (callers log them as "db=[%d:%s]") until the next recorded
// failure or successful statement.
//
// Record file directory: file directory + table directory + record id, then "/" + column
// directory when one is given. Table directory and record id are required (DB_ERR_NOT_READY).
// The parts come from ids, so they are refused with DB_ERR_ARGUMENT when they could leave the
// file directory: a record id or column directory that is "." or ".." or holds a "/", or a
// table directory with a "." or ".." component.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class NUParamList;

// Size of the caller buffer that ColumnName fills (longer names are cut to 255 bytes).
constexpr size_t kDbColumnNameSize = 256;
// Size of the error message, including its terminating NUL.
constexpr size_t kDbErrorMessageSize = 256;
// Size of the trace path, including its terminating NUL.
constexpr size_t kDbTracePathSize = 512;

class CMSdbConnect {
  public:
    CMSdbConnect();
    // Implementations close everything in their own destructor (see Close).
    virtual ~CMSdbConnect();
    CMSdbConnect(const CMSdbConnect&) = delete;
    CMSdbConnect& operator=(const CMSdbConnect&) = delete;

    // Keeps the database directory and the record file directory (a "/" is appended to each
    // non-empty one that does not end in "/" or "\"), keeps the busy timeout in seconds (0 or
    // less: a locked file fails at once) and attaches `routingKeys` (name = routing key, value
    // = database file name) without the must-exist check. Files are opened, never created: a
    // file that does not exist (or cannot be opened) is DB_ERR_OPEN, and ErrorCode() and
    // ErrorMessage() tell the engine's reason. Null `routingKeys`: DB_ERR_ARGUMENT.
    virtual int32_t Open(const char* dbDir, const char* fileDir, const NUParamList* routingKeys,
                         int32_t busyTimeoutSeconds) = 0;

    // Ends the current statement, rolls back what is still open, closes every file and forgets
    // the routing list. Returns 0 or DB_ERR_CLOSE when closing any file failed.
    virtual int32_t Close() = 0;

    // Routes, prepares and runs one statement. `param`, when not empty, is bound as text to the
    // statement's first "?" (the text must stay valid until the statement ends). A statement that
    // starts with "select " or "SELECT " keeps its rows open with the first row current (read
    // them with IsEnd/ColumnValue/Fetch); any other statement first enters a transaction on its
    // file (deferred BEGIN, once per file) and is finished at once, Changes() telling the rows it
    // changed. Ends the previous statement first.
    virtual int32_t Execute(const char* sql, const char* param) = 0;

    // Number of result columns of the current statement; 0 when there is none.
    virtual int32_t ColumnCount() = 0;

    // Copies the name of result column `index` into `buffer` (kDbColumnNameSize bytes).
    virtual int32_t ColumnName(char* buffer, int32_t index) = 0;

    // Gives a newly malloc'ed copy of the value of column `index` of the current row in *out, or
    // null for SQL NULL; the caller releases it with free(). Text values lose trailing CR, LF and
    // spaces, and a text made only of ideographic spaces (U+3000) becomes empty; numbers come in
    // the engine's text form. *out is null after any failure.
    virtual int32_t ColumnValue(char** out, int32_t index);

    // Gives the value of column `index` of the current row without copying it, for readers
    // that copy many values (a table object filling its row set): *text points into the
    // connection's current row, valid until the next Fetch, Execute or EndStatement, or is null
    // for SQL NULL; *length is its length after the trimming ColumnValue applies (the bytes at
    // *text beyond it are not part of the value). Results as for ColumnValue.
    virtual int32_t ColumnText(int32_t index, const char** text, size_t* length) = 0;

    // Copies the record file directory to `destination`, mirroring it.
    virtual int32_t CopyRecordFiles(const char* tableDir, const char* recordId,
                                    const char* columnDir, const char* destination);

    // Moves the current statement to its next row; 0 also when the rows are exhausted.
    virtual int32_t Fetch() = 0;

    // True unless a row is current. Readers loop: while (!IsEnd()) { read columns; Fetch(); }
    virtual bool IsEnd() = 0;

    // Finishes the current statement (nothing when there is none). Returns 0.
    virtual int32_t EndStatement() = 0;

    // Commits every file that is in a transaction, in the order the files were opened. The
    // record directories scheduled on a file are removed once its COMMIT has succeeded; when
    // COMMIT fails they are kept and DB_ERR_COMMIT is returned (later files stay uncommitted
    // until Close rolls them back). Nothing attached: DB_ERR_COMMIT.
    virtual int32_t Commit() = 0;

    // Rolls back every file that is in a transaction and forgets their scheduled record
    // directories without removing anything. Nothing attached: DB_ERR_ROLLBACK.
    virtual int32_t Rollback() = 0;

    // The engine's (or the C library's errno) code of the last recorded failure; 0 after a
    // successful statement.
    virtual int32_t ErrorCode() const;
    // Text of the last recorded failure (at most 255 bytes); "" when none. Owned by the
    // connection, valid until the next statement.
    virtual const char* ErrorMessage() const;
    // Rows changed by the last modifying statement; 0 after a SELECT.
    virtual int32_t Changes() const;

    // Attaches a further routing list (used for the private database of the signed-in user).
    // Keys are kept in the order attached; a file already open is not opened again. With
    // `mustExist`, a file that is missing or empty gives DB_ERR_FILE_MISSING so that the caller
    // can create it from its template and attach again without the check.
    virtual int32_t Attach(const NUParamList* routingKeys, bool mustExist);

    // Routes by `text` (normally a table name) and starts an immediate transaction there,
    // taking the file's write lock at once (waiting up to the busy timeout: DB_ERR_BUSY). A file
    // already in a transaction gives DB_ERR_BEGIN.
    virtual int32_t BeginImmediate(const char* text) = 0;

    // Routes by `text` and tells whether that file is in a transaction: 1 yes, 0 no, or the
    // routing failure. ID allocation uses it to take the write lock only when not yet held.
    virtual int32_t InTransaction(const char* text);

    // Total size in bytes of the files below a record's file directory;
    // 0 when it does not exist. Failures are negative: DB_ERR_RECORD_SIZE, or the path error.
    virtual double RecordFilesSize(const char* tableDir, const char* recordId,
                                   const char* columnDir);

    // Routes by `text` (the record's table name) and schedules the record's file directory for
    // removal when that database file commits (kept when it rolls back): RemovePathOnCommit
    // with the record file directory path.
    virtual int32_t RemoveRecordFilesOnCommit(const char* text, const char* tableDir,
                                              const char* recordId, const char* columnDir);

    // Routes by `text` and schedules the file or directory tree `path` for removal when that
    // database file commits, as RemoveRecordFilesOnCommit does (kept when it rolls back or its
    // COMMIT fails). For files that belong to a row but lie outside the record file directory.
    // Null or empty `path`: DB_ERR_ARGUMENT.
    virtual int32_t RemovePathOnCommit(const char* text, const char* path);

    // Routes by `text` and removes the private database whose file is `path` together with that
    // file's transaction: kept when it rolls back or its COMMIT fails. A database file is
    // removed after the COMMIT (RemovePathOnCommit); a backend that keeps stores elsewhere
    // removes the store inside the transaction.
    virtual int32_t RemoveStore(const char* text, const char* path);

    // Settings the application copies from its configuration; no operation reads them.
    void SetRetryCount(int32_t count) { retryCount_ = count; }
    int32_t RetryCount() const { return retryCount_; }
    void SetRetryTime(int32_t seconds) { retryTime_ = seconds; }
    int32_t RetryTime() const { return retryTime_; }

    // Path of the statement trace file (cut at 511 bytes); null or "" switches tracing off.
    // With a trace path every statement, its parameter, its routing and its time in
    // milliseconds are appended to that file (see foundation/NULog.h).
    void SetTracePath(const char* path);
    const char* TracePath() const { return tracePath_; }
    bool IsTracing() const { return tracePath_[0] != '\0'; }

    // Record file directory kept by Open ("" before), ending in "/" or "\" when not empty.
    const char* FileDir() const { return fileDir_.c_str(); }

    // Store name (database file name) of the store the last routed statement ran on; "" when
    // none.
    const char* CurrentFileName() const { return current_ ? current_->name.c_str() : ""; }

  protected:
    // One store the connection keeps open from Attach to Close, as routing names it (a database
    // file name). Each implementation extends it with its own handle on the store.
    struct Store {
        explicit Store(std::string storeName) : name(std::move(storeName)) {}
        virtual ~Store() = default;
        Store(const Store&) = delete;
        Store& operator=(const Store&) = delete;

        std::string name;
        std::vector<std::string> removals;  // record directories to remove once it commits
        bool inTransaction = false;         // its write lock is held by an open transaction
    };

    // `dir` followed by "/" unless it is empty or already ends in "/" or "\".
    static std::string WithSeparator(const char* dir);
    // Length of a text value once trailing line feeds, carriage returns and spaces are cut; a
    // value made only of ideographic spaces (U+3000) counts as empty.
    static size_t TrimmedTextLength(const char* text, size_t length);

    // Keeps the record file directory (WithSeparator); DB_ERR_NO_MEMORY on failure.
    int32_t SetFileDir(const char* dir);
    // Builds the record file directory path of the parts (see the header comment).
    int32_t BuildRecordPath(const char* tableDir, const char* recordId, const char* columnDir,
                            std::string& path) const;

    // Opens store `name` (a database file name) for Attach and hands it to AddStore.
    virtual int32_t OpenStore(const std::string& name, bool mustExist) = 0;

    // The open stores, in the order opened. AddStore appends one and makes it current;
    // ClearStores forgets them all (their handles are closed by then).
    const std::vector<std::unique_ptr<Store>>& Stores() const { return stores_; }
    void AddStore(std::unique_ptr<Store> store);
    void ClearStores();
    Store* FindStore(const std::string& name) const;
    // The store the next engine call works on: the one of the last routed statement, or the
    // one an operation over every store has reached.
    Store* CurrentStore() const { return current_; }
    void SetCurrentStore(Store* store) { current_ = store; }
    // Picks the store of `text` (PickStore) and makes it current; none is current on failure.
    int32_t Route(const char* text);

    // Routing list: keys in attach order, each naming its store. It exists from the first
    // StartRouting (at the start of every Attach) until ClearRoutes (Close).
    void StartRouting() { routed_ = true; }
    void AddRoute(const std::string& key, const std::string& store);
    void ClearRoutes();
    bool IsAttached() const { return routed_; }
    // Picks the store of `text` by the rules above and gives its name in *store; traces
    // "db=[store]" for every key that matched. DB_ERR_NOT_READY before the first Attach.
    int32_t PickStore(const char* text, std::string* store) const;

    // Records a failure: stores code and message (cut to 255 bytes, null as "") and writes the
    // four-line error block to the log file selected at that moment.
    void RecordError(int32_t code, const char* message);
    // Records the C library failure in errno (message from strerror).
    void RecordErrno();
    // A successful statement clears the recorded failure.
    void ClearError();
    void SetChanges(int32_t changes) { changes_ = changes; }

    // Selects the trace path as the current log file and appends one formatted line to it;
    // nothing when there is no trace path.
    void Trace(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    // Traces a statement and its parameter, when not empty, before it runs; statements of 7000
    // bytes or more are not traced.
    void TraceStatement(const char* sql, const char* param) const;
    // Logs a failed statement (cut to 6999 bytes) with the recorded failure.
    void TraceStatementFailure(const char* sql) const;
    // Ends an Execute whose statement ran: an UPDATE that changed no row is
    // DB_ERR_UPDATE_NO_ROW; otherwise traces the time since `start`, clears the recorded failure
    // and gives 0.
    int32_t FinishExecute(const char* sql, bool select,
                          std::chrono::steady_clock::time_point start);

  private:
    int32_t errorCode_ = 0;
    char errorMessage_[kDbErrorMessageSize] = {};
    int32_t retryCount_ = 0;
    int32_t retryTime_ = 0;
    char tracePath_[kDbTracePathSize] = {};
    int32_t changes_ = 0;
    std::string fileDir_;
    bool routed_ = false;  // a routing list exists once the first Attach has started
    std::vector<std::pair<std::string, std::string>> routing_;  // key -> store name
    std::vector<std::unique_ptr<Store>> stores_;                // in the order opened
    Store* current_ = nullptr;
};
