// The user base as a started program sees it: default place under home-dir,
// the configured admin address as the default postmaster, messages in the
// home's Logfile.
#include <gtest/gtest.h>

#include "node.h"

using testsupport::Node;
using testsupport::RunResult;
using testsupport::writeFile;

namespace {

// The probe driver on the node, for user (none: "").
RunResult probe(const Node &node, const std::string &user) {
  testsupport::Command cmd{.program = "userbase_probe"};
  if (!user.empty()) cmd.args = {user};
  return node.run(cmd);
}

}  // namespace

TEST(UserBaseProgram, FindsUsersUnderTheDefaultBaseAndReadsTheirRecords) {
  Node node("userbase-e2e");
  node.database = false;
  const std::string base = node.home + "/userbase";
  writeFile(base + "/.alpha", "");
  writeFile(base + "/j/.alpha", "");
  writeFile(base + "/j/jo/john/user.cf", "prices basic\naccname family\n");
  writeFile(base + "/k/kate/user.cf", "lang russian\n");

  auto list = probe(node, "");
  ASSERT_EQ(list.status, 0) << list.err;
  EXPECT_EQ(list.out, "john " + base + "/j/jo/john\nkate " + base + "/k/kate\n");

  auto kate = probe(node, "kate");
  ASSERT_EQ(kate.status, 0) << kate.err;
  EXPECT_EQ(kate.out,
            "name=kate accname=kate lang=ru postmaster=stat-adm@node.example prices=0 items=2\n");
  const std::string log = node.log();
  EXPECT_NE(log.find(" W Postmaster's address not defined for kate, using stat-adm@node.example\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find(" W No price-lists defined for kate\n"), std::string::npos) << log;

  auto nobody = probe(node, "nobody");
  EXPECT_EQ(nobody.status, 2);
  EXPECT_NE(nobody.err.find("Error reading configuration for `nobody'"), std::string::npos);
}
