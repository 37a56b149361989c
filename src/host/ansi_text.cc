/*
 * Finds where a text's last character starts and where it can be cut by walking from its first
 * byte in steps of one or two, as the platform in use classifies lead bytes.
 */
#include "host/ansi_text.h"

#include <cstdint>

#include "platform/platform.h"

namespace ww::text {

bool IsLeadByte(char byte) { return platform::Current().IsLeadByte(static_cast<uint8_t>(byte)); }

size_t CharacterSize(const char* text, size_t at, size_t length) {
  return at + 1 < length && IsLeadByte(text[at]) ? 2 : 1;
}

size_t LastCharacterStart(const char* text, size_t length) {
  // Only a walk from the start knows whether a byte is a character's first or second one.
  size_t last = 0;
  for (size_t at = 0; at < length; at += CharacterSize(text, at, length)) last = at;
  return last;
}

bool EndsWith(const char* text, size_t length, char c) {
  if (length == 0) return false;
  const size_t last = LastCharacterStart(text, length);
  // A two-byte last character starts at length - 2, so a second byte equal to `c` fails the first
  // test.
  return last == length - 1 && text[last] == c;
}

bool EndsInHalfCharacter(const char* text, size_t length) {
  if (length == 0) return false;
  const size_t last = LastCharacterStart(text, length);
  return last == length - 1 && IsLeadByte(text[last]);
}

size_t CutLength(const char* text, size_t length, size_t limit) {
  if (length <= limit) return length;
  size_t at = 0;
  while (at < limit) {
    // Measured against the whole length, not the limit, so a pair across the cut counts as two:
    // with limit 4 and a lead byte at 3, next is 5 and the cut stays at 3.
    const size_t next = at + CharacterSize(text, at, length);
    if (next > limit) break;
    at = next;
  }
  return at;
}

}  // namespace ww::text
