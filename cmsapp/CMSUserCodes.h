#pragma once
// The result codes that can reach a user through the error output (message page or XML
// result document): every code of the application framework and page output, the data-access
// codes (a data-access failure may be reported as the process-wide last error code), and the
// settings-file and text codes that Initialize passes on unchanged when the configuration or a
// catalogue file cannot be read. Each language's "message" file has a line for each of them.
#include <cstdint>

#include "cmsapp/CMSResult.h"

inline constexpr int32_t kCodesReachingUser[] = {
    // Settings files and texts, passed on by Initialize and LoadEnvironment.
    NU_ERR_FILEIO_NULL, NU_ERR_NO_MEMORY, NU_ERR_FILEIO_OPEN, NU_ERR_FILEIO_WRITE,
    NU_ERR_FILEIO_RENAME, NU_ERR_FILEIO_READ_LOCK, NU_ERR_FILEIO_WRITE_LOCK,
    NU_ERR_FILEIO_MISSING, NU_ERR_FILEIO_LOCKED, NU_ERR_TOO_LONG,
    // Data access.
    DB_ERR_OPEN, DB_ERR_CLOSE, DB_ERR_COMMIT, DB_ERR_ROLLBACK, DB_ERR_STATEMENT,
    DB_ERR_COLUMN_NAME, DB_ERR_COLUMN_VALUE, DB_ERR_FOREIGN_KEY, DB_ERR_BUSY,
    DB_ERR_CONSTRAINT, DB_ERR_NO_FROM, DB_ERR_BEGIN, DB_ERR_RECORD_SIZE, DB_ERR_RECORD_COPY,
    DB_ERR_NO_ATTACHED, DB_ERR_TWO_FILES, DB_ERR_FILE_MISSING, DB_ERR_ARGUMENT,
    DB_ERR_NO_COLUMN, DB_ERR_NOT_READY, DB_ERR_NO_MEMORY, DB_ERR_ID_TOO_LONG, DB_ERR_NO_ROW,
    DB_ERR_ROW_RANGE, DB_ERR_VALUE_TOO_LONG, DB_ERR_VALUE_QUOTE, DB_ERR_UPDATE_NO_ROW,
    DB_ERR_VIEW_UNDEFINED, DB_ERR_VIEW_NO_SQL,
    // Application framework.
    CMS_ERR_NULL_ARGUMENT, CMS_ERR_NO_MEMORY, CMS_ERR_SESSION_DIRS, CMS_ERR_SESSION_LOCK,
    CMS_ERR_TEMPLATE_COPY, CMS_ERR_EMPTY_COOKIE, CMS_ERR_NO_SESSION, CMS_ERR_NOT_READY,
    CMS_ERR_MAIL_SPACE, CMS_ERR_LOGIN_CHAR, CMS_ERR_LOGIN_TOO_LONG, CMS_ERR_USER_LOOKUP,
    CMS_ERR_DB_OPEN, CMS_ERR_COMMIT, CMS_ERR_CARDDB, CMS_ERR_PRIVATE_DB_CREATE,
    CMS_ERR_CONFIG_STORE, CMS_ERR_LOGIN_USED, CMS_ERR_PRIVATE_DB_REMOVE, CMS_ERR_LANGUAGE,
    CMS_ERR_ACCEPT_LANGUAGE, CMS_ERR_SHAREPATH, CMS_ERR_NOT_IMPLEMENTED,
    CMS_ERR_INPUT_EARLY_END, CMS_ERR_INPUT_NO_LENGTH, CMS_ERR_INPUT_READ, CMS_ERR_INPUT_SHORT,
    CMS_ERR_INPUT_MULTIPART, CMS_ERR_INPUT_OTHER, CMS_ERR_INPUT_ANALYSE, CMS_ERR_MAIL_8BIT,
    CMS_ERR_MAIL_CHAR,
    // Page output.
    CMS_ERR_PAGE_CONVERTER, CMS_ERR_PAGE_NOT_READY, CMS_ERR_PAGE_RENDER,
};
