// A host's DataSource for measuring the plug-in: it knows to the nanosecond when a delivery became ready
// and when the plug-in's FillBuffer call took it, and it costs next to nothing per call, so what is measured
// is the plug-in's polling and writing, not this host. Laid out as the player lays out its source
// (hostlib/data_source_object.h).
//
// Deliveries are offered by the host's thread into a small ring (no allocation after construction) and taken
// by the writer thread; alternatively the source streams the audio of a file as fast as it is asked for it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <vector>

#include "hostlib/data_source_object.h"
#include "hostlib/raw_abi.h"

namespace bench {

using Clock = std::chrono::steady_clock;

// Nanoseconds on the steady clock.
inline int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

struct Offer {
  uint32_t streamId = 0;
  uint32_t bytes = 0;  // filled with the pattern of `streamId`
  uint32_t flags = 0;  // kTransferEndOfData for the end of the data
};

class BenchSource {
 public:
  // `ringCapacity` offers may wait at once; `latencySlots` pick-up times are kept (the rest are counted).
  BenchSource(size_t ringCapacity, size_t latencySlots);
  BenchSource(const BenchSource&) = delete;
  BenchSource& operator=(const BenchSource&) = delete;

  void* Object() { return object_.Raw(); }
  // What NegotiateBufferSize answers (0 keeps the plug-in's proposal). Before Open.
  void SetNegotiatedSize(uint32_t bytes) { negotiated_ = bytes; }

  // Host thread. Makes `offer` ready now; false when the ring is full.
  bool Post(const Offer& offer);
  // Waits until `count` offers in all have been taken, at most `timeoutMs`.
  bool WaitTaken(uint64_t count, int timeoutMs);
  // Streams the audio of `file` (positioned at its data) as `bytes` bytes of `streamId`, as fast as the
  // plug-in asks, then the end of the data. The source owns nothing of `file`.
  void StreamFile(std::FILE* file, uint64_t bytes, uint32_t streamId);
  // The same from memory: `bytes` bytes copied from `window` (`windowBytes` long, read round and round), so
  // that nothing but the copy into the plug-in's block stands between a delivery and the next.
  void StreamMemory(const uint8_t* window, uint64_t windowBytes, uint64_t bytes, uint32_t streamId);
  // Waits until the end of the data has been taken, at most `timeoutMs`.
  bool WaitEndTaken(int timeoutMs);

  // When the first block of a streamed file was handed over (steady clock, ns; 0 before).
  int64_t FirstStreamedNs() const { return firstStreamedNs_.load(); }
  uint64_t FillCalls() const { return fillCalls_.load(std::memory_order_relaxed); }
  uint64_t Taken() const;
  uint64_t StreamChanges() const { return streamChanges_.load(); }
  uint32_t BlockSize() const { return blockSize_.load(); }
  // False once a delivery found a block it could not lock or that was too small for the offer.
  bool BufferUsable() const { return usable_.load(); }
  bool StreamFailed() const { return streamFailed_.load(); }
  // Ready-to-taken times in nanoseconds, in the order taken (at most `latencySlots`).
  std::vector<int64_t> Latencies() const;

  // The first four bytes of each delivery carry its stream id and its index within the stream, so a
  // misplaced or lost block shows in the recorded file; the rest is a fixed pattern.
  static void FillPattern(uint8_t* out, uint32_t bytes, uint32_t streamId, uint32_t index);

 private:
  struct Slot {
    Offer offer;
    int64_t readyNs = 0;
  };
  friend class host::DataSourceObject<BenchSource>;
  int32_t FillBuffer(host::RawTransferBuffer* buffer);
  int32_t NegotiateBufferSize(uint32_t* byteCount);
  int32_t StreamChanged(uint32_t previous, uint32_t next);
  int32_t FillFromFile(host::RawTransferBuffer* buffer);
  size_t CopyFromWindow(void* data, uint32_t bytes);

  host::DataSourceObject<BenchSource> object_{this};
  std::atomic<uint64_t> fillCalls_{0};
  std::atomic<uint64_t> streamChanges_{0};
  std::atomic<uint32_t> blockSize_{0};
  uint32_t negotiated_ = 0;
  std::atomic<bool> usable_{true};
  std::atomic<bool> streamFailed_{false};
  // Set when the ring may hold something, so an empty poll costs one load and no lock.
  std::atomic<bool> maybeReady_{false};
  std::atomic<bool> streaming_{false};
  std::atomic<int64_t> firstStreamedNs_{0};

  mutable std::mutex mutex_;
  std::condition_variable taken_;
  std::vector<Slot> ring_;
  size_t head_ = 0, count_ = 0;
  uint64_t takenCount_ = 0;
  uint32_t indexInStream_ = 0;
  uint32_t lastStream_ = 0;
  std::vector<int64_t> latencies_;
  size_t latencySlots_;
  bool endTaken_ = false;

  // Streaming, writer thread only once started.
  std::FILE* file_ = nullptr;
  const uint8_t* window_ = nullptr;
  uint64_t windowBytes_ = 0;
  uint64_t streamed_ = 0;
  uint64_t fileLeft_ = 0;
  uint32_t fileStream_ = 0;
};

}  // namespace bench
