// Service group and service descriptions end to end: tables `sgroups' and
// `snames', the catalogue texts that win over them, and quoting.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sqlnode.h"

using sqlnode::countOf;
using sqlnode::countPrefix;
using sqlnode::SqlNode;

namespace {

// A node whose catalogue (English, the configured language) knows the misc
// group, one other group and one service.
void writeCatalogue(const SqlNode &node) {
  // The languages file maps the code en to the catalogue file en.msg; entries are key and quoted
  // text, with sgrp_ keys for groups and serv_ keys for services.
  node.file("languages.cf", "en en.msg\n");
  node.file("en.msg",
                         "sgrp_misc \"Other services\"\n"
                         "sgrp_s00000042 \"Catalogue group\"\n"
                         "serv_web \"Web traffic\"\n");
}

}  // namespace

TEST(ServiceGroups, NamesComeFromTheTableOrAreMadeOnFirstUse) {
  SqlNode node;
  node.settings = "language en\n";
  writeCatalogue(node);
  ASSERT_TRUE(node.db.start());
  // The ids row holds 6 for sgroups, so the groups made below take ids 7, 8 and 9 in order of
  // first use.
  ASSERT_EQ(node.drive({"query", "INSERT INTO ids (tabname,tabid) VALUES ('sgroups',6)"}).status, 0);
  // Four look-ups cover three distinct description and language pairs: the repeat in English, the
  // empty language and Russian, then a description of the group made in Russian.
  auto r = node.drive({"sgname", "Dial-up access", "en", "sgname", "Dial-up access", "en",
                       "sgname", "Other services", "", "sgname", "Dial-up access", "ru",
                       "sgdescr", "s00000009", "ru"});
  ASSERT_EQ(r.status, 0) << r.err;
  // A new group's name is s followed by its id in eight digits: id 7 gives s00000007, and Russian
  // makes a separate group, s00000009.
  EXPECT_EQ(r.out,
            "sgname s00000007\nsgname s00000007\nsgname misc\nsgname s00000009\n"
            "sgdescr Dial-up access\n");
  auto log = node.statements();
  // Each description is asked once; a group made here is known by its name.
  EXPECT_EQ(countPrefix(log, "SELECT name FROM sgroups"), 3u);
  EXPECT_EQ(countPrefix(log, "SELECT descr FROM sgroups"), 0u);
  EXPECT_EQ(countOf(log, "INSERT INTO sgroups (id,lang,name,descr) VALUES "
                         "(7,'en','s00000007','Dial-up access')"),
            1u);
  // The empty language stands for the configured one; misc takes an id too.
  EXPECT_EQ(countOf(log, "INSERT INTO sgroups (id,lang,name,descr) VALUES "
                         "(8,'en','misc','Other services')"),
            1u);
  // One insert per distinct pair: the repeated English look-up writes nothing.
  EXPECT_EQ(countPrefix(log, "INSERT INTO sgroups"), 3u);
  // No lock on the ids row is left once the process ends.
  EXPECT_TRUE(node.locks().empty());
}

TEST(ServiceGroups, CatalogueTextWinsOverTheTable) {
  SqlNode node;
  node.settings = "language en\n";
  writeCatalogue(node);
  ASSERT_TRUE(node.db.start());
  ASSERT_EQ(node.drive({"query",
                        "INSERT INTO sgroups (id,lang,name,descr) VALUES (42,'en','s00000042','Table "
                        "group')",
                        "query",
                        "INSERT INTO sgroups (id,lang,name,descr) VALUES (43,'en','s00000043','Dial-up "
                        "access')"})
                .status,
            0);
  // The two repeats of s00000043 and s00000099 show that answers are remembered, the missing one
  // included.
  auto r = node.drive({"sgdescr", "misc", "", "sgdescr", "s00000042", "en", "sgdescr",
                       "s00000043", "en", "sgdescr", "s00000099", "en", "sgdescr", "s00000043",
                       "en", "sgdescr", "s00000099", "en"});
  ASSERT_EQ(r.status, 0) << r.err;
  // misc and s00000042 are answered from the catalogue, so the table's 'Table group' never shows;
  // s00000099, known to neither, gets the misc text.
  EXPECT_EQ(r.out,
            "sgdescr Other services\nsgdescr Catalogue group\nsgdescr Dial-up access\n"
            "sgdescr Other services\nsgdescr Dial-up access\nsgdescr Other services\n");
  auto log = node.statements();
  EXPECT_EQ(countPrefix(log, "SELECT descr FROM sgroups WHERE name='misc'"), 0u);
  EXPECT_EQ(countPrefix(log, "SELECT descr FROM sgroups WHERE name='s00000042'"), 0u);
  // Only groups without a catalogue text are looked up, each once with its language.
  EXPECT_EQ(countOf(log, "SELECT descr FROM sgroups WHERE name='s00000043' AND lang='en'"), 1u);
  EXPECT_EQ(countOf(log, "SELECT descr FROM sgroups WHERE name='s00000099' AND lang='en'"), 1u);

  // A service with a catalogue text leaves `snames' alone.
  r = node.drive({"sndescr", "web", "Web from the price list", "en", "sndescr", "web", "@null",
                  "en"});
  // The catalogue text is returned whether the caller passes a new description or @null.
  EXPECT_EQ(r.out, "sndescr Web traffic\nsndescr Web traffic\n");
  EXPECT_EQ(countPrefix(node.statements(), "SELECT descr FROM snames"), 0u);
  EXPECT_TRUE(node.rows("SELECT name FROM snames").empty());
}

TEST(ServiceNames, DescriptionsFollowThePriceList) {
  SqlNode node;
  node.settings = "language en\n";
  ASSERT_TRUE(node.db.start());
  // @null asks for the stored description; any other text is compared with it and written only
  // when it differs.
  auto r = node.drive({"sndescr", "mail", "Mail traffic", "en",     // new: inserted
                       "sndescr", "mail", "Mail traffic", "en",     // same: nothing written
                       "sndescr", "mail", "@null", "en",            // stored copy
                       "sndescr", "mail", "Mail volume", "",        // changed: updated
                       "sndescr", "mail", "@null", "en",
                       "sndescr", "ftp", "@null", "en"});           // unknown: its name
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "sndescr Mail traffic\nsndescr Mail traffic\nsndescr Mail traffic\n"
            "sndescr Mail volume\nsndescr Mail volume\nsndescr ftp\n");
  // The two selects are one for mail and one for ftp; later mail look-ups use what this process
  // wrote.
  auto log = node.statements();
  // Asked once per service; what was written answers afterwards.
  EXPECT_EQ(countPrefix(log, "SELECT descr FROM snames"), 2u);
  EXPECT_EQ(countOf(log, "INSERT INTO snames (id,lang,name,descr) VALUES "
                         "(1,'en','mail','Mail traffic')"),
            1u);
  EXPECT_EQ(countPrefix(log, "INSERT INTO snames"), 1u);
  // The empty language is written as the configured en.
  EXPECT_EQ(countOf(log, "UPDATE snames SET descr='Mail volume' WHERE name='mail' AND lang='en'"),
            1u);
  EXPECT_EQ(countPrefix(log, "UPDATE snames"), 1u);
  // rows joins a row's columns with '|': one row remains, keeping id 1 and the updated text.
  EXPECT_EQ(node.rows("SELECT id,lang,name,descr FROM snames"),
            std::vector<std::string>{"1|en|mail|Mail volume"});
}

// Quotes and backslashes in names, descriptions and language codes must survive writing and
// reading back.
TEST(ServiceNames, QuotesInDescriptionsAndLanguagesRoundTrip) {
  SqlNode node;
  node.settings = "language en\n";
  ASSERT_TRUE(node.db.start());
  // With retries off a broken statement would show as a failure at once.
  auto r = node.drive({"retry", "0", "sgname", "Bob's \\ group", "en", "sgname", "Bob's \\ group",
                       "en", "sgdescr", "s00000001", "en", "sndescr", "it's", "Joe's line", "e'",
                       "sndescr", "it's", "Joe's line", "e'", "sndescr", "it's", "@null", "e'"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "sgname s00000001\nsgname s00000001\nsgdescr Bob's \\ group\n"
            "sndescr Joe's line\nsndescr Joe's line\nsndescr Joe's line\n");
  EXPECT_EQ(r.err.find("Cannot process query"), std::string::npos) << r.err;
  auto log = node.statements();
  EXPECT_EQ(countOf(log, "INSERT INTO sgroups (id,lang,name,descr) VALUES "
                         "(1,'en','s00000001','Bob\\'s \\\\ group')"),
            1u);
  // The language e' is quoted the same way as the name and the description.
  EXPECT_EQ(countOf(log, "INSERT INTO snames (id,lang,name,descr) VALUES "
                         "(1,'e\\'','it\\'s','Joe\\'s line')"),
            1u);
  // Only the first look-up of each writes a row; the repeated sndescr with the same text updates
  // nothing.
  EXPECT_EQ(countPrefix(log, "INSERT INTO s"), 2u);
  EXPECT_EQ(countPrefix(log, "UPDATE snames"), 0u);
}
