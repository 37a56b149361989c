// One record per stream the host has announced with Open, in announcement order; the head is the stream
// whose file is being written or about to be opened.
#pragma once

#include <cstdint>

namespace ww {

inline constexpr uint32_t kPathCapacity = 2048;

struct PendingStream {
  char sourcePath[kPathCapacity];
  uint32_t tag;
  uint32_t sampleRate;
  uint16_t channels;
  uint16_t bitsPerSample;
};
static_assert(sizeof(PendingStream) == 2060, "PendingStream record size");

class StreamQueue {
 public:
  StreamQueue() = default;
  ~StreamQueue();
  StreamQueue(const StreamQueue&) = delete;
  StreamQueue& operator=(const StreamQueue&) = delete;

  // Adds a copy at the tail, growing the storage by exactly 3 records when full. Returns false, with the
  // queue unchanged, when the storage cannot grow.
  bool Append(const PendingStream& stream);
  // Drops record 0. Only while Count() > 1.
  void RemoveHead();
  // Drops record `index` (below Count()), keeping the order of the rest: a cancelled Open takes back its
  // own record, whatever other threads have appended after it.
  void RemoveAt(uint32_t index);
  // Empties the queue and keeps its storage.
  void Clear();
  const PendingStream& Head() const { return storage_[0]; }
  // Record `index`, which must be below Count().
  const PendingStream& At(uint32_t index) const { return storage_[index]; }
  uint32_t Count() const { return count_; }
  uint32_t Capacity() const { return capacity_; }
  // Where the records are kept (null before the first Append): the same until the storage grows.
  const PendingStream* Storage() const { return storage_; }

 private:
  uint32_t count_ = 0;
  uint32_t capacity_ = 0;
  PendingStream* storage_ = nullptr;
};

}  // namespace ww
