// The bounds of one statement, and the watch that holds it to its time.
//
// The engine calls a connection's progress handler every 1000 steps of a
// statement's program; the watch installs one for the statement's run, so a
// statement past its time is stopped within a moment (sqlite3_step then
// fails with SQLITE_INTERRUPT) and changes nothing.
#pragma once

#include <sqlite3.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

// Bounds of one statement, 0 for none: its running time in seconds, and the
// size of its rows (their bytes, counted with some overhead per value).
// Past turnSeconds, othersWaiting is asked now and then (every 10 ms at
// most) and stops the statement when it says true, so that a long
// statement does not keep others waiting.
struct StatementBounds {
  double seconds = 0;
  size_t rowBytes = 0;
  double turnSeconds = 0;
  std::function<bool()> othersWaiting;
};

// The clock of one statement on one connection, from its construction.
// The connection and the bounds must outlive the watch, which stays where
// it is made (the engine holds its address).
class StatementWatch {
 public:
  // Starts the clock, and installs the progress handler on db when the
  // bounds limit the time (seconds, or a turn with othersWaiting).
  StatementWatch(sqlite3 *db, const StatementBounds &bounds);
  ~StatementWatch() { stop(); }
  StatementWatch(const StatementWatch &) = delete;
  StatementWatch &operator=(const StatementWatch &) = delete;
  // Removes the handler: from now on the connection runs unwatched.
  void stop();
  // The refusal of a statement the watch stopped: "Statement took too long
  // (more than S seconds)", with " while other clients waited" before the
  // parenthesis when it was cut short for others (see cut).
  std::string overrun() const;
  // True when othersWaiting stopped the statement after its turn.
  bool cut() const { return cut_; }

 private:
  typedef std::chrono::steady_clock Clock;
  // The progress handler: non-zero stops the statement.
  static int pastDeadline(void *watch);
  sqlite3 *db_;
  const StatementBounds &bounds_;
  Clock::time_point deadline_, nextAsk_;  // nextAsk_: when others waiting are asked about next
  bool installed_ = false;
  bool cut_ = false;
};
