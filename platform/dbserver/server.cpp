#include "server.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <chrono>
#include <vector>

#include "access.h"
#include "clients.h"
#include "framing.h"
#include "listeners.h"
#include "msql.h"
#include "requests.h"

namespace {

volatile sig_atomic_t stopSignal = 0;

void onStopSignal(int) { stopSignal = 1; }

// The event loop: one thread waits in ppoll for the listeners and the
// clients, and gives each client its turn.
class Server {
 public:
  explicit Server(const ServerOptions &options) : options_(options), requests_(options) {}
  ~Server();
  int run();

 private:
  void acceptClients(int listener);
  bool serve(Client &c, short events);
  bool processFrame(Client &c);
  // Closes a client's connection and forgets it; the next one.
  std::list<Client>::iterator closeClient(std::list<Client>::iterator it);
  // True when a client other than running has a request waiting, or a new
  // client waits to be accepted.
  bool othersWaiting(const Client &running) const;

  const ServerOptions &options_;
  Clients clients_;
  Requests requests_;
  std::vector<int> listeners_;
  bool acceptPaused_ = false;  // out of file descriptors: wait for a client to leave or a second
  Clock::time_point pausedAt_;
  bool toldPause_ = false;     // this pause is in the log already
  // Until then the server looks for a next request without sleeping: set
  // when a request is answered, cleared when the wait ends.
  Clock::time_point spinUntil_;
  int tcpListener_ = -1;
  std::vector<Network> access_;
  bool unixBound_ = false;
  int port_ = -1;
};

Server::~Server() {
  for (int fd : listeners_) close(fd);
  if (unixBound_) unlink(options_.socketPath.c_str());
}

void Server::acceptClients(int listener) {
  for (;;) {
    int fd = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        // The listener stays readable: polling it now would spin. Accepting
        // is tried again once a client leaves, or a second from now.
        acceptPaused_ = true;
        pausedAt_ = Clock::now();
        if (!toldPause_)
          fprintf(stderr, "dbserver: %s with %zu clients: new ones wait until one leaves\n", strerror(errno),
                  clients_.size());
        toldPause_ = true;
      }
      return;  // EAGAIN, or out of descriptors
    }
    if (toldPause_) fprintf(stderr, "dbserver: accepting new clients again\n");
    toldPause_ = false;  // the next pause is a new one, and told again
    // A fresh connection has room for this little.
    const char *refused = listener == tcpListener_ && !peerAllowed(fd, access_) ? "Access denied"
                          : clients_.size() >= options_.maxClients ? "Too many clients"
                                                                   : nullptr;
    if (refused) {
      std::string refusal;
      appendFrame(refusal, errorPayload(refused));
      send(fd, refusal.data(), refusal.size(), MSG_NOSIGNAL);
      close(fd);
      continue;
    }
    std::string greeting;
    Requests::greet(greeting);
    clients_.add(fd, greeting);
  }
}

bool Server::othersWaiting(const Client &running) const {
  static const std::vector<int> none;
  return clients_.othersWaiting(running, acceptPaused_ ? none : listeners_);
}

std::list<Client>::iterator Server::closeClient(std::list<Client>::iterator it) {
  acceptPaused_ = false;  // a descriptor is free for a new client
  return clients_.close(it);
}

// One turn of a client: sends what it can, reads when the client may send
// more, answers one request. false when the client is to be dropped.
bool Server::serve(Client &c, short events) {
  bool open = true;
  if ((events & POLLOUT) && !clients_.flush(c)) return false;
  // Reading waits while answers are unsent past the bounds or requests are
  // waiting: c.in stays small too.
  if ((events & (POLLIN | POLLHUP | POLLERR)) && clients_.takesRequests(c) && c.in.size() < kReceivedMax)
    open = clients_.receive(c);
  // One request a turn, so a client's pipeline never keeps the others
  // waiting for more than one statement.
  if (!processFrame(c) || (c.unsent() && !clients_.flush(c))) return false;
  return (open || c.hasFrame()) && !(c.quitting && c.unsent() == 0);
}

// Answers the first request received when the bounds let it; false when
// the client is to be dropped (a malformed frame).
bool Server::processFrame(Client &c) {
  if (!clients_.takesRequests(c) || !c.hasFrame()) return true;
  uint32_t length = frameLength(c.in.data());
  if (length == 0 || length > kMaxPayload) return false;
  std::string payload = c.in.substr(4, length);
  c.in.erase(0, 4 + length);
  const Clock::time_point taken = Clock::now();
  if (c.unsent() == 0) c.lastSent = taken;
  // From the last answer to this request, for the choice of the wait.
  if (c.answered != Clock::time_point()) msqlSpinExchange(std::chrono::duration<double>(taken - c.answered).count());
  bool ok = requests_.answer(c, payload, [&] { return othersWaiting(c); });
  clients_.account(c);
  c.answered = Clock::now();
  spinUntil_ = c.answered + std::chrono::microseconds(msqlSpinMicroseconds());
  return ok;
}

int Server::run() {
  if (!requests_.openLog()) return 1;
  if (options_.port >= 0) {
    // Whoever reaches the port reads and writes every account: TCP is
    // served only to the networks an access list names.
    std::string error;
    if (options_.accessList.empty()) error = "-p needs an access list (-A FILE) of the hosts allowed";
    else readAccessList(options_.accessList, &access_, &error);
    if (!error.empty()) {
      fprintf(stderr, "dbserver: %s\n", error.c_str());
      return 1;
    }
  }
  if (!options_.socketPath.empty()) {
    int fd = listenUnix(options_.socketPath);
    if (fd < 0) return 1;
    unixBound_ = true;
    listeners_.push_back(fd);
  }
  if (options_.port >= 0) {
    tcpListener_ = listenTcp(options_.port, &port_);
    if (tcpListener_ < 0) return 1;
    listeners_.push_back(tcpListener_);
  }

  // SIGTERM and SIGINT are let through only while waiting in ppoll, so a
  // stop request is never missed between the check and the wait.
  sigset_t blocked, waitMask;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGTERM);
  sigaddset(&blocked, SIGINT);
  sigprocmask(SIG_BLOCK, &blocked, &waitMask);
  sigdelset(&waitMask, SIGTERM);
  sigdelset(&waitMask, SIGINT);
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = onStopSignal;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);

  if (port_ >= 0) printf("dbserver ready port %d\n", port_);
  else printf("dbserver ready\n");
  fflush(stdout);

  while (!stopSignal && !requests_.shutdownRequested()) {
    // Clients come first: one that left in this wake makes room for a new
    // one accepted in it.
    std::vector<pollfd> fds;
    bool waiting = false;  // a request read earlier is to be answered in this round
    Clock::time_point sitOutEnd = Clock::time_point::max();  // the first client sitting out may go on
    for (const Client &c : clients_.all()) {
      bool takes = clients_.takesRequests(c);
      short events = c.unsent() ? POLLOUT : 0;
      if (takes && c.in.size() < kReceivedMax) events |= POLLIN;
      waiting |= takes && c.hasFrame();
      if (c.sitsOut()) sitOutEnd = std::min(sitOutEnd, c.sitsOutUntil);
      // A client asked for nothing is left out of the wait: a peer that hung
      // up would otherwise wake it at once, again and again, until the
      // client's turn comes.
      fds.push_back({events ? c.fd : -1, events, 0});
    }
    if (acceptPaused_ && Clock::now() - pausedAt_ >= std::chrono::seconds(1)) acceptPaused_ = false;
    for (int fd : listeners_) fds.push_back({fd, static_cast<short>(acceptPaused_ ? 0 : POLLIN), 0});
    const timespec now = {0, 0}, second = {1, 0};
    const timespec *timeout = waiting ? &now : acceptPaused_ || clients_.crowded() ? &second : nullptr;
    timespec sitOut;
    if (!waiting && sitOutEnd != Clock::time_point::max()) {
      long long ns = std::max<long long>(0, std::chrono::nanoseconds(sitOutEnd - Clock::now()).count());
      sitOut = {static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
      timeout = &sitOut;  // shorter than a second
    }
    // For a short while after a request the server looks for the next one
    // without waiting.
    const bool spinning = !timeout && Clock::now() < spinUntil_;
    if (spinning) timeout = &now;
    int n = ppoll(fds.data(), fds.size(), timeout, &waitMask);
    if (spinning && (n > 0 || Clock::now() >= spinUntil_)) spinUntil_ = {};
    if (n < 0) {
      if (errno == EINTR) continue;
      fprintf(stderr, "dbserver: poll: %s\n", strerror(errno));
      return 1;
    }
    size_t i = 0;
    for (auto it = clients_.all().begin(); i < fds.size() - listeners_.size(); i++) {
      it = serve(*it, fds[i].revents) ? std::next(it) : closeClient(it);
    }
    for (int fd : listeners_)
      if (fds[i++].revents & POLLIN) acceptClients(fd);
    if (clients_.dropStalled()) acceptPaused_ = false;  // descriptors are free for new clients
  }
  // Answers still waiting (the one to Shutdown among them) go out if they can.
  for (Client &c : clients_.all()) clients_.flush(c);
  return 0;
}

}  // namespace

int runServer(const ServerOptions &options) {
  Server server(options);
  return server.run();
}
