#include "hostlib/plugin_library.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

#include <string>
#include <vector>

#if defined(_WIN32)
#include "hostlib/system_message.h"
#endif

namespace host {
namespace {

#if defined(_WIN32)
std::string ExecutablePath() {
  // The path may be longer than MAX_PATH; grow until it fits (the call cuts it and fills the buffer).
  std::vector<char> buffer(MAX_PATH);
  for (;;) {
    const DWORD length = ::GetModuleFileNameA(/*hModule=*/nullptr, /*lpFilename=*/buffer.data(),
                                              /*nSize=*/static_cast<DWORD>(buffer.size()));
    if (length == 0) return std::string();
    if (length < buffer.size()) return std::string(buffer.data(), length);
    buffer.resize(buffer.size() * 2);
  }
}

constexpr char kSeparators[] = "\\/";
constexpr char kPluginFile[] = "WaveWriter.dll";
#else
std::string ExecutablePath() {
  std::vector<char> buffer(4096);
  for (;;) {
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return std::string();
    if (static_cast<size_t>(length) < buffer.size()) return std::string(buffer.data(), length);
    buffer.resize(buffer.size() * 2);
  }
}

constexpr char kSeparators[] = "/";
constexpr char kPluginFile[] = "WaveWriter.so";
#endif

}  // namespace

PluginLibrary::~PluginLibrary() { Unload(); }

bool PluginLibrary::Load(const std::string& path, std::string* error) {
  Unload();
#if defined(_WIN32)
  HMODULE module = ::LoadLibraryA(/*lpLibFileName=*/path.c_str());
  if (module == nullptr) {
    const DWORD code = ::GetLastError();
    if (error != nullptr) *error = "cannot load " + path + ": " + SystemMessage(code, path);
    return false;
  }
  handle_ = module;
#else
  void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    const char* reason = ::dlerror();
    if (error != nullptr) *error = "cannot load " + path + ": " + (reason != nullptr ? reason : "unknown error");
    return false;
  }
  handle_ = module;
#endif
  return true;
}

void* PluginLibrary::Symbol(const char* name) const {
  if (handle_ == nullptr) return nullptr;
#if defined(_WIN32)
  return reinterpret_cast<void*>(::GetProcAddress(/*hModule=*/static_cast<HMODULE>(handle_), /*lpProcName=*/name));
#else
  return ::dlsym(handle_, name);
#endif
}

void PluginLibrary::Unload() {
  if (handle_ == nullptr) return;
#if defined(_WIN32)
  ::FreeLibrary(static_cast<HMODULE>(handle_));
#else
  ::dlclose(handle_);
#endif
  handle_ = nullptr;
}

std::string DefaultPluginPath() {
  const std::string executable = ExecutablePath();
  const size_t cut = executable.find_last_of(kSeparators);
  // Without a folder of our own, the name alone leaves the search to the system's loader.
  if (cut == std::string::npos) return kPluginFile;
  return executable.substr(0, cut + 1) + kPluginFile;
}

}  // namespace host
