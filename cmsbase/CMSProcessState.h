#pragma once
// Resets every piece of process-wide state of the modules up to cmsbase to its start value:
// the global environment (with the trail and the current user), the card definitions, the
// current log file and the numbered log files, the last error code, and the CGI library's
// response output state. Tests call it between cases; a persistent mode can call it between
// requests. Deletes nothing on disk.
void ResetProcessState();
