#include "store.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "guards.h"
#include "systables.h"

namespace {

// Settings of every connection: the function taken for the key checks;
// unknown names in double quotes are errors, not string literals; LIKE
// compares bytes with case. Each statement is its own transaction; in
// write-ahead-log mode a commit appends to the log and syncs it only with
// synchronous=FULL, instead of rewriting and syncing the database file and
// a rollback journal at every statement.
bool configure(sqlite3 *db, Durability durability, std::string *error) {
  defineKeyFunction(db);
  sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
  sqlite3_busy_timeout(db, 5000);
  const char *settings = durability == Durability::kSyncFull
                             ? "PRAGMA case_sensitive_like=ON; PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL"
                             : "PRAGMA case_sensitive_like=ON; PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL";
  char *message = nullptr;
  if (sqlite3_exec(db, settings, nullptr, nullptr, &message) != SQLITE_OK) {
    *error = message ? message : "cannot configure the database";
    sqlite3_free(message);
    return false;
  }
  return true;
}

}  // namespace

Databases::Databases(const std::string &dir, Durability durability) : dir_(dir), durability_(durability) {
  // No page cache starts with a bulk of pages: a statement that sorts or
  // reads an IN list opens and closes a scratch table, and a bulk taken and
  // given back each time is memory the allocator takes from and returns to
  // the system at every such statement. Process-wide; refused (and
  // harmless) once the engine is in use.
  sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0);
  // The server is one thread: the engine's locks and its count of the
  // memory in use are work for nothing.
  sqlite3_config(SQLITE_CONFIG_SINGLETHREAD);
  sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
}

Databases::~Databases() = default;

Database::~Database() {
  statements_.clear();
  sqlite3_close_v2(connection_);
}

Database::Table *Database::findTable(const std::string &table) {
  if (!tables_) {
    std::vector<std::string> names;
    std::string ignored;
    if (!tableNames(connection_, &names, &ignored)) return nullptr;
    tables_.emplace();
    for (const std::string &n : names) (*tables_)[lowerCase(n)] = {n, false};
  }
  auto it = tables_->find(lowerCase(table));
  return it == tables_->end() ? nullptr : &it->second;
}

bool Database::query(const Statement &statement, QueryResult *result, std::string *error,
                     const StatementBounds &bounds) {
  bool creates = statement.sql.rfind("CREATE ", 0) == 0;
  Table *table = creates ? nullptr : findTable(statement.table);
  if (!creates && !table) {
    *error = "no such table: " + statement.table;
    return false;
  }
  // The guards go on a table when a statement first names it on this
  // connection, not on every table when the database is opened.
  if (table && !table->guarded) {
    if (!guardTable(connection_, table->name, error)) return false;
    table->guarded = true;
  }
  bool ran = runStatement(connection_, statement, result, error, bounds, &statements_);
  if (creates || statement.sql.rfind("DROP ", 0) == 0) tables_.reset();
  return ran;
}

bool Database::tables(std::vector<std::string> *names, std::string *error) {
  return tableNames(connection_, names, error);
}

bool Database::fields(const std::string &table, std::vector<FieldInfo> *fields, std::string *error) {
  if (findTable(table)) return tableFields(connection_, table, fields, error);
  *error = "Unknown table \"" + table.substr(0, 64) + "\"";
  return false;
}

bool Databases::validName(const std::string &name) {
  if (name.empty() || name.size() > 64 || name[0] == '-') return false;
  for (char c : name)
    if (!isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') return false;
  return true;
}

Database *Databases::open(const std::string &name, std::string *error) {
  if (!validName(name)) {
    *error = "Unknown database \"" + name.substr(0, 64) + "\"";
    return nullptr;
  }
  auto it = open_.find(name);
  if (it != open_.end()) {
    it->second.used = ++uses_;
    return it->second.database.get();
  }
  if (access(path(name).c_str(), F_OK) != 0) {
    *error = "Unknown database \"" + name + "\"";
    return nullptr;
  }
  if (open_.size() >= kMaxOpen)
    open_.erase(std::min_element(open_.begin(), open_.end(), [](const auto &a, const auto &b) {
      return a.second.used < b.second.used;
    }));
  sqlite3 *db = nullptr;
  if (sqlite3_open_v2(path(name).c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    *error = "Cannot open database \"" + name + "\": " + (db ? sqlite3_errmsg(db) : "no memory");
    sqlite3_close_v2(db);
    return nullptr;
  }
  if (!configure(db, durability_, error) || !upgradeWidths(db, name, error)) {
    sqlite3_close_v2(db);
    return nullptr;
  }
  if (told_.insert(name).second) tellDoubledKeys(db, name);
  Opened &opened = open_[name] = {std::make_unique<Database>(db), ++uses_};
  return opened.database.get();
}

bool Databases::create(const std::string &name, bool withSchema, std::string *error) {
  if (!validName(name)) {
    *error = "Bad database name \"" + name.substr(0, 64) + "\"";
    return false;
  }
  // O_EXCL: an existing database is never overwritten. An empty file is an
  // empty SQLite database.
  int fd = ::open(path(name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    *error = errno == EEXIST ? "Database \"" + name + "\" exists"
                             : "Cannot create database \"" + name + "\": " + strerror(errno);
    return false;
  }
  close(fd);
  if (!withSchema) return true;
  Database *db = open(name, error);
  if (db && runSchema(db->connection(), error)) return true;
  std::string ignored;
  drop(name, &ignored);
  return false;
}

bool Databases::drop(const std::string &name, std::string *error) {
  open_.erase(name);
  told_.erase(name);
  if (!validName(name) || unlink(path(name).c_str()) != 0) {
    *error = "Unknown database \"" + name.substr(0, 64) + "\"";
    return false;
  }
  removeCompanions(name);
  return true;
}

void Databases::removeCompanions(const std::string &name) const {
  for (const char *suffix : {"-wal", "-shm", "-journal"}) unlink((path(name) + suffix).c_str());
}

std::vector<std::string> Databases::list() const {
  std::vector<std::string> names;
  DIR *d = opendir(dir_.c_str());
  if (!d) return names;
  while (dirent *e = readdir(d)) {
    std::string file = e->d_name;
    if (file.size() > 3 && file.compare(file.size() - 3, 3, ".db") == 0) {
      std::string name = file.substr(0, file.size() - 3);
      if (validName(name)) names.push_back(name);
    }
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}
