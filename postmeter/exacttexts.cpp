// The table of whole addresses (see exacttexts.h).
#include "exacttexts.h"

bool ExactTexts::add(std::string_view text, int number) {
  // Grows before the slot is chosen, keeping at most seven eighths in use: with 64 slots the 57th
  // text doubles them, and an empty table gets its first 64 here, so place always has slots to
  // probe.
  if ((count_ + 1) * 8 > slots_.size() * 7) grow();
  size_t i = place(text, hashOf(text));
  // A non-zero tag at the place means place found this very text.
  if (tags_[i]) return false;
  Slot slot = {hashOf(text), static_cast<uint32_t>(bytes_.size()), static_cast<uint32_t>(text.size()), number, {}};
  memcpy(slot.head, text.data(), std::min(text.size(), sizeof slot.head));
  put(i, slot);
  bytes_ += text;
  ++count_;
  return true;
}

void ExactTexts::put(size_t i, const Slot &slot) {
  slots_[i] = slot;
  tags_[i] = tagOf(slot.hash);
}

void ExactTexts::grow() {
  std::vector<Slot> old = std::move(slots_);
  std::vector<uint8_t> oldTags = std::move(tags_);
  slots_.assign(old.empty() ? 64 : old.size() * 2, Slot{});
  tags_.assign(slots_.size(), 0);
  // Each old text is placed again from its bytes, because the doubled size changes the mask.
  for (size_t i = 0; i < old.size(); ++i)
    if (oldTags[i]) put(place(std::string_view(bytes_).substr(old[i].offset, old[i].length), old[i].hash), old[i]);
}
