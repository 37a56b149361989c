/*
 * Serves pattern data in fixed-size blocks, using the number already delivered as the read
 * position, then answers with empty end-of-data buffers.
 */
#include "support/flowing_source.h"

#include <cstring>
#include <utility>
#include <vector>

#include "engine/transfer_buffer.h"
#include "support/scripted_source.h"

namespace ww::test {

FlowingSource::FlowingSource(uint32_t blocks, std::function<void(uint32_t)> onCall)
    : blocks_(blocks), onCall_(std::move(onCall)) {}

int32_t FlowingSource::FillBuffer(TransferBuffer* buffer) {
  onCall_(++calls_);
  const uint32_t delivered = delivered_.load();
  if (ending_.load() || delivered == blocks_) {
    buffer->size = 0;
    buffer->flags = kEndOfDataFlag;
    return 0;
  }
  // The third block, with `delivered` at 2, starts at byte 128.
  const std::vector<uint8_t> bytes = PatternBytes(1, delivered * kBlockBytes, kBlockBytes);
  void* data = buffer->Lock();
  if (data != nullptr) std::memcpy(data, bytes.data(), bytes.size());
  buffer->Unlock();
  buffer->size = kBlockBytes;
  buffer->streamId = 1;
  buffer->flags = 0;
  // Load and store are separate steps, so FillBuffer calls must not overlap.
  delivered_.store(delivered + 1);
  return 0;
}

int32_t FlowingSource::NegotiateBufferSize(uint32_t*) { return 0; }

int32_t FlowingSource::StreamChanged(uint32_t, uint32_t) { return 0; }

}  // namespace ww::test
