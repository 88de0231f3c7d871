#pragma once
// Resets every piece of process-wide state of the modules up to cmsbase to its start value:
// the global environment (with the trail and the current user), the card definitions, the
// current log file and the numbered log files, the last error code, the platform layer's
// last error, and the CGI library's response output state (the response's bytes are flushed
// to where the request is bound first). Tests call it between cases; a persistent mode can call it
// between requests. Deletes nothing on disk.
void ResetProcessState();
