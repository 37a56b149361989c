// Whole recording runs driven only by the host's calls: two gapless streams into two files, and the same
// while the host's thread keeps asking for the position and pausing and resuming the writer.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/wav_header.h"
#include "plugin_fixture.h"

namespace ww::test {
namespace {

struct Stream {
  uint32_t id;
  std::string sourcePath;
  std::string fileName;
  Format format;
  std::vector<std::vector<uint8_t>> deliveries;
};

std::vector<std::vector<uint8_t>> Deliveries(uint32_t id, const std::vector<uint32_t>& sizes) {
  std::vector<std::vector<uint8_t>> parts;
  uint32_t offset = 0;
  for (uint32_t size : sizes) {
    parts.push_back(PatternBytes(id, offset, size));
    offset += size;
  }
  return parts;
}

class RecordingRunTest : public PluginTest {
 protected:
  // Plays both streams through the object as the host does: publish A, Open A, A's data, publish B and
  // Open B while A's last deliveries may still be on their way, B's data, the end of the data, Close at
  // the end. `hostBusy` runs on the host's thread
  // between deliveries.
  template <typename HostBusy>
  void Play(const Stream& a, const Stream& b, HostBusy hostBusy) {
    Ready();
    platform.AnswerBox(platform::kIdOk);
    Publish(a.sourcePath);
    Format formatA = a.format;
    ASSERT_EQ(writer->Open(1, &formatA.sampleRate, &formatA.channels, &formatA.bitsPerSample), 0);
    for (size_t i = 0; i < a.deliveries.size(); ++i) {
      source.PushAudio(a.id, a.deliveries[i]);
      // The host announces the next stream while the current one plays, once its file is open: announced
      // before the first delivery, it would be taken for the stream that delivery begins.
      if (i == 0) {
        ASSERT_TRUE(source.WaitUntilIdle());
      }
      hostBusy();
    }
    Publish(b.sourcePath);
    Format formatB = b.format;
    ASSERT_EQ(writer->Open(2, &formatB.sampleRate, &formatB.channels, &formatB.bitsPerSample), 0);
    for (const auto& delivery : b.deliveries) {
      source.PushAudio(b.id, delivery);
      hostBusy();
    }
    source.PushEndOfData();
    EXPECT_EQ(writer->Close(0), 0);
    EXPECT_EQ(Active(), 0);
  }

  void ExpectRecorded(const Stream& a, const Stream& b) {
    EXPECT_EQ(recordings.List(), (std::vector<std::string>{a.fileName, b.fileName}));
    EXPECT_TRUE(IsFinalisedWav(recordings.Read(a.fileName), a.format, Joined(a.deliveries))) << a.fileName;
    EXPECT_TRUE(IsFinalisedWav(recordings.Read(b.fileName), b.format, Joined(b.deliveries))) << b.fileName;
    EXPECT_EQ(source.StreamChanges(), (std::vector<std::pair<uint32_t, uint32_t>>{{0, a.id}, {a.id, b.id}}));
    EXPECT_EQ(source.ProposedSize(), 32768u);
    // Only the warning: no file error on the way.
    EXPECT_EQ(platform.Boxes().size(), 1u);
  }
};

const Stream kFirst{17, "C:\\Music\\Album\\01 First.mp3", "01 First.wav", Format{44100, 2, 16},
                    Deliveries(17, {32768, 32768, 1000, 4})};
const Stream kSecond{18, "C:\\Music\\Album\\02 Second.flac", "02 Second.wav", Format{22050, 1, 8},
                     Deliveries(18, {5000, 32768, 123})};

TEST_F(RecordingRunTest, TwoGaplessStreamsBecomeTwoFilesHoldingExactlyTheDeliveredBytes) {
  Play(kFirst, kSecond, [] {});
  ExpectRecorded(kFirst, kSecond);
  // The counters stay on the last file after the run.
  uint32_t bytes = 0;
  uint32_t milliseconds = 0;
  EXPECT_EQ(writer->GetBytesWritten(&bytes), 0);
  EXPECT_EQ(writer->GetPosition(&milliseconds), 0);
  const uint32_t secondBytes = static_cast<uint32_t>(Joined(kSecond.deliveries).size());
  EXPECT_EQ(bytes, secondBytes);
  EXPECT_EQ(milliseconds, PositionMilliseconds(secondBytes, 22050, 1, 8));
}

TEST_F(RecordingRunTest, HostPollsPausesAndResumesWhileTheWriterRuns) {
  auto hostBusy = [&] {
    // The host's thread, meanwhile: progress reads and a pause of two levels, undone again.
    for (int i = 0; i < 20; ++i) {
      uint32_t bytes = 0;
      uint32_t milliseconds = 0;
      EXPECT_EQ(writer->GetBytesWritten(&bytes), 0);
      EXPECT_EQ(writer->GetPosition(&milliseconds), 0);
    }
    EXPECT_EQ(writer->Pause(), 0);
    EXPECT_EQ(writer->Pause(), 0);
    uint32_t milliseconds = 0;
    EXPECT_EQ(writer->GetPosition(&milliseconds), 0);
    EXPECT_EQ(writer->Resume(), 0);
    EXPECT_EQ(writer->Resume(), 0);
  };
  Play(kFirst, kSecond, hostBusy);
  ExpectRecorded(kFirst, kSecond);
  EXPECT_EQ(Inside().Shared().Gate().Depth(), 0u);
}

}  // namespace
}  // namespace ww::test
