// Running one translated statement (see dialect.h) on a connection: its
// rows, to a sink as they are read or kept in a result, its bounds, and the
// guards a new table gets.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bounds.h"
#include "catalog.h"
#include "dialect.h"
#include "statement_cache.h"

// A column value: the bytes as text, or nothing for SQL NULL.
typedef std::optional<std::string> Value;

// One value of a row as the engine holds it: data is null for SQL NULL.
// Valid only during the call that gets it.
struct ColumnText {
  const char *data;
  size_t size;
};

// Takes the rows of a statement as they are read, instead of QueryResult's
// rows: the values of one row; false, with *error set, stops the statement.
typedef std::function<bool(const ColumnText *values, int count, std::string *error)> RowSink;

struct QueryResult {
  bool hasColumns = false;                // a statement that yields rows
  RowSink sink;                           // when set, the rows go to it
  std::vector<std::vector<Value>> rows;
  std::vector<FieldInfo> fields;          // one per column
  int changes = 0;                        // rows changed by a statement without columns
};

// Runs one translated statement, by its shape from cache when one is given
// (cache must be db's own). false with *error set (the engine's text, or
// the bound it crossed: "Statement took too long", "Answer too large") when
// it fails; a failed statement changes nothing. A CREATE TABLE gives the
// new table its guards (see guards.h); DROP TABLE deletes the rows first,
// so that it is bounded like any DELETE.
bool runStatement(sqlite3 *db, const Statement &statement, QueryResult *result, std::string *error,
                  const StatementBounds &bounds = {}, StatementCache *cache = nullptr);
// Runs the SQLite statements of sql, unbounded, as written: for the
// server's own texts, never a client's. false with *error set at the first
// that fails (those before it stay done).
bool execAll(sqlite3 *db, const std::string &sql, std::string *error);
