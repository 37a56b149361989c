#include "engine/writer_thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/transfer_buffer.h"
#include "fake_system.h"
#include "support/flowing_source.h"
#include "writer_rig.h"

namespace ww {
namespace {

using test::Delivery;
using test::FakeSystem;
using test::FlowingSource;
using test::PatternBytes;
using test::WriterRig;

// --- One script per edge case ----------------------------------------------------------------------------

enum class Do {
  kQueue,         // announce `path` with its format, as the host's Open does
  kStart,         // start the writer and wait until it has its buffer
  kDeliver,       // a delivery of `count` bytes of stream `id`
  kDeliverEnd,    // a delivery of `count` bytes of stream `id` that carries the end-of-data flag
  kIdle,          // wait until the writer has taken every delivery and polled again
  kStop,          // post the stop message with second parameter `count`
  kClearQueue,    // what an Initialize during the run does to the queue
};

struct Step {
  Do what;
  uint32_t id = 0;
  uint32_t count = 0;
  const char* path = "";
  uint32_t rate = 44100;
  uint16_t channels = 2;
  uint16_t bits = 16;
};

Step Queue(const char* path, uint32_t rate = 44100, uint16_t channels = 2, uint16_t bits = 16) {
  return Step{Do::kQueue, 0, 0, path, rate, channels, bits};
}
Step Deliver(uint32_t id, uint32_t count) { return Step{Do::kDeliver, id, count}; }
Step DeliverEnd(uint32_t id, uint32_t count) { return Step{Do::kDeliverEnd, id, count}; }
Step Stop(uint32_t when) { return Step{Do::kStop, 0, when}; }
const Step kStart{Do::kStart};
const Step kIdle{Do::kIdle};
const Step kEnd = DeliverEnd(0, 0);
const Step kClear{Do::kClearQueue};

struct ExpectedFile {
  std::string path;
  uint32_t rate;
  uint16_t channels;
  uint16_t bits;
  std::vector<int> deliveries;  // indexes of the steps whose bytes the file holds, in order
};

struct WriterCase {
  const char* name;
  std::vector<Step> steps;
  std::vector<ExpectedFile> files;
  std::vector<std::pair<uint32_t, uint32_t>> changes;
  std::vector<const char*> boxes;
  uint32_t queueLeft;
  uint32_t bytesWritten;
  std::string failCreating = "";
  int64_t spaceLeft = -1;
  std::string directory = "D:\\Rec\\";
};

void PrintTo(const WriterCase& c, std::ostream* os) { *os << '"' << c.name << '"'; }

// The bytes of step `index`: distinct for every step and stream.
std::vector<uint8_t> BytesOf(const Step& step, int index) {
  return PatternBytes(step.id, static_cast<uint32_t>(index) * 100000u, step.count);
}

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}
uint16_t Le16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }

// A finalised file: its sizes match its length and its format is the one expected.
void ExpectFinalisedWav(const std::vector<uint8_t>& bytes, uint32_t rate, uint16_t channels, uint16_t bits) {
  ASSERT_GE(bytes.size(), 46u);
  EXPECT_EQ(Le32(bytes, 4), bytes.size() - 8) << "RIFF size";
  EXPECT_EQ(Le32(bytes, 42), bytes.size() - 46) << "data size";
  EXPECT_EQ(Le16(bytes, 22), channels);
  EXPECT_EQ(Le32(bytes, 24), rate);
  EXPECT_EQ(Le16(bytes, 34), bits);
}

class WriterThreadCases : public ::testing::TestWithParam<WriterCase> {};

TEST_P(WriterThreadCases, FilesCallsAndBoxesAsTheHostSeesThem) {
  const WriterCase& c = GetParam();
  FakeSystem system;
  system.FailCreatingPathsContaining(c.failCreating);
  system.spaceLeft = c.spaceLeft;
  WriterRig rig(c.directory.c_str());

  bool queuedEver = false;
  for (size_t i = 0; i < c.steps.size(); ++i) {
    const Step& step = c.steps[i];
    switch (step.what) {
      case Do::kQueue:
        rig.Queue(step.path, step.rate, step.channels, step.bits);
        queuedEver = true;
        break;
      case Do::kStart: rig.Start(); break;
      case Do::kDeliver:
      case Do::kDeliverEnd: {
        Delivery delivery;
        delivery.streamId = step.id;
        delivery.bytes = BytesOf(step, static_cast<int>(i));
        delivery.flags = step.what == Do::kDeliverEnd ? kEndOfDataFlag : 0;
        rig.source.Push(std::move(delivery));
        break;
      }
      case Do::kIdle: ASSERT_TRUE(rig.source.WaitUntilIdle(test::kBoundMs)) << "step " << i; break;
      case Do::kStop: rig.Stop(step.count); break;
      case Do::kClearQueue: rig.ClearQueue(); break;
    }
  }
  ASSERT_TRUE(rig.WaitForExit()) << "the writer did not end by itself";

  std::vector<std::string> expectedPaths;
  for (const ExpectedFile& file : c.files) {
    SCOPED_TRACE(file.path);
    expectedPaths.push_back(file.path);
    const std::vector<uint8_t> bytes = system.FileBytes(file.path);
    ExpectFinalisedWav(bytes, file.rate, file.channels, file.bits);
    std::vector<uint8_t> audio;
    for (int index : file.deliveries) {
      const std::vector<uint8_t> part = BytesOf(c.steps[static_cast<size_t>(index)], index);
      audio.insert(audio.end(), part.begin(), part.end());
    }
    ASSERT_GE(bytes.size(), 46u);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 46, bytes.end()), audio);
  }
  std::sort(expectedPaths.begin(), expectedPaths.end());
  EXPECT_EQ(system.Files(), expectedPaths);
  EXPECT_EQ(system.OpenFiles(), 0);

  EXPECT_EQ(rig.source.StreamChanges(), c.changes);
  const std::vector<test::RecordedBox> boxes = system.Boxes();
  ASSERT_EQ(boxes.size(), c.boxes.size());
  for (size_t i = 0; i < boxes.size(); ++i) {
    EXPECT_EQ(boxes[i].text, c.boxes[i]);
    EXPECT_EQ(boxes[i].caption, "Wave Writer Error...");
    EXPECT_EQ(boxes[i].owner, nullptr);
    EXPECT_EQ(boxes[i].type, platform::kMbOk | platform::kMbSetForeground);
  }
  EXPECT_EQ(rig.QueueCount(), c.queueLeft);
  EXPECT_EQ(rig.BytesWritten(), c.bytesWritten);
  EXPECT_EQ(rig.source.NegotiateCalls(), 1u);
  EXPECT_EQ(rig.source.ProposedSize(), 32768u);
  // The buffer went with the thread, unlocked.
  EXPECT_EQ(system.LiveMovableBlocks(), 0);
  // While nothing was ever queued the writer only waits: it never asks the host for data.
  if (!queuedEver) {
    EXPECT_EQ(rig.source.FillCalls(), 0u);
  }
}

const char* const kOpen = kOpenErrorText;
const char* const kClose = kCloseErrorText;
const char* const kA = "C:\\Music\\A.mp3";
const char* const kB = "C:\\Music\\B.ogg";
const char* const kC = "C:\\Music\\C.flac";

INSTANTIATE_TEST_SUITE_P(
    EdgeCases, WriterThreadCases,
    ::testing::Values(
        // As a player plays two tracks: the second is announced while the first is being written.
        WriterCase{"GaplessStreams",
                   {Queue(kA), kStart, Deliver(1, 400), Deliver(1, 100), kIdle, Queue(kB, 22050, 1, 8),
                    Deliver(2, 300), kEnd},
                   {{"D:\\Rec\\A.wav", 44100, 2, 16, {2, 3}}, {"D:\\Rec\\B.wav", 22050, 1, 8, {6}}},
                   {{0, 1}, {1, 2}},
                   {},
                   1,
                   300},
        WriterCase{"ThreeStreamsWithTheNextAnnouncedEarly",
                   {Queue(kA), kStart, Deliver(1, 40), kIdle, Queue(kB, 8000, 1, 16), Queue(kC, 32000, 2, 24),
                    Deliver(2, 30), Deliver(3, 60), kEnd},
                   {{"D:\\Rec\\A.wav", 44100, 2, 16, {2}},
                    {"D:\\Rec\\B.wav", 8000, 1, 16, {6}},
                    {"D:\\Rec\\C.wav", 32000, 2, 24, {7}}},
                   {{0, 1}, {1, 2}, {2, 3}},
                   {},
                   1,
                   60},
        WriterCase{"FirstStreamIdZeroGetsNoFile",
                   {Queue(kA), kStart, Deliver(0, 200), Deliver(5, 100), kEnd},
                   {{"D:\\Rec\\A.wav", 44100, 2, 16, {3}}},
                   {{0, 5}},
                   {},
                   1,
                   100},
        WriterCase{"TwoRecordsBeforeTheFirstDelivery",
                   {Queue(kA), Queue(kB, 22050, 1, 8), kStart, Deliver(7, 100), kEnd},
                   {{"D:\\Rec\\B.wav", 22050, 1, 8, {3}}},
                   {{0, 7}},
                   {},
                   1,
                   100},
        WriterCase{"EndOfDataBytesAreNotWritten",
                   {Queue(kA), kStart, Deliver(1, 100), DeliverEnd(1, 50)},
                   {{"D:\\Rec\\A.wav", 44100, 2, 16, {2}}},
                   {{0, 1}},
                   {},
                   1,
                   100},
        WriterCase{"StopAtEndIsIgnoredWhileRunning",
                   {Queue(kA), kStart, Deliver(1, 100), kIdle, Stop(kStopAtEnd), Deliver(1, 60), kIdle,
                    Deliver(1, 40), kEnd},
                   {{"D:\\Rec\\A.wav", 44100, 2, 16, {2, 5, 7}}},
                   {{0, 1}},
                   {},
                   1,
                   200},
        WriterCase{"StopNowFinalises",
                   {Queue(kA), kStart, Deliver(1, 100), kIdle, Stop(kStopNow)},
                   {{"D:\\Rec\\A.wav", 44100, 2, 16, {2}}},
                   {{0, 1}},
                   {},
                   1,
                   100},
        WriterCase{"StopNowBeforeAnyFileShowsTheClosingBox",
                   {Queue(kA), kStart, Stop(kStopNow)}, {}, {}, {kClose}, 1, 0},
        WriterCase{"EndOfDataFirstShowsTheClosingBox", {Queue(kA), kStart, kEnd}, {}, {}, {kClose}, 1, 0},
        WriterCase{"StopNowWhileWaitingExitsQuietly", {kStart, Stop(kStopNow)}, {}, {}, {}, 0, 0},
        WriterCase{"StopAtEndWhileWaitingExitsQuietly", {kStart, Stop(kStopAtEnd)}, {}, {}, {}, 0, 0},
        WriterCase{"StreamAnnouncedWhileWaitingIsRecorded",
                   {kStart, Queue(kA), Deliver(3, 80), kEnd},
                   {{"D:\\Rec\\A.wav", 44100, 2, 16, {2}}},
                   {{0, 3}},
                   {},
                   1,
                   80},
        WriterCase{"ZeroSizeAtASwitchDropsAHeadEachTime",
                   {Queue(kA), Queue(kB), Queue(kC, 32000, 2, 24), kStart, Deliver(7, 0), Deliver(7, 90), kEnd},
                   {{"D:\\Rec\\C.wav", 32000, 2, 24, {5}}},
                   {{0, 7}},
                   {},
                   1,
                   90},
        WriterCase{"ZeroSizeAtASwitchWithOneRecord",
                   {Queue(kA), kStart, Deliver(7, 0), Deliver(7, 90), kEnd},
                   {{"D:\\Rec\\A.wav", 44100, 2, 16, {3}}},
                   {{0, 7}},
                   {},
                   1,
                   90},
        WriterCase{"NewIdWithOneRecordGoesOnInTheOpenFile",
                   {Queue(kA), kStart, Deliver(1, 100), Deliver(2, 50), kEnd},
                   {{"D:\\Rec\\A.wav", 44100, 2, 16, {2, 3}}},
                   {{0, 1}, {1, 2}},
                   {kOpen},
                   1,
                   150},
        WriterCase{"SwitchWithAnEmptyQueueOpensNothing",
                   {Queue(kA), kStart, Deliver(1, 100), kIdle, kClear, Deliver(2, 50), kEnd},
                   {{"D:\\Rec\\A.wav", 44100, 2, 16, {2, 5}}},
                   {{0, 1}, {1, 2}},
                   {kOpen},
                   0,
                   150},
        WriterCase{"FailedCreationDropsTheStreamAndTheNextOneTries",
                   {Queue(kA), kStart, Deliver(1, 100), Deliver(1, 20), kIdle, Queue(kB), Deliver(2, 50), kEnd},
                   {{"D:\\Rec\\B.wav", 44100, 2, 16, {6}}},
                   {{0, 1}, {1, 2}},
                   {kOpen},
                   1,
                   50,
                   "A.wav"},
        WriterCase{"FailedCreationOfTheLastStreamAlsoFailsTheFinish",
                   {Queue(kA), kStart, Deliver(1, 100), kEnd},
                   {},
                   {{0, 1}},
                   {kOpen, kClose},
                   1,
                   0,
                   "A.wav"},
        WriterCase{"FullDiskDropsWhatDoesNotFit",
                   {Queue(kA), kStart, Deliver(1, 100), Deliver(1, 100), Deliver(1, 50), kEnd},
                   {{"D:\\Rec\\A.wav", 44100, 2, 16, {2, 4}}},
                   {{0, 1}},
                   {},
                   1,
                   150,
                   "",
                   46 + 150},
        WriterCase{"PathTooLongIsAnOpeningError",
                   {Queue(kA), kStart, Deliver(1, 100), kEnd},
                   {},
                   {{0, 1}},
                   {kOpen, kClose},
                   1,
                   0,
                   "",
                   -1,
                   "D:\\" + std::string(2040, 'd') + "\\"}),
    [](const ::testing::TestParamInfo<WriterCase>& info) { return std::string(info.param.name); });

// --- The buffer as the host sees it ---------------------------------------------------------------------

TEST(WriterThreadBuffer, HostSeesTheNegotiatedBlockAndWhatThePreviousDeliveryLeft) {
  FakeSystem system;
  WriterRig rig;
  rig.source.SetNegotiatedSize(256);
  rig.Queue("C:\\Music\\A.mp3", 44100, 2, 16);
  rig.Start();
  EXPECT_EQ(system.LiveMovableBlocks(), 1);
  EXPECT_EQ(system.LockedMovableBlocks(), 0);
  rig.source.PushAudio(1, PatternBytes(1, 0, 100));
  // A host that claims more than the block holds: only the block is written.
  Delivery oversized;
  oversized.streamId = 1;
  oversized.bytes = PatternBytes(1, 100, 256);
  oversized.overrideSize = true;
  oversized.size = 5000;
  rig.source.Push(oversized);
  rig.source.PushAudio(1, PatternBytes(1, 356, 10));
  ASSERT_TRUE(rig.source.WaitUntilIdle(test::kBoundMs));
  EXPECT_EQ(system.LockedMovableBlocks(), 0);  // unlocked between deliveries
  rig.source.PushEndOfData();
  ASSERT_TRUE(rig.WaitForExit());

  EXPECT_EQ(rig.source.SizesOnEntry(), (std::vector<uint32_t>{256, 100, 5000, 10}));
  const std::vector<uint8_t> bytes = system.FileBytes("D:\\Rec\\A.wav");
  ASSERT_EQ(bytes.size(), 46u + 366u);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 46, bytes.end()), PatternBytes(1, 0, 366));
}

TEST(WriterThreadBuffer, NoBlockMeansNoWritesButTheThreadRunsOn) {
  FakeSystem system;
  system.failAllocateMovable = true;
  WriterRig rig;
  rig.Queue("C:\\Music\\A.mp3", 44100, 2, 16);
  rig.Start();
  rig.source.PushAudio(1, PatternBytes(1, 0, 100));
  rig.source.PushEndOfData();
  ASSERT_TRUE(rig.WaitForExit());
  // The file was opened at the switch and finalised empty; nothing was locked, nothing went to disk.
  EXPECT_EQ(system.FileBytes("D:\\Rec\\A.wav").size(), 46u);
  EXPECT_EQ(rig.source.StreamChanges(), (std::vector<std::pair<uint32_t, uint32_t>>{{0, 1}}));
  EXPECT_TRUE(system.Boxes().empty());
}

// --- Progress while recording ---------------------------------------------------------------------------

TEST(WriterThreadProgress, CountersFollowTheCurrentFile) {
  FakeSystem system;
  WriterRig rig;
  rig.Queue("C:\\Music\\A.mp3", 44100, 2, 16);
  rig.Start();
  rig.source.PushAudio(1, PatternBytes(1, 0, 17640));  // 100 ms
  ASSERT_TRUE(rig.source.WaitUntilIdle(test::kBoundMs));
  EXPECT_EQ(rig.BytesWritten(), 17640u);
  EXPECT_EQ(rig.Position(), 100u);
  rig.Queue("C:\\Music\\B.mp3", 8000, 1, 8);
  rig.source.PushAudio(2, PatternBytes(2, 0, 4000));  // 500 ms of the next stream's format
  ASSERT_TRUE(rig.source.WaitUntilIdle(test::kBoundMs));
  EXPECT_EQ(rig.BytesWritten(), 4000u);
  EXPECT_EQ(rig.Position(), 500u);
  rig.Stop(kStopNow);
  ASSERT_TRUE(rig.WaitForExit());
  // The last file's counters stay after it is closed.
  EXPECT_EQ(rig.BytesWritten(), 4000u);
  EXPECT_EQ(rig.Position(), 500u);
}

// --- Polling ----------------------------------------------------------------------------------------------

// Multiples of 16 in [from, to): the empty polls after which the writer gives the processor back.
uint32_t SleepingPolls(uint32_t from, uint32_t to) {
  uint32_t n = 0;
  for (uint32_t v = from; v != to; ++v) n += v % 16 == 0 ? 1 : 0;
  return n;
}

TEST(WriterThreadPolling, SleepsOnEverySixteenthEmptyPollOfTheSharedCounter) {
  struct Case {
    const char* name;
    bool queued;        // a stream is announced: the writer polls the host instead of waiting for the queue
    uint32_t sleepMs;
  };
  for (const Case& c : {Case{"waiting", false, 10}, Case{"running", true, 2}}) {
    SCOPED_TRACE(c.name);
    FakeSystem system;
    WriterRig rig;
    if (c.queued) rig.Queue("C:\\Music\\A.mp3", 44100, 2, 16);
    const uint32_t before = pollCounter.load();
    rig.Start();
    for (int waited = 0; pollCounter.load() - before < 40; ++waited) {
      ASSERT_LT(waited, test::kBoundMs);
      system.Sleep(1);
    }
    rig.Stop(kStopNow);
    ASSERT_TRUE(rig.WaitForExit());
    const uint32_t after = pollCounter.load();
    // The counter is never reset: it carries on from wherever the last writer left it.
    const std::vector<uint32_t> sleeps = system.ThreadSleeps();
    EXPECT_EQ(sleeps, std::vector<uint32_t>(SleepingPolls(before, after), c.sleepMs));
    EXPECT_EQ(rig.source.FillCalls(), c.queued ? after - before : 0u);
  }
}

// --- Looking into the message queue ---------------------------------------------------------------------

struct FlowCase {
  const char* name;
  uint32_t message;
  intptr_t lParam;
  bool counted;    // posted as the plug-in's Close posts its stops: counted first
  bool stops;      // the writer ends on it, before the end of the data
  uint32_t turns;  // it is taken at the latest this many turns after the post
};

void PrintTo(const FlowCase& c, std::ostream* os) { *os << '"' << c.name << '"'; }

class WriterThreadMessageWhileDataFlows : public ::testing::TestWithParam<FlowCase> {};

TEST_P(WriterThreadMessageWhileDataFlows, IsTakenInTimeAndNoSteadyTurnLooksForIt) {
  const FlowCase& c = GetParam();
  constexpr uint32_t kPostAt = 1000;
  constexpr uint32_t kBlocks = 3000;
  FakeSystem system;
  WriterRig rig;
  std::atomic<uint32_t> takenAt{0};
  FlowingSource flowing(kBlocks, [&](uint32_t call) {
    if (call == kPostAt) {
      // Posted from another thread, as the host's Close (or any other sender) posts, and in the queue
      // before the writer goes on.
      const uint32_t writer = system.CurrentThreadId();
      std::thread sender([&] {
        if (c.counted) rig.link.stopsPosted.fetch_add(1);
        system.PostThreadMessage(writer, c.message, /*wParam=*/0, c.lParam);
      });
      sender.join();
    } else if (call > kPostAt && takenAt.load() == 0 && system.MessagesWaiting() == 0) {
      takenAt = call;
    }
  });
  rig.link.source = &flowing;
  rig.Queue("C:\\Music\\A.mp3", 44100, 2, 16);
  rig.Start();
  ASSERT_TRUE(rig.WaitForExit());

  const uint32_t calls = flowing.Calls();
  uint32_t written = kBlocks;
  if (c.stops) {
    // The turn under way when the stop came still writes its delivery; the stop ends the next one.
    EXPECT_GE(calls, kPostAt);
    EXPECT_LE(calls, kPostAt + c.turns - 1);
    written = calls;
  } else {
    ASSERT_NE(takenAt.load(), 0u) << "the message was never taken";
    EXPECT_LE(takenAt.load() - kPostAt, c.turns);
    EXPECT_EQ(calls, kBlocks + 1) << "the writer did not run on to the end of the data";
  }
  EXPECT_EQ(system.MessagesWaiting(), 0u);
  // The looks due: the first turn's, one every 256 turns, and the one that took the message with the one
  // after it. A writer that looked at every turn, or kept looking for a stop it had taken, makes thousands.
  EXPECT_LE(system.PeekCalls(), static_cast<int>(calls / 256 + 3));
  const std::vector<uint8_t> bytes = system.FileBytes("D:\\Rec\\A.wav");
  ExpectFinalisedWav(bytes, 44100, 2, 16);
  ASSERT_GE(bytes.size(), 46u);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 46, bytes.end()),
            PatternBytes(1, 0, written * FlowingSource::kBlockBytes));
  EXPECT_TRUE(system.Boxes().empty());
  EXPECT_TRUE(system.ThreadSleeps().empty());  // data was always ready: no empty poll, no sleep
}

INSTANTIATE_TEST_SUITE_P(
    Messages, WriterThreadMessageWhileDataFlows,
    ::testing::Values(FlowCase{"StopNowEndsTheFileAtTheNextTurn", platform::kWmQuit, kStopNow, true, true, 1},
                      FlowCase{"StopAtEndIsTakenAndDropped", platform::kWmQuit, kStopAtEnd, true, false, 1},
                      FlowCase{"UncountedStopNowStillEndsTheFile", platform::kWmQuit, kStopNow, false, true, 256},
                      FlowCase{"OtherThreadMessageIsTakenAndDropped", 0x400, 0, false, false, 256}),
    [](const ::testing::TestParamInfo<FlowCase>& info) { return std::string(info.param.name); });

TEST(WriterThreadMessages, StopPostedDuringASleepIsHonouredAfterIt) {
  struct Case {
    const char* name;
    bool queued;  // a stream is announced: the writer polls the host instead of waiting for the queue
    std::vector<const char*> boxes;
  };
  // Running, the stop now comes before any file was opened: the closing box says so.
  for (const Case& c : {Case{"waiting", false, {}}, Case{"running", true, {kCloseErrorText}}}) {
    SCOPED_TRACE(c.name);
    FakeSystem system;
    WriterRig rig;
    std::atomic<uint32_t> fillsAtSleep{0};
    system.onThreadSleep = [&] {
      if (system.ThreadSleeps().size() != 1) return;
      fillsAtSleep = rig.source.FillCalls();
      // A sender that does not count its stops: only the look after the sleep can find it soon.
      const uint32_t writer = system.CurrentThreadId();
      std::thread([&] { system.PostThreadMessage(writer, platform::kWmQuit, /*wParam=*/0, kStopNow); }).join();
    };
    if (c.queued) rig.Queue("C:\\Music\\A.mp3", 44100, 2, 16);
    rig.Start();
    ASSERT_TRUE(rig.WaitForExit());
    EXPECT_EQ(system.ThreadSleeps().size(), 1u) << "the writer slept again before it looked";
    EXPECT_EQ(rig.source.FillCalls(), fillsAtSleep.load()) << "the writer polled again before it looked";
    EXPECT_EQ(system.MessagesWaiting(), 0u);
    std::vector<std::string> boxes;
    for (const test::RecordedBox& box : system.Boxes()) boxes.push_back(box.text);
    EXPECT_EQ(boxes, std::vector<std::string>(c.boxes.begin(), c.boxes.end()));
  }
}

// --- Pausing --------------------------------------------------------------------------------------------

TEST(WriterThreadPause, PausedWriterPullsNothingUntilEveryPauseIsUndone) {
  FakeSystem system;
  WriterRig rig;
  rig.Queue("C:\\Music\\A.mp3", 44100, 2, 16);
  rig.Start();
  rig.source.PushAudio(1, PatternBytes(1, 0, 40));
  ASSERT_TRUE(rig.source.WaitUntilIdle(test::kBoundMs));
  rig.pause.Pause();
  rig.pause.Pause();
  // A turn that had begun before the pause may still end (on a loaded machine that can take a while);
  // once the calls have stood still for a moment, nothing more is pulled.
  uint32_t callsWhenPaused = rig.source.FillCalls();
  for (int settled = 0, looks = 0; settled < 5 && looks < 500; ++looks) {
    system.Sleep(10);
    const uint32_t now = rig.source.FillCalls();
    settled = now == callsWhenPaused ? settled + 1 : 0;
    callsWhenPaused = now;
  }
  rig.source.PushAudio(1, PatternBytes(1, 40, 40));
  system.Sleep(200);
  EXPECT_EQ(rig.source.FillCalls(), callsWhenPaused);
  rig.pause.Resume();
  system.Sleep(100);
  EXPECT_EQ(rig.source.FillCalls(), callsWhenPaused) << "one resume undid two pauses";
  rig.pause.Resume();
  ASSERT_TRUE(rig.source.WaitUntilIdle(test::kBoundMs));
  EXPECT_EQ(rig.BytesWritten(), 80u);

  // Paused again, the stop message waits until every pause is released.
  rig.pause.Pause();
  system.Sleep(50);
  rig.Stop(kStopNow);
  EXPECT_FALSE(rig.WaitForExit(200));
  rig.pause.ResumeAll();
  ASSERT_TRUE(rig.WaitForExit());
  EXPECT_EQ(system.FileBytes("D:\\Rec\\A.wav").size(), 46u + 80u);
  EXPECT_TRUE(system.Boxes().empty());
}

// --- Files that outgrow their header --------------------------------------------------------------------

struct SplitCase {
  const char* name;
  uint32_t limit;
  uint16_t channels;
  uint16_t bits;
  std::vector<uint32_t> deliveries;  // byte counts of stream 1
  std::vector<uint32_t> parts;       // audio bytes of A.wav, "A (2).wav", ...
};

void PrintTo(const SplitCase& c, std::ostream* os) { *os << '"' << c.name << '"'; }

class WriterThreadSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(WriterThreadSplit, GoesOnInTheNextPartWithoutLosingOrCuttingAFrame) {
  const SplitCase& c = GetParam();
  FakeSystem system;
  WriterRig rig;
  rig.link.fileDataLimit = c.limit;
  rig.Queue("C:\\Music\\A.mp3", 44100, c.channels, c.bits);
  rig.Start();
  uint32_t total = 0;
  for (uint32_t count : c.deliveries) {
    rig.source.PushAudio(1, PatternBytes(1, total, count));
    total += count;
  }
  ASSERT_TRUE(rig.source.WaitUntilIdle(test::kBoundMs));
  // Progress follows the part being written.
  EXPECT_EQ(rig.BytesWritten(), c.parts.back());
  rig.source.PushEndOfData();
  ASSERT_TRUE(rig.WaitForExit());

  std::vector<std::string> names;
  std::vector<uint8_t> joined;
  const uint32_t frame = static_cast<uint32_t>(c.channels) * ((c.bits + 7u) / 8u);
  for (size_t i = 0; i < c.parts.size(); ++i) {
    const std::string name = i == 0 ? "D:\\Rec\\A.wav" : "D:\\Rec\\A (" + std::to_string(i + 1) + ").wav";
    SCOPED_TRACE(name);
    names.push_back(name);
    const std::vector<uint8_t> bytes = system.FileBytes(name);
    ExpectFinalisedWav(bytes, 44100, c.channels, c.bits);
    ASSERT_EQ(bytes.size(), 46u + c.parts[i]);
    EXPECT_LE(c.parts[i], std::max(c.limit, frame));
    if (i + 1 < c.parts.size()) {
      EXPECT_EQ(c.parts[i] % frame, 0u) << "a part ends inside a frame";
    }
    joined.insert(joined.end(), bytes.begin() + 46, bytes.end());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(system.Files(), names);
  EXPECT_EQ(joined, PatternBytes(1, 0, total));
  // The host hears of streams, not of parts.
  EXPECT_EQ(rig.source.StreamChanges(), (std::vector<std::pair<uint32_t, uint32_t>>{{0, 1}}));
  EXPECT_TRUE(system.Boxes().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Limits, WriterThreadSplit,
    ::testing::Values(
        // 16-bit stereo (4-byte frames), a limit that is not a whole number of frames.
        SplitCase{"CutsInsideDeliveries", 1001, 2, 16, {600, 600, 900}, {1000, 1000, 100}},
        SplitCase{"ExactFitStaysInOnePart", 1000, 2, 16, {600, 400}, {1000}},
        SplitCase{"OneDeliverySpanningSeveralParts", 1000, 2, 16, {3500}, {1000, 1000, 1000, 500}},
        // A host that delivered an odd byte count still gets cuts on frames counted from the data start.
        SplitCase{"OddDeliveriesStillCutOnFrames", 1001, 2, 16, {601, 600}, {1000, 201}},
        // 24-bit mono: 3-byte frames.
        SplitCase{"ThreeByteFrames", 100, 1, 24, {250}, {99, 99, 52}},
        // A limit below one frame still moves on by whole frames.
        SplitCase{"LimitBelowOneFrame", 2, 2, 16, {12}, {4, 4, 4}}),
    [](const ::testing::TestParamInfo<SplitCase>& info) { return std::string(info.param.name); });

TEST(WriterThreadSplitFailure, PartThatCannotBeCreatedShowsTheOpeningBox) {
  FakeSystem system;
  system.FailCreatingPathsContaining("(2)");
  WriterRig rig;
  rig.link.fileDataLimit = 100;
  rig.Queue("C:\\Music\\A.mp3", 44100, 2, 16);
  rig.Start();
  rig.source.PushAudio(1, PatternBytes(1, 0, 150));
  ASSERT_TRUE(rig.source.WaitUntilIdle(test::kBoundMs));
  rig.source.PushEndOfData();
  ASSERT_TRUE(rig.WaitForExit());
  const std::vector<uint8_t> bytes = system.FileBytes("D:\\Rec\\A.wav");
  ExpectFinalisedWav(bytes, 44100, 2, 16);
  EXPECT_EQ(bytes.size(), 146u);
  const std::vector<test::RecordedBox> boxes = system.Boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, kOpenErrorText);
  EXPECT_EQ(boxes[1].text, kCloseErrorText);  // no part was open at the end
}

}  // namespace
}  // namespace ww
