#pragma once
// The server-side copy of the private-database template into a new user's store, the server's
// counterpart of copying the template file.

// One statement, run inside the request's transaction after
//   SELECT set_config('krwml.copy_source', <template schema>, true),
//          set_config('krwml.copy_target', <new schema>, true)
// It creates the target schema with everything the template holds: each table with its
// columns, defaults and checks, then its rows; then the template's keys, indexes, foreign keys,
// trigger functions and triggers under their own names, rewritten to name the target's tables.
// A template without tables fails with SQLSTATE 3F000. The session's search path is left
// changed.
extern const char kPgCopyStoreSql[];
