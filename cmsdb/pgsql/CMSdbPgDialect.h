#pragma once
// What differs between the statements and results of SQLite and of a PostgreSQL server, kept in
// one place for CMSdbPgsql. The table classes write their statements once, for SQLite; each
// function here adapts one difference.
#include <cstddef>
#include <cstdint>
#include <string>

// The parameter marker: SQLite numbers a "?", the server wants "$1". Gives `sql` with its first
// "?" outside quoted literals and quoted names replaced by "$1"; *marked tells whether there
// was one (the statement then needs one parameter value, NULL when the caller gave none, as
// SQLite binds NULL to an unbound marker).
std::string PgAdaptPlaceholder(const char* sql, bool* marked);

// Ordering a count: SQLite runs "SELECT COUNT(*) FROM T ... ORDER BY C" (one row, the order has
// nothing to sort), the server refuses C as neither grouped nor aggregated. Cuts from `sql`, a
// statement starting "SELECT COUNT(*)" without GROUP BY, its ORDER BY outside quotes and
// parentheses, to the end; other statements stay as they are.
void PgDropCountOrder(std::string& sql);

// The server folds unquoted names to lower case; the statements and the schema spell them in
// upper case and callers look result columns up by those names. Upper-cases ASCII letters of
// `name` in place.
void PgUpperCaseName(char* name);

// The server reports failures by a five-character SQLSTATE. Its number for ErrorCode: the
// state read as a base-36 number ("23505" and "40P01" each give one distinct value); 0 for a
// missing or malformed state.
int32_t PgStateNumber(const char* sqlstate);

// The result code of a failed statement by its SQLSTATE (and message, for foreign-key refusals
// raised by triggers): foreign key DB_ERR_FOREIGN_KEY; other integrity constraints
// DB_ERR_CONSTRAINT; lock wait expired, deadlock, serialization failure DB_ERR_BUSY; the rest
// DB_ERR_STATEMENT.
int32_t PgClassifyState(const char* sqlstate, const char* message);

// SQLite trims text values but gives numbers as they are; the server gives every value as text.
// True for the type oids of numbers and booleans, whose values must stay untrimmed.
bool PgIsNumberType(uint32_t typeOid);

// Name of the schema that holds a store: the database file name without ".db" ("krwmlcom.db"
// is the schema "krwmlcom"). Empty when the name is not made of letters, digits and "_" only,
// so it can be written as a quoted name without escaping.
std::string PgSchemaOfStore(const std::string& storeName);
// `schema` as a quoted name: "krwmlpriU1" keeps its case.
std::string PgQuotedName(const std::string& schema);
