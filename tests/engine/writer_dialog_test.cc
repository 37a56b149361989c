// The writer's error boxes and the stop message: a box must stay up until it is answered, and a stop that
// was waiting in the writer's queue when the box came up is still honoured after it.
#include <gtest/gtest.h>

#include <ostream>
#include <utility>
#include <vector>

#include "engine/stop_signal.h"
#include "engine/transfer_buffer.h"
#include "engine/writer_thread.h"
#include "support/fake_platform.h"
#include "writer_rig.h"

namespace ww {
namespace {

using test::FakePlatform;
using test::PatternBytes;
using test::WriterRig;

// Hands on the rig's script, and posts stop messages to the writer's own queue (from the writer's thread,
// so they are there before it goes on) together with the first delivery of `triggerStream`.
class PostingSource : public DataSource {
 public:
  PostingSource(DataSource& inner, uint32_t triggerStream, std::vector<uintptr_t> stops)
      : inner_(inner), triggerStream_(triggerStream), stops_(std::move(stops)) {}

  int32_t FillBuffer(TransferBuffer* buffer) override {
    const int32_t result = inner_.FillBuffer(buffer);
    if (result == 0 && !posted_ && buffer->streamId == triggerStream_) {
      posted_ = true;
      platform::Platform& system = platform::Current();
      for (uintptr_t stop : stops_) {
        EXPECT_TRUE(system.PostThreadMessage(system.CurrentThreadId(), platform::kWmQuit, /*wParam=*/0,
                                             static_cast<intptr_t>(stop)));
      }
    }
    return result;
  }
  int32_t NegotiateBufferSize(uint32_t* byteCount) override { return inner_.NegotiateBufferSize(byteCount); }
  int32_t StreamChanged(uint32_t previousStreamId, uint32_t newStreamId) override {
    return inner_.StreamChanged(previousStreamId, newStreamId);
  }

 private:
  DataSource& inner_;
  uint32_t triggerStream_;
  std::vector<uintptr_t> stops_;
  bool posted_ = false;
};

struct QueuedStopCase {
  const char* name;
  std::vector<uintptr_t> stops;  // in the queue when the opening box comes up
  bool stopsNow;                 // the strongest of them is a stop now
};

void PrintTo(const QueuedStopCase& c, std::ostream* os) { *os << '"' << c.name << '"'; }

class WriterBoxWithQueuedStop : public ::testing::TestWithParam<QueuedStopCase> {};

TEST_P(WriterBoxWithQueuedStop, BoxWaitsForItsAnswerAndTheStrongestStopIsHonouredAfterIt) {
  const QueuedStopCase& c = GetParam();
  FakePlatform system{test::Backing::kInMemory};
  system.AnswerBoxes({platform::kIdOk, platform::kIdOk});  // B's opening error, then the closing box
  system.AddRule(test::FailAlways(test::Call::kCreateFileForWriting, test::PathContains("B.wav")));
  WriterRig rig;
  PostingSource posting(rig.source, /*triggerStream=*/2, c.stops);
  rig.link.source = &posting;
  rig.Queue("C:\\Music\\A.mp3", 44100, 2, 16);
  ASSERT_NO_FATAL_FAILURE(rig.Start());
  const std::vector<uint8_t> audio = PatternBytes(1, 0, 1000);
  rig.source.PushAudio(1, audio);
  ASSERT_TRUE(rig.source.WaitUntilIdle(test::kBoundMs));
  rig.Queue("C:\\Music\\B.mp3", 44100, 2, 16);

  // Stream 2's file cannot be made: its opening box comes up with the stops already in the queue.
  system.HoldBoxes();
  rig.source.PushAudio(2, PatternBytes(2, 0, 400));
  ASSERT_TRUE(system.WaitForBoxes(1, test::kBoundMs));
  // While it is up, the host's stops are held back.
  EXPECT_FALSE(rig.Stop(kStopAtEnd));
  // Waiting while the box is up, this delivery shows whether the writer pulls again after the answer.
  rig.source.PushAudio(2, PatternBytes(2, 400, 400));
  const uint32_t fillsAtBox = rig.source.FillCalls();
  system.ReleaseBoxes();

  if (c.stopsNow) {
    // No end of data: only the kept stop can end the thread, and it does so before pulling again.
    ASSERT_TRUE(rig.WaitForExit()) << "the stop taken before the box was lost";
    EXPECT_EQ(rig.source.FillCalls(), fillsAtBox);
  } else {
    // A stop at the end is dropped as the running writer drops it: it pulls on until the end of the data.
    EXPECT_TRUE(rig.source.WaitUntilIdle(test::kBoundMs));
    EXPECT_FALSE(rig.WaitForExit(0));
    rig.source.PushEndOfData();
    ASSERT_TRUE(rig.WaitForExit());
  }
  EXPECT_EQ(system.BoxesEndedByQuit(), 0) << "a box was ended by a stop message, unanswered";
  EXPECT_TRUE(rig.Stop(kStopAtEnd)) << "stops are still held back after the box";
  const std::vector<test::RecordedBox> boxes = system.Boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, kOpenErrorText);
  EXPECT_EQ(boxes[1].text, kCloseErrorText);  // stream 2 had no file to close
  const std::vector<uint8_t> first = system.FileBytes("D:\\Rec\\A.wav");
  ASSERT_EQ(first.size(), 46u + audio.size());
  EXPECT_EQ(std::vector<uint8_t>(first.begin() + 46, first.end()), audio);
  EXPECT_EQ(system.OpenFiles(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WriterBoxWithQueuedStop,
    ::testing::Values(QueuedStopCase{"StopNow", {kStopNow}, true},
                      QueuedStopCase{"StopAtEnd", {kStopAtEnd}, false},
                      QueuedStopCase{"StopAtEndThenStopNow", {kStopAtEnd, kStopNow}, true},
                      QueuedStopCase{"StopNowThenStopAtEnd", {kStopNow, kStopAtEnd}, true},
                      QueuedStopCase{"StopAtEndTwice", {kStopAtEnd, kStopAtEnd}, false}),
    [](const ::testing::TestParamInfo<QueuedStopCase>& info) { return info.param.name; });

// The signal itself, on this thread, around one box: what was waiting before it (in the queue, or in the signal
// when the system refused the message) is asked for once after it, another message is no stop at all, and a
// writer started later keeps nothing of it. Taken, it is no longer awaited: a stop still counted as on its way
// would have the writer look into its queue at every turn from then on.
struct AroundABoxCase {
  const char* name;
  uint32_t message;
  uintptr_t when;
  StopRequest afterBox;
  // Posted through the signal, whose message the system refuses: the stop waits in the signal itself.
  bool refused;
};

void PrintTo(const AroundABoxCase& c, std::ostream* os) { *os << '"' << c.name << '"'; }

class StopSignalAroundABox : public ::testing::TestWithParam<AroundABoxCase> {};

// On a thread of the fake, which alone has a message queue: posts the case's message to itself before each of
// two boxes, and asks as the writer would after the first, and as a writer started after the second.
struct AroundABoxRun {
  AroundABoxRun(const AroundABoxCase& aCase, FakePlatform& platform) : c(aCase), system(platform) {}

  const AroundABoxCase& c;
  FakePlatform& system;
  StopSignal stops;
  size_t waitingInBox = 0;
  std::vector<StopRequest> asked;
  std::vector<bool> posted;
  // The writer's looks into its queue while it asks, after each box.
  std::vector<int> looks;

  static uint32_t Run(void* argument) {
    AroundABoxRun& run = *static_cast<AroundABoxRun*>(argument);
    FakePlatform& system = run.system;
    run.stops.StartWriter();
    for (int box = 0; box < 2; ++box) {
      if (run.c.refused) {
        run.posted.push_back(run.stops.Post(system.CurrentThreadId(), run.c.when));
      } else {
        EXPECT_TRUE(system.PostThreadMessage(system.CurrentThreadId(), run.c.message, /*wParam=*/0,
                                             static_cast<intptr_t>(run.c.when)));
      }
      run.stops.EnterBox();
      run.waitingInBox += system.MessagesWaiting();
      run.stops.LeaveBox();
      if (box == 1) run.stops.StartWriter();
      const int peeksBefore = system.PeekCalls();
      run.asked.push_back(run.stops.Next());
      run.asked.push_back(run.stops.Next());
      run.looks.push_back(system.PeekCalls() - peeksBefore);
    }
    return 0;
  }
};

TEST_P(StopSignalAroundABox, WhatWaitedIsAskedForOnceAndNotByTheNextWriter) {
  const AroundABoxCase& c = GetParam();
  FakePlatform system{test::Backing::kInMemory};
  if (c.refused) system.AddRule(test::FailAlways(test::Call::kPostThreadMessage));
  AroundABoxRun run{c, system};
  platform::Handle thread = nullptr;
  uint32_t threadId = 0;
  ASSERT_TRUE(system.StartThread(&AroundABoxRun::Run, &run, 0, &thread, &threadId));
  ASSERT_EQ(system.WaitForThread(thread, test::kBoundMs), platform::WaitResult::kEnded);
  system.CloseThread(thread);
  EXPECT_EQ(run.waitingInBox, 0u) << "the box's own loop would take it";
  EXPECT_EQ(run.posted, std::vector<bool>(c.refused ? 2 : 0, true)) << "a refused message is still a stop posted";
  // Kept across the first box and asked for once; the writer started after the second keeps nothing of it
  // (or it would end before its first stream).
  EXPECT_EQ(run.asked,
            (std::vector<StopRequest>{c.afterBox, StopRequest::kNone, StopRequest::kNone, StopRequest::kNone}));
  EXPECT_EQ(run.looks, (std::vector<int>{0, 0})) << "the writer still looks for a stop it has taken";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StopSignalAroundABox,
    ::testing::Values(AroundABoxCase{"StopNow", platform::kWmQuit, kStopNow, StopRequest::kNow, false},
                      AroundABoxCase{"StopAtEnd", platform::kWmQuit, kStopAtEnd, StopRequest::kAtEnd, false},
                      AroundABoxCase{"RefusedStopNow", platform::kWmQuit, kStopNow, StopRequest::kNow, true},
                      AroundABoxCase{"RefusedStopAtEnd", platform::kWmQuit, kStopAtEnd, StopRequest::kAtEnd, true},
                      AroundABoxCase{"OtherMessageCarryingStopNow", 0x400, kStopNow, StopRequest::kNone, false}),
    [](const ::testing::TestParamInfo<AroundABoxCase>& info) { return info.param.name; });

}  // namespace
}  // namespace ww
