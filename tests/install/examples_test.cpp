// The node's example files, their paths moved into a copy of the sample node,
// checked by the tools they are written for and run there.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <iterator>
#include <sstream>

#include "node.h"

using namespace testsupport;

namespace {

// The text with the test's paths for a real node's (and root, which the
// test is in its namespace, for the home's owner).
std::string moved(std::string text, const std::string &home, const std::string &log) {
  const std::pair<std::string, std::string> moves[] = {{"/var/local/stat", home},
                                                       {"/var/log/korvix", log},
                                                       {"/usr/local/bin/dbserver", binPath("dbserver")},
                                                       {"su stat stat", "su root root"},
                                                       {"stat:stat", "root:root"},
                                                       {"-o stat ", "-o root "}};
  for (const auto &[from, to] : moves)
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
      text.replace(at, from.size(), to);
  return text;
}

// The example file with the test's paths.
std::string adapted(const std::string &name, const std::string &home, const std::string &log) {
  return moved(readFile(sourcePath("examples/" + name)), home, log);
}

// The commands of a step of "Setting a node up" in the README (the step's
// item begins with start): its code block, without the indentation.
std::string readmeStep(const std::string &start) {
  std::istringstream readme(readFile(sourcePath("README.md")));
  std::string commands;
  bool inStep = false;
  for (std::string line; std::getline(readme, line);) {
    if (line.rfind(start, 0) == 0) inStep = true;
    else if (inStep && line.rfind("       ", 0) == 0) commands += line.substr(7) + "\n";
    else if (inStep && !commands.empty() && !line.empty()) break;
  }
  return commands;
}

}  // namespace

TEST(Examples, WorkOnACopyOfTheSampleNode) {
  std::string missing;
  for (const char *tool : {"/usr/sbin/lighttpd", "/usr/bin/systemd-analyze", "/usr/sbin/logrotate"})
    if (!fileExists(tool)) missing += std::string(" ") + tool;
  if (!missing.empty()) GTEST_SKIP() << "not installed:" << missing << " (scripts/install-deps.sh installs them)";
  TempDir tmp("examples");
  const std::string home = tmp.sub("home"), log = tmp.sub("log"), ex = tmp.sub("ex");
  std::filesystem::copy(sourcePath("examples/node"), home, std::filesystem::copy_options::recursive);
  makeDirs(home + "/locks");
  writeFile(log + "/traffic", readFile(home + "/traffic"));
  // Written a minute ago: the daily job counts it once its writer let go of it.
  std::filesystem::last_write_time(log + "/traffic", std::filesystem::file_time_type::clock::now() - std::chrono::minutes(1));
  writeFile(home + "/Logfile", "a line\n");
  for (const char *name : {"korvix-lighttpd.conf", "korvix-dbserver.service", "korvix.logrotate"})
    writeFile(ex + "/" + name, adapted(name, home, log));
  writeFile(ex + "/web.conf", "server.modules = (\"mod_alias\")\nserver.document-root = \"" + ex +
                                  "\"\ninclude \"" + ex + "/korvix-lighttpd.conf\"\n");
  // Yesterday as the cron job takes it: the day before today, local time.
  Command date;
  date.program = "/bin/date";
  date.args = {"-d", "yesterday", "+%Y%m%d"};
  date.overlay = false;
  std::string yesterday = run(date).out;
  yesterday = yesterday.substr(0, yesterday.find('\n'));

  // The unit's command, which serves the socket of the sample configuration.
  std::string unit = adapted("korvix-dbserver.service", home, log);
  size_t at = unit.find("\nExecStart=") + 11;
  std::istringstream line(unit.substr(at, unit.find('\n', at) - at));
  std::vector<std::string> start{std::istream_iterator<std::string>(line), {}};
  ASSERT_EQ(waitChild(spawnChild({binPath("dbserver"), "-D", home + "/db", "--init", "vovuvuza"}, nullptr), 10), 0);
  pid_t server = spawnChild(start, nullptr);
  for (int i = 0; i < 500 && !fileExists(home + "/db/msql.sock"); ++i) usleep(10000);

  const struct {
    std::vector<std::string> command;
    std::vector<std::string> made;  // files the command makes
  } cases[] = {
      {{"/usr/sbin/lighttpd", "-tt", "-f", ex + "/web.conf"}, {}},
      {{"/usr/bin/systemd-analyze", "verify", "--man=no", ex + "/korvix-dbserver.service"}, {}},
      {{binPath("fxpost"), "-q", "USD", "92.5"}, {}},
      {{"/usr/sbin/logrotate", "-f", "-s", tmp.sub("state"), ex + "/korvix.logrotate"}, {home + "/Logfile.1"}},
      {{sourcePath("scripts/cron-job"), sourcePath("examples/korvix.cron"), "1"},
       {log + "/traffic." + yesterday + ".gz", home + "/userbase/a/alice/mail.st"}},
  };
  for (const auto &c : cases) {
    Command cmd;
    cmd.program = c.command[0];
    cmd.args.assign(c.command.begin() + 1, c.command.end());
    cmd.etc = {{"korvix-1.3.conf", adapted("node/korvix-1.3.conf", home, log)}};
    cmd.env = {{"T", log + "/traffic"}, {"PATH", binPath(".") + ":" + sourcePath("jobs") + ":/usr/bin:/bin"}};
    RunResult r = run(cmd);
    EXPECT_EQ(r.status, 0) << c.command[0];
    EXPECT_EQ(r.out + r.err, "") << c.command[0];
    for (const std::string &made : c.made) EXPECT_TRUE(fileExists(made)) << made;
  }
  EXPECT_EQ(stopChild(server, 10), 0);
}

TEST(Examples, SettingANodeUpLeavesNoSampleCustomerPriceListOrTitle) {
  Node node("setup");
  node.database = false;
  const std::string &home = node.home;
  const std::string log = node.tmp.sub("log");
  const std::string step = readmeStep("2. The home");
  ASSERT_NE(step.find("/var/local/stat"), std::string::npos) << step;
  Command setup;
  setup.program = "/bin/sh";
  setup.args = {"-ec", "ex=" + sourcePath("examples") + "\n" + moved(step, home, log)};
  RunResult r = run(setup);
  ASSERT_EQ(r.status, 0) << step << r.err;
  struct stat st;
  ASSERT_EQ(stat(log.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0770u);
  r = node.run({.program = "rollcall"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out + r.err, "");
  EXPECT_TRUE(std::filesystem::is_empty(home + "/prices"));
  for (const char *form : {"head.en.html", "head.ru.html", "nouser.html"})
    EXPECT_NE(readFile(home + "/forms/" + form).find("<TITLE>Our node</TITLE>"), std::string::npos) << form;
}
