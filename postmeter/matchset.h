// The set matcher: every pattern of the run's class sets matched against an
// address by the engine its translation names (translate.h, where the rules
// between the engines are), instead of one regexec per pattern; and the
// classification of an address by the class sets with what it found.
//
// A pattern's number is its translation's (MailClassEntry::number): entries
// of the same text (users' classes often share one) share it, so that an
// address hits each text once, however many users wrote it. The sets are
// mailcf's; the matcher only reads them, and keeps per user set only where
// its entries are, to fetch them ahead.
#pragma once

#include <cstdint>
#include <vector>

#include "mailcf.h"
#include "translate.h"

// Puts the translated patterns of the common set's service classes and of
// every user set into the engines that take them; the other entries are
// matched with regexec. Call after the last mail.cf is read and before the
// first address is matched; the sets must not change afterwards. Until it
// is called every entry is matched with regexec.
void matchSetBuild();
// The engine that answers for the entry since the last matchSetBuild.
Engine matchEngine(const MailClassEntry *entry);

// What the patterns say about one address. The literal texts are looked up
// once, when the first entry of the set matcher is asked about; the RE2 set
// searches the address once, when an entry of its own is asked about (or,
// when it holds a pattern of some class `user`, the candidates), so an
// address that only the literal texts are asked about is never searched.
class AddressMatch {
 public:
  // Starts over for address, which must stay unchanged while this is used.
  void reset(const char *address);
  // True when the entry's compiled pattern matches the address.
  bool matches(const MailClassEntry *entry);
  // classMatch of the address in user set setNumber (userClassSetCount: the
  // common set), with what the set matcher found.
  const char *firstClass(unsigned setNumber, bool userClass, int wanted);
  // The user sets (indices into userClassSets, ascending) whose class `user`
  // can match the address: every set with a matching pattern there, or with
  // a pattern there on regexec. Any other set's class `user` does not match.
  // Asks the processor for what firstClass reads of each set it names.
  void userSetCandidates(std::vector<unsigned> *sets);

 private:
  void find();
  void search();
  void hit(int number);
  const char *address_ = "";
  size_t length_ = 0;
  uint32_t hash_ = 0;           // for the table of whole addresses
  bool found_ = false;          // hits_ holds the literal texts' answer
  bool searched_ = false;       // and the RE2 set's
  bool failed_ = false;         // regexec for everything
  std::vector<int> hits_;       // numbers of the matching patterns
  std::vector<int> setHits_;    // the RE2 set's answer
  std::vector<uint64_t> bits_;  // the same as one bit per pattern
};
