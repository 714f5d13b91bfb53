#include "guards.h"

#include <cstdio>
#include <vector>

#include "catalog.h"
#include "statement.h"

namespace {

// The function the key checks call: taken(table, column, value) refuses the
// statement with a message naming the table and the value.
void refuseTaken(sqlite3_context *context, int, sqlite3_value **args) {
  auto text = [&](int i) {
    const unsigned char *t = sqlite3_value_text(args[i]);
    return std::string(t ? reinterpret_cast<const char *>(t) : "");
  };
  std::string message = "Table " + text(0) + " holds " + text(1) + " " + text(2) + " already";
  sqlite3_result_error(context, message.c_str(), static_cast<int>(message.size()));
}

// A table of a database as the guards see it.
struct TableLayout {
  std::string name;
  std::vector<FieldInfo> fields;
  // The column that names a row, unique in the table: tabname in ids (one
  // counter per table), id in the tables whose rows take ids from it; ""
  // for a table with neither.
  std::string key;
};

// The layout of one table, named as the database stores it; false with
// *error set when the name is no identifier or names no table.
bool tableLayout(sqlite3 *db, const std::string &table, TableLayout *layout, std::string *error) {
  *layout = {table, {}, ""};
  if (!isIdentifier(table) || !tableFields(db, table, &layout->fields, error)) return false;
  const char *key = lowerCase(table) == "ids" ? "tabname" : "id";
  for (const FieldInfo &f : layout->fields)
    if (lowerCase(f.name) == key && isIdentifier(f.name)) layout->key = f.name;
  return true;
}

}  // namespace

void defineKeyFunction(sqlite3 *db) {
  sqlite3_create_function(db, "taken", 3, SQLITE_UTF8, nullptr, refuseTaken, nullptr, nullptr);
}

// Makes the declared types and the keys hold: for the table, a trigger before
// INSERT and one before UPDATE refuse a row with a char(N) value of more
// than N bytes, with an int or real value that is no number (a text the
// column's type could not turn into one) or no finite one (a number too
// large for the column, such as 1e999; for an int, past 32 bits), or with a
// key (see TableLayout) that another row of the table holds; so no row grows past what its columns
// declare and no id is held twice. Each key has an index, made here when
// missing, so that the check is one look-up. The triggers are TEMP ones,
// kept with the connection and not in the file, so every table gets them
// on each connection, however old the database; it loses them when it is
// dropped.
bool guardTable(sqlite3 *db, const std::string &name, std::string *error) {
  TableLayout layout;
  if (!tableLayout(db, name, &layout, error)) return false;
  std::string sql;
  {
    const std::string &table = layout.name, &key = layout.key;
    std::string checks;
    for (const FieldInfo &f : layout.fields) {
      if (!isIdentifier(f.name)) continue;
      std::string column = "NEW.\"" + f.name + "\"";
      if (f.type == kTypeChar && f.length > 0) {
        std::string width = std::to_string(f.length);
        checks += "SELECT RAISE(ABORT, 'Value too long for " + table + "." + f.name + " (at most " + width +
                  " bytes)') WHERE length(CAST(" + column + " AS BLOB)) > " + width + "; ";
      } else if (f.type == kTypeInt || f.type == kTypeReal) {
        // Two comparisons, not an IN list: the engine builds a scratch
        // table for a list of more than two values at every row. 9e999 is
        // the engine's infinity.
        // An int column holds what a 32-bit int holds: the readers take its
        // text back with strtol/strtoul into ints and dates.
        std::string what = "Value for " + table + "." + f.name;
        std::string outside = f.type == kTypeInt ? column + " > 2147483647 OR " + column + " < -2147483648"
                                                 : column + " = 9e999 OR " + column + " = -9e999";
        checks += "SELECT CASE WHEN typeof(" + column + ") = 'text' OR typeof(" + column +
                  ") = 'blob' THEN RAISE(ABORT, '" + what + " is not a number') WHEN " + outside +
                  " THEN RAISE(ABORT, '" + what + " is out of range') END; ";
      }
    }
    if (!key.empty())
      sql += "CREATE INDEX IF NOT EXISTS main.\"" + table + "_" + key + "\" ON \"" + table + "\" (\"" + key + "\"); ";
    for (const char *op : {"INSERT", "UPDATE"}) {
      std::string keyCheck;
      if (!key.empty())
        keyCheck = "SELECT taken('" + table + "', '" + key + "', NEW.\"" + key + "\") WHERE NEW.\"" + key +
                   "\" IS NOT NULL" + (op[0] == 'U' ? " AND NEW.\"" + key + "\" IS NOT OLD.\"" + key + "\"" : "") +
                   " AND EXISTS (SELECT 1 FROM main.\"" + table + "\" WHERE \"" + key + "\" = NEW.\"" + key + "\"); ";
      if (checks.empty() && keyCheck.empty()) continue;
      sql += std::string("CREATE TEMP TRIGGER IF NOT EXISTS \"guard_") + op + "_" + table + "\" BEFORE " + op +
             " ON main.\"" + table + "\" BEGIN " + checks + keyCheck + "END; ";
    }
  }
  char *message = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    *error = message ? message : "cannot guard the tables";
    sqlite3_free(message);
    return false;
  }
  return true;
}

void tellDoubledKeys(sqlite3 *db, const std::string &name) {
  std::vector<std::string> tables;
  std::string ignored;
  tableNames(db, &tables, &ignored);
  for (const std::string &t : tables) {
    TableLayout layout;
    if (!tableLayout(db, t, &layout, &ignored) || layout.key.empty()) continue;
    const std::string &table = layout.name, &key = layout.key;
    Statement statement;
    statement.sql = "SELECT \"" + key + "\" FROM \"" + table + "\" WHERE \"" + key + "\" IS NOT NULL GROUP BY \"" +
                    key + "\" HAVING count(*) > 1 LIMIT 1";
    QueryResult result;
    if (runStatement(db, statement, &result, &ignored) && !result.rows.empty())
      fprintf(stderr, "dbserver: %s: table %s holds %s %s more than once\n", name.c_str(), table.c_str(),
              key.c_str(), result.rows[0][0].value_or("").c_str());
  }
}
