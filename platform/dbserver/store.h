// The databases of the server: DIR/NAME.db, one SQLite file each, and the
// execution of translated statements on them.
//
// Type codes in field descriptions: 1 int (length 4), 2 char (its declared
// length), 3 real (length 8). A char(N) column holds at most N bytes and an
// int or real column finite numbers only; the id of a row is unique in its
// table (in ids, the table name): an INSERT or UPDATE that would store
// anything else fails and changes nothing. Opening a database made by an
// older schema widens the system's tables to the current widths and
// indexes their ids.
#pragma once

#include <sqlite3.h>

#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dialect.h"

// The schema text (schema.sql), compiled in.
extern const char kSchemaText[];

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

// How far an acknowledged statement is made durable. The databases are kept
// in write-ahead-log mode: with kSyncNormal a committed statement is in the
// log file when it is acknowledged (it survives a crash or kill of the
// server, not necessarily a power loss); with kSyncFull the log is also
// synced to disk before the acknowledgement (it survives a power loss).
enum class Durability { kSyncNormal, kSyncFull };

// The prepared statements of one connection, kept by their shape (see
// Statement), so a statement that differs from an earlier one only in its
// literals is not compiled again: at most kCapacity, the least recently
// used going first. A kept statement is reset after each use, so between
// statements it holds no lock and no snapshot; the engine prepares it again
// by itself when the schema changed. Owned by Database and emptied before
// its connection closes.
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
  // The entry of a shape, prepared now when new; null with *error set when
  // the engine refuses the shape. Valid until the next call.
  Entry *find(sqlite3 *db, const std::string &shape, std::string *error);
  // Finalizes every kept statement.
  void clear();

 private:
  std::list<Entry> entries_;  // the most recently used first
  std::unordered_map<std::string_view, std::list<Entry>::iterator> index_;  // keys point into entries_
};

// Bounds of one statement, 0 for none: its running time in seconds, and the
// size of its rows (their bytes, counted with some overhead per value).
// Past turnSeconds, othersWaiting is asked now and then (every 10 ms at
// most) and stops the statement when it says true, so that a long
// statement does not keep others waiting.
struct StatementBounds {
  double seconds = 0;
  size_t rowBytes = 0;
  double turnSeconds = 0;
  std::function<bool()> othersWaiting;
};

// One open database: its connection, the names of its tables (read once and
// kept until a CREATE TABLE or DROP TABLE), and its prepared statements.
// Owned by Databases.
class Database {
 public:
  explicit Database(sqlite3 *connection) : connection_(connection) {}
  ~Database();  // the prepared statements go before the connection closes
  Database(const Database &) = delete;
  Database &operator=(const Database &) = delete;

  sqlite3 *connection() const { return connection_; }
  // Runs a client's statement, by its shape from the prepared statements;
  // false with *error set as runStatement says. Besides CREATE, a statement
  // may name only a table of the database ("no such table: NAME").
  bool query(const Statement &statement, QueryResult *result, std::string *error, const StatementBounds &bounds);
  // The names of the tables, sorted.
  bool tables(std::vector<std::string> *names, std::string *error);
  // The field descriptions of one of its tables; false with *error set
  // ("Unknown table") for any other name.
  bool fields(const std::string &table, std::vector<FieldInfo> *fields, std::string *error);

 private:
  // True when the database holds a table of that name (in any case): the
  // engine's own schema, pragma and table-valued names are no tables of a
  // database.
  bool hasTable(const std::string &table);
  sqlite3 *connection_;
  std::optional<std::set<std::string>> tables_;  // lower case; unset until read
  StatementCache statements_;
};

// The database files of one directory with their open connections.
class Databases {
 public:
  Databases(const std::string &dir, Durability durability = Durability::kSyncNormal);
  ~Databases();
  Databases(const Databases &) = delete;
  Databases &operator=(const Databases &) = delete;

  // True for a database name the server accepts: 1 to 64 letters, digits,
  // '_' and '-', not beginning with '-'. Only such names become file names.
  static bool validName(const std::string &name);
  // At most this many databases are open at once, the least recently used
  // closed first: each holds three descriptors (its file, its write-ahead
  // log and their shared-memory index), so a client that selects database
  // after database takes no more than 96 of the server's descriptors from
  // the clients and the node's own database.
  static constexpr size_t kMaxOpen = 32;
  // The open database of that name, opened now when it is not, or null
  // (*error set) when there is none. Valid until the next call of open,
  // create or drop.
  Database *open(const std::string &name, std::string *error);
  // Creates an empty database; with the schema when withSchema. false with
  // *error set when the name is bad, the database exists or creation failed
  // (a half-made file is removed).
  bool create(const std::string &name, bool withSchema, std::string *error);
  // Closes and removes a database. false with *error set when there is none.
  bool drop(const std::string &name, std::string *error);
  // The names of the databases, sorted.
  std::vector<std::string> list() const;

 private:
  std::string path(const std::string &name) const { return dir_ + "/" + name + ".db"; }
  // Removes the files SQLite may have left beside a database (its
  // write-ahead log, shared-memory index and rollback journal).
  void removeCompanions(const std::string &name) const;
  std::string dir_;
  Durability durability_;
  struct Opened {
    std::unique_ptr<Database> database;
    unsigned long long used;  // uses_ when it was last opened
  };
  std::map<std::string, Opened> open_;
  unsigned long long uses_ = 0;
  std::set<std::string> told_;  // databases whose doubled keys were said
};

// Runs one translated statement, by its shape from cache when one is given.
// false with *error set (the engine's text, or the bound it crossed) when it
// fails; a failed statement changes nothing.
bool runStatement(sqlite3 *db, const Statement &statement, QueryResult *result, std::string *error,
                  const StatementBounds &bounds = {}, StatementCache *cache = nullptr);
// The names of the tables of a database, sorted.
bool tableNames(sqlite3 *db, std::vector<std::string> *names, std::string *error);
// The field descriptions of a table; false with *error set when there is no
// such table.
bool tableFields(sqlite3 *db, const std::string &table, std::vector<FieldInfo> *fields, std::string *error);
