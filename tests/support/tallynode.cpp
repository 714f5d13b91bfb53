/*
 * Builds the tallymill test node: the home's locks, userbase and prices folders, the month 202403
 * in .month, an English and a Russian message catalogue, node language en, and a started database
 * server.
 */
#include "tallynode.h"

#include <gtest/gtest.h>

namespace testsupport {

TallyNode::TallyNode() : Node("tallymill") {
  settings = "language en\n";
  makeDirs(home + "/locks");
  makeDirs(home + "/userbase");
  makeDirs(home + "/prices");
  file(".month", "202403");
  file("languages.cf", "en messages.en\nru messages.ru\n");
  file("messages.en", "currency roubles\nsgrp_misc \"Other services\"\nservices_in \"Services in %02u/%u\"\n");
  // KOI8-R: "руб." and "Прочие услуги".
  file("messages.ru", "currency \"\xd2\xd5\xc2.\"\nsgrp_misc \"\xf0\xd2\xcf\xde\xc9\xc5 \xd5\xd3\xcc\xd5\xc7\xc9\"\n");
  if (!db.start()) ADD_FAILURE() << "database server did not start";
}

}  // namespace testsupport
