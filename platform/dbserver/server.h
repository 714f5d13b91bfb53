// The server side of wire protocol 6: listening sockets, clients and the
// answers to their requests.
//
// One thread serves every client through poll(); each request is answered
// whole before the next is read, so every statement runs alone and is
// atomic. A client's frame that is empty, longer than 32768 bytes or not a
// request ("<number>:<argument>") closes that client's connection only.
//
// Clients take turns: one request of each client that has one is answered
// per round of the event loop, so a pipelining client delays the others by
// one statement at most; and a statement that has run for its turn (half a
// second) is stopped as soon as another client waits, its client sitting out
// a turn, so that slow statements one after another delay the others by a
// turn at most.
//
// Bounds keep one client, or many, from stalling or exhausting the server: a
// client past the client limit gets an error instead of the greeting; no
// request of a client is read while more than 4 MiB of its answers are
// unsent (past 32 MiB of all clients' answers, 1 MiB); past 64 MiB only
// clients that have read all their answers are, and past 128 MiB none; while
// they pass 64 MiB, a client whose answers have not moved for a second is
// dropped; a statement that runs too long or whose rows grow too large (8
// MiB by default) fails; when no file descriptor is left for a new client,
// the server serves the others and tries again once one leaves, or a second
// later. TCP clients are served only from the hosts of the access list.
#pragma once

#include <string>

#include "store.h"

struct ServerOptions {
  std::string dir;            // the databases: dir/NAME.db
  std::string socketPath;     // UNIX socket, "" for none
  int port = -1;              // TCP port on 127.0.0.1, -1 for none, 0 any free
  std::string accessList;     // -A: the IPv4 hosts and networks TCP serves; needed with a port
  std::string statementLog;   // file that receives every query, "" for none
  Durability durability = Durability::kSyncNormal;  // -S normal|full
  size_t maxClients = 500;        // -c: clients served at once
  StatementBounds bounds = [] {  // -t seconds, -a bytes of rows
    StatementBounds b;
    b.seconds = 10;
    b.rowBytes = 8 << 20;
    return b;
  }();
};

// Serves until SIGTERM or SIGINT, or a Shutdown request. Once listening it
// writes "dbserver ready" (with " port N" when it listens on TCP) and a
// newline to standard output. Returns the exit status: 0, or 1 when it could
// not start (the reason on standard error).
int runServer(const ServerOptions &options);
