// The host's shared information block and the plug-in's link to it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/scoped_handle.h"

namespace ww {

inline constexpr const char* kInformationMappingName = "CorvaneInformation";
inline constexpr const char* kInformationEventName = "CorvaneInformationEvent";
inline constexpr uint32_t kInformationBlockSize = 1317;
inline constexpr uint32_t kInformationDeclaredSize = 1316;
inline constexpr uint32_t kCurrentPathOffset = 1056;
inline constexpr uint32_t kCurrentPathSize = 261;

// 1317 bytes of shared memory. Only `declaredSize` (offset 0) and `currentPath` (offset 1056) are ours.
struct InformationBlock {
  uint8_t declaredSize[4];
  uint8_t hostFields[1052];
  char currentPath[kCurrentPathSize];
};
static_assert(sizeof(InformationBlock) == kInformationBlockSize, "InformationBlock is shared in place");
static_assert(offsetof(InformationBlock, currentPath) == kCurrentPathOffset, "currentPath offset");

class InformationInterface {
 public:
  InformationInterface() = default;
  // Shutdown, or the owner's destruction, calls Close(); what is still held then goes with the members.
  virtual ~InformationInterface() = default;
  InformationInterface(const InformationInterface&) = delete;
  InformationInterface& operator=(const InformationInterface&) = delete;

  bool Open();
  // Copies the host's current path (at most 261 bytes, always terminated) into `destination`.
  bool ReadSourcePath(char* destination) const;
  bool Close();
  bool IsOpen() const { return block != nullptr; }

  // Declared in the order they are opened, so that they are released in the reverse one.
  platform::ScopedMapping mapping;
  platform::ScopedView view;
  platform::ScopedEvent changeEvent;
  InformationBlock* block = nullptr;
};

}  // namespace ww
