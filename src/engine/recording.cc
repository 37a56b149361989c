/*
 * Passes stream records and the target directory between the host's thread and the writer as
 * copies made under one lock. The host appends or trims records; the writer advances the head and
 * reads the directory in one locked step. The writer's thread id is atomic and needs no lock.
 */
#include "engine/recording.h"

#include <cstring>

#include "host/ansi_text.h"
#include "platform/platform.h"

namespace ww {

bool Recording::AppendStream(const PendingStream& stream, uint32_t* index) {
  platform::LockGuard guard(lock_);
  const uint32_t at = queue_.Count();
  if (!queue_.Append(stream)) return false;
  if (index != nullptr) *index = at;
  return true;
}

void Recording::RemoveStreamAt(uint32_t index) {
  platform::LockGuard guard(lock_);
  queue_.RemoveAt(index);
}

void Recording::KeepFrom(uint32_t index) {
  platform::LockGuard guard(lock_);
  // With three records and index 2, two removals bring record 2 to the head; an index past the end
  // still leaves the last record.
  for (uint32_t dropped = 0; dropped < index && queue_.Count() > 1; ++dropped) queue_.RemoveHead();
}

void Recording::ClearStreams() {
  platform::LockGuard guard(lock_);
  queue_.Clear();
}

uint32_t Recording::StreamCount() const {
  platform::LockGuard guard(lock_);
  return queue_.Count();
}

bool Recording::CopyStream(uint32_t index, PendingStream* out) const {
  platform::LockGuard guard(lock_);
  if (index >= queue_.Count()) return false;
  std::memcpy(out, &queue_.At(index), sizeof *out);
  return true;
}

bool Recording::TakeHeadAtSwitch(PendingStream* head, char (&directory)[kPathCapacity]) {
  platform::LockGuard guard(lock_);
  const bool dropped = queue_.Count() > 1;
  // A lone record stays and is copied again, so false can still come with a filled head.
  if (dropped) queue_.RemoveHead();
  if (queue_.Count() > 0) std::memcpy(head, &queue_.Head(), sizeof *head);
  std::memcpy(directory, targetDirectory_, kPathCapacity);
  return dropped;
}

void Recording::CopyTargetDirectory(char (&out)[kPathCapacity]) const {
  platform::LockGuard guard(lock_);
  std::memcpy(out, targetDirectory_, kPathCapacity);
}

void Recording::SetTargetDirectory(const char* directory) {
  platform::LockGuard guard(lock_);
  const size_t length = text::CutLength(directory, std::strlen(directory), kPathCapacity - 1);
  std::memcpy(targetDirectory_, directory, length);
  targetDirectory_[length] = '\0';
}

bool Recording::HasTargetDirectory() const {
  platform::LockGuard guard(lock_);
  return targetDirectory_[0] != '\0';
}

bool Recording::OnWriterThread() const {
  // Loaded once, so both tests below see the same id even if the writer ends between them.
  const uint32_t writer = writerThread_.load();
  return writer != 0 && writer == platform::Current().CurrentThreadId();
}

}  // namespace ww
