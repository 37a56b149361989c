/*
 * Create loads the library and keeps the object its export makes; the operations then fetch a
 * function from that object's table by slot, cast it to the slot's signature and pass the object
 * first. They do not test for a missing object, so they may be called only between a successful
 * Create and Release. Release has to come before Unload, because the object's code lives in the
 * library.
 */
#include "hostlib/raw_plugin.h"

#include <chrono>
#include <future>
#include <memory>
#include <thread>

namespace host {

RawPlugin::~RawPlugin() {
  // A host that bails out half way still hands the object back before the library goes.
  if (object_ != nullptr) Release();
  // This works only after the Release above, since Unload does nothing while an object is held.
  Unload();
}

// Call this only while no object is held, because Load first unloads the library loaded before.
// After a failure past Load, the library stays loaded until Unload or the destructor.
bool RawPlugin::Create(const std::string& libraryPath, std::string* error) {
  if (!library_.Load(libraryPath, error)) return false;
  auto create = reinterpret_cast<CreateOutputInterfaceFn>(library_.Symbol("CreateOutputInterface"));
  if (create == nullptr) {
    *error = "the library " + libraryPath + " has no export CreateOutputInterface";
    return false;
  }
  void* object = nullptr;
  const int32_t status = create(&object);
  if (status != kOk) {
    *error = "CreateOutputInterface failed with status " + std::to_string(status);
    return false;
  }
  if (object == nullptr) {
    *error = "CreateOutputInterface returned status 0 but no object";
    return false;
  }
  object_ = object;
  return true;
}

int32_t RawPlugin::Initialize(void* owner, void* dataSource) {
  return reinterpret_cast<InitializeFn>(Slot(kSlotInitialize))(object_, owner, dataSource);
}

int32_t RawPlugin::Shutdown() { return reinterpret_cast<NoArgFn>(Slot(kSlotShutdown))(object_); }

int32_t RawPlugin::GetInfo(RawPluginInfo* info) {
  return reinterpret_cast<PointerArgFn>(Slot(kSlotGetInfo))(object_, info);
}

int32_t RawPlugin::GetConfigPage(RawConfigRequest* request) {
  return reinterpret_cast<PointerArgFn>(Slot(kSlotGetConfigPage))(object_, request);
}

int32_t RawPlugin::Open(uint32_t tag, uint32_t* rate, uint16_t* channels, uint16_t* bits) {
  return reinterpret_cast<OpenFn>(Slot(kSlotOpen))(object_, tag, rate, channels, bits);
}

int32_t RawPlugin::Close(bool immediate) {
  // The 8-bit flag travels in a 32-bit slot; only its low byte counts.
  return reinterpret_cast<ValueArgFn>(Slot(kSlotClose))(object_, immediate ? 1u : 0u);
}

// On a timeout `status` is left untouched, and this RawPlugin must stay alive because the running
// thread still uses it.
bool RawPlugin::CloseWithin(bool immediate, int timeoutMs, int32_t* status) {
  if (timeoutMs <= 0) {
    *status = Close(immediate);
    return true;
  }
  // The promise is shared with the thread, which may set its value after this call has timed out
  // and returned.
  auto result = std::make_shared<std::promise<int32_t>>();
  std::future<int32_t> done = result->get_future();
  std::thread([this, immediate, result] { result->set_value(Close(immediate)); }).detach();
  if (done.wait_for(std::chrono::milliseconds(timeoutMs)) != std::future_status::ready) return false;
  *status = done.get();
  return true;
}

int32_t RawPlugin::GetPosition(uint32_t* milliseconds) {
  return reinterpret_cast<PointerArgFn>(Slot(kSlotGetPosition))(object_, milliseconds);
}

int32_t RawPlugin::GetBytesWritten(uint32_t* bytes) {
  return reinterpret_cast<PointerArgFn>(Slot(kSlotGetBytesWritten))(object_, bytes);
}

int32_t RawPlugin::IsActive(int32_t* active) {
  return reinterpret_cast<PointerArgFn>(Slot(kSlotIsActive))(object_, active);
}

int32_t RawPlugin::Release() {
  if (object_ == nullptr) return kOk;
  void* object = object_;
  // Cleared before the call, so a second Release returns kOk without touching the object, even
  // when the first one reported a failure.
  object_ = nullptr;
  return reinterpret_cast<NoArgFn>(SlotOf(object, kSlotRelease))(object);
}

void RawPlugin::Unload() {
  if (object_ == nullptr) library_.Unload();
}

std::string StatusText(const std::string& operation, int32_t status) {
  return operation + " failed with status " + std::to_string(status);
}

bool Check(int32_t status, const char* operation, std::string* error) {
  if (status == kOk) return true;
  *error = StatusText(operation, status);
  return false;
}

}  // namespace host
