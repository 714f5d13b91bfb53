// The system's own tables: the schema (schema.sql, compiled in) that
// --init creates, and the bringing of a database made by an older schema
// up to it.
#pragma once

#include <sqlite3.h>

#include <string>

// The schema text in the server's dialect: '#' lines are comments, ';' ends
// a statement.
extern const char kSchemaText[];

// Creates the system's tables and their indexes on db. false with *error
// set at the first statement that fails (those before it stay done).
bool runSchema(sqlite3 *db, std::string *error);
// Widens the system's tables of database name (for messages) to the
// current widths: a table with a char column narrower than the schema's is
// copied into a new one made from the schema, with its indexes, in one
// transaction, and said on standard error. A table whose columns differ
// otherwise is left alone. false with *error set when a copy failed (it is
// rolled back) or the schema cannot be read.
bool upgradeWidths(sqlite3 *db, const std::string &name, std::string *error);
