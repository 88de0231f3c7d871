#pragma once
// Free functions of the global environment (CMSioObjApp): its life, the current language,
// the message catalogue, the current user and the current password.
//
// The environment is created on first use by the functions that need it (they return -10002
// when it cannot be created) and deleted by DeleteEnvironment; functions that only read give
// a neutral value (null) when it does not exist. One process, one thread: nothing locks.
#include <cstdint>

class CMSCurrentUser;
class CMSioObjApp;

// The environment, or null when none exists. Never creates it.
CMSioObjApp* GetEnvironment();

// The environment, created when none exists yet; null only when it cannot be created.
CMSioObjApp* CreateEnvironment();

// Destroys the environment (current user, catalogue, trail, numbered log files) and forgets
// it. Nothing without an environment.
void DeleteEnvironment();

// The current language, or null without environment or when empty.
const char* GetLanguage();

// Sets the current language (creating the environment). Null or empty sets "ja"; a code
// with "," sets the part before the first "," and a code without "," sets itself, in both
// cases only when shorter than 6 characters. Because the language names a directory, a code
// holding "/", "\" or "." is refused as well. Returns 0, -10002, -10100 (refused; language
// unchanged) or the text assignment's failure.
int32_t SetLanguage(const char* code);

// Reads catalogue file `fileName` of the language directory into the one message catalogue
// (made on first use with the directory of the then current language), without lock file.
// Entries of every loaded file accumulate. A missing file (-16) counts as success and leaves
// the catalogue as it was. Returns 0, -10002, -10001 (null name) or the read's failure.
int32_t LoadLocalFile(const char* fileName);

// The value of the first catalogue entry named exactly `key` (owned by the catalogue), or
// null without environment, catalogue or entry.
const char* GetLocalText(const char* key);

// Makes `user` the current user, taking ownership (null clears it) and deleting the previous
// one. When the locklog setting is non-empty, forgets every numbered log file and, when the
// new user has an id, registers log id 1 as locklog + id + ".txt". Returns 0, or -10002 (the
// user object is then deleted).
int32_t SetCurrentUser(CMSCurrentUser* user);

// Points `*user` at the current user (still owned by the environment). Returns 0, -10001 for
// a null output, -10011 without environment or current user.
int32_t GetCurrentUser(CMSCurrentUser** user);

// Points `*id` at the current user's id: the value at position 0 of row 1 of the user record
// (owned by the record). Returns 0, or -10011 without environment, current user or a
// non-empty id (also for a null output).
int32_t GetCurrentUserId(const char** id);

// Unscrambles `scrambled` (its first 767 characters; CMSScramble.h) and stores the result (at
// most 255 bytes) as the current password; null or empty stores the empty password. Returns 0,
// -10002, -10001 (not a scrambled text: the password is then left empty) or the text
// assignment's failure.
int32_t SetCurrentPassword(const char* scrambled);

// The current (plain) password; null without environment.
const char* GetCurrentPassword();
