// How the host's thread tells the writer to stop, in one place.
//
// The stop itself is the system's quit message posted to the writer thread (0x12; second parameter 1 to stop
// now, 0 at the end of the data), as the player's other outputs and any other sender speak it. A message
// alone would cost the writer a look into its queue at every turn: a system call, a server round trip under
// wine, at thousands of turns a second. So the poster counts its stops first and the writer looks only while
// a counted stop is not yet taken, and at least every 256 turns for a sender that does not count. A box that
// the writer shows runs a modal loop which would take the message and end the box unanswered, so before a
// box the writer empties its queue under the lock that the poster takes, keeps the strongest stop it found
// for after the box, and nobody posts while the box is up. A post the system refuses is kept here for the
// writer to take as if it had come: a stop that never arrives would hold the host in Close for as long as
// the writer runs.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/lock.h"

namespace ww {

// Second parameter of the stop message: stop now, or at the end of the data.
inline constexpr uintptr_t kStopNow = 1;
inline constexpr uintptr_t kStopAtEnd = 0;

// What the writer is asked at a turn: nothing, stop now, or stop at the end of the data.
enum class StopRequest { kNone, kNow, kAtEnd };

class StopSignal {
 public:
  StopSignal() = default;
  StopSignal(const StopSignal&) = delete;
  StopSignal& operator=(const StopSignal&) = delete;

  // --- The host's thread ---
  // Posts the stop (`when`: kStopNow or kStopAtEnd) to the writer thread `threadId`, counted first. False,
  // with nothing posted, while the writer shows a box.
  bool Post(uint32_t threadId, uintptr_t when);

  // --- The writer thread ---
  // A new writer: stops posted to an earlier one are not awaited, nothing is kept.
  void StartWriter();
  // The one question of a turn (empty polls count as turns): a stop kept from before a box first, then
  // the queue, looked into only when a look is due.
  StopRequest Next();
  // --- Any thread ---
  // A stop now without a message: asked on the writer's own thread (the host closing or releasing from
  // inside its callbacks, where nothing may wait for the writer), or by a release that must end the run
  // while a box may hold posts back. Taken at the writer's next turn.
  void Ask() { asked_.store(true); }
  // Around a box: empties the queue (keeping its strongest stop) and holds posts back until Leave.
  void EnterBox();
  void LeaveBox();

 private:
  StopRequest Look();
  StopRequest Take(uint32_t message, intptr_t lParam);
  void Keep(StopRequest request);
  // A stop from a sender that does not count its stops must not put the count ahead of the poster's, or
  // the poster's next stop would not be awaited.
  void CountTaken();
  bool TakeUndelivered(uintptr_t* when);

  platform::Lock boxLock_;
  std::atomic<bool> inBox_{false};
  std::atomic<uint32_t> posted_{0};
  // 0: none; otherwise the `when` of a stop whose post failed, plus one.
  std::atomic<uintptr_t> undelivered_{0};
  std::atomic<bool> asked_{false};

  // The writer's own.
  uint32_t taken_ = 0;
  uint32_t turnsSinceLook_ = 0;
  StopRequest kept_ = StopRequest::kNone;
};

}  // namespace ww
