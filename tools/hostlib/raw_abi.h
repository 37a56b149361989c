// The plug-in's binary interface as a host sees it: an object whose first field points at a table of
// function pointers, called by slot index with the 32-bit Windows member convention (object in ECX,
// arguments on the stack, callee pops). Nothing here comes from the plug-in's own C++ declarations.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32) && defined(__i386__)
#define HOST_THISCALL __attribute__((thiscall))
#else
#define HOST_THISCALL  // 64-bit targets have one member convention: the object is the first argument.
#endif

namespace host {

inline constexpr int32_t kOk = 0;
inline constexpr int32_t kFailed = 1001;

// OutputInterface slots.
enum Slot : uint32_t {
  kSlotDestructor = 0,
  kSlotRelease,
  kSlotInitialize,
  kSlotShutdown,
  kSlotGetInfo,
  kSlotGetConfigPage,
  kSlotOpen,
  kSlotClose,
  kSlotPause,
  kSlotResume,
  kSlotNoOperation,
  kSlotGetPosition,
  kSlotGetBytesWritten,
  kSlotAcceptValue,
  kSlotQueryValue,
  kSlotIsActive,
  kSlotCount
};

using CreateOutputInterfaceFn = int32_t (*)(void** out);  // plain C convention

using DeletingDestructorFn = void*(HOST_THISCALL*)(void* self, uint32_t flags);
using NoArgFn = int32_t(HOST_THISCALL*)(void* self);
using InitializeFn = int32_t(HOST_THISCALL*)(void* self, void* owner, void* dataSource);
using PointerArgFn = int32_t(HOST_THISCALL*)(void* self, void* argument);
using OpenFn = int32_t(HOST_THISCALL*)(void* self, uint32_t tag, uint32_t* rate, uint16_t* channels,
                                       uint16_t* bits);
using ValueArgFn = int32_t(HOST_THISCALL*)(void* self, uint32_t value);

// Reads slot `slot` of the table of `object`.
inline void* SlotOf(void* object, uint32_t slot) { return (*static_cast<void***>(object))[slot]; }

// The PluginInfo record as the host reads it.
struct RawPluginInfo {
  const char* name;
  const char* copyright;
  uint8_t id[16];
  int32_t trailer;
};

// The TransferBuffer as the host sees it: table, then fields.
struct RawTransferBuffer {
  void** table;
  void* lockedData;
  void* memory;
  uint32_t flags;
  uint32_t hostField;
  uint32_t streamId;
  uint32_t size;
};
inline constexpr uint32_t kTransferEndOfData = 4;
// TransferBuffer slots.
enum TransferSlot : uint32_t {
  kTransferRelease = 0,
  kTransferAllocate,
  kTransferGetSize,
  kTransferLock,
  kTransferUnlock,
  kTransferSlotCount
};
using TransferLockFn = void*(HOST_THISCALL*)(void* self);
using TransferUnlockFn = int32_t(HOST_THISCALL*)(void* self);
using TransferGetSizeFn = uint32_t(HOST_THISCALL*)(void* self, uint32_t* out);

// The host reaches the plug-in's block only through the buffer's own Lock and Unlock slots.
inline void* LockBlock(RawTransferBuffer* buffer) {
  return reinterpret_cast<TransferLockFn>(buffer->table[kTransferLock])(buffer);
}
inline int32_t UnlockBlock(RawTransferBuffer* buffer) {
  return reinterpret_cast<TransferUnlockFn>(buffer->table[kTransferUnlock])(buffer);
}

// DataSource slots: the table of the object the host hands to Initialize (data_source_object.h).
enum DataSourceSlot : uint32_t {
  kSourceFillBuffer = 0,
  kSourceNegotiateBufferSize,
  kSourceStreamChanged,
  kSourceSlotCount
};

// Settings page records and callbacks (plain C convention).
using ServiceFn = int32_t (*)(uintptr_t context, uint32_t code, uint32_t id, uintptr_t value);
using PageCallbackFn = int32_t (*)(uintptr_t context, uint32_t event, uintptr_t param, uint32_t reserved,
                                   ServiceFn service);
struct RawConfigControl {
  int32_t hostValueA;
  int32_t hostValueB;
  uint32_t left, top, width, height;
  const char* text;
  uint32_t zero1;
  uint32_t kind;
  uint32_t zero2;
  uint32_t id;
};
struct RawConfigPage {
  RawConfigControl* controls;
  uint32_t controlCount;
  PageCallbackFn callback;
};
struct RawConfigRequest {
  uint32_t hostField;
  RawConfigPage* page;
  void* ownerWindow;
};

#if defined(__i386__)
// On the 32-bit build these are the player's own layouts, byte for byte.
static_assert(sizeof(RawPluginInfo) == 28, "PluginInfo is 28 bytes");
static_assert(offsetof(RawPluginInfo, id) == 8 && offsetof(RawPluginInfo, trailer) == 24, "PluginInfo offsets");
static_assert(offsetof(RawTransferBuffer, flags) == 12 && offsetof(RawTransferBuffer, streamId) == 20 &&
                  offsetof(RawTransferBuffer, size) == 24,
              "TransferBuffer offsets");
static_assert(sizeof(RawConfigControl) == 44, "ConfigControl is 44 bytes");
static_assert(offsetof(RawConfigControl, text) == 24 && offsetof(RawConfigControl, kind) == 32 &&
                  offsetof(RawConfigControl, id) == 40,
              "ConfigControl offsets");
static_assert(sizeof(RawConfigPage) == 12 && sizeof(RawConfigRequest) == 12, "ConfigPage and ConfigRequest");
#endif

// Page events and the service code the plug-in uses to set a control's text.
inline constexpr uint32_t kPageEventCommand = 0x100;
inline constexpr uint32_t kPageEventOpened = 0x103;
inline constexpr uint32_t kPageEventClosing = 0x104;
inline constexpr uint32_t kServiceSetControlText = 0x1010e;
inline constexpr uint32_t kControlStaticText = 0x1003;
inline constexpr uint32_t kControlField = 0x1007;

}  // namespace host
