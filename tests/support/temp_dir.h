// A fresh folder for one test, removed with everything in it afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ww::test {

// A file's bytes, by the path this program opens it with (empty when missing).
std::vector<uint8_t> ReadNative(const std::string& nativePath);

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The folder as the plug-in sees it: '\' separators, ending in '\'.
  const std::string& PluginPath() const { return pluginPath_; }
  // A file in it, as this program's own file streams open it.
  std::string NativePath(const std::string& name) const;
  // The file's bytes (empty when missing).
  std::vector<uint8_t> Read(const std::string& name) const;
  bool Exists(const std::string& name) const;
  // Names of the files in the folder, sorted.
  std::vector<std::string> List() const;

 private:
  std::string nativePath_;  // ends in the native separator
  std::string pluginPath_;
};

// Converts a native path to the plug-in's '\' form (a no-op on Windows).
std::string ToPluginPath(const std::string& nativePath);

}  // namespace ww::test
