// The file is kept as its lines, each with its own line break, so that a write changes one line (or adds one
// or two) and leaves every other byte of the file as it was: comments, blank lines, spacing, other sections.
#include "platform/posix/profile_strings.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/native_path.h"
#include "platform/posix/posix_files.h"
#include "platform/posix/short_of_memory.h"
#include "platform/posix/text.h"

namespace ww::platform::posix {
namespace {

// Both calls read the whole file and one of them rewrites it; two threads must not interleave the two.
std::mutex& ProfileLock() {
  static std::mutex lock;
  return lock;
}

bool SameName(const std::string& a, const char* b) {
  const size_t length = std::strlen(b);
  if (a.size() != length) return false;
  for (size_t i = 0; i < length; ++i) {
    const auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(static_cast<unsigned char>(a[i])) != lower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

struct Line {
  std::string text;   // without its line break
  std::string ending;  // "\r\n", "\n" or "" (the last line of a file that does not end in a break)
};

enum class Kind { kOther, kSection, kKey };

struct Parsed {
  Kind kind = Kind::kOther;
  std::string name;   // section name or key, trimmed
  std::string value;  // key's value, trimmed
};

Parsed Parse(const std::string& text) {
  Parsed parsed;
  const std::string content = Trimmed(text);
  if (content.empty() || content[0] == ';') return parsed;
  if (content[0] == '[') {
    const size_t close = content.find(']');
    parsed.kind = Kind::kSection;
    parsed.name = Trimmed(content.substr(1, close == std::string::npos ? std::string::npos : close - 1));
    return parsed;
  }
  const size_t equals = content.find('=');
  if (equals == std::string::npos) return parsed;
  parsed.kind = Kind::kKey;
  parsed.name = Trimmed(content.substr(0, equals));
  parsed.value = Trimmed(content.substr(equals + 1));
  return parsed;
}

// Whether a line is closed by a line feed. A lone CR at the very end of a file does not count: lines are
// split on line feeds, so text appended after it would join this line.
bool EndsLine(const Line& line) { return !line.ending.empty() && line.ending.back() == '\n'; }

std::vector<Line> SplitLines(const std::string& content) {
  std::vector<Line> lines;
  size_t start = 0;
  while (start < content.size()) {
    const size_t end = content.find('\n', start);
    Line line;
    if (end == std::string::npos) {
      line.text = content.substr(start);
      start = content.size();
    } else {
      line.text = content.substr(start, end - start);
      line.ending = "\n";
      start = end + 1;
    }
    if (!line.text.empty() && line.text.back() == '\r') {
      line.text.pop_back();
      line.ending = "\r" + line.ending;
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

// Where a key is, or where it would go.
struct Location {
  long section = -1;  // the line of the first section of that name
  long key = -1;      // the line of the key in that section (or a later one of the same name)
  long lastInSection = -1;  // the last line of the first such section that is not blank
};

Location Find(const std::vector<Line>& lines, const char* section, const char* key) {
  Location location;
  bool inMatching = false;
  bool inFirstMatching = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    const Parsed parsed = Parse(lines[i].text);
    if (parsed.kind == Kind::kSection) {
      inMatching = SameName(parsed.name, section);
      inFirstMatching = inMatching && location.section < 0;
      if (inFirstMatching) {
        location.section = static_cast<long>(i);
        location.lastInSection = static_cast<long>(i);
      }
      continue;
    }
    if (inFirstMatching && !Trimmed(lines[i].text).empty()) location.lastInSection = static_cast<long>(i);
    if (inMatching && parsed.kind == Kind::kKey && SameName(parsed.name, key)) {
      location.key = static_cast<long>(i);
      return location;
    }
  }
  return location;
}

enum class ReadOutcome { kRead, kMissing, kFailed };

ReadOutcome ReadWholeFile(const char* path, std::string* content) {
  content->clear();
  const int descriptor = ::open(path, O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return errno == ENOENT ? ReadOutcome::kMissing : ReadOutcome::kFailed;
  char chunk[4096];
  for (;;) {
    const ssize_t got = ::read(descriptor, chunk, sizeof(chunk));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      ::close(descriptor);
      return ReadOutcome::kFailed;
    }
    if (got == 0) break;
    content->append(chunk, static_cast<size_t>(got));
  }
  ::close(descriptor);
  return ReadOutcome::kRead;
}

// Rewrites the file where it is (same inode, owner and mode), then cuts off what the old content had beyond.
bool WriteWholeFile(const char* path, const std::string& content) {
  const int descriptor = ::open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (descriptor < 0) return false;
  bool ok = WriteAll(descriptor, content.data(), content.size(), nullptr) &&
            ::ftruncate(descriptor, static_cast<off_t>(content.size())) == 0;
  if (::close(descriptor) != 0) ok = false;
  return ok;
}

// A value in matching quotes is given without them, as Windows does.
std::string Unquoted(const std::string& value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

// Puts the key where it is or where it belongs, and writes the file again with every other line as it was.
bool Rewrite(const char* section, const char* key, const char* value, const char* path) {
  std::lock_guard<std::mutex> hold(ProfileLock());
  std::string content;
  if (ReadWholeFile(path, &content) == ReadOutcome::kFailed) return false;
  std::vector<Line> lines = SplitLines(content);

  // New lines follow the file's own line breaks; a new file gets the Windows ones.
  const size_t firstBreak = content.find('\n');
  const std::string ending = firstBreak != std::string::npos && (firstBreak == 0 || content[firstBreak - 1] != '\r')
                                 ? "\n"
                                 : "\r\n";
  const std::string keyLine = std::string(key) + "=" + value;

  const Location location = Find(lines, section, key);
  if (location.key >= 0) {
    lines[static_cast<size_t>(location.key)].text = keyLine;
  } else if (location.section >= 0) {
    const size_t after = static_cast<size_t>(location.lastInSection);
    if (!EndsLine(lines[after])) lines[after].ending = ending;
    lines.insert(lines.begin() + static_cast<long>(after) + 1, Line{keyLine, ending});
  } else {
    if (!lines.empty() && !EndsLine(lines.back())) lines.back().ending = ending;
    lines.push_back(Line{"[" + std::string(section) + "]", ending});
    lines.push_back(Line{keyLine, ending});
  }

  std::string updated;
  updated.reserve(content.size() + keyLine.size() + 64);
  for (const Line& line : lines) updated += line.text + line.ending;
  return WriteWholeFile(path, updated);
}

}  // namespace

uint32_t ReadProfileString(const char* section, const char* key, const char* fallback, char* out,
                           uint32_t capacity, const char* file) {
  if (out == nullptr || capacity == 0) return 0;
  out[0] = '\0';  // what a call that runs out of memory leaves
  return FailsOnOutOfMemory<uint32_t>(0, [&] {
    std::string value;
    bool found = false;
    if (section != nullptr && key != nullptr && file != nullptr) {
      const NativePath path(file);
      std::lock_guard<std::mutex> hold(ProfileLock());
      std::string content;
      if (path.Ok() && ReadWholeFile(path.c_str(), &content) == ReadOutcome::kRead) {
        const std::vector<Line> lines = SplitLines(content);
        const Location location = Find(lines, section, key);
        if (location.key >= 0) {
          value = Unquoted(Parse(lines[static_cast<size_t>(location.key)].text).value);
          found = true;
        }
      }
    }
    const char* result = value.c_str();
    size_t length = value.size();
    if (!found) {
      // Windows drops the default's trailing blanks too.
      result = fallback != nullptr ? fallback : "";
      length = std::strlen(result);
      while (length > 0 && IsBlank(result[length - 1])) --length;
    }
    const size_t copied = std::min<size_t>(length, capacity - 1);
    std::memcpy(out, result, copied);
    out[copied] = '\0';
    return static_cast<uint32_t>(copied);
  });
}

bool WriteProfileString(const char* section, const char* key, const char* value, const char* file) {
  if (section == nullptr || key == nullptr || value == nullptr || file == nullptr) return false;
  const NativePath path(file);
  if (!path.Ok()) return false;
  return FailsOnOutOfMemory(false, [&] { return Rewrite(section, key, value, path.c_str()); });
}

}  // namespace ww::platform::posix
