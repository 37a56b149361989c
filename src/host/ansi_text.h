// Walking texts of the system's ANSI code page by characters. In a double-byte code page (932, 936, 949,
// 950) the second byte of a character can be 0x5C ('\') or 0x7C ('|'), so a byte-wise scan of a path would
// find separators and forbidden characters in the middle of a character, and a byte-wise cut would leave
// half of one. Every scan and cut of a path or name goes through these, so that rule lives here alone.
//
// A text is given as its bytes and their count (no terminator needed); a lead byte at the very end has no
// second byte and stands alone, as half a character.
#pragma once

#include <cstddef>

namespace ww::text {

// Whether `byte` starts a two-byte character in the system's code page.
bool IsLeadByte(char byte);

// Bytes of the character that starts at `at`: 2 for a lead byte with a byte after it, otherwise 1.
size_t CharacterSize(const char* text, size_t at, size_t length);

// Whether the character at `at` is the single-byte character `c` (not the second byte of another).
inline bool IsSingle(const char* text, size_t at, size_t length, char c) {
  return text[at] == c && CharacterSize(text, at, length) == 1;
}

// Where the last character starts; 0 for an empty text.
size_t LastCharacterStart(const char* text, size_t length);

// Whether the last character is the single-byte character `c`.
bool EndsWith(const char* text, size_t length, char c);

// Whether a folder's path needs a '\' before a name goes after it: it does not end in one, judged by its last
// character (in a double-byte code page a final 0x5C byte may be the second half of a character).
inline bool NeedsSeparator(const char* folder, size_t length) { return !EndsWith(folder, length, '\\'); }

// Whether the text ends in a lead byte that lacks its second byte.
bool EndsInHalfCharacter(const char* text, size_t length);

// The longest start of the text, at most `limit` bytes, that does not end inside a character: `limit` in a
// single-byte code page (or when the text is shorter, its length).
size_t CutLength(const char* text, size_t length, size_t limit);

}  // namespace ww::text
