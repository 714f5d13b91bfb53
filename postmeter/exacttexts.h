// Whole addresses that are literal texts ("u0001"), each with its pattern
// number, found by one look-up of the address.
//
// Open addressing, each slot one cache line that holds the text's first
// bytes (the rest, if any, in one array of all texts' bytes). A byte of each
// slot's hash in an array of its own answers most look-ups of an address
// that is none of the texts without touching the slots, however many users
// there are.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

class ExactTexts {
 public:
  // Adds text as pattern number; false when the text is there already.
  bool add(std::string_view text, int number);
  // The pattern number of text (hash: its hashOf), -1 when it is none of
  // the texts.
  int find(std::string_view text, uint32_t hash) const {
    if (!count_) return -1;
    size_t i = place(text, hash);
    return tags_[i] ? slots_[i].number : -1;
  }
  // Asks the processor for the place where find looks first, so that the
  // look-up of one address overlaps the work on another.
  void prefetch(uint32_t hash) const {
    if (!count_) return;
    size_t i = hash & (slots_.size() - 1);
    __builtin_prefetch(&tags_[i]);
    __builtin_prefetch(&slots_[i]);
  }
  static uint32_t hashOf(std::string_view text) {
    return static_cast<uint32_t>(std::hash<std::string_view>()(text));
  }

 private:
  struct alignas(64) Slot {
    uint32_t hash, offset, length;
    int number;
    char head[48];  // the text's first bytes
  };
  // True when the slot holds text.
  bool holds(const Slot &slot, uint32_t hash, std::string_view text) const {
    if (slot.hash != hash || slot.length != text.size()) return false;
    size_t inHead = std::min(text.size(), sizeof slot.head);
    return memcmp(slot.head, text.data(), inHead) == 0 &&
           bytes_.compare(slot.offset + inHead, slot.length - inHead, text.substr(inHead)) == 0;
  }
  // The tag of a hash: never 0, which marks an empty slot.
  static uint8_t tagOf(uint32_t hash) { return static_cast<uint8_t>(1 + (hash >> 24) % 255); }
  // The slot of text, or the empty slot where it would go.
  size_t place(std::string_view text, uint32_t hash) const {
    uint8_t tag = tagOf(hash);
    size_t mask = slots_.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
      if (!tags_[i]) return i;
      if (tags_[i] == tag && holds(slots_[i], hash, text)) return i;
    }
  }
  void put(size_t i, const Slot &slot);
  void grow();
  std::vector<Slot> slots_;    // a power of two of them, at most seven eighths in use
  std::vector<uint8_t> tags_;  // per slot: 0 when empty, else tagOf its hash
  std::string bytes_;          // the texts one after another
  size_t count_ = 0;
};
