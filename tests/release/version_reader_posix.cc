// Shared objects carry no version resource: nothing to read back here.
#include "version_reader.h"

namespace ww::release {

bool VersionResource::Supported() { return false; }

bool VersionResource::Load(const std::string& path, std::string* why) {
  *why = path + ": only Windows libraries carry a version resource";
  return false;
}

bool VersionResource::Text(const std::string&, std::string*) const { return false; }

std::string OwnProgramPath() { return {}; }

std::string PluginLibraryPath() { return {}; }

}  // namespace ww::release
