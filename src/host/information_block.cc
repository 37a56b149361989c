#include "host/information_block.h"

#include "host/ansi_text.h"

namespace ww {

bool InformationInterface::Open() {
  // A second Initialize without Shutdown would otherwise leak the handles of the first.
  if (mapping != nullptr || view != nullptr || changeEvent != nullptr) Close();
  block = nullptr;

  platform::Platform& system = platform::Current();
  mapping = system.CreateNamedMapping(kInformationMappingName, kInformationBlockSize);
  if (mapping == nullptr) return false;
  view = system.MapView(mapping);
  if (view == nullptr) {
    system.CloseMapping(mapping);
    mapping = nullptr;
    return false;
  }
  // The plug-in never waits on the event nor signals it; it only holds it while the block is open, so a
  // failure to get it changes nothing.
  changeEvent = system.CreateNamedEvent(kInformationEventName);

  block = static_cast<InformationBlock*>(view);
  const uint32_t size = kInformationDeclaredSize;
  block->declaredSize[0] = static_cast<uint8_t>(size);
  block->declaredSize[1] = static_cast<uint8_t>(size >> 8);
  block->declaredSize[2] = static_cast<uint8_t>(size >> 16);
  block->declaredSize[3] = static_cast<uint8_t>(size >> 24);
  return true;
}

bool InformationInterface::ReadSourcePath(char* destination) const {
  if (block == nullptr) return false;
  // The host may be rewriting the text while we copy it: read each byte once and stop at the first zero,
  // never past the block's end.
  const volatile char* shared = block->currentPath;
  for (uint32_t i = 0; i < kCurrentPathSize; ++i) {
    const char c = shared[i];
    destination[i] = c;
    if (c == '\0') return true;
  }
  // No terminator: the first 260 bytes, or 259 when the last of them would be half a character (the byte
  // after it, copied above, tells).
  destination[text::CutLength(destination, kCurrentPathSize, kCurrentPathSize - 1)] = '\0';
  return true;
}

bool InformationInterface::Close() {
  platform::Platform& system = platform::Current();
  if (changeEvent != nullptr) system.CloseEvent(changeEvent);
  if (view != nullptr) system.UnmapView(view);
  if (mapping != nullptr) system.CloseMapping(mapping);
  changeEvent = nullptr;
  view = nullptr;
  mapping = nullptr;
  block = nullptr;
  return true;
}

}  // namespace ww
