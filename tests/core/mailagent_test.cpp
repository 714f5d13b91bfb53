/*
 * Tests the mailsend helper program, which runs the configured mailer command with the sender and
 * recipients as arguments and writes the headers and body to it. The Mail fixture writes a capture
 * script into the node's home that records each argument and the piped mail, and send runs
 * mailsend on a node set up to use it. Tests check the exact headers, the default settings, how
 * carbon-copy and debug-allmail choose recipients, that addresses reach the mailer as single words
 * with no shell acting on them, that the mailer text is not used as a format, how failures are
 * reported, the command length limit, and writing to a given stream.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "node.h"

using testsupport::fileExists;
using testsupport::readFile;
using testsupport::RunResult;
using testsupport::writeFile;

namespace {

// A node whose mailer is a capture script that stands in for the mail
// transfer agent: it writes its arguments, one "[arg]" per line, to argv and
// what it reads to mail, then exits with $CAPTURE_EXIT.
class Mail : public ::testing::Test {
 protected:
  void SetUp() override {
    node.database = false;
    std::string script = node.home + "/capture.sh";
    // The script appends to argv, so tests that send twice clear it with writeFile in between.
    writeFile(script,
              "#!/bin/sh\n"
              "for a in \"$@\"; do printf '[%s]\\n' \"$a\" >> '" + node.home + "/argv'; done\n"
              "cat > '" + node.home + "/mail'\n"
              "exit ${CAPTURE_EXIT:-0}\n");
    // Made executable so the mailer command can run it directly.
    chmod(script.c_str(), 0755);
  }
  // The %s is where mailsend puts the sender, so -f%s becomes -f followed by the sender address.
  std::string capture() const { return node.home + "/capture.sh -f%s"; }
  // Runs mailsend with the mailer given (by default the capture script)
  // in place of the node's.
  RunResult send(const std::string &config, const std::vector<std::string> &args,
                 const std::string &mailer = "") {
    // The mailer setting is put in front of the given configuration lines.
    return node.run({.program = "mailsend", .args = args},
                    "mailer " + (mailer.empty() ? capture() : mailer) + "\n" + config);
  }
  std::string argv() const { return readFile(node.home + "/argv"); }
  std::string mail() const { return readFile(node.home + "/mail"); }
  std::string log() const { return node.log(); }
  testsupport::Node node{"mail"};
};

// The end of every header: the text is KOI8-R, 8-bit.
const char kMime[] =
    "MIME-Version: 1.0\n"
    "Content-Type: text/plain; charset=koi8-r\n"
    "Content-Transfer-Encoding: 8bit\n"
    "\n";

const char kBody[] = "Rate of USD for 03/2024 is missing.\n";

const char kSettings[] =
    "from billing@isp.example\n"
    "admin boss@isp.example\n"
    "admin-name Chief Admin\n"
    "sender bounce@isp.example\n"
    "organization Norvek Test Node\n";

}  // namespace

// mailsend prints the mailer's status and then alive. The sender setting becomes the -f argument,
// and the recipient follows as a separate argument.
TEST_F(Mail, MailerGetsSenderAndRecipientAndTheHeaderBytes) {
  RunResult res = send(kSettings, {"root@isp.example", "USD rate missing"});
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.out, "status 0\nalive\n");
  EXPECT_EQ(argv(), "[-fbounce@isp.example]\n[root@isp.example]\n");
  EXPECT_EQ(mail(),
            "From: Statistic Server <billing@isp.example>\n"
            "To: root@isp.example\n"
            "Reply-To: \"Chief Admin\" <boss@isp.example>\n"
            "Sender: bounce@isp.example\n"
            "X-Mailer: Vendrel's universal statistic server, v1.3.11\n"
            "Organization: Norvek Test Node\n"
            "Subject: USD rate missing\n" +
                std::string(kMime) +
                std::string(kBody));
}

// With no settings, the sender, reply address and organization come from node defaults, and a
// subject of - is sent as mail_info.
TEST_F(Mail, DefaultSettingsAndCatalogueSubject) {
  RunResult res = send("", {"stat-adm", "-"});
  EXPECT_EQ(res.out, "status 0\nalive\n") << res.err;
  EXPECT_EQ(argv(), "[-fvovuvuza@node.example]\n[stat-adm]\n");
  EXPECT_EQ(mail(),
            "From: Statistic Server <vovuvuza@node.example>\n"
            "To: stat-adm\n"
            "Reply-To: \"Administrator\" <stat-adm@node.example>\n"
            "Sender: vovuvuza@node.example\n"
            "X-Mailer: Vendrel's universal statistic server, v1.3.11\n"
            "Organization: Norvek Node at @node.example\n"
            "Subject: mail_info\n" +
                std::string(kMime) +
                std::string(kBody));
}

// carbon-copy adds recipients to the mailer's arguments only, not to the headers, and a bare name
// gains the node's domain. debug-allmail replaces every recipient for the mailer, while the To
// header still names the real one.
TEST_F(Mail, CarbonCopyAndDebugAllmailChooseTheRecipients) {
  RunResult res = send(std::string(kSettings) + "carbon-copy copies\n", {"root@isp.example", "S"});
  EXPECT_EQ(res.out, "status 0\nalive\n") << res.err;
  EXPECT_EQ(argv(), "[-fbounce@isp.example]\n[root@isp.example]\n[copies@node.example]\n");
  EXPECT_EQ(mail().find("copies"), std::string::npos);

  testsupport::writeFile(node.home + "/argv", "");
  res = send(std::string(kSettings) + "carbon-copy copies\ndebug-allmail tester@lab.example\n",
             {"root@isp.example", "S"});
  EXPECT_EQ(res.out, "status 0\nalive\n") << res.err;
  EXPECT_EQ(argv(), "[-fbounce@isp.example]\n[tester@lab.example]\n");
  EXPECT_NE(mail().find("\nTo: root@isp.example\n"), std::string::npos);
  EXPECT_EQ(mail().find("tester"), std::string::npos);

  // Several addresses: each is an argument of its own.
  const struct {
    std::string settings;
    std::string argv;
  } lists[] = {
      {"carbon-copy a@x.example b@y.example,c@z.example\n",
       "[-fbounce@isp.example]\n[root@isp.example]\n[a@x.example]\n[b@y.example]\n[c@z.example]\n"},
      {"debug-allmail \"t1@lab.example, t2@lab.example\"\n",
       "[-fbounce@isp.example]\n[t1@lab.example]\n[t2@lab.example]\n"},
      {"carbon-copy \"\ta@x.example ,, b@y.example \"\n",
       "[-fbounce@isp.example]\n[root@isp.example]\n[a@x.example]\n[b@y.example]\n"},
  };
  // Addresses may be separated by blanks, commas or both, inside or outside quotes; tabs and empty
  // items between commas are dropped.
  for (const auto &l : lists) {
    testsupport::writeFile(node.home + "/argv", "");
    res = send(std::string(kSettings) + l.settings, {"root@isp.example", "S"});
    EXPECT_EQ(res.out, "status 0\nalive\n") << res.err;
    EXPECT_EQ(argv(), l.argv) << l.settings;
  }
}

// Each address reaches the mailer as one argument exactly as given and appears unchanged in the To
// header. The touch commands inside them would create files if a shell interpreted them, so the
// missing files show that none ran.
TEST_F(Mail, AddressesStayOneWordAndRunNothing) {
  const std::string hostile[] = {
      "a;touch " + node.home + "/semi;b@x.example",
      "o'brien@x.example",
      "$(touch " + node.home + "/dollar)",
      "`touch " + node.home + "/tick`",
      "two words@x.example",
      "\"quoted\"@x.example",
  };
  for (const std::string &to : hostile) {
    writeFile(node.home + "/argv", "");
    RunResult res = send(kSettings, {to, "S"});
    EXPECT_EQ(res.out, "status 0\nalive\n") << to << res.err;
    EXPECT_EQ(argv(), "[-fbounce@isp.example]\n[" + to + "]\n") << to;
    EXPECT_NE(mail().find("\nTo: " + to + "\n"), std::string::npos) << to;
  }
  EXPECT_FALSE(fileExists(node.home + "/semi"));
  EXPECT_FALSE(fileExists(node.home + "/dollar"));
  EXPECT_FALSE(fileExists(node.home + "/tick"));

  // The sender is quoted as well.
  writeFile(node.home + "/argv", "");
  RunResult res = send("sender x;touch " + node.home + "/sender@isp.example\n", {"root", "S"});
  EXPECT_EQ(argv(), "[-fx;touch " + node.home + "/sender@isp.example]\n[root]\n") << res.err;
  EXPECT_FALSE(fileExists(node.home + "/sender"));
}

// Only the first %s is replaced by the sender; the later %d, %%, %n and %s reach the mailer
// unchanged, each as its own argument.
TEST_F(Mail, MailerTextIsNotAFormat) {
  RunResult res = send(kSettings, {"root@isp.example", "S"}, capture() + " %d %% %n %s");
  EXPECT_EQ(res.out, "status 0\nalive\n") << res.err;
  EXPECT_EQ(argv(), "[-fbounce@isp.example]\n[%d]\n[%%]\n[%n]\n[%s]\n[root@isp.example]\n");
}

// The printed status is the raw wait status, so the shell's exit code 127 for a missing program
// shows as 127 << 8. mailsend still prints alive and logs a warning.
TEST_F(Mail, MissingOrFailingMailerIsReportedAndSurvived) {
  RunResult res = send(kSettings, {"root@isp.example", "S", "1000000"},
                       node.home + "/no-such-mailer -f%s");
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.out, "status " + std::to_string(127 << 8) + "\nalive\n");
  EXPECT_NE(log().find(" W Mail not sent: the mailer exited with status 127\n"),
            std::string::npos)
      << log();

  // Ends at once with a failure, without reading the mail.
  res = send(kSettings, {"root@isp.example", "S", "1000000"}, "/bin/false -f%s");
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.out, "status " + std::to_string(1 << 8) + "\nalive\n");

  // Ends at once with success, without reading the mail.
  res = send(kSettings, {"root@isp.example", "S", "1000000"}, "/bin/true -f%s");
  EXPECT_EQ(res.status, 0) << res.err;
  // A mailer that exits with 0 without reading makes mailsend print status -1 and log that the
  // mailer stopped reading.
  EXPECT_EQ(res.out, "status -1\nalive\n");
  EXPECT_NE(log().find(" W Mail not sent: the mailer stopped reading it\n"), std::string::npos)
      << log();

  // Reads everything and then fails.
  res = send(kSettings, {"root@isp.example", "S"}, capture());
  EXPECT_EQ(res.out, "status 0\nalive\n");
  // CAPTURE_EXIT makes the script fail after reading all its input, so the mail arrives complete
  // but the status is 75 << 8.
  res = node.run({.program = "mailsend", .args = {"root@isp.example", "S"}, .env = {{"CAPTURE_EXIT", "75"}}},
                 "mailer " + capture());
  EXPECT_EQ(res.out, "status " + std::to_string(75 << 8) + "\nalive\n");
  EXPECT_NE(mail().find(kBody), std::string::npos);
}

TEST_F(Mail, CommandLineKeepsToItsLimit) {
  // The command is the mailer with the quoted sender, the blank that ends the
  // mailer, one more blank and the quoted recipient.
  std::string prefix = node.home + "/capture.sh -f'vovuvuza@node.example'  '";
  // The limit is 1999 characters. room is what is left for the recipient after the prefix and its
  // closing quote, so fits is the longest recipient accepted.
  size_t room = 1999 - prefix.size() - 1;
  std::string fits(room, 'a');
  RunResult res = send("", {fits, "S"});
  EXPECT_EQ(res.out, "status 0\nalive\n") << res.err;
  EXPECT_EQ(argv(), "[-fvovuvuza@node.example]\n[" + fits + "]\n");

  writeFile(node.home + "/argv", "");
  res = send("", {fits + "a", "S"});
  // One character more and mailsend runs nothing: it prints no stream, the script never writes
  // argv, and a warning names the recipient.
  EXPECT_EQ(res.out, "no stream\nalive\n");
  EXPECT_EQ(argv(), "");
  EXPECT_NE(log().find(" W Mail to `" + fits + "a' not sent: the mailer command is longer than "
                       "1999 characters\n"),
            std::string::npos);
}

// With --stream, mailsend writes only the headers to its own standard output and starts no mailer,
// so argv is never created; debug-level 10 makes it report the descriptor on standard error.
TEST_F(Mail, GivenStreamGetsOnlyTheHeader) {
  RunResult res = send(kSettings + std::string("debug-level 10\n"), {"--stream", "root", "-"});
  EXPECT_EQ(res.out,
            "From: Statistic Server <billing@isp.example>\n"
            "To: root\n"
            "Reply-To: \"Chief Admin\" <boss@isp.example>\n"
            "Sender: bounce@isp.example\n"
            "X-Mailer: Vendrel's universal statistic server, v1.3.11\n"
            "Organization: Norvek Test Node\n"
            "Subject: mail_info\n" +
                std::string(kMime) + "alive\n");
  EXPECT_NE(res.err.find("Mail stream fd=1\n"), std::string::npos) << res.err;
  EXPECT_FALSE(fileExists(node.home + "/argv"));
}
