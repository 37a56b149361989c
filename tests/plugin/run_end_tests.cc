// How a run ends when the system does not do its part: a wait that fails, a stop the system will not post,
// a transfer block that cannot be had, two plug-in objects starting at once. Whatever fails, Open and Close
// return, and never while the writer may still touch the object.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "host/status.h"
#include "plugin_fixture.h"
#include "support/fault_rules.h"
#include "support/wait_until.h"

namespace ww::test {
namespace {

// A wait for the writer's thread that the system fails, once or for good: Close goes on watching the
// writer's own mark of its end, so it returns only once the writer has finished the file, and the object
// can be released at once (under ASan a writer still running would be caught using freed memory).
struct FailedWaitCase {
  const char* name;
  uint32_t immediate;
  bool andLater;
  // How long the writer of a stop at the end records on: past the 2000 ms after which Close asks again, a
  // Close that took its own watch running out for the writer's end would return too early.
  int recordsOnMs = 300;
};

void PrintTo(const FailedWaitCase& c, std::ostream* os) { *os << c.name; }

class FailedWaitInClose : public PluginTest, public ::testing::WithParamInterface<FailedWaitCase> {};

TEST_P(FailedWaitInClose, ReturnsOnlyOnceTheWriterHasFinished) {
  const FailedWaitCase& c = GetParam();
  std::vector<uint8_t> first;
  ASSERT_NO_FATAL_FAILURE(StartRecording("C:\\Music\\waited.mp3", 1200, &first));
  platform.AddRule(c.andLater ? FailAlways(Call::kWaitForThread) : FailNth(Call::kWaitForThread, 1));
  std::atomic<bool> closed{false};
  std::thread host([&] {
    writer->Close(c.immediate);
    closed = true;
  });
  std::vector<uint8_t> second;
  if (c.immediate != 1) {
    // A stop at the end: the writer records on until the host's data ends, and Close waits for that.
    EXPECT_FALSE(WaitUntil([&] { return closed.load(); }, c.recordsOnMs));
    second = PatternBytes(1, 1200, 600);
    source.PushAudio(1, second);
    EXPECT_TRUE(source.WaitUntilIdle());
    EXPECT_FALSE(closed.load());
    source.PushEndOfData();
  }
  host.join();
  EXPECT_TRUE(Inside().Shared().WriterEnded());
  EXPECT_EQ(Active(), 0);
  EXPECT_FALSE(platform.FaultHits().empty());
  Destroy();
  EXPECT_TRUE(IsFinalisedWav(recordings.Read("waited.wav"), Format(), Joined({first, second})));
}

INSTANTIATE_TEST_SUITE_P(Waits, FailedWaitInClose,
                         ::testing::Values(FailedWaitCase{"StopNowWaitFailsOnce", 1, false},
                                           FailedWaitCase{"StopNowWaitAlwaysFails", 1, true},
                                           FailedWaitCase{"StopAtEndWaitFailsOnce", 0, false},
                                           FailedWaitCase{"StopAtEndWaitAlwaysFails", 0, true},
                                           FailedWaitCase{"StopAtEndWaitAlwaysFailsPastARepost", 0, true, 2600}),
                         [](const ::testing::TestParamInfo<FailedWaitCase>& info) { return info.param.name; });

// Open's wait for its writer may fail too: Open still returns once the writer is ready, and the run that
// follows is the only one, so that Close ends it and the next Open starts exactly one writer.
TEST_F(PluginTest, FailedWaitsInOpenLeaveOneWriterAndCloseEndsIt) {
  Ready();
  platform.AddRule(FailAlways(Call::kWaitForThread));
  Publish("C:\\Music\\one.mp3");
  platform.AnswerBox(platform::kIdOk);
  ASSERT_EQ(OpenStream(1), OUTPUT_OK);
  EXPECT_EQ(Active(), 1);
  const std::vector<uint8_t> audio = PatternBytes(1, 0, 800);
  source.PushAudio(1, audio);
  ASSERT_TRUE(source.WaitUntilIdle());
  ASSERT_EQ(writer->Close(1), OUTPUT_OK);
  EXPECT_TRUE(Inside().Shared().WriterEnded());
  EXPECT_EQ(Active(), 0);
  EXPECT_TRUE(IsFinalisedWav(recordings.Read("one.wav"), Format(), audio));

  Publish("C:\\Music\\two.mp3");
  platform.AnswerBox(platform::kIdOk);
  ASSERT_EQ(OpenStream(2), OUTPUT_OK);
  EXPECT_EQ(platform.CallCount(Call::kStartThread), 2u);
  platform.AnswerBox(platform::kIdOk);  // stopped before any audio: no file to close
  ASSERT_EQ(writer->Close(1), OUTPUT_OK);
  EXPECT_EQ(Active(), 0);
}

// The host's block of audio cannot be had: the run cannot start, Open says so, and no thread is left
// behind; the next Open, with memory to be had, records normally. The one after that, without memory again,
// fails too: that its writer's forerunner held a block and said so is no answer for it.
TEST_F(PluginTest, TransferBlockThatCannotBeHadFailsOpenAndLeavesNoThread) {
  Ready();
  platform.AddRule(FailNth(Call::kAllocateMovable, 1));
  platform.AddRule(FailNth(Call::kAllocateMovable, 3));
  Publish("C:\\Music\\short.mp3");
  platform.AnswerBox(platform::kIdOk);
  EXPECT_EQ(OpenStream(1), OUTPUT_FAILED);
  EXPECT_EQ(Active(), 0);
  EXPECT_TRUE(Inside().Shared().WriterEnded());
  EXPECT_FALSE(Inside().WriterThread().IsSet());
  EXPECT_EQ(source.FillCalls(), 0u);
  const std::vector<std::string> lines = platform.DebugLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("WaveWriter: no transfer block of 32768 bytes could be had", 0), 0u) << lines[0];
  // The stream stays queued, as after any failed start.
  EXPECT_EQ(QueueCount(), 1u);

  platform.AnswerBox(platform::kIdOk);
  ASSERT_EQ(OpenStream(1), OUTPUT_OK);
  const std::vector<uint8_t> audio = PatternBytes(1, 0, 500);
  source.PushAudio(1, audio);
  ASSERT_TRUE(source.WaitUntilIdle());
  ASSERT_EQ(writer->Close(1), OUTPUT_OK);
  EXPECT_TRUE(IsFinalisedWav(recordings.Read("short.wav"), Format(), audio));

  Publish("C:\\Music\\third.mp3");
  platform.AnswerBox(platform::kIdOk);
  EXPECT_EQ(OpenStream(2), OUTPUT_FAILED);
  EXPECT_EQ(platform.CallCount(Call::kAllocateMovable), 3u);
  EXPECT_EQ(Active(), 0);
  EXPECT_FALSE(Inside().WriterThread().IsSet());
}

// A writer that marks its end, without ever holding a buffer or a little after it said it holds one, then
// takes a while to leave its thread.
std::atomic<bool> lingererReady{false};
std::atomic<bool> lingererReturned{false};
uint32_t EndsThenLingers(void* argument) {
  Recording& recording = static_cast<WriterStart*>(argument)->recording;
  if (lingererReady) {
    recording.MarkWriterReady();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  recording.MarkWriterEnded();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  lingererReturned = true;
  return 0;
}

class LingeringWriterTest : public PluginTest {
 protected:
  int32_t OpenWithLingeringWriter(bool ready) {
    Ready();
    lingererReady = ready;
    lingererReturned = false;
    platform.routineOverride = EndsThenLingers;
    Publish("C:\\Music\\lingers.mp3");
    platform.AnswerBox(platform::kIdOk);
    const int32_t result = OpenStream(1);
    platform.routineOverride = nullptr;
    return result;
  }
};

// Open that fails because its writer ended returns only once that thread is gone: the host may release the
// object, and unload the library, as soon as Open has returned.
TEST_F(LingeringWriterTest, OpenWhoseWriterEndedReturnsOnlyOnceItsThreadIsGone) {
  EXPECT_EQ(OpenWithLingeringWriter(/*ready=*/false), OUTPUT_FAILED);
  EXPECT_TRUE(lingererReturned.load()) << "Open returned while its writer's thread still ran";
  EXPECT_FALSE(Inside().WriterThread().IsSet());
  EXPECT_EQ(Active(), 0);
}

// Close whose wait the system fails sees the writer's mark instead; the thread that marked it is still
// awaited, so that no thread of the object outlives the call.
TEST_F(LingeringWriterTest, CloseWhoseWaitFailsReturnsOnlyOnceAMarkedWritersThreadIsGone) {
  ASSERT_EQ(OpenWithLingeringWriter(/*ready=*/true), OUTPUT_OK);
  ASSERT_TRUE(WaitUntil([&] { return Inside().Shared().WriterEnded(); }, 10000));
  platform.AddRule(FailNth(Call::kWaitForThread, 1));
  EXPECT_EQ(writer->Close(1), OUTPUT_OK);
  EXPECT_EQ(platform.FaultHits().size(), 1u);
  EXPECT_TRUE(lingererReturned.load()) << "Close returned while its writer's thread still ran";
  EXPECT_FALSE(Inside().WriterThread().IsSet());
  EXPECT_EQ(Active(), 0);
}

// A stop that the system refuses to post still reaches the writer: Close does not wait for the host's data
// to end on a message that never comes.
TEST_F(PluginTest, StopThatCannotBePostedStillStopsTheWriter) {
  std::vector<uint8_t> audio;
  ASSERT_NO_FATAL_FAILURE(StartRecording("C:\\Music\\unposted.mp3", 900, &audio));
  platform.AddRule(FailAlways(Call::kPostThreadMessage));
  ASSERT_EQ(writer->Close(1), OUTPUT_OK);
  EXPECT_EQ(Active(), 0);
  EXPECT_GE(platform.CallCount(Call::kPostThreadMessage), 1u);
  EXPECT_TRUE(IsFinalisedWav(recordings.Read("unposted.wav"), Format(), audio));
}

// A writer that has ended with the host's data is past taking any stop: one the system refused to post to
// it then is not left for the next run's writer, which records until its own Close.
TEST_F(PluginTest, StopRefusedToAnEndedWriterLeavesTheNextRunRecording) {
  std::vector<uint8_t> first;
  ASSERT_NO_FATAL_FAILURE(StartRecording("C:\\Music\\ended.mp3", 900, &first));
  source.PushEndOfData();
  ASSERT_TRUE(WaitForWriterEnd());
  platform.AddRule(FailNth(Call::kPostThreadMessage, 1));
  ASSERT_EQ(writer->Close(1), OUTPUT_OK);
  ASSERT_EQ(platform.FaultHits().size(), 1u) << "the stop to the ended writer was not refused";
  EXPECT_TRUE(IsFinalisedWav(recordings.Read("ended.wav"), Format(), first));

  Publish("C:\\Music\\next.mp3");
  platform.AnswerBox(platform::kIdOk);
  ASSERT_EQ(OpenStream(2), OUTPUT_OK);
  // Far more turns than a writer lets pass before it looks for a stop the system refused to post.
  const uint32_t polled = source.FillCalls();
  EXPECT_TRUE(WaitUntil([&] { return source.FillCalls() >= polled + 1000 || Inside().Shared().WriterEnded(); },
                        10000));
  ASSERT_FALSE(Inside().Shared().WriterEnded()) << "the next run ended on the last run's stop";
  const std::vector<uint8_t> second = PatternBytes(2, 0, 700);
  source.PushAudio(2, second);
  ASSERT_TRUE(source.WaitUntilIdle());
  ASSERT_EQ(writer->Close(1), OUTPUT_OK);
  EXPECT_TRUE(IsFinalisedWav(recordings.Read("next.wav"), Format(), second));
}

// Gate: a writer that is never ready until let go.
std::atomic<bool> letGo{false};
uint32_t ReadyOnlyWhenLetGo(void*) {
  while (!letGo.load()) std::this_thread::yield();
  return 0;
}

// Two plug-in objects in one player: each Open waits for its own writer, not for whichever writer of the
// library reported ready last.
TEST_F(PluginTest, EachObjectWaitsForItsOwnWriter) {
  Ready();
  WaveWriter* const other = new WaveWriter();
  ScriptedSource otherSource;
  ASSERT_EQ(other->Initialize(nullptr, &otherSource), OUTPUT_OK);
  TempDir otherFolder;
  other->SetTargetDirectory(otherFolder.PluginPath().c_str());

  letGo = false;
  platform.routineOverride = ReadyOnlyWhenLetGo;
  platform.AnswerBox(platform::kIdOk);
  std::atomic<int32_t> heldResult{-1};
  std::thread held([&] {
    Format format;
    heldResult = other->Open(1, &format.sampleRate, &format.channels, &format.bitsPerSample);
  });
  // (No ASSERT until the other Open has returned: its thread must be joined.)
  EXPECT_TRUE(WaitUntil([&] { return platform.CallCount(Call::kStartThread) == 1; }, 10000));
  platform.routineOverride = nullptr;

  // This object's writer gets ready at once; the other Open must not take that for its own.
  Publish("C:\\Music\\mine.mp3");
  platform.AnswerBox(platform::kIdOk);
  EXPECT_EQ(OpenStream(1), OUTPUT_OK);
  EXPECT_FALSE(WaitUntil([&] { return heldResult.load() != -1; }, 300));
  letGo = true;
  held.join();
  // Its thread ended without ever holding a buffer.
  EXPECT_EQ(heldResult.load(), OUTPUT_FAILED);
  platform.AnswerBox(platform::kIdOk);  // stopped before any audio: no file to close
  ASSERT_EQ(writer->Close(1), OUTPUT_OK);
  other->Release();
}

}  // namespace
}  // namespace ww::test
