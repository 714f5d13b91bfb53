#include "statement.h"

#include <cstdio>

#include "guards.h"

namespace {

// Binds the literals of a statement: all of them to its shape, the strings
// alone to its text. The bytes are borrowed until the bindings are cleared.
void bindLiterals(sqlite3_stmt *stmt, const std::vector<Literal> &params, bool shape) {
  int n = 0;
  for (const Literal &p : params) {
    if (!shape && p.kind != Literal::kString) continue;
    if (p.kind == Literal::kInteger)
      sqlite3_bind_int64(stmt, ++n, p.integer);
    else
      sqlite3_bind_text(stmt, ++n, p.text.data(), static_cast<int>(p.text.size()), SQLITE_STATIC);
  }
}

// Dropping a table frees its pages in one step of the engine, which the
// progress handler never sees, so a large table would escape the time
// bound: its rows are deleted one by one first, bounded like any DELETE,
// and the table, empty then, is dropped in the same transaction, which a
// statement cut short rolls back.
bool dropTable(sqlite3 *db, const Statement &drop, std::string *error, const StatementBounds &bounds) {
  if (!execAll(db, "BEGIN IMMEDIATE", error)) return false;
  Statement rows;
  rows.sql = "DELETE FROM \"" + drop.table + "\" WHERE 1";
  QueryResult result;
  if (runStatement(db, rows, &result, error, bounds) && execAll(db, drop.sql + "; COMMIT", error)) return true;
  std::string ignored;
  execAll(db, "ROLLBACK", &ignored);
  return false;
}

}  // namespace

bool runStatement(sqlite3 *db, const Statement &statement, QueryResult *result, std::string *error,
                  const StatementBounds &bounds, StatementCache *cache) {
  if (statement.sql.rfind("DROP TABLE ", 0) == 0) {
    result->hasColumns = false;
    result->changes = 0;
    return dropTable(db, statement, error, bounds);
  }
  // A shape the engine refuses is tried as written, so that the refusal
  // quotes the statement's own numbers.
  std::string refused;
  StatementCache::Entry *entry =
      cache && !statement.shape.empty() ? cache->find(db, statement.shape, &refused) : nullptr;
  sqlite3_stmt *stmt = entry ? entry->stmt : nullptr;
  if (!stmt && !prepareOne(db, statement.sql, 0, &stmt, error)) return false;
  bindLiterals(stmt, statement.params, entry != nullptr);
  result->rows.clear();
  StatementWatch watch(db, bounds);
  size_t rowBytes = 0;
  int rc;
  bool sunk = true;
  std::vector<ColumnText> values;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    values.clear();
    for (int i = 0; i < sqlite3_data_count(stmt); i++) {
      rowBytes += 16;
      if (sqlite3_column_type(stmt, i) == SQLITE_NULL) {
        values.push_back({nullptr, 0});
        continue;
      }
      const char *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, i));
      size_t n = static_cast<size_t>(sqlite3_column_bytes(stmt, i));
      values.push_back({text ? text : "", n});
      rowBytes += n;
    }
    if (result->sink) {
      if (!(sunk = result->sink(values.data(), static_cast<int>(values.size()), error))) break;
    } else {
      std::vector<Value> row;
      for (const ColumnText &v : values)
        row.push_back(v.data ? Value(std::string(v.data, v.size)) : std::nullopt);
      result->rows.push_back(std::move(row));
    }
    if (bounds.rowBytes && rowBytes > bounds.rowBytes) break;
  }
  watch.stop();
  if (rc == SQLITE_DONE) {
    result->hasColumns = sqlite3_column_count(stmt) > 0;
    result->changes = result->hasColumns ? 0 : sqlite3_changes(db);
    // Field descriptions are taken again only when the engine prepared the
    // statement anew (the schema changed).
    int prepared = sqlite3_stmt_status(stmt, SQLITE_STMTSTATUS_REPREPARE, 0);
    if (!entry) {
      columnFields(db, stmt, &result->fields);
    } else {
      if (entry->prepared != prepared) columnFields(db, stmt, &entry->fields);
      entry->prepared = prepared;
      result->fields = entry->fields;
    }
  } else {
    if (!sunk) {
      // *error is the sink's.
    } else if (rc == SQLITE_ROW) {
      char bound[64];
      snprintf(bound, sizeof bound, "%zu bytes", bounds.rowBytes);
      *error = std::string("Answer too large (more than ") + bound + ")";
    } else if (rc == SQLITE_INTERRUPT) {
      *error = watch.overrun();
    } else {
      *error = sqlite3_errmsg(db);
    }
    result->rows.clear();
  }
  if (entry) {
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
  } else {
    sqlite3_finalize(stmt);
  }
  if (rc != SQLITE_DONE) return false;
  // A new table gets its guards at once.
  if (statement.sql.rfind("CREATE TABLE ", 0) == 0) return guardTable(db, statement.table, error);
  return true;
}

bool execAll(sqlite3 *db, const std::string &sql, std::string *error) {
  char *message = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return true;
  *error = message ? message : sqlite3_errmsg(db);
  sqlite3_free(message);
  return false;
}
