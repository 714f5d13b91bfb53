// Packet layer: the one packet buffer of the process and the framing of
// every message to and from the server.

#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "msql.h"

namespace {

// 4 bytes of length header, the payload, and a NUL after a full payload.
char packetBuffer[4 + kMsqlPacketSize + 1];

volatile sig_atomic_t readTimedOut = 0;

// Replies are read through this buffer: one read takes what the socket
// holds, often a whole answer of many frames, and frames are taken from it.
// The bytes held belong to readFd's connection. They are dropped when
// another socket is read, when a request is sent (a whole reply has been
// read by then), after a failed read and by initNet, so nothing of one
// connection is ever read as part of another.
char readBuffer[16384];
size_t readStart = 0, readEnd = 0;
int readFd = -1;

// The wait before sleeping: its figure for this process (-1 until first
// asked; fixed when MSQL_SPIN sets it), and the choice between waiting and
// not: the exchanges counted in the current step, and the time of the 64
// with the wait. Steps: 0 tries the wait, 1 tries without, 2 keeps the
// faster (spinChosen).
constexpr int kSpinTrial = 64;
constexpr int kSpinKept = 2048;
// Longer exchanges wait for something else than the peer's next frame: not
// counted.
constexpr double kSpinExchangeMax = 0.01;
long spinFigure = -1;
bool spinFixed = false;
int spinStep = 0;
int spinCounted = 0;
double spinWithTime = 0, spinStepTime = 0;
bool spinChosen = true;

// The figure for this process: MSQL_SPIN when set, else 0 on one CPU.
long spinFigureOfProcess() {
  if (const char *env = getenv("MSQL_SPIN")) {
    char *end = nullptr;
    long v = strtol(env, &end, 10);
    spinFixed = end != env && !*end && v >= 0 && v <= 1000000;
    if (spinFixed) return v;
  }
  cpu_set_t cpus;
  if (sysconf(_SC_NPROCESSORS_ONLN) <= 1 ||
      (sched_getaffinity(0, sizeof cpus, &cpus) == 0 && CPU_COUNT(&cpus) <= 1))
    return 0;
  return kMsqlSpinMicroseconds;
}

void dropBuffered() {
  readStart = readEnd = 0;
  readFd = -1;
}

double seconds(const timespec &t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9; }

// When the last request was sent, while its answer has not begun.
timespec requestSent;
bool answerAwaited = false;

// Reads what the socket holds into buf: for the wait before sleeping the
// socket is asked without waiting, then read with waiting. Not a socket:
// read at once. The first bytes of an answer end an exchange.
ssize_t awaitAnswer(int fd, char *buf, size_t size) {
  const long spin = msqlSpinMicroseconds();
  timespec start, now;
  clock_gettime(CLOCK_MONOTONIC, &start);
  ssize_t n;
  for (;;) {
    n = recv(fd, buf, size, MSG_DONTWAIT);
    if (n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK) || readTimedOut || !spin) break;
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (seconds(now) - seconds(start) > static_cast<double>(spin) * 1e-6) break;
  }
  if (n < 0) n = read(fd, buf, size);
  if (n > 0 && answerAwaited) {
    clock_gettime(CLOCK_MONOTONIC, &now);
    msqlSpinExchange(seconds(now) - seconds(requestSent));
    answerAwaited = false;
  }
  return n;
}

// Reads exactly size bytes, first from the buffer; a rest at least as large
// as the buffer is read straight into place. false when a read returns 0 or
// less (an interrupted read is repeated unless the time-out flag is set).
bool readFully(int fd, char *to, size_t size) {
  if (fd != readFd) {
    dropBuffered();
    readFd = fd;
  }
  size_t got = 0;
  while (got < size) {
    if (readStart < readEnd) {
      size_t n = std::min(size - got, readEnd - readStart);
      memcpy(to + got, readBuffer + readStart, n);
      readStart += n;
      got += n;
      continue;
    }
    bool direct = size - got >= sizeof readBuffer;
    char *into = direct ? to + got : readBuffer;
    size_t room = direct ? size - got : sizeof readBuffer;
    ssize_t n = awaitAnswer(fd, into, room);
    if (readTimedOut) return false;
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    if (direct) {
      got += static_cast<size_t>(n);
    } else {
      readStart = 0;
      readEnd = static_cast<size_t>(n);
    }
  }
  return true;
}

// readPkt's failure: -1, with the alarm cancelled and nothing kept of the
// connection's bytes.
int readFailed() {
  alarm(0);
  dropBuffered();
  return -1;
}

}  // namespace

const char *const msqlCommandNames[11] = {
    "???",        "Quit",    "Init DB",   "Query",      "DB List",    "Table List",
    "Field List", "Create DB", "Drop DB", "Reload ACL", "Shutdown",
};

char *msqlPacket = packetBuffer + 4;

void initNet() {
  msqlPacket = packetBuffer + 4;
  dropBuffered();
}

long msqlSpinMicroseconds() {
  if (spinFigure < 0) spinFigure = spinFigureOfProcess();
  bool wait = spinFixed || spinStep == 0 || (spinStep == 2 && spinChosen);
  return wait ? spinFigure : 0;
}

void msqlSpinExchange(double took) {
  if (spinFixed || spinFigure <= 0 || took > kSpinExchangeMax) return;
  spinStepTime += took;
  if (++spinCounted < (spinStep == 2 ? kSpinKept : kSpinTrial)) return;
  if (spinStep == 0) spinWithTime = spinStepTime;
  if (spinStep == 1) spinChosen = spinWithTime < spinStepTime;
  spinStep = (spinStep + 1) % 3;
  spinCounted = 0;
  spinStepTime = 0;
}

void intToBuf(char *buf, int value) {
  uint32_t v = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; i++) buf[i] = static_cast<char>((v >> (8 * i)) & 0xff);
}

int bufToInt(const char *buf) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; i--) v = (v << 8) | static_cast<unsigned char>(buf[i]);
  return static_cast<int>(v);
}

void alarmHandler(int) {
  signal(SIGALRM, alarmHandler);
  readTimedOut = 1;
}

int writePkt(int fd) {
  size_t length = strnlen(msqlPacket, kMsqlPacketSize + 1);
  if (length > static_cast<size_t>(kMsqlPacketSize)) return -1;
  dropBuffered();
  clock_gettime(CLOCK_MONOTONIC, &requestSent);
  answerAwaited = true;
  intToBuf(packetBuffer, static_cast<int>(length));
  size_t total = length + 4, done = 0;
  while (done < total) {
    ssize_t n = write(fd, packetBuffer + done, total - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    done += static_cast<size_t>(n);
  }
  return 0;
}

int readPkt(int fd) {
  readTimedOut = 0;
  char header[4];
  if (!readFully(fd, header, sizeof header)) return readFailed();
  int length = bufToInt(header);
  if (length > kMsqlPacketSize) {
    fprintf(stderr, "Packet too large (%d)\n", length);
    return readFailed();
  }
  if (length <= 0) {
    msqlPacket[0] = '\0';
    return length;
  }
  if (!readFully(fd, msqlPacket, static_cast<size_t>(length))) return readFailed();
  msqlPacket[length] = '\0';
  return length;
}
