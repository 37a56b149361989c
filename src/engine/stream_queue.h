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
  virtual ~StreamQueue();
  StreamQueue(const StreamQueue&) = delete;
  StreamQueue& operator=(const StreamQueue&) = delete;

  // Adds a copy at the tail, growing the storage by exactly 3 records when full. Returns false, with the
  // queue unchanged, when the storage cannot grow.
  bool Append(const PendingStream& stream);
  // Drops record 0. Only while Count() > 1.
  void RemoveHead();
  // Drops the tail record (undoes a cancelled Open).
  void RemoveLast();
  // Empties the queue and keeps its storage.
  void Clear();
  const PendingStream& Head() const { return storage[0]; }
  uint32_t Count() const { return count; }
  uint32_t Capacity() const { return capacity; }

  uint32_t count = 0;
  uint32_t capacity = 0;
  PendingStream* storage = nullptr;
};

}  // namespace ww
