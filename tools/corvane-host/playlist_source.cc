/*
 * Feeds audio to the plug-in through FillBuffer, while the host thread steers with the Mark
 * methods and blocks in Wait. Both sides meet in per-track flags guarded by mutex_, and changed_
 * signals the changes a waiter cares about. FillBuffer returns 0 when it filled the buffer and 1
 * when it has nothing to give, either for now or for good. Methods ending in Locked expect the
 * caller to hold mutex_.
 */
#include "playlist_source.h"

#include <algorithm>
#include <thread>

namespace corvane {

// The sizes are taken from the member tracks_, because the parameter has been moved from; this
// relies on tracks_ being declared before the vectors.
PlaylistSource::PlaylistSource(std::vector<Track> tracks, DeliveryPlan plan)
    : tracks_(std::move(tracks)),
      plan_(plan),
      opened_(tracks_.size(), false),
      begun_(tracks_.size(), false),
      switched_(tracks_.size(), false),
      taken_(tracks_.size(), false),
      sampled_(tracks_.size(), false),
      delivered_(tracks_.size(), 0),
      lastCall_(Clock::now()) {}

int32_t PlaylistSource::NegotiateBufferSize(uint32_t* byteCount) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (plan_.blockSize != 0) *byteCount = plan_.blockSize;
  capacity_ = *byteCount;
  return 0;
}

int32_t PlaylistSource::StreamChanged(uint32_t previous, uint32_t next) {
  std::lock_guard<std::mutex> lock(mutex_);
  changes_.emplace_back(previous, next);
  // Stream ids are track index plus one, so 1->2 marks track 1; an id of 0 or past the playlist is
  // recorded but marks nothing.
  if (next >= 1 && next <= tracks_.size()) switched_[next - 1] = true;
  changed_.notify_all();
  return 0;
}

int32_t PlaylistSource::FillBuffer(host::RawTransferBuffer* buffer) {
  std::unique_lock<std::mutex> lock(mutex_);
  const Clock::time_point now = Clock::now();
  // Refused calls count too: a plug-in that keeps asking is not taken for stalled.
  lastCall_ = now;
  if (aborted_ || !failure_.empty() || endDelivered_) return 1;
  if (stopped_) {
    // Asking again means every byte delivered before the stop has been written.
    if (!stopTaken_) {
      stopTaken_ = true;
      changed_.notify_all();
    }
    return 1;
  }
  if (current_ >= tracks_.size()) return PreviousReleasedLocked() ? DeliverEndLocked(buffer) : 1;

  const size_t track = current_;
  // PreviousReleasedLocked must be evaluated first, for its side effect. After a track without
  // audio the host may wait for taken_ before it opens the next one, so testing opened_ first
  // could leave both sides waiting.
  if (!begun_[track] && !(PreviousReleasedLocked() && opened_[track])) return 1;
  // Catches a budget of 0 before any block goes out; a larger one is noticed in DeliverLocked.
  // BudgetLocked also relies on this test.
  if (BudgetUsedUpLocked()) {
    StopLocked(track);
    changed_.notify_all();
    return 1;
  }
  if (!begun_[track]) {
    if (!OpenTrackLocked(track, now)) return 1;
  } else if (plan_.realtime && !DueLocked(track, now, lock)) {
    // mutex_ is no longer held here, so no shared state may be touched before returning.
    return 1;
  }
  return DeliverLocked(buffer, static_cast<uint32_t>(std::min<uint64_t>(BudgetLocked(track), capacity_)));
}

// current_ moves on only after a track's last byte, so getting here with a predecessor means the
// writer has come back for more.
bool PlaylistSource::PreviousReleasedLocked() {
  if (current_ == 0) return true;
  const size_t previous = current_ - 1;
  if (!taken_[previous]) {
    taken_[previous] = true;
    changed_.notify_all();
  }
  return sampled_[previous];
}

bool PlaylistSource::BudgetUsedUpLocked() const {
  return plan_.stopAfterBytes >= 0 && total_ >= static_cast<uint64_t>(plan_.stopAfterBytes);
}

void PlaylistSource::StopLocked(size_t track) {
  stopped_ = true;
  stopTrack_ = track;
}

// The subtraction cannot wrap, since FillBuffer has ruled out a used-up budget. With a budget of
// 50000 and 32768 bytes out, at most 17232 remain.
uint64_t PlaylistSource::BudgetLocked(size_t track) const {
  const uint64_t rest = tracks_[track].info.dataBytes - delivered_[track];
  if (plan_.stopAfterBytes < 0) return rest;
  return std::min(rest, static_cast<uint64_t>(plan_.stopAfterBytes) - total_);
}

bool PlaylistSource::OpenTrackLocked(size_t track, Clock::time_point now) {
  if (!reader_.Open(tracks_[track].path, tracks_[track].info)) {
    FailLocked("cannot read the audio of " + tracks_[track].path);
    return false;
  }
  trackStart_ = now;
  return true;
}

bool PlaylistSource::DueLocked(size_t track, Clock::time_point now, std::unique_lock<std::mutex>& lock) {
  // A block is due when the audio before it has had the time it takes to play.
  const uint64_t rate = tracks_[track].info.format.BytesPerSecond();
  // At 176400 bytes per second, 88200 delivered bytes make the next block due 500000 microseconds
  // after the track's start.
  const auto due = trackStart_ + std::chrono::microseconds(delivered_[track] * 1000000u / rate);
  if (now >= due) return true;
  // Sleeping without the mutex lets the host thread go on setting flags and reading results.
  lock.unlock();
  std::this_thread::sleep_for(std::min<Clock::duration>(due - now, std::chrono::milliseconds(5)));
  return false;
}

int32_t PlaylistSource::DeliverLocked(host::RawTransferBuffer* buffer, uint32_t count) {
  const size_t track = current_;
  auto* data = static_cast<uint8_t*>(host::LockBlock(buffer));
  if (data == nullptr) {
    FailLocked("the plug-in's transfer buffer could not be locked");
    return 1;
  }
  const uint32_t copied = reader_.Read(data, count);
  buffer->size = copied;
  buffer->streamId = StreamIdOf(track);
  buffer->flags = 0;
  // Unlocked before the short-read check, so that the failure path leaves no block locked.
  host::UnlockBlock(buffer);
  if (copied != count) {
    FailLocked("cannot read the audio of " + tracks_[track].path);
    return 1;
  }
  // Waking the host's thread on every block would cost the writer a futex call per delivery; it waits for
  // a track's first block, its end or the stop, and looks again every 50 ms whatever happens.
  bool worthWaking = !begun_[track];
  begun_[track] = true;
  delivered_[track] += count;
  total_ += count;
  // An empty track gets here with a count of 0 and ends at once, after one block of size 0.
  if (delivered_[track] == tracks_[track].info.dataBytes) {
    reader_.Close();
    ++current_;
    worthWaking = true;
  }
  if (BudgetUsedUpLocked()) {
    // Uses the saved index, because current_ may already point at the next track.
    StopLocked(track);
    worthWaking = true;
  }
  if (worthWaking) changed_.notify_all();
  return 0;
}

int32_t PlaylistSource::DeliverEndLocked(host::RawTransferBuffer* buffer) {
  buffer->size = 0;
  buffer->flags = host::kTransferEndOfData;
  endDelivered_ = true;
  changed_.notify_all();
  return 0;
}

// Keeps the first reason only. A failure is final: FillBuffer refuses from then on and Wait
// reports kFailed.
void PlaylistSource::FailLocked(const std::string& why) {
  if (failure_.empty()) failure_ = why;
  changed_.notify_all();
}

// The order of the tests matters: a failure outranks everything, and a condition already met wins
// over a stop, so a track that was finished still counts as ready. The timed wait is needed
// because a stall is the absence of calls, which nothing signals.
template <typename Predicate>
PlaylistSource::Outcome PlaylistSource::Wait(Predicate ready, int stallMs, bool throughStop) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (!failure_.empty()) return Outcome::kFailed;
    if (ready()) return Outcome::kReady;
    if (stopped_ && !throughStop) return Outcome::kStopped;
    if (stallMs > 0 && Clock::now() - lastCall_ > std::chrono::milliseconds(stallMs)) return Outcome::kStalled;
    changed_.wait_for(lock, std::chrono::milliseconds(50));
  }
}

void PlaylistSource::MarkOpened(size_t track) {
  std::lock_guard<std::mutex> lock(mutex_);
  opened_[track] = true;
  // The plug-in had no reason to ask for data while Open was busy with its dialogs.
  lastCall_ = Clock::now();
  changed_.notify_all();
}

PlaylistSource::Outcome PlaylistSource::WaitUntilPlaying(size_t track, int stallMs) {
  return Wait([&] { return switched_[track] || taken_[track]; }, stallMs);
}

PlaylistSource::Outcome PlaylistSource::WaitUntilTaken(size_t track, int stallMs) {
  return Wait([&] { return static_cast<bool>(taken_[track]); }, stallMs);
}

PlaylistSource::Outcome PlaylistSource::WaitUntilStopTaken(int stallMs) {
  return Wait([&] { return stopTaken_; }, stallMs, /*throughStop=*/true);
}

// To be called after the finished track's progress has been read, since the writer may start the
// next track right away.
void PlaylistSource::MarkSampled(size_t track) {
  std::lock_guard<std::mutex> lock(mutex_);
  sampled_[track] = true;
  changed_.notify_all();
}

// Makes FillBuffer refuse, but does not end a Wait, which does not look at aborted_.
void PlaylistSource::Abort() {
  std::lock_guard<std::mutex> lock(mutex_);
  aborted_ = true;
  changed_.notify_all();
}

uint64_t PlaylistSource::DeliveredBytes(size_t track) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return delivered_[track];
}

uint64_t PlaylistSource::TotalDelivered() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return total_;
}

size_t PlaylistSource::StopTrack() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return stopTrack_;
}

bool PlaylistSource::EndDelivered() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return endDelivered_;
}

uint32_t PlaylistSource::NegotiatedSize() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return capacity_;
}

// Returns a copy, since StreamChanged may append to the list once the lock is gone.
std::vector<std::pair<uint32_t, uint32_t>> PlaylistSource::StreamChanges() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return changes_;
}

std::string PlaylistSource::Failure() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return failure_;
}

}  // namespace corvane
