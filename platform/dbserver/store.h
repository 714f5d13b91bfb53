// The databases of the server: DIR/NAME.db, one SQLite file each, each
// open one a record of its connection, its table names and its prepared
// statements, and a bound on how many are open at once.
//
// Every connection is set up alike: the rows of a table guarded (guards.h)
// once a statement names it, a database made by an older schema brought up
// to the current widths when opened (systables.h), unknown names in double
// quotes errors, LIKE comparing bytes with case, and write-ahead-log mode.
#pragma once

#include <sqlite3.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "statement.h"

// How far an acknowledged statement is made durable. The databases are kept
// in write-ahead-log mode: with kSyncNormal a committed statement is in the
// log file when it is acknowledged (it survives a crash or kill of the
// server, not necessarily a power loss); with kSyncFull the log is also
// synced to disk before the acknowledgement (it survives a power loss).
enum class Durability { kSyncNormal, kSyncFull };

// One open database: its connection, the names of its tables (read once and
// kept until a CREATE TABLE or DROP TABLE) with whether this connection
// has guarded them yet (guards.h), and its prepared statements.
// Owned by Databases; a pointer to it is valid until Databases closes it.
class Database {
 public:
  // Takes over a configured connection, which it closes.
  explicit Database(sqlite3 *connection) : connection_(connection) {}
  ~Database();  // the prepared statements go before the connection closes
  Database(const Database &) = delete;
  Database &operator=(const Database &) = delete;

  sqlite3 *connection() const { return connection_; }
  // Runs a client's statement, by its shape from the prepared statements;
  // false with *error set as runStatement says. Besides CREATE, a statement
  // may name only a table of the database ("no such table: NAME"), which
  // is guarded first.
  bool query(const Statement &statement, QueryResult *result, std::string *error, const StatementBounds &bounds);
  // The names of the tables, sorted.
  bool tables(std::vector<std::string> *names, std::string *error);
  // The field descriptions of one of its tables; false with *error set
  // ("Unknown table") for any other name.
  bool fields(const std::string &table, std::vector<FieldInfo> *fields, std::string *error);

 private:
  struct Table {
    std::string name;  // as the database stores it
    bool guarded;      // its guards are on this connection
  };
  // The table of that name (in any case), or null when the database holds
  // none: the engine's own schema, pragma and table-valued names are no
  // tables of a database. Valid until tables_ is reset.
  Table *findTable(const std::string &table);
  sqlite3 *connection_;
  std::optional<std::map<std::string, Table>> tables_;  // by lower-case name; unset until read
  StatementCache statements_;
};

// The database files of one directory with their open connections. The
// first one made sets the engine's process-wide settings for a server of
// one thread.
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
