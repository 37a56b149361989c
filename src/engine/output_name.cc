#include "engine/output_name.h"

#include <cstdio>
#include <cstring>

#include "host/ansi_text.h"

// Built in place, without the heap: the writer thread names files while recording.
namespace ww {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// What Windows refuses in a file name: the separators, the drive and stream colon, the wildcards, the
// redirection and quoting characters, and the control codes. Only single-byte characters are judged here.
char Sanitized(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  if (u >= 1 && u <= 31) return '_';
  if (c != '\0' && std::strchr("<>:\"/\\|?*", c) != nullptr) return '_';
  return c;
}

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameLetters(const char* text, size_t length, const char* word) {
  if (length != std::strlen(word)) return false;
  for (size_t i = 0; i < length; ++i) {
    if (Upper(text[i]) != word[i]) return false;
  }
  return true;
}

// Windows opens a device, in whatever folder, when the part of a name before its first dot (trailing
// spaces ignored) is a device name. COM0, LPT0 and the superscript digits of code page 1252 count on
// current systems too.
bool IsDeviceStem(const char* stem, size_t length) {
  // Device names are single-byte throughout; a double-byte character (or half of one) makes none.
  for (size_t i = 0; i < length; ++i) {
    if (text::IsLeadByte(stem[i])) return false;
  }
  while (length > 0 && stem[length - 1] == ' ') --length;
  static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"};
  for (const char* device : kDevices) {
    if (SameLetters(stem, length, device)) return true;
  }
  if (length == 4 && (SameLetters(stem, 3, "COM") || SameLetters(stem, 3, "LPT"))) {
    const unsigned char digit = static_cast<unsigned char>(stem[3]);
    return (digit >= '0' && digit <= '9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3;
  }
  return false;
}

// The base name: the last path element, trailing separators ignored ("C:\Music\Album\" names "Album").
// One walk over the characters: a separator is never the second byte of a character.
struct BaseName {
  const char* text;
  size_t length;
};

BaseName BaseNameOf(const char* sourcePath) {
  const size_t sourceLength = std::strlen(sourcePath);
  size_t start = 0;
  size_t end = 0;
  size_t afterSeparator = 0;
  for (size_t i = 0; i < sourceLength;) {
    const size_t size = text::CharacterSize(sourcePath, i, sourceLength);
    if (size == 1 && IsSeparator(sourcePath[i])) {
      afterSeparator = i + 1;
    } else {
      if (afterSeparator > end) start = afterSeparator;
      end = i + size;
    }
    i += size;
  }
  return BaseName{sourcePath + start, end - start};
}

// What of the base name is kept, and what follows it. The extension is replaced inside the base name only;
// a dot in the last position does not start one ("Song." gives "Song..wav"). The stem ends at the first dot.
struct NameParts {
  size_t kept;
  const char* extension;
  size_t stemLength;
};

NameParts PartsOf(const BaseName& name) {
  NameParts parts{name.length, ".wav", name.length};
  for (size_t i = 0; i < name.length; i += text::CharacterSize(name.text, i, name.length)) {
    if (!text::IsSingle(name.text, i, name.length, '.')) continue;
    if (parts.stemLength == name.length) parts.stemLength = i;
    if (i + 1 < name.length) {
      parts.kept = i + 1;
      parts.extension = "wav";
    }
  }
  return parts;
}

// Copies the first `kept` bytes of the name as a file name may hold them; returns where it stopped.
char* CopySanitized(const BaseName& name, size_t kept, char* at) {
  for (size_t i = 0; i < kept;) {
    const size_t size = text::CharacterSize(name.text, i, kept);
    if (size == 2) {
      // A double-byte character is kept whole, whatever its second byte.
      *at++ = name.text[i];
      *at++ = name.text[i + 1];
    } else {
      // Half a character would take the dot of the extension as its second byte.
      *at++ = text::IsLeadByte(name.text[i]) ? '_' : Sanitized(name.text[i]);
    }
    i += size;
  }
  return at;
}

}  // namespace

bool BuildOutputPath(const char* targetDirectory, const char* sourcePath, char* out, uint32_t capacity) {
  if (capacity != 0) out[0] = '\0';
  const size_t directoryLength = std::strlen(targetDirectory);
  // With no folder chosen there is nowhere that the recording belongs.
  if (directoryLength == 0) return false;
  // A folder ending in half a character cannot take a separator: the separator would become its second
  // byte, and the file would land beside the folder.
  if (text::EndsInHalfCharacter(targetDirectory, directoryLength)) return false;
  const bool addSeparator = text::NeedsSeparator(targetDirectory, directoryLength);

  const BaseName name = BaseNameOf(sourcePath);
  const NameParts parts = PartsOf(name);
  // No device name holds a character that the name loses, so the stem can be judged before that.
  const bool defuse = IsDeviceStem(name.text, parts.stemLength);

  const size_t extensionLength = std::strlen(parts.extension);
  const size_t total =
      directoryLength + (addSeparator ? 1 : 0) + (defuse ? 1 : 0) + parts.kept + extensionLength + 1;
  if (total > capacity) return false;
  char* at = out;
  std::memcpy(at, targetDirectory, directoryLength);
  at += directoryLength;
  if (addSeparator) *at++ = '\\';
  if (defuse) *at++ = '_';
  at = CopySanitized(name, parts.kept, at);
  std::memcpy(at, parts.extension, extensionLength + 1);
  return true;
}

bool BuildPartPath(const char* outputPath, uint32_t part, char* out, uint32_t capacity) {
  if (capacity != 0) out[0] = '\0';
  char suffix[16];
  const int suffixLength = std::snprintf(suffix, sizeof suffix, " (%u)", static_cast<unsigned>(part));
  const size_t length = std::strlen(outputPath);
  if (suffixLength <= 0 || length + static_cast<size_t>(suffixLength) + 1 > capacity) return false;
  // The number goes before the extension of the file name (not before a dot of the folder): the last dot
  // after the last separator, both whole characters.
  size_t before = length;
  for (size_t i = 0; i < length; i += text::CharacterSize(outputPath, i, length)) {
    if (text::IsSingle(outputPath, i, length, '\\')) before = length;
    if (text::IsSingle(outputPath, i, length, '.')) before = i;
  }
  std::memcpy(out, outputPath, before);
  std::memcpy(out + before, suffix, static_cast<size_t>(suffixLength));
  std::memcpy(out + before + suffixLength, outputPath + before, length - before + 1);
  return true;
}

}  // namespace ww
