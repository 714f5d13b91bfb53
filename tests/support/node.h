// Test support: a node of the system for end-to-end tests, the fixture that
// the suites share. A temporary directory of the test holds
//   home/  the node's home directory (with locks/ and userbase/),
//   db/    a stand-in database server of its own, started by the test,
//   mail/  the mails that the capture mailer took, mail-1, mail-2, ...
// The node's main configuration points at all three, and a program run
// through the node sees it as /etc/korvix-1.3.conf.
//
//   testsupport::Node node("mysuite");
//   ASSERT_TRUE(node.db.start());
//   node.user("ann", "prices std.lst\n");
//   node.settings = "language en\n";
//   testsupport::RunResult r = node.run({.program = "tallymill", .args = {"-a"}});
//
// A suite's own fixture derives from it and adds what its tests share: the
// files of its home directory and the programs it runs.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "dbserver.h"
#include "process.h"

namespace testsupport {

class Node {
 public:
  // tag names the temporary directory; the database server keeps a
  // statement log unless server says otherwise.
  explicit Node(const char *tag = "node");
  Node(const char *tag, const DbServer::Options &server);

  // Writes a file relative to the home directory, making its folders.
  void file(const std::string &rel, const std::string &text) const;
  // A user's directory under userbase/ (rel may hold index levels) with its
  // user.cf.
  void user(const std::string &rel, const std::string &userCf) const;

  // The main configuration: the home directory and its usual folders (made
  // here), the database server (unless database is false; over TCP when tcp
  // is set), the capture mailer (platform/mailcapture), then settings and
  // more; a key that these name again takes their value, the later line.
  std::string config(const std::string &more = "") const;
  // Runs cmd with the main configuration (config(more)) among the files laid
  // over /etc.
  RunResult run(Command cmd, const std::string &more = "") const;
  // Runs a job of examples/korvix.cron (args: its number, then its own): the
  // folder first (when given), then the built programs and jobs/ on its
  // PATH; T, the traffic file, is traffic in tmp.
  RunResult job(const std::vector<std::string> &args, const std::string &first = "") const {
    return run(jobCommand(args, first));
  }
  // The command that job() runs, for a test that runs it in a wrapper.
  Command jobCommand(const std::vector<std::string> &args, const std::string &first = "") const;
  // Runs the monthly job for the month (YYYYMM).
  RunResult monthly(const std::string &month) const { return job({"2", month}); }

  // The node's log file, whole.
  std::string log() const { return readFile(home + "/Logfile"); }
  std::string mailDir() const { return tmp.sub("mail"); }
  // The captured mails, oldest first: the mailer's arguments ("[arg]"
  // lines), "--" and the text written to it.
  std::vector<std::string> mails() const;

  TempDir tmp;
  std::string home;
  DbServer db;
  std::string settings;   // further lines of the main configuration
  bool database = true;   // the configuration names the database server
  bool tcp = false;       // and reaches it over TCP, not its UNIX socket
};

}  // namespace testsupport
