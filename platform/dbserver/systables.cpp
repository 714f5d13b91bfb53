/*
 * Splits the compiled-in schema text into translated statements, runs them to create the system
 * tables, and widens the tables of an older database by comparing each one's fields with those of
 * a scratch in-memory database built from the same schema. Each call re-reads and re-translates
 * the schema text.
 */
#include "systables.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "catalog.h"
#include "statement.h"

namespace {

// The statements of the schema text, translated: '#' lines are comments,
// ';' ends a statement.
bool schemaStatements(std::vector<Statement> *out, std::string *error) {
  std::string text, line;
  for (const char *p = kSchemaText; *p;) {
    const char *end = strchr(p, '\n');
    size_t n = end ? static_cast<size_t>(end - p) : strlen(p);
    line.assign(p, n);
    p += n + (end ? 1 : 0);
    // Only a line whose first non-blank character is '#' is dropped; a '#' later in a line stays.
    if (line.find_first_not_of(" \t") != std::string::npos && line[line.find_first_not_of(" \t")] == '#')
      continue;
    text += line + "\n";
  }
  size_t start = 0;
  for (;;) {
    size_t semicolon = text.find(';', start);
    // The piece after the last ';' runs to the end of the text; blank pieces, such as a trailing
    // newline, are skipped.
    std::string piece = text.substr(start, semicolon == std::string::npos ? std::string::npos : semicolon - start);
    if (piece.find_first_not_of(" \t\n") != std::string::npos) {
      out->emplace_back();
      if (!translateStatement(piece, &out->back(), error)) return false;
    }
    if (semicolon == std::string::npos) return true;
    start = semicolon + 1;
  }
}

}  // namespace

bool runSchema(sqlite3 *db, std::string *error) {
  std::vector<Statement> schema;
  if (!schemaStatements(&schema, error)) return false;
  for (const Statement &statement : schema) {
    QueryResult result;
    if (!runStatement(db, statement, &result, error)) return false;
  }
  return true;
}

bool upgradeWidths(sqlite3 *db, const std::string &name, std::string *error) {
  std::vector<Statement> schema;
  if (!schemaStatements(&schema, error)) return false;
  sqlite3 *current = nullptr;
  // When runSchema fails, *error is already set; only a failed open leaves it empty.
  if (sqlite3_open(":memory:", &current) != SQLITE_OK || !runSchema(current, error)) {
    if (error->empty()) *error = "cannot read the schema";
    sqlite3_close(current);
    return false;
  }
  bool ok = true;
  for (const Statement &create : schema) {
    std::vector<FieldInfo> have, want;
    std::string absent;
    // Skips statements other than CREATE TABLE and tables this database lacks; that lookup's error
    // is discarded.
    if (create.sql.rfind("CREATE TABLE ", 0) != 0 || !tableFields(db, create.table, &have, &absent) ||
        !tableFields(current, create.table, &want, error))
      continue;
    // Alike needs the same names and types in the same order; e.g. a char(20) column where the
    // schema has char(40) makes it narrower.
    bool alike = have.size() == want.size(), narrower = false;
    for (size_t i = 0; alike && i < have.size(); i++) {
      alike = have[i].name == want[i].name && have[i].type == want[i].type;
      narrower |= have[i].type == kTypeChar && have[i].length < want[i].length;
    }
    if (!alike || !narrower) continue;
    // Rows are copied by position with SELECT *, which the alike check makes line up.
    std::string old = "\"" + create.table + "_narrow\"";
    std::string sql = "BEGIN IMMEDIATE; ALTER TABLE \"" + create.table + "\" RENAME TO " + old + "; " + create.sql +
                      "; INSERT INTO \"" + create.table + "\" SELECT * FROM " + old + "; DROP TABLE " + old + "; ";
    // Dropping the renamed table also dropped the indexes it carried, so this table's schema
    // indexes are made again.
    for (const Statement &index : schema)
      if (index.sql.rfind("CREATE INDEX ", 0) == 0 && index.table == create.table) sql += index.sql + "; ";
    // execAll stops at the first failure and leaves the transaction open, so ROLLBACK undoes the
    // partial copy, and no later table is tried.
    if (!execAll(db, sql + "COMMIT", error)) {
      std::string ignored;
      execAll(db, "ROLLBACK", &ignored);
      *error = "Cannot widen table \"" + create.table + "\" of \"" + name + "\": " + *error;
      ok = false;
      break;
    }
    fprintf(stderr, "dbserver: %s: table %s brought up to the current widths\n", name.c_str(),
            create.table.c_str());
  }
  sqlite3_close(current);
  return ok;
}
