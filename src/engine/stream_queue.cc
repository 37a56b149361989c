#include "engine/stream_queue.h"

#include <cstring>
#include <limits>
#include <new>

namespace ww {
namespace {

// Storage grows linearly: the host announces streams one at a time, and rarely more than a few are queued.
constexpr uint32_t kGrowthRecords = 3;

}  // namespace

StreamQueue::~StreamQueue() { delete[] storage_; }

bool StreamQueue::Append(const PendingStream& stream) {
  if (count_ == capacity_) {
    if (capacity_ > std::numeric_limits<uint32_t>::max() - kGrowthRecords) return false;
    const uint32_t grown = capacity_ + kGrowthRecords;
    // Only a 32-bit build can run out of addresses here.
    const uint64_t bytes = uint64_t{grown} * sizeof(PendingStream);
    if (bytes > std::numeric_limits<size_t>::max()) return false;
    // A new block and a copy rather than realloc: the same move of the records, from the one allocator the
    // plug-in's other memory comes from, whose failures the suites can make.
    auto* moved = new (std::nothrow) PendingStream[grown];
    if (moved == nullptr) return false;
    if (count_ != 0) std::memcpy(moved, storage_, size_t{count_} * sizeof(PendingStream));
    delete[] storage_;
    storage_ = moved;
    capacity_ = grown;
  }
  std::memcpy(&storage_[count_], &stream, sizeof(PendingStream));
  ++count_;
  return true;
}

void StreamQueue::RemoveHead() {
  // Callers only drop the head while another record follows; an empty queue is left alone rather than
  // wrapping the count_.
  if (count_ == 0) return;
  std::memmove(&storage_[0], &storage_[1], size_t{count_ - 1} * sizeof(PendingStream));
  --count_;
}

void StreamQueue::RemoveAt(uint32_t index) {
  if (index >= count_) return;
  std::memmove(&storage_[index], &storage_[index + 1], size_t{count_ - index - 1} * sizeof(PendingStream));
  --count_;
}

void StreamQueue::Clear() { count_ = 0; }

}  // namespace ww
