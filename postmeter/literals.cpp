// The automaton of texts (see literals.h).
#include "literals.h"

#include "translate.h"

bool LiteralFinder::build() {
  size_t states = 1;
  for (const auto &text : texts_) {
    states += text.first.size();
    for (unsigned char c : text.first)
      if (!byteClass_[c]) byteClass_[c] = static_cast<uint8_t>(classes_++);
  }
  if (states * classes_ > kLiteralTableMax) return false;  // the texts are kept for the RE2 set
  // The trie of the texts; kNone where it has no edge.
  next_.assign(classes_, kNone);
  output_.assign(1, -1);
  for (const auto &text : texts_) {
    uint32_t state = 0;
    for (unsigned char c : text.first) {
      uint32_t &edge = next_[state * classes_ + byteClass_[c]];
      if (edge == kNone) {
        edge = static_cast<uint32_t>(output_.size());
        output_.push_back(-1);
        next_.resize(next_.size() + classes_, kNone);
      }
      state = next_[state * classes_ + byteClass_[c]];
    }
    output_[state] = text.second;
  }
  for (const auto &text : texts_) leavesStart_[static_cast<unsigned char>(text.first[0])] = true;
  // Breadth first: each state's failure state is done before its children,
  // and a missing edge takes the failure state's.
  std::vector<uint32_t> failure(output_.size(), 0), queue;
  suffix_.assign(output_.size(), 0);
  for (unsigned c = 0; c < classes_; ++c) {
    uint32_t &edge = next_[c];
    if (edge == kNone) edge = 0;
    else queue.push_back(edge);
  }
  for (size_t head = 0; head < queue.size(); ++head) {
    uint32_t state = queue[head];
    for (unsigned c = 0; c < classes_; ++c) {
      uint32_t &edge = next_[state * classes_ + c];
      uint32_t fallback = next_[failure[state] * classes_ + c];
      if (edge == kNone) {
        edge = fallback;
        continue;
      }
      failure[edge] = fallback;
      suffix_[edge] = output_[fallback] >= 0 ? fallback : suffix_[fallback];
      queue.push_back(edge);
    }
  }
  return true;
}
