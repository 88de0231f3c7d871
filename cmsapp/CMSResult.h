#pragma once
// The result codes of the suite, every one by name. Operations return a signed 32-bit
// result: 0 success, 1 "handled" (lifecycle) or "found" (lookups), a count where a count is
// asked for, a negative code for a failure. The decimal values are part of the suite's
// interface: the "message" files of each language are keyed by them and the XML result
// document carries them, so they never change.
//
// The header holds constants only, so every layer may include it without depending on the
// application library.
#include <cstdint>

// ---- Lifecycle and lookups ----
constexpr int32_t CMS_OK = 0;
constexpr int32_t CMS_HANDLED = 1;  // lifecycle: stop, success; never reaches the client
constexpr int32_t CMS_FOUND = 1;    // list lookups: an entry was found

// ---- Application framework: -10001 ... -10302 ----
constexpr int32_t CMS_ERR_NULL_ARGUMENT = -10001;      // required argument null or empty
constexpr int32_t CMS_ERR_NO_MEMORY = -10002;          // allocation failed; no global environment
constexpr int32_t CMS_ERR_SESSION_DIRS = -10003;       // session directories cannot be created
constexpr int32_t CMS_ERR_SESSION_LOCK = -10004;       // session lock file cannot be created
constexpr int32_t CMS_ERR_TEMPLATE_COPY = -10005;      // private-database template cannot be copied
constexpr int32_t CMS_ERR_EMPTY_COOKIE = -10010;       // session cookie value empty
constexpr int32_t CMS_ERR_NO_SESSION = -10011;         // no valid session / no current user
constexpr int32_t CMS_ERR_NOT_READY = -10012;          // no environment / empty file name / table not ready
constexpr int32_t CMS_ERR_MAIL_SPACE = -10013;         // mail address has a space after its first char
constexpr int32_t CMS_ERR_LOGIN_CHAR = -10014;         // login name has a character outside the set
constexpr int32_t CMS_ERR_LOGIN_TOO_LONG = -10015;     // login placeholder would be 1024 chars or more
constexpr int32_t CMS_ERR_USER_LOOKUP = -10021;        // user lookup or metadata load failed
constexpr int32_t CMS_ERR_DB_OPEN = -10022;            // database open or private attach failed
constexpr int32_t CMS_ERR_COMMIT = -10024;             // commit or rollback failed
constexpr int32_t CMS_ERR_CARDDB = -10028;             // card definitions cannot be read
constexpr int32_t CMS_ERR_PRIVATE_DB_CREATE = -10029;  // private database cannot be created
constexpr int32_t CMS_ERR_CONFIG_STORE = -10032;       // configuration entry cannot be stored
constexpr int32_t CMS_ERR_LOGIN_USED = -10053;         // login already used (as last error code)
constexpr int32_t CMS_ERR_PRIVATE_DB_REMOVE = -10055;  // private database file cannot be removed
constexpr int32_t CMS_ERR_LANGUAGE = -10100;           // no acceptable language code
constexpr int32_t CMS_ERR_ACCEPT_LANGUAGE = -10101;    // browser's language list refused
constexpr int32_t CMS_ERR_SHAREPATH = -10102;          // share-path file exists but unreadable
constexpr int32_t CMS_ERR_NOT_IMPLEMENTED = -10110;    // command not implemented by the program
constexpr int32_t CMS_ERR_INPUT_EARLY_END = -10111;    // body ended before CONTENT_LENGTH bytes
constexpr int32_t CMS_ERR_INPUT_NO_LENGTH = -10112;    // URL-encoded POST without usable length
constexpr int32_t CMS_ERR_INPUT_READ = -10113;         // read error on the body
constexpr int32_t CMS_ERR_INPUT_SHORT = -10114;        // short body cannot be read completely
constexpr int32_t CMS_ERR_INPUT_MULTIPART = -10115;    // multipart body cannot be parsed
constexpr int32_t CMS_ERR_INPUT_OTHER = -10116;        // any other input failure
constexpr int32_t CMS_ERR_INPUT_ANALYSE = -10117;      // session cookie or command analysis failed
constexpr int32_t CMS_ERR_MAIL_8BIT = -10301;          // mail address has a byte of 128 or more
constexpr int32_t CMS_ERR_MAIL_CHAR = -10302;          // mail address has a forbidden character

// ---- Page output: -20002 ... -20023 ----
constexpr int32_t CMS_ERR_PAGE_CONVERTER = -20002;  // converter not created / hidden value not escaped
constexpr int32_t CMS_ERR_PAGE_NOT_READY = -20010;  // page without converter or application
constexpr int32_t CMS_ERR_PAGE_RENDER = -20023;     // template section, variable or rendering failed

// ---- Data access: -1001 ... -1501 ----
constexpr int32_t DB_ERR_OPEN = -1001;             // database file cannot be opened
constexpr int32_t DB_ERR_CLOSE = -1003;            // close or statement finish failed
constexpr int32_t DB_ERR_COMMIT = -1004;           // commit failed, or nothing attached
constexpr int32_t DB_ERR_ROLLBACK = -1005;         // rollback failed, or nothing attached
constexpr int32_t DB_ERR_STATEMENT = -1006;        // statement failed (other), or bind failed
constexpr int32_t DB_ERR_COLUMN_NAME = -1007;      // column name index out of range or no name
constexpr int32_t DB_ERR_COLUMN_VALUE = -1008;     // column value unusable, or the step failed
constexpr int32_t DB_ERR_FOREIGN_KEY = -1009;      // foreign-key violation
constexpr int32_t DB_ERR_BUSY = -1010;             // file busy or locked after the time-out
constexpr int32_t DB_ERR_CONSTRAINT = -1012;       // uniqueness or other constraint violation
constexpr int32_t DB_ERR_NO_FROM = -1016;          // SELECT without FROM
constexpr int32_t DB_ERR_BEGIN = -1019;            // starting a transaction failed (not busy)
constexpr int32_t DB_ERR_RECORD_SIZE = -1020;      // size of a record's files unavailable
constexpr int32_t DB_ERR_RECORD_COPY = -1023;      // copying a record's files failed
constexpr int32_t DB_ERR_NO_ATTACHED = -1030;      // no attached file matches the statement
constexpr int32_t DB_ERR_TWO_FILES = -1031;        // statement names tables of two files
constexpr int32_t DB_ERR_FILE_MISSING = -1033;     // required database file missing or empty
constexpr int32_t DB_ERR_ARGUMENT = -1099;         // required argument missing or invalid
constexpr int32_t DB_ERR_NO_COLUMN = -1100;        // column name not in the row set
constexpr int32_t DB_ERR_NOT_READY = -1101;        // no routing list, file, statement or table
constexpr int32_t DB_ERR_NO_MEMORY = -1102;        // out of memory or list failure
constexpr int32_t DB_ERR_ID_TOO_LONG = -1103;      // allocated ID longer than 12 characters
constexpr int32_t DB_ERR_NO_ROW = -1106;           // no row matches
constexpr int32_t DB_ERR_ROW_RANGE = -1107;        // row number outside the row set
constexpr int32_t DB_ERR_VALUE_TOO_LONG = -1108;   // value too long
constexpr int32_t DB_ERR_VALUE_QUOTE = -1109;      // value contains a quote character
constexpr int32_t DB_ERR_UPDATE_NO_ROW = -1110;    // UPDATE changed no row
constexpr int32_t DB_ERR_VIEW_UNDEFINED = -1500;   // view not defined
constexpr int32_t DB_ERR_VIEW_NO_SQL = -1501;      // view has no SQL text

// ---- Foundation and library: -1 ... -99 (meaning depends on the layer) ----
// Parameter list, text and date values.
constexpr int32_t NU_ERR_LIST_NO_ITEMS = -1;     // parameter list: item array missing
constexpr int32_t NU_ERR_DATE_REFUSED = -1;      // date checks: refused
constexpr int32_t NU_ERR_BAD_ARGUMENT = -2;      // parameter list: bad argument
constexpr int32_t NU_ERR_NO_MEMORY = -3;         // out of memory
constexpr int32_t NU_ERR_NO_ENTRY = -4;          // parameter list: no such entry
constexpr int32_t NU_ERR_TOO_LONG = -30;         // text value too long
constexpr int32_t NU_ERR_INVALID_DIGITS = -31;   // not an integer
constexpr int32_t NU_ERR_INVALID_TEXT = -32;     // date text not digits
constexpr int32_t NU_ERR_INVALID_DATE = -33;     // digits but not a valid date
constexpr int32_t NU_ERR_NULL = -99;             // date arithmetic or log registry: null argument
constexpr int32_t NU_ERR_LOG_NO_MEMORY = -10;    // log registry: out of memory
// File utilities.
constexpr int32_t NU_ERR_FILE = -1;              // failure, cause in errno
// NUFileIO.
constexpr int32_t NU_ERR_FILEIO_NULL = -2;         // null object
constexpr int32_t NU_ERR_FILEIO_OPEN = -10;        // file cannot be opened or created
constexpr int32_t NU_ERR_FILEIO_WRITE = -12;       // write error
constexpr int32_t NU_ERR_FILEIO_RENAME = -13;      // rename failed
constexpr int32_t NU_ERR_FILEIO_READ_LOCK = -14;   // read lock failed
constexpr int32_t NU_ERR_FILEIO_WRITE_LOCK = -15;  // write lock failed
constexpr int32_t NU_ERR_FILEIO_MISSING = -16;     // file, lock file or directory missing
constexpr int32_t NU_ERR_FILEIO_LOCKED = -17;      // lock held elsewhere after all attempts
// I/O objects.
constexpr int32_t IO_ERR_NULL_NAME = -2;       // null name, or path too long
constexpr int32_t IO_ERR_NO_MEMORY = -3;       // out of memory
constexpr int32_t IO_ERR_NO_ENTRY = -4;        // append with no entry
constexpr int32_t IO_ERR_NO_PATH = -11;        // object without path
constexpr int32_t IO_ERR_NOT_FOUND = -20;      // entry or index not found
// CGI input parser.
constexpr int32_t CGI_ERR_MEMORY = -1;          // memory
constexpr int32_t CGI_ERR_EARLY_END = -2;       // body ended early
constexpr int32_t CGI_ERR_BAD_LENGTH = -3;      // unusable CONTENT_LENGTH
constexpr int32_t CGI_ERR_READ = -4;            // read error
constexpr int32_t CGI_ERR_SHORT_READ = -5;      // short read of a small body
constexpr int32_t CGI_ERR_MULTIPART = -10;      // multipart failure
// Template engine.
constexpr int32_t CGI_ERR_TEMPLATE_OPEN = -1;   // template file cannot be opened
constexpr int32_t CGI_ERR_TEMPLATE_MEMORY = -3; // memory exhausted rewriting select options
constexpr int32_t CGI_ERR_MARKER = -10;         // a marker cannot be handled
// XML writer.
constexpr int32_t XML_ERR_NO_MEMORY = -3;        // out of memory
constexpr int32_t XML_ERR_ATTR_AFTER_ENTRY = -8; // attribute after entries
constexpr int32_t XML_ERR_NO_STATUS = -9;        // status text missing
// HTML converter.
constexpr int32_t HTML_ERR_ARGUMENT = -50;       // bad argument
constexpr int32_t HTML_ERR_NO_MEMORY = -51;      // memory
constexpr int32_t HTML_ERR_NO_TEMPLATE = -52;    // no template
constexpr int32_t HTML_ERR_OPEN = -53;           // template cannot be opened
constexpr int32_t HTML_ERR_READ = -54;           // read error
constexpr int32_t HTML_ERR_TOO_LARGE = -55;      // template too large
