// The translator: a class pattern, as regcomp reads it, into the form the
// set matcher's engines read, and the choice of the engine that answers
// for it.
//
// regcomp's reading of a pattern (POSIX extended syntax, the C locale,
// neither REG_ICASE nor REG_NEWLINE) is written in RE2 syntax with the same
// meaning: bytes as bytes, '.' and negated bracket expressions matching any
// byte (newline too), character classes as the C locale's <ctype.h> tests
// define them, intervals, '^' and '$' anywhere outside a repeated group,
// empty branches, repeated repetition, a '}' outside an interval as a
// literal. regexec finds a pattern anywhere in the address, and so does an
// unanchored search of the translation: ".*" or "^.*" in front of a
// top-level branch and ".*" or ".*$" behind it change nothing and are left
// out (kept, each would put a loop of its own into every state of the RE2
// set, whose states would then grow with the number of users).
//
// A pattern whose meaning the translation cannot keep (back-references, the
// GNU operators \w \W \s \S \b \B \< \> \` \', collating elements and
// equivalence classes, ranges past 7-bit bytes, an unmatched ')', intervals
// over 1000, an anchor inside a repeated group) stays on regexec.
//
// The engines, and which patterns each takes. The translator decides from
// the pattern's own structure, while it reads it; the set matcher places
// each pattern in the engine named here and moves it on only as these rules
// say, so that every rule between the engines is here:
//
//   kEverywhere  the translation is empty (".*" compiled unanchored): every
//                address matches, and no engine is asked.
//   kExact       one branch of plain bytes anchored at both ends ("u0001",
//                "local!node\.example!u1"): one look-up of the whole address
//                in a table (exacttexts.h).
//   kLiteral     one branch of plain bytes, at least one, anchored at
//                neither end once ".*" is left out (".*partner12.*"): found
//                by an automaton of all such texts (literals.h), whose cost
//                per address does not grow with their number.
//   kShort       one branch of at most kShortPositions positions, each a
//                byte, '.' or a bracket expression once, or repeated by '*'
//                (one position) or '+' (two), with '^' and '$' only at its
//                very ends ("local!mail5\.example\.org!.*", "[^!]*"): one bit
//                per position, tried only when asked about (shortpattern.h).
//   kSet         any other translation: one RE2::Set of them, which
//                searches an address once for all (patternset.h).
//   kRegexec     no translation: regexec, on first use (compaddr.cpp).
//
// When an engine is full its patterns go on as follows:
//   - more than kShortMax short patterns: the later ones go to the RE2 set;
//   - more than kUserShortMax short patterns in classes `user` (each is
//     tried on every address whose owners are looked for): all of those go
//     to the RE2 set;
//   - texts whose automaton would take more than kLiteralTableMax entries:
//     all of them go to the RE2 set;
//   - a pattern that RE2 refuses goes to regexec, and when the RE2 set
//     cannot be built at all, every pattern does;
//   - an address that holds a newline is matched by regexec for every
//     pattern (regcomp's '^' after some other part of a pattern also
//     matches right after a newline, even without REG_NEWLINE).
// Either way an entry matches exactly the addresses that its compiled
// pattern matches, so the classification of a mail does not depend on which
// engine answered.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class Engine : uint8_t { kEverywhere, kExact, kLiteral, kShort, kSet, kRegexec };

// Positions of a short pattern at most.
constexpr unsigned kShortPositions = 63;
// Short patterns at most (each takes 2 KiB).
constexpr size_t kShortMax = 4096;
// Short patterns of classes `user` tried one by one on an address at most.
constexpr size_t kUserShortMax = 16;
// Entries of the automaton's table at most (4 bytes each).
constexpr size_t kLiteralTableMax = size_t(1) << 22;

typedef std::bitset<256> ByteSet;

// One position of a short pattern: the bytes it takes (one byte, any byte,
// or the bracket expression brackets[bracket]), once or any number of times.
struct BytePosition {
  enum Kind : uint8_t { kByte, kAnyByte, kBracket } kind;
  uint8_t byte;       // kByte
  bool repeated;
  uint16_t bracket;   // kBracket
};

// What the translator made of one pattern.
struct Translation {
  Engine engine = Engine::kRegexec;
  // Every match holds '@' or '%', which no normal-form address does.
  bool needsForeignByte = false;
  std::string re2;    // the RE2 text; empty for kRegexec
  std::string bytes;  // kExact, kLiteral: the text itself
  // kShort: the positions in order, and whether '^' and '$' anchor them.
  std::vector<BytePosition> positions;
  std::vector<ByteSet> brackets;
  bool anchoredStart = false, anchoredEnd = false;
  // Its place among the translations that translationOf made, from 0.
  unsigned number = 0;
};

// The translation of posix (a pattern as compileRegex compiles it). When
// the engine is not kRegexec, regcomp takes the text too.
Translation translatePattern(const char *posix);
// translatePattern of posix, made once per text: users' files repeat the
// same patterns. The translations are kept until the process ends, as the
// class sets whose entries point to them are.
const Translation *translationOf(const char *posix);
// The number of translations that translationOf has made.
unsigned translationCount();
// The translation of that number (below translationCount()).
const Translation *translationNumbered(unsigned number);
