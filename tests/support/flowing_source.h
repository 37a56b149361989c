// A host whose next block is always ready, as one feeding a recording faster than the disk takes it: every
// FillBuffer call delivers the next 64 bytes of stream 1 (PatternBytes, so a lost or repeated block shows),
// until `blocks` deliveries or EndData(); then each call hands over the end of the data.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "host/data_source.h"

namespace ww::test {

class FlowingSource : public DataSource {
 public:
  static constexpr uint32_t kBlockBytes = 64;

  // `onCall` runs on the caller's (the writer's) thread at the start of every call, with its number from 1.
  FlowingSource(uint32_t blocks, std::function<void(uint32_t)> onCall);

  int32_t FillBuffer(TransferBuffer* buffer) override;
  int32_t NegotiateBufferSize(uint32_t* byteCount) override;
  int32_t StreamChanged(uint32_t previousStreamId, uint32_t newStreamId) override;

  // From the next call on (from this one, when called in `onCall`), the end of the data is handed over.
  void EndData() { ending_.store(true); }
  uint32_t Calls() const { return calls_.load(); }
  uint32_t Delivered() const { return delivered_.load(); }

 private:
  uint32_t blocks_;
  std::function<void(uint32_t)> onCall_;
  std::atomic<bool> ending_{false};
  std::atomic<uint32_t> calls_{0};
  std::atomic<uint32_t> delivered_{0};
};

}  // namespace ww::test
