/*
 * Builds a webtally test node. The constructor writes the node's settings and every file the
 * program reads under its home. run turns a CgiRequest into a command with CGI environment
 * variables and hands it to Node::run. page writes forms/total.html before running, so the next
 * run reads the form under test.
 */
#include "site.h"

const char kPageHeader[] = "Content-Type: text/html\nContent-Language: ru\n\n";

Site::Site() : Node("webtally") {
  database = false;
  settings = "language en\nadmin stat-adm@node.example\n";
  file("languages.cf", "en messages.en\nru messages.ru\n");
  file("messages.en", "currency roubles\ndate_mar March\ndate_apr April\n"
                      "db_unavailable \"The service is unavailable, try again later\"\n");
  // KOI8-R: "руб.", "апреля" and "Сервис недоступен, попробуйте позже".
  file("messages.ru", "currency \"\xd2\xd5\xc2.\"\ndate_apr \xc1\xd0\xd2\xc5\xcc\xd1\n"
                      "db_unavailable \"\xf3\xc5\xd2\xd7\xc9\xd3 \xce\xc5\xc4\xcf\xd3\xd4\xd5\xd0\xc5\xce, "
                      "\xd0\xcf\xd0\xd2\xcf\xc2\xd5\xca\xd4\xc5 \xd0\xcf\xda\xd6\xc5\"\n");
  file("webtally.cf",
       "# key  form\n"
       "total    =total.html\n"
       "nouser   =nouser.html\n"
       "baduser  =baduser.html\n"
       "default  =default.html\n");
  file("forms/nouser.html", "nouser form\n");
  file("forms/baduser.html", "baduser form\n");
  file("forms/default.html", "default form\n");
  file("userbase/ann/user.cf", "language en\nprices std\npostmaster ann@node.example\n");
  file("userbase/boris/user.cf", "language ru\nprices std\npostmaster boris@node.example\n");
}

testsupport::WebServer::Options Site::webOptions(const std::string &users) const {
  testsupport::WebServer::Options options;
  // The server gets the node's config() text in its etc list, under the name korvix-1.3.conf.
  options.etc = {{"korvix-1.3.conf", config()}};
  options.users = users;
  return options;
}

testsupport::RunResult Site::run(const CgiRequest &request) const {
  testsupport::Command cmd{.program = "webtally"};
  // A non-empty reader pipes the page into that shell command. The binary path goes in as $0, and
  // exit ${PIPESTATUS[0]} makes the run's status webtally's own rather than the reader's.
  if (!request.reader.empty()) {
    cmd.program = "/bin/bash";
    // With SIGPIPE as a shell gives it, not ignored as in the tests.
    cmd.args = {"-c", "env --default-signal=PIPE \"$0\" | " + request.reader + "; exit ${PIPESTATUS[0]}",
                testsupport::binPath("webtally")};
  }
  // QUERY_STRING is set even when empty. The other three are pushed only for non-null pointers, so
  // a null leaves the variable absent rather than empty.
  cmd.env = {{"QUERY_STRING", request.query}};
  if (request.user) cmd.env.push_back({"REMOTE_USER", request.user});
  if (request.authType) cmd.env.push_back({"AUTH_TYPE", request.authType});
  if (request.method) cmd.env.push_back({"REQUEST_METHOD", request.method});
  return Node::run(cmd);
}

testsupport::RunResult Site::page(const std::string &form, CgiRequest request) const {
  // The form is overwritten on every call, so a second page() on the same Site sees only the
  // newest form.
  file("forms/total.html", form);
  return run(request);
}
