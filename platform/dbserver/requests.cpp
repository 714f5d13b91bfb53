#include "requests.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "framing.h"

namespace {

constexpr const char *kGreeting = "0:6:dbserver, a stand-in on SQLite\n";
constexpr const char *kOk = "0:\n";
constexpr const char *kEnd = "-100:\n";
// Request command numbers, part of the wire format.
enum Command {
  kQuit = 1,
  kInitDb = 2,
  kQuery = 3,
  kDbList = 4,
  kTableList = 5,
  kFieldList = 6,
  kCreateDb = 7,
  kDropDb = 8,
  kReloadAcl = 9,
  kShutdown = 10,
};

void reply(Client &c, const std::string &payload) { appendFrame(c.out, payload); }
void replyError(Client &c, const std::string &message) { appendFrame(c.out, errorPayload(message)); }

}  // namespace

Requests::Requests(const ServerOptions &options)
    : options_(options), databases_(options.dir, options.durability) {}

Requests::~Requests() {
  if (logFd_ >= 0) close(logFd_);
}

bool Requests::openLog() {
  if (options_.statementLog.empty()) return true;
  logFd_ = open(options_.statementLog.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (logFd_ >= 0) return true;
  fprintf(stderr, "dbserver: cannot open %s: %s\n", options_.statementLog.c_str(), strerror(errno));
  return false;
}

void Requests::greet(std::string &out) { appendFrame(out, kGreeting); }

Database *Requests::currentDatabase(Client &c) {
  if (c.db.empty()) {
    replyError(c, "No database selected");
    return nullptr;
  }
  std::string error;
  Database *db = databases_.open(c.db, &error);
  if (!db) replyError(c, error);
  return db;
}

void Requests::logStatement(const std::string &text) {
  if (logFd_ < 0) return;
  // A newline inside a statement is written as "\n", so that each line
  // of the log is one whole statement.
  std::string line;
  line.reserve(text.size() + 1);
  for (char c : text) {
    if (c == '\n') line += "\\n";
    else line += c;
  }
  line += '\n';
  // One write per line, so lines of an appending file never interleave.
  if (write(logFd_, line.data(), line.size()) < 0)
    fprintf(stderr, "dbserver: cannot write the statement log: %s\n", strerror(errno));
}

void Requests::query(Client &c, const std::string &text, const std::function<bool()> &othersWaiting) {
  logStatement(text);
  Database *db = currentDatabase(c);
  if (!db) return;
  Statement statement;
  QueryResult result;
  std::string error;
  if (!translateStatement(text, &statement, &error)) {
    replyError(c, error);
    return;
  }
  // The rows go into the answer as they are read, each a frame after the
  // count of columns, which the first row gives. A failure on the way (a
  // row too long for a frame, a bound crossed) takes back what was added of
  // the answer and turns it into an error reply instead of a broken answer.
  size_t start = c.out.size();
  bool counted = false;
  result.sink = [&](const ColumnText *values, int count, std::string *failure) {
    if (!counted) reply(c, "1:" + std::to_string(count) + "\n");
    counted = true;
    size_t frame = openFrame(c.out);
    for (int i = 0; i < count; i++) appendColumn(c.out, values[i].data, values[i].size);
    if (closeFrame(c.out, frame) <= kMaxPayload) return true;
    *failure = "Row too long for a packet";
    return false;
  };
  StatementBounds bounds = options_.bounds;
  bounds.turnSeconds = kTurnSeconds;
  bool cut = false;
  bounds.othersWaiting = [&] { return cut = othersWaiting(); };
  if (!db->query(statement, &result, &error, bounds)) {
    if (cut) c.sitsOutUntil = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                 std::chrono::duration<double>(kTurnSeconds));
    c.out.resize(start);
    replyError(c, error);
    return;
  }
  if (!result.hasColumns) {
    reply(c, std::to_string(result.changes) + "\n");
    return;
  }
  if (!counted) reply(c, "1:" + std::to_string(result.fields.size()) + "\n");
  reply(c, kEnd);
  for (const FieldInfo &f : result.fields) appendFieldFrame(c.out, f);
  reply(c, kEnd);
}

void Requests::listing(Client &c, const std::vector<std::string> &names) {
  for (const std::string &name : names) {
    std::string packet;
    appendColumn(packet, name);
    reply(c, packet);
  }
  reply(c, kEnd);
}

void Requests::fieldList(Client &c, const std::string &table) {
  Database *db = currentDatabase(c);
  if (!db) return;
  std::vector<FieldInfo> fields;
  std::string error;
  if (!db->fields(table, &fields, &error)) {
    replyError(c, error);
    return;
  }
  for (const FieldInfo &f : fields) appendFieldFrame(c.out, f);
  reply(c, kEnd);
}

// Answers one request; false when the frame is no request.
bool Requests::answer(Client &c, const std::string &payload, const std::function<bool()> &othersWaiting) {
  if (!c.loggedIn) {
    // The first frame is the client's login name; anyone is welcome.
    c.loggedIn = true;
    reply(c, kOk);
    return true;
  }
  size_t digits = 0;
  while (digits < payload.size() && digits < 9 && payload[digits] >= '0' && payload[digits] <= '9') digits++;
  if (digits == 0 || digits >= payload.size() || payload[digits] != ':') return false;
  int command = static_cast<int>(strtol(payload.substr(0, digits).c_str(), nullptr, 10));
  std::string arg = payload.substr(digits + 1);
  if (!arg.empty() && arg.back() == '\n') arg.pop_back();
  std::string error;
  switch (command) {
    case kQuit:
      c.quitting = true;
      break;
    case kInitDb:
      if (databases_.open(arg, &error)) {
        c.db = arg;
        reply(c, kOk);
      } else {
        replyError(c, error);
      }
      break;
    case kQuery:
      query(c, arg, othersWaiting);
      break;
    case kDbList:
      listing(c, databases_.list());
      break;
    case kTableList: {
      Database *db = currentDatabase(c);
      std::vector<std::string> names;
      if (!db) break;
      if (db->tables(&names, &error)) listing(c, names);
      else replyError(c, error);
      break;
    }
    case kFieldList:
      fieldList(c, arg);
      break;
    case kCreateDb:
      if (databases_.create(arg, false, &error)) reply(c, kOk);
      else replyError(c, error);
      break;
    case kDropDb:
      if (databases_.drop(arg, &error)) reply(c, kOk);
      else replyError(c, error);
      break;
    case kReloadAcl:
      reply(c, kOk);
      break;
    case kShutdown:
      reply(c, kOk);
      shutdownRequested_ = true;
      break;
    default:
      replyError(c, "Unknown command " + std::to_string(command));
      break;
  }
  return true;
}

