// Output naming under arbitrary input. The source path comes from shared memory that any local program can
// write, so every name built from it must stay inside the target folder, end in ".wav", hold no character
// Windows forbids in a name and no device stem, and fit the path buffer; otherwise the open is refused.
//
// Input: the target folder, a zero byte, the source path. Without a zero byte the folder is empty and the
// whole input is the source. An input that starts with 0xFF runs the rest in code page 932, where the
// second byte of a character may be '\' or '|': the same properties hold, judged by characters.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/output_name.h"
#include "engine/stream_queue.h"
#include "platform/posix/code_page.h"

namespace {

bool doubleByte = false;

// Shift-JIS lead bytes, judged here on their own rather than through the code under test.
bool IsLead(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return doubleByte && ((u >= 0x81 && u <= 0x9F) || (u >= 0xE0 && u <= 0xFC));
}

// Where each character of `text` starts.
std::vector<size_t> CharacterStarts(const std::string& text) {
  std::vector<size_t> starts;
  for (size_t at = 0; at < text.size(); at += (IsLead(text[at]) && at + 1 < text.size()) ? 2 : 1) {
    starts.push_back(at);
  }
  return starts;
}

bool EndsInSeparator(const std::string& text) {
  const std::vector<size_t> starts = CharacterStarts(text);
  return !starts.empty() && starts.back() == text.size() - 1 && text.back() == '\\';
}

bool EndsInHalfCharacter(const std::string& text) {
  const std::vector<size_t> starts = CharacterStarts(text);
  return !starts.empty() && starts.back() == text.size() - 1 && IsLead(text.back());
}

[[noreturn]] void Fail(const char* what, const std::string& directory, const std::string& source,
                       const char* result) {
  // Long texts are shown by their length and ends.
  auto shown = [](const std::string& text) {
    return text.size() <= 120 ? text : text.substr(0, 50) + "[..." + std::to_string(text.size()) + " bytes...]" +
                                           text.substr(text.size() - 50);
  };
  std::fprintf(stderr, "output naming: %s\n  folder: \"%s\"\n  source: \"%s\"\n  result: \"%s\"\n", what,
               shown(directory).c_str(), shown(source).c_str(), shown(result).c_str());
  std::abort();
}

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// The reserved names of Windows: the stem before the first dot, trailing spaces ignored, in any case.
bool IsDeviceStem(const std::string& baseName) {
  size_t firstDot = baseName.size();
  for (const size_t at : CharacterStarts(baseName)) {
    if (baseName[at] == '.' && !IsLead(baseName[at])) {
      firstDot = at;
      break;
    }
  }
  std::string stem = baseName.substr(0, firstDot);
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  for (char& c : stem) c = Upper(c);
  for (const char* device : {"CON", "PRN", "AUX", "NUL"}) {
    if (stem == device) return true;
  }
  return stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) &&
         stem[3] >= '1' && stem[3] <= '9';
}

bool IsForbidden(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return (u >= 1 && u <= 31) || std::strchr("<>:\"/\\|?*", c) != nullptr;
}

// Checks one accepted result against the folder it must lie in (and, unless it was built in a larger
// buffer on purpose, against the plug-in's path buffer).
void CheckAccepted(const std::string& directory, const std::string& source, const char* result,
                   bool mustFit = true) {
  if (mustFit && std::strlen(result) + 1 > ww::kPathCapacity) {
    Fail("longer than the path buffer", directory, source, result);
  }
  std::string expectedFolder = directory;
  if (!EndsInSeparator(expectedFolder)) expectedFolder += '\\';
  if (std::strncmp(result, expectedFolder.c_str(), expectedFolder.size()) != 0) {
    Fail("does not start with the target folder", directory, source, result);
  }
  const std::string baseName(result + expectedFolder.size());
  if (baseName.size() < 4 || baseName.compare(baseName.size() - 4, 4, ".wav") != 0) {
    Fail("does not end in .wav", directory, source, result);
  }
  // Walked from the folder's end, which is a character boundary: ".wav" is four characters of its own, and
  // only single-byte characters can be forbidden ones.
  const std::vector<size_t> starts = CharacterStarts(baseName);
  if (starts.size() < 4 || starts[starts.size() - 4] != baseName.size() - 4) {
    Fail("the extension is part of another character", directory, source, result);
  }
  for (const size_t at : starts) {
    if (IsLead(baseName[at])) continue;
    if (IsForbidden(baseName[at])) Fail("forbidden character in the file name", directory, source, result);
  }
  if (IsDeviceStem(baseName)) Fail("device name as the file name", directory, source, result);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const bool wantDoubleByte = size > 0 && data[0] == 0xFF;
  if (wantDoubleByte != doubleByte) {
    static const ww::platform::posix::ByteRange kShiftJis[] = {{0x81, 0x9F}, {0xE0, 0xFC}};
    ww::platform::posix::SetLeadByteRanges(kShiftJis, wantDoubleByte ? 2 : 0);
    doubleByte = wantDoubleByte;
  }
  if (wantDoubleByte) {
    ++data;
    --size;
  }
  const char* text = reinterpret_cast<const char*>(data);
  const void* zero = std::memchr(data, 0, size);
  const size_t split = zero != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - data) : 0;
  // Both texts live in buffers of the plug-in's size: the folder comes from the settings file and the
  // source from the path buffer of a queued stream.
  if (split >= ww::kPathCapacity) return 0;
  const std::string directory(text, split);
  const size_t sourceStart = zero != nullptr ? split + 1 : 0;
  std::string source(text + sourceStart, size - sourceStart);
  source = source.substr(0, std::strlen(source.c_str()));
  if (source.size() >= ww::kPathCapacity) source.resize(ww::kPathCapacity - 1);

  char result[ww::kPathCapacity];
  const bool accepted = ww::BuildOutputPath(directory.c_str(), source.c_str(), result, sizeof result);

  // With room to spare the same inputs name the same file, and a refusal is only ever for lack of room.
  static char roomy[4 * ww::kPathCapacity];
  const bool acceptedRoomy = ww::BuildOutputPath(directory.c_str(), source.c_str(), roomy, sizeof roomy);
  if (directory.empty() || EndsInHalfCharacter(directory)) {
    // No folder chosen: there is nowhere the recording belongs (the root is not a default). A folder that
    // ends in half a character would make its separator the character's second byte.
    if (accepted || acceptedRoomy) Fail("named a file with no usable target folder", directory, source, result);
  } else if (accepted) {
    CheckAccepted(directory, source, result);
    if (!acceptedRoomy || std::strcmp(result, roomy) != 0) {
      Fail("a larger buffer gives another name", directory, source, result);
    }
  } else {
    if (!acceptedRoomy) Fail("refused although the name fits a larger buffer", directory, source, "");
    if (std::strlen(roomy) + 1 <= ww::kPathCapacity) {
      Fail("refused although the name fits", directory, source, roomy);
    }
    CheckAccepted(directory, source, roomy, /*mustFit=*/false);
  }

  // A recording too long for one header goes on in numbered parts beside the first file.
  if (accepted) {
    const uint32_t part = 2 + (size > 0 ? data[0] : 0) * 997u;
    char partPath[ww::kPathCapacity];
    if (ww::BuildPartPath(result, part, partPath, sizeof partPath)) {
      CheckAccepted(directory, source, partPath);
      const std::string expected =
          std::string(result, std::strlen(result) - 4) + " (" + std::to_string(part) + ").wav";
      if (expected != partPath) {
        Fail("numbered part is not the name with its number", directory, source, partPath);
      }
    } else if (std::strlen(result) + std::to_string(part).size() + 3 + 1 <= ww::kPathCapacity) {
      Fail("numbered part refused although it fits", directory, source, result);
    }
  }
  return 0;
}
