// What a host can legitimately send, and what the plug-in then does: a clear status, the documented box,
// every delivered byte where it belongs, no crash and no hang. Driven through the plug-in object with a
// scripted DataSource; the dialogs are answered by the fault-seam platform.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "engine/transfer_buffer.h"
#include "engine/writer_thread.h"
#include "host/status.h"
#include "reliability/plugin_harness.h"
#include "support/case_name.h"

namespace ww::test {
namespace {

constexpr uint32_t kA = 0x0A;
constexpr uint32_t kB = 0x0B;

uint32_t Frame(const Format& f) { return (uint32_t{f.bitsPerSample} + 7) / 8 * f.channels; }

// ---------------------------------------------------------------------------------------------------------
// Formats: whatever the host announces is recorded as it comes, with a header that states it.

struct FormatCase {
  const char* name;
  Format format;
};

void PrintTo(const FormatCase& c, std::ostream* os) { *os << '"' << c.name << '"'; }

const FormatCase kFormatCases[] = {
    {"0 channels", {44100, 0, 16}},
    {"rate 0", {0, 2, 16}},
    {"0 bits", {44100, 2, 0}},
    {"4 bits", {44100, 2, 4}},
    {"8-bit mono", {8000, 1, 8}},
    {"12 bits", {44100, 2, 12}},
    {"20 bits", {96000, 2, 20}},
    {"24 bits", {96000, 2, 24}},
    {"32 bits", {192000, 2, 32}},
    {"64 bits", {44100, 2, 64}},
    {"255 channels", {48000, 255, 16}},
    {"255 channels of 64 bits", {48000, 255, 64}},
    {"rate 4294967295", {4294967295u, 2, 16}},
    {"everything at its top", {4294967295u, 65535, 65535}},
};

class Formats : public ::testing::TestWithParam<FormatCase> {};

TEST_P(Formats, AreRecordedAsAnnouncedWithAHeaderThatStatesThem) {
  const FormatCase& c = GetParam();
  PluginHarness host;
  host.System().AnswerEveryBox(platform::kIdOk);  // the warning and every error box
  host.Publish("C:\\Music\\Song.mp3");
  ASSERT_EQ(host.Open(c.format, 7), OUTPUT_OK);
  // 4080 bytes hold whole frames of every ordinary format here, 255 channels of 64 bits included.
  host.Deliver(kA, 4080);
  host.Deliver(kA, 4080);
  ASSERT_TRUE(host.WaitIdle());
  uint32_t bytes = 0;
  uint32_t position = 0;
  EXPECT_EQ(host.Plugin().GetBytesWritten(&bytes), OUTPUT_OK);
  EXPECT_EQ(bytes, 8160u);
  EXPECT_EQ(host.Plugin().GetPosition(&position), OUTPUT_OK);
  ASSERT_EQ(host.FinishRun(), OUTPUT_OK);

  const RecordedWav wav = ParseRecording(host.ReadRecording("Song.wav"));
  ASSERT_TRUE(wav.valid) << wav.problem;
  EXPECT_EQ(wav.channels, c.format.channels);
  EXPECT_EQ(wav.sampleRate, c.format.sampleRate);
  EXPECT_EQ(wav.bitsPerSample, c.format.bitsPerSample);
  EXPECT_EQ(wav.blockAlign, static_cast<uint16_t>(Frame(c.format)));
  EXPECT_EQ(wav.bytesPerSecond, static_cast<uint32_t>(uint64_t{Frame(c.format)} * c.format.sampleRate));
  EXPECT_EQ(wav.data, host.Delivered(kA));
  // The position is what the header's byte rate makes of the bytes: none at all without a rate.
  const uint64_t expectedPosition = wav.bytesPerSecond == 0 ? 0 : uint64_t{8160} * 1000 / wav.bytesPerSecond;
  EXPECT_EQ(position, expectedPosition);
  EXPECT_EQ(host.System().Boxes().size(), 1u) << "only the warning";
}

INSTANTIATE_TEST_SUITE_P(BadInput, Formats, ::testing::ValuesIn(kFormatCases), NameOfCase());

// ---------------------------------------------------------------------------------------------------------
// Deliveries: sizes from nothing to more than the block, and the end of the data at any moment.

struct Step {
  uint32_t streamId;  // 0 with kEndOfDataFlag: the end of the data
  uint32_t bytes;     // bytes the host copies into the block
  uint32_t claimed;   // the size it reports, when not `bytes`
  uint32_t flags;
};

struct DeliveryCase {
  const char* name;
  uint32_t negotiated;  // 0: the proposed 32768
  std::vector<Step> steps;
  uint32_t expectedBytes;  // audio in the file; ~0u: no file at all
  size_t closingBoxes;
};

constexpr uint32_t kNoFile = ~0u;
constexpr uint32_t kEnd = kEndOfDataFlag;

void PrintTo(const DeliveryCase& c, std::ostream* os) { *os << '"' << c.name << '"'; }

std::vector<DeliveryCase> DeliveryCases() {
  const std::vector<DeliveryCase> cases = {
      {"empty delivery at the start of a stream", 0, {{kA, 0, 0, 0}, {kA, 1000, 0, 0}}, 1000, 0},
      {"empty delivery inside a stream", 0, {{kA, 1000, 0, 0}, {kA, 0, 0, 0}, {kA, 500, 0, 0}}, 1500, 0},
      {"exactly the block", 0, {{kA, 32768, 0, 0}, {kA, 32768, 0, 0}}, 65536, 0},
      {"one byte at a time", 0, std::vector<Step>(300, Step{kA, 1, 0, 0}), 300, 0},
      // The host is trusted to stay within the block; what it claims beyond it is not read.
      {"more claimed than the block holds", 0, {{kA, 32768, 40000, 0}, {kA, 100, 0, 0}}, 32868, 0},
      {"a smaller negotiated block, overrun", 4096, {{kA, 4096, 9000, 0}, {kA, 4096, 0, 0}}, 8192, 0},
      {"a larger negotiated block", 200000, {{kA, 200000, 0, 0}}, 200000, 0},
      {"end of the data on the first delivery", 0, {{0, 0, 0, kEnd}}, kNoFile, 1},
      {"end of the data carrying bytes", 0, {{kA, 1000, 0, 0}, {kA, 700, 0, kEnd}}, 1000, 0},
      {"end of the data with a stream id, first", 0, {{kA, 700, 0, kEnd}}, kNoFile, 1},
  };
  return cases;
}

class Deliveries : public ::testing::TestWithParam<DeliveryCase> {};

TEST_P(Deliveries, OfAnySizeLoseNothingTheHostMeantToDeliver) {
  const DeliveryCase& c = GetParam();
  PluginHarness host;
  host.System().AnswerEveryBox(platform::kIdOk);  // the warning and every error box
  if (c.negotiated != 0) host.Source().SetNegotiatedSize(c.negotiated);
  const uint32_t block = c.negotiated != 0 ? c.negotiated : kProposedBufferSize;
  host.Publish("C:\\Music\\Song.mp3");
  ASSERT_EQ(host.Open({44100, 2, 16}), OUTPUT_OK);
  std::vector<uint8_t> expected;
  uint32_t offset = 0;
  bool ended = false;
  for (const Step& step : c.steps) {
    Delivery delivery;
    delivery.streamId = step.streamId;
    delivery.flags = step.flags;
    delivery.bytes = PatternBytes(kA, offset, step.bytes);
    offset += step.bytes;
    if (step.claimed != 0) {
      delivery.overrideSize = true;
      delivery.size = step.claimed;
    }
    if ((step.flags & kEnd) == 0 && !ended) {
      const uint32_t kept = std::min(step.claimed != 0 ? step.claimed : step.bytes, block);
      expected.insert(expected.end(), delivery.bytes.begin(), delivery.bytes.begin() + std::min(kept, step.bytes));
    }
    ended = ended || (step.flags & kEnd) != 0;
    host.Source().Push(std::move(delivery));
  }
  if (!ended) host.Source().PushEndOfData();
  ASSERT_EQ(host.Close(0), OUTPUT_OK);

  if (c.expectedBytes == kNoFile) {
    EXPECT_TRUE(host.Recordings().empty());
  } else {
    ASSERT_EQ(host.Recordings(), std::vector<std::string>{"Song.wav"});
    const RecordedWav wav = ParseRecording(host.ReadRecording("Song.wav"));
    ASSERT_TRUE(wav.valid) << wav.problem;
    EXPECT_EQ(wav.data.size(), c.expectedBytes);
    EXPECT_EQ(wav.data, expected);
  }
  EXPECT_EQ(host.System().CountBoxes(kCloseErrorText), c.closingBoxes);
  EXPECT_EQ(host.System().CountBoxes(kOpenErrorText), 0u);
  // One StreamChanged per stream that got data, however many empty deliveries came first.
  const auto changes = host.Source().StreamChanges();
  EXPECT_EQ(changes.size(), c.expectedBytes == kNoFile ? 0u : 1u);
}

INSTANTIATE_TEST_SUITE_P(BadInput, Deliveries, ::testing::ValuesIn(DeliveryCases()), NameOfCase());

// ---------------------------------------------------------------------------------------------------------
// Stream ids: 0, repeated, alternating and the largest.

// One step of the host: announce a stream (Open, with a path naming the file after its id) or deliver bytes.
// A stream announced while another plays is announced once the writer has taken what came before, as a
// gapless host does shortly before the new stream's data.
struct StreamStep {
  bool open;
  uint32_t streamId;
  uint32_t bytes;
};

StreamStep Announce(uint32_t id) { return {true, id, 0}; }
StreamStep Data(uint32_t id, uint32_t bytes) { return {false, id, bytes}; }

struct StreamCase {
  const char* name;
  std::vector<StreamStep> steps;
  // File name -> the (stream id, bytes) deliveries it holds, in order.
  std::vector<std::pair<std::string, std::vector<std::pair<uint32_t, uint32_t>>>> files;
  size_t openingBoxes;
  size_t closingBoxes;
};

std::string NameOf(uint32_t id) { return "S" + std::to_string(id); }

void PrintTo(const StreamCase& c, std::ostream* os) { *os << '"' << c.name << '"'; }

std::vector<StreamCase> StreamCases() {
  const uint32_t kTop = 0xFFFFFFFFu;
  const std::vector<StreamCase> cases = {
      // The plug-in takes 0 for "no stream yet": a host using it gets no file until the id changes.
      {"only id 0", {Announce(kA), Data(0, 1000), Data(0, 1000)}, {}, 0, 1},
      {"id 0, then a real one", {Announce(kA), Data(0, 1000), Data(kA, 600)}, {{"S10.wav", {{kA, 600}}}}, 0, 0},
      {"the same id repeated",
       {Announce(kA), Data(kA, 100), Data(kA, 200), Data(kA, 300)},
       {{"S10.wav", {{kA, 100}, {kA, 200}, {kA, 300}}}},
       0,
       0},
      {"the largest id", {Announce(kTop), Data(kTop, 100), Data(kTop, 200)},
       {{"S4294967295.wav", {{kTop, 100}, {kTop, 200}}}}, 0, 0},
      {"the largest id, then 1",
       {Announce(kTop), Data(kTop, 100), Announce(1), Data(1, 200)},
       {{"S4294967295.wav", {{kTop, 100}}}, {"S1.wav", {{1, 200}}}},
       0,
       0},
      // Back to a finished stream's id: no new stream was announced, so the open file goes on (and says so).
      {"alternating ids",
       {Announce(kA), Data(kA, 100), Announce(kB), Data(kB, 200), Data(kA, 300), Data(kB, 400)},
       {{"S10.wav", {{kA, 100}}}, {"S11.wav", {{kB, 200}, {kA, 300}, {kB, 400}}}},
       2,
       0},
      // The next stream announced but delivered under the old id: one file, as the host's ids say.
      {"a new stream under the old id",
       {Announce(kA), Data(kA, 100), Announce(kB), Data(kA, 200)},
       {{"S10.wav", {{kA, 100}, {kA, 200}}}},
       0,
       0},
  };
  return cases;
}

class StreamIds : public ::testing::TestWithParam<StreamCase> {};

TEST_P(StreamIds, DecideWhichFileTheBytesGoTo) {
  const StreamCase& c = GetParam();
  PluginHarness host;
  host.System().AnswerEveryBox(platform::kIdOk);  // the warning and every error box
  std::map<uint32_t, uint32_t> offsets;
  bool announcedBefore = false;
  for (const StreamStep& step : c.steps) {
    if (step.open) {
      if (announcedBefore) {
        ASSERT_TRUE(host.WaitIdle());
      }
      host.Publish("C:\\Music\\" + NameOf(step.streamId) + ".mp3");
      ASSERT_EQ(host.Open({44100, 2, 16}, step.streamId), OUTPUT_OK);
      announcedBefore = true;
    } else {
      host.Source().PushAudio(step.streamId, PatternBytes(step.streamId, offsets[step.streamId], step.bytes));
      offsets[step.streamId] += step.bytes;
    }
  }
  ASSERT_EQ(host.FinishRun(), OUTPUT_OK);

  std::vector<std::string> names;
  for (const auto& file : c.files) names.push_back(file.first);
  std::sort(names.begin(), names.end());
  ASSERT_EQ(host.Recordings(), names);
  std::map<uint32_t, uint32_t> read;
  for (const auto& [name, parts] : c.files) {
    SCOPED_TRACE(name);
    std::vector<uint8_t> expected;
    for (const auto& [id, bytes] : parts) {
      const std::vector<uint8_t> piece = PatternBytes(id, read[id], bytes);
      expected.insert(expected.end(), piece.begin(), piece.end());
      read[id] += bytes;
    }
    const RecordedWav wav = ParseRecording(host.ReadRecording(name));
    ASSERT_TRUE(wav.valid) << wav.problem;
    EXPECT_EQ(wav.data, expected);
  }
  EXPECT_EQ(host.System().CountBoxes(kOpenErrorText), c.openingBoxes);
  EXPECT_EQ(host.System().CountBoxes(kCloseErrorText), c.closingBoxes);
}

INSTANTIATE_TEST_SUITE_P(BadInput, StreamIds, ::testing::ValuesIn(StreamCases()), NameOfCase());

}  // namespace
}  // namespace ww::test
