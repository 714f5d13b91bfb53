/*
 * Describes a database's tables and a prepared statement's columns as field descriptions. Table
 * names and table_info are read by running SQL through runStatement, while statement columns come
 * from the engine's column metadata. Both paths hand the declared type to typeFromDeclared, which
 * sets the type code and length from its prefix.
 */
#include "catalog.h"

#include <cctype>
#include <cstdlib>

#include "statement.h"

namespace {

// Type code and length of a declared column type ("CHAR(300)", "INT", "REAL").
void typeFromDeclared(const char *declared, FieldInfo *field) {
  std::string d = declared ? declared : "";
  for (char &c : d) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  // rfind at position 0 tests the prefix only: "INTEGER" is an int, but "BIGINT" falls through to
  // char.
  if (d.rfind("INT", 0) == 0) {
    field->type = kTypeInt;
    field->length = 4;
  } else if (d.rfind("REAL", 0) == 0) {
    field->type = kTypeReal;
    field->length = 8;
  } else {
    field->type = kTypeChar;
    size_t open = d.find('(');
    // The length is the number after the first '(': "VARCHAR(40)" gives 40, while "TEXT" or a
    // missing type gives 0.
    field->length = open == std::string::npos ? 0 : static_cast<int>(strtol(d.c_str() + open + 1, nullptr, 10));
  }
}

}  // namespace

// The field descriptions of the columns of a prepared statement.
void columnFields(sqlite3 *db, sqlite3_stmt *stmt, std::vector<FieldInfo> *fields) {
  fields->clear();
  for (int i = 0; i < sqlite3_column_count(stmt); i++) {
    FieldInfo field;
    const char *table = sqlite3_column_table_name(stmt, i);
    const char *origin = sqlite3_column_origin_name(stmt, i);
    field.name = origin ? origin : sqlite3_column_name(stmt, i);
    const char *declared = sqlite3_column_decltype(stmt, i);
    if (table && origin) {
      field.table = table;
      int notNull = 0, primaryKey = 0;
      const char *type = nullptr;
      if (sqlite3_table_column_metadata(db, nullptr, table, origin, &type, nullptr, &notNull, &primaryKey,
                                        nullptr) == SQLITE_OK) {
        // The table's declaration replaces the statement's. When the lookup fails, the statement's
        // declared type stays.
        declared = type;
        field.notNull = notNull != 0;
        field.primaryKey = primaryKey != 0;
      }
    }
    typeFromDeclared(declared, &field);
    fields->push_back(field);
  }
}

bool tableNames(sqlite3 *db, std::vector<std::string> *names, std::string *error) {
  Statement statement;
  // '_' is escaped in the pattern, so only names beginning with "sqlite_" itself are left out.
  statement.sql = "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY name";
  QueryResult result;
  if (!runStatement(db, statement, &result, error)) return false;
  names->clear();
  for (const auto &row : result.rows)
    if (row[0]) names->push_back(*row[0]);
  return true;
}

bool tableFields(sqlite3 *db, const std::string &table, std::vector<FieldInfo> *fields, std::string *error) {
  fields->clear();
  if (!isIdentifier(table)) {
    *error = "Unknown table \"" + table.substr(0, 64) + "\"";
    return false;
  }
  // table_info: cid, name, type, notnull, dflt_value, pk
  Statement statement;
  statement.sql = "PRAGMA table_info(\"" + table + "\")";
  QueryResult result;
  if (!runStatement(db, statement, &result, error)) return false;
  // table_info gives no rows for a table that does not exist rather than failing, so an empty
  // result means an unknown table.
  if (result.rows.empty()) {
    *error = "Unknown table \"" + table + "\"";
    return false;
  }
  for (const auto &row : result.rows) {
    FieldInfo field;
    field.table = table;
    field.name = row[1].value_or("");
    typeFromDeclared(row[2] ? row[2]->c_str() : nullptr, &field);
    field.notNull = row[3].value_or("0") != "0";
    field.primaryKey = row[5].value_or("0") != "0";
    fields->push_back(field);
  }
  return true;
}


std::string lowerCase(std::string text) {
  for (char &c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return text;
}
