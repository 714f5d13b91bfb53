// Short patterns by one bit per position (see shortpattern.h).
#include "shortpattern.h"

ShortPattern::ShortPattern(const Translation &t) : start_(t.anchoredStart), end_(t.anchoredEnd) {
  unsigned items = 0;
  for (const BytePosition &position : t.positions) {
    uint64_t bit = uint64_t(1) << items++;
    if (position.kind == BytePosition::kByte) {
      bytes_[position.byte] |= bit;
    } else {
      const ByteSet *bracket = position.kind == BytePosition::kBracket ? &t.brackets[position.bracket] : nullptr;
      for (unsigned b = 0; b < 256; ++b)
        if (!bracket || (*bracket)[b]) bytes_[b] |= bit;
    }
    if (position.repeated) stars_ |= bit;
  }
  accept_ = uint64_t(1) << items;
  // Whether a repeated position follows another, so that passing them
  // takes more than one step.
  chained_ = (stars_ & (stars_ << 1)) != 0;
  initial_ = closure(1);
  // Anchored, the single bytes in front are compared as one text.
  if (start_) {
    while (prefixLength_ < items && !(stars_ >> prefixLength_ & 1) && onlyByte(prefixLength_, &prefix_[prefixLength_]))
      ++prefixLength_;
    afterPrefix_ = closure(uint64_t(1) << prefixLength_);
  }
}

bool ShortPattern::onlyByte(unsigned position, char *c) const {
  int found = -1;
  for (unsigned b = 0; b < 256; ++b) {
    if (!(bytes_[b] >> position & 1)) continue;
    if (found >= 0 || b == 0) return false;
    found = static_cast<int>(b);
  }
  *c = static_cast<char>(found);
  return found >= 0;
}
