// The host's DataSource (hostlib/data_source_object.h), exactly what a player hands to Initialize. It
// delivers the tracks of a playlist back to back, one new stream id per track, and keeps in step with
// the host's thread the way a gapless player must:
// - a track's first block is not handed over before the host thread has called Open for it;
// - the next track is announced only once the plug-in has switched to the current one (StreamChanged with
//   its id): a stream announced earlier would already be queued when the current one's first block
//   arrives, and the plug-in would take that block for the start of the later stream;
// - once a track's last block has been taken (the writer asks for more), the next track waits until the
//   host thread has sampled the progress of the finished one;
// - after the last track, a delivery marked as the end of the data.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "hostlib/data_source_object.h"
#include "hostlib/raw_abi.h"
#include "wav_input.h"

namespace corvane {

struct Track {
  std::string path;       // as this program opens it
  std::string published;  // what the information block carries for it
  WavInfo info;
};

struct DeliveryPlan {
  bool realtime = false;
  int64_t stopAfterBytes = -1;  // stop delivering once this many bytes are out (-1: never)
  uint32_t blockSize = 0;       // answer to NegotiateBufferSize (0: keep the proposal)
};

class PlaylistSource {
 public:
  enum class Outcome { kReady, kStopped, kFailed, kStalled };

  PlaylistSource(std::vector<Track> tracks, DeliveryPlan plan);
  PlaylistSource(const PlaylistSource&) = delete;
  PlaylistSource& operator=(const PlaylistSource&) = delete;

  // What Initialize receives.
  void* RawObject() { return raw_.Raw(); }
  static uint32_t StreamIdOf(size_t track) { return static_cast<uint32_t>(track) + 1; }

  // Host thread. `stallMs` bounds how long the plug-in may go without asking for data (0: no bound).
  void MarkOpened(size_t track);
  // The plug-in has switched to `track` (StreamChanged), or has taken all of it without switching (a track
  // without audio).
  Outcome WaitUntilPlaying(size_t track, int stallMs);
  // The writer has taken every byte of `track` (it asked for more after the last block).
  Outcome WaitUntilTaken(size_t track, int stallMs);
  // Releases the next track's first block (or the end of the data after the last one).
  void MarkSampled(size_t track);
  // After kStopped: waits until the writer has taken the last block delivered before the stop.
  Outcome WaitUntilStopTaken(int stallMs);
  // Nothing more is delivered.
  void Abort();

  // Results, for the host thread's report.
  uint64_t DeliveredBytes(size_t track) const;
  uint64_t TotalDelivered() const;
  size_t StopTrack() const;  // the track that was being delivered when the stop came
  bool EndDelivered() const;
  uint32_t NegotiatedSize() const;
  std::vector<std::pair<uint32_t, uint32_t>> StreamChanges() const;
  std::string Failure() const;

 private:
  using Clock = std::chrono::steady_clock;

  friend class host::DataSourceObject<PlaylistSource>;
  int32_t FillBuffer(host::RawTransferBuffer* buffer);
  int32_t NegotiateBufferSize(uint32_t* byteCount);
  int32_t StreamChanged(uint32_t previous, uint32_t next);

  // Under mutex_, from FillBuffer.
  // The track before the current one is over: marks it taken; true once the host thread has sampled it.
  bool PreviousReleasedLocked();
  // The byte budget of the plan is used up.
  bool BudgetUsedUpLocked() const;
  void StopLocked(size_t track);
  // What may still be delivered of `track`: its rest, within the byte budget (not yet used up).
  uint64_t BudgetLocked(size_t track) const;
  bool OpenTrackLocked(size_t track, Clock::time_point now);
  // Real time: whether the next block of `track` is due. If not, gives up the lock for good and sleeps a
  // little; the writer asks again.
  bool DueLocked(size_t track, Clock::time_point now, std::unique_lock<std::mutex>& lock);
  // Hand over up to `count` bytes of the current track. Returns 0 or non-zero (not ready).
  int32_t DeliverLocked(host::RawTransferBuffer* buffer, uint32_t count);
  int32_t DeliverEndLocked(host::RawTransferBuffer* buffer);
  void FailLocked(const std::string& why);
  // Waits until `ready`; a stop ends the wait too unless `throughStop` (the wait for the stop itself).
  template <typename Predicate>
  Outcome Wait(Predicate ready, int stallMs, bool throughStop = false);

  const std::vector<Track> tracks_;
  const DeliveryPlan plan_;
  host::DataSourceObject<PlaylistSource> raw_{this};

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  // Under mutex_.
  std::vector<bool> opened_, begun_, switched_, taken_, sampled_;
  std::vector<uint64_t> delivered_;
  size_t current_ = 0;       // track being delivered
  uint32_t capacity_ = 32768;
  uint64_t total_ = 0;
  bool stopped_ = false;     // the byte budget is used up
  size_t stopTrack_ = 0;
  bool stopTaken_ = false;
  bool aborted_ = false;
  bool endDelivered_ = false;
  std::string failure_;
  Clock::time_point lastCall_;
  Clock::time_point trackStart_;
  std::vector<std::pair<uint32_t, uint32_t>> changes_;

  // Writer thread only.
  WavReader reader_;
};

}  // namespace corvane
