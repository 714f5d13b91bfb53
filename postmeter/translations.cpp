// The run's translations, one per pattern text (see translate.h).
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "translate.h"

namespace {

// The translations made, by text and in order of their numbers. Never
// destroyed: the entries that refer to them may outlive any static object.
struct Made {
  std::unordered_map<std::string, std::unique_ptr<Translation>> byText;
  std::vector<const Translation *> byNumber;
};
Made &made() {
  static Made *all = new Made;
  return *all;
}

}  // namespace

const Translation *translationOf(const char *posix) {
  std::unique_ptr<Translation> &t = made().byText[posix];
  if (!t) {
    t = std::make_unique<Translation>(translatePattern(posix));
    t->number = translationCount();
    made().byNumber.push_back(t.get());
  }
  return t.get();
}

unsigned translationCount() { return static_cast<unsigned>(made().byNumber.size()); }

const Translation *translationNumbered(unsigned number) { return made().byNumber[number]; }
