// `corvane-host info`: what the plug-in says about itself, and where its operations are.
#include <cinttypes>
#include <cstdio>
#include <string>

#include "commands.h"
#include "host_paths.h"
#include "hostlib/little_endian.h"
#include "hostlib/plugin_library.h"
#include "hostlib/raw_plugin.h"

namespace corvane {
namespace {

// Indexed by slot number, so the order must follow the operation table; a list shorter than
// kSlotCount would leave null pointers that RunInfo passes to %s.
const char* const kSlotNames[host::kSlotCount] = {
    "destructor", "Release",         "Initialize",  "Shutdown",   "GetInfo",  "GetConfigPage",
    "Open",       "Close",           "Pause",       "Resume",     "NoOperation", "GetPosition",
    "GetBytesWritten", "AcceptValue", "QueryValue", "IsActive"};

std::string GuidText(const uint8_t* id) {
  char text[40];
  std::snprintf(text, sizeof text, "{%08" PRIX32 "-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", host::ReadLe32(id),
                static_cast<unsigned>(host::ReadLe16(id + 4)), static_cast<unsigned>(host::ReadLe16(id + 6)), id[8],
                id[9], id[10], id[11], id[12], id[13], id[14], id[15]);
  return text;
}

}  // namespace

std::string PluginPathOf(const Options& options) {
  if (options.pluginPath.empty()) return host::DefaultPluginPath();
  const std::string path = HostPath(options.pluginPath);
  // A bare name is left to the system's search, as the player's loader does; a path is made full, so that it
  // still names the same file from another current directory.
  const bool bare = path.find_first_of("\\/") == std::string::npos;
  return bare ? path : HostFormOf(PluginForm(path));
}

int RunInfo(const Options& options) {
  const std::string path = PluginPathOf(options);
  // The plug-in writes its settings file into the current directory when it is released; a look at it must
  // leave nothing behind, so it runs in a scratch folder.
  std::string error;
  ScratchDirectory scratch;
  if (!scratch.Enter(&error)) {
    std::fprintf(stderr, "corvane-host: %s\n", error.c_str());
    return 1;
  }
  host::RawPlugin plugin;
  if (!plugin.Create(path, &error)) {
    std::fprintf(stderr, "corvane-host: %s\n", error.c_str());
    return 1;
  }
  host::RawPluginInfo info{};
  if (!host::Check(plugin.GetInfo(&info), "GetInfo", &error)) {
    std::fprintf(stderr, "corvane-host: %s\n", error.c_str());
    return 1;
  }
  std::printf("Plug-in:   %s\n", path.c_str());
  std::printf("name:      %s\n", info.name != nullptr ? info.name : "(none)");
  std::printf("copyright: %s\n", info.copyright != nullptr ? info.copyright : "(none)");
  std::printf("id:        %s\n", GuidText(info.id).c_str());
  std::printf("trailer:   %" PRId32 "\n", info.trailer);
  std::printf("object:    %p, operation table at %p\n", plugin.Object(), *static_cast<void**>(plugin.Object()));
  for (uint32_t slot = 0; slot < host::kSlotCount; ++slot) {
    std::printf("  slot %2" PRIu32 "  %-16s %p\n", slot, kSlotNames[slot], plugin.Slot(slot));
  }
  const int32_t released = plugin.Release();
  plugin.Unload();
  if (!host::Check(released, "Release", &error)) {
    std::fprintf(stderr, "corvane-host: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

}  // namespace corvane
