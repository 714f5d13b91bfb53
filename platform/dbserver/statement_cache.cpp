/*
 * Prepares single statements and keeps one connection's prepared statements in a list ordered by
 * last use, with a map from shape into that list for lookup.
 */
#include "statement_cache.h"

bool prepareOne(sqlite3 *db, const std::string &text, unsigned flags, sqlite3_stmt **stmt, std::string *error) {
  const char *tail = nullptr;
  if (sqlite3_prepare_v3(db, text.c_str(), static_cast<int>(text.size()), flags, stmt, &tail) != SQLITE_OK) {
    *error = sqlite3_errmsg(db);
    return false;
  }
  // A null statement means the text held no statement; any text left after the first one refuses
  // it.
  if (!*stmt || (tail && *tail)) {
    sqlite3_finalize(*stmt);
    *stmt = nullptr;
    *error = "Exactly one statement expected";
    return false;
  }
  return true;
}

StatementCache::~StatementCache() { clear(); }

void StatementCache::clear() {
  index_.clear();
  for (Entry &e : entries_) sqlite3_finalize(e.stmt);
  entries_.clear();
}

StatementCache::Entry *StatementCache::find(sqlite3 *db, const std::string &shape, std::string *error) {
  auto it = index_.find(shape);
  if (it != index_.end()) {
    // Splice moves the hit to the front without invalidating iterators, so index_ stays valid.
    entries_.splice(entries_.begin(), entries_, it->second);
    return &entries_.front();
  }
  sqlite3_stmt *stmt = nullptr;
  if (!prepareOne(db, shape, SQLITE_PREPARE_PERSISTENT, &stmt, error)) return nullptr;
  if (entries_.size() >= kCapacity) {
    // The key is erased before its entry goes, since the key views the entry's shape.
    index_.erase(entries_.back().shape);
    sqlite3_finalize(entries_.back().stmt);
    entries_.pop_back();
  }
  entries_.push_front(Entry{shape, stmt, {}, -1});
  index_.emplace(entries_.front().shape, entries_.begin());
  return &entries_.front();
}
