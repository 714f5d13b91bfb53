// The set matcher (see matchset.h).
#include "matchset.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>
#include <unordered_map>

#include "address.h"
#include "exacttexts.h"
#include "literals.h"
#include "patternset.h"
#include "shortpattern.h"

namespace {

// No user set: the pattern is not in the class `user` of a user set.
constexpr unsigned kNoUserSet = ~0u;

// The set matcher of the run.
struct Matcher {
  bool built = false;                 // false until built (or when RE2 failed)
  std::unique_ptr<PatternSet> set;    // null when no pattern needs it
  // Per pattern number (a translation's number): the engine that answers,
  // kRegexec for a translation that no entry of the sets had when built.
  std::vector<Engine> engines;
  bool setHoldsUserPatterns = false;  // set holds a pattern of some class `user`
  ExactTexts exact;
  LiteralFinder literals;
  // Short patterns, and per pattern number its place there or -1.
  std::vector<ShortPattern> shorts;
  std::vector<int> shortOf;
  // The short patterns of some class `user`, tried on every address whose
  // owners are looked for.
  std::vector<int> userShorts;
  // The patterns that match every address. They stay out of set: in it they
  // would make every state of its DFA a matching one, whose matches the
  // search gathers at every byte.
  std::vector<int> everywhere;
  // Where a user set keeps what classifying reads, so that it can be
  // fetched ahead without waiting for the set itself to arrive.
  struct Place {
    unsigned set;                  // its index in userClassSets
    unsigned bytes;                // of its first block in use
    MailClassEntry *const *heads;
    const MailClassEntry *block;   // its first block of entries
  };
  // The user sets whose class `user` holds pattern p: userSets[firstUserSet[p]]
  // up to userSets[firstUserSet[p + 1]], ascending (one array for all, as
  // most patterns have none), with their places, which are read there
  // when the address hits p.
  std::vector<unsigned> firstUserSet;
  std::vector<Place> userSets;
  std::vector<unsigned> regexecUserSets;  // user sets with a pattern of class `user` on regexec
} matcher;

// While the set matcher is built: each pattern of a class `user` with its
// user set.
struct Numbering {
  std::vector<std::pair<int, unsigned>> owners;
  std::vector<const Translation *> translations;  // per pattern number, once placed
};

// Puts pattern number in the RE2 set.
bool addToSet(const Translation &t, int number) {
  if (!matcher.set) matcher.set = std::make_unique<PatternSet>();
  if (!matcher.set->add(t.re2, number)) return false;
  matcher.engines[number] = Engine::kSet;
  return true;
}

// Puts the translation's pattern in the engine it names, or in the RE2 set
// when that engine is full; false when only regexec is left.
bool place(const Translation &t) {
  int number = static_cast<int>(t.number);
  matcher.engines[number] = t.engine;
  switch (t.engine) {
    case Engine::kEverywhere:
      matcher.everywhere.push_back(number);
      return true;
    case Engine::kExact:
      if (matcher.exact.add(t.bytes, number)) return true;
      break;
    case Engine::kLiteral:
      matcher.literals.add(t.bytes, number);
      return true;
    case Engine::kShort:
      if (matcher.shorts.size() >= kShortMax) break;
      matcher.shortOf[number] = static_cast<int>(matcher.shorts.size());
      matcher.shorts.emplace_back(t);
      return true;
    default:
      break;
  }
  if (addToSet(t, number)) return true;
  matcher.engines[number] = Engine::kRegexec;
  return false;
}

// The short patterns of classes `user`, into the RE2 set when they are
// more than a few.
void placeUserShorts(const Numbering &numbering) {
  for (const auto &owner : numbering.owners)
    if (matcher.shortOf[owner.first] >= 0) matcher.userShorts.push_back(owner.first);
  std::sort(matcher.userShorts.begin(), matcher.userShorts.end());
  matcher.userShorts.erase(std::unique(matcher.userShorts.begin(), matcher.userShorts.end()), matcher.userShorts.end());
  if (matcher.userShorts.size() <= kUserShortMax) return;
  std::vector<int> kept;
  for (int number : matcher.userShorts) {
    if (addToSet(*numbering.translations[number], number)) matcher.shortOf[number] = -1;
    else kept.push_back(number);
  }
  matcher.userShorts = std::move(kept);
}

// The automaton of texts built; when its table would be too large, its
// texts go into the RE2 set instead. False when RE2 refuses one.
bool buildLiterals(const Numbering &numbering) {
  if (matcher.literals.empty() || matcher.literals.build()) return true;
  for (const auto &text : matcher.literals.texts())
    if (!addToSet(*numbering.translations[text.second], text.second)) return false;
  matcher.literals = LiteralFinder();
  return true;
}

// Places the patterns of the set's classes from slot first on.
void addEntries(Numbering *numbering, const MailClassSet *classes, unsigned first, unsigned userSet) {
  for (unsigned slot = first; slot < classes->classCount; ++slot) {
    for (const MailClassEntry *entry = classes->heads[slot]; entry; entry = entry->next) {
      if (entry->kind == KIND_NONE) continue;
      int number = entry->number;
      if (number >= 0 && !numbering->translations[number]) {
        numbering->translations[number] = translationNumbered(number);
        place(*numbering->translations[number]);
      }
      if (slot != 0 || userSet == kNoUserSet) continue;
      if (number >= 0 && matcher.engines[number] != Engine::kRegexec)
        numbering->owners.emplace_back(number, userSet);
      else if (matcher.regexecUserSets.empty() || matcher.regexecUserSets.back() != userSet)
        matcher.regexecUserSets.push_back(userSet);
    }
  }
}

// The user sets of each pattern, from the pairs of owners.
void indexUserSets(int patterns, std::vector<std::pair<int, unsigned>> *owners) {
  std::sort(owners->begin(), owners->end());
  owners->erase(std::unique(owners->begin(), owners->end()), owners->end());
  matcher.firstUserSet.assign(patterns + 1, 0);
  for (const auto &owner : *owners) {
    ++matcher.firstUserSet[owner.first + 1];
    const MailClassSet &set = userClassSets[owner.second];
    unsigned bytes = std::min(set.entryCount, kEntriesPerBlock) * sizeof(MailClassEntry);
    matcher.userSets.push_back({owner.second, bytes, set.heads, set.entryCount ? set.blocks[0] : nullptr});
  }
  for (int p = 0; p < patterns; ++p) matcher.firstUserSet[p + 1] += matcher.firstUserSet[p];
}

const MailClassSet *setOf(unsigned setNumber) {
  return setNumber < userClassSetCount ? &userClassSets[setNumber] : &commonClassSet;
}

// The entry's pattern number while the matcher takes it, else -1.
int numberOf(const MailClassEntry *entry) {
  int number = entry->number;
  return number >= 0 && static_cast<size_t>(number) < matcher.engines.size() &&
                 matcher.engines[number] != Engine::kRegexec
             ? number
             : -1;
}

}  // namespace

void matchSetBuild() {
  matcher = Matcher();
  int patterns = static_cast<int>(translationCount());
  matcher.engines.assign(patterns, Engine::kRegexec);
  matcher.shortOf.assign(patterns, -1);
  Numbering numbering;
  numbering.translations.assign(patterns, nullptr);
  // The common class `user` is never consulted.
  addEntries(&numbering, &commonClassSet, 1, kNoUserSet);
  for (unsigned i = 0; i < userClassSetCount; ++i) addEntries(&numbering, &userClassSets[i], 0, i);
  placeUserShorts(numbering);
  if (matcher.set && matcher.set->empty()) matcher.set.reset();
  if (patterns > 0 && buildLiterals(numbering) && (!matcher.set || matcher.set->compile())) {
    matcher.built = true;
    indexUserSets(patterns, &numbering.owners);
    for (int number = 0; number < patterns; ++number)
      if (matcher.engines[number] == Engine::kSet && matcher.firstUserSet[number] != matcher.firstUserSet[number + 1])
        matcher.setHoldsUserPatterns = true;
  } else {
    matcher = Matcher();
  }
}

Engine matchEngine(const MailClassEntry *entry) {
  int number = matcher.built ? numberOf(entry) : -1;
  return number >= 0 ? matcher.engines[number] : Engine::kRegexec;
}

void AddressMatch::reset(const char *address) {
  address_ = address;
  length_ = strlen(address);
  hash_ = ExactTexts::hashOf(std::string_view(address, length_));
  matcher.exact.prefetch(hash_);
  found_ = false;
}

void AddressMatch::find() {
  if (found_) return;
  found_ = true;
  failed_ = false;
  for (int hit : hits_) bits_[hit / 64] &= ~(uint64_t(1) << (hit % 64));
  hits_.clear();
  searched_ = !matcher.set;
  if (!matcher.built) return;
  bits_.resize((matcher.firstUserSet.size() + 63) / 64);
  // See translate.h: such addresses (never of the usual address characters)
  // are left to regexec whole.
  if (strchr(address_, '\n')) {
    failed_ = true;
    return;
  }
  for (int number : matcher.everywhere) hit(number);
  for (int number : matcher.userShorts)
    if (matcher.shorts[matcher.shortOf[number]].matches(address_)) hit(number);
  int exact = matcher.exact.find(std::string_view(address_, length_), hash_);
  if (exact >= 0) hit(exact);
  matcher.literals.find(address_, [this](int number) { hit(number); });
}

void AddressMatch::search() {
  find();
  if (searched_) return;
  searched_ = true;
  if (failed_) return;
  setHits_.clear();
  if (!matcher.set->match(address_, &setHits_)) failed_ = true;
  for (int number : setHits_) hit(number);
}

void AddressMatch::hit(int number) {
  // Each pattern once, though a literal text may occur more than once.
  uint64_t &word = bits_[number / 64], bit = uint64_t(1) << (number % 64);
  if (word & bit) return;
  word |= bit;
  hits_.push_back(number);
}

bool AddressMatch::matches(const MailClassEntry *entry) {
  int number = numberOf(entry);
  if (number < 0) return regexMatch(entry, address_);
  find();
  if (failed_) return regexMatch(entry, address_);
  if (int s = matcher.shortOf[number]; s >= 0) return matcher.shorts[s].matches(address_);
  if (!searched_ && matcher.engines[number] == Engine::kSet) search();
  if (failed_) return regexMatch(entry, address_);
  return (bits_[number / 64] >> (number % 64)) & 1;
}

const char *AddressMatch::firstClass(unsigned setNumber, bool userClass, int wanted) {
  return classMatchWith(setOf(setNumber), userClass, wanted, [this](const MailClassEntry *e) { return matches(e); });
}

void AddressMatch::userSetCandidates(std::vector<unsigned> *sets) {
  sets->clear();
  find();
  if (matcher.setHoldsUserPatterns) search();
  if (!matcher.built || failed_) {
    for (unsigned i = 0; i < userClassSetCount; ++i) sets->push_back(i);
    return;
  }
  for (int hit : hits_) {
    for (unsigned k = matcher.firstUserSet[hit]; k < matcher.firstUserSet[hit + 1]; ++k) {
      // The set is about to be walked: its entries are asked for now.
      const Matcher::Place &place = matcher.userSets[k];
      sets->push_back(place.set);
      __builtin_prefetch(&userClassSets[place.set]);
      __builtin_prefetch(place.heads);
      const char *block = reinterpret_cast<const char *>(place.block);
      for (unsigned at = 0; at < place.bytes; at += 64) __builtin_prefetch(block + at);
    }
  }
  sets->insert(sets->end(), matcher.regexecUserSets.begin(), matcher.regexecUserSets.end());
  std::sort(sets->begin(), sets->end());
  sets->erase(std::unique(sets->begin(), sets->end()), sets->end());
}
