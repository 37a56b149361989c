// The settings file reader and writer of the POSIX platform layer under arbitrary file contents and
// arbitrary names and values. The settings file sits in the player's folder where anything may have
// written it; reading it must not crash, a value written must read back, and writing one key must keep
// every other key.
//
// Input: two bytes (little-endian) giving the length of the file's starting contents, those contents
// (any bytes), then zero-separated fields: section, key, value, a second key, its value, and a last byte
// that picks the read capacity and whether the file exists at all.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace {

std::string g_nativeFile;
std::string g_pluginFile;

[[noreturn]] void Fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "profile strings: %s\n  %s\n", what, detail.c_str());
  std::abort();
}

// Names as the plug-in's own are made: letters, digits and a few marks, no surrounding spaces.
std::string AsName(const std::string& raw, const char* fallback) {
  std::string name;
  for (char c : raw) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (letter || c == '_' || c == '.' || c == '-' || (c == ' ' && !name.empty())) name += c;
  }
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name.empty() ? fallback : name;
}

// A value as a folder path may be: one line, no surrounding blanks (profile readers strip them) and not
// wrapped in quotes (they strip those too).
std::string AsValue(const std::string& raw) {
  std::string value;
  for (char c : raw) {
    if (c != '\r' && c != '\n' && c != '\0') value += c;
  }
  // Dropping a closing quote can bare blanks before it, and trimming them can bare another quote: both until
  // neither applies.
  for (;;) {
    const size_t first = value.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    value = value.substr(first, value.find_last_not_of(" \t") - first + 1);
    if (value.size() < 2 || (value.front() != '"' && value.front() != '\'') || value.back() != value.front()) {
      return value;
    }
    value.pop_back();
  }
}

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::string Read(const std::string& section, const std::string& key, uint32_t capacity, const char* fallback,
                 uint32_t* copied) {
  std::vector<char> out(capacity + 16, '\x5A');
  *copied = ww::platform::Backend().ReadProfileString(section.c_str(), key.c_str(), fallback, out.data(), capacity,
                                                      g_pluginFile.c_str());
  for (size_t i = capacity; i < out.size(); ++i) {
    if (out[i] != '\x5A') Fail("wrote past the capacity", section + "/" + key);
  }
  if (capacity > 0 && std::memchr(out.data(), 0, capacity) == nullptr) Fail("result not terminated", key);
  // The count is of the bytes copied, and the terminator follows them (a file may hold zero bytes inside a
  // value, which then ends the text early).
  if (capacity > 0 && (*copied > capacity - 1 || out[*copied] != '\0')) {
    Fail("returned count does not end at the terminator", key);
  }
  return capacity > 0 ? std::string(out.data()) : std::string();
}

std::string ReadWhole(const std::string& section, const std::string& key, const char* fallback = "") {
  uint32_t copied = 0;
  return Read(section, key, 4096, fallback, &copied);
}

std::string g_folder;

void RemoveFolder() {
  std::remove(g_nativeFile.c_str());
  ::rmdir(g_folder.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char pattern[] = "/tmp/ww-fuzz-profile-XXXXXX";
  if (mkdtemp(pattern) == nullptr) Fail("cannot make a folder", pattern);
  g_folder = pattern;
  std::atexit(RemoveFolder);
  g_nativeFile = g_folder + "/WaveWriter.ini";
  g_pluginFile = g_nativeFile;
  for (char& c : g_pluginFile) {
    if (c == '/') c = '\\';
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  size_t contentLength = data[0] | (size_t{data[1]} << 8);
  if (contentLength > size - 2) contentLength = size - 2;
  const std::string contents(reinterpret_cast<const char*>(data) + 2, contentLength);
  std::vector<std::string> fields;
  std::string field;
  for (size_t i = 2 + contentLength; i < size; ++i) {
    if (data[i] == 0) {
      fields.push_back(field);
      field.clear();
    } else {
      field += static_cast<char>(data[i]);
    }
  }
  fields.push_back(field);
  fields.resize(6);
  const std::string section = AsName(fields[0], "WaveWriterOutput");
  const std::string key = AsName(fields[1], "TargetDirectory");
  const std::string value = AsValue(fields[2]);
  std::string otherKey = AsName(fields[3], "OtherKey");
  if (Lower(otherKey) == Lower(key)) otherKey += "2";
  const std::string otherValue = AsValue(fields[4]);
  const uint8_t choice = fields[5].empty() ? 0 : static_cast<uint8_t>(fields[5][0]);
  const bool fileExists = (choice & 0x80) == 0;

  std::remove(g_nativeFile.c_str());
  if (fileExists) {
    FILE* file = std::fopen(g_nativeFile.c_str(), "wb");
    if (file == nullptr) Fail("cannot write the starting file", g_nativeFile);
    std::fwrite(contents.data(), 1, contents.size(), file);
    std::fclose(file);
  }

  // Whatever the file holds, reading gives a terminated text within the capacity.
  uint32_t copied = 0;
  Read(section, key, 1 + (choice & 0x3F), "fallback", &copied);
  Read(section, key, 0, "fallback", &copied);
  // A key nobody wrote yields the fallback.
  const std::string absent = "NoSuchKey9q";
  if (Lower(contents).find(Lower(absent)) == std::string::npos) {
    if (ReadWhole(section, absent, "fallback") != "fallback") Fail("missing key did not give the fallback", absent);
  }

  // Another key first, in the same section or in one of its own, then ours: both read back.
  const std::string otherSection = (choice & 0x40) != 0 ? section : section + "Other";
  if (!ww::platform::Backend().WriteProfileString(otherSection.c_str(), otherKey.c_str(), otherValue.c_str(),
                                                  g_pluginFile.c_str())) {
    Fail("write failed", otherSection + "/" + otherKey);
  }
  if (!ww::platform::Backend().WriteProfileString(section.c_str(), key.c_str(), value.c_str(),
                                                  g_pluginFile.c_str())) {
    Fail("write failed", section + "/" + key);
  }
  const std::string readBack = ReadWhole(section, key);
  if (readBack != value) Fail("written value did not read back", "[" + value + "] read as [" + readBack + "]");
  const std::string otherBack = ReadWhole(otherSection, otherKey);
  if (otherBack != otherValue) {
    Fail("another key was changed", "[" + otherValue + "] read as [" + otherBack + "]");
  }

  // A short buffer gets the value's start, cut to fit and terminated.
  const uint32_t capacity = 1 + (choice & 0x1F);
  const std::string cut = Read(section, key, capacity, "", &copied);
  if (cut != value.substr(0, capacity - 1)) Fail("cut value is not the value's start", "[" + cut + "]");

  // Writing the same key again replaces it and still keeps the other.
  const std::string second = value + "x";
  ww::platform::Backend().WriteProfileString(section.c_str(), key.c_str(), second.c_str(), g_pluginFile.c_str());
  if (ReadWhole(section, key) != second) Fail("rewritten value did not read back", second);
  if (ReadWhole(otherSection, otherKey) != otherValue) Fail("another key was changed by a rewrite", otherKey);
  return 0;
}
