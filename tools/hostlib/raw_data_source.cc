/*
 * Pushed deliveries queue in script_, and FillBuffer calls take them from the front, one per call,
 * copying their bytes into the caller's block up to the size NegotiateBufferSize last settled. One
 * mutex guards the queue, counters and results, and changed_ wakes the waiting methods when a fill
 * call arrives or a delivery completes. Negotiation has to precede audio: the capacity starts at
 * 0, so a non-empty delivery would count as unusable.
 */
#include "hostlib/raw_data_source.h"

#include <chrono>
#include <cstring>

namespace host {

void RawDataSource::SetNegotiatedSize(uint32_t bytes) {
  std::lock_guard<std::mutex> guard(mutex_);
  negotiated_ = bytes;
}

void RawDataSource::Push(RawDelivery delivery) {
  std::lock_guard<std::mutex> guard(mutex_);
  script_.push_back(std::move(delivery));
}

void RawDataSource::PushAudio(uint32_t streamId, std::vector<uint8_t> bytes) {
  RawDelivery delivery;
  delivery.streamId = streamId;
  delivery.bytes = std::move(bytes);
  Push(std::move(delivery));
}

void RawDataSource::PushEndOfData() {
  RawDelivery delivery;
  delivery.flags = kTransferEndOfData;
  Push(std::move(delivery));
}

bool RawDataSource::WaitUntilDrained(int timeoutMs) {
  std::unique_lock<std::mutex> guard(mutex_);
  return changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs), [this] { return script_.empty(); });
}

bool RawDataSource::WaitUntilIdle(int timeoutMs) {
  std::unique_lock<std::mutex> guard(mutex_);
  return changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                           [this] { return script_.empty() && askedSinceDrained_; });
}

// Each new call restarts the quiet span: with quietMs 200 and calls at 0 and 150 ms, this returns
// true at about 350 ms.
bool RawDataSource::WaitUntilQuiet(int quietMs, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::unique_lock<std::mutex> guard(mutex_);
  for (;;) {
    const uint32_t before = fillCalls_;
    changed_.wait_for(guard, std::chrono::milliseconds(quietMs), [&] { return fillCalls_ != before; });
    if (fillCalls_ == before) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
  }
}

uint32_t RawDataSource::ProposedSize() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return proposed_;
}

uint32_t RawDataSource::FillCalls() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return fillCalls_;
}

uint32_t RawDataSource::Delivered() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return delivered_;
}

std::vector<std::pair<uint32_t, uint32_t>> RawDataSource::StreamChanges() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return changes_;
}

bool RawDataSource::BufferUsable() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return bufferUsable_;
}

int32_t RawDataSource::FillBuffer(RawTransferBuffer* raw) {
  RawDelivery delivery;
  uint32_t capacity = 0;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    ++fillCalls_;
    changed_.notify_all();
    if (script_.empty()) {
      askedSinceDrained_ = true;
      return 1;  // nothing ready yet
    }
    // The emptied entry stays queued until the copy is done, so WaitUntilDrained cannot return
    // while the block is still being written. The mutex is released meanwhile, so Push need not
    // wait for the plug-in's Lock.
    delivery = std::move(script_.front());
    capacity = allocated_;
  }

  bool usable = true;
  if (!delivery.bytes.empty()) {
    void* data = LockBlock(raw);
    if (data == nullptr || delivery.bytes.size() > capacity) {
      usable = false;
    } else {
      std::memcpy(data, delivery.bytes.data(), delivery.bytes.size());
    }
    if (data != nullptr) UnlockBlock(raw);
  }
  raw->streamId = delivery.streamId;
  raw->flags = delivery.flags;
  // An unusable delivery still leaves the queue and is counted, but with size 0.
  raw->size = usable ? static_cast<uint32_t>(delivery.bytes.size()) : 0;

  std::lock_guard<std::mutex> guard(mutex_);
  if (!usable) bufferUsable_ = false;
  script_.pop_front();
  // WaitUntilIdle needs a call made after this delivery, so an earlier empty-handed one no longer
  // counts.
  askedSinceDrained_ = false;
  ++delivered_;
  changed_.notify_all();
  return 0;
}

// A proposal of 4096 with 1024 set here becomes 1024, which is also FillBuffer's limit; with 0
// set, 4096 stands.
int32_t RawDataSource::NegotiateBufferSize(uint32_t* byteCount) {
  std::lock_guard<std::mutex> guard(mutex_);
  proposed_ = *byteCount;
  if (negotiated_ != 0) *byteCount = negotiated_;
  allocated_ = *byteCount;
  return 0;
}

int32_t RawDataSource::StreamChanged(uint32_t previousStreamId, uint32_t newStreamId) {
  std::lock_guard<std::mutex> guard(mutex_);
  changes_.emplace_back(previousStreamId, newStreamId);
  return 0;
}

}  // namespace host
