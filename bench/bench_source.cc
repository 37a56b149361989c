/*
 * Feeds audio to the plug-in from one of two sources: a ring of offers queued by the host thread,
 * or a file or memory window streamed on demand. The writer thread polls FillBuffer, which chooses
 * the source through streaming_ and returns 0 for a delivery or 1 when it has none. The ring and
 * the taken counters are shared under mutex_, and taken_ wakes the host's waits. Atomics let an
 * empty poll skip the lock.
 */
#include "bench_source.h"

#include <algorithm>
#include <cstring>

namespace bench {

BenchSource::BenchSource(size_t ringCapacity, size_t latencySlots)
    : ring_(ringCapacity), latencySlots_(latencySlots) {
  // Reserved up front so that recording a latency never reallocates on the writer thread.
  latencies_.reserve(latencySlots);
}

int32_t BenchSource::NegotiateBufferSize(uint32_t* byteCount) {
  if (negotiated_ != 0) *byteCount = negotiated_;
  // FillBuffer checks offers against this size and FillFromFile cuts its blocks by it, so it must
  // hold the final answer, whichever side chose it.
  blockSize_.store(*byteCount);
  return 0;
}

int32_t BenchSource::StreamChanged(uint32_t, uint32_t) {
  streamChanges_.fetch_add(1);
  return 0;
}

// The id keeps its low 24 bits and the index its low 8: stream 258, index 300 is stamped 2, 1, 0,
// 44. Blocks shorter than four bytes get only the part of the stamp that fits.
void BenchSource::FillPattern(uint8_t* out, uint32_t bytes, uint32_t streamId, uint32_t index) {
  for (uint32_t i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(i * 7 + 3);
  const uint8_t stamp[4] = {static_cast<uint8_t>(streamId), static_cast<uint8_t>(streamId >> 8),
                            static_cast<uint8_t>(streamId >> 16), static_cast<uint8_t>(index)};
  std::memcpy(out, stamp, bytes < 4 ? bytes : 4);
}

bool BenchSource::Post(const Offer& offer) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (count_ == ring_.size()) return false;
  // The free slot after the newest offer, wrapping: with 64 slots, head_ 62 and count_ 3 it is
  // slot 1.
  Slot& slot = ring_[(head_ + count_) % ring_.size()];
  slot.offer = offer;
  slot.readyNs = NowNs();
  ++count_;
  // Set under the lock, as FillBuffer clears it under the lock, so a new offer cannot be hidden by
  // a late clear.
  maybeReady_.store(true, std::memory_order_release);
  return true;
}

bool BenchSource::WaitTaken(uint64_t count, int timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  return taken_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return takenCount_ >= count; });
}

void BenchSource::StreamFile(std::FILE* file, uint64_t bytes, uint32_t streamId) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    file_ = file;
    fileLeft_ = bytes;
    fileStream_ = streamId;
  }
  // Stored last: the release pairs with FillBuffer's acquire, so the writer sees the fields above
  // once it sees the flag.
  streaming_.store(true, std::memory_order_release);
}

void BenchSource::StreamMemory(const uint8_t* window, uint64_t windowBytes, uint64_t bytes, uint32_t streamId) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    window_ = window;
    windowBytes_ = windowBytes;
    fileLeft_ = bytes;
    fileStream_ = streamId;
  }
  streaming_.store(true, std::memory_order_release);
}

size_t BenchSource::CopyFromWindow(void* data, uint32_t bytes) {
  uint8_t* out = static_cast<uint8_t*>(data);
  for (uint32_t left = bytes; left > 0;) {
    // streamed_ runs on across calls. With a 100-byte window and 90 streamed, a 30-byte request
    // copies 10 bytes from offset 90, then 20 from offset 0.
    const uint64_t at = streamed_ % windowBytes_;
    const uint32_t piece = static_cast<uint32_t>(std::min<uint64_t>(left, windowBytes_ - at));
    std::memcpy(out, window_ + at, piece);
    out += piece;
    left -= piece;
    streamed_ += piece;
  }
  return bytes;
}

bool BenchSource::WaitEndTaken(int timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  return taken_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return endTaken_; });
}

uint64_t BenchSource::Taken() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return takenCount_;
}

std::vector<int64_t> BenchSource::Latencies() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return latencies_;
}

int32_t BenchSource::FillFromFile(host::RawTransferBuffer* buffer) {
  if (fileLeft_ == 0) {
    buffer->size = 0;
    buffer->flags = host::kTransferEndOfData;
    // Later polls go back to the ring, so the end is delivered once.
    streaming_.store(false);
    std::lock_guard<std::mutex> lock(mutex_);
    endTaken_ = true;
    taken_.notify_all();
    return 0;
  }
  if (firstStreamedNs_.load(std::memory_order_relaxed) == 0) firstStreamedNs_.store(NowNs());
  const uint32_t block = blockSize_.load();
  // The last block may be short: 100000 bytes in blocks of 32768 make three full ones and one of
  // 1696.
  const uint32_t want = fileLeft_ < block ? static_cast<uint32_t>(fileLeft_) : block;
  void* data = host::LockBlock(buffer);
  if (data == nullptr) {
    usable_.store(false);
    return 1;
  }
  const size_t got = window_ != nullptr ? CopyFromWindow(data, want) : std::fread(data, 1, want, file_);
  buffer->size = static_cast<uint32_t>(got);
  buffer->streamId = fileStream_;
  buffer->flags = 0;
  host::UnlockBlock(buffer);
  if (got != want) {
    // A source that cannot read its own input ends the data instead of handing over a short block.
    streamFailed_.store(true);
    // With nothing left, the next call delivers the end of the data, which releases WaitEndTaken.
    fileLeft_ = 0;
    return 1;
  }
  fileLeft_ -= got;
  return 0;
}

int32_t BenchSource::FillBuffer(host::RawTransferBuffer* buffer) {
  fillCalls_.fetch_add(1, std::memory_order_relaxed);
  if (streaming_.load(std::memory_order_acquire)) return FillFromFile(buffer);
  if (!maybeReady_.load(std::memory_order_acquire)) return 1;

  // Read before locking, so the latency leaves out waiting for the mutex and filling the block.
  const int64_t takenNs = NowNs();
  std::lock_guard<std::mutex> lock(mutex_);
  if (count_ == 0) {
    maybeReady_.store(false, std::memory_order_relaxed);
    return 1;
  }
  const Slot slot = ring_[head_];
  head_ = (head_ + 1) % ring_.size();
  if (--count_ == 0) maybeReady_.store(false, std::memory_order_relaxed);

  const Offer& offer = slot.offer;
  if (offer.flags & host::kTransferEndOfData) {
    buffer->size = 0;
    buffer->flags = offer.flags;
    endTaken_ = true;
  } else {
    if (offer.streamId != lastStream_) {
      lastStream_ = offer.streamId;
      indexInStream_ = 0;
    }
    void* data = host::LockBlock(buffer);
    // The offer has already left the ring, so it is dropped without being counted as taken.
    if (data == nullptr || offer.bytes > blockSize_.load()) {
      usable_.store(false);
      if (data != nullptr) host::UnlockBlock(buffer);
      taken_.notify_all();
      return 1;
    }
    FillPattern(static_cast<uint8_t*>(data), offer.bytes, offer.streamId, indexInStream_++);
    buffer->size = offer.bytes;
    buffer->streamId = offer.streamId;
    buffer->flags = offer.flags;
    host::UnlockBlock(buffer);
  }
  if (latencies_.size() < latencySlots_) latencies_.push_back(takenNs - slot.readyNs);
  ++takenCount_;
  taken_.notify_all();
  return 0;
}

}  // namespace bench
