/*
 * Keeps ASCII letters and digits in one pass; a gap capitalises what follows, so a text of
 * punctuation alone gives an empty name.
 */
#include "support/case_name.h"

#include <cctype>

namespace ww::test {

std::string CaseName(const std::string& description) {
  std::string name;
  bool wordStarts = true;
  for (const char c : description) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (!std::isalnum(u)) {
      wordStarts = true;
      continue;
    }
    name.push_back(wordStarts ? static_cast<char>(std::toupper(u)) : c);
    wordStarts = false;
  }
  return name;
}

}  // namespace ww::test
