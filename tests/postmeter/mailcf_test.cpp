/*
 * Exercises mail class sets from three sides: building them in memory with classSetInit,
 * addClassEntry and compileRegex, matching addresses against them with classMatch, and filling
 * them from mail.cf files with readMailCf. Set owns one in-memory set for a test. Home points the
 * global homeDir and userBase settings at a temporary directory, so it must exist before
 * readMailCf runs. The file tests then read the results back through the globals userClassSets,
 * userClassSetCount and commonClassSet, which persist across tests in this binary.
 */
#include <gtest/gtest.h>

#include <string>

#include "address.h"
#include "core.h"
#include "mailcf.h"
#include "process.h"

using testsupport::TempDir;
using testsupport::writeFile;

namespace {

// A set built in memory, released at the end of the test.
struct Set {
  MailClassSet set;
  Set() { classSetInit(&set, "tester"); }
  ~Set() { classSetFree(&set); }
  // Adds an entry of the kind to the class.
  void add(const char *name, int kind, const char *pattern) {
    MailClassEntry *entry = addClassEntry(&set, name);
    // An ASSERT in a void helper returns only from add, so on a failed compile the entry stays in
    // the list with its kind unset.
    ASSERT_EQ(compileRegex(entry, pattern, true), 0);
    entry->kind = kind;
  }
  const char *match(const char *address, bool userClass, int wanted) const {
    const char *name = classMatch(&set, address, userClass, wanted);
    // Substitutes a visible marker for null so that EXPECT_STREQ can compare a miss as an ordinary
    // string.
    return name ? name : "(none)";
  }
};

// A home directory with a user base, made the settings' home for one test.
struct Home {
  TempDir dir{"postmeter"};
  Home() {
    storeConfigString(&homeDir, dir.path().c_str(), nullptr);
    storeConfigString(&userBase, dir.sub("userbase").c_str(), nullptr);
  }
  ~Home() {
    // Clears both globals after releasing them, so a later test never sees a path into a removed
    // temporary directory.
    memRealloc(homeDir, 0);
    homeDir = nullptr;
    memRealloc(userBase, 0);
    userBase = nullptr;
  }
  void userFile(const std::string &user, const std::string &text) {
    writeFile(dir.sub("userbase/" + user + "/mail.cf"), text);
  }
};

// The set read for the user, or null.
const MailClassSet *setOf(const char *user) {
  // A linear scan by owner name; null means readMailCf never created a set for that user.
  for (unsigned i = 0; i < userClassSetCount; ++i)
    if (std::string(userClassSets[i].owner) == user) return &userClassSets[i];
  return nullptr;
}

// Number of entries in slot's list.
int entries(const MailClassSet *set, unsigned slot) {
  int n = 0;
  // Each slot heads a singly linked list through next, in the order the entries were added.
  for (const MailClassEntry *e = set->heads[slot]; e; e = e->next) ++n;
  return n;
}

}  // namespace

TEST(MailClassSet, KeepsSlotZeroForUserAndServicesInOrderOfFirstEntry) {
  Set s;
  // An empty set matches nothing rather than failing.
  EXPECT_STREQ(s.match("x", false, KIND_TO), "(none)");
  s.add("friends", KIND_TO, "a");
  // Slot zero is reserved for the user class even before it has entries: friends lands in slot 1,
  // giving a count of 2 while slot 0 has an empty name and no list.
  ASSERT_EQ(s.set.classCount, 2u);
  EXPECT_STREQ(s.set.names[0], "");
  EXPECT_EQ(s.set.heads[0], nullptr);
  s.add("inet", KIND_ANY, "b");
  s.add("user", KIND_FROM, "local!john");
  s.add("friends", KIND_TO, "c");
  ASSERT_EQ(s.set.classCount, 3u);
  // Adding "user" later fills the reserved slot, while services keep the order of their first
  // entry: friends 1, inet 2.
  EXPECT_STREQ(s.set.names[0], "user");
  EXPECT_STREQ(s.set.names[1], "friends");
  EXPECT_STREQ(s.set.names[2], "inet");
  EXPECT_EQ(registerClass(&s.set, "inet"), 2u);
  // An unknown name gets the next slot and is cut to 16 characters, so a longer name sharing those
  // 16 maps to the same slot 3.
  EXPECT_EQ(registerClass(&s.set, "abcdefghijklmnopqrstuvwxyz"), 3u);
  EXPECT_STREQ(s.set.names[3], "abcdefghijklmnop");
  EXPECT_EQ(registerClass(&s.set, "abcdefghijklmnopXYZ"), 3u);
}

TEST(MailClassSet, GrowsPastManyClassesAndEntriesWithoutMovingEntries) {
  Set s;
  const MailClassEntry *first = addClassEntry(&s.set, "c0");
  // i % 35 spreads 450 entries over c0..c34. c0 receives i = 0, 35, ..., 420, which is 13 entries,
  // plus first, for 14. The 35 services plus slot zero give 36 classes.
  for (int i = 0; i < 450; ++i) addClassEntry(&s.set, ("c" + std::to_string(i % 35)).c_str());
  EXPECT_EQ(s.set.entryCount, 451u);
  EXPECT_EQ(s.set.classCount, 36u);
  // The head still equals the pointer taken before the growth, so entries are not relocated as the
  // set grows.
  EXPECT_EQ(s.set.heads[1], first);
  EXPECT_EQ(entries(&s.set, 1), 14);
}

TEST(ClassMatch, UsesKindsAndTheUserClassOnlyWhenAsked) {
  Set s;
  s.add("user", KIND_ANY, "local!john");
  s.add("out", KIND_TO, "local!.*");
  s.add("in", KIND_FROM, "local!.*");
  addClassEntry(&s.set, "never");  // kind none: never compiled, never hits
  // With userClass true, only slot zero is consulted. Its KIND_ANY entry answers for both kinds,
  // and local!kate gets no fallback to the services.
  EXPECT_STREQ(s.match("local!john", true, KIND_FROM), "user");
  EXPECT_STREQ(s.match("local!john", true, KIND_TO), "user");
  EXPECT_STREQ(s.match("local!kate", true, KIND_FROM), "(none)");
  // With userClass false, the user class is skipped and the kind picks between out and in. The
  // patterns are anchored, so local!.* misses gw!john.
  EXPECT_STREQ(s.match("local!john", false, KIND_TO), "out");
  EXPECT_STREQ(s.match("local!john", false, KIND_FROM), "in");
  EXPECT_STREQ(s.match("gw!john", false, KIND_FROM), "(none)");
}

TEST(ClassMatch, ExceptCancelsOnlyTheEntryDirectlyBeforeIt) {
  Set guarded;
  guarded.add("svc", KIND_TO, "a.*");
  guarded.add("svc", KIND_EXCEPT, ".*b");
  guarded.add("later", KIND_TO, ".*");
  // axb matches a.* but the except .*b directly after cancels it, so the search goes on to later.
  // xb fails a.*, and a lone except is never a hit.
  EXPECT_STREQ(guarded.match("axb", false, KIND_TO), "later");
  EXPECT_STREQ(guarded.match("axc", false, KIND_TO), "svc");
  EXPECT_STREQ(guarded.match("xb", false, KIND_TO), "later");

  Set second;
  second.add("svc", KIND_TO, "a.*");
  second.add("svc", KIND_TO, "[ca].*");
  second.add("svc", KIND_EXCEPT, ".*b");
  // Here the except follows [ca].*, so axb still hits through a.*. cxb only hits [ca].*, which the
  // except cancels.
  EXPECT_STREQ(second.match("axb", false, KIND_TO), "svc");
  EXPECT_STREQ(second.match("cxb", false, KIND_TO), "(none)");
  EXPECT_STREQ(second.match("cxd", false, KIND_TO), "svc");
}

TEST(ReadMailCf, BuildsTheUserAndServiceClassesOfAUserFile) {
  Home home;
  home.userFile("rdjohn",
                "# john's classes\n"
                "class user\n"
                "from local!john\n"
                "class friends   # people we know\n"
                "to .*!example!.*  # x\n");
  testing::internal::CaptureStderr();
  // Whole-line and trailing # comments produce no warnings.
  EXPECT_TRUE(readMailCf("rdjohn"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  const MailClassSet *set = setOf("rdjohn");
  ASSERT_NE(set, nullptr);
  ASSERT_EQ(set->classCount, 2u);
  EXPECT_STREQ(set->names[0], "user");
  ASSERT_EQ(entries(set, 0), 1);
  EXPECT_EQ(set->heads[0]->kind, KIND_FROM);
  EXPECT_STREQ(set->names[1], "friends");
  ASSERT_EQ(entries(set, 1), 1);
  EXPECT_EQ(set->heads[1]->kind, KIND_TO);
  // gw!example!kate matches the anchored pattern .*!example!.*.
  EXPECT_STREQ(classMatch(set, "gw!example!kate", false, KIND_TO), "friends");

  // Read again: the same set gets the entries once more.
  EXPECT_TRUE(readMailCf("rdjohn"));
  EXPECT_EQ(setOf("rdjohn"), set);
  // A second read appends to the existing set instead of replacing it, doubling the user list.
  EXPECT_EQ(entries(set, 0), 2);

  // The sets emptied, as between runs of the fuzz entry, and another user's
  // set in john's old place: john gets a set of his own.
  for (unsigned i = 0; i < userClassSetCount; ++i) classSetFree(&userClassSets[i]);
  userClassSetCount = 0;
  home.userFile("rdkate", "class user\nany kate\n");
  EXPECT_TRUE(readMailCf("rdkate"));
  EXPECT_TRUE(readMailCf("rdjohn"));
  // After the reset, rdkate takes index 0, and rdjohn is read into a new set at index 1 with a
  // single entry.
  ASSERT_EQ(userClassSetCount, 2u);
  EXPECT_STREQ(userClassSets[1].owner, "rdjohn");
  EXPECT_EQ(entries(&userClassSets[1], 0), 1);
}

TEST(ReadMailCf, WarnsAboutBadLinesAndGoesOn) {
  Home home;
  home.userFile("rdbad",
                "class\n"
                "to a\n"
                "class user\n"
                "any local!x\n"
                "class one two\n"
                "to b\n"
                "class svc\n"
                "to\n"
                "frm c\n"
                "to a( d\n"
                "not e\n"
                "class ../etc\n"
                "to f\n"
                "class .\n"
                "class x/y\n"
                "class *\n"
                "# to g\n"
                "to x # y z\n"
                "class mail\n"
                "to a@b a@?b [@%]c a|b%\n");
  testing::internal::CaptureStderr();
  EXPECT_TRUE(readMailCf("rdbad"));
  const std::string never = "' of class mail in " + home.dir.sub("userbase/rdbad/mail.cf") +
                            " line 20 never matches: addresses are compared in their normal form, without `@' or `%'"
                            " (user@host is local!host!user)\n";
  // Line by line: a class with no name or with two words clears the current class, so the
  // following entry is refused. An empty pattern list warns, an unknown keyword is named, and a
  // bad class name with dots or slashes is skipped and also clears the current class. The # line
  // is silent, and "to x # y z" is refused only because class * left no class.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "No class name, skipping..\n"
            "No service class name set\n"
            "No class name, skipping..\n"
            "No service class name set\n"
            "Empty regex\n"
            "Unknown keyword frm in rdbad mail.cf, ignored..\n"
            "Can't compile regex `^a($'\n"
            "Bad class name `../etc' in rdbad mail.cf, skipping..\n"
            "No service class name set\n"
            "Bad class name `.' in rdbad mail.cf, skipping..\n"
            "Bad class name `x/y' in rdbad mail.cf, skipping..\n"
            "Bad class name `*' in rdbad mail.cf, skipping..\n"
            "No service class name set\n"
            "Pattern `a@b" + never + "Pattern `[@%]c" + never);
  const MailClassSet *set = setOf("rdbad");
  ASSERT_NE(set, nullptr);
  // user, svc and mail are the only classes created.
  ASSERT_EQ(set->classCount, 3u);
  EXPECT_STREQ(set->names[1], "svc");
  // a( failed and matches nothing; d and the except e still came in.
  ASSERT_EQ(entries(set, 1), 3);
  EXPECT_EQ(set->heads[1]->kind, KIND_NONE);
  EXPECT_EQ(set->heads[1]->next->kind, KIND_TO);
  EXPECT_EQ(set->heads[1]->next->next->kind, KIND_EXCEPT);
  EXPECT_STREQ(classMatch(set, "d", false, KIND_TO), "svc");
  // e appears only in the except, which never produces a hit by itself.
  EXPECT_STREQ(classMatch(set, "e", false, KIND_TO), nullptr);
}

TEST(ReadMailCf, GivesAUserWithoutUserClassAClassThatNeverMatches) {
  Home home;
  home.userFile("rdnouser", "class svc\nany .*\n");
  home.userFile("rdempty", "class user\nclass svc\nany .*\n");
  testing::internal::CaptureStderr();
  EXPECT_TRUE(readMailCf("rdnouser"));
  EXPECT_TRUE(readMailCf("rdempty"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "No `user' class found for rdnouser in mail.cf\n");

  const MailClassSet *noUser = setOf("rdnouser");
  ASSERT_NE(noUser, nullptr);
  EXPECT_STREQ(noUser->names[0], "user");
  ASSERT_EQ(entries(noUser, 0), 1);
  // A file with no user class gets slot zero named "user" holding one KIND_NONE entry, with a
  // warning.
  EXPECT_EQ(noUser->heads[0]->kind, KIND_NONE);
  EXPECT_EQ(classMatch(noUser, "anything", true, KIND_FROM), nullptr);

  const MailClassSet *empty = setOf("rdempty");
  ASSERT_NE(empty, nullptr);
  // A user class declared with no entries leaves slot zero unnamed and empty, and no warning is
  // printed.
  EXPECT_STREQ(empty->names[0], "");
  EXPECT_EQ(empty->heads[0], nullptr);
  EXPECT_EQ(classMatch(empty, "anything", true, KIND_FROM), nullptr);
}

TEST(ReadMailCf, NeedsTheCommonFileButNoUserFile) {
  Home home;
  unsigned before = userClassSetCount;
  testing::internal::CaptureStderr();
  // A missing user file is not an error and adds no set, while the common file is required.
  EXPECT_TRUE(readMailCf("rdabsent"));
  EXPECT_FALSE(readMailCf(nullptr));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "No common mail.cf, mail services unusable\n");
  EXPECT_EQ(userClassSetCount, before);

  writeFile(home.dir.sub("mail.cf"), "class user\nany .*\nclass inet\nany .*\n");
  EXPECT_TRUE(readMailCf(nullptr));
  EXPECT_STREQ(commonClassSet.owner, "common");
  ASSERT_EQ(commonClassSet.classCount, 2u);
  // The common set also reserves slot zero for its user class, and matching with userClass false
  // skips it.
  EXPECT_STREQ(classMatch(&commonClassSet, "x", false, KIND_TO), "inet");
}
