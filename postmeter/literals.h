// Literal texts found anywhere in an address at once (".*partner12.*"): an
// Aho-Corasick automaton, its transitions a full table over classes of
// bytes, so that each byte of the address costs one look-up however many
// texts there are. Such patterns, one or more per user, take this path
// rather than the RE2 set, whose states (and the table it allocates per
// search) would grow with the number of users.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class LiteralFinder {
 public:
  // Adds a non-empty text whose finding means pattern number.
  void add(std::string bytes, int number) { texts_.emplace_back(std::move(bytes), number); }
  bool empty() const { return texts_.empty(); }
  // Builds the automaton; false, with nothing built (texts() as they were),
  // when its table would take more than kLiteralTableMax entries.
  bool build();
  // Calls found(number) for every text that occurs in address (a text
  // found at several places is reported at each).
  template <typename Found>
  void find(const char *address, Found found) const {
    if (next_.empty()) return;  // no texts, or not built
    uint32_t state = 0;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(address);; ++p) {
      // Most bytes of most addresses begin no text: skipped without a
      // look-up that waits for the one before.
      if (state == 0)
        while (*p && !leavesStart_[*p]) ++p;
      if (!*p) break;
      state = next_[state * classes_ + byteClass_[*p]];
      for (uint32_t s = output_[state] >= 0 ? state : suffix_[state]; s != 0; s = suffix_[s]) found(output_[s]);
    }
  }
  const std::vector<std::pair<std::string, int>> &texts() const { return texts_; }

 private:
  static constexpr uint32_t kNone = ~0u;
  std::vector<std::pair<std::string, int>> texts_;
  uint8_t byteClass_[256] = {};   // 0: a byte of no text
  bool leavesStart_[256] = {};    // the byte begins a text
  unsigned classes_ = 1;
  std::vector<uint32_t> next_;    // state * classes_ + class: the next state; 0 is the start
  std::vector<int> output_;       // the number of the text that ends in the state, or -1
  std::vector<uint32_t> suffix_;  // the longest proper suffix state with an output, 0: none
};
