/*
 * Times one statement through the engine's progress handler. The constructor takes one start time
 * for both the deadline and the end of the turn, then installs pastDeadline with the watch as its
 * argument. stop removes the handler, and overrun words the refusal afterwards, using cut_ to pick
 * which bound it names.
 */
#include "bounds.h"

#include <cstdio>

namespace {

typedef std::chrono::steady_clock Clock;

Clock::time_point after(Clock::time_point start, double seconds) {
  return start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

}  // namespace

StatementWatch::StatementWatch(sqlite3 *db, const StatementBounds &bounds) : db_(db), bounds_(bounds) {
  const Clock::time_point start = Clock::now();
  deadline_ = after(start, bounds.seconds);
  nextAsk_ = after(start, bounds.turnSeconds);  // others are asked about from the end of the turn on
  installed_ = bounds.seconds > 0 || (bounds.turnSeconds > 0 && bounds.othersWaiting);
  if (installed_) sqlite3_progress_handler(db, 1000, pastDeadline, this);
}

void StatementWatch::stop() {
  if (installed_) sqlite3_progress_handler(db_, 0, nullptr, nullptr);
  installed_ = false;
}

int StatementWatch::pastDeadline(void *watch) {
  StatementWatch *w = static_cast<StatementWatch *>(watch);
  const StatementBounds &b = w->bounds_;
  const Clock::time_point now = Clock::now();
  if (b.seconds > 0 && now > w->deadline_) return 1;
  if (!b.othersWaiting || b.turnSeconds <= 0 || now < w->nextAsk_) return 0;
  // Past the turn, othersWaiting is asked at most once per 10 ms, however often the handler runs.
  w->nextAsk_ = now + std::chrono::milliseconds(10);
  w->cut_ = b.othersWaiting();
  return w->cut_;
}

std::string StatementWatch::overrun() const {
  char bound[64];
  snprintf(bound, sizeof bound, "%g seconds", cut_ ? bounds_.turnSeconds : bounds_.seconds);
  return std::string("Statement took too long (more than ") + bound + (cut_ ? " while other clients waited)" : ")");
}
