// The answers to the requests of wire protocol 6: a request is
// "<command>:<argument>" (the command a decimal number, see Command in
// requests.cpp), answered with frames appended to the client's output
// (framing.h). A statement's rows go into the answer as they are read.
//
// Each request is answered whole before the next is read, so every
// statement runs alone and is atomic.
#pragma once

#include <functional>
#include <string>

#include "clients.h"
#include "server.h"
#include "store.h"

// The answering side of the server: the databases, the statement log and
// the bounds of a statement. One per server, living as long as it.
class Requests {
 public:
  explicit Requests(const ServerOptions &options);
  ~Requests();  // closes the statement log
  Requests(const Requests &) = delete;
  Requests &operator=(const Requests &) = delete;

  // Opens the statement log (-l), when there is one, for appending. false,
  // the reason on standard error, when it cannot be opened.
  bool openLog();
  // Appends the greeting of the protocol to out: the first frame a client
  // gets.
  static void greet(std::string &out);
  // Answers one request of c (its login line first). A statement past its
  // turn is stopped when othersWaiting says true, its client then sitting
  // out a turn. false when the frame is no request: the client is to be
  // dropped.
  bool answer(Client &c, const std::string &payload, const std::function<bool()> &othersWaiting);
  // True once a client asked the server to shut down.
  bool shutdownRequested() const { return shutdownRequested_; }

 private:
  Database *currentDatabase(Client &c);
  void query(Client &c, const std::string &text, const std::function<bool()> &othersWaiting);
  void listing(Client &c, const std::vector<std::string> &names);
  void fieldList(Client &c, const std::string &table);
  void logStatement(const std::string &text);

  const ServerOptions &options_;
  Databases databases_;
  int logFd_ = -1;
  bool shutdownRequested_ = false;
};
