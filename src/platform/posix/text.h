// Blanks as the profile files and the console answers treat them: spaces and tabs, nothing else.
#pragma once

#include <cstring>
#include <string>

namespace ww::platform::posix {

inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// `text` without the blanks at either end.
inline std::string Trimmed(const std::string& text) {
  size_t first = 0;
  size_t last = text.size();
  while (first < last && IsBlank(text[first])) ++first;
  while (last > first && IsBlank(text[last - 1])) --last;
  return text.substr(first, last - first);
}

// The same, in place: cuts `text` after its last non-blank and returns its first one.
inline char* TrimInPlace(char* text) {
  while (IsBlank(*text)) ++text;
  size_t length = std::strlen(text);
  while (length > 0 && IsBlank(text[length - 1])) --length;
  text[length] = '\0';
  return text;
}

}  // namespace ww::platform::posix
