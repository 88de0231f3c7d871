#pragma once
// The process-wide card definitions: one I/O object loaded from the file "carddb" of a
// language directory at start-up and kept until FreeCardDb.
#include <cstdint>

class CMSioObj;

// Releases the object loaded before (if any), makes a new one for "<directory>/carddb" and
// reads it without lock file. The object stays loaded, also after a failed read. Returns 0,
// -1102 (the object cannot be made or its path is too long), or the read's failure (-16 when
// the file is missing, -10 when it cannot be opened).
int32_t LoadCardDb(const char* directory);

// Destroys the loaded object (nothing when none).
void FreeCardDb();

// The loaded object (owned here; valid until the next LoadCardDb or FreeCardDb), or null.
CMSioObj* GetCardDb();
