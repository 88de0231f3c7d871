#pragma once
// The directory layout of an installation and the database file names, all found relative
// to the directory that holds the CGI program, and kept in the global environment:
//
//   root      <program dir>/
//   data      root + "krwmldata/"           holds "app"
//   share     data + "share/", or the entry "share" of the file root + "krwmlsharepath"
//             (with "/" appended unless it ends with "/" or "\")
//   file      root + "krwmlfile/", or share + "krwmlfile/" when the share-path file names
//             the share directory; the dbdirfile setting replaces it
//   page      root + "krwmlpage/"           one subdirectory of templates per language
//   language  root + "krwmllocal/" + lang   (no final "/")
//   database  the dbdirdata setting, or share + "db/" (filled in on first use)
//
// Directories end with "/" unless noted. Texts returned as `const char*` are owned by the
// environment and stay valid until it changes or is deleted. No function here creates the
// environment except BuildLayout, and none creates directories or files.
#include <cstddef>
#include <cstdint>

class NUParamList;
class NUString;

// Computes root, data, share, file and page for `programDir` and reads the share-path file
// (without lock file; a missing file changes nothing; an empty "share" entry changes
// nothing). Creates the environment when needed. Returns 0, -10002 (no environment),
// -10102 (the share-path file exists but cannot be read), or a text assignment's failure.
int32_t BuildLayout(const char* programDir);

// The directories, or null without environment.
const char* GetRootDir();
const char* GetDataDir();
const char* GetShareDir();
const char* GetPageDir();
const char* GetFileDir();
const char* GetDocRoot();
// The database directory, set to share + "db/" first when still empty; null without
// environment.
const char* GetDbDir();

// share + "user/" + userId, with a final "/" when `trailingSlash`. Nothing for a null user id
// or output; `out` is cleared without environment.
void GetUserDir(const char* userId, NUString* out, bool trailingSlash);
// data + "user/" + userId, as GetUserDir.
void GetUserDataDir(const char* userId, NUString* out, bool trailingSlash);
// With a user id: GetUserDir(userId) + "/tmp/"; without (null or empty): share + "tmp/". The
// final "/" is left off unless `trailingSlash`. `out` is cleared without environment.
void GetTempDir(const char* userId, NUString* out, bool trailingSlash);
// GetTempDir of the current user, or the shared one when there is no current user.
void GetCurrentTempDir(NUString* out, bool trailingSlash);
// The directory uploads are saved below: share + "tmp/". Cleared without environment.
void GetUploadDir(NUString* out);
// root + "krwmllocal/" + language (null counts as empty). Cleared without environment.
void GetLanguageDir(const char* language, NUString* out);
// page + language + "/" + pageName, the template path of a page. Cleared without environment.
void GetTemplatePath(const char* language, const char* pageName, NUString* out);

// Which database file a table map routes to.
enum class CMSTableMapKind { Common, Private };
// Replaces the entries of `map` by the routing keys of `kind` (those of the two maps below),
// each mapped to `dbName`. Needs no environment. Returns 0 or NU_ERR_NO_MEMORY.
int32_t FillTableMap(NUParamList& map, CMSTableMapKind kind, const char* dbName);

// The common table map, rebuilt on each call: "KRWMLTM_" and "KRWML_TBL00000000001", both
// mapped to "krwmlcom.db". Owned by the environment. Null without environment or when an
// entry cannot be added.
NUParamList* GetCommonTableMap();

// The private table map of `userId` (null or empty: the current user), rebuilt on each call:
// "KRWMLTMPR_", "KRWML_TBL00000000002", "KRWML_TBLATT00000000002", "KRWML_TBL00000000003" and
// "KRWML_TBL00000000004", each mapped to "krwmlpri<id>.db". Owned by the environment. Null
// without environment, without user id, or when an entry cannot be added.
NUParamList* GetPrivateTableMap(const char* userId);

// "krwmlpri<id>.db" for `userId` (null or empty: the current user) into `buffer` (`size`
// bytes). Returns 0, -10012 (no environment), -10011 (no current user), -10001 (null or too
// small buffer).
int32_t GetPrivateDbName(const char* userId, char* buffer, size_t size);
// The database directory + GetPrivateDbName. Same results.
int32_t GetPrivateDbPath(const char* userId, char* buffer, size_t size);
// Removes the temporary files of private-database copies ("krwmlpri<id>.db.XXXXXX") that
// processes killed mid-copy left in the database directory, once nobody has written them for
// `idleSeconds` (PlatformRemoveAbandonedCopies). Returns the number removed, or -1 with errno
// set when the directory cannot be read (EINVAL without environment).
int RemoveAbandonedPrivateDbCopies(int64_t idleSeconds);
// The database directory + "krwmlpri.db", the template of every private database. Returns 0,
// -10012 (no environment), -10001 (null or too small buffer).
int32_t GetPrivateDbTemplatePath(char* buffer, size_t size);
// "krwmlcom.db".
const char* GetCommonDbName();

// Database settings for the connection: retry count and time (5 without environment), busy
// time-out in seconds (-1 without environment), and the effective SQL trace file ("" when
// off, null without environment).
int32_t GetRetryCount();
int32_t GetRetryTime();
int32_t GetDbTimeout();
const char* GetTraceFileName();
