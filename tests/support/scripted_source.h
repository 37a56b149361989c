// A host's DataSource driven by a script: each FillBuffer call takes the next step. Thread-safe: the test's
// thread pushes steps while the writer thread pulls them.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

#include "host/data_source.h"

namespace ww::test {

struct Delivery {
  uint32_t streamId = 0;
  std::vector<uint8_t> bytes;  // copied to the start of the block
  uint32_t flags = 0;
  // When set, `size` reports this instead of bytes.size() (a host that claims more than it copied).
  bool overrideSize = false;
  uint32_t size = 0;
  // When not 0, the host first allocates the block anew with this many bytes (slot 1), and copies into
  // that block from then on.
  uint32_t allocate = 0;
};

class ScriptedSource : public DataSource {
 public:
  int32_t FillBuffer(TransferBuffer* buffer) override;
  int32_t NegotiateBufferSize(uint32_t* byteCount) override;
  int32_t StreamChanged(uint32_t previousStreamId, uint32_t newStreamId) override;

  // What NegotiateBufferSize stores (0 keeps the proposed value).
  void SetNegotiatedSize(uint32_t bytes);
  void Push(Delivery delivery);
  void PushAudio(uint32_t streamId, std::vector<uint8_t> bytes);
  void PushEndOfData();
  // Waits until every pushed step was taken, at most `timeoutMs`.
  bool WaitUntilDrained(int timeoutMs = 10000);
  // Waits until every pushed step was taken and a later FillBuffer call found nothing left: the writer has
  // then finished with every delivery (written it, switched files, shown its boxes). At most `timeoutMs`.
  bool WaitUntilIdle(int timeoutMs = 10000);

  uint32_t ProposedSize() const;  // what NegotiateBufferSize found on entry
  uint32_t NegotiateCalls() const;
  uint32_t FillCalls() const;  // every call, empty polls included
  std::vector<std::pair<uint32_t, uint32_t>> StreamChanges() const;
  // The `size` that each delivering FillBuffer call found on entry (what the previous delivery left).
  std::vector<uint32_t> SizesOnEntry() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable drained_;
  std::deque<Delivery> script_;
  uint32_t negotiated_ = 0;
  uint32_t proposed_ = 0;
  uint32_t allocated_ = 0;  // what the last re-allocation asked for; 0: the negotiated block
  uint32_t negotiateCalls_ = 0;
  uint32_t fillCalls_ = 0;
  bool idle_ = true;  // the last FillBuffer call found the script empty, and nothing was pushed since
  std::vector<std::pair<uint32_t, uint32_t>> changes_;
  std::vector<uint32_t> sizesOnEntry_;
};

// `count` bytes of a pattern that differs per stream and per position, so misplaced bytes show.
std::vector<uint8_t> PatternBytes(uint32_t streamId, uint32_t offset, uint32_t count);

}  // namespace ww::test
