// One loaded output plug-in and the one object that its export made, driven only through the raw slot
// table. Each call names its operation, so a failure tells the user exactly which call returned 1001.
#pragma once

#include <cstdint>
#include <string>

#include "hostlib/plugin_library.h"
#include "hostlib/raw_abi.h"

namespace host {

class RawPlugin {
 public:
  RawPlugin() = default;
  ~RawPlugin();
  RawPlugin(const RawPlugin&) = delete;
  RawPlugin& operator=(const RawPlugin&) = delete;

  // Loads the library and calls CreateOutputInterface. On failure `error` says what failed.
  bool Create(const std::string& libraryPath, std::string* error);

  const PluginLibrary& Library() const { return library_; }
  void* Object() const { return object_; }
  void* Slot(uint32_t index) const { return SlotOf(object_, index); }

  // The operations. Each returns the plug-in's status.
  int32_t Initialize(void* owner, void* dataSource);
  int32_t Shutdown();
  int32_t GetInfo(RawPluginInfo* info);
  int32_t GetConfigPage(RawConfigRequest* request);
  int32_t Open(uint32_t tag, uint32_t* rate, uint16_t* channels, uint16_t* bits);
  int32_t Close(bool immediate);
  // Close, given at most `timeoutMs` (0: no bound) to return. False when it did not: the call is left
  // running on a thread of its own, and the caller can only end the process.
  bool CloseWithin(bool immediate, int timeoutMs, int32_t* status);
  int32_t GetPosition(uint32_t* milliseconds);
  int32_t GetBytesWritten(uint32_t* bytes);
  int32_t IsActive(int32_t* active);
  // Release (slot 1); the object is gone afterwards, whatever it returns.
  int32_t Release();

  // Unloads the library (after Release).
  void Unload();

 private:
  PluginLibrary library_;
  void* object_ = nullptr;
};

// "NAME failed with status S".
std::string StatusText(const std::string& operation, int32_t status);
// StatusText for a status other than 0, and false; true for 0.
bool Check(int32_t status, const char* operation, std::string* error);

}  // namespace host
