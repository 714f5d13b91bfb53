/*
 * Tests the file locks kept in lockDir. Each lock is a file named LCK.. plus the lock name,
 * holding the owner's process id padded to ten characters and a newline. The Locks fixture points
 * lockDir at a fresh temporary directory for each test and frees it afterwards. Tests cover
 * taking, releasing and reading locks, recovering locks whose owner is gone or whose content is
 * invalid and old, waiting with lockWait, refusing names that do not fit, and, through helper
 * programs, many processes contending for one lock.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <string>

#include "config.h"
#include "locks.h"
#include "memory.h"
#include "node.h"
#include "process.h"

using testsupport::fileExists;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

class Locks : public ::testing::Test {
 protected:
  // Each test gets its own lock directory, so locks left by one test cannot affect another.
  void SetUp() override { storeConfigString(&lockDir, dir.path().c_str(), nullptr); }
  void TearDown() override { lockDir = static_cast<char *>(memRealloc(lockDir, 0)); }
  std::string lockFile(const std::string &name) { return dir.sub("LCK.." + name); }
  testsupport::TempDir dir{"locks"};
};

std::string pidText(long pid) {
  char buf[32];
  // Matches the lock file format: %10lu pads to ten characters, and the newline makes eleven
  // bytes.
  snprintf(buf, sizeof buf, "%10lu\n", static_cast<unsigned long>(pid));
  return buf;
}

// A process id that has just ended (and been reaped).
pid_t deadPid() {
  // The child exits at once and is reaped, so its id names no running process as long as the
  // system does not reuse it.
  pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

size_t filesIn(const std::string &dir) {
  std::string listing;
  // Counts the lines of ls -A, which also lists names starting with a dot.
  FILE *p = popen(("ls -A '" + dir + "'").c_str(), "r");
  char line[300];
  size_t n = 0;
  while (fgets(line, sizeof line, p)) ++n;
  pclose(p);
  return n;
}

}  // namespace

TEST_F(Locks, NameIsLockDirPlusPrefix) {
  EXPECT_EQ(std::string(lockName("id-accounts")), dir.path() + "/LCK..id-accounts");
}

// lock returns 1 when it takes the lock and 0 when a live owner holds it, even when that owner is
// the caller. The file gets mode 0600, and only the final name remains.
TEST_F(Locks, TakesWritesAndReleasesALock) {
  ASSERT_EQ(lock("id-rates"), 1);
  std::string path = lockFile("id-rates");
  EXPECT_EQ(readFile(path), pidText(getpid()));
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(filesIn(dir.path()), 1u);  // the temporary name is gone
  EXPECT_EQ(lockPid("id-rates"), getpid());
  EXPECT_EQ(isLocked("id-rates"), 1);
  EXPECT_EQ(lock("id-rates"), 0);  // the owner itself is alive
  EXPECT_EQ(lock("id-other"), 1);
  EXPECT_EQ(unlock("id-rates"), 1);
  EXPECT_FALSE(fileExists(path));
  // With no file, unlock returns 0 and lockPid returns -1.
  EXPECT_EQ(unlock("id-rates"), 0);
  EXPECT_EQ(lockPid("id-rates"), -1);
  EXPECT_EQ(isLocked("id-rates"), 0);
  EXPECT_EQ(unlock("id-other"), 1);
}

// A lock whose recorded process no longer exists is removed and retaken within one lock call;
// isLocked also removes it and reports the lock free.
TEST_F(Locks, StaleLockIsRemovedAndTakenInOneCall) {
  std::string path = lockFile("id-statistic");
  pid_t gone = deadPid();
  writeFile(path, pidText(gone));
  EXPECT_EQ(lockPid("id-statistic"), gone);
  EXPECT_EQ(lock("id-statistic"), 1);
  EXPECT_EQ(readFile(path), pidText(getpid()));

  writeFile(path, pidText(gone));
  EXPECT_EQ(isLocked("id-statistic"), 0);
  EXPECT_FALSE(fileExists(path));

  // An id beyond any process id is as good as gone.
  writeFile(path, "9999999999\n");
  // lockPid returns the recorded number even when no process could have it, and lock then treats
  // the owner as gone.
  EXPECT_EQ(lockPid("id-statistic"), 9999999999L);
  EXPECT_EQ(lock("id-statistic"), 1);
  unlock("id-statistic");
}

// Fewer than ten bytes, any character other than a blank, tab or digit among the first ten, or a
// value of zero makes lockPid return -1. While such a file is recent, isLocked reports it free but
// keeps it, and lock will not replace it.
TEST_F(Locks, InvalidLockFileIsNeitherHeldNorRemoved) {
  std::string path = lockFile("id-ids");
  const char *invalid[] = {"     1234",     // 9 bytes
                           "  12a4567\n",   // a letter
                           "         0\n",  // owner 0
                           "          \n",  // reads as 0
                           "-000000001\n"};
  for (const char *text : invalid) {
    writeFile(path, text);
    EXPECT_EQ(lockPid("id-ids"), -1) << text;
    EXPECT_EQ(isLocked("id-ids"), 0) << text;
    EXPECT_EQ(lock("id-ids"), 0) << text;
    EXPECT_EQ(readFile(path), text);
  }
  // Blanks and tabs are allowed, and bytes after the tenth are not read.
  std::string self = std::to_string(getpid());
  writeFile(path, "\t" + std::string(9 - self.size(), ' ') + self + "xyz");
  EXPECT_EQ(lockPid("id-ids"), getpid());
  EXPECT_EQ(isLocked("id-ids"), 1);
}

// Invalid content that has not changed for ten seconds counts as stale: isLocked deletes it, and
// lock replaces it with the caller's id.
TEST_F(Locks, InvalidLockFileLeftForSecondsIsStale) {
  const std::string path = lockFile("id-ids");
  for (const char *text : {"     1234", "  12a4567\n", "         0\n", ""}) {
    writeFile(path, text);
    // Last changed ten seconds ago: nobody is writing it any more.
    struct timespec times[2] = {{time(nullptr) - 10, 0}, {time(nullptr) - 10, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    EXPECT_EQ(isLocked("id-ids"), 0) << text;
    EXPECT_FALSE(fileExists(path)) << text;
    writeFile(path, text);
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    EXPECT_EQ(lock("id-ids"), 1) << text;
    EXPECT_EQ(readFile(path), pidText(getpid())) << text;
    unlock("id-ids");
  }
}

TEST(LockWaitLog, AWaitOfMoreThanAMinuteIsLoggedOnce) {
  // The driver holds the lock itself and counts its sleeps instead of
  // sleeping; lockWait gives up after the tries given.
  testsupport::TempDir dir("lockwait");
  // Each case gives the number of tries and the expected standard error: nothing for 60, one line
  // for 61, and still one line for 200.
  const struct {
    const char *tries;
    std::string err;
  } cases[] = {
      {"60", ""},
      {"61", "Waiting more than 60 seconds for lock " + dir.sub("LCK..id-held") + "\n"},
      {"200", "Waiting more than 60 seconds for lock " + dir.sub("LCK..id-held") + "\n"},
  };
  for (const auto &c : cases) {
    testsupport::Command cmd;
    cmd.program = "lockwait";
    cmd.args = {dir.path(), "id-held", c.tries};
    cmd.overlay = false;
    testsupport::RunResult r = testsupport::run(cmd);
    // The driver reports lockWait's result (0, not taken) and how many sleeps it counted, one per
    // try.
    EXPECT_EQ(r.out, std::string("lockWait 0 slept ") + c.tries + "\n");
    EXPECT_EQ(r.err, c.err) << c.tries;
  }
}

// Three tries on a held lock take about three seconds in all before lockWait returns 0; a free
// lock is taken at once.
TEST_F(Locks, WaitGivesUpAfterItsTriesAndSleeps) {
  ASSERT_EQ(lock("id-held"), 1);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(lockWait("id-held", 1, 3), 0);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(seconds, 2.9);
  EXPECT_LT(seconds, 6);
  EXPECT_EQ(lockWait("id-free", 1, 3), 1);
  unlock("id-held");
  unlock("id-free");
}

// The child takes the lock, reports it through the pipe and exits without unlocking. Once waitpid
// has reaped it, the lock is stale, so lockWait takes it on its first try.
TEST_F(Locks, WaitTakesTheLockWhenTheOwnerEnds) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  if (child == 0) {
    char c = lock("id-pass") ? '1' : '0';
    if (write(ready[1], &c, 1) != 1) _exit(1);
    sleep(1);
    _exit(0);  // leaves the lock behind: stale once reaped
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, '1');
  // While the child is alive, the lock is refused.
  EXPECT_EQ(lock("id-pass"), 0);
  waitpid(child, nullptr, 0);
  EXPECT_EQ(lockWait("id-pass", 1, 0), 1);
  EXPECT_EQ(lockPid("id-pass"), getpid());
  unlock("id-pass");
  close(ready[0]);
  close(ready[1]);
}

// A 250-character name cannot fit in the 199-character lock path, so lockName cuts the path at 199
// while lock and lockPid refuse the name outright.
TEST_F(Locks, RefusesWhatCannotBeMade) {
  std::string longName(250, 'x');
  EXPECT_EQ(lock(longName.c_str()), 0);
  EXPECT_EQ(lockPid(longName.c_str()), -1);
  EXPECT_EQ(strlen(lockName(longName.c_str())), 199u);
  // A name that fits but leaves no room for the process id.
  std::string tight(199 - dir.path().size() - 6, 'y');
  EXPECT_EQ(lock(tight.c_str()), 0);
  EXPECT_EQ(filesIn(dir.path()), 0u);

  // A lock directory that does not exist, or none at all, makes lock, lockWait and unlock return
  // 0.
  storeConfigString(&lockDir, dir.sub("missing").c_str(), nullptr);
  EXPECT_EQ(lock("id-x"), 0);
  EXPECT_EQ(lockWait("id-x", 0, 2), 0);
  lockDir = static_cast<char *>(memRealloc(lockDir, 0));
  EXPECT_EQ(lock("id-x"), 0);
  EXPECT_EQ(unlock("id-x"), 0);
  storeConfigString(&lockDir, dir.path().c_str(), nullptr);
}

namespace {

// A node of its own, without a database server, for lockstress.
struct StressNode : testsupport::Node {
  explicit StressNode(const char *tag) : Node(tag) { database = false; }
  testsupport::RunResult stress(const std::vector<std::string> &args) const {
    // The contention program is allowed up to 120 seconds.
    return run({.program = "lockstress", .args = args, .timeoutSeconds = 120});
  }
};

}  // namespace

// Eight processes each add 1 to a shared counter 200 times under the lock, so a lost update shows
// as less than 1600. No lock file may remain at the end.
TEST(LockProcesses, CounterUnderLockIsExact) {
  StressNode node("lockcount");
  std::string counter = node.home + "/counter";
  auto res = node.stress({"count", "8", "200", "id-statistic", counter});
  ASSERT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(readFile(counter), "1600\n");
  EXPECT_EQ(filesIn(node.home + "/locks"), 0u);
}

TEST(LockProcesses, StaleLockIsRecoveredByExactlyOne) {
  StressNode node("lockstale");
  // In each of 40 rounds, eight processes race for a stale lock, and every round must report
  // exactly one winner.
  auto res = node.stress({"stale", "8", "40", "id-accounts"});
  EXPECT_EQ(res.status, 0) << res.out << res.err;
  std::string expected;
  for (int i = 0; i < 40; ++i) expected += "winners 1\n";
  EXPECT_EQ(res.out, expected);
}
