// Close while the writer thread shows one of its error boxes: the stop message must not end the box before
// the user has answered it, so Close returns only after the answer.
#include <atomic>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "engine/writer_thread.h"
#include "plugin_fixture.h"
#include "support/wait_until.h"

namespace ww::test {
namespace {

struct BoxCase {
  const char* name;
  bool openingBox;  // the next stream's file cannot be made (else: the last file cannot be finalised)
};

void PrintTo(const BoxCase& c, std::ostream* os) { *os << c.name; }

class CloseDuringWriterBox : public PluginTest, public ::testing::WithParamInterface<BoxCase> {};

TEST_P(CloseDuringWriterBox, ReturnsOnlyAfterTheBoxIsAnswered) {
  const BoxCase& c = GetParam();
  std::vector<uint8_t> audio;
  ASSERT_NO_FATAL_FAILURE(StartRecording("C:\\Music\\one.mp3", 2048, &audio));
  platform.HoldBoxes();
  platform.AnswerBox(platform::kIdOk);  // the writer's error box, once released
  if (c.openingBox) {
    platform.AnswerBox(platform::kIdOk);  // then the closing box that follows it
    Publish("C:\\Music\\two.mp3");
    ASSERT_EQ(OpenStream(2), 0);
    writer->SetTargetDirectory((recordings.PluginPath() + "missing\\").c_str());
    source.PushAudio(2, PatternBytes(2, 0, 512));
  } else {
    platform.AddRule(FailAlways(Call::kSeekToStart));
    source.PushEndOfData();
  }
  ASSERT_TRUE(WaitUntil([&] { return platform.BoxesUp() == 1; }, 10000)) << "the writer showed no box";
  const size_t waitsBefore = platform.ThreadWaits().size();

  std::atomic<bool> closed{false};
  std::thread host([&] {
    writer->Close(1);
    closed = true;
  });
  // Close has looked at the writer a few times (or, wrongly, already returned). No ASSERT until joined.
  EXPECT_TRUE(WaitUntil([&] { return closed.load() || platform.ThreadWaits().size() >= waitsBefore + 3; }, 10000));
  EXPECT_FALSE(closed.load()) << "Close returned while the box was unanswered";
  EXPECT_EQ(platform.BoxesUp(), 1);
  EXPECT_TRUE(platform.Posts().empty()) << "the stop message was posted into the box";
  platform.ReleaseBoxes();
  host.join();

  EXPECT_TRUE(closed.load());
  EXPECT_EQ(platform.BoxesEndedByQuit(), 0);
  EXPECT_EQ(Active(), 0);
  // After a closing box the thread ends by itself, and may be gone before Close looks again.
  if (c.openingBox) {
    EXPECT_FALSE(platform.Posts().empty());
  }
  for (const PostedMessage& post : platform.Posts()) EXPECT_EQ(post.lParam, 1);
  std::vector<std::string> writerBoxes;
  const std::vector<BoxRequest> boxes = platform.Boxes();
  for (size_t i = 1; i < boxes.size(); ++i) {
    EXPECT_EQ(boxes[i].caption, kWriterErrorCaption);
    writerBoxes.push_back(boxes[i].text);
  }
  if (c.openingBox) {
    // The stop now ends the run with no file open: the closing box follows the opening one.
    EXPECT_EQ(writerBoxes, (std::vector<std::string>{kOpenErrorText, kCloseErrorText}));
    EXPECT_TRUE(IsFinalisedWav(recordings.Read("one.wav"), Format(), audio));
  } else {
    EXPECT_EQ(writerBoxes, std::vector<std::string>{kCloseErrorText});
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, CloseDuringWriterBox,
                         ::testing::Values(BoxCase{"OpeningBox", true}, BoxCase{"ClosingBox", false}),
                         [](const ::testing::TestParamInfo<BoxCase>& info) { return info.param.name; });

}  // namespace
}  // namespace ww::test
