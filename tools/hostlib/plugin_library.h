// Loads an output plug-in library by path and finds its export, as the player does.
#pragma once

#include <string>

namespace host {

class PluginLibrary {
 public:
  PluginLibrary() = default;
  ~PluginLibrary();
  PluginLibrary(const PluginLibrary&) = delete;
  PluginLibrary& operator=(const PluginLibrary&) = delete;

  // Loads `path`; on failure returns false and a message naming the path and the system's reason.
  bool Load(const std::string& path, std::string* error);
  // The named export, or null.
  void* Symbol(const char* name) const;
  void Unload();
  bool IsLoaded() const { return handle_ != nullptr; }

 private:
  void* handle_ = nullptr;
};

// Where this program's own folder holds the plug-in: "<folder>/WaveWriter.dll" (WaveWriter.so natively).
std::string DefaultPluginPath();

}  // namespace host
