#pragma once
// Process-wide log files: the current log file and the numbered log files.
//
// Each line is written with one open-append-close cycle (time stamp, then message), so
// concurrent processes of the suite may share a log file. Files are created with mode 0600.
// Logging never fails its caller: a file that cannot be opened is skipped silently.
#include <cstddef>
#include <cstdint>

// Makes `path` the current log file; a null or empty path switches logging off. When
// `previous` is given (a buffer of `previousSize` bytes, normally 512) the path that was
// current before the call ("" when off) is copied into it first. Paths are cut at 511 bytes.
void SetLogFile(const char* path, char* previous = nullptr, size_t previousSize = 0);

// Appends "YYYY/MM/DD hh:mm:ss " and the formatted message (cut at 8191 bytes, line feeds
// written as CR LF) to the current log file; nothing when logging is off.
void WriteLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Sets the path of log id `id`, adding the entry when the id is new (paths cut at 511 bytes).
// Returns 0, -99 for a null path, -10 when memory runs out.
int32_t RegisterLogFile(const char* path, int32_t id);

// Forgets every registered id. Returns 0.
int32_t ClearLogFiles();

// Like WriteLog, to the file registered under `id`; nothing when the id is not registered or
// its path is empty. Id 1 is the per-user lock log.
void WriteLogTo(int32_t id, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Switches the current log file off and forgets every registered id: the start state of a
// process (between tests or requests).
void ResetLogState();
