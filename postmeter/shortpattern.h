// Short patterns matched by one bit per position ("^local!mail5\.example\.org!",
// "^[^!]*$", "^local![^!]*\.ru!"): every position at once per byte of the
// address, stopping at the first byte that leaves no position when the
// pattern is anchored at the start. Such patterns, the usual ones of service
// classes, then need no search of the address by the RE2 set, whose fixed
// cost per search is many times that of a few bytes here.
#pragma once

#include <cstdint>
#include <cstring>

#include "translate.h"

class ShortPattern {
 public:
  // The pattern of a translation whose engine is kShort.
  explicit ShortPattern(const Translation &t);
  bool matches(const char *address) const {
    uint64_t d = initial_;
    if (prefixLength_ > 0) {
      if (strncmp(address, prefix_, prefixLength_) != 0) return false;
      address += prefixLength_;
      d = afterPrefix_;
    }
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(address); *p; ++p) {
      if (!end_ && (d & accept_)) return true;
      uint64_t taken = bytes_[*p] & d;
      d = closure(((taken & ~stars_) << 1) | (taken & stars_));
      if (!start_) d |= initial_;
      else if (!d) return false;
    }
    return d & accept_;
  }

 private:
  // True when position is taken by one byte only, that byte into *c.
  bool onlyByte(unsigned position, char *c) const;
  // d with every position that repeated positions in d may be passed to.
  uint64_t closure(uint64_t d) const {
    if (!chained_) return d | ((d & stars_) << 1);
    for (;;) {
      uint64_t more = d | ((d & stars_) << 1);
      if (more == d) return d;
      d = more;
    }
  }
  bool start_ = false, end_ = false, chained_ = false;
  uint64_t stars_ = 0, initial_ = 0, accept_ = 0;
  unsigned prefixLength_ = 0;  // the single bytes in front, when anchored
  char prefix_[kShortPositions];
  uint64_t afterPrefix_ = 0;  // the positions reached by the prefix
  uint64_t bytes_[256] = {};  // per byte: the positions that take it
};
