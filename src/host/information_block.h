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

// Copies the path in `block` (at most 261 bytes, always terminated) into `destination`, reading each byte
// of the shared text once; false, with `destination` untouched, when there is no block.
bool ReadSourcePathFrom(const InformationBlock* block, char* destination);

class InformationInterface {
 public:
  InformationInterface() = default;
  // What is still held goes with the members.
  ~InformationInterface() = default;
  InformationInterface(const InformationInterface&) = delete;
  InformationInterface& operator=(const InformationInterface&) = delete;

  // The host's block and event.
  bool Open() { return OpenNamed(kInformationMappingName, kInformationEventName); }
  // The same under other names (a host of its own, a test that must not meet the machine's block).
  bool OpenNamed(const char* mappingName, const char* eventName);
  // Copies the host's current path (at most 261 bytes, always terminated) into `destination`.
  bool ReadSourcePath(char* destination) const { return ReadSourcePathFrom(block_, destination); }
  void Close();
  bool IsOpen() const { return block_ != nullptr; }
  // The block while open, for the host's side of a test to write into.
  InformationBlock* Block() const { return block_; }

 private:
  // Declared in the order they are opened, so that they are released in the reverse one.
  platform::ScopedMapping mapping_;
  platform::ScopedView view_;
  platform::ScopedEvent changeEvent_;
  InformationBlock* block_ = nullptr;
};

}  // namespace ww
