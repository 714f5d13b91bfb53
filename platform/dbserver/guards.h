// The guards of a database's rows: what its columns declare and the
// uniqueness of its keys, kept by the engine itself in triggers, so that
// neither a client's statement nor the server's own can store a row that
// breaks them.
//
// A char(N) column holds at most N bytes and an int or real column finite
// numbers only (an int what 32 bits hold); the key of a row is unique in
// its table: id, or tabname in ids (one counter per table). An INSERT or
// UPDATE that would store anything else fails and changes nothing, with a
// message naming the table and column ("Value too long for", "is not a
// number", "is out of range", "Table T holds id N already").
#pragma once

#include <sqlite3.h>

#include <string>

// Defines taken(), the function the key checks call, on a connection:
// before any guardTable on it.
void defineKeyFunction(sqlite3 *db);
// Gives the table of that name (as the database stores it) its guards on
// this connection, and its key an index when it has none; guards it has
// already are kept. One table at a time, so that the cost of guarding does
// not grow with the number of tables of the database. false with *error
// set when the name is no identifier, names no table, or the engine fails.
bool guardTable(sqlite3 *db, const std::string &table, std::string *error);
// Says on standard error, after "dbserver: name:", which tables already
// hold a key twice (made before keys were kept, or by hand): the rows stay,
// and new ones are refused the key all the same.
void tellDoubledKeys(sqlite3 *db, const std::string &name);
