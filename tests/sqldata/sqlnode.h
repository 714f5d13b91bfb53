// The node of the end-to-end tests of the SQL data layer: the shared test
// node, its database server with a statement log, and the test driver run
// against them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "node.h"

namespace sqlnode {

inline testsupport::DbServer::Options withLog() {
  testsupport::DbServer::Options options;
  options.statementLog = true;
  return options;
}

// Lines of text, without their newlines.
inline std::vector<std::string> linesOf(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

inline size_t countOf(const std::vector<std::string> &lines, const std::string &line) {
  return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
}

// Number of lines that begin with prefix.
inline size_t countPrefix(const std::vector<std::string> &lines, const std::string &prefix) {
  return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string &l) {
    return l.compare(0, prefix.size(), prefix) == 0;
  }));
}

// Number of times needle occurs in text.
inline size_t occurrences(const std::string &text, const std::string &needle) {
  size_t n = 0;
  for (size_t pos = text.find(needle); pos != std::string::npos; pos = text.find(needle, pos + 1))
    ++n;
  return n;
}

// The node with the test driver run against it; its database server is
// started by the test.
class SqlNode : public testsupport::Node {
 public:
  explicit SqlNode(const testsupport::DbServer::Options &options = withLog()) : Node("sqldata", options) {}

  std::string lockDir() const { return home + "/locks"; }

  // Runs the driver with the commands given.
  testsupport::RunResult drive(const std::vector<std::string> &args) const {
    return run({.program = "sqldata_driver", .args = args});
  }

  // Runs a shell script in the node's namespace, in the node's directory,
  // with these variables besides env: DRIVER and DBSERVER (the programs),
  // DATA, SOCK and LOG (the server's data directory, socket and statement log).
  testsupport::RunResult shell(const std::string &script,
                               const std::vector<std::pair<std::string, std::string>> &env = {}) const {
    testsupport::Command s{.program = "/bin/sh", .args = {"-c", script}};
    s.env = {{"DRIVER", testsupport::binPath("sqldata_driver")},
             {"DBSERVER", testsupport::binPath("dbserver")},
             {"DATA", db.dataDir()},
             {"SOCK", db.socketPath()},
             {"LOG", db.logPath()}};
    s.env.insert(s.env.end(), env.begin(), env.end());
    s.cwd = tmp.path();
    return run(s);
  }

  // Runs one select through the driver and returns its rows ("a|b").
  std::vector<std::string> rows(const std::string &select) const {
    testsupport::RunResult r = drive({"select", select});
    std::vector<std::string> out;
    for (const std::string &line : linesOf(r.out))
      if (line.compare(0, 4, "row ") == 0) out.push_back(line.substr(4));
    return out;
  }

  std::vector<std::string> statements() const { return linesOf(db.statements()); }

  // Lock files left in the lock directory.
  std::vector<std::string> locks() const {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto &e : std::filesystem::directory_iterator(lockDir(), ec))
      out.push_back(e.path().filename().string());
    return out;
  }
};

}  // namespace sqlnode
