// Reads back the version resource that Windows shows in a file's properties. Only Windows libraries carry one;
// elsewhere Supported() is false and Load() always fails.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ww::release {

// The numbers of the resource's fixed part, as Windows stores them.
struct FixedVersion {
  uint32_t signature = 0;
  uint32_t fileVersionMs = 0;  // major << 16 | minor
  uint32_t fileVersionLs = 0;  // patch << 16 | tweak
  uint32_t productVersionMs = 0;
  uint32_t productVersionLs = 0;
  uint32_t fileType = 0;
};

struct Translation {
  uint16_t language = 0;
  uint16_t codePage = 0;
};

class VersionResource {
 public:
  static bool Supported();

  // Reads the version resource of the file at path (a path this program can open). False, with the reason
  // in *why, when the file is missing or has no version resource.
  bool Load(const std::string& path, std::string* why);

  const FixedVersion& Fixed() const { return fixed_; }
  const std::vector<Translation>& Translations() const { return translations_; }

  // The text stored under name (such as "ProductName") in the block of the first translation. False when
  // there is no such entry.
  bool Text(const std::string& name, std::string* text) const;

 private:
  std::vector<char> data_;
  FixedVersion fixed_;
  std::vector<Translation> translations_;
};

// The plug-in library under test: the file that $WAVEWRITER_DLL names if it is set (so a packaged copy can be
// checked), else WaveWriter.dll beside this program.
std::string PluginLibraryPath();

// This program's own file, which the toolchain builds without a version resource.
std::string OwnProgramPath();

}  // namespace ww::release
