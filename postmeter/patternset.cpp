// The RE2 set (see patternset.h).
#include "patternset.h"

#include <re2/re2.h>
#include <re2/set.h>

#include <cstdint>

namespace {

// Memory the set may take for its program and its cache of DFA states; the
// cache starts afresh when full, so this bounds the peak.
constexpr int64_t kSetMemory = 96 << 20;

RE2::Options setOptions() {
  RE2::Options options;
  options.set_encoding(RE2::Options::EncodingLatin1);
  options.set_dot_nl(true);
  options.set_never_capture(true);
  options.set_log_errors(false);
  options.set_max_mem(kSetMemory);
  return options;
}

}  // namespace

struct PatternSet::Compiled {
  RE2::Set set{setOptions(), RE2::UNANCHORED};
  std::vector<int> hits;  // the last search's answer, in the set's own numbering
};

PatternSet::PatternSet() : set_(std::make_unique<Compiled>()) {}
PatternSet::~PatternSet() = default;

bool PatternSet::add(std::string_view re2, int number) {
  if (set_->set.Add(re2, nullptr) < 0) return false;
  numbers_.push_back(number);
  return true;
}

bool PatternSet::compile() { return set_->set.Compile(); }

bool PatternSet::match(const char *address, std::vector<int> *numbers) const {
  RE2::Set::ErrorInfo info = {RE2::Set::kNoError};
  bool failed = !set_->set.Match(address, &set_->hits, &info) && info.kind != RE2::Set::kNoError;
  for (int hit : set_->hits) numbers->push_back(numbers_[hit]);
  return !failed;
}
