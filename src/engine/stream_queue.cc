#include "engine/stream_queue.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace ww {
namespace {

// Storage grows linearly: the host announces streams one at a time, and rarely more than a few are queued.
constexpr uint32_t kGrowthRecords = 3;

}  // namespace

StreamQueue::~StreamQueue() {
  if (capacity != 0) {
    std::free(storage);
    count = 0;
    capacity = 0;
    storage = nullptr;
  }
}

bool StreamQueue::Append(const PendingStream& stream) {
  if (count == capacity) {
    if (capacity > std::numeric_limits<uint32_t>::max() - kGrowthRecords) return false;
    const uint32_t grown = capacity + kGrowthRecords;
    // Only a 32-bit build can run out of addresses here.
    const uint64_t bytes = uint64_t{grown} * sizeof(PendingStream);
    if (bytes > std::numeric_limits<size_t>::max()) return false;
    void* moved = std::realloc(storage, static_cast<size_t>(bytes));
    if (moved == nullptr) return false;
    storage = static_cast<PendingStream*>(moved);
    capacity = grown;
  }
  std::memcpy(&storage[count], &stream, sizeof(PendingStream));
  ++count;
  return true;
}

void StreamQueue::RemoveHead() {
  // Callers only drop the head while another record follows; an empty queue is left alone rather than
  // wrapping the count.
  if (count == 0) return;
  std::memmove(&storage[0], &storage[1], size_t{count - 1} * sizeof(PendingStream));
  --count;
}

void StreamQueue::RemoveLast() {
  if (count != 0) --count;
}

void StreamQueue::Clear() { count = 0; }

}  // namespace ww
