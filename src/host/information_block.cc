#include "host/information_block.h"

#include "host/ansi_text.h"

namespace ww {

bool InformationInterface::OpenNamed(const char* mappingName, const char* eventName) {
  // A second Initialize without Shutdown: the first block goes first, so a refused open holds nothing.
  Close();

  platform::Platform& system = platform::Current();
  mapping_.Reset(system.CreateNamedMapping(mappingName, kInformationBlockSize), system);
  if (!mapping_.IsSet()) return false;
  view_.Reset(system.MapView(mapping_.Get()), system);
  if (!view_.IsSet()) {
    mapping_.Reset();
    return false;
  }
  // The plug-in never waits on the event nor signals it; it only holds it while the block is open, so a
  // failure to get it changes nothing.
  changeEvent_.Reset(system.CreateNamedEvent(eventName), system);

  block_ = static_cast<InformationBlock*>(view_.Get());
  const uint32_t size = kInformationDeclaredSize;
  block_->declaredSize[0] = static_cast<uint8_t>(size);
  block_->declaredSize[1] = static_cast<uint8_t>(size >> 8);
  block_->declaredSize[2] = static_cast<uint8_t>(size >> 16);
  block_->declaredSize[3] = static_cast<uint8_t>(size >> 24);
  return true;
}

bool ReadSourcePathFrom(const InformationBlock* block, char* destination) {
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

void InformationInterface::Close() {
  block_ = nullptr;
  changeEvent_.Reset();
  view_.Reset();
  mapping_.Reset();
}

}  // namespace ww
