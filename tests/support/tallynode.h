// Test support: the node of the end-to-end runs of tallymill and of the jobs
// that run it: a home directory with price lists, a user base and a message
// catalogue (English and Russian in KOI8-R), the month 03/2024 to price, and
// its database server started.
#pragma once

#include <string>
#include <vector>

#include "node.h"

namespace testsupport {

class TallyNode : public Node {
 public:
  TallyNode();
  // Runs tallymill with these arguments (and standard input).
  RunResult tallymill(const std::vector<std::string> &args, const std::string &input = "") const {
    return run({.program = "tallymill", .args = args, .input = input});
  }
  // The rows of a query, each row its columns joined by "|" ("NULL" for
  // null); one row a line.
  std::string query(const std::string &sql) const { return db.query(sql); }
  std::string statements() const { return db.statements(); }
};

}  // namespace testsupport
