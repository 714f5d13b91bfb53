// Start-up end to end: the configdump driver runs initConfig in its own
// process with its own /etc/korvix-1.3.conf and prints the settings.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "process.h"

using testsupport::RunResult;
using testsupport::Command;
using testsupport::TempDir;

namespace {

// Runs the configdump driver in a child process through testsupport::run, each time with a
// configuration staged under its own /etc, and checks the exit status, standard error, the home's
// Logfile and the settings it prints. dump builds the Command and passes the RunResult to parse.
// parse turns each output line of the form key=[value] or "key unset" into an entry of
// Dump::value, storing kUnset for the second form. Tests then read keys through Dump::operator[].
// configIn writes the catalogue into the home before returning the configuration text that names
// it. Tests that need root, or that need the machine to have no real configuration, skip
// themselves.
const char kUnset[] = "<unset>";

// A home with a catalogue, so that start-up itself writes nothing to
// standard error.
void makeHome(const TempDir &home) {
  // Each line pairs a language code with a message file in the same home; the catalogue tests
  // expect "greeting" to come from the file named for the current language.
  testsupport::writeFile(home.sub("languages.cf"), "en messages.en\nru messages.ru\n");
  testsupport::writeFile(home.sub("messages.en"), "greeting Hello\n");
  // "Привет" in KOI8-R.
  testsupport::writeFile(home.sub("messages.ru"), "greeting \xf0\xd2\xc9\xd7\xc5\xd4\n");
}

// One configdump run: the raw RunResult plus its standard output, both split into lines and parsed
// into settings.
struct Dump {
  RunResult run;
  std::map<std::string, std::string> value;  // key -> value text, kUnset
  std::vector<std::string> lines;             // every line of standard output
  // Uses find and is const, so a lookup never adds a key; a key that was never printed reads as
  // "<missing>", which tells it apart from one printed as unset or empty.
  std::string operator[](const std::string &key) const {
    auto it = value.find(key);
    return it == value.end() ? "<missing>" : it->second;
  }
};

// Takes the RunResult by value and moves it into the Dump, then scans standard output line by
// line; every line goes into lines whether or not it parses as a setting.
Dump parse(RunResult r) {
  Dump d;
  d.run = std::move(r);
  std::istringstream in(d.run.out);
  std::string line;
  while (std::getline(in, line)) {
    d.lines.push_back(line);
    size_t eq = line.find('=');
    size_t sp = line.find(' ');
    // A line is "unset" only when its first blank comes before any '=' and the text from that
    // blank is exactly " unset": "sql-port unset" stores kUnset, while "organization=[a unset]"
    // has '=' first and is read as a value.
    if (sp != std::string::npos && (eq == std::string::npos || sp < eq) &&
        line.compare(sp, std::string::npos, " unset") == 0) {
      d.value[line.substr(0, sp)] = kUnset;
    } else if (eq != std::string::npos) {
      std::string v = line.substr(eq + 1);
      // Strips one pair of enclosing brackets, so "mailer=[ ]" stores a single blank and
      // "price-currency=[]" an empty string; a value lacking either bracket is stored as printed.
      if (v.size() >= 2 && v.front() == '[' && v.back() == ']') v = v.substr(1, v.size() - 2);
      // A repeated key overwrites the earlier entry, so value holds the last one printed, while
      // lines keeps every occurrence for tests that need the sequence.
      d.value[line.substr(0, eq)] = v;
    }
  }
  return d;
}

// configdump with this configuration as /etc/FILE.
Dump dump(const std::string &config, std::vector<std::string> args = {}, const std::string &cwd = "",
          const std::string &file = "korvix-1.3.conf") {
  // Only the one configuration file is staged under /etc, named korvix-1.3.conf unless file says
  // otherwise; args reach the driver unchanged.
  Command cmd;
  cmd.program = "configdump";
  cmd.args = std::move(args);
  cmd.etc = {{file, config}};
  cmd.cwd = cwd;
  return parse(testsupport::run(cmd));
}

// The configuration of a test home plus extra lines.
std::string configIn(const TempDir &home, const std::string &extra = "") {
  // The catalogue is written before the text is built, so every run that uses configIn finds
  // languages.cf and prints no catalogue warning.
  makeHome(home);
  return testsupport::configFor(home.path(), extra);
}

// The log is compared whole in several tests, so it must contain only the lines this run wrote.
std::string logOf(const TempDir &home) { return testsupport::readFile(home.sub("Logfile")); }

std::string hostName() {
  // The buffer is zeroed and gethostname gets one byte less than its size, so the result stays
  // terminated even if a long name is cut; tests expect it as the default domain's host part.
  char buf[256] = {};
  gethostname(buf, sizeof buf - 1);
  return buf;
}

// Both names are checked because start-up falls back to the old one, and either file existing
// would change the outcome of the no-configuration test.
bool realConfigExists() {
  return testsupport::fileExists("/etc/korvix-1.3.conf") || testsupport::fileExists("/etc/korvix.conf");
}

// Log line prefix: hour:minute:second, a blank, day/month/four-digit year and a blank; tests put
// '^' before it and the kind letter after it.
const char kStamp[] = R"(\d\d:\d\d:\d\d \d\d/\d\d/\d{4} )";

}  // namespace

TEST(Startup, WithoutConfigurationPrintsStarsPausesFiveSecondsAndFails) {
  if (realConfigExists()) GTEST_SKIP() << "this machine has a main configuration file";
  Command cmd;
  cmd.program = "configdump";
  cmd.overlay = true;  // an empty overlay: neither file exists
  // Timed with the monotonic clock around the whole run; 4900 ms leaves 100 ms of slack below the
  // five-second pause in the test's name.
  auto start = std::chrono::steady_clock::now();
  RunResult r = testsupport::run(cmd);
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "**\n** Cannot open main config (/etc/korvix.conf)!\n**\n");
  EXPECT_EQ(r.out, "");
  EXPECT_GE(took, std::chrono::milliseconds(4900));
  // One that is there but cannot be read is named, with the reason.
  cmd.etc = {{"korvix-1.3.conf/x", ""}};
  r = testsupport::run(cmd);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "**\n** Cannot open main config (/etc/korvix-1.3.conf: Is a directory)!\n**\n");
}

TEST(Startup, OldConfigurationNameIsReadWhenTheMainOneIsMissingAndNotOtherwise) {
  TempDir home, other;
  makeHome(other);
  Command cmd;
  cmd.program = "configdump";
  // Only the old name is staged here, so its home is used; adding the main file next must switch
  // home-dir to the other home, because the main file wins.
  cmd.etc = {{"korvix.conf", configIn(home)}};
  Dump d = parse(testsupport::run(cmd));
  EXPECT_EQ(d.run.status, 0) << d.run.err;
  EXPECT_EQ(d["home-dir"], home.path());

  cmd.etc.push_back({"korvix-1.3.conf", testsupport::configFor(other.path())});
  d = parse(testsupport::run(cmd));
  EXPECT_EQ(d.run.status, 0) << d.run.err;
  EXPECT_EQ(d["home-dir"], other.path());

  // A main configuration that cannot be read is not passed over in silence.
  cmd.etc = {{"korvix.conf", configIn(home)}, {"korvix-1.3.conf/x", ""}};
  d = parse(testsupport::run(cmd));
  EXPECT_EQ(d.run.status, 0) << d.run.err;
  EXPECT_EQ(d["home-dir"], home.path());
  // The run still succeeds on the old file, but standard error says why the main one was skipped.
  EXPECT_EQ(d.run.err, "Can't read /etc/korvix-1.3.conf (Is a directory), /etc/korvix.conf read instead\n");
}

TEST(Startup, LooseNumbersAndTaxesAreWarnedNamingTheFile) {
  TempDir home;
  // step is the shared tail of the range warning for currency-precision, whose accepted values are
  // above 0 and at most 1000.
  const std::string main = "/etc/korvix-1.3.conf", step = "' is not a step above 0 and at most 1000; 1 used\n";
  // A line of the file (line 3), its warnings, and what its setting is read
  // as; a program that computes money (-c) ends instead on a money setting,
  // with the warning's text up to "; ... used".
  const struct {
    std::string line, err, value;
    // refused marks cases whose -c run must exit with status 1; file is the /etc entry to stage,
    // and the warning must name the matching path.
    bool refused = false;
    std::string file = "korvix-1.3.conf";
  } cases[] = {
      {"taxes 18\n", "Bad `taxes' in " + main + " line 3: `18' is not a fraction from 0 to below 1; 0.2 used\n", "0.2",
       true},
      {"currency-precision 0,01\n", "Bad `currency-precision' in " + main + " line 3: `0,01' is not a number; 1 used\n",
       "1", true},
      {"currency-precision 0\n", "Bad `currency-precision' in " + main + " line 3: `0" + step, "1", true},
      {"currency-precision 1001\n", "Bad `currency-precision' in " + main + " line 3: `1001" + step, "1", true},
      {"taxes 7\ntaxes 0.18\n", "", "0.18"},
      {"debug-level 2x\n", "Bad number `2x' for `debug-level' in " + main + ", read as 2\n", "2"},
      {"transient-precision nan\n", "Bad number `nan' for `transient-precision' in " + main + ", read as 0\n", "0.01"},
      {"taxes 1,5\n", "Bad `taxes' in /etc/korvix.conf line 3: `1,5' is not a number; 0.2 used\n", "0.2", true,
       "korvix.conf"},
  };
  for (const auto &c : cases) {
    Dump d = dump(configIn(home, c.line), {}, "", c.file);
    EXPECT_EQ(d.run.status, 0) << c.line;
    EXPECT_EQ(d.run.err, c.err) << c.line;
    // The key is the case text up to its first blank: "taxes 18\n" gives "taxes"; a two-line case
    // repeats the same key, so the lookup still hits it.
    EXPECT_EQ(d[c.line.substr(0, c.line.find(' '))], c.value) << c.line;
    Dump m = dump(configIn(home, c.line), {"-c"}, "", c.file);
    EXPECT_EQ(m.run.status, c.refused ? 1 : 0) << c.line;
    // Under -c a refused case prints the warning cut at its last ';', so "...is not a number; 1
    // used" becomes "...is not a number"; other cases print the same text as without -c.
    EXPECT_EQ(m.run.err, c.refused ? c.err.substr(0, c.err.rfind(';')) + "\n" : c.err) << c.line;
  }
}

TEST(Startup, MinimalConfigurationGetsEveryDefault) {
  TempDir home;
  const std::string h = home.path();
  Dump d = dump(configIn(home));
  ASSERT_EQ(d.run.status, 0) << d.run.err;
  EXPECT_EQ(d.run.err, "");
  std::map<std::string, std::string> want = {
      {"sql-type", "msql"},
      {"sql-server", kUnset},
      {"sql-port", kUnset},
      {"sql-socket", kUnset},
      {"sql-database", kUnset},
      {"home-dir", h},
      {"bin-dir", h + "/bin"},
      {"server-dir", h + "/server"},
      {"server-run", "1"},
      {"server-keep-jobs", "0"},
      {"userbase-dir", h + "/userbase"},
      {"lock-dir", h + "/locks"},
      {"organization", "Norvek Node at @node.example"},
      {"domain", "@node.example"},
      {"postmaster", "postmaster@node.example"},
      {"from", "vovuvuza@node.example"},
      {"admin", "stat-adm@node.example"},
      {"admin-name", "Administrator"},
      {"sender", "vovuvuza@node.example"},
      {"carbon-copy", kUnset},
      {"mailer", "/usr/sbin/sendmail -f%s "},
      {"user-open", h + "/bin/user-open"},
      {"user-close", h + "/bin/user-close"},
      {"taxes", "0"},
      {"listener-uid", "-1"},
      {"listener-gid", "-1"},
      {"currency-precision", "1"},
      {"transient-precision", "0.01"},
      {"currency-thousands", ""},
      {"currency-name", "currency"},
      {"currency-hundredth", "currency_h"},
      {"report-delimiters", "<>"},
      {"price-currency", kUnset},
      {"debug-level", "0"},
      {"debug-allmail", kUnset},
      {"uid", "-1"},
      {"gid", "-1"},
      {"language", "en"},
      {"legal-chars", kUnset},
  };
  // Guards the table itself: 39 is the number of keys listed, so a dropped entry is noticed.
  EXPECT_EQ(want.size(), 39u);
  // Lookups go through operator[], so a key the driver never printed shows as "<missing>" rather
  // than matching a default.
  for (const auto &[key, value] : want) EXPECT_EQ(d[key], value) << key;
  EXPECT_EQ(d["current"], "en");
  EXPECT_EQ(d["ids"], "0/0/0/0");
}

TEST(Startup, UnknownKeyEndsTheRunAndIsLoggedOnceHomeIsKnown) {
  TempDir home;
  Dump d = dump(configIn(home, "bogus-key some value\nlanguage ru\n"));
  EXPECT_EQ(d.run.status, 1);
  EXPECT_EQ(d.run.err, "Wrong config line ('bogus-key some value')\n");
  EXPECT_EQ(d.run.out, "");
  // The whole Logfile must be one line: time stamp, kind E and the same text standard error got.
  EXPECT_TRUE(std::regex_match(logOf(home), std::regex(std::string("^") + kStamp +
                                                       R"(E Wrong config line \('bogus-key some value'\)\n$)")))
      << logOf(home);

  // A known key with a letter attached is a wrong line too; the line is shown
  // from its first non-blank character.
  TempDir home2;
  // Leading blanks and a tab are left out of the shown line, and "domainx" is not read as "domain"
  // with a value.
  d = dump(configIn(home2, "  \tdomainx @x\n"));
  EXPECT_EQ(d.run.status, 1);
  EXPECT_EQ(d.run.err, "Wrong config line ('domainx @x')\n");
}

TEST(Startup, FatalBeforeHomeDirWritesStandardErrorOnly) {
  TempDir home;
  makeHome(home);
  // nonsense precedes home-dir, so no log location is known when the run ends, and no Logfile may
  // appear in the home.
  Dump d = dump("nonsense\nhome-dir " + home.path() + "\n");
  EXPECT_EQ(d.run.status, 1);
  EXPECT_EQ(d.run.err, "Wrong config line ('nonsense')\n");
  EXPECT_FALSE(testsupport::fileExists(home.sub("Logfile")));
}

TEST(Startup, KeysNeedABlankTabOrLineEndAfterThem) {
  TempDir home;
  makeHome(home);
  const std::string h = home.path();
  // "admin-name" is its own key, never "admin"; a tab separates too; "domain"
  // alone keeps the host-name default.
  Dump d = dump("home-dir\t" + h + "\nadmin-name Bob Smith\nadmin\tboss\ndomain\n");
  ASSERT_EQ(d.run.status, 0) << d.run.err;
  EXPECT_EQ(d["home-dir"], h);
  EXPECT_EQ(d["admin-name"], "Bob Smith");
  // admin without '@' gets the domain appended, and a bare "domain" line leaves the default of '@'
  // plus the host name.
  EXPECT_EQ(d["admin"], "boss@" + hostName());
  EXPECT_EQ(d["domain"], "@" + hostName());

  // "domain" and a blank: an empty value, which becomes "@".
  d = dump("home-dir " + h + "\ndomain \n");
  ASSERT_EQ(d.run.status, 0) << d.run.err;
  EXPECT_EQ(d["domain"], "@");
  // from defaults to a fixed local part plus the domain, so an empty domain leaves it ending in a
  // bare '@'.
  EXPECT_EQ(d["from"], "vovuvuza@");
}

TEST(Startup, ValuesAreTrimmedAndQuotesRunToTheLastQuote) {
  TempDir home;
  Dump d = dump(configIn(home,
                         "# a comment\n"
                         "   # an indented comment\n"
                         "\n"
                         "   \t\n"
                         "organization \"  Quoted \"inner\" text \"  and more \t\n"
                         "admin-name \"no closing quote\n"
                         "sql-server   \t db.example \t \n"
                         "sql-port 1114\r\n"
                         "sql-database base#1\n"
                         "price-currency \"\"\n"
                         "   currency-name  rub"));  // last line without a newline
  ASSERT_EQ(d.run.status, 0) << d.run.err;
  // Only the first quote and everything from the last quote on are dropped, so inner quotes and
  // the blanks inside stay, and "  and more" after the last quote is discarded.
  EXPECT_EQ(d["organization"], "  Quoted \"inner\" text ");
  // With no closing quote only the opening one is removed.
  EXPECT_EQ(d["admin-name"], "no closing quote");
  EXPECT_EQ(d["sql-server"], "db.example");
  EXPECT_EQ(d["sql-port"], "1114");  // a CRLF line end is no part of the value
  // A '#' inside a value is kept; only lines whose first non-blank is '#' are comments.
  EXPECT_EQ(d["sql-database"], "base#1");
  // Two quotes with nothing between give an empty value, printed as =[] and not as unset.
  EXPECT_EQ(d["price-currency"], "");
  EXPECT_EQ(d["currency-name"], "rub");
}

TEST(Startup, OverlongLinesAreReadInPiecesOf2047Characters) {
  TempDir home;
  // The first piece is "debug-allmail " and 2033 x; the second piece starts a
  // line of its own, "sql-database tail".
  std::string line = "debug-allmail " + std::string(2033, 'x') + "sql-database tail\n";
  Dump d = dump(configIn(home, line));
  ASSERT_EQ(d.run.status, 0) << d.run.err;
  EXPECT_EQ(d["debug-allmail"], std::string(2033, 'x'));
  EXPECT_EQ(d["sql-database"], "tail");
}

TEST(Startup, RepeatedKeysLastOneWins) {
  TempDir home;
  Dump d = dump(configIn(home,
                         "admin-name A\nadmin-name A much longer name than before\nadmin-name B\n"
                         "debug-level 3\ndebug-level 0\nserver-run no\nserver-run yes\n"
                         "domain @first.ru\ndomain @second.example\n"));
  ASSERT_EQ(d.run.status, 0) << d.run.err;
  EXPECT_EQ(d["admin-name"], "B");
  EXPECT_EQ(d["debug-level"], "0");
  // "yes" after "no" gives 1, so booleans are overwritten like any other setting.
  EXPECT_EQ(d["server-run"], "1");
  EXPECT_EQ(d["domain"], "@second.example");
  // language is unset and the final domain ends in .example, so en stays even though an earlier
  // domain ended in .ru.
  EXPECT_EQ(d["language"], "en");
}

TEST(Startup, PathRulesCompleteRelativeAndMissingDirectories) {
  TempDir home;
  const std::string h = home.path();
  Dump d = dump(configIn(home,
                         "bin-dir tools\nlock-dir /abs/locks\nuser-open open.sh\n"
                         "server-dir /srv\nuser-close /sbin/close\n"));
  ASSERT_EQ(d.run.status, 0) << d.run.err;
  EXPECT_EQ(d["bin-dir"], h + "/tools");
  EXPECT_EQ(d["lock-dir"], "/abs/locks");
  EXPECT_EQ(d["server-dir"], "/srv");
  EXPECT_EQ(d["userbase-dir"], h + "/userbase");
  // A relative user-open is based on bin-dir after bin-dir itself was completed from home, giving
  // home/tools/open.sh.
  EXPECT_EQ(d["user-open"], h + "/tools/open.sh");
  EXPECT_EQ(d["user-close"], "/sbin/close");

  // A relative home directory stays relative, and so bases the others.
  TempDir cwd;
  makeHome(cwd);
  // The run's working directory is the temporary one, so "." finds the catalogue there while the
  // printed paths stay relative, joined with '/'.
  d = dump("home-dir .\ndomain @x.example\nuserbase-dir users\n", {}, cwd.path());
  ASSERT_EQ(d.run.status, 0) << d.run.err;
  EXPECT_EQ(d["home-dir"], ".");
  EXPECT_EQ(d["bin-dir"], "./bin");
  EXPECT_EQ(d["userbase-dir"], "./users");
  EXPECT_EQ(d["user-open"], "./bin/user-open");
}

TEST(Startup, AddressRulesAppendTheDomain) {
  TempDir home;
  makeHome(home);
  Dump d = dump("home-dir " + home.path() +
                "\ndomain node.example\npostmaster pm\nfrom me@other.org\nadmin boss\n"
                "carbon-copy cc\norganization Own Org\n");
  ASSERT_EQ(d.run.status, 0) << d.run.err;
  // A domain without a leading '@' gets one; postmaster, admin and carbon-copy without '@' get the
  // domain appended, while from, already holding '@', stays as written.
  EXPECT_EQ(d["domain"], "@node.example");
  EXPECT_EQ(d["postmaster"], "pm@node.example");
  EXPECT_EQ(d["from"], "me@other.org");
  EXPECT_EQ(d["admin"], "boss@node.example");
  // sender left unset takes the value of from.
  EXPECT_EQ(d["sender"], "me@other.org");
  EXPECT_EQ(d["carbon-copy"], "cc@node.example");
  EXPECT_EQ(d["organization"], "Own Org");

  d = dump("home-dir " + home.path() + "\ndomain @n.example\nfrom robot\nsender s\n");
  ASSERT_EQ(d.run.status, 0) << d.run.err;
  // organization left unset is fixed text followed by the domain, '@' included.
  EXPECT_EQ(d["organization"], "Norvek Node at @n.example");
  EXPECT_EQ(d["from"], "robot@n.example");
  EXPECT_EQ(d["sender"], "s@n.example");
}

TEST(Startup, NumbersBooleansAndMoneySettings) {
  TempDir home;
  Dump d = dump(configIn(home,
                         "server-run No\nserver-keep-jobs Yes please\n"
                         "listener-uid  -12abc\nlistener-gid abc\n"
                         "uid\n"
                         "debug-allmail\n"
                         "taxes 0.99\ncurrency-precision 10\ntransient-precision 0\n"));
  ASSERT_EQ(d.run.status, 0) << d.run.err;
  EXPECT_EQ(d["server-run"], "0");
  // Booleans: "No" gives 0 and "Yes please" gives 1; below, "1" gives 1 and an empty value gives
  // 0.
  EXPECT_EQ(d["server-keep-jobs"], "1");
  // Integers take the leading number and ignore the rest: "-12abc" gives -12 and "abc" gives 0,
  // while a bare "uid" keeps the default -1.
  EXPECT_EQ(d["listener-uid"], "-12");
  EXPECT_EQ(d["listener-gid"], "0");
  EXPECT_EQ(d["uid"], "-1");
  EXPECT_EQ(d["debug-allmail"], kUnset);
  EXPECT_EQ(d["taxes"], "0.99");
  EXPECT_EQ(d["currency-precision"], "10");
  // The expected 0.1 equals currency-precision 10 divided by 100, just as the default 0.01 matches
  // precision 1; value 20 below, greater than the precision, gives 0.1 too.
  EXPECT_EQ(d["transient-precision"], "0.1");

  d = dump(configIn(home,
                    "server-run 1\nserver-keep-jobs \ntaxes 1\ncurrency-precision 10\n"
                    "transient-precision 20\nlistener-uid 4294967295\nlistener-gid -4294967296\n"));
  ASSERT_EQ(d.run.status, 0) << d.run.err;
  EXPECT_EQ(d["server-run"], "1");
  EXPECT_EQ(d["server-keep-jobs"], "0");
  // taxes must be below 1, so 1 reads as 0.2, as -0.1 does further down.
  EXPECT_EQ(d["taxes"], "0.2");
  EXPECT_EQ(d["transient-precision"], "0.1");
  // Out-of-range integers saturate instead of wrapping round to -1 or 0.
  EXPECT_EQ(d["listener-uid"], "2147483647");
  EXPECT_EQ(d["listener-gid"], "-2147483648");

  d = dump(configIn(home, "taxes -0.1\ncurrency-precision 0\ntransient-precision 0.5\n"));
  ASSERT_EQ(d.run.status, 0) << d.run.err;
  EXPECT_EQ(d["taxes"], "0.2");
  // currency-precision 0 reads as the default 1, and transient-precision 0.5 fits under it, so it
  // is kept.
  EXPECT_EQ(d["currency-precision"], "1");
  EXPECT_EQ(d["transient-precision"], "0.5");

  d = dump(configIn(home, "currency-precision 0.01\ncurrency-thousands \" \"\n"));
  ASSERT_EQ(d.run.status, 0) << d.run.err;
  EXPECT_EQ(d["transient-precision"], "0.01");  // not greater than the precision
  EXPECT_EQ(d["currency-thousands"], " ");
}

TEST(Startup, MailerAndDelimiterRules) {
  TempDir home;
  Dump d = dump(configIn(home, "mailer /usr/lib/mail -f%s\nreport-delimiters [\n"));
  ASSERT_EQ(d.run.status, 0) << d.run.err;
  // A mailer without a trailing blank gets one appended; a quoted value that already ends in
  // blanks is kept as is.
  EXPECT_EQ(d["mailer"], "/usr/lib/mail -f%s ");
  // A one-character value is refused and the default <> kept; "{{}" below shows that only the
  // first two characters are used.
  EXPECT_EQ(d["report-delimiters"], "<>");

  d = dump(configIn(home, "mailer \"/bin/m  \"\nreport-delimiters {{}\n"));
  ASSERT_EQ(d.run.status, 0) << d.run.err;
  EXPECT_EQ(d["mailer"], "/bin/m  ");
  EXPECT_EQ(d["report-delimiters"], "{{");

  d = dump(configIn(home, "mailer \t\nreport-delimiters @@\n"));
  ASSERT_EQ(d.run.status, 0) << d.run.err;
  // A value that is empty after trimming becomes a single blank.
  EXPECT_EQ(d["mailer"], " ");
  EXPECT_EQ(d["report-delimiters"], "@@");
}

TEST(Startup, LanguageFollowsTheDomainUnlessSetAndKeepsTwoLetters) {
  TempDir home;
  makeHome(home);
  auto languageFor = [&](const std::string &lines) {
    Dump d = dump("home-dir " + home.path() + "\n" + lines);
    EXPECT_EQ(d.run.status, 0) << d.run.err;
    return d["language"];
  };
  EXPECT_EQ(languageFor("domain @node.su\n"), "ru");
  EXPECT_EQ(languageFor("domain @node.ru\n"), "ru");
  // Only the lowercase endings .su and .ru select ru, and only as the whole last dot-separated
  // part, so ".rus" does not.
  EXPECT_EQ(languageFor("domain @NODE.SU\n"), "en");  // case matters
  EXPECT_EQ(languageFor("domain @node.rus\n"), "en");
  EXPECT_EQ(languageFor("domain ru\n"), "en");  // no "." at all: the whole "@ru"
  EXPECT_EQ(languageFor("domain @node.ru\nlanguage \n"), "ru");  // empty counts as unset
  // A longer language value keeps its first two letters, "english" giving en.
  EXPECT_EQ(languageFor("domain @node.ru\nlanguage english\n"), "en");
  EXPECT_EQ(languageFor("domain @node.example\nlanguage ru"), "ru");  // no final newline
}

TEST(Startup, LegalCharsWarnsAboutTheFirstBadCharacterAndKeepsTheValue) {
  TempDir home;
  Dump d = dump(configIn(home, "legal-chars abc%d@e\n"));
  ASSERT_EQ(d.run.status, 0) << d.run.err;
  // Only the first bad character, '%', is named, the value is stored unchanged, and the log gets
  // the same text with kind W.
  const std::string msg = "Bad character `%' in `legal-chars' - addresses may become unparsable\n";
  EXPECT_EQ(d.run.err, msg);
  EXPECT_EQ(d["legal-chars"], "abc%d@e");
  EXPECT_TRUE(std::regex_match(logOf(home), std::regex(std::string("^") + kStamp + "W Bad character `%' in "
                                                       "`legal-chars' - addresses may become unparsable\n$")))
      << logOf(home);
}

TEST(Startup, SwitchesGroupAndUserIdAfterLoadingTheCatalogue) {
  if (geteuid() != 0) GTEST_SKIP() << "switching to other ids needs root";
  TempDir home;
  std::string config = configIn(home, "uid 65534\ngid 65534\nlanguage ru\n");
  // Readable only with the ids the program starts with.
  chmod(home.sub("languages.cf").c_str(), 0600);
  chmod(home.sub("messages.ru").c_str(), 0600);
  // The message must still come from messages.ru after the switch to 65534, so the catalogue was
  // read with the starting ids.
  Dump d = dump(config, {"-m", "greeting"});
  ASSERT_EQ(d.run.status, 0) << d.run.err;
  // All four ids, effective and real for user and group, are expected to be the configured 65534.
  EXPECT_EQ(d["ids"], "65534/65534/65534/65534");
  EXPECT_EQ(d["message"], "\xf0\xd2\xc9\xd7\xc5\xd4");
}

TEST(Startup, IdThatDoesNotTakeIsFatal) {
  if (geteuid() != 0) GTEST_SKIP() << "switching to other ids needs root";
  TempDir home;
  // -u 65534 has the driver run as that user before start-up, so switching to uid 0 must fail and
  // end the run with status 1.
  Dump d = dump(configIn(home, "uid 0\n"), {"-u", "65534"});
  // The user the driver became cannot write the test's Logfile, and is told.
  const std::string note = "Can't append to `" + home.sub("Logfile") + "' (Permission denied)\n";
  EXPECT_EQ(d.run.status, 1);
  EXPECT_EQ(d.run.err, note + "Can't set user id to 0, getuid()=65534\n");
  EXPECT_EQ(d.run.out, "");

  // With both set, the group switch is tried first and its failure is the one reported.
  d = dump(configIn(home, "gid 0\nuid 0\n"), {"-u", "65534"});
  EXPECT_EQ(d.run.status, 1);
  EXPECT_EQ(d.run.err, note + "Can't set group id to 0, getgid()=65534\n");
}

TEST(Startup, LowersTheResourceLimits) {
  TempDir home;
  Dump d = dump(configIn(home));
  ASSERT_EQ(d.run.status, 0) << d.run.err;
  std::map<std::string, std::pair<unsigned long long, unsigned long long>> limit;
  for (const std::string &line : d.lines) {
    std::istringstream in(line);
    std::string word, name;
    unsigned long long cur, max;
    // Only lines of the form "limit NAME CUR MAX" count; any other line fails the word check or a
    // number read.
    if (in >> word >> name >> cur >> max && word == "limit") limit[name] = {cur, max};
  }
  ASSERT_EQ(limit.size(), 3u) << d.run.out;
  auto [dcur, dmax] = limit["data"];
  // The data soft limit is the hard limit minus a tenth of it in integer division: a hard limit of
  // 1000 gives 900.
  EXPECT_EQ(dcur, dmax - dmax / 10);
  auto [scur, smax] = limit["stack"];
  // Stack is capped at 1024000 and open files at 50, but neither goes above its hard limit.
  EXPECT_EQ(scur, std::min(smax, 1024000ull));
  auto [ncur, nmax] = limit["nofile"];
  EXPECT_EQ(ncur, std::min(nmax, 50ull));
}

TEST(Startup, DebugOutputFollowsTheLevel) {
  TempDir home;
  // Level 5 shows both id lines, level 4 only the one after the switch.
  Dump d = dump(configIn(home, "debug-level 5\n"), {"-D", "6:too deep", "-D", "5:shown"});
  ASSERT_EQ(d.run.status, 0) << d.run.err;
  EXPECT_EQ(d.run.err,
            "before config: euid/egid=0/0, uid/gid=0/0\n"
            "after config: euid/egid=0/0, uid/gid=0/0\n"
            "shown\n");
  d = dump(configIn(home, "debug-level 4\n"), {"-2"});
  ASSERT_EQ(d.run.status, 0) << d.run.err;
  // The second initConfig does nothing, so the line comes once.
  EXPECT_EQ(d.run.err, "after config: euid/egid=0/0, uid/gid=0/0\n");

  // A level set before start-up shows the resource-limit traces, two each.
  d = dump(configIn(home), {"-d", "10"});
  ASSERT_EQ(d.run.status, 0) << d.run.err;
  // Each limit is traced twice, in the order data, stack, open files; only the data numbers may
  // carry a minus sign.
  std::regex trace(R"(^DATA: cur=-?\d+ max=-?\d+\nDATA: cur=-?\d+ max=-?\d+\n)"
                   R"(STAC: cur=\d+ max=\d+\nSTAC: cur=\d+ max=\d+\n)"
                   R"(NFIL: cur=\d+ max=\d+\nNFIL: cur=\d+ max=\d+\n)"
                   R"(before config: .*\nafter config: .*\n$)");
  EXPECT_TRUE(std::regex_match(d.run.err, trace)) << d.run.err;
}

TEST(Startup, LogLinesCarryTimeStampAndKind) {
  TempDir home;
  char before[32], after[32];
  time_t now = time(nullptr);
  // The date is taken in UTC before and after the run, so a run that crosses midnight still
  // matches one of them.
  strftime(before, sizeof before, "%d/%m/%Y", gmtime(&now));
  // At level 0 "-D 1:hidden" prints nothing, and -f ends the run with status 1 after logging.
  Dump d = dump(configIn(home), {"-e", "warn one", "-l", "log two", "-D", "1:hidden", "-f", "fatal three"});
  now = time(nullptr);
  strftime(after, sizeof after, "%d/%m/%Y", gmtime(&now));
  EXPECT_EQ(d.run.status, 1);
  EXPECT_EQ(d.run.err, "warn one\nfatal three\n");
  const std::string log = logOf(home);
  std::regex line(R"(^(\d\d):(\d\d):(\d\d) (\d\d/\d\d/\d{4}) ([EWL]) (.*)$)");
  std::vector<std::string> kinds, texts;
  std::istringstream in(log);
  std::string l;
  while (std::getline(in, l)) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(l, m, line)) << l;
    EXPECT_LT(std::stoi(m[1]), 24);
    EXPECT_LT(std::stoi(m[2]), 60);
    EXPECT_TRUE(m[4] == before || m[4] == after) << m[4];
    kinds.push_back(m[5]);
    texts.push_back(m[6]);
  }
  // Warnings, log lines and fatal errors are logged as W, L and E in call order; log lines reach
  // only the Logfile, not standard error.
  EXPECT_EQ(kinds, (std::vector<std::string>{"W", "L", "E"}));
  EXPECT_EQ(texts, (std::vector<std::string>{"warn one", "log two", "fatal three"}));
}

TEST(Startup, HomeThatDoesNotExistStillShowsErrorsAndFatal) {
  TempDir tmp;
  const std::string gone = tmp.sub("no/such/home");
  const std::string noCatalogue = "No languages.cf file!! I'll speak my weird internal language!\n";
  // Without a log the warnings still reach standard error, after one line
  // that says why the log gets none of them.
  const std::string note = "Can't append to `" + gone + "/Logfile' (No such file or directory)\n";
  // "@" in legal-chars warns as well, and the -l text is lost with no log to hold it.
  Dump d = dump("home-dir " + gone + "\ndomain @x.example\nlegal-chars @\n", {"-e", "heard", "-l", "lost"});
  ASSERT_EQ(d.run.status, 0);
  EXPECT_EQ(d.run.err, note + "Bad character `@' in `legal-chars' - addresses may become unparsable\n" +
                           noCatalogue + "heard\n");
  EXPECT_EQ(d["message"], "<missing>");

  d = dump("home-dir " + gone + "\ndomain @x.example\n", {"-m", "greeting", "-f", "heard"});
  EXPECT_EQ(d.run.status, 1);
  EXPECT_EQ(d.run.err, note + noCatalogue + "heard\n");
  // With no catalogue, the lookup returns its key unchanged.
  EXPECT_EQ(d["message"], "greeting");
  // The run must not create the missing home.
  EXPECT_FALSE(testsupport::fileExists(gone));

  // A log that opens but takes nothing (a full disk) is said once as well.
  TempDir full;
  makeHome(full);
  // Logfile points at /dev/full, so opening succeeds but writes fail; the note comes once, after
  // the first message, and not again after the second.
  ASSERT_EQ(symlink("/dev/full", full.sub("Logfile").c_str()), 0);
  d = dump(testsupport::configFor(full.path()), {"-e", "one", "-e", "two"});
  EXPECT_EQ(d.run.status, 0);
  EXPECT_EQ(d.run.err, "one\nCan't append to `" + full.sub("Logfile") + "' (No space left on device)\ntwo\n");
}

TEST(Startup, CatalogueMessagesAndLanguageSwitching) {
  TempDir home;
  Dump d = dump(configIn(home, "domain @node.ru\n"),
                {"-m", "greeting", "-M", "en:greeting", "-m", "greeting", "-s", "EN", "-m",
                 "greeting", "-s", "xx", "-m", "greeting", "-M", "xx:greeting", "-p", "languages.cf"});
  ASSERT_EQ(d.run.status, 0) << d.run.err;
  std::vector<std::string> got;
  for (const std::string &line : d.lines)
    if (line.rfind("message=", 0) == 0 || line.rfind("current=", 0) == 0 || line.rfind("path=", 0) == 0)
      got.push_back(line);
  const std::string ru = "\xf0\xd2\xc9\xd7\xc5\xd4";
  // -M en: answers in en without changing the current language, -s EN switches to en, -s xx falls
  // back to ru with one warning that also covers -M xx:, and -p gives the catalogue path under the
  // home.
  EXPECT_EQ(got, (std::vector<std::string>{
                     "current=[ru]", "message=[" + ru + "]", "message=[Hello]", "message=[" + ru + "]",
                     "current=[en]", "message=[Hello]",
                     // An undefined language speaks the configured one.
                     "current=[ru]", "message=[" + ru + "]", "message=[" + ru + "]",
                     "path=[" + home.sub("languages.cf") + "]"}));
  EXPECT_EQ(d.run.err, "No definition for language `xx' found in `languages.cf'\n");
}
