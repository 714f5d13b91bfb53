// The clients of the server and what it holds for each: the requests
// received and not yet answered, the answers not yet sent, and their turns.
//
// Clients take turns: one request of each client that has one is answered
// per round of the event loop, and a client whose statement was cut short
// for others sits out a turn. What the server holds is bounded per client
// and in total (see Clients::takesRequests), so that neither one client
// that never reads nor many of them make the server grow without bound.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "dialect.h"
#include "framing.h"

typedef std::chrono::steady_clock Clock;

// A statement's turn: once it has run this long it is stopped as soon as
// another client waits, and its client sits out the next turn, so that no
// client keeps the others waiting longer (a page waits 3 seconds for an
// answer before it gives up) and those have a turn's time of their own.
constexpr double kTurnSeconds = 0.5;
// Requests received and not yet answered: reading a client waits while it
// holds this much, so a pipelining client is taken a frame at a time.
constexpr size_t kReceivedMax = 2 * (kMaxPayload + 4);

struct Client {
  int fd = -1;
  Clock::time_point lastSent;  // when its answers last moved (or it had none)
  std::string in;          // bytes received, not yet answered
  std::string out;         // bytes to send from outSent on
  size_t outSent = 0;
  size_t counted = 0;      // the part of unsent() in the server's total
  bool loggedIn = false;   // the login line has come
  std::string db;          // the selected database, "" none
  bool quitting = false;   // close once out is sent
  Clock::time_point answered;      // when its last request was answered
  Clock::time_point sitsOutUntil;  // its statement was cut short for others: no request before
  size_t unsent() const { return out.size() - outSent; }
  bool sitsOut() const { return sitsOutUntil != Clock::time_point() && Clock::now() < sitsOutUntil; }
  // A whole request is waiting in in.
  bool hasFrame() const {
    if (in.size() < 4) return false;
    uint32_t length = frameLength(in.data());
    return length == 0 || length > kMaxPayload || in.size() - 4 >= length;
  }
};

// The connected clients, in the order they came, and the total of their
// unsent answers. A Client lives in the list from add to close; references
// to it stay valid until then.
class Clients {
 public:
  Clients() = default;
  ~Clients();  // closes every client's connection
  Clients(const Clients &) = delete;
  Clients &operator=(const Clients &) = delete;

  std::list<Client> &all() { return clients_; }
  const std::list<Client> &all() const { return clients_; }
  size_t size() const { return clients_.size(); }
  // Takes over the connection fd (non-blocking) with out as its first
  // answer; the new client.
  Client &add(int fd, const std::string &out);
  // Closes a client's connection and forgets it; the next one.
  std::list<Client>::iterator close(std::list<Client>::iterator it);
  // Brings the total of unsent answers in step with what c holds now: the
  // one place where the total changes. After every change of c.out.
  void account(Client &c);
  // Requests are read and answered only while this holds, so neither a
  // client's answers nor all clients' answers grow past their bounds, and a
  // client that sits out waits.
  bool takesRequests(const Client &c) const;
  // True while all answers together are past their bound: the event loop
  // then wakes every second to drop stalled clients.
  bool crowded() const;
  // While crowded, drops the clients whose answers have not moved for a
  // second (said on standard error), so clients that never read give their
  // room back to those who do. True when it dropped any.
  bool dropStalled();
  // True when a client other than running has a request waiting (whole, or
  // its first bytes), or one of listeners has a new client to accept.
  bool othersWaiting(const Client &running, const std::vector<int> &listeners) const;
  // Reads what c sent, one buffer at most; false when it closed or failed.
  bool receive(Client &c);
  // Sends what can be sent now; false when c is gone.
  bool flush(Client &c);

 private:
  void account(Client &c, size_t holds);
  std::list<Client> clients_;
  size_t unsentTotal_ = 0;  // unsent answers of all clients
};
