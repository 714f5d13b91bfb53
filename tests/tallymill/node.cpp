/*
 * Sets up a test node for tallymill and runs programs against it. The constructor lays out the
 * home tree and the month 03/2024, then starts a database server that logs statements. run() lays
 * a configuration over /etc naming that home, the server, a mail-capturing mailer and extraConfig.
 * tallymill() and job() only build the Command that run() takes, and mails() reads the captured
 * mails back from tmp.
 */
#include "node.h"

#include <gtest/gtest.h>

namespace {

// Turns on the statement log that statements() reads.
testsupport::DbServer::Options serverOptions() {
  testsupport::DbServer::Options o;
  o.statementLog = true;
  return o;
}

}  // namespace

// home and db are built from tmp, which node.h declares before them, so tmp is constructed first;
// a server that fails to start marks the test failed but the node is still built.
Node::Node() : home(tmp.sub("home")), db(tmp.sub("db"), serverOptions()) {
  testsupport::makeDirs(home + "/locks");
  testsupport::makeDirs(home + "/userbase");
  testsupport::makeDirs(home + "/prices");
  file(".month", "202403");
  file("languages.cf", "en messages.en\nru messages.ru\n");
  file("messages.en", "currency roubles\nsgrp_misc \"Other services\"\nservices_in \"Services in %02u/%u\"\n");
  // KOI8-R: "руб." and "Прочие услуги".
  file("messages.ru", "currency \"\xd2\xd5\xc2.\"\nsgrp_misc \"\xf0\xd2\xcf\xde\xc9\xc5 \xd5\xd3\xcc\xd5\xc7\xc9\"\n");
  if (!db.start()) ADD_FAILURE() << "database server did not start";
}

void Node::file(const std::string &rel, const std::string &text) const {
  testsupport::writeFile(home + "/" + rel, text);
}

void Node::user(const std::string &rel, const std::string &userCf) const {
  file("userbase/" + rel + "/user.cf", userCf);
}

// cmd.etc is replaced, so files a caller put there are dropped; extraConfig comes after the fixed
// lines.
testsupport::RunResult Node::run(testsupport::Command cmd) const {
  std::string mailer = testsupport::sourcePath("platform/mailcapture/capture-mail") + " " +
                       tmp.sub("mail") + " -f%s\n";
  cmd.etc = {{"korvix-1.3.conf", testsupport::configFor(home, db.config() + "mailer " + mailer +
                                                                   "language en\n" + extraConfig)}};
  return testsupport::run(cmd);
}

testsupport::RunResult Node::tallymill(const std::vector<std::string> &args,
                                       const std::string &input) const {
  testsupport::Command cmd;
  cmd.program = "tallymill";
  cmd.args = args;
  cmd.input = input;
  return run(cmd);
}

// job({"2", "202403"}) runs cron-job with examples/korvix.cron 2 202403; a given first folder
// leads PATH, and cmd.env holds only PATH and T.
testsupport::RunResult Node::job(const std::vector<std::string> &args, const std::string &first) const {
  testsupport::Command cmd;
  cmd.program = testsupport::sourcePath("scripts/cron-job");
  cmd.args = {testsupport::sourcePath("examples/korvix.cron")};
  cmd.args.insert(cmd.args.end(), args.begin(), args.end());
  std::string path = testsupport::binPath(".") + ":" + testsupport::sourcePath("jobs") + ":/usr/bin:/bin";
  cmd.env = {{"PATH", first.empty() ? path : first + ":" + path}, {"T", tmp.sub("traffic")}};
  return run(cmd);
}

std::string Node::query(const std::string &sql) const { return db.query(sql); }

// Mails are numbered from 1, and reading stops at the first missing number.
std::vector<std::string> Node::mails() const {
  std::vector<std::string> all;
  for (int n = 1; testsupport::fileExists(tmp.sub("mail/mail-" + std::to_string(n))); ++n)
    all.push_back(testsupport::readFile(tmp.sub("mail/mail-" + std::to_string(n))));
  return all;
}
