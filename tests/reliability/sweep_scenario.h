// One recording run as a host makes it, through the plug-in's table, with everything the sweeps need to
// fail one thing in it and judge what is left: the object made through the export, Initialize, stream A
// opened with its path published, deliveries with a pause and a position read between them, stream B
// opened gapless, its deliveries, the end of the data, Close(0), Shutdown and Release. The writer is kept in
// step with the host (each delivery is ready when it asks, and the host goes on only once it asks again),
// so that a clean run makes the same calls, in the same order, every time.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/data_source.h"
#include "support/audio_format.h"
#include "support/fake_platform.h"

namespace ww::test {

// --- where the allocation sweep counts ---
// Inside the plug-in's own calls and on its writer thread; never while the harness, the fake platform or
// the host's source runs on their behalf. Both marks nest, per thread.
enum class Runs { kCodeUnderTest, kHarness };
// How many marks of `who` the calling thread is inside.
int& DepthOf(Runs who);
template <Runs who>
class RunMark {
 public:
  RunMark() { ++DepthOf(who); }
  ~RunMark() { --DepthOf(who); }
  RunMark(const RunMark&) = delete;
  RunMark& operator=(const RunMark&) = delete;
};
using UnderTest = RunMark<Runs::kCodeUnderTest>;
using HarnessWork = RunMark<Runs::kHarness>;
// Whether an allocation made on this thread now is the code under test's.
bool CodeUnderTestRuns();

// Where the folder comes from: the settings file in the current directory, or the folder browser.
enum class FolderSource { kSettings, kBrowser };
const char* FolderSourceName(FolderSource source);

constexpr uint32_t kDeliveryBytes = 4000;

// The host's source: each FillBuffer waits for the next delivery the host hands over, so the writer never
// finds nothing ready; the host waits in turn until the writer asks again. Every delivery's 4-byte words
// are (stream, delivery index, word index), so any byte on disk tells whose it is.
class SweepSource : public DataSource {
 public:
  SweepSource(FakePlatform& system, platform::Platform& beneath) : system_(system), beneath_(beneath) {}
  int32_t FillBuffer(TransferBuffer* buffer) override;
  int32_t NegotiateBufferSize(uint32_t* byteCount) override;
  int32_t StreamChanged(uint32_t previousStreamId, uint32_t newStreamId) override;

  void Deliver(uint8_t stream, uint8_t index);
  // The end of the data, handed over only once the host waits for the writer to end: a wait that failed
  // then leaves the writer still to finish, so that a host call returning too early shows.
  void EndData();
  // The host's calls into the fake that the handover of the end follows: a wait for the writer begins, and
  // the call that was to end the writer has returned.
  void HostWaits(uint32_t waitsBefore, size_t failedWaitsBefore);
  void HostReturned();
  // Until the writer asks for more with nothing left to hand it, or its thread has ended.
  bool WaitUntilAsked();

  // The writer thread's life, as the platform's start of it reports.
  void WriterStarted();
  void WriterEnded();
  // Until no writer thread runs; false when one still does after `timeoutMs`.
  bool WaitForWriterEnd(int timeoutMs);
  // Until the writer asks for its first delivery or its thread has ended.
  void WaitUntilWriterSettled();
  uint32_t Calls() const;

 private:
  struct Step {
    uint32_t streamId = 0;
    std::vector<uint8_t> bytes;
    uint32_t flags = 0;
  };
  void Push(Step step);
  // Until the host waits for the writer in a wait that did not fail, or has returned.
  void AwaitHostWaiting(std::unique_lock<std::mutex>& guard);

  // Whose counts tell when a wait for the writer has been decided.
  FakePlatform& system_;
  // The host copies through the system itself, never through the fake: a fault of its own copy is not the
  // plug-in's.
  platform::Platform& beneath_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Step> script_;
  bool asking_ = false;
  int running_ = 0;
  uint32_t hostWaits_ = 0;
  uint32_t waitsBefore_ = 0;
  size_t failedWaitsBefore_ = 0;
  bool hostReturned_ = false;
  uint32_t calls_ = 0;
};

std::vector<uint8_t> DeliveryBytes(uint8_t stream, uint8_t index);

// The fake platform with every call run as the harness's work, so the allocation sweep does not count what
// the fake does.
class HarnessPlatform : public FakePlatform {
 public:
  using FakePlatform::FakePlatform;

#define WW_HARNESS_CALL(way, Result, Name, parameters, arguments, ...) \
  Result Name parameters override {                                    \
    HarnessWork harness;                                               \
    return FakePlatform::Name arguments;                               \
  }
  WW_PLATFORM_CALLS(WW_HARNESS_CALL, WW_HARNESS_CALL)
#undef WW_HARNESS_CALL
};

// The fake platform of a sweep: a new writer thread runs until it asks for its first delivery (or ends)
// before StartThread returns, so the host's wait for it never depends on timing, and the thread's end is
// seen.
class SweepSystem : public HarnessPlatform {
 public:
  explicit SweepSystem(Backing backing) : HarnessPlatform(backing) {}
  explicit SweepSystem(std::string currentDirectory) : HarnessPlatform(std::move(currentDirectory)) {}

  void Watch(SweepSource* source) { watched_ = source; }
  // Where the host's own calls go, past the fake.
  platform::Platform& Beneath() { return Target(); }
  // Exceptions that left the writer thread's routine.
  int WriterExceptions() const { return writerExceptions_; }

  bool StartThread(platform::ThreadRoutine routine, void* argument, uint32_t stackSize, platform::Handle* thread,
                   uint32_t* threadId) override;
  platform::WaitResult WaitForThread(platform::Handle thread, uint32_t milliseconds) override;

 private:
  static uint32_t RunWriter(void* self);

  SweepSource* watched_ = nullptr;
  std::mutex startLock_;
  platform::ThreadRoutine routine_ = nullptr;
  void* argument_ = nullptr;
  std::atomic<int> writerExceptions_{0};
};

// What a run did, as the host saw it.
struct RunOutcome {
  bool created = false;
  // What each call returned; -1: not called.
  int32_t initialize = -1;
  int32_t openA = -1;
  int32_t openB = -1;
  // Whether stream A's Open put up a box (the warning) before it returned.
  bool openAAsked = false;
  // Host calls out of which an exception came, and what the writer still did after a call that must have
  // ended it.
  std::vector<std::string> problems;
};

// A place to record into and read back from: a real folder (with the settings file beside it, in the
// current directory the fake reports) or the in-memory disk.
class SweepWorld {
 public:
  explicit SweepWorld(FolderSource source);
  ~SweepWorld();
  SweepSystem& System() { return *system_; }
  FolderSource Source() const { return source_; }
  // The recording folder as the plug-in sees it, ending in '\'.
  const std::string& Folder() const { return folder_; }
  // The .wav files in the recording folder: name and bytes.
  std::vector<std::pair<std::string, std::vector<uint8_t>>> WavFiles() const;

 private:
  struct Dir;
  const FolderSource source_;
  std::unique_ptr<Dir> dir_;
  std::string folder_;
  std::unique_ptr<SweepSystem> system_;
};

// One stream of the scenario.
struct SweepStream {
  uint8_t id;
  const char* name;  // the published "C:\Music\<name>.mp3" gives "<name>.wav"
  Format format;
  uint8_t deliveries;
};

// Runs the scenario with `streams` (two: the first starts the run, the second follows it gapless). `armed`
// runs once the world is set up, right before the object is made (the sweeps put their fault in place there).
RunOutcome RunScenario(SweepWorld& world, const SweepStream (&streams)[2], const std::function<void()>& armed);

// How many boxes, debug lines, folder browsers and failed calls there were before a run: the run's own come
// after.
struct RunMarks {
  size_t boxes = 0;
  size_t lines = 0;
  size_t browses = 0;
  size_t faultHits = 0;
  static RunMarks Of(SweepSystem& system);
};

// What a fault may have cost, and what it may never cost; each problem starts with the check's name in
// brackets. `andLater`: every call after the failing one fails too, so the system may never have let a
// file's header be finished.
std::vector<std::string> CheckRun(SweepWorld& world, const SweepStream (&streams)[2], const RunOutcome& outcome,
                                  const RunMarks& before, bool andLater);
// A run without a fault: the above, and each stream exactly in its own file, no debug line, only the warning.
std::vector<std::string> CheckExact(SweepWorld& world, const SweepStream (&streams)[2], const RunOutcome& outcome,
                                    const RunMarks& before);

// The two runs of a sweep point: the faulty one (`arm` puts the fault in place, `disarm` takes it away),
// judged by CheckRun, then a clean one in the same process that must record both its streams exactly.
// `reached` (called between the two) tells whether the fault was ever met.
struct PointResult {
  std::vector<std::string> problems;
  bool reached = true;
};
PointResult RunPoint(FolderSource source, bool andLater, const std::function<void(SweepSystem&)>& arm,
                     const std::function<void(SweepSystem&)>& disarm,
                     const std::function<bool(SweepSystem&)>& reached);

// The streams of a point's faulty run, and of the clean run after it.
extern const SweepStream kFaultyRun[2];
extern const SweepStream kCleanRun[2];

}  // namespace ww::test
