/*
 * Plays the host's side of the data pull from a queue of steps. The test queues steps with Push
 * and its two shorthands; each FillBuffer call takes one from the front and shapes the buffer from
 * it, or reports an empty script. Calls, sizes and stream changes are recorded on the way for the
 * test to read back. One mutex guards this state, and one condition variable serves both waits.
 */
#include "support/scripted_source.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "engine/transfer_buffer.h"

namespace ww::test {

int32_t ScriptedSource::FillBuffer(TransferBuffer* buffer) {
  std::unique_lock<std::mutex> guard(mutex_);
  ++fillCalls_;
  if (script_.empty()) {
    // An empty poll leaves the buffer untouched. It is the only place that sets idle_, so it must
    // wake WaitUntilIdle.
    idle_ = true;
    drained_.notify_all();
    return 1;
  }
  Delivery delivery = std::move(script_.front());
  script_.pop_front();
  // Read before the step changes anything, since size is overwritten further down.
  sizesOnEntry_.push_back(buffer->size);
  if (delivery.allocate != 0) {
    buffer->Allocate(delivery.allocate);
    allocated_ = delivery.allocate;
  }
  // Like a real host, never copy past the block as it was last allocated.
  const uint32_t block = allocated_ != 0 ? allocated_ : negotiated_ != 0 ? negotiated_ : proposed_;
  // With 100 bytes for a block of 64, 64 are copied, yet size still reports 100 unless the step
  // overrides it. A block of 0 copies nothing and skips the lock.
  const size_t copied = std::min<size_t>(delivery.bytes.size(), block);
  if (copied != 0) {
    void* memory = buffer->Lock();
    if (memory != nullptr) std::memcpy(memory, delivery.bytes.data(), copied);
    buffer->Unlock();
  }
  buffer->size = delivery.overrideSize ? delivery.size : static_cast<uint32_t>(delivery.bytes.size());
  buffer->streamId = delivery.streamId;
  buffer->flags = delivery.flags;
  // Taking the last step satisfies WaitUntilDrained only; idle_ is still false until the next call
  // finds nothing.
  if (script_.empty()) drained_.notify_all();
  return 0;
}

int32_t ScriptedSource::NegotiateBufferSize(uint32_t* byteCount) {
  std::lock_guard<std::mutex> guard(mutex_);
  ++negotiateCalls_;
  proposed_ = *byteCount;
  if (negotiated_ != 0) *byteCount = negotiated_;
  return 0;
}

int32_t ScriptedSource::StreamChanged(uint32_t previousStreamId, uint32_t newStreamId) {
  std::lock_guard<std::mutex> guard(mutex_);
  changes_.emplace_back(previousStreamId, newStreamId);
  return 0;
}

void ScriptedSource::SetNegotiatedSize(uint32_t bytes) {
  std::lock_guard<std::mutex> guard(mutex_);
  negotiated_ = bytes;
}

void ScriptedSource::Push(Delivery delivery) {
  std::lock_guard<std::mutex> guard(mutex_);
  script_.push_back(std::move(delivery));
  // Cleared under the same lock as the push, so a WaitUntilIdle that follows cannot succeed on an
  // earlier empty poll.
  idle_ = false;
}

void ScriptedSource::PushAudio(uint32_t streamId, std::vector<uint8_t> bytes) {
  Delivery delivery;
  delivery.streamId = streamId;
  delivery.bytes = std::move(bytes);
  // Push takes the mutex itself and the mutex is not recursive, so the shorthands must not hold it
  // here.
  Push(std::move(delivery));
}

void ScriptedSource::PushEndOfData() {
  Delivery delivery;
  delivery.flags = kEndOfDataFlag;
  Push(std::move(delivery));
}

bool ScriptedSource::WaitUntilDrained(int timeoutMs) {
  std::unique_lock<std::mutex> guard(mutex_);
  // The predicate is tested before sleeping, so an empty script returns true at once; after a
  // timeout the result is its final value.
  return drained_.wait_for(guard, std::chrono::milliseconds(timeoutMs), [this] { return script_.empty(); });
}

bool ScriptedSource::WaitUntilIdle(int timeoutMs) {
  std::unique_lock<std::mutex> guard(mutex_);
  return drained_.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                           [this] { return script_.empty() && idle_; });
}

uint32_t ScriptedSource::ProposedSize() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return proposed_;
}

uint32_t ScriptedSource::NegotiateCalls() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return negotiateCalls_;
}

uint32_t ScriptedSource::FillCalls() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return fillCalls_;
}

std::vector<std::pair<uint32_t, uint32_t>> ScriptedSource::StreamChanges() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return changes_;
}

std::vector<uint32_t> ScriptedSource::SizesOnEntry() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return sizesOnEntry_;
}

std::vector<uint8_t> PatternBytes(uint32_t streamId, uint32_t offset, uint32_t count) {
  std::vector<uint8_t> bytes(count);
  // Only offset + i counts, so a run can be checked in pieces: offset 10, count 5 gives bytes 10
  // to 14 of the run from 0.
  for (uint32_t i = 0; i < count; ++i) {
    // A small integer hash of (stream, position): neighbouring bytes and streams differ.
    uint32_t x = (streamId * 0x9E3779B1u) ^ ((offset + i) * 0x85EBCA6Bu);
    x ^= x >> 15;
    x *= 0x2C1B3C6Du;
    x ^= x >> 12;
    bytes[i] = static_cast<uint8_t>(x);
  }
  return bytes;
}

}  // namespace ww::test
