// Open, Close, Pause and Resume as the host calls them: the warning, the folder picker, the writer thread's
// start and stop, and the queue that Open fills.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "host/status.h"
#include "plugin_fixture.h"
#include "support/flowing_source.h"
#include "support/wait_until.h"

namespace ww::test {
namespace {

constexpr uint32_t kWarningType = platform::kMbOkCancel | platform::kMbIconWarning | platform::kMbSetForeground;

// True once the writer has stopped calling FillBuffer (it waits at its pause gate), at most `timeoutMs`.
bool WaitUntilWriterHolds(const ScriptedSource& source, int timeoutMs = 10000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  uint32_t last = source.FillCalls();
  while (std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    const uint32_t now = source.FillCalls();
    if (now == last) return true;
    last = now;
  }
  return false;
}

uint32_t EndsAtOnce(void*) { return 0; }

// Leaves the stack below the caller full of `fill`, where the frames of the caller's next call will lie.
[[gnu::noinline]] void FillTheStackBelow(char fill) {
  volatile char used[64 * 1024];
  for (volatile char& c : used) c = fill;
}

std::string WithoutSeparator(std::string path) {
  if (path.size() > 1 && path.back() == '\\') path.pop_back();
  return path;
}

// --- Open -------------------------------------------------------------------------------------------------

TEST_F(PluginTest, OpenWarnsOwnedByTheHostThenStartsTheWriterAndQueuesTheStream) {
  void* const owner = reinterpret_cast<void*>(0x7070);
  Ready(owner);
  Publish("C:\\Music\\Song.mp3");
  platform.AnswerBox(platform::kIdOk);
  Format format{48000, 1, 24};
  ASSERT_EQ(OpenStream(5, format), 0);

  const std::vector<BoxRequest> boxes = platform.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].owner, owner);
  EXPECT_EQ(boxes[0].caption, "Corvane WAV Writer warning");
  EXPECT_EQ(boxes[0].text,
            "You are about to write to disk!\nIf you actually wanted to HEAR the sound\n"
            "Go to settings->Audio and set it to\nWindows Audio Output");
  EXPECT_EQ(boxes[0].type, kWarningType);
  EXPECT_TRUE(platform.Browses().empty());  // a directory is known
  EXPECT_EQ(platform.StackSizes(), std::vector<uint32_t>{4096});
  EXPECT_EQ(Active(), 1);
  {
    ASSERT_EQ(QueueCount(), 1u);
    PendingStream head;
    ASSERT_TRUE(Inside().CopyStream(0, &head));
    EXPECT_STREQ(head.sourcePath, "C:\\Music\\Song.mp3");
    EXPECT_EQ(head.tag, 5u);
    EXPECT_EQ(head.sampleRate, 48000u);
    EXPECT_EQ(head.channels, 1u);
    EXPECT_EQ(head.bitsPerSample, 24u);
  }
  platform.AnswerBox(platform::kIdOk);  // the writer's box: stopped with no file to close
  EXPECT_EQ(writer->Close(1), 0);
}

TEST_F(PluginTest, OpenWithTheBlockClosedQueuesAnEmptySourcePath) {
  Ready();
  Publish("C:\\Music\\earlier.mp3");
  ASSERT_EQ(writer->Shutdown(), 0);
  platform.AnswerBox(platform::kIdOk);
  // The record is made on a stack that held other things first, as the host's thread's stack always has.
  FillTheStackBelow('x');
  ASSERT_EQ(OpenStream(1), 0);
  {
    ASSERT_EQ(QueueCount(), 1u);
    PendingStream head;
    ASSERT_TRUE(Inside().CopyStream(0, &head));
    EXPECT_STREQ(head.sourcePath, "");
  }
  // The stream's file then has no base name.
  const std::vector<uint8_t> audio = PatternBytes(1, 0, 256);
  source.PushAudio(1, audio);
  ASSERT_TRUE(source.WaitUntilIdle());
  EXPECT_EQ(writer->Close(1), 0);
  EXPECT_TRUE(IsFinalisedWav(recordings.Read(".wav"), Format(), audio));
}

struct PickerCase {
  const char* name;
  bool choose;
  int32_t expectedResult;
};

void PrintTo(const PickerCase& c, std::ostream* os) { *os << c.name; }

class OpenWithoutDirectoryTest : public PluginTest, public ::testing::WithParamInterface<PickerCase> {};

TEST_P(OpenWithoutDirectoryTest, WarnsFirstThenAsksForTheFolder) {
  const PickerCase& c = GetParam();
  void* const owner = reinterpret_cast<void*>(0x3131);
  Create();
  ASSERT_EQ(writer->Initialize(owner, &source), 0);
  ASSERT_STREQ(Inside().TargetDirectory(), "");
  platform.AnswerBox(platform::kIdOk);
  if (c.choose) {
    platform.ChooseFolder(WithoutSeparator(recordings.PluginPath()));
  } else {
    platform.CancelFolder();
  }

  EXPECT_EQ(OpenStream(1), c.expectedResult);
  EXPECT_EQ(platform.DialogOrder(), (std::vector<std::string>{"box", "browse"}));
  const std::vector<BrowseRequest> browses = platform.Browses();
  ASSERT_EQ(browses.size(), 1u);
  EXPECT_EQ(browses[0].owner, owner);
  EXPECT_EQ(browses[0].title, "Browse for Disk Writer folder");
  EXPECT_EQ(browses[0].capacity, kPathCapacity);
  // The stream stays queued either way.
  EXPECT_EQ(QueuedTags(), std::vector<uint32_t>{1});
  if (c.choose) {
    EXPECT_EQ(std::string(Inside().TargetDirectory()), recordings.PluginPath());
    EXPECT_EQ(Active(), 1);
    platform.AnswerBox(platform::kIdOk);  // the writer's box: stopped with no file to close
    EXPECT_EQ(writer->Close(1), 0);
  } else {
    EXPECT_STREQ(Inside().TargetDirectory(), "");
    EXPECT_EQ(Active(), 0);
    EXPECT_TRUE(platform.StackSizes().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, OpenWithoutDirectoryTest,
                         ::testing::Values(PickerCase{"Cancelled", false, OUTPUT_FAILED},
                                           PickerCase{"Chosen", true, OUTPUT_OK}),
                         [](const ::testing::TestParamInfo<PickerCase>& info) { return std::string(info.param.name); });

struct CancelCase {
  const char* name;
  bool leftover;  // a stream left queued by an earlier Open whose picker was cancelled
};

void PrintTo(const CancelCase& c, std::ostream* os) { *os << c.name; }

class OpenCancelledTest : public PluginTest, public ::testing::WithParamInterface<CancelCase> {};

TEST_P(OpenCancelledTest, LeavesTheQueueAsItWasAndStartsNothing) {
  Create();
  ASSERT_EQ(writer->Initialize(nullptr, &source), 0);
  if (GetParam().leftover) {
    platform.AnswerBox(platform::kIdOk);
    platform.CancelFolder();
    ASSERT_EQ(OpenStream(1), OUTPUT_FAILED);
  }
  const std::vector<uint32_t> before = QueuedTags();
  const size_t browsesBefore = platform.Browses().size();

  platform.AnswerBox(platform::kIdCancel);
  EXPECT_EQ(OpenStream(2), OUTPUT_FAILED);
  EXPECT_EQ(QueuedTags(), before);
  EXPECT_EQ(platform.Browses().size(), browsesBefore);
  EXPECT_TRUE(platform.StackSizes().empty());
  EXPECT_EQ(Active(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, OpenCancelledTest,
                         ::testing::Values(CancelCase{"EmptyQueue", false}, CancelCase{"WithLeftover", true}),
                         [](const ::testing::TestParamInfo<CancelCase>& info) { return std::string(info.param.name); });

TEST_F(PluginTest, ANewRunStartsWithOnlyItsOwnStream) {
  Create();
  ASSERT_EQ(writer->Initialize(nullptr, &source), 0);
  Publish("C:\\Music\\stale.mp3");
  platform.AnswerBox(platform::kIdOk);
  platform.CancelFolder();
  ASSERT_EQ(OpenStream(1, Format{8000, 1, 8}), OUTPUT_FAILED);
  ASSERT_EQ(QueuedTags(), std::vector<uint32_t>{1});

  writer->SetTargetDirectory(recordings.PluginPath().c_str());
  Publish("C:\\Music\\fresh.mp3");
  platform.AnswerBox(platform::kIdOk);
  const Format format{22050, 2, 16};
  ASSERT_EQ(OpenStream(2, format), 0);
  EXPECT_EQ(QueuedTags(), std::vector<uint32_t>{2});

  const std::vector<uint8_t> audio = PatternBytes(9, 0, 3000);
  source.PushAudio(9, audio);
  ASSERT_TRUE(source.WaitUntilIdle());
  ASSERT_EQ(writer->Close(1), 0);
  EXPECT_EQ(recordings.List(), std::vector<std::string>{"fresh.wav"});
  EXPECT_TRUE(IsFinalisedWav(recordings.Read("fresh.wav"), format, audio));
}

// Streams the host announces from other threads while the run's warning is up are theirs, whatever the user
// answers: a run that starts drops only what a run before it left queued, and keeps its own record and every
// one announced after it; a warning cancelled takes back only its own Open's record.
struct AnnouncedInWarningCase {
  const char* name;
  int32_t answer;
  int32_t opened;
  std::vector<uint32_t> queued;
};

void PrintTo(const AnnouncedInWarningCase& c, std::ostream* os) { *os << c.name; }

class StreamsAnnouncedInTheWarning : public PluginTest,
                                     public ::testing::WithParamInterface<AnnouncedInWarningCase> {};

TEST_P(StreamsAnnouncedInTheWarning, StayQueuedWhateverTheAnswer) {
  const AnnouncedInWarningCase& c = GetParam();
  Create();
  ASSERT_EQ(writer->Initialize(nullptr, &source), 0);
  platform.AnswerBox(platform::kIdOk);
  platform.CancelFolder();
  ASSERT_EQ(OpenStream(9), OUTPUT_FAILED);
  ASSERT_EQ(QueuedTags(), std::vector<uint32_t>{9});

  writer->SetTargetDirectory(recordings.PluginPath().c_str());
  std::vector<int32_t> announced;
  platform.InsideNextDialog([&] {
    std::thread other([&] {
      announced.push_back(OpenStream(2));
      announced.push_back(OpenStream(3));
    });
    other.join();
  });
  platform.AnswerBox(c.answer);
  ASSERT_EQ(OpenStream(1), c.opened);
  EXPECT_EQ(announced, (std::vector<int32_t>{OUTPUT_OK, OUTPUT_OK})) << "queued while the run was starting";
  EXPECT_EQ(QueuedTags(), c.queued);
  if (c.opened == OUTPUT_OK) platform.AnswerBox(platform::kIdOk);  // the writer's box: stopped with no file to close
  EXPECT_EQ(writer->Close(1), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, StreamsAnnouncedInTheWarning,
    ::testing::Values(AnnouncedInWarningCase{"Ok", platform::kIdOk, OUTPUT_OK, {1, 2, 3}},
                      AnnouncedInWarningCase{"Cancel", platform::kIdCancel, OUTPUT_FAILED, {9, 2, 3}}),
    [](const ::testing::TestParamInfo<AnnouncedInWarningCase>& info) { return std::string(info.param.name); });

// The run's names are the run's own: playing the same track again records it under the same name, as the
// user's guide says, and does not go on with a number from the run before.
TEST_F(PluginTest, ARunAgainOfTheSameSourceRecordsUnderTheSameName) {
  Ready();
  const Format format{22050, 2, 16};
  std::vector<uint8_t> audio;
  for (uint32_t run = 1; run <= 2; ++run) {
    Publish("C:\\Music\\Song.mp3");
    platform.AnswerBox(platform::kIdOk);
    ASSERT_EQ(OpenStream(run, format), 0) << "run " << run;
    audio = PatternBytes(run, 0, 3000);
    source.PushAudio(run, audio);
    ASSERT_TRUE(source.WaitUntilIdle());
    ASSERT_EQ(writer->Close(1), 0);
  }
  EXPECT_EQ(recordings.List(), std::vector<std::string>{"Song.wav"});
  EXPECT_TRUE(IsFinalisedWav(recordings.Read("Song.wav"), format, audio));
}

TEST_F(PluginTest, SecondOpenWhileRecordingShowsNothingAndOnlyQueues) {
  Ready();
  platform.AnswerBox(platform::kIdOk);
  platform.AnswerBox(platform::kIdOk);  // the writer's box: stopped with no file to close
  ASSERT_EQ(OpenStream(1), 0);
  EXPECT_EQ(OpenStream(2), 0);
  EXPECT_EQ(OpenStream(3), 0);
  EXPECT_EQ(platform.Boxes().size(), 1u);
  EXPECT_EQ(platform.StackSizes().size(), 1u);
  EXPECT_EQ(QueuedTags(), (std::vector<uint32_t>{1, 2, 3}));
  EXPECT_EQ(writer->Close(1), 0);
}

TEST_F(PluginTest, OpenBeforeInitializeFailsAtOnce) {
  Create();
  writer->SetTargetDirectory(recordings.PluginPath().c_str());
  EXPECT_EQ(OpenStream(1), OUTPUT_FAILED);
  EXPECT_TRUE(platform.Boxes().empty());
  EXPECT_TRUE(platform.Browses().empty());
  EXPECT_EQ(QueueCount(), 0u);
  EXPECT_TRUE(platform.StackSizes().empty());
  EXPECT_EQ(Active(), 0);
}

TEST_F(PluginTest, OpenWhoseThreadCannotStartFailsAndKeepsTheStreamQueued) {
  Ready();
  platform.AddRule(FailAlways(Call::kStartThread));
  platform.AnswerBox(platform::kIdOk);
  EXPECT_EQ(OpenStream(1), OUTPUT_FAILED);
  EXPECT_EQ(QueuedTags(), std::vector<uint32_t>{1});
  EXPECT_EQ(Active(), 0);
}

// A folder of one character (the current drive's root) is a folder chosen: Open asks for none.
TEST_F(PluginTest, AFolderOfOneCharacterNeedsNoPicker) {
  Ready();
  writer->SetTargetDirectory("\\");
  platform.AddRule(FailAlways(Call::kStartThread));  // no run: nothing is to be written at the root
  platform.AnswerBox(platform::kIdOk);
  EXPECT_EQ(OpenStream(1), OUTPUT_FAILED);
  EXPECT_TRUE(platform.Browses().empty());
  EXPECT_EQ(platform.CallCount(Call::kStartThread), 1u);
}

TEST_F(PluginTest, OpenDoesNotWaitForeverOnAWriterThatEndsWithoutItsBuffer) {
  Ready();
  platform.routineOverride = EndsAtOnce;
  platform.AnswerBox(platform::kIdOk);
  EXPECT_EQ(OpenStream(1), OUTPUT_FAILED);
  EXPECT_EQ(Active(), 0);
}

TEST_F(PluginTest, OpenReturnsOnlyOnceTheWriterHoldsItsBuffer) {
  Ready();
  platform.AnswerBox(platform::kIdOk);
  platform.AnswerBox(platform::kIdOk);  // the writer's box: stopped with no file to close
  platform.HoldMovable();
  std::atomic<bool> returned{false};
  std::atomic<bool> allocatedAtReturn{false};
  int32_t result = -1;
  std::thread host([&] {
    result = OpenStream(1);
    allocatedAtReturn = platform.MovableAllocated();
    returned = true;
  });
  // However long the allocation takes, Open is still waiting.
  EXPECT_FALSE(WaitUntil([&] { return returned.load(); }, 300));
  platform.ReleaseMovable();
  host.join();
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(allocatedAtReturn.load());
  EXPECT_EQ(writer->Close(1), 0);
}

// A Close from another thread in the moment between the writer's getting ready and its Open's seeing it:
// the writer has begun the run, so the Open returns 0 for it, and the Close ends that run and returns only
// once its writer has gone.
TEST_F(PluginTest, ACloseJustAsTheWriterIsReadyEndsTheRunItBegan) {
  Ready();
  platform.AnswerEveryBox(platform::kIdOk);
  // The writer waits for its block until the Open is seen looking at it, not yet ready.
  platform.HoldMovable();
  WaveWriter* const object = writer;
  std::thread closing;
  std::atomic<bool> armed{true};
  std::atomic<int32_t> closedWith{-1};
  std::atomic<bool> writerLeft{true};
  // The rule runs inside the fake's call, under its lock: the Close comes from a thread of its own, which
  // lets the writer go and calls as soon as it is ready, well within the Open's 10 ms until it looks again.
  // (A Close that came later would end the run all the same.)
  platform.AddRule(FaultRule{Call::kWaitForThread, 1, /*andLater=*/true, 0, [&](const CallFacts& facts) {
    if (facts.byteCount != 0 || !armed.exchange(false)) return false;
    closing = std::thread([&] {
      platform.ReleaseMovable();
      while (!WaveWriterProbe(*object).Shared().WriterReady()) std::this_thread::yield();
      closedWith.store(object->Close(1));
      writerLeft.store(WaveWriterProbe(*object).WriterRunning());
    });
    return false;
  }});
  EXPECT_EQ(OpenStream(1), OUTPUT_OK) << "the writer had begun the run";
  EXPECT_FALSE(armed.load()) << "the Open never looked at a writer that was not yet ready";
  ASSERT_TRUE(closing.joinable());
  closing.join();
  EXPECT_EQ(closedWith.load(), OUTPUT_OK);
  EXPECT_FALSE(writerLeft.load()) << "Close returned 0 while the run's writer ran on";
  EXPECT_EQ(Active(), 0);
}

// --- Close ------------------------------------------------------------------------------------------------

TEST_F(PluginTest, CloseWithoutAWriterDoesNothing) {
  Create();
  EXPECT_EQ(writer->Close(0), 0);
  ASSERT_EQ(writer->Initialize(nullptr, &source), 0);
  EXPECT_EQ(writer->Close(1), 0);
  EXPECT_EQ(writer->Close(0), 0);
  EXPECT_TRUE(platform.Posts().empty());
  EXPECT_TRUE(platform.ThreadWaits().empty());
  EXPECT_EQ(Active(), 0);
}

// A stop from another thread while a run's warning is up returns while the warning still shows, and the
// Open then starts nothing: it asks for no folder either. In a later run of the same object, whatever
// marked the first run's writer as starting must not make this start look like one whose writer is on its
// way.
struct StopInWarningCase {
  const char* name;
  int32_t (*stop)(WaveWriter& object, ScriptedSource& source);
};

void PrintTo(const StopInWarningCase& c, std::ostream* os) { *os << c.name; }

class StopDuringAWarningTest : public PluginTest,
                               public ::testing::WithParamInterface<std::tuple<StopInWarningCase, bool>> {};

TEST_P(StopDuringAWarningTest, ReturnsWhileTheWarningShowsAndTheOpenStartsNothing) {
  const StopInWarningCase& c = std::get<0>(GetParam());
  const bool laterRun = std::get<1>(GetParam());
  const Format format{22050, 2, 16};
  const std::vector<uint8_t> audio = PatternBytes(1, 0, 3000);
  if (laterRun) {
    Ready();
    Publish("C:\\Music\\first.mp3");
    platform.AnswerBox(platform::kIdOk);
    ASSERT_EQ(OpenStream(1, format), OUTPUT_OK);
    source.PushAudio(1, audio);
    ASSERT_TRUE(source.WaitUntilIdle());
    ASSERT_EQ(writer->Close(1), OUTPUT_OK);
  } else {
    // No folder known yet: a start that went on would ask for one after the warning.
    Create();
    ASSERT_EQ(writer->Initialize(nullptr, &source), OUTPUT_OK);
  }

  Publish("C:\\Music\\second.mp3");
  std::atomic<bool> returned{false};
  std::atomic<int32_t> result{-1};
  bool returnedInsideTheWarning = false;
  std::thread other;
  WaveWriter* const object = writer;
  platform.InsideNextDialog([&] {
    other = std::thread([&] {
      result.store(c.stop(*object, source));
      returned.store(true);
    });
    returnedInsideTheWarning = WaitUntil([&] { return returned.load(); }, 2500);
  });
  platform.AnswerBox(platform::kIdOk);
  EXPECT_EQ(OpenStream(2, format), OUTPUT_FAILED) << "the start was stopped in its warning";
  ASSERT_TRUE(other.joinable());
  other.join();
  EXPECT_TRUE(returnedInsideTheWarning) << "the stop waited behind the other thread's warning";
  EXPECT_EQ(result.load(), OUTPUT_OK);
  EXPECT_TRUE(platform.Browses().empty()) << "the stopped start asked for a folder";
  EXPECT_FALSE(Inside().WriterRunning());
  EXPECT_EQ(Active(), 0);
  if (laterRun) {
    EXPECT_EQ(recordings.List(), std::vector<std::string>{"first.wav"});
    EXPECT_TRUE(IsFinalisedWav(recordings.Read("first.wav"), format, audio));
  } else {
    EXPECT_TRUE(recordings.List().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Stops, StopDuringAWarningTest,
    ::testing::Combine(
        ::testing::Values(
            StopInWarningCase{"CloseNow", [](WaveWriter& object, ScriptedSource&) { return object.Close(1); }},
            StopInWarningCase{"CloseAtTheEnd", [](WaveWriter& object, ScriptedSource&) { return object.Close(0); }},
            StopInWarningCase{"Initialize", [](WaveWriter& object, ScriptedSource& source) {
                                return object.Initialize(nullptr, &source);
                              }}),
        ::testing::Bool()),
    [](const ::testing::TestParamInfo<std::tuple<StopInWarningCase, bool>>& info) {
      return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "_InALaterRun" : "_InTheFirstRun");
    });

struct CloseFlagCase {
  uint32_t immediate;
  intptr_t expectedStop;  // second parameter of the stop message
};

void PrintTo(const CloseFlagCase& c, std::ostream* os) { *os << "immediate " << c.immediate; }

class CloseFlagTest : public PluginTest, public ::testing::WithParamInterface<CloseFlagCase> {};

TEST_P(CloseFlagTest, OnlyTheLowByteOfTheFlagCounts) {
  const CloseFlagCase& c = GetParam();
  std::vector<uint8_t> audio;
  ASSERT_NO_FATAL_FAILURE(StartRecording("C:\\Music\\flag.mp3", 2048, &audio));
  // A stop at the end needs the end of the data; a stop now must come without it.
  if (c.expectedStop == 0) source.PushEndOfData();
  const uint32_t threadId = Inside().WriterThreadId();

  EXPECT_EQ(writer->Close(c.immediate), 0);
  const std::vector<PostedMessage> posts = platform.Posts();
  ASSERT_FALSE(posts.empty());
  for (const PostedMessage& post : posts) {
    EXPECT_EQ(post.threadId, threadId);
    EXPECT_EQ(post.message, 0x12u);
    EXPECT_EQ(post.wParam, 0u);
    EXPECT_EQ(post.lParam, c.expectedStop);
  }
  EXPECT_EQ(Active(), 0);
  EXPECT_TRUE(IsFinalisedWav(recordings.Read("flag.wav"), Format(), audio));
}

INSTANTIATE_TEST_SUITE_P(Cases, CloseFlagTest,
                         ::testing::Values(CloseFlagCase{1, 1}, CloseFlagCase{0x101, 1}, CloseFlagCase{0xFFFFFF01u, 1},
                                           CloseFlagCase{0, 0}, CloseFlagCase{2, 0}, CloseFlagCase{0x100, 0},
                                           CloseFlagCase{0xFF, 0}),
                         [](const ::testing::TestParamInfo<CloseFlagCase>& info) {
                           return "Flag0x" + [](uint32_t v) {
                             const char* digits = "0123456789ABCDEF";
                             std::string hex;
                             do {
                               hex.insert(hex.begin(), digits[v & 0xF]);
                               v >>= 4;
                             } while (v != 0);
                             return hex;
                           }(info.param.immediate);
                         });

TEST_F(PluginTest, CloseAtTheEndWaitsForTheEndOfDataPostingAgainEveryTwoSeconds) {
  std::vector<uint8_t> first;
  ASSERT_NO_FATAL_FAILURE(StartRecording("C:\\Music\\long.mp3", 1500, &first));

  std::atomic<bool> closed{false};
  std::thread host([&] {
    writer->Close(0);
    closed = true;
  });
  // The second post comes only after a whole 2000 ms wait; the writer goes on pulling data meanwhile.
  // (No ASSERT until the host thread is joined.)
  EXPECT_TRUE(platform.WaitForPosts(2, 20000));
  EXPECT_FALSE(closed.load());
  const std::vector<uint8_t> second = PatternBytes(1, 1500, 700);
  source.PushAudio(1, second);
  EXPECT_TRUE(source.WaitUntilIdle());
  EXPECT_FALSE(closed.load());
  source.PushEndOfData();
  host.join();
  EXPECT_TRUE(closed.load());

  const std::vector<PostedMessage> posts = platform.Posts();
  for (const PostedMessage& post : posts) EXPECT_EQ(post.lParam, 0);
  // Every post is followed by one wait of 2000 ms.
  std::vector<uint32_t> closeWaits;
  for (uint32_t wait : platform.ThreadWaits()) {
    if (wait != 0) closeWaits.push_back(wait);
  }
  EXPECT_EQ(closeWaits, std::vector<uint32_t>(posts.size(), 2000));
  EXPECT_EQ(Active(), 0);
  EXPECT_TRUE(IsFinalisedWav(recordings.Read("long.wav"), Format(), Joined({first, second})));
}

// A second stop at the end, from another thread while the first waits for the end of the data, joins it:
// it does not turn it into a stop now, so what the host still delivers is recorded.
TEST_F(PluginTest, ASecondCloseAtTheEndJoinsTheFirstAndTheRunGoesOnToTheEnd) {
  std::vector<uint8_t> first;
  ASSERT_NO_FATAL_FAILURE(StartRecording("C:\\Music\\joined.mp3", 1500, &first));
  std::atomic<int32_t> firstClose{-1};
  std::atomic<int32_t> secondClose{-1};
  std::thread one([&] { firstClose.store(writer->Close(0)); });
  EXPECT_TRUE(platform.WaitForPosts(1, 5000));
  std::thread two([&] { secondClose.store(writer->Close(0)); });
  // Time for the second to join; one that came later would be joining a run already at its end.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const std::vector<uint8_t> second = PatternBytes(1, 1500, 700);
  source.PushAudio(1, second);
  EXPECT_TRUE(source.WaitUntilIdle());
  source.PushEndOfData();
  one.join();
  two.join();
  EXPECT_EQ(firstClose.load(), OUTPUT_OK);
  EXPECT_EQ(secondClose.load(), OUTPUT_OK);
  EXPECT_EQ(Active(), 0);
  EXPECT_TRUE(IsFinalisedWav(recordings.Read("joined.wav"), Format(), Joined({first, second})));
}

TEST_F(PluginTest, IsActiveFromTheStartOfTheWriterUntilClose) {
  Create();
  EXPECT_EQ(Active(), 0);
  ASSERT_EQ(writer->Initialize(nullptr, &source), 0);
  writer->SetTargetDirectory(recordings.PluginPath().c_str());
  EXPECT_EQ(Active(), 0);
  platform.AnswerBox(platform::kIdOk);
  ASSERT_EQ(OpenStream(1), 0);
  EXPECT_EQ(Active(), 1);
  source.PushAudio(1, PatternBytes(1, 0, 512));
  ASSERT_TRUE(source.WaitUntilIdle());
  EXPECT_EQ(Active(), 1);
  source.PushEndOfData();
  ASSERT_TRUE(WaitForWriterEnd());
  // Ended by itself at the end of the data, but not yet closed.
  EXPECT_EQ(Active(), 1);
  EXPECT_EQ(writer->Close(0), 0);
  EXPECT_EQ(Active(), 0);
}

TEST_F(PluginTest, OpenAfterTheWriterEndedByItselfOnlyQueuesUntilClose) {
  Ready();
  platform.AnswerBox(platform::kIdOk);
  ASSERT_EQ(OpenStream(1), 0);
  source.PushAudio(1, PatternBytes(1, 0, 512));
  source.PushEndOfData();
  ASSERT_TRUE(WaitForWriterEnd());

  EXPECT_EQ(OpenStream(2), 0);
  EXPECT_EQ(platform.Boxes().size(), 1u);
  EXPECT_EQ(platform.StackSizes().size(), 1u);
  EXPECT_EQ(QueuedTags(), (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(Active(), 1);
  EXPECT_EQ(writer->Close(1), 0);
  EXPECT_EQ(Active(), 0);

  // After Close the next Open starts a new run again.
  platform.AnswerBox(platform::kIdOk);
  EXPECT_EQ(OpenStream(3), 0);
  EXPECT_EQ(platform.Boxes().size(), 2u);
  EXPECT_EQ(QueuedTags(), std::vector<uint32_t>{3});
  platform.AnswerBox(platform::kIdOk);  // the writer's box: stopped with no file to close
  EXPECT_EQ(writer->Close(1), 0);
}

// --- Close while data flows -----------------------------------------------------------------------------

// Enough to outlast any test below; a writer that misses its stop still ends here.
constexpr uint32_t kFlowBlocks = 200000;

bool WaitForCalls(const FlowingSource& source, uint32_t calls) {
  return WaitUntil([&] { return source.Calls() >= calls; }, 10000);
}

// The writer's own table pins what each stop does at its turn, and CloseFlagTest which stop a flag posts;
// these rows are Close's side of it with data always ready: a stop now ends the file at the next turn, a stop
// at the end is taken and dropped while Close waits for the end of the data.
struct CloseFlowCase {
  const char* name;
  uint32_t immediate;
  bool stops;  // the writer ends on the stop, before the end of the data
};

void PrintTo(const CloseFlowCase& c, std::ostream* os) { *os << c.name; }

class CloseWhileDataFlowsTest : public PluginTest, public ::testing::WithParamInterface<CloseFlowCase> {
 protected:
  // Starts a run fed by `flowing` and waits until the writer has taken a few hundred of its blocks.
  void StartFlowing(FlowingSource& flowing) {
    Create();
    ASSERT_EQ(writer->Initialize(nullptr, &flowing), 0);
    writer->SetTargetDirectory(recordings.PluginPath().c_str());
    Publish("C:\\Music\\flow.mp3");
    platform.AnswerBox(platform::kIdOk);
    ASSERT_EQ(OpenStream(1), 0);
    ASSERT_TRUE(WaitForCalls(flowing, 300));
  }
};

TEST_P(CloseWhileDataFlowsTest, TheStopIsTakenAtTheWritersNextTurn) {
  const CloseFlowCase& c = GetParam();
  std::atomic<uint32_t> untakenAfterPost{0};
  std::atomic<uint32_t> callsAfterTaken{0};
  FlowingSource flowing(kFlowBlocks, [&](uint32_t) {
    if (platform.PostsDone() == 0) return;
    if (platform.MessagesTaken() == 0) {
      // Bounded: a writer that never takes the stop still gets the end of the data.
      if (++untakenAfterPost == 2000) flowing.EndData();
    } else if (++callsAfterTaken == 1000) {
      flowing.EndData();
    }
  });
  ASSERT_NO_FATAL_FAILURE(StartFlowing(flowing));
  EXPECT_EQ(writer->Close(c.immediate), 0);
  // The turn under way when the post returned may still take its block; the next turn takes the stop.
  EXPECT_LE(untakenAfterPost.load(), 1u);
  if (c.stops) {
    EXPECT_LE(untakenAfterPost.load() + callsAfterTaken.load(), 1u) << "the writer went on after the stop now";
    EXPECT_LT(flowing.Delivered(), kFlowBlocks) << "the data ran out before the stop";
  } else {
    EXPECT_EQ(callsAfterTaken.load(), 1000u) << "the stop at the end was not dropped: the recording stopped";
  }
  EXPECT_EQ(Active(), 0);
  EXPECT_TRUE(IsFinalisedWav(recordings.Read("flow.wav"), Format(),
                             PatternBytes(1, 0, flowing.Delivered() * FlowingSource::kBlockBytes)));
}

INSTANTIATE_TEST_SUITE_P(Cases, CloseWhileDataFlowsTest,
                         ::testing::Values(CloseFlowCase{"AtOnceEndsTheFile", 1, true},
                                           CloseFlowCase{"AtTheEndLetsTheRecordingGoOn", 0, false}),
                         [](const ::testing::TestParamInfo<CloseFlowCase>& info) {
                           return std::string(info.param.name);
                         });

// --- Pause and Resume -------------------------------------------------------------------------------------

TEST_F(PluginTest, PauseThenCloseAtOnceFinalisesTheFile) {
  std::vector<uint8_t> audio;
  ASSERT_NO_FATAL_FAILURE(StartRecording("C:\\Music\\paused.mp3", 3000, &audio));
  EXPECT_EQ(writer->Pause(), 0);
  ASSERT_TRUE(WaitUntilWriterHolds(source));

  EXPECT_EQ(writer->Close(1), 0);
  EXPECT_EQ(Active(), 0);
  EXPECT_TRUE(IsFinalisedWav(recordings.Read("paused.wav"), Format(), audio));
}

TEST_F(PluginTest, PausesAreCountedAndAPausedWriterPullsNoData) {
  std::vector<uint8_t> first;
  ASSERT_NO_FATAL_FAILURE(StartRecording("C:\\Music\\counted.mp3", 1000, &first));

  EXPECT_EQ(writer->Pause(), 0);
  EXPECT_EQ(writer->Pause(), 0);
  EXPECT_EQ(writer->Resume(), 0);
  ASSERT_TRUE(WaitUntilWriterHolds(source));
  const std::vector<uint8_t> second = PatternBytes(1, 1000, 1000);
  source.PushAudio(1, second);
  EXPECT_FALSE(source.WaitUntilDrained(400)) << "one Resume undid both pauses";

  EXPECT_EQ(writer->Resume(), 0);
  EXPECT_TRUE(source.WaitUntilIdle());

  // Two pauses outstanding: Close lets the writer go all the same.
  EXPECT_EQ(writer->Pause(), 0);
  EXPECT_EQ(writer->Pause(), 0);
  EXPECT_EQ(writer->Close(1), 0);
  EXPECT_EQ(Inside().Shared().Gate().Depth(), 0u);
  EXPECT_TRUE(IsFinalisedWav(recordings.Read("counted.wav"), Format(), Joined({first, second})));
}

TEST_F(PluginTest, PauseWithoutAWriterIsIgnoredAndTheNextRunIsNotPaused) {
  Ready();
  EXPECT_EQ(writer->Pause(), 0);
  EXPECT_EQ(writer->Pause(), 0);
  EXPECT_EQ(writer->Resume(), 0);
  EXPECT_EQ(Inside().Shared().Gate().Depth(), 0u);

  platform.AnswerBox(platform::kIdOk);
  ASSERT_EQ(OpenStream(1), 0);
  source.PushAudio(1, PatternBytes(1, 0, 100));
  EXPECT_TRUE(source.WaitUntilDrained());
  EXPECT_EQ(writer->Close(1), 0);
}

}  // namespace
}  // namespace ww::test
