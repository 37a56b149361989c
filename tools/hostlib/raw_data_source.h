// A host's DataSource (data_source_object.h) that hands out scripted deliveries and writes them into the
// plug-in's TransferBuffer only through that buffer's own raw slots. Thread-safe: the host's thread pushes
// while the writer thread pulls.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

#include "hostlib/data_source_object.h"
#include "hostlib/raw_abi.h"

namespace host {

struct RawDelivery {
  uint32_t streamId = 0;
  std::vector<uint8_t> bytes;
  uint32_t flags = 0;
};

class RawDataSource {
 public:
  RawDataSource() = default;
  RawDataSource(const RawDataSource&) = delete;
  RawDataSource& operator=(const RawDataSource&) = delete;

  // What the host passes to Initialize.
  void* Object() { return object_.Raw(); }

  // What NegotiateBufferSize stores (0 keeps the proposed value).
  void SetNegotiatedSize(uint32_t bytes);
  void Push(RawDelivery delivery);
  void PushAudio(uint32_t streamId, std::vector<uint8_t> bytes);
  void PushEndOfData();
  // Waits until every pushed delivery was taken, at most `timeoutMs`.
  bool WaitUntilDrained(int timeoutMs = 10000);
  // Waits until every pushed delivery was taken and the plug-in has asked for more since: by then it has
  // done with the last one (written it), at most `timeoutMs`.
  bool WaitUntilIdle(int timeoutMs = 10000);
  // Waits until FillBuffer has gone `quietMs` without being called (a paused writer), at most `timeoutMs`.
  bool WaitUntilQuiet(int quietMs, int timeoutMs = 10000);

  uint32_t ProposedSize() const;
  uint32_t FillCalls() const;
  uint32_t Delivered() const;
  std::vector<std::pair<uint32_t, uint32_t>> StreamChanges() const;
  // False once a delivery found a block it could not lock, or one too small for the bytes.
  bool BufferUsable() const;

 private:
  friend class DataSourceObject<RawDataSource>;
  int32_t FillBuffer(RawTransferBuffer* buffer);
  int32_t NegotiateBufferSize(uint32_t* byteCount);
  int32_t StreamChanged(uint32_t previousStreamId, uint32_t newStreamId);

  DataSourceObject<RawDataSource> object_{this};
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<RawDelivery> script_;
  uint32_t negotiated_ = 0;
  uint32_t proposed_ = 0;
  uint32_t allocated_ = 0;
  uint32_t fillCalls_ = 0;
  uint32_t delivered_ = 0;
  bool bufferUsable_ = true;
  bool askedSinceDrained_ = false;  // a FillBuffer call found nothing to deliver since the last delivery
  std::vector<std::pair<uint32_t, uint32_t>> changes_;
};

}  // namespace host
