// The node's daily and monthly jobs stopped, doubled and interleaved, each
// case compared with an undisturbed run.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "tallynode.h"

using testsupport::fileExists;
using testsupport::readFile;
using testsupport::TallyNode;
using testsupport::writeFile;
namespace fs = std::filesystem;

namespace {

// Writes dir/tool, which stands in for that program: runs the real one, then
// on its call number k does what act says (by default kills the job that ran it).
const char kKill[] = "set --; p=$PPID; while case $(cat /proc/$p/comm) in korvix-*) ;; *) false ;; esac; "
                     "do set -- \"$@\" $p; p=$(cut -d' ' -f4 /proc/$p/stat); done; kill -9 \"$@\"";
void standIn(const std::string &dir, const std::string &tool, const std::string &k, const std::string &act = kKill) {
  writeFile(dir + "/" + tool, "#!/bin/sh\nPATH=${PATH#*:} " + tool + " \"$@\"\ns=$?\necho >> $0.n\n"
                              "[ $(wc -l < $0.n) != " + k + " ] || { " + act + "; }\nexit $s\n");
  fs::permissions(dir + "/" + tool, fs::perms::owner_all);
}

bool has(const std::string &s, const std::string &part) { return s.find(part) != std::string::npos; }
bool endsWith(const std::string &s, const std::string &tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Writes the traffic file as its writer left it a minute ago, done with it.
void traffic(const TallyNode &node, const std::string &text) {
  writeFile(node.tmp.sub("traffic"), text);
  fs::last_write_time(node.tmp.sub("traffic"), fs::file_time_type::clock::now() - std::chrono::minutes(1));
}

// The rates of USD for February to April 2024.
void rates(const TallyNode &node) {
  node.query("INSERT INTO rates (id,date,name,rate) VALUES (3,20240201,'USD',89)");
  node.query("INSERT INTO rates (id,date,name,rate) VALUES (1,20240301,'USD',90)");
  node.query("INSERT INTO rates (id,date,name,rate) VALUES (2,20240401,'USD',91)");
}

// Two customers with counters of 202403 (bob's priced in USD) and a closed
// user, each counting mail.
void twoCustomers(const TallyNode &node) {
  node.file("prices/std.lst", "mail mail_in 2\ndialup dialup_min 1\n");
  node.file("prices/usd.lst", "mail mail_in 1USD\n");
  node.file("mail.cf", "class mail_in\nfrom .*\n");
  for (std::string u : {"ann", "bob", "kate"}) {
    node.user(u, "prices std.lst\n");
    node.file("userbase/" + u + "/mail.cf", "class user\nany " + u + "\n");
    node.file("userbase/" + u + "/mail.st", "mail_in 5\n");
  }
  node.file("userbase/ann/dialup.st", "dialup_min 4\n");
  node.file("userbase/bob/user.cf", "prices usd.lst\n");
  node.file("userbase/kate/status", "Closed");
}

// The tables' rows but their ids, the user base's files, the names of the
// traffic files and of the jobs' state.
std::string snapshot(const TallyNode &node) {
  std::string all = node.query("SELECT user,date,name,lang,amount,sname,sum FROM statistic ORDER BY user,date,name") +
                    node.query("SELECT user,date,sum,cmt,flag FROM accounts ORDER BY user,date");
  std::map<std::string, std::string> files;
  for (const auto &e : fs::recursive_directory_iterator(node.home + "/userbase"))
    if (e.is_regular_file()) files[e.path().string().substr(node.home.size())] = testsupport::readFile(e.path());
  for (const auto &e : fs::directory_iterator(node.tmp.path()))
    if (e.path().filename().string().rfind("traffic", 0) == 0) files[e.path().filename()] = "";
  for (const auto &e : fs::directory_iterator(node.home))  // the jobs' state
    if (e.path().filename().string()[0] == '.') files[e.path().filename()] = "";
  for (const auto &[name, text] : files) all += name + ":\n" + text;
  return all;
}

}  // namespace

TEST(Jobs, AMonthStoppedAnywhereIsFinishedByARunAgainAsIfNeverStopped) {
  const struct {
    std::string tool, call, act;  // the stand-in, the call it acts at: kill, second (job) or warn; norate, laterate:
                                  // no USD rate
    int status;                   // the first run's
    bool dailyBetween = false;    // the daily job (and a meter) runs before the month is run again
    bool nextOnly = false;        // the month is not run again: next month's run finishes it
  } cases[] = {
      {"", "", "", 0},                            // undisturbed: what every other row must give
      {"mv", "2", "kill", 128 + 9},               // the month recorded, nothing put aside
      {"mv", "4", "kill", 128 + 9, true},         // half of ann's files put aside
      {"mv", "5", "kill", 128 + 9},               // ann's put aside, bob's not
      {"tallymill", "1", "kill", 128 + 9},        // ann priced
      {"ledgerctl", "2", "kill", 128 + 9, true},  // both priced, none charged
      {"ledgerctl", "3", "kill", 128 + 9},        // ann charged
      {"tallymill", "1", "second", 0},
      {"rollcall", "1", "warn", 2},               // a folder left out
      {"tallymill", "1", "kill", 128 + 9, false, true},
      {"ledgerctl", "3", "kill", 128 + 9, true, true},
      {"", "", "norate", 1, false, true},         // the rate stored after the stop
      {"", "", "laterate", 1, false, true},       // only after April's run stopped on it too
  };
  const std::string warning = "`j.smith' is not a user name: only letters, digits, - and _";
  std::string undisturbed;
  for (const auto &c : cases) {
    TallyNode node;
    twoCustomers(node);
    testsupport::TempDir stand("standin");
    const std::string first = c.tool.empty() ? "" : stand.path(), second = stand.sub("second");
    const std::map<std::string, std::string> acts = {
        {"kill", kKill},
        {"second", testsupport::sourcePath("scripts/cron-job") + " " + testsupport::sourcePath("examples/korvix.cron") +
                       " 2 202403 2> " + second},
        {"warn", "printf '\\140j.smith\\047 is not a user name: only letters, digits, - and _\\n' >&2"}};
    if (!c.tool.empty()) standIn(first, c.tool, c.call, acts.at(c.act));
    if (c.act.find("rate") == std::string::npos) rates(node);
    auto r = node.job({"2", "202403"}, first);
    if (c.act == "norate") rates(node);
    EXPECT_EQ(r.status, c.status) << c.tool << c.call << r.err;
    if (c.act == "second") {
      EXPECT_EQ(testsupport::readFile(second), "korvix-monthly: another korvix-monthly is running (it holds " +
                                                   node.home + "/locks/korvix-monthly): 202403 not started\n");
    }
    if (c.act == "warn") {
      EXPECT_NE(r.err.find("\nkorvix-monthly: folders that rollcall left out, neither priced nor charged:\n  " + warning +
                           "\n"), std::string::npos) << r.err;
    }
    // The next month's first day of mail and a meter's minutes (beside the
    // put-aside file), the month run again, then the next month.
    const auto daily = [&] {
      traffic(node, "x@example.com ann 7 a b\nx@example.com bob 3 a b\n");
      node.file("userbase/ann/dialup.st", "dialup_min 2\n");
      EXPECT_EQ(node.job({"1", "20240401"}).status, 0);
    };
    if (c.dailyBetween) daily();
    if (!c.nextOnly) {
      r = node.monthly("202403");
      EXPECT_EQ(r.status, 0) << c.tool << c.call;
      // The meter's file, written while the month was half put aside, stays.
      EXPECT_EQ(has(r.out, "kept for 202404: " + node.home + "/userbase/ann/dialup.st\n"), c.call == "4" && c.tool == "mv");
    }
    if (!c.dailyBetween) daily();
    r = node.monthly("202404");
    if (c.act == "laterate") {
      EXPECT_TRUE(endsWith(r.err, "korvix-monthly: mend that (the Logfile says more), then run korvix-monthly 202404 to "
                                  "finish 202403, then 202404\n")) << r.err;
      rates(node);
      r = node.monthly("202404");
    }
    EXPECT_EQ(r.status, 0) << c.tool << c.call << r.err;
    EXPECT_EQ(has(r.out, "202403 was put aside but not charged for all its customers: it is finished first\n"), c.nextOnly);
    if (c.tool.empty() && c.act.empty()) undisturbed = snapshot(node);
    EXPECT_EQ(snapshot(node), undisturbed) << c.tool << c.call << c.act;
  }
}

TEST(Jobs, TheDailyJobCountsEachTrafficFileOnceWhateverStopsIt) {
  // Each row's first run, then a second one on the day with more traffic.
  const struct {
    std::string fault;  // "none": no traffic; "kill": SIGKILL once postmeter wrote; "full": bob's mail.st unwritable;
                        // "nodate": the day given is none
    int status;
  } cases[] = {{"", 0}, {"none", 0}, {"kill", 128 + 9}, {"full", 1}, {"nodate", 1}};
  std::string whole;
  for (const auto &c : cases) {
    TallyNode node;
    twoCustomers(node);
    const std::string t = node.tmp.sub("traffic"), bob = node.home + "/userbase/bob/mail.st";
    testsupport::TempDir stand("standin");
    if (c.fault == "kill") standIn(stand.path(), "postmeter", "1");
    if (c.fault == "full") fs::remove(bob), fs::create_symlink("/dev/full", bob);
    if (c.fault != "none") traffic(node, "x@example.com ann 7 a b\nx@example.com bob 1 a b\n");
    auto r = node.job({"1", c.fault == "nodate" ? "20240231" : "20240315"}, c.fault == "kill" ? stand.path() : "");
    EXPECT_EQ(r.status, c.status) << c.fault << r.err;
    EXPECT_EQ(r.out + r.err, c.fault == "full" ? "mailstat: can't write output file ~bob/mail.st (" + bob +
                                                     ": No space left on device)\nkorvix-daily: " + t +
                                                     ".20240315 not counted (see above): it stays for the next "
                                                     "run of korvix-daily\n"
                             : c.fault == "kill"   ? "Killed\n"
                             : c.fault == "nodate" ? "usage: korvix-daily [YYYYMMDD]\n" : "");
    if (c.fault == "none") {
      EXPECT_EQ(snapshot(node).find("traffic"), std::string::npos);
      continue;
    }
    if (c.fault == "full") fs::remove(bob), writeFile(bob, "mail_in 5\n");
    if (c.fault == "nodate") {
      EXPECT_EQ(node.job({"1", "20240315"}).status, 0);  // the traffic is still there
    }
    traffic(node, "x@example.com ann 2 a b\n");
    EXPECT_EQ(node.job({"1", "20240315"}).status, 0) << c.fault;
    if (c.fault.empty()) whole = snapshot(node);
    EXPECT_EQ(snapshot(node), whole) << c.fault;  // every line counted once
  }
  EXPECT_NE(whole.find("traffic.20240315.2.gz"), std::string::npos) << whole;
}

TEST(Jobs, MonthlyJobPutsEveryCounterAsideThenChargesOnlyCompleteMonthsAndNoClosedCustomer) {
  TallyNode node;
  node.file("prices/std.lst", "mail mail_in 2\ndialup dialup_min 1\n");
  node.file("prices/usd.lst", "host one 10USD\n");
  node.user("ann", "prices std.lst\n");
  node.file("userbase/ann/mail.st", "mail_in 5\n");
  node.file("userbase/ann/dialup.st", "dialup_min 4\n");
  node.user("averyverylongname", "prices std.lst\n");  // a user.cf that cannot be read
  node.user("bob", "prices usd.lst\n");                // no rate of USD
  node.user("cat", "prices cat.lst\n");                // no such price list
  node.user("kate", "prices std.lst\n");
  node.file("userbase/kate/mail.st", "mail_in 7\n");
  node.file("userbase/kate/status", "Closed at the end of February");

  auto r = node.monthly("202403");
  EXPECT_EQ(r.status, 1);
  // Each failed customer with his files and tallymill's own reasons.
  EXPECT_TRUE(has(r.err, "korvix-monthly: 202403 priced with problems for averyverylongname bob cat, nothing charged:\n"
                         "  averyverylongname, priced from no counter files:\n    Too long user name - averyverylongname\n"))
      << r.err;
  EXPECT_TRUE(endsWith(r.err, "korvix-monthly: mend that (the Logfile says more), then run korvix-monthly 202403 to finish the month\n"))
      << r.err;
  EXPECT_EQ(node.query("SELECT user,sum FROM statistic ORDER BY id"), "ann|10.0\nann|4.0\nbob|0.0\n");
  EXPECT_EQ(node.query("SELECT id FROM accounts"), "");
  // Every counter file put aside first, kate's too: none is counted again.
  for (const char *f : {"ann/mail.st", "ann/dialup.st", "kate/mail.st"}) {
    EXPECT_FALSE(fileExists(node.home + "/userbase/" + f)) << f;
    EXPECT_TRUE(fileExists(node.home + "/userbase/" + f + "-202403")) << f;
  }

  // Mended: the rate stored, the price list written, the user moved out; the
  // next month's counting begun meanwhile.
  node.query("INSERT INTO rates (id,date,name,rate) VALUES (1,20240301,'USD',90)");
  node.file("prices/cat.lst", "fee one 3\n");
  ASSERT_EQ(rename((node.home + "/userbase/averyverylongname").c_str(), node.tmp.sub("moved").c_str()), 0);
  node.file("userbase/ann/mail.st", "mail_in 1\n");
  r = node.monthly("202403");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "korvix-monthly: 202403: 3 customers, 2 priced now, 3 charged now, 0 charged before, the month's total 917\n");
  const std::string charged = "ann|20240401|-14.0|Services in 03/2024\nbob|20240401|-900.0|Services in 03/2024\n"
                              "cat|20240401|-3.0|Services in 03/2024\n";
  EXPECT_EQ(node.query("SELECT user,date,sum,cmt FROM accounts ORDER BY id"), charged);
  EXPECT_EQ(readFile(node.home + "/userbase/ann/mail.st"), "mail_in 1\n");
  EXPECT_EQ(readFile(node.home + "/userbase/ann/mail.st-202403"), "mail_in 5\n");

  // Priced again by hand at a new price: the month's charge now differs.
  node.file("prices/std.lst", "mail mail_in 3\ndialup dialup_min 1\n");
  ASSERT_EQ(node.tallymill({"-u", "ann", "-i", "-"}, "mail_in 5\ndialup_min 4\n").status, 0);
  r = node.monthly("202403");
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_TRUE(endsWith(r.err, "korvix-monthly: 202403 was charged before and now comes to another amount (book the difference with "
                   "ledgerctl -u USER income SUM COMMENT):\n  ann: Account `ann' already holds `Services in 03/2024' of "
                   "-14, the month's charge is now -19: not charged again\n"))
      << r.err;
  EXPECT_EQ(node.query("SELECT user,date,sum,cmt FROM accounts ORDER BY id"), charged);
  EXPECT_EQ(readFile(node.home + "/userbase/ann/mail.st"), "mail_in 1\n");
}

TEST(Jobs, TrafficThatComesLateIsCountedOnceInSomeMonth) {
  const std::string last = "x@example.com ann 7 a b\nx@example.com bob 3 a b\n", first = "x@example.com ann 2 a b\n",
                    more = "x@example.com bob 4 a b\n";
  // The last day of March, then the 1st of April with more of its mail.
  const struct {
    std::string when;  // "": the 00:05 run before the month's; late: by hand after it; missed: none till the 2nd;
                       // stranded: left by an earlier version; written: appended to the moved file while counted;
                       // monthly: the month's run missed, April's finishes March first
    std::string said;  // the line of the run that counts the last day of March
  } cases[] = {{"", ""},
               {"late", "traffic.20240331 counted into 202404: its month 202403 was put aside already"},
               {"missed", ""},
               {"stranded", "traffic.20240331 counted into 202404: its month 202403 was put aside already"},
               {"written", ""},
               {"monthly", ""}};
  std::string undisturbed;
  for (const auto &c : cases) {
    TallyNode node;
    twoCustomers(node);
    rates(node);
    const std::string t = node.tmp.sub("traffic");
    testsupport::TempDir stand("standin");
    standIn(stand.path(), "postmeter", "1", "printf '" + more + "' >> \"$3\"");
    traffic(node, last);
    std::string said;
    if (c.when.empty() || c.when == "written" || c.when == "monthly") said = node.job({"1", "20240331"}).out;
    if (c.when != "monthly") {
      EXPECT_EQ(node.monthly("202403").status, 0);
    }
    if (c.when == "late") said = node.job({"1", "20240331"}).out;
    if (c.when == "stranded") fs::rename(t, t + ".20240331");
    traffic(node, (c.when == "missed" ? last : "") + first + (c.when == "written" ? "" : more));
    auto r = node.job({"1", "20240401"}, c.when == "written" ? stand.path() : "");
    EXPECT_EQ(r.status, 0) << c.when << r.err;
    if (c.when == "stranded") {
      said = r.out;
    }
    EXPECT_EQ(said, c.said.empty() ? "" : "korvix-daily: " + t.substr(0, t.size() - 7) + c.said + "\n") << c.when;
    r = node.monthly("202404");
    EXPECT_EQ(r.status, 0) << c.when << r.err;
    EXPECT_EQ(has(r.out, "korvix-monthly: 202403 was not put aside: it is finished first\n"), c.when == "monthly");
    EXPECT_FALSE(has(r.err, "not counted yet")) << r.err;  // April's day waits for the run that makes it wait
    // Every mail counted once, in some month; no traffic file left waiting.
    std::map<std::string, double> sums;
    std::istringstream rows(node.query("SELECT user,name,amount FROM statistic"));
    for (std::string row; std::getline(rows, row);) sums[row.substr(0, row.rfind('|'))] += std::stod(row.substr(row.rfind('|') + 1));
    std::string all;
    for (const auto &[key, sum] : sums) all += key + "|" + std::to_string(sum) + "\n";
    for (const auto &e : fs::directory_iterator(node.tmp.path()))
      if (e.path().filename().string().rfind("traffic", 0) == 0 && e.path().extension() != ".gz") all += e.path();
    if (c.when.empty()) undisturbed = all;
    EXPECT_EQ(all, undisturbed) << c.when;
  }
}

TEST(Jobs, ACounterFileThatIsNoneStopsTheMonthBeforeItsCustomerIsCharged) {
  const struct {
    std::string kind, said;  // ann's x.st; what the stop says first
  } cases[] = {{"", ""},
               {"link", "ann not priced: X is a link to nowhere, not a counter file"},
               {"folder", "ann not priced: X is a folder, not a counter file"},
               {"fifo", "ann not priced: X is a fifo, not a counter file"},
               {"abc", "202403 priced with problems for ann, nothing charged:"}};
  std::string undisturbed;
  for (const auto &c : cases) {
    TallyNode node;
    twoCustomers(node);
    rates(node);
    const std::string x = node.home + "/userbase/ann/x.st";
    if (c.kind == "link") fs::create_symlink(node.tmp.sub("nowhere"), x);
    if (c.kind == "folder") fs::create_directory(x);
    if (c.kind == "fifo") {
      ASSERT_EQ(mkfifo(x.c_str(), 0600), 0);
    }
    if (c.kind == "abc") writeFile(x, "dialup_min abc\n");
    auto r = node.monthly("202403");
    if (!c.kind.empty()) {
      std::string said = c.said;
      if (said.find('X') != std::string::npos) said.replace(said.find('X'), 1, x + "-202403");
      EXPECT_EQ(r.status, 1) << c.kind;
      EXPECT_TRUE(has(r.err, "korvix-monthly: " + said + "\n")) << r.err;
      EXPECT_TRUE(c.kind != "abc" || has(r.err, "Bad counter value `abc' for `dialup_min'")) << r.err;
      EXPECT_TRUE(endsWith(r.err, "korvix-monthly: mend that (the Logfile says more), then run korvix-monthly 202403 "
                                  "to finish the month\n")) << r.err;
      EXPECT_EQ(node.query("SELECT user FROM accounts"), "");
      fs::remove(x + "-202403");
      r = node.monthly("202403");
    }
    EXPECT_EQ(r.status, 0) << c.kind << r.err;
    if (c.kind.empty()) undisturbed = snapshot(node);
    EXPECT_EQ(snapshot(node), undisturbed) << c.kind;
  }
}

TEST(Jobs, ACustomerWhoLeavesIsBilledForTheMonthHeLeftOnly) {
  // Months run from February (the first with this job) to April; carl's
  // status file written on the 10th of a month, his mail arriving all along.
  const struct {
    std::string closed;   // the month
    std::string charged;  // carl's charged months
    std::string again;    // April run again
    std::string stopped = "";  // the months whose runs are killed half put aside, finished by a later month's run
    bool missed = false;       // their runs missed instead, their last day's daily runs not
    bool made = false;         // carl's folder made on the 10th of the month he leaves, his status file on the 20th
  } cases[] = {{"", "202402\n202403\n202404\n", "3 customers, 0 priced now, 0 charged now, 1 charged before, the month's total 3"},
               {"202403", "202402\n202403\n", "2 customers, 0 priced now, 0 charged now, 0 charged before, the month's total 0"},
               {"202403", "202402\n202403\n", "2 customers, 0 priced now, 0 charged now, 0 charged before, the month's total 0",
                "202402"},
               {"202403", "202402\n202403\n", "2 customers, 0 priced now, 0 charged now, 0 charged before, the month's total 0",
                "202402", true},
               {"", "202402\n202403\n202404\n", "3 customers, 0 priced now, 0 charged now, 1 charged before, the month's total 3",
                "202402 202403", true},
               {"202402", "", "2 customers, 0 priced now, 0 charged now, 0 charged before, the month's total 0"},
               {"202403", "202403\n", "2 customers, 0 priced now, 0 charged now, 0 charged before, the month's total 0",
                "", false, true}};
  for (const auto &c : cases) {
    TallyNode node;
    twoCustomers(node);
    rates(node);
    if (!c.made) node.user("carl", "prices carl.lst\n");
    node.file("prices/carl.lst", "fee one 3\n");
    for (const std::string month : {"202402", "202403", "202404"}) {
      if (month == c.closed && c.made) node.user("carl", "prices carl.lst\n");
      if (month == c.closed && !c.made) node.file("userbase/carl/status", "Closed");
      traffic(node, "x@example.com carl 1 a b\n");
      EXPECT_EQ(node.job({"1", month + "10"}).status, 0);
      if (month == c.closed && c.made) {
        node.file("userbase/carl/status", "Closed");
        traffic(node, "x@example.com carl 1 a b\n");
        EXPECT_EQ(node.job({"1", month + "20"}).status, 0);
      }
      testsupport::TempDir stand("standin");
      const bool stopped = has(c.stopped, month);
      if (stopped) standIn(stand.path(), "mv", "4");
      auto r = stopped && c.missed ? node.job({"1", month == "202402" ? "20240229" : "20240331"})
                                   : node.job({"2", month}, stopped ? stand.path() : "");
      EXPECT_EQ(r.status, stopped && !c.missed ? 128 + 9 : 0) << month << r.err;
    }
    EXPECT_EQ(node.query("SELECT flag FROM accounts WHERE user='carl' ORDER BY flag"), c.charged) << c.closed;
    EXPECT_EQ(node.monthly("202404").out, "korvix-monthly: 202404: " + c.again + "\n");  // run again
  }
}

TEST(Jobs, AFullDiskIsNamedWithTheFileAndTheReason) {
  const struct {
    std::string job, arg, said;
  } cases[] = {{"1", "20240315", "korvix-daily: can't write HOME/.counting.new (No space left on device)\n"},
               {"2", "202403", "korvix-monthly: can't write HOME/.closed-202404.new (No space left on device)\n"}};
  for (const auto &c : cases) {
    TallyNode node;
    twoCustomers(node);
    traffic(node, "x@example.com ann 7 a b\n");
    if (c.job == "2") {
      ASSERT_EQ(node.job({"1", "20240315"}).status, 0);
    }
    testsupport::Command cmd = node.jobCommand({c.job, c.arg});
    cmd.args.insert(cmd.args.begin(),
                    {"-c",
                     "t=$(mktemp -d) && mount -t tmpfs -o size=256k tmpfs \"$t\" && cp -a \"$0/.\" \"$t\" && "
                     "mount --bind \"$t\" \"$0\" && { dd if=/dev/zero of=\"$0/filler\" bs=4k 2>/dev/null; exec \"$@\"; }",
                     node.home, cmd.program});
    cmd.program = "/bin/sh";
    auto r = node.run(cmd);
    EXPECT_EQ(r.status, 1) << c.job;
    std::string said = c.said;
    EXPECT_TRUE(endsWith(r.err, said.replace(said.find("HOME"), 4, node.home))) << r.err;
  }
}
