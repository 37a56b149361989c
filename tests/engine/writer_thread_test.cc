#include "engine/writer_thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/transfer_buffer.h"
#include "engine/wav_file.h"
#include "support/fake_platform.h"
#include "support/flowing_source.h"
#include "support/little_endian.h"
#include "support/wait_until.h"
#include "writer_rig.h"

namespace ww {
namespace {

using test::Call;
using test::Delivery;
using test::FailAlways;
using test::FaultRule;
using test::FakePlatform;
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
};

constexpr WavFormat kCd{44100, 2, 16};
constexpr WavFormat kMono8At22050{22050, 1, 8};
constexpr WavFormat kMono16At8000{8000, 1, 16};
constexpr WavFormat kStereo24At32000{32000, 2, 24};

struct Step {
  Do what;
  uint32_t id = 0;
  uint32_t count = 0;
  const char* path = "";
  WavFormat format = kCd;
  // Expected files name a delivery by this, so that a step put in before it leaves the row as it was.
  std::string label = "";

  Step As(std::string name) const {
    Step labelled = *this;
    labelled.label = std::move(name);
    return labelled;
  }
};

Step Queue(const char* path, WavFormat format = kCd) { return Step{Do::kQueue, 0, 0, path, format}; }
Step Deliver(uint32_t id, uint32_t count) { return Step{Do::kDeliver, id, count}; }
Step DeliverEnd(uint32_t id, uint32_t count) { return Step{Do::kDeliverEnd, id, count}; }
Step Stop(uint32_t when) { return Step{Do::kStop, 0, when}; }
const Step kStart{Do::kStart};
const Step kIdle{Do::kIdle};
const Step kEnd = DeliverEnd(0, 0);

struct ExpectedFile {
  std::string path;
  WavFormat format;
  std::vector<std::string> deliveries;  // labels of the deliveries whose bytes the file holds, in order

  ExpectedFile Holds(std::vector<std::string> labels) const {
    ExpectedFile file = *this;
    file.deliveries = std::move(labels);
    return file;
  }
};

ExpectedFile File(std::string path, WavFormat format) { return ExpectedFile{std::move(path), format, {}}; }

// One row of the table, built by name: Case("Name").Steps({...}).Files({...}) and so on.
struct WriterCase {
  std::string name;
  std::vector<Step> steps;
  std::vector<ExpectedFile> files;
  std::vector<std::pair<uint32_t, uint32_t>> changes;
  std::vector<const char*> boxes;
  // Every row states both: a row that forgot one would check nothing there.
  std::optional<uint32_t> queueLeft;
  std::optional<uint32_t> bytesWritten;
  std::string failCreating = "";
  int64_t spaceLeft = -1;
  std::string directory = "D:\\Rec\\";
  // Deliveries lost to a failed write: each has a line of its own beside the boxes' lines.
  size_t lostWrites = 0;
  // The debug lines in full, where the row names them.
  std::optional<std::vector<std::string>> lines;

  WriterCase Steps(std::vector<Step> value) && { steps = std::move(value); return std::move(*this); }
  WriterCase Files(std::vector<ExpectedFile> value) && { files = std::move(value); return std::move(*this); }
  WriterCase Changes(std::vector<std::pair<uint32_t, uint32_t>> value) && {
    changes = std::move(value);
    return std::move(*this);
  }
  WriterCase Boxes(std::vector<const char*> value) && { boxes = std::move(value); return std::move(*this); }
  WriterCase QueueLeft(uint32_t value) && { queueLeft = value; return std::move(*this); }
  WriterCase BytesWritten(uint32_t value) && { bytesWritten = value; return std::move(*this); }
  WriterCase FailCreating(std::string value) && { failCreating = std::move(value); return std::move(*this); }
  WriterCase SpaceLeft(int64_t value) && { spaceLeft = value; return std::move(*this); }
  WriterCase Directory(std::string value) && { directory = std::move(value); return std::move(*this); }
  WriterCase LostWrites(size_t value) && { lostWrites = value; return std::move(*this); }
  WriterCase Lines(std::vector<std::string> value) && { lines = std::move(value); return std::move(*this); }
};

WriterCase Case(std::string name) {
  WriterCase c;
  c.name = std::move(name);
  return c;
}

void PrintTo(const WriterCase& c, std::ostream* os) { *os << '"' << c.name << '"'; }

// What is wrong with the row itself, or "" when nothing is: a file that names a delivery no step carries
// would otherwise compare against fewer bytes than the row means.
std::string RowFault(const WriterCase& c) {
  std::vector<std::string> labels;
  for (const Step& step : c.steps) {
    if (step.label.empty()) continue;
    if (step.what != Do::kDeliver && step.what != Do::kDeliverEnd) {
      return "label \"" + step.label + "\" is on a step that delivers nothing";
    }
    if (std::find(labels.begin(), labels.end(), step.label) != labels.end()) {
      return "label \"" + step.label + "\" is on two deliveries";
    }
    labels.push_back(step.label);
  }
  for (const ExpectedFile& file : c.files) {
    for (const std::string& label : file.deliveries) {
      if (std::find(labels.begin(), labels.end(), label) == labels.end()) {
        return file.path + " holds \"" + label + "\", which no step delivers";
      }
    }
  }
  if (!c.queueLeft) return "the row does not say what is left in the queue";
  if (!c.bytesWritten) return "the row does not say how many bytes the last file counts";
  return "";
}

// The bytes of step `index`: distinct for every step and stream.
std::vector<uint8_t> BytesOf(const Step& step, size_t index) {
  return PatternBytes(step.id, static_cast<uint32_t>(index) * 100000u, step.count);
}

using test::Le16;
using test::Le32;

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
  const std::string fault = RowFault(c);
  ASSERT_TRUE(fault.empty()) << "the row is wrong: " << fault;
  FakePlatform system{test::Backing::kInMemory};
  if (!c.failCreating.empty()) {
    system.AddRule(FailAlways(Call::kCreateFileForWriting, test::PathContains(c.failCreating)));
  }
  system.SetFreeSpace(c.spaceLeft);
  // The user confirms every box the case expects.
  system.AnswerBoxes(std::vector<int32_t>(c.boxes.size(), platform::kIdOk));
  WriterRig rig(c.directory.c_str());

  bool queuedEver = false;
  std::map<std::string, std::vector<uint8_t>> delivered;  // by label
  for (size_t i = 0; i < c.steps.size(); ++i) {
    const Step& step = c.steps[i];
    switch (step.what) {
      case Do::kQueue:
        rig.Queue(step.path, step.format.sampleRate, step.format.channels, step.format.bitsPerSample);
        queuedEver = true;
        break;
      case Do::kStart: rig.Start(); break;
      case Do::kDeliver:
      case Do::kDeliverEnd: {
        Delivery delivery;
        delivery.streamId = step.id;
        delivery.bytes = BytesOf(step, i);
        delivery.flags = step.what == Do::kDeliverEnd ? kEndOfDataFlag : 0;
        if (!step.label.empty()) delivered[step.label] = delivery.bytes;
        rig.source.Push(std::move(delivery));
        break;
      }
      case Do::kIdle: ASSERT_TRUE(rig.source.WaitUntilIdle(test::kBoundMs)) << "step " << i; break;
      case Do::kStop: rig.Stop(step.count); break;
    }
  }
  ASSERT_TRUE(rig.WaitForExit()) << "the writer did not end by itself";

  std::vector<std::string> expectedPaths;
  for (const ExpectedFile& file : c.files) {
    SCOPED_TRACE(file.path);
    expectedPaths.push_back(file.path);
    const std::vector<uint8_t> bytes = system.FileBytes(file.path);
    ExpectFinalisedWav(bytes, file.format.sampleRate, file.format.channels, file.format.bitsPerSample);
    std::vector<uint8_t> audio;
    for (const std::string& label : file.deliveries) {
      const std::vector<uint8_t>& part = delivered.at(label);
      audio.insert(audio.end(), part.begin(), part.end());
    }
    ASSERT_GE(bytes.size(), 46u);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 46, bytes.end()), audio);
  }
  std::sort(expectedPaths.begin(), expectedPaths.end());
  EXPECT_EQ(system.Files(), expectedPaths);
  EXPECT_EQ(system.OpenFiles(), 0u);

  EXPECT_EQ(rig.source.StreamChanges(), c.changes);
  const std::vector<test::RecordedBox> boxes = system.Boxes();
  ASSERT_EQ(boxes.size(), c.boxes.size());
  // Each box has its line on the debug output, and so has each lost write (the writing box shares its
  // line with the first); nothing else writes one.
  const std::vector<std::string> lines = system.DebugLines();
  const size_t writingBoxes = static_cast<size_t>(std::count_if(
      boxes.begin(), boxes.end(), [](const test::RecordedBox& box) { return box.text == kWriteErrorText; }));
  EXPECT_EQ(lines.size(), boxes.size() - writingBoxes + c.lostWrites) << ::testing::PrintToString(lines);
  const size_t writeLines = static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
    return line.rfind("WaveWriter: write failed for ", 0) == 0;
  }));
  EXPECT_EQ(writeLines, c.lostWrites) << ::testing::PrintToString(lines);
  if (c.lines) {
    EXPECT_EQ(lines, *c.lines);
  }
  for (size_t i = 0; i < boxes.size(); ++i) {
    EXPECT_EQ(boxes[i].text, c.boxes[i]);
    EXPECT_EQ(boxes[i].caption, "Wave Writer Error...");
    EXPECT_EQ(boxes[i].owner, nullptr);
    EXPECT_EQ(boxes[i].type, platform::kMbOk | platform::kMbSetForeground);
  }
  EXPECT_EQ(rig.QueueCount(), *c.queueLeft);
  EXPECT_EQ(rig.BytesWritten(), *c.bytesWritten);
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
const char* const kWrite = kWriteErrorText;
const char* const kA = "C:\\Music\\A.mp3";
const char* const kB = "C:\\Music\\B.ogg";
const char* const kC = "C:\\Music\\C.flac";

INSTANTIATE_TEST_SUITE_P(
    EdgeCases, WriterThreadCases,
    ::testing::Values(
        // As a player plays two tracks: the second is announced while the first is being written.
        Case("GaplessStreams")
            .Steps({Queue(kA), kStart, Deliver(1, 400).As("a1"), Deliver(1, 100).As("a2"), kIdle,
                    Queue(kB, kMono8At22050), Deliver(2, 300).As("b1"), kEnd})
            .Files({File("D:\\Rec\\A.wav", kCd).Holds({"a1", "a2"}),
                    File("D:\\Rec\\B.wav", kMono8At22050).Holds({"b1"})})
            .Changes({{0, 1}, {1, 2}})
            .QueueLeft(1)
            .BytesWritten(300),
        Case("ThreeStreamsWithTheNextAnnouncedEarly")
            .Steps({Queue(kA), kStart, Deliver(1, 40).As("a1"), kIdle, Queue(kB, kMono16At8000),
                    Queue(kC, kStereo24At32000), Deliver(2, 30).As("b1"), Deliver(3, 60).As("c1"), kEnd})
            .Files({File("D:\\Rec\\A.wav", kCd).Holds({"a1"}),
                    File("D:\\Rec\\B.wav", kMono16At8000).Holds({"b1"}),
                    File("D:\\Rec\\C.wav", kStereo24At32000).Holds({"c1"})})
            .Changes({{0, 1}, {1, 2}, {2, 3}})
            .QueueLeft(1)
            .BytesWritten(60),
        Case("FirstStreamIdZeroGetsNoFile")
            .Steps({Queue(kA), kStart, Deliver(0, 200), Deliver(5, 100).As("a1"), kEnd})
            .Files({File("D:\\Rec\\A.wav", kCd).Holds({"a1"})})
            .Changes({{0, 5}})
            .QueueLeft(1)
            .BytesWritten(100),
        Case("TwoRecordsBeforeTheFirstDelivery")
            .Steps({Queue(kA), Queue(kB, kMono8At22050), kStart, Deliver(7, 100).As("b1"), kEnd})
            .Files({File("D:\\Rec\\B.wav", kMono8At22050).Holds({"b1"})})
            .Changes({{0, 7}})
            .QueueLeft(1)
            .BytesWritten(100),
        Case("EndOfDataBytesAreNotWritten")
            .Steps({Queue(kA), kStart, Deliver(1, 100).As("a1"), DeliverEnd(1, 50)})
            .Files({File("D:\\Rec\\A.wav", kCd).Holds({"a1"})})
            .Changes({{0, 1}})
            .QueueLeft(1)
            .BytesWritten(100),
        Case("StopAtEndIsIgnoredWhileRunning")
            .Steps({Queue(kA), kStart, Deliver(1, 100).As("a1"), kIdle, Stop(kStopAtEnd), Deliver(1, 60).As("a2"),
                    kIdle, Deliver(1, 40).As("a3"), kEnd})
            .Files({File("D:\\Rec\\A.wav", kCd).Holds({"a1", "a2", "a3"})})
            .Changes({{0, 1}})
            .QueueLeft(1)
            .BytesWritten(200),
        Case("StopNowFinalises")
            .Steps({Queue(kA), kStart, Deliver(1, 100).As("a1"), kIdle, Stop(kStopNow)})
            .Files({File("D:\\Rec\\A.wav", kCd).Holds({"a1"})})
            .Changes({{0, 1}})
            .QueueLeft(1)
            .BytesWritten(100),
        Case("StopNowBeforeAnyFileShowsTheClosingBox")
            .Steps({Queue(kA), kStart, Stop(kStopNow)})
            .Boxes({kClose})
            .QueueLeft(1)
            .BytesWritten(0),
        Case("EndOfDataFirstShowsTheClosingBox")
            .Steps({Queue(kA), kStart, kEnd})
            .Boxes({kClose})
            .QueueLeft(1)
            .BytesWritten(0),
        Case("StopNowWhileWaitingExitsQuietly").Steps({kStart, Stop(kStopNow)}).QueueLeft(0).BytesWritten(0),
        Case("StopAtEndWhileWaitingExitsQuietly").Steps({kStart, Stop(kStopAtEnd)}).QueueLeft(0).BytesWritten(0),
        Case("StreamAnnouncedWhileWaitingIsRecorded")
            .Steps({kStart, Queue(kA), Deliver(3, 80).As("a1"), kEnd})
            .Files({File("D:\\Rec\\A.wav", kCd).Holds({"a1"})})
            .Changes({{0, 3}})
            .QueueLeft(1)
            .BytesWritten(80),
        Case("ZeroSizeAtASwitchDropsAHeadEachTime")
            .Steps({Queue(kA), Queue(kB), Queue(kC, kStereo24At32000), kStart, Deliver(7, 0),
                    Deliver(7, 90).As("c1"), kEnd})
            .Files({File("D:\\Rec\\C.wav", kStereo24At32000).Holds({"c1"})})
            .Changes({{0, 7}})
            .QueueLeft(1)
            .BytesWritten(90),
        Case("ZeroSizeAtASwitchWithOneRecord")
            .Steps({Queue(kA), kStart, Deliver(7, 0), Deliver(7, 90).As("a1"), kEnd})
            .Files({File("D:\\Rec\\A.wav", kCd).Holds({"a1"})})
            .Changes({{0, 7}})
            .QueueLeft(1)
            .BytesWritten(90),
        // The file named is the one that goes on receiving the audio, not a name picked and never tried.
        Case("NewIdWithOneRecordGoesOnInTheOpenFile")
            .Steps({Queue(kA), kStart, Deliver(1, 100).As("id 1"), Deliver(2, 50).As("id 2"), kEnd})
            .Files({File("D:\\Rec\\A.wav", kCd).Holds({"id 1", "id 2"})})
            .Changes({{0, 1}, {1, 2}})
            .Boxes({kOpen})
            .QueueLeft(1)
            .BytesWritten(150)
            .Lines({"WaveWriter: create failed for \"D:\\Rec\\A.wav\": the previous file is still open, and the audio "
                    "goes on into it"}),
        Case("FailedCreationDropsTheStreamAndTheNextOneTries")
            .Steps({Queue(kA), kStart, Deliver(1, 100), Deliver(1, 20), kIdle, Queue(kB), Deliver(2, 50).As("b1"),
                    kEnd})
            .FailCreating("A.wav")
            .Files({File("D:\\Rec\\B.wav", kCd).Holds({"b1"})})
            .Changes({{0, 1}, {1, 2}})
            .Boxes({kOpen})
            .QueueLeft(1)
            .BytesWritten(50),
        Case("FailedCreationOfTheLastStreamAlsoFailsTheFinish")
            .Steps({Queue(kA), kStart, Deliver(1, 100), kEnd})
            .FailCreating("A.wav")
            .Changes({{0, 1}})
            .Boxes({kOpen, kClose})
            .QueueLeft(1)
            .BytesWritten(0)
            .Lines({"WaveWriter: create failed for \"D:\\Rec\\A.wav\": Injected fault: the file cannot be created "
                    "(system error 536870913)",
                    "WaveWriter: the recording ended with no file open to finish"}),
        // What comes after a lost delivery never joins what came before it: the next part waits for room.
        Case("FullDiskLosesWhatDoesNotFitAndLeavesNoHole")
            .Steps({Queue(kA), kStart, Deliver(1, 100).As("a1"), Deliver(1, 100).As("no room"),
                    Deliver(1, 50).As("a2"), kEnd})
            .SpaceLeft(46 + 150)
            .Files({File("D:\\Rec\\A.wav", kCd).Holds({"a1"}), File("D:\\Rec\\A (2).wav", kCd).Holds({})})
            .Changes({{0, 1}})
            .Boxes({kWrite})
            .QueueLeft(1)
            .BytesWritten(0)
            .LostWrites(3),
        Case("PathTooLongIsAnOpeningError")
            .Steps({Queue(kA), kStart, Deliver(1, 100), kEnd})
            .Directory("D:\\" + std::string(2040, 'd') + "\\")
            .Changes({{0, 1}})
            .Boxes({kOpen, kClose})
            .QueueLeft(1)
            .BytesWritten(0)
            .Lines({"WaveWriter: no file name could be made from \"C:\\Music\\A.mp3\"",
                    "WaveWriter: the recording ended with no file open to finish"})),
    [](const ::testing::TestParamInfo<WriterCase>& info) { return info.param.name; });

// A row that names a delivery no step carries, or leaves out what it expects, is refused before it runs.
TEST(WriterThreadCaseRows, AWrongRowIsRefusedAndSaysWhy) {
  const WriterCase good = Case("Good")
                              .Steps({Queue(kA), kStart, Deliver(1, 10).As("a1"), kEnd})
                              .Files({File("D:\\Rec\\A.wav", kCd).Holds({"a1"})})
                              .QueueLeft(1)
                              .BytesWritten(10);
  EXPECT_EQ(RowFault(good), "");
  struct Wrong {
    WriterCase row;
    std::string fault;
  };
  const Wrong rows[] = {
      {WriterCase(good).Files({File("D:\\Rec\\A.wav", kCd).Holds({"a1", "a2"})}),
       "D:\\Rec\\A.wav holds \"a2\", which no step delivers"},
      {WriterCase(good).Steps({Queue(kA), kStart, Deliver(1, 10).As("a1"), Deliver(1, 10).As("a1"), kEnd}),
       "label \"a1\" is on two deliveries"},
      {WriterCase(good).Steps({Queue(kA).As("a1"), kStart, kEnd}), "label \"a1\" is on a step that delivers nothing"},
  };
  for (const Wrong& wrong : rows) EXPECT_EQ(RowFault(wrong.row), wrong.fault);
  WriterCase noQueue = WriterCase(good);
  noQueue.queueLeft.reset();
  EXPECT_EQ(RowFault(noQueue), "the row does not say what is left in the queue");
  WriterCase noBytes = WriterCase(good);
  noBytes.bytesWritten.reset();
  EXPECT_EQ(RowFault(noBytes), "the row does not say how many bytes the last file counts");
}

// --- The buffer as the host sees it ---------------------------------------------------------------------

TEST(WriterThreadBuffer, HostSeesTheNegotiatedBlockAndWhatThePreviousDeliveryLeft) {
  FakePlatform system{test::Backing::kInMemory};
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

// A writer with one stream queued, run to its end: without a block that comes before it is ready.
void RunWriterWithoutABlock(FakePlatform& system, WriterRig& rig) {
  rig.Queue("C:\\Music\\A.mp3", 44100, 2, 16);
  rig.recording.WriterStarting();
  platform::Handle thread = nullptr;
  uint32_t threadId = 0;
  ASSERT_TRUE(system.StartThread(WriterThreadMain, &rig.link, kWriterStackSize, &thread, &threadId));
  EXPECT_TRUE(test::WaitUntil([&] { return rig.recording.WriterEnded(); }, test::kBoundMs));
  EXPECT_EQ(system.WaitForThread(thread, test::kBoundMs), platform::WaitResult::kEnded);
  system.CloseThread(thread);
}

// Without a block the host has nowhere to put its audio: the writer ends before it reports ready, which
// is how the plug-in's Open knows to fail, and says why on the debug output.
TEST(WriterThreadBuffer, NoBlockEndsTheRunBeforeItIsReady) {
  FakePlatform system{test::Backing::kInMemory};
  system.AddRule(FailAlways(Call::kAllocateMovable));
  WriterRig rig;
  RunWriterWithoutABlock(system, rig);
  EXPECT_FALSE(rig.recording.WriterReady());
  EXPECT_EQ(rig.source.FillCalls(), 0u);
  EXPECT_TRUE(system.Files().empty());
  EXPECT_TRUE(system.Boxes().empty());
  const std::vector<std::string> lines = system.DebugLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("WaveWriter: no transfer block of 32768 bytes could be had", 0), 0u) << lines[0];
}

// The line gives the system's own words for the code it was refused with, even for the lowest one; only a
// missing code (0) has no words. Over the real system, whose words those are.
TEST(WriterThreadBuffer, NoBlockLineGivesTheSystemsWordsForItsCode) {
  FakePlatform system{test::Backing::kRealSystem};
  FaultRule refused = FailAlways(Call::kAllocateMovable);
  refused.systemCode = 1;
  system.AddRule(refused);
  WriterRig rig;
  RunWriterWithoutABlock(system, rig);
  char described[400] = "";
  ASSERT_GT(system.DescribeError(1, described, sizeof described), 0u);
  const std::vector<std::string> lines = system.DebugLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], std::string("WaveWriter: no transfer block of 32768 bytes could be had: ") + described +
                          " (system error 1)");
}

// --- Progress while recording ---------------------------------------------------------------------------

TEST(WriterThreadProgress, CountersFollowTheCurrentFile) {
  FakePlatform system{test::Backing::kInMemory};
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
    FakePlatform system{test::Backing::kInMemory};
    // Running, the stop comes before any file was opened, and the closing box says so.
    if (c.queued) system.AnswerBox(platform::kIdOk);
    WriterRig rig;
    if (c.queued) rig.Queue("C:\\Music\\A.mp3", 44100, 2, 16);
    const uint32_t before = pollCounter.load();
    rig.Start();
    ASSERT_TRUE(test::WaitUntil([&] { return pollCounter.load() - before >= 40; }, test::kBoundMs));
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
  FakePlatform system{test::Backing::kInMemory};
  WriterRig rig;
  std::atomic<uint32_t> takenAt{0};
  FlowingSource flowing(kBlocks, [&](uint32_t call) {
    if (call == kPostAt) {
      // Posted from another thread, as the host's Close (or any other sender) posts, and in the queue
      // before the writer goes on.
      const uint32_t writer = system.CurrentThreadId();
      std::thread sender([&] {
        if (c.counted) {
          rig.recording.Stops().Post(writer, static_cast<uintptr_t>(c.lParam));
        } else {
          EXPECT_TRUE(system.PostThreadMessage(writer, c.message, /*wParam=*/0, c.lParam));
        }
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
                      FlowCase{"OtherThreadMessageIsTakenAndDropped", 0x400, 0, false, false, 256},
                      // Only the quit message stops, whatever another message carries.
                      FlowCase{"OtherMessageWithTheStopNowParameterIsDropped", 0x400, kStopNow, false, false, 256}),
    [](const ::testing::TestParamInfo<FlowCase>& info) { return std::string(info.param.name); });

// A sender that does not count its stops is heard within 256 turns, empty polls counted as turns: no look
// after every sleep, which under wine costs a server round trip a few hundred times a second while idle.
TEST(WriterThreadMessages, UncountedStopIsTakenWithin256TurnsOfEmptyPolls) {
  struct Case {
    const char* name;
    bool queued;  // a stream is announced: the writer polls the host instead of waiting for the queue
    std::vector<const char*> boxes;
    int peeks;  // after the post: the look that takes it, and the queue emptied before a box
  };
  // Running, the stop now comes before any file was opened: the closing box says so.
  for (const Case& c : {Case{"waiting", false, {}, 1}, Case{"running", true, {kCloseErrorText}, 2}}) {
    SCOPED_TRACE(c.name);
    FakePlatform system{test::Backing::kInMemory};
    system.AnswerBoxes(std::vector<int32_t>(c.boxes.size(), platform::kIdOk));
    WriterRig rig;
    std::atomic<int> peeksAtPost{0};
    system.onThreadSleep = [&] {
      if (system.ThreadSleeps().size() != 1) return;
      peeksAtPost = system.PeekCalls();
      const uint32_t writer = system.CurrentThreadId();
      std::thread([&] { EXPECT_TRUE(system.PostThreadMessage(writer, platform::kWmQuit, /*wParam=*/0, kStopNow)); })
          .join();
    };
    if (c.queued) rig.Queue("C:\\Music\\A.mp3", 44100, 2, 16);
    rig.Start();
    ASSERT_TRUE(rig.WaitForExit());
    // 256 turns hold 16 sleeps (one every sixteenth empty poll); one look finds the message.
    EXPECT_LE(system.ThreadSleeps().size(), 256u / 16 + 1);
    EXPECT_GE(system.ThreadSleeps().size(), 2u) << "the writer looked right after the sleep";
    EXPECT_EQ(system.PeekCalls() - peeksAtPost.load(), c.peeks) << "one look, when 256 turns had passed";
    if (c.queued) {
      EXPECT_LE(rig.source.FillCalls(), 256u + 16u);
    }
    EXPECT_EQ(system.MessagesWaiting(), 0u);
    std::vector<std::string> boxes;
    for (const test::RecordedBox& box : system.Boxes()) boxes.push_back(box.text);
    EXPECT_EQ(boxes, std::vector<std::string>(c.boxes.begin(), c.boxes.end()));
  }
}

// Stops the system refused to post are kept for the writer and taken as one, however many there were: a
// count left ahead of what can be taken would have the writer look into its queue at every turn.
TEST(WriterThreadMessages, RefusedStopsAreTakenOnceAndTheQueueIsLookedIntoOnlyEvery256Turns) {
  struct Case {
    const char* name;
    const char* steps;  // 'R': a stop the system refuses to post; 'T': the writer runs 600 turns
    size_t taken;
  };
  const Case cases[] = {
      {"refused twice", "RRT", 1},
      {"refused three times", "RRRT", 1},
      {"refused, taken, refused again", "RTRT", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform system{test::Backing::kInMemory};
    system.AddRule(test::FailAlways(Call::kPostThreadMessage));
    StopSignal stops;
    stops.StartWriter();
    std::vector<StopRequest> taken;
    for (const char* step = c.steps; *step != '\0'; ++step) {
      if (*step == 'R') {
        ASSERT_TRUE(stops.Post(system.CurrentThreadId(), kStopAtEnd));
        continue;
      }
      for (int turn = 0; turn < 600; ++turn) {
        const StopRequest request = stops.Next();
        if (request != StopRequest::kNone) taken.push_back(request);
      }
    }
    EXPECT_EQ(taken, std::vector<StopRequest>(c.taken, StopRequest::kAtEnd));
    const uint32_t peeks = system.CallCount(Call::kPeekThreadMessage);
    for (int turn = 0; turn < 2560; ++turn) ASSERT_EQ(stops.Next(), StopRequest::kNone);
    EXPECT_LE(system.CallCount(Call::kPeekThreadMessage) - peeks, 10u) << "a look at every turn";
  }
}

// --- Pausing --------------------------------------------------------------------------------------------

TEST(WriterThreadPause, PausedWriterPullsNothingUntilEveryPauseIsUndone) {
  FakePlatform system{test::Backing::kInMemory};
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
  const auto pulled = [&] { return rig.source.FillCalls() != callsWhenPaused; };
  EXPECT_FALSE(test::WaitUntil(pulled, 200)) << "pulled while paused";
  rig.pause.Resume();
  EXPECT_FALSE(test::WaitUntil(pulled, 100)) << "one resume undid two pauses";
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
  FakePlatform system{test::Backing::kInMemory};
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
  // A format without whole bytes to a frame is cut byte by byte.
  const uint32_t frame = std::max(1u, static_cast<uint32_t>(c.channels) * ((c.bits + 7u) / 8u));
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
        SplitCase{"LimitBelowOneFrame", 2, 2, 16, {12}, {4, 4, 4}},
        // A full part takes no more, and an empty delivery makes no part of its own.
        SplitCase{"ExactlyFullThenMore", 1000, 2, 16, {1000, 100}, {1000, 100}},
        SplitCase{"EmptyDeliveryIntoAFullPart", 1000, 2, 16, {600, 400, 0}, {1000}},
        SplitCase{"EmptyDeliveryOpensNoPartAfterAFullOne", 1000, 2, 16, {1000, 0, 8}, {1000, 8}},
        SplitCase{"NoWholeBytesToAFrame", 3, 0, 16, {7}, {3, 3, 1}}),
    [](const ::testing::TestParamInfo<SplitCase>& info) { return std::string(info.param.name); });

TEST(WriterThreadSplitFailure, PartThatCannotBeCreatedShowsTheOpeningBox) {
  FakePlatform system{test::Backing::kInMemory};
  system.AnswerBoxes({platform::kIdOk, platform::kIdOk});
  system.AddRule(FailAlways(Call::kCreateFileForWriting, test::PathContains("(2)")));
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
  const std::vector<std::string> lines = system.DebugLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0],
            "WaveWriter: create failed for \"D:\\Rec\\A (2).wav\": Injected fault: the file cannot be created "
            "(system error 536870913)");
}

// The line beside each box names the file, the step, and the system's words and code for what went wrong,
// or what the writer itself found wrong.
// The lines of two failures that come in the middle of a run, where the edge cases' table has none; the
// table's rows name the lines of the others.
struct MidRunLineCase {
  const char* name;
  // A second delivery of the same id after the host lost its block (its reallocation refused), or the
  // final rewind refused.
  bool noBlock;
  std::string line;
};

void PrintTo(const MidRunLineCase& c, std::ostream* os) { *os << '"' << c.name << '"'; }

class WriterThreadDebugLine : public ::testing::TestWithParam<MidRunLineCase> {};

TEST_P(WriterThreadDebugLine, SaysWhichFileWhichStepAndWhy) {
  const MidRunLineCase& c = GetParam();
  FakePlatform system{test::Backing::kInMemory};
  // One box beside the line.
  system.AnswerBoxes({platform::kIdOk});
  WriterRig rig("D:\\Rec\\");
  rig.Queue("C:\\Music\\A.mp3", 44100, 2, 16);
  rig.Start();
  rig.source.PushAudio(1, PatternBytes(1, 0, 100));
  ASSERT_TRUE(rig.source.WaitUntilIdle(test::kBoundMs));
  if (c.noBlock) {
    system.AddRule(FailNth(Call::kAllocateMovable, 1));
    Delivery delivery;
    delivery.streamId = 1;
    delivery.allocate = 4096;
    delivery.bytes = PatternBytes(1, 100, 100);
    rig.source.Push(delivery);
    ASSERT_TRUE(rig.source.WaitUntilIdle(test::kBoundMs));
  } else {
    system.AddRule(FailAlways(Call::kSeekToStart));
  }
  rig.source.PushEndOfData();
  ASSERT_TRUE(rig.WaitForExit());
  EXPECT_EQ(system.DebugLines(), std::vector<std::string>{c.line});
  EXPECT_EQ(system.Boxes().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    MidRun, WriterThreadDebugLine,
    ::testing::Values(
        MidRunLineCase{"FinalRewindFails", false,
                       "WaveWriter: seek failed for \"D:\\Rec\\A.wav\": Injected fault: the file position cannot be "
                       "moved (system error 536870916)"},
        // No lock was tried, so no system code is quoted (the host's failed allocation left one behind).
        MidRunLineCase{"NoBlockToRead", true,
                       "WaveWriter: lock failed for \"D:\\Rec\\A.wav\": the host left no block to read"}),
    [](const ::testing::TestParamInfo<MidRunLineCase>& info) { return std::string(info.param.name); });


// --- A host that allocates the block anew ----------------------------------------------------------------

TEST(WriterThreadBuffer, EachDeliveryIsClampedToTheBlockAsTheHostLastAllocatedIt) {
  FakePlatform system{test::Backing::kInMemory};
  WriterRig rig;
  rig.source.SetNegotiatedSize(4096);
  rig.Queue("C:\\Music\\A.mp3", 44100, 2, 16);
  rig.Start();
  struct Step {
    uint32_t allocate;  // 0: the block stays as it is
    uint32_t copied;    // bytes the host puts into the block
    uint32_t claimed;   // what it says in `size`
    uint32_t written;   // what must reach the file
  };
  const Step steps[] = {
      {0, 4096, 4096, 4096},
      {16384, 16384, 16384, 16384},  // grown: the whole delivery counts
      {0, 16384, 16384, 16384},      // and stays grown
      {2048, 2048, 4096, 2048},      // shrunk: nothing past the new block is read
      {0, 1000, 1000, 1000},
  };
  std::vector<uint8_t> expected;
  uint32_t offset = 0;
  for (const Step& step : steps) {
    Delivery delivery;
    delivery.streamId = 1;
    delivery.allocate = step.allocate;
    delivery.bytes = PatternBytes(1, offset, step.copied);
    delivery.overrideSize = true;
    delivery.size = step.claimed;
    expected.insert(expected.end(), delivery.bytes.begin(), delivery.bytes.begin() + step.written);
    offset += step.copied;
    rig.source.Push(delivery);
  }
  ASSERT_TRUE(rig.source.WaitUntilIdle(test::kBoundMs));
  EXPECT_EQ(system.LiveMovableBlocks(), 1) << "every block the host replaced was freed";
  rig.source.PushEndOfData();
  ASSERT_TRUE(rig.WaitForExit());
  const std::vector<uint8_t> bytes = system.FileBytes("D:\\Rec\\A.wav");
  ExpectFinalisedWav(bytes, 44100, 2, 16);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 46, bytes.end()), expected);
  EXPECT_EQ(system.LiveMovableBlocks(), 0);
}

// --- The header while a file records ---------------------------------------------------------------------

struct StatedSizes {
  uint32_t riff;
  uint32_t data;
  bool operator==(const StatedSizes& other) const { return riff == other.riff && data == other.data; }
};
std::ostream& operator<<(std::ostream& os, const StatedSizes& s) {
  return os << "{RIFF " << s.riff << ", data " << s.data << "}";
}

StatedSizes StatedIn(const FakePlatform& system, const std::string& path) {
  const std::vector<uint8_t> bytes = system.FileBytes(path);
  if (bytes.size() < 46) return {0xFFFFFFFF, 0xFFFFFFFF};
  return {Le32(bytes, 4), Le32(bytes, 42)};
}

// What a finished header would state for `audio` bytes.
StatedSizes Finished(uint32_t audio) { return {38 + audio, audio}; }

// Stream A recording into D:\Rec\, one delivery at a time: each is taken before the test goes on.
struct StreamA {
  explicit StreamA(uint32_t ticks = 0, uint32_t limit = kMaxDataBytes) {
    system.ticks = ticks;
    rig.link.fileDataLimit = limit;
    rig.Queue("C:\\Music\\A.mp3", 44100, 2, 16);
    rig.Start();
  }
  void Deliver(uint32_t count) {
    rig.source.PushAudio(1, PatternBytes(1, delivered, count));
    delivered += count;
    ASSERT_TRUE(rig.source.WaitUntilIdle(test::kBoundMs));
  }
  // Ends the stream: the parts are finished files that hold, one after the other, every byte delivered.
  void FinishAndExpectEveryByteIn(const std::vector<std::string>& parts) {
    rig.source.PushEndOfData();
    ASSERT_TRUE(rig.WaitForExit());
    std::vector<uint8_t> joined;
    for (const std::string& part : parts) {
      SCOPED_TRACE(part);
      const std::vector<uint8_t> bytes = system.FileBytes(part);
      ExpectFinalisedWav(bytes, 44100, 2, 16);
      if (bytes.size() >= 46) joined.insert(joined.end(), bytes.begin() + 46, bytes.end());
    }
    EXPECT_EQ(joined, PatternBytes(1, 0, delivered));
    EXPECT_TRUE(system.Boxes().empty()) << "a refresh never shows a box";
  }

  FakePlatform system{test::Backing::kInMemory};
  WriterRig rig;
  uint32_t delivered = 0;
};

const std::string kPathA = "D:\\Rec\\A.wav";

TEST(WriterThreadRefresh, HeaderStatesTheFileOnceASecondHasPassedAndTheFileGrew) {
  // Close to the end of the count, so that it wraps in the middle of the recording.
  StreamA a(0xFFFFFE00u);
  struct Step {
    uint32_t advance;  // ms the clock moves first
    uint32_t deliver;  // bytes delivered then (0: none)
    StatedSizes stated;
  };
  const Step steps[] = {
      {0, 1000, {0, 0}},          // a new file states nothing before its first second is up
      {999, 1000, {0, 0}},        // not yet a second (and the count wraps here)
      {1, 1000, Finished(3000)},  // a second since the open: every byte on disk
      {0, 1000, Finished(3000)},  // not again within the same second
      {5000, 0, Finished(3000)},  // time alone writes nothing: the look comes after a delivery
      {0, 500, Finished(4500)},   // the next delivery after the second brings it up to date
      {2000, 0, Finished(4500)},
  };
  for (size_t i = 0; i < sizeof steps / sizeof steps[0]; ++i) {
    const Step& step = steps[i];
    SCOPED_TRACE("step " + std::to_string(i));
    a.system.ticks += step.advance;
    if (step.deliver != 0) a.Deliver(step.deliver);
    EXPECT_EQ(StatedIn(a.system, kPathA), step.stated);
    EXPECT_EQ(a.system.FileBytes(kPathA).size(), 46u + a.delivered) << "every delivery went to the end";
  }
  a.FinishAndExpectEveryByteIn({kPathA});
}

TEST(WriterThreadRefresh, EveryPartOfASpanningRecordingIsRefreshedOnItsOwn) {
  StreamA a(0, /*limit=*/1000);
  const std::string second = "D:\\Rec\\A (2).wav";
  a.Deliver(600);
  a.system.ticks += 1000;
  a.Deliver(300);
  EXPECT_EQ(StatedIn(a.system, kPathA), Finished(900));
  // The next delivery fills the first part and opens the second, whose second starts now.
  a.system.ticks += 1000;
  a.Deliver(300);
  EXPECT_EQ(StatedIn(a.system, kPathA), Finished(1000));
  EXPECT_EQ(StatedIn(a.system, second), (StatedSizes{0, 0}));
  a.Deliver(100);
  EXPECT_EQ(StatedIn(a.system, second), (StatedSizes{0, 0}));
  a.system.ticks += 1000;
  a.Deliver(100);
  EXPECT_EQ(StatedIn(a.system, second), Finished(400));
  EXPECT_EQ(a.system.FileBytes(second).size(), 46u + 400u);
  a.FinishAndExpectEveryByteIn({kPathA, second});
}

TEST(WriterThreadRefresh, FailedRefreshIsTriedAgainASecondLaterAndLosesNoAudio) {
  struct Case {
    const char* name;
    Call fault;
  };
  const Case cases[] = {
      {"SizeCannotBeRead", Call::kGetFileSize},
      {"MoveToTheStartFails", Call::kSeekToStart},
      {"MoveBackToTheEndFails", Call::kSeekToEnd},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StreamA a;
    a.Deliver(1000);
    a.system.AddRule(FailAlways(c.fault));
    a.system.ticks += 1000;
    a.Deliver(1000);
    // The fault passes; within the same second there is no new try, and the audio still goes to the end.
    a.system.ClearRules();
    a.Deliver(1000);
    EXPECT_EQ(a.system.FileBytes(kPathA).size(), 46u + a.delivered);
    EXPECT_EQ(a.rig.BytesWritten(), a.delivered);
    a.system.ticks += 1000;
    a.Deliver(1000);
    EXPECT_EQ(StatedIn(a.system, kPathA), Finished(4000));
    a.FinishAndExpectEveryByteIn({kPathA});
  }
}

// What a failed refresh would have stated is not taken as stated: a second later the header is brought up to
// date even when no audio came since, so a player killed then leaves every byte readable.
TEST(WriterThreadRefresh, FailedRefreshIsTriedAgainWithoutTheFileGrowing) {
  StreamA a;
  a.Deliver(1000);
  a.system.AddRule(FailAlways(Call::kSeekToStart));
  a.system.ticks += 1000;
  a.Deliver(1000);
  EXPECT_EQ(StatedIn(a.system, kPathA), (StatedSizes{0, 0}));
  a.system.ClearRules();
  a.system.ticks += 1000;
  a.Deliver(0);
  EXPECT_EQ(StatedIn(a.system, kPathA), Finished(2000));
  a.FinishAndExpectEveryByteIn({kPathA});
}

// --- Streams of one name in one run ---------------------------------------------------------------------

TEST(WriterThreadNames, StreamsOfANameThisRunHasWrittenGoOnWithTheLowestFreeNumber) {
  FakePlatform system{test::Backing::kInMemory};
  // (source path, bytes, the file that must hold them); one run, then another.
  struct Stream {
    const char* source;
    uint32_t bytes;
    std::vector<const char*> files;  // the parts, in order
  };
  const std::vector<std::vector<Stream>> runs = {
      {
          {"D:\\Track01.cda", 400, {"D:\\Rec\\Track01.wav"}},
          {"E:\\Track01.CDA", 300, {"D:\\Rec\\Track01 (2).wav"}},  // another CD, the name in another case
          {"D:\\Track02.cda", 200, {"D:\\Rec\\Track02.wav"}},
          {"F:\\Track01.cda", 100, {"D:\\Rec\\Track01 (3).wav"}},
      },
      // A new run replaces what the last one wrote; a recording that spans into "(2)" has the next
      // stream of its name take "(3)".
      {
          {"E:\\Track01.cda", 1500, {"D:\\Rec\\Track01.wav", "D:\\Rec\\Track01 (2).wav"}},
          {"D:\\Track01.cda", 500, {"D:\\Rec\\Track01 (3).wav"}},
      },
  };
  uint32_t id = 0;
  std::map<std::string, std::vector<uint8_t>> expected;
  for (const std::vector<Stream>& run : runs) {
    WriterRig rig;
    rig.link.fileDataLimit = 1000;
    rig.Queue(run[0].source, 44100, 2, 16);
    rig.Start();
    for (size_t i = 0; i < run.size(); ++i) {
      if (i > 0) rig.Queue(run[i].source, 44100, 2, 16);
      ++id;
      const std::vector<uint8_t> audio = PatternBytes(id, 0, run[i].bytes);
      rig.source.PushAudio(id, audio);
      ASSERT_TRUE(rig.source.WaitUntilIdle(test::kBoundMs));
      for (size_t part = 0; part < run[i].files.size(); ++part) {
        const size_t from = part * 1000;
        const size_t to = std::min<size_t>(audio.size(), from + 1000);
        expected[run[i].files[part]] = std::vector<uint8_t>(audio.begin() + from, audio.begin() + to);
      }
    }
    rig.source.PushEndOfData();
    ASSERT_TRUE(rig.WaitForExit());
    EXPECT_TRUE(system.Boxes().empty());
  }
  std::vector<std::string> names;
  for (const auto& [name, audio] : expected) {
    SCOPED_TRACE(name);
    names.push_back(name);
    const std::vector<uint8_t> bytes = system.FileBytes(name);
    ExpectFinalisedWav(bytes, 44100, 2, 16);
    ASSERT_GE(bytes.size(), 46u);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 46, bytes.end()), audio);
  }
  EXPECT_EQ(system.Files(), names);
}

TEST(WriterThreadNames, AFileThatCouldNotBeCreatedLeavesItsNameFree) {
  FakePlatform system{test::Backing::kInMemory};
  system.AnswerBox(platform::kIdOk);  // the opening error
  system.AddRule(FailAlways(Call::kCreateFileForWriting, test::PathContains("A.wav")));
  WriterRig rig;
  rig.Queue("C:\\One\\A.mp3", 44100, 2, 16);
  rig.Start();
  rig.source.PushAudio(1, PatternBytes(1, 0, 100));
  ASSERT_TRUE(rig.source.WaitUntilIdle(test::kBoundMs));
  system.ClearRules();
  rig.Queue("C:\\Two\\A.mp3", 44100, 2, 16);
  rig.source.PushAudio(2, PatternBytes(2, 0, 100));
  rig.source.PushEndOfData();
  ASSERT_TRUE(rig.WaitForExit());
  EXPECT_EQ(system.Files(), (std::vector<std::string>{"D:\\Rec\\A.wav"}));
  const std::vector<uint8_t> bytes = system.FileBytes("D:\\Rec\\A.wav");
  ASSERT_EQ(bytes.size(), 146u);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 46, bytes.end()), PatternBytes(2, 0, 100));
}

}  // namespace
}  // namespace ww
