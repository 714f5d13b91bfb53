// What a database says about its tables: the names of its tables and the
// field descriptions of their columns, as the wire protocol hands them out.
//
// Type codes in field descriptions, part of the wire format: 1 int (length
// 4), 2 char (its declared length), 3 real (length 8). The declared type of
// a column gives both: "CHAR(300)" is char of 300 bytes, anything beginning
// with INT an int, with REAL a real.
#pragma once

#include <sqlite3.h>

#include <string>
#include <vector>

constexpr int kTypeInt = 1;
constexpr int kTypeChar = 2;
constexpr int kTypeReal = 3;

struct FieldInfo {
  std::string table;
  std::string name;
  int type = kTypeChar;
  int length = 0;
  bool notNull = false;
  bool primaryKey = false;
};

// The names of the tables of a database, sorted; the engine's own
// (sqlite_*) left out. false with *error set when the engine fails.
bool tableNames(sqlite3 *db, std::vector<std::string> *names, std::string *error);
// The field descriptions of a table; false with *error set ("Unknown
// table") when the name is no identifier or names no table.
bool tableFields(sqlite3 *db, const std::string &table, std::vector<FieldInfo> *fields, std::string *error);
// Replaces *fields with the descriptions of the columns of a prepared
// statement: a column taken straight from a table has that table's name,
// type, NOT NULL and key; any other has its declared type or none (char).
void columnFields(sqlite3 *db, sqlite3_stmt *stmt, std::vector<FieldInfo> *fields);
// text with ASCII letters in lower case: table and column names compare
// without case, as the engine compares them.
std::string lowerCase(std::string text);
