// The RE2 set: every translated pattern that no faster engine takes,
// searched for in an address at once. The set reads each pattern as
// Latin-1 (a byte a character), lets '.' match a newline, and searches
// unanchored, as regexec does.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

class PatternSet {
 public:
  PatternSet();
  ~PatternSet();
  // Adds an RE2 text (Translation::re2) as pattern number; false when RE2
  // refuses it.
  bool add(std::string_view re2, int number);
  bool empty() const { return numbers_.empty(); }
  // Compiles the set once every pattern is in; false when RE2 cannot.
  bool compile();
  // Appends the numbers of the patterns found in address to *numbers
  // (unordered; each once); false when RE2 could not search it.
  bool match(const char *address, std::vector<int> *numbers) const;

 private:
  struct Compiled;
  std::unique_ptr<Compiled> set_;
  std::vector<int> numbers_;  // the pattern number of each of the set's patterns
};
