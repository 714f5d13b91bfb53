/*
 * Builds the test node: a temporary directory holding the home directory and a database server of
 * its own, plus the main configuration that points programs at both. Each run() composes that
 * configuration anew through config(), which also creates the locks and userbase folders, and
 * passes it to the process runner as the first /etc overlay file.
 */
#include "node.h"

namespace testsupport {

namespace {

DbServer::Options withStatementLog() {
  DbServer::Options options;
  options.statementLog = true;
  return options;
}

}  // namespace

Node::Node(const char *tag) : Node(tag, withStatementLog()) {}

// home and db both come from tmp.sub, so tmp must stay declared before them in the class, since
// members are initialized in declaration order.
Node::Node(const char *tag, const DbServer::Options &server)
    : tmp(tag), home(tmp.sub("home")), db(tmp.sub("db"), server) {}

void Node::file(const std::string &rel, const std::string &text) const { writeFile(home + "/" + rel, text); }

void Node::user(const std::string &rel, const std::string &userCf) const {
  file("userbase/" + rel + "/user.cf", userCf);
}

std::string Node::config(const std::string &more) const {
  std::string server = !database ? "" : tcp ? db.tcpConfig() : db.config();
  std::string mailer = "mailer " + sourcePath("platform/mailcapture/capture-mail") + " " + mailDir() + " -f%s\n";
  return configFor(home, server + mailer + settings + more);
}

RunResult Node::run(Command cmd, const std::string &more) const {
  // Placed first: a later entry of the same name in cmd.etc is written over it, so a caller's own
  // korvix-1.3.conf wins.
  cmd.etc.insert(cmd.etc.begin(), {"korvix-1.3.conf", config(more)});
  return testsupport::run(cmd);
}

Command Node::jobCommand(const std::vector<std::string> &args, const std::string &first) const {
  Command cmd{.program = sourcePath("scripts/cron-job"), .args = {sourcePath("examples/korvix.cron")}};
  cmd.args.insert(cmd.args.end(), args.begin(), args.end());
  std::string path = binPath(".") + ":" + sourcePath("jobs") + ":/usr/bin:/bin";
  // A moved traffic file counts as let go of after a second, not five.
  cmd.env = {{"PATH", first.empty() ? path : first + ":" + path}, {"T", tmp.sub("traffic")}, {"KORVIX_QUIET", "1"}};
  return cmd;
}

std::vector<std::string> Node::mails() const {
  std::vector<std::string> all;
  // Stops at the first missing number: with mail-1, mail-2 and mail-4 present, it returns two
  // mails.
  for (int n = 1; fileExists(mailDir() + "/mail-" + std::to_string(n)); ++n)
    all.push_back(readFile(mailDir() + "/mail-" + std::to_string(n)));
  return all;
}

}  // namespace testsupport
