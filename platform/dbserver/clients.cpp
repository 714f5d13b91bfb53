#include "clients.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {

// A client's next request waits while more than this of its answers is
// unsent, so a client that sends and never reads costs at most this plus one
// answer.
constexpr size_t kUnsentMax = 4 << 20;
// The answers of all clients together: past half of this, clients that hold
// more than a quarter of their own bound wait; past all of it, only clients
// that have read all their answers are served, and those whose answers have
// not moved for kStalledSeconds are dropped; past twice this every client
// waits, so memory stays bounded whatever the number of clients.
constexpr size_t kTotalUnsentMax = 64 << 20;
constexpr double kStalledSeconds = 1;

}  // namespace

Clients::~Clients() {
  for (Client &c : clients_) ::close(c.fd);
}

Client &Clients::add(int fd, const std::string &out) {
  Client c;
  c.fd = fd;
  c.lastSent = Clock::now();
  c.out = out;
  clients_.push_back(std::move(c));
  account(clients_.back());
  return clients_.back();
}

std::list<Client>::iterator Clients::close(std::list<Client>::iterator it) {
  account(*it, 0);
  ::close(it->fd);
  return clients_.erase(it);
}

void Clients::account(Client &c) { account(c, c.unsent()); }

void Clients::account(Client &c, size_t holds) {
  unsentTotal_ = unsentTotal_ - c.counted + holds;
  c.counted = holds;
}

bool Clients::crowded() const { return unsentTotal_ > kTotalUnsentMax; }

bool Clients::takesRequests(const Client &c) const {
  if (c.quitting || c.unsent() > kUnsentMax || unsentTotal_ > 2 * kTotalUnsentMax) return false;
  if (c.sitsOut()) return false;
  if (unsentTotal_ > kTotalUnsentMax) return c.unsent() == 0;
  return unsentTotal_ <= kTotalUnsentMax / 2 || c.unsent() <= kUnsentMax / 4;
}

bool Clients::othersWaiting(const Client &running, const std::vector<int> &listeners) const {
  std::vector<pollfd> fds;
  for (const Client &c : clients_) {
    if (&c == &running || !takesRequests(c)) continue;
    if (c.hasFrame()) return true;
    fds.push_back({c.fd, POLLIN, 0});
  }
  const size_t clients = fds.size();
  for (int fd : listeners) fds.push_back({fd, POLLIN, 0});
  if (poll(fds.data(), fds.size(), 0) <= 0) return false;
  for (size_t i = 0; i < fds.size(); i++) {
    if (!(fds[i].revents & POLLIN)) continue;
    // A new client waits for its greeting; a client's bytes are a request
    // on its way, its end of file is none.
    char byte;
    if (i >= clients || recv(fds[i].fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0) return true;
  }
  return false;
}

bool Clients::dropStalled() {
  if (unsentTotal_ <= kTotalUnsentMax) return false;
  bool dropped = false;
  const Clock::time_point now = Clock::now();
  const std::chrono::duration<double> limit(kStalledSeconds);
  for (auto it = clients_.begin(); it != clients_.end();) {
    if (it->unsent() > 0 && now - it->lastSent > limit) {
      fprintf(stderr, "dbserver: a client read none of its %zu bytes of answers for %g s: dropped\n",
              it->unsent(), limit.count());
      it = close(it);
      dropped = true;
    } else {
      ++it;
    }
  }
  return dropped;
}

bool Clients::receive(Client &c) {
  char buf[65536];
  for (;;) {
    ssize_t n = recv(c.fd, buf, sizeof buf, 0);
    if (n > 0) {
      c.in.append(buf, static_cast<size_t>(n));
      return true;
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return true;
    } else {
      return false;
    }
  }
}

bool Clients::flush(Client &c) {
  while (c.outSent < c.out.size()) {
    ssize_t n = send(c.fd, c.out.data() + c.outSent, c.out.size() - c.outSent, MSG_NOSIGNAL);
    if (n > 0) {
      c.outSent += static_cast<size_t>(n);
      c.lastSent = Clock::now();
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      break;
    } else {
      return false;
    }
  }
  if (c.unsent() == 0) {
    // A large answer's buffer is given back once it is sent.
    if (c.out.capacity() > kUnsentMax) std::string().swap(c.out);
    c.out.clear();
    c.outSent = 0;
  } else if (c.outSent >= c.unsent()) {
    // The sent part goes once it outweighs the rest, so each byte is moved
    // a few times at most.
    c.out.erase(0, c.outSent);
    c.outSent = 0;
  }
  account(c);
  return true;
}

