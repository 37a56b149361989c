// Every slot, called at every moment of a recording run from a second host thread, and from inside the
// host's callbacks on the writer's own thread. A real player opens and feeds its streams on one thread,
// stops them from its window's thread, and decodes inside FillBuffer, where it may call the output again.
//
// The run is the one a host makes with two gapless streams: Initialize, the warning (and the browser where
// no folder is known), the writer's start, stream A's deliveries, B announced and delivered, Close(0),
// Shutdown, Release. It is held at one phase while the point's call is made; the call must return within
// 2.5 s of its own work (one that must wait for the writer returns once the writer's turn is over), return
// what the threading table of docs/architecture.md states, leave only the warning (and the browser) on
// screen, and leave every file a whole, gapless piece of its own stream behind a header that states it.
// A stop that returned 0 leaves no writer. After each point a plain run in the same process records
// exactly.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/transfer_buffer.h"
#include "engine/writer_thread.h"
#include "host/config_page.h"
#include "host/status.h"
#include "plugin_fixture.h"
#include "settings_ui/settings_page.h"
#include "support/recorded_wav.h"

namespace ww::test {
namespace {

constexpr uint32_t kDeliveryBytes = 1000;
constexpr uint32_t kPerStream = 3;
constexpr int kCallBoundMs = 2500;
constexpr int kRunBoundMs = 10000;
const char* const kSongA = "C:\\Music\\first.mp3";
const char* const kSongB = "C:\\Music\\second.mp3";

std::vector<uint8_t> Delivery(uint32_t stream, uint32_t index) {
  return PatternBytes(stream, index * kDeliveryBytes, kDeliveryBytes);
}

// Writer threads of this program that have not ended, counted around the plug-in's own routine.
std::atomic<int> writersRunning{0};
std::mutex writersMutex;
std::condition_variable writersChanged;

// Set, the next writer's thread lingers a moment after the plug-in's routine has returned, as a system may
// take its time to end a thread: a call that waits only for the writer's own end mark, or for nothing,
// returns while it is still counted here.
std::atomic<bool> lingerNext{false};

uint32_t CountedWriter(void* argument) {
  writersRunning.fetch_add(1);
  const uint32_t code = WriterThreadMain(argument);
  if (lingerNext.exchange(false)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  {
    std::lock_guard<std::mutex> guard(writersMutex);
    writersRunning.fetch_sub(1);
  }
  writersChanged.notify_all();
  return code;
}

bool WaitForNoWriter(int timeoutMs) {
  std::unique_lock<std::mutex> guard(writersMutex);
  return writersChanged.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                                 [] { return writersRunning.load() == 0; });
}

// The host's data: three deliveries of stream 1, then three of stream 2, each handed over once the host
// allows it, then the end of the data once allowed. The hooks run on the writer's thread inside the call.
class PhasedSource : public DataSource {
 public:
  std::function<void()> inNegotiate;
  // At the start of the FillBuffer that hands over delivery `n` (counted over both streams from 0).
  std::function<void(uint32_t n)> inFill;
  std::function<void(uint32_t previous, uint32_t next)> inStreamChanged;
  // A FillBuffer that finds nothing allowed.
  std::function<void()> inEmptyFill;

  int32_t NegotiateBufferSize(uint32_t*) override {
    if (inNegotiate) inNegotiate();
    return 0;
  }

  int32_t FillBuffer(TransferBuffer* buffer) override {
    uint32_t next = 0;
    bool ready = false;
    bool end = false;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      next = taken_;
      ready = next < allowed_;
      end = !ready && endAllowed_;
      if (!ready) ++emptyPolls_;
    }
    changed_.notify_all();
    if (end) {
      buffer->size = 0;
      buffer->flags = kEndOfDataFlag;
      return 0;
    }
    if (!ready) {
      if (inEmptyFill) inEmptyFill();
      return 1;
    }
    if (inFill) inFill(next);
    const uint32_t stream = next < kPerStream ? 1 : 2;
    const std::vector<uint8_t> bytes = Delivery(stream, next % kPerStream);
    void* data = buffer->Lock();
    if (data != nullptr) std::memcpy(data, bytes.data(), bytes.size());
    buffer->Unlock();
    buffer->size = kDeliveryBytes;
    buffer->streamId = stream;
    buffer->flags = 0;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      taken_ = next + 1;
      emptyPolls_ = 0;
    }
    changed_.notify_all();
    return 0;
  }

  int32_t StreamChanged(uint32_t previous, uint32_t next) override {
    if (inStreamChanged) inStreamChanged(previous, next);
    return 0;
  }

  void Allow(uint32_t count) {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      allowed_ = count;
    }
    changed_.notify_all();
  }
  void AllowEnd() {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      endAllowed_ = true;
    }
    changed_.notify_all();
  }
  // Until the writer has taken `count` deliveries and asked again (so the last one is written), or no
  // writer runs any more.
  bool WaitTaken(uint32_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRunBoundMs);
    std::unique_lock<std::mutex> guard(mutex_);
    // The writer's end is told elsewhere: it is looked at every few milliseconds.
    while (!(taken_ >= count && emptyPolls_ > 0) && writersRunning.load() != 0) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      changed_.wait_for(guard, std::chrono::milliseconds(2));
    }
    return true;
  }
  uint32_t Taken() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return taken_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  uint32_t allowed_ = 0;
  uint32_t taken_ = 0;
  uint32_t emptyPolls_ = 0;
  bool endAllowed_ = false;
};

// --- the points ---

enum class Phase {
  kBeforeRun,      // after Initialize, before the first Open
  kWarning,        // inside the warning box of the first Open
  kBrowser,        // inside that Open's folder browser (no folder known yet)
  kOpenWait,       // that Open waits for the writer, which is inside NegotiateBufferSize
  kRecording,      // stream A records, the writer polls
  kFillBuffer,     // inside the FillBuffer that hands over A's second delivery
  kStreamChanged,  // inside StreamChanged(A, B)
  kCloseWait,      // the host's Close(0) waits for the end of the data
  kDestructor,     // the host's Release waits for the writer to end
};

enum class Caller { kHostThread, kWriterThread };

enum class Slot {
  kSlotZero, kRelease, kInitialize, kShutdown, kGetInfo, kGetConfigPage, kOpen, kClose, kCloseAtEnd, kPause,
  kResume, kNoOperation, kGetPosition, kGetBytesWritten, kAcceptValue, kQueryValue, kIsActive,
};

// What a point's call does to the run.
enum class Effect {
  kNone,
  kEndsRun,      // the run (or the start under way) ends at this point
  kDestroys,     // the object is gone once the calls under way have returned
  kQueues,       // one more stream is announced
  kClosesBlock,  // the information block is closed: later streams have no path
};

struct Expectation {
  int32_t result;
  Effect effect;
  // The call returns only at the end of the data (a stop at the end).
  bool waitsForEnd = false;
};

bool InFirstOpen(Phase phase) {
  return phase == Phase::kWarning || phase == Phase::kBrowser || phase == Phase::kOpenWait;
}

// The threading table of docs/architecture.md, as this sweep's run meets it.
Expectation Expected(Phase phase, Slot slot, Caller caller) {
  if (caller == Caller::kWriterThread) {
    switch (slot) {
      case Slot::kSlotZero:
      case Slot::kRelease:
        return {OUTPUT_OK, Effect::kDestroys};
      case Slot::kInitialize:
        return {OUTPUT_FAILED, Effect::kNone};
      case Slot::kShutdown:
        return {OUTPUT_OK, Effect::kClosesBlock};
      case Slot::kClose:
        return {OUTPUT_OK, Effect::kEndsRun};
      case Slot::kCloseAtEnd:
        // A start still waiting for its writer starts nothing; a run goes on to the end of the data.
        return {OUTPUT_OK, phase == Phase::kOpenWait ? Effect::kEndsRun : Effect::kNone};
      case Slot::kOpen:
        return {OUTPUT_OK, Effect::kQueues};
      default:
        return {OUTPUT_OK, Effect::kNone};
    }
  }
  if (phase == Phase::kDestructor) {
    const bool answered = slot == Slot::kGetInfo || slot == Slot::kRelease || slot == Slot::kSlotZero;
    return {answered ? OUTPUT_OK : OUTPUT_FAILED, Effect::kNone};
  }
  const bool run = phase != Phase::kBeforeRun;
  switch (slot) {
    case Slot::kSlotZero:
    case Slot::kRelease:
      return {OUTPUT_OK, Effect::kDestroys};
    case Slot::kInitialize:
    case Slot::kClose:
      return {OUTPUT_OK, run ? Effect::kEndsRun : Effect::kNone};
    case Slot::kCloseAtEnd:
      if (!run) return {OUTPUT_OK, Effect::kNone};
      if (InFirstOpen(phase)) return {OUTPUT_OK, Effect::kEndsRun};
      return {OUTPUT_OK, Effect::kNone, /*waitsForEnd=*/true};
    case Slot::kShutdown:
      return {OUTPUT_OK, Effect::kClosesBlock};
    case Slot::kOpen:
      return {OUTPUT_OK, Effect::kQueues};
    default:
      return {OUTPUT_OK, Effect::kNone};
  }
}

struct SlotName {
  Slot slot;
  const char* name;
};
constexpr SlotName kSlots[] = {
    {Slot::kSlotZero, "SlotZero"},       {Slot::kRelease, "Release"},
    {Slot::kInitialize, "Initialize"},   {Slot::kShutdown, "Shutdown"},
    {Slot::kGetInfo, "GetInfo"},         {Slot::kGetConfigPage, "GetConfigPage"},
    {Slot::kOpen, "Open"},               {Slot::kClose, "Close"},
    {Slot::kCloseAtEnd, "CloseAtEnd"},   {Slot::kPause, "Pause"},
    {Slot::kResume, "Resume"},           {Slot::kNoOperation, "NoOperation"},
    {Slot::kGetPosition, "GetPosition"}, {Slot::kGetBytesWritten, "GetBytesWritten"},
    {Slot::kAcceptValue, "AcceptValue"}, {Slot::kQueryValue, "QueryValue"},
    {Slot::kIsActive, "IsActive"},
};

struct Point {
  std::string name;
  Phase phase;
  Slot slot;
  Caller caller;
};

void PrintTo(const Point& point, std::ostream* os) { *os << point.name; }

std::vector<Point> AllPoints() {
  struct PhaseName {
    Phase phase;
    const char* name;
    bool writerToo;
  };
  const PhaseName phases[] = {
      {Phase::kBeforeRun, "BeforeRun", false},    {Phase::kWarning, "InWarning", false},
      {Phase::kBrowser, "InBrowser", false},      {Phase::kOpenWait, "InOpenWait", true},
      {Phase::kRecording, "Recording", false},    {Phase::kFillBuffer, "InFillBuffer", true},
      {Phase::kStreamChanged, "InStreamChanged", true}, {Phase::kCloseWait, "InCloseWait", false},
      {Phase::kDestructor, "InDestructor", false},
  };
  std::vector<Point> points;
  for (const PhaseName& phase : phases) {
    for (const SlotName& slot : kSlots) {
      points.push_back({std::string(phase.name) + "_" + slot.name, phase.phase, slot.slot, Caller::kHostThread});
      if (phase.writerToo) {
        // Inside the writer's NegotiateBufferSize: the host's Open waits for that writer meanwhile.
        const std::string where = phase.phase == Phase::kOpenWait ? "InNegotiate" : phase.name;
        points.push_back({where + "_" + slot.name + "_OnWriterThread", phase.phase, slot.slot, Caller::kWriterThread});
      }
    }
  }
  return points;
}

// Makes the slot's call as a host does, through the object's table, and answers what it returned (slot 0's
// pointer as 0 when it is the object's own). A page built by GetConfigPage is discarded at once.
int32_t CallSlot(WaveWriter* object, Slot slot, PhasedSource& source) {
  Format format;
  uint32_t value = 0;
  int32_t signedValue = 0;
  switch (slot) {
    case Slot::kSlotZero:
      return object->DeletingDestructor(1) == object ? OUTPUT_OK : OUTPUT_FAILED;
    case Slot::kRelease:
      return object->Release();
    case Slot::kInitialize:
      return object->Initialize(nullptr, &source);
    case Slot::kShutdown:
      return object->Shutdown();
    case Slot::kGetInfo: {
      PluginInfo info{};
      return object->GetInfo(&info);
    }
    case Slot::kGetConfigPage: {
      ConfigRequest request{};
      const int32_t result = object->GetConfigPage(&request);
      if (request.page != nullptr) {
        PageCallback(0, kPageEventDiscard, reinterpret_cast<uintptr_t>(request.page), 0, nullptr);
      }
      return result;
    }
    case Slot::kOpen:
      return object->Open(9, &format.sampleRate, &format.channels, &format.bitsPerSample);
    case Slot::kClose:
      return object->Close(1);
    case Slot::kCloseAtEnd:
      return object->Close(0);
    case Slot::kPause:
      return object->Pause();
    case Slot::kResume:
      return object->Resume();
    case Slot::kNoOperation:
      return object->NoOperation();
    case Slot::kGetPosition:
      return object->GetPosition(&value);
    case Slot::kGetBytesWritten:
      return object->GetBytesWritten(&value);
    case Slot::kAcceptValue:
      return object->AcceptValue(7);
    case Slot::kQueryValue:
      return object->QueryValue(&signedValue);
    case Slot::kIsActive:
      return object->IsActive(&signedValue);
  }
  return -1;
}

// One whole delivery sequence found in a file: which stream, from which delivery, how many.
struct Piece {
  uint32_t stream = 0;
  uint32_t first = 0;
  uint32_t count = 0;
};

// The file as a gapless piece of one stream behind a header that states exactly it, or why not.
::testing::AssertionResult IsPiece(const std::vector<uint8_t>& bytes, Piece* piece) {
  const RecordedWav wav = ParseRecording(bytes);
  if (!wav.valid) return ::testing::AssertionFailure() << "not a finished WAV file: " << wav.problem;
  const Format format;
  if (wav.channels != format.channels || wav.sampleRate != format.sampleRate ||
      wav.bitsPerSample != format.bitsPerSample) {
    return ::testing::AssertionFailure() << "a format other than the streams'";
  }
  if (wav.data.size() % kDeliveryBytes != 0) {
    return ::testing::AssertionFailure() << wav.data.size() << " bytes: not whole deliveries";
  }
  const uint32_t count = static_cast<uint32_t>(wav.data.size() / kDeliveryBytes);
  for (uint32_t stream = 1; stream <= 2; ++stream) {
    for (uint32_t first = 0; first + count <= kPerStream; ++first) {
      std::vector<uint8_t> expected;
      for (uint32_t i = 0; i < count; ++i) {
        const std::vector<uint8_t> one = Delivery(stream, first + i);
        expected.insert(expected.end(), one.begin(), one.end());
      }
      if (expected == wav.data) {
        *piece = Piece{stream, first, count};
        return ::testing::AssertionSuccess();
      }
    }
  }
  return ::testing::AssertionFailure() << "its audio is no gapless piece of one stream";
}

class ConcurrencySweep : public PluginTest, public ::testing::WithParamInterface<Point> {
 protected:
  ConcurrencySweep() {
    platform.routineOverride.store(&CountedWriter);
    lingerNext.store(true);
  }

  // A call made from a second host thread, and what it returned once it has.
  struct SideCall {
    std::thread thread;
    std::atomic<bool> done{false};
    std::atomic<int32_t> result{-1};
    std::atomic<bool> writerLeft{false};
    std::chrono::steady_clock::time_point returned;
  };

  // The point's call, made now: from the writer's thread when that is the caller (this runs inside a
  // callback there), otherwise from a second host thread, waited for until it returns, until it is seen to
  // wait for the writer (a stop posted, a start cancelled), or 2.5 s.
  void MakeTheCall() {
    const Point& point = GetParam();
    if (made_.exchange(true)) return;
    WaveWriter* const object = target_.load();
    if (point.caller == Caller::kWriterThread) {
      const auto start = std::chrono::steady_clock::now();
      const int32_t result = CallSlot(object, point.slot, phased_);
      CheckResult(result, std::chrono::steady_clock::now() - start);
      // The host resumes what it paused; a page it asked for it has discarded.
      if (point.slot == Slot::kPause) {
        std::thread resume([object] { object->Resume(); });
        resume.join();
      }
      return;
    }
    const size_t postsBefore = platform.Posts().size();
    side_ = std::make_unique<SideCall>();
    SideCall* const call = side_.get();
    PhasedSource* const source = &phased_;
    call->thread = std::thread([call, object, source, slot = point.slot] {
      const int32_t result = CallSlot(object, slot, *source);
      if (slot == Slot::kPause && result == OUTPUT_OK) object->Resume();
      // A stop that returned 0 leaves no writer: none runs, and none starts from an Open under way.
      if ((slot == Slot::kClose || slot == Slot::kCloseAtEnd || slot == Slot::kInitialize) && result == OUTPUT_OK) {
        call->writerLeft.store(WaveWriterProbe(*object).WriterRunning() || writersRunning.load() != 0);
      }
      call->result.store(result);
      call->returned = std::chrono::steady_clock::now();
      call->done.store(true);
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kCallBoundMs);
    while (!call->done.load() && std::chrono::steady_clock::now() < deadline) {
      if (platform.Posts().size() > postsBefore) break;
      if (alive_.load() && !Expected(point.phase, point.slot, point.caller).waitsForEnd &&
          point.slot != Slot::kRelease && point.slot != Slot::kSlotZero &&
          WaveWriterProbe(*object).Shared().RunCancelled()) {
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!call->done.load() && !Waits()) {
      ADD_FAILURE() << "the call from a second host thread did not return within " << kCallBoundMs << " ms";
    }
    if (call->done.load()) CheckSideCall();
  }

  // Whether the point's call may wait: for the writer's turn (a stop while the writer is held inside a
  // callback), or for the end of the data.
  bool Waits() const {
    const Point& point = GetParam();
    // Before the writer exists nothing has a writer's turn to wait for: a call that waited there would wait
    // behind the other thread's dialog.
    if (point.phase == Phase::kBeforeRun || point.phase == Phase::kWarning || point.phase == Phase::kBrowser) {
      return false;
    }
    const Expectation expected = Expected(point.phase, point.slot, point.caller);
    return expected.waitsForEnd || expected.effect == Effect::kEndsRun || expected.effect == Effect::kDestroys;
  }

  void CheckResult(int32_t result, std::chrono::steady_clock::duration took) {
    const Point& point = GetParam();
    EXPECT_EQ(result, Expected(point.phase, point.slot, point.caller).result) << "what the call returned";
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(took).count(), kCallBoundMs)
        << "the call on the writer's thread waited";
  }

  void CheckSideCall() {
    if (checked_) return;
    checked_ = true;
    const Point& point = GetParam();
    EXPECT_EQ(side_->result.load(), Expected(point.phase, point.slot, point.caller).result)
        << "what the call returned";
    EXPECT_FALSE(side_->writerLeft.load()) << "a writer still ran when the stop returned 0";
  }

  // The end of the run as the host makes it: a second host thread's call still under way returns within
  // 2.5 s of the run's end.
  void JoinSideCall() {
    if (side_ == nullptr) return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kCallBoundMs);
    while (!side_->done.load() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(side_->done.load()) << "the call from a second host thread still had not returned 2.5 s after the run";
    side_->thread.join();
    CheckSideCall();
  }

  Expectation Expect() const {
    const Point& point = GetParam();
    return Expected(point.phase, point.slot, point.caller);
  }
  bool Is(Phase phase) const { return GetParam().phase == phase; }

  // Whether the host's calls may still use the object: gone once destroyed, or once a release that the
  // host's own call under way was holding up is done by it.
  bool Gone() const { return made_.load() && Expect().effect == Effect::kDestroys; }
  bool RunEnded() const { return made_.load() && (Expect().effect == Effect::kEndsRun || Gone()); }

  void PublishIfOpen(const char* path) {
    if (Inside().Information().Block() == nullptr) return;
    Publish(path);
  }

  // A run of two streams on `writer` from its Initialize to its Close, into a folder of its own: it records
  // exactly. Run on the point's own object, it shows that nothing the point left behind changes the next run;
  // on a new object, that nothing of the process does.
  void RunRecordsExactly(const char* which) {
    TempDir folder;
    PhasedSource plain;
    ASSERT_EQ(writer->Initialize(nullptr, &plain), OUTPUT_OK) << which;
    writer->SetTargetDirectory(folder.PluginPath().c_str());
    Publish(kSongA);
    ASSERT_EQ(OpenStream(1), OUTPUT_OK) << which;
    plain.Allow(kPerStream);
    EXPECT_TRUE(plain.WaitTaken(kPerStream)) << which;
    Publish(kSongB);
    ASSERT_EQ(OpenStream(2), OUTPUT_OK) << which;
    plain.Allow(2 * kPerStream);
    EXPECT_TRUE(plain.WaitTaken(2 * kPerStream)) << which;
    plain.AllowEnd();
    EXPECT_EQ(writer->Close(0), OUTPUT_OK) << which;
    for (uint32_t stream = 1; stream <= 2; ++stream) {
      std::vector<std::vector<uint8_t>> deliveries;
      for (uint32_t i = 0; i < kPerStream; ++i) deliveries.push_back(Delivery(stream, i));
      EXPECT_TRUE(IsFinalisedWav(folder.Read(stream == 1 ? "first.wav" : "second.wav"), Format(), Joined(deliveries)))
          << which << ": stream " << stream;
    }
    EXPECT_EQ(folder.List().size(), 2u) << which;
  }

  // After the point, a plain run of a new object in the same process records exactly.
  void PlainRunRecordsExactly() {
    Create();
    RunRecordsExactly("a new object's run");
    EXPECT_EQ(writer->Shutdown(), OUTPUT_OK);
    Destroy();
  }

  PhasedSource phased_;
  std::atomic<bool> made_{false};
  // The object the point's call is made on, and whether it may still be looked into.
  std::atomic<WaveWriter*> target_{nullptr};
  std::atomic<bool> alive_{true};
  // The destructor's phase: the writer is held in an empty FillBuffer once armed, until the stop is posted.
  std::atomic<bool> destructorArmed_{false};
  std::atomic<bool> destructorHeld_{false};
  std::atomic<size_t> destructorPostsBefore_{0};
  bool checked_ = false;
  std::unique_ptr<SideCall> side_;
};

TEST_P(ConcurrencySweep, EveryCallIsServedInOrderAndNoFileHoldsAnotherStreamOrAHole) {
  const Point& point = GetParam();
  const Expectation expected = Expect();
  const uint32_t settingsWritesBefore = platform.CallCount(Call::kWriteProfileString);

  // The phase's hook; it makes the point's call once.
  const auto call = [this] { MakeTheCall(); };
  if (point.phase == Phase::kOpenWait) phased_.inNegotiate = call;
  if (point.phase == Phase::kFillBuffer) {
    phased_.inFill = [call](uint32_t n) {
      if (n == 1) call();
    };
  }
  if (point.phase == Phase::kDestructor) {
    phased_.inEmptyFill = [this] {
      if (!destructorArmed_.load() || destructorHeld_.exchange(true)) return;
      platform.WaitForPosts(destructorPostsBefore_.load() + 1, kCallBoundMs);
      MakeTheCall();
    };
  }
  if (point.phase == Phase::kStreamChanged) {
    phased_.inStreamChanged = [call](uint32_t previous, uint32_t) {
      if (previous == 1) call();
    };
  }

  target_.store(&Create());
  ASSERT_EQ(writer->Initialize(nullptr, &phased_), OUTPUT_OK);
  platform.AnswerEveryBox(platform::kIdOk);
  if (Is(Phase::kBrowser)) {
    platform.ChooseFolder(recordings.PluginPath());
  } else {
    writer->SetTargetDirectory(recordings.PluginPath().c_str());
  }
  // Before the song is published: an Initialize opens the block anew.
  if (Is(Phase::kBeforeRun)) MakeTheCall();
  if (!Gone()) PublishIfOpen(kSongA);
  if (Is(Phase::kWarning)) platform.InsideNextDialog(call);
  if (Is(Phase::kBrowser)) platform.InsideNextDialog([this, call] { platform.InsideNextDialog(call); });

  int32_t openedA = OUTPUT_FAILED;
  if (!Gone()) {
    openedA = OpenStream(1);
    const bool startStopped = InFirstOpen(point.phase) || point.phase == Phase::kOpenWait;
    const bool startFails =
        startStopped && (expected.effect == Effect::kEndsRun || expected.effect == Effect::kDestroys);
    EXPECT_EQ(openedA, startFails ? OUTPUT_FAILED : OUTPUT_OK) << "the first Open";
    if (openedA != OUTPUT_OK) {
      EXPECT_EQ(writersRunning.load(), 0) << "the Open that failed left its writer's thread";
    }
  }
  if (openedA == OUTPUT_OK && !RunEnded()) {
    phased_.Allow(1);
    EXPECT_TRUE(phased_.WaitTaken(1));
    if (Is(Phase::kRecording)) MakeTheCall();
  }
  if (openedA == OUTPUT_OK && !RunEnded()) {
    phased_.Allow(kPerStream);
    EXPECT_TRUE(phased_.WaitTaken(kPerStream));
  }
  if (openedA == OUTPUT_OK && !RunEnded()) {
    PublishIfOpen(kSongB);
    EXPECT_EQ(OpenStream(2), OUTPUT_OK) << "B's Open, while recording";
    phased_.Allow(2 * kPerStream);
    EXPECT_TRUE(phased_.WaitTaken(2 * kPerStream));
  }
  if (openedA == OUTPUT_OK && !RunEnded() && Is(Phase::kDestructor)) {
    // Held inside FillBuffer until the destructor's stop is posted: the call comes while it waits.
    destructorPostsBefore_.store(platform.Posts().size());
    destructorArmed_.store(true);
    while (!destructorHeld_.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    alive_.store(false);
    EXPECT_EQ(writer->Release(), OUTPUT_OK);
    writer = nullptr;
  } else if (openedA == OUTPUT_OK && !RunEnded() && Is(Phase::kCloseWait)) {
    // The host's Close(0) on a thread of its own, waiting for the end of the data; the call comes meanwhile.
    const size_t postsBefore = platform.Posts().size();
    WaveWriter* const object = writer;
    std::atomic<int32_t> closed{-1};
    std::thread closing([&] { closed.store(object->Close(0)); });
    EXPECT_TRUE(platform.WaitForPosts(postsBefore + 1, kCallBoundMs));
    MakeTheCall();
    phased_.AllowEnd();
    closing.join();
    EXPECT_EQ(closed.load(), OUTPUT_OK);
  }
  phased_.AllowEnd();
  JoinSideCall();

  if (Gone()) {
    // Destroyed once the calls under way had returned, by whichever thread was last: the writer's too.
    alive_.store(false);
    writer = nullptr;
  }
  // The object a point leaves is used once more as a host would, if it is still there; its warning is one
  // more box.
  const bool laterRun = writer != nullptr;
  if (writer != nullptr) {
    EXPECT_EQ(writer->Close(0), OUTPUT_OK);
    EXPECT_FALSE(Inside().WriterRunning()) << "a writer still runs after Close returned 0";
    RunRecordsExactly("the same object's next run");
    EXPECT_EQ(writer->Shutdown(), OUTPUT_OK);
    EXPECT_EQ(writer->Release(), OUTPUT_OK);
    writer = nullptr;
  }
  EXPECT_TRUE(WaitForNoWriter(kRunBoundMs)) << "a writer thread outlived its object";
  // The object was destroyed in every case, once: its setting saved.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kCallBoundMs);
  while (platform.CallCount(Call::kWriteProfileString) == settingsWritesBefore &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(platform.CallCount(Call::kWriteProfileString), settingsWritesBefore + 1) << "destroyed once";

  // Only the warning, once, and the browser where no folder was known.
  const bool noRun = Gone() && Is(Phase::kBeforeRun);
  const std::vector<BoxRequest> boxes = platform.Boxes();
  EXPECT_EQ(boxes.size(), (noRun ? 0u : 1u) + (laterRun ? 1u : 0u));
  for (const BoxRequest& box : boxes) EXPECT_EQ(box.text, kWarningText);
  EXPECT_EQ(platform.Browses().size(), Is(Phase::kBrowser) ? 1u : 0u);

  // Every file a gapless piece of its own stream; together, what the run was let record, each delivery once.
  uint32_t expectedA = kPerStream;
  uint32_t expectedB = kPerStream;
  if (openedA != OUTPUT_OK) {
    expectedA = expectedB = 0;
  } else if (expected.effect == Effect::kEndsRun || expected.effect == Effect::kDestroys) {
    if (Is(Phase::kRecording)) expectedA = 1, expectedB = 0;
    if (Is(Phase::kFillBuffer)) expectedA = 2, expectedB = 0;
    if (Is(Phase::kStreamChanged)) expectedB = 1;
  }
  std::vector<uint32_t> recorded(3, 0);
  for (const std::string& name : recordings.List()) {
    Piece piece;
    ASSERT_TRUE(IsPiece(recordings.Read(name), &piece)) << name;
    EXPECT_EQ(piece.first, recorded[piece.stream]) << name << " does not go on where the stream's last file ended";
    recorded[piece.stream] += piece.count;
    if (expected.effect == Effect::kNone) {
      EXPECT_EQ(name, piece.stream == 1 ? "first.wav" : "second.wav");
    }
  }
  EXPECT_EQ(recorded[1], expectedA) << "deliveries of stream A recorded";
  EXPECT_EQ(recorded[2], expectedB) << "deliveries of stream B recorded";

  PlainRunRecordsExactly();
}

// Three of the host's threads announce their streams at once, a hundred each, while the writer switches from
// stream to stream: every Open is served (queued, 0 at once), none is refused for the others under way, and
// only the run's first Open asks the user.
TEST_F(PluginTest, OpensFromThreeThreadsAtOnceAreAllQueuedWhileTheWriterSwitches) {
  Ready();
  Publish(kSongA);
  platform.AnswerEveryBox(platform::kIdOk);
  ASSERT_EQ(OpenStream(1), OUTPUT_OK);
  source.PushAudio(1, Delivery(1, 0));
  ASSERT_TRUE(source.WaitUntilIdle());
  constexpr int kThreads = 3;
  constexpr int kOpensEach = 100;
  std::atomic<int> refused{0};
  std::atomic<int> opened{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> announcers;
  for (int t = 0; t < kThreads; ++t) {
    announcers.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < kOpensEach; ++i) {
        if (OpenStream(static_cast<uint32_t>(100 * t + i)) != OUTPUT_OK) refused.fetch_add(1);
        opened.fetch_add(1);
      }
    });
  }
  go.store(true);
  // Meanwhile the writer meets a new stream at every delivery. Each new stream finds its record (as the
  // host announces a stream before its data): the switches begin once enough are queued.
  while (opened.load() < 30) std::this_thread::yield();
  for (uint32_t stream = 2; stream <= 20; ++stream) source.PushAudio(stream, Delivery(stream, 0));
  for (std::thread& announcer : announcers) announcer.join();
  ASSERT_TRUE(source.WaitUntilIdle());
  source.PushEndOfData();
  EXPECT_EQ(writer->Close(0), OUTPUT_OK);
  EXPECT_EQ(refused.load(), 0) << "Opens refused while other threads' Opens were under way";
  // A record goes only at a switch that finds another behind it: at most one at each of the 19.
  EXPECT_GE(QueueCount(), 1u + kThreads * kOpensEach - 19u);
  EXPECT_LE(QueueCount(), 1u + kThreads * kOpensEach);
  EXPECT_EQ(platform.Boxes().size(), 1u) << "only the run's first Open warns";
  // Every stream's delivery is in a file of its own, behind a header that states it.
  EXPECT_EQ(recordings.List().size(), 20u);
  for (const std::string& name : recordings.List()) {
    const RecordedWav wav = ParseRecording(recordings.Read(name));
    EXPECT_TRUE(wav.valid) << name << ": " << wav.problem;
    EXPECT_EQ(wav.dataSize, kDeliveryBytes) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Points, ConcurrencySweep, ::testing::ValuesIn(AllPoints()),
                         [](const ::testing::TestParamInfo<Point>& info) { return info.param.name; });

}  // namespace
}  // namespace ww::test
