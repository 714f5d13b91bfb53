// The translator (see translate.h).
#include "translate.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

// RE2 takes no interval count above this.
constexpr long kMaxRepeat = 1000;

// The character classes of bracket expressions. The programs never change
// the locale, and regcomp builds a class in the C locale from these tests
// over the 256 byte values, so the same loop gives the same bytes.
struct CharClass {
  const char *name;
  int (*test)(int);
};
const CharClass kCharClasses[] = {
    {"alpha", [](int c) { return isalpha(c); }},  {"upper", [](int c) { return isupper(c); }},
    {"lower", [](int c) { return islower(c); }},  {"digit", [](int c) { return isdigit(c); }},
    {"xdigit", [](int c) { return isxdigit(c); }}, {"space", [](int c) { return isspace(c); }},
    {"print", [](int c) { return isprint(c); }},  {"punct", [](int c) { return ispunct(c); }},
    {"graph", [](int c) { return isgraph(c); }},  {"cntrl", [](int c) { return iscntrl(c); }},
    {"blank", [](int c) { return isblank(c); }},  {"alnum", [](int c) { return isalnum(c); }},
};

// The bytes that no normal-form address holds.
bool isForeign(unsigned char c) { return c == '@' || c == '%'; }

void appendHex(std::string &out, unsigned c) {
  static const char kDigits[] = "0123456789abcdef";
  out += "\\x";
  out += kDigits[(c >> 4) & 15];
  out += kDigits[c & 15];
}

// One byte as an RE2 literal: letters and digits as they are, any other
// byte as \xHH (RE2 reads the pattern as Latin-1, one byte a character).
void appendByte(std::string &out, unsigned char c) {
  // isalnum of the C locale, without a call per byte.
  if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) out += static_cast<char>(c);
  else appendHex(out, c);
}

// Back-references and the GNU operators after a backslash; any other byte
// after one is itself.
bool isBackslashOperator(char c) { return c == '\0' || strchr("123456789<>bBwWsS`'", c); }

bool isRepetition(char c) { return c == '*' || c == '+' || c == '?' || c == '{'; }

// The position in the POSIX text.
struct Cursor { const char *p; };

// What a translated piece of a branch (an atom and its repetition
// operators) is, as far as the ends of a pattern care.
enum class Piece { kOther, kStart, kEnd, kAnyByte, kAnyRun };  // ^ $ . .*
enum class Repeat { kOnce, kStar, kPlus, kOther };

// What the choice of engine needs to know of an atom, a piece, a branch or
// a group.
struct Shape {
  Piece kind = Piece::kOther;
  bool anchors = false;  // is or holds an anchor
  bool foreign = false;  // every match holds '@' or '%'
  // A byte, '.' or a bracket expression (single), and what it takes.
  bool single = false;
  BytePosition::Kind takes = BytePosition::kByte;
  unsigned char byte = 0;
  ByteSet bracket;
  Repeat repeat = Repeat::kOnce;
  size_t at = 0;  // where its translation begins in the output
};
typedef std::vector<Shape> PieceList;

bool alternation(Cursor &c, std::string *out, Shape *whole, PieceList *top, unsigned *branches);

// A bracket expression after its '[', as regcomp reads it: a ']' first is a
// literal, a backslash is a literal, '-' is a literal only first or last,
// a range runs between two bytes in byte order.
bool bracket(Cursor &c, ByteSet *bytes) {
  bool negate = *c.p == '^';
  if (negate) ++c.p;
  for (bool first = true;; first = false) {
    unsigned char ch = static_cast<unsigned char>(*c.p);
    if (ch == '\0') return false;
    if (ch == ']' && !first) {
      ++c.p;
      break;
    }
    if (ch == '[' && (c.p[1] == '.' || c.p[1] == '=')) return false;
    if (ch == '[' && c.p[1] == ':') {
      const char *name = c.p + 2;
      const char *close = strstr(name, ":]");
      if (!close) return false;
      const CharClass *cls = nullptr;
      for (const CharClass &k : kCharClasses)
        if (std::string(name, close) == k.name) cls = &k;
      if (!cls) return false;
      for (int b = 0; b < 256; ++b)
        if (cls->test(b)) bytes->set(b);
      c.p = close + 2;
      continue;  // a class never begins a range
    }
    if (ch == '-' && !first && c.p[1] != ']') return false;
    ++c.p;
    if (*c.p == '-' && c.p[1] != ']' && c.p[1] != '\0') {
      unsigned char last = static_cast<unsigned char>(c.p[1]);
      if (last == '[' && (c.p[2] == '.' || c.p[2] == '=' || c.p[2] == ':')) return false;
      // regcomp refuses a reversed range, and one past 7 bits in the C locale.
      if (last < ch || last >= 0x80) return false;
      c.p += 2;
      for (unsigned b = ch; b <= last; ++b) bytes->set(b);
    } else {
      bytes->set(ch);
    }
  }
  if (negate) bytes->flip();
  return bytes->any();
}

// The bytes of a bracket expression in RE2 syntax, as ranges.
void writeBracket(const ByteSet &bytes, std::string *out) {
  *out = "[";
  for (unsigned b = 0; b < 256; ++b) {
    if (!bytes[b]) continue;
    unsigned end = b;
    while (end + 1 < 256 && bytes[end + 1]) ++end;
    appendHex(*out, b);
    if (end > b) *out += '-';
    if (end > b) appendHex(*out, end);
    b = end;
  }
  *out += ']';
}

// A number of an interval, or -1 when there are no digits.
long count(Cursor &c) {
  long n = -1;
  for (; *c.p >= '0' && *c.p <= '9'; ++c.p) n = std::min(kMaxRepeat + 1, (n < 0 ? 0 : n * 10) + (*c.p - '0'));
  return n;
}

// A repetition operator: *, +, ?, {n}, {n,}, {n,m} or {,m}; *low the fewest
// times it repeats.
bool repetition(Cursor &c, std::string *out, long *low) {
  char op = *c.p++;
  if (op != '{') {
    *out = op;
    *low = op == '+' ? 1 : 0;
    return true;
  }
  *low = count(c);
  long high = *low;
  if (*c.p == ',') {
    ++c.p;
    high = count(c);
    if (*low < 0) *low = 0;
  }
  if (*low < 0 || *c.p != '}') return false;
  ++c.p;
  if (*low > kMaxRepeat || high > kMaxRepeat || (high >= 0 && high < *low)) return false;
  *out = "{" + std::to_string(*low) + "," + (high < 0 ? "" : std::to_string(high)) + "}";
  return true;
}

// A byte that stands for itself in the translation.
void literal(unsigned char ch, std::string *out, Shape *shape) {
  out->clear();
  appendByte(*out, ch);
  shape->single = true;
  shape->byte = ch;
  shape->foreign = isForeign(ch);
}

// One atom.
bool atom(Cursor &c, std::string *out, Shape *shape) {
  unsigned char ch = static_cast<unsigned char>(*c.p);
  *shape = Shape();
  if (isRepetition(static_cast<char>(ch))) return false;  // nothing to repeat
  switch (ch) {
    case '(': {
      ++c.p;
      std::string inner;
      if (!alternation(c, &inner, shape, nullptr, nullptr) || *c.p != ')') return false;
      ++c.p;
      *out = "(?:" + inner + ")";
      return true;
    }
    case '[':
      ++c.p;
      if (!bracket(c, &shape->bracket)) return false;
      writeBracket(shape->bracket, out);
      shape->single = true;
      shape->takes = BytePosition::kBracket;
      shape->foreign = (shape->bracket & ~ByteSet().set('@').set('%')).none();
      return true;
    case '.':
      ++c.p;
      *out = ".";  // any byte: the set matcher lets '.' match a newline
      shape->kind = Piece::kAnyByte;
      shape->single = true;
      shape->takes = BytePosition::kAnyByte;
      return true;
    case '^':
    case '$':
      ++c.p;
      *out = static_cast<char>(ch);
      shape->kind = ch == '^' ? Piece::kStart : Piece::kEnd;
      shape->anchors = true;
      return true;
    case '\\':
      if (isBackslashOperator(c.p[1])) return false;
      literal(static_cast<unsigned char>(c.p[1]), out, shape);
      c.p += 2;
      return true;
    default:
      ++c.p;
      literal(ch, out, shape);
      return true;
  }
}

// A branch up to '|', ')' or the end, translated onto *out; its pieces go
// into *pieces when that is given. *whole: some piece is or holds an
// anchor, some piece needs '@' or '%'.
bool branch(Cursor &c, std::string *out, Shape *whole, PieceList *pieces) {
  std::string text, op;
  while (*c.p && *c.p != '|' && *c.p != ')') {
    Shape piece;
    if (!atom(c, &text, &piece)) return false;
    for (bool first = true; isRepetition(*c.p); first = false) {
      // regcomp refuses a repeated anchor, and regexec answers in a way of
      // its own for an anchor inside a repeated group ("(^a)+" matches "aa",
      // "(a$){2}" matches "aa"): both stay on regexec.
      long low;
      if (piece.anchors || !repetition(c, &op, &low)) return false;
      piece.kind = first && piece.kind == Piece::kAnyByte && op == "*" ? Piece::kAnyRun : Piece::kOther;
      piece.repeat = !first ? Repeat::kOther : op == "*" ? Repeat::kStar : op == "+" ? Repeat::kPlus : Repeat::kOther;
      piece.foreign = piece.foreign && low > 0;
      text = "(?:" + text + ")" + op;
    }
    whole->anchors = whole->anchors || piece.anchors;
    whole->foreign = whole->foreign || piece.foreign;
    piece.at = out->size();
    if (pieces) pieces->push_back(piece);
    *out += text;
  }
  return true;
}

// Branches separated by '|', up to the ')' of a group or, at the top (top
// given), the end. At the top ".*" at either end of a branch is left out
// (see translate.h); top gets the last branch's pieces between them and
// *branches their number.
bool alternation(Cursor &c, std::string *out, Shape *whole, PieceList *top, unsigned *branches) {
  PieceList pieces;
  bool foreign = true;
  for (unsigned n = 1;; ++n) {
    size_t start = out->size();
    Shape one;
    pieces.clear();
    if (!branch(c, out, &one, top ? &pieces : nullptr)) return false;
    whole->anchors = whole->anchors || one.anchors;
    foreign = foreign && one.foreign;
    if (top) {
      size_t first = 0, end = pieces.size();
      auto is = [&](size_t i, Piece kind) { return i >= first && i < end && pieces[i].kind == kind; };
      if (is(0, Piece::kStart) && is(1, Piece::kAnyRun)) first = 2;
      else if (is(0, Piece::kAnyRun)) first = 1;
      if (end >= 2 && is(end - 1, Piece::kEnd) && is(end - 2, Piece::kAnyRun)) end -= 2;
      else if (end >= 1 && is(end - 1, Piece::kAnyRun)) end -= 1;
      auto at = [&](size_t i) { return i < pieces.size() ? pieces[i].at : out->size(); };
      out->erase(at(end));
      out->erase(start, at(first) - start);
      top->assign(pieces.begin() + static_cast<long>(std::min(first, end)), pieces.begin() + static_cast<long>(end));
      *branches = n;
    }
    if (*c.p != '|') break;
    ++c.p;
    *out += '|';
  }
  whole->foreign = foreign;
  // An unmatched ')' is a literal to regcomp; such patterns stay on regexec.
  return top ? *c.p == '\0' : *c.p == ')';
}

// The engine of a translated pattern from the pieces of its one branch
// (see translate.h), with what that engine reads.
void choose(const PieceList &pieces, unsigned branches, Translation *t) {
  t->engine = t->re2.empty() ? Engine::kEverywhere : Engine::kSet;
  if (branches != 1 || t->re2.empty()) return;
  size_t first = 0, end = pieces.size();
  bool start = end > 0 && pieces[0].kind == Piece::kStart;
  if (start) ++first;
  bool finish = end > first && pieces[end - 1].kind == Piece::kEnd;
  if (finish) --end;
  bool plain = true;
  unsigned positions = 0;
  for (size_t i = first; i < end; ++i) {
    const Shape &p = pieces[i];
    if (!p.single || p.repeat == Repeat::kOther) return;
    plain = plain && p.takes == BytePosition::kByte && p.repeat == Repeat::kOnce;
    positions += p.repeat == Repeat::kPlus ? 2 : 1;
  }
  if (plain && (start == finish) && (start || end > first)) {
    t->engine = start ? Engine::kExact : Engine::kLiteral;
    for (size_t i = first; i < end; ++i) t->bytes += static_cast<char>(pieces[i].byte);
    return;
  }
  if (positions > kShortPositions) return;
  t->engine = Engine::kShort;
  t->positions.reserve(positions);
  t->anchoredStart = start;
  t->anchoredEnd = finish;
  for (size_t i = first; i < end; ++i) {
    const Shape &p = pieces[i];
    BytePosition position = {p.takes, p.byte, false, 0};
    if (p.takes == BytePosition::kBracket) {
      position.bracket = static_cast<uint16_t>(t->brackets.size());
      t->brackets.push_back(p.bracket);
    }
    // x+ is x once, then x repeated.
    if (p.repeat != Repeat::kStar) t->positions.push_back(position);
    position.repeated = true;
    if (p.repeat != Repeat::kOnce) t->positions.push_back(position);
  }
}

// A byte that atom takes as itself when it stands alone (not '\0').
bool isPlainByte(char c) { return c && !strchr("()[.^$*+?{\\|", c); }

// ".*" not repeated further at p.
bool isAnyRun(const char *p) { return p[0] == '.' && p[1] == '*' && !isRepetition(p[2]); }

// The usual pattern, bytes in a row with ".*" or an anchor at either end
// ("^u0001$", "^.*partner12.*$", "^local!x\.org!.*$"), translated as the
// general reading would, without its cost; false, with *t undefined, for
// any other pattern.
bool translateText(const char *posix, Translation *t) {
  const char *p = posix;
  bool start = *p == '^';
  if (start) ++p;
  bool leadingRun = isAnyRun(p);
  if (leadingRun) p += 2;
  t->re2.assign(start && !leadingRun ? "^" : "");
  t->re2.reserve(4 * strlen(p) + 2);
  t->bytes.reserve(strlen(p));
  for (;;) {
    char c = *p;
    if (c == '\\') {
      c = p[1];
      if (isBackslashOperator(c)) return false;
      p += 2;
    } else if (isPlainByte(c)) {
      ++p;
    } else {
      break;
    }
    if (isRepetition(*p)) return false;
    appendByte(t->re2, static_cast<unsigned char>(c));
    t->bytes += c;
    t->needsForeignByte = t->needsForeignByte || isForeign(static_cast<unsigned char>(c));
  }
  bool trailingRun = isAnyRun(p);
  if (trailingRun) p += 2;
  bool end = *p == '$';
  if (end) ++p;
  if (*p || t->bytes.empty()) return false;
  if (end && !trailingRun) t->re2 += '$';
  t->anchoredStart = start && !leadingRun;
  t->anchoredEnd = end && !trailingRun;
  if (t->anchoredStart == t->anchoredEnd) {
    t->engine = t->anchoredStart ? Engine::kExact : Engine::kLiteral;
    return true;
  }
  t->engine = t->bytes.size() <= kShortPositions ? Engine::kShort : Engine::kSet;
  if (t->engine == Engine::kShort) {
    t->positions.reserve(t->bytes.size());
    for (char c : t->bytes) t->positions.push_back({BytePosition::kByte, static_cast<uint8_t>(c), false, 0});
  }
  t->bytes = std::string();
  return true;
}

}  // namespace

Translation translatePattern(const char *posix) {
  Translation t;
  if (translateText(posix, &t)) return t;
  t = Translation();
  Cursor c = {posix};
  Shape whole;
  PieceList pieces;
  unsigned branches = 0;
  if (!alternation(c, &t.re2, &whole, &pieces, &branches)) return Translation();
  t.needsForeignByte = whole.foreign;
  choose(pieces, branches, &t);
  return t;
}
