// The prepared statements of one connection, kept by their shape (see
// Statement in dialect.h), so a statement that differs from an earlier one
// only in its literals is not compiled again.
#pragma once

#include <sqlite3.h>

#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "catalog.h"

// At most kCapacity statements, the least recently used going first. A kept
// statement is reset after each use, so between statements it holds no lock
// and no snapshot; the engine prepares it again by itself when the schema
// changed. Owned by the connection's Database and emptied before the
// connection closes.
class StatementCache {
 public:
  static constexpr size_t kCapacity = 64;
  struct Entry {
    std::string shape;
    sqlite3_stmt *stmt = nullptr;
    std::vector<FieldInfo> fields;  // the answer's field descriptions
    int prepared = -1;              // how often the engine had prepared stmt again when fields were taken
  };
  StatementCache() = default;
  ~StatementCache();
  StatementCache(const StatementCache &) = delete;
  StatementCache &operator=(const StatementCache &) = delete;
  // The entry of a shape, prepared now on db when new; null with *error set
  // when the engine refuses the shape. db is the connection of every call.
  // Valid until the next call.
  Entry *find(sqlite3 *db, const std::string &shape, std::string *error);
  // Finalizes every kept statement.
  void clear();

 private:
  std::list<Entry> entries_;  // the most recently used first
  std::unordered_map<std::string_view, std::list<Entry>::iterator> index_;  // keys point into entries_
};

// Prepares the one statement of text with the engine's prepare flags; a
// text that holds more is refused ("Exactly one statement expected"). false
// with *error set, and *stmt null, when it fails; else the caller owns
// *stmt and finalizes it.
bool prepareOne(sqlite3 *db, const std::string &text, unsigned flags, sqlite3_stmt **stmt, std::string *error);
