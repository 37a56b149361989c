// Paths the host publishes in the information block, which any local program can write: whatever they
// hold, the recording lands inside the target folder under a name Windows accepts, or, when no such name
// can be made, the opening box says so and the next stream is recorded normally.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "engine/writer_thread.h"
#include "host/information_block.h"
#include "host/status.h"
#include "reliability/plugin_harness.h"
#include "support/case_name.h"

namespace ww::test {
namespace {

constexpr uint32_t kA = 0x0A;
constexpr uint32_t kB = 0x0B;

struct PathCase {
  const char* name;
  std::vector<char> block;  // the 261 bytes of the block's path
  std::string file;         // the file it names; empty: none can be created
};

std::vector<char> Terminated(const std::string& path) {
  std::vector<char> bytes(kCurrentPathSize, '\0');
  std::copy(path.begin(), path.begin() + std::min(path.size(), bytes.size()), bytes.begin());
  return bytes;
}

void PrintTo(const PathCase& c, std::ostream* os) { *os << '"' << c.name << '"'; }

// 260 characters: "C:\", three folders of 82, then the name at the very end.
constexpr size_t kFolderLength = 82;
static_assert(3 + 3 * (kFolderLength + 1) + sizeof "Song.mp3" - 1 == 260, "the long path holds 260 characters");

std::vector<PathCase> PathCases() {
  std::string longPath = "C:\\";
  for (int i = 0; i < 3; ++i) longPath += std::string(kFolderLength, static_cast<char>('p' + i)) + "\\";
  longPath += "Song.mp3";
  std::vector<char> unterminated(longPath.begin(), longPath.end());
  unterminated.push_back('X');  // a 261st character where the terminator belongs

  const std::vector<PathCase> cases = {
      {"an ordinary path", Terminated("C:\\Music\\Song.mp3"), "Song.wav"},
      {"260 characters", Terminated(longPath), "Song.wav"},
      {"unterminated", unterminated, "Song.wav"},
      {"nothing but separators", Terminated("\\\\//\\\\/\\"), ".wav"},
      {"only dots", Terminated("C:\\Music\\..."), "..wav"},
      {"the parent folder", Terminated("C:\\Music\\.."), ".wav"},
      {"climbing out", Terminated("..\\..\\..\\..\\"), ".wav"},
      {"forbidden characters", Terminated("C:\\Music\\a<b>c:d\"e|f?g*h.mp3"), "a_b_c_d_e_f_g_h.wav"},
      {"control characters", Terminated("C:\\Music\\a\x01" "b\x1f.mp3"), "a_b_.wav"},
      {"a device name", Terminated("C:\\Music\\con.mp3"), "_con.wav"},
      {"a device name without extension", Terminated("C:\\Music\\NUL"), "_NUL.wav"},
      {"a device name with two extensions", Terminated("C:\\Music\\Lpt1.x.mp3"), "_Lpt1.x.wav"},
      {"not quite a device name", Terminated("C:\\Music\\COM10.mp3"), "COM10.wav"},
      {"an alternate data stream", Terminated("C:\\Music\\song.mp3:hidden:$DATA"), "song.wav"},
      {"a colon in the name", Terminated("C:\\Music\\song:hidden.mp3"), "song_hidden.wav"},
      {"a folder that does not exist", Terminated("Q:\\No\\Such\\Folder\\Song.flac"), "Song.wav"},
      {"a stream address", Terminated("http://radio.example/live/stream.mp3"), "stream.wav"},
      {"empty", Terminated(""), ".wav"},
      // 257 characters of name: no file system here takes it (and no Windows path holds it).
      {"a name too long for any file system", Terminated("C:\\" + std::string(257, 'n')), ""},
  };
  return cases;
}

class PublishedPaths : public ::testing::TestWithParam<PathCase> {};

TEST_P(PublishedPaths, NameAFileInsideTheTargetFolderOrNone) {
  const PathCase& c = GetParam();
  PluginHarness host;
  host.System().AnswerEveryBox(platform::kIdOk);  // the warning and every error box
  host.PublishRaw(c.block);
  ASSERT_EQ(host.Open({44100, 2, 16}, 1), OUTPUT_OK);
  host.Deliver(kA, 4000);
  ASSERT_TRUE(host.WaitIdle());
  // The next stream, announced gaplessly while the first plays, with an ordinary path.
  host.Publish("C:\\Music\\Next.mp3");
  ASSERT_EQ(host.Open({44100, 2, 16}, 2), OUTPUT_OK);
  host.Deliver(kB, 2000);
  ASSERT_EQ(host.FinishRun(), OUTPUT_OK);

  std::vector<std::string> expectedFiles = {"Next.wav"};
  if (!c.file.empty()) expectedFiles.push_back(c.file);
  std::sort(expectedFiles.begin(), expectedFiles.end());
  ASSERT_EQ(host.Recordings(), expectedFiles) << "every file inside the target folder, and only these";
  if (!c.file.empty()) {
    const RecordedWav first = ParseRecording(host.ReadRecording(c.file));
    ASSERT_TRUE(first.valid) << first.problem;
    EXPECT_EQ(first.data, host.Delivered(kA));
  }
  EXPECT_EQ(host.System().CountBoxes(kOpenErrorText), c.file.empty() ? 1u : 0u);
  const RecordedWav next = ParseRecording(host.ReadRecording("Next.wav"));
  ASSERT_TRUE(next.valid) << next.problem;
  EXPECT_EQ(next.data, host.Delivered(kB));
  // Nothing was created outside the recording folder.
  for (const std::string& path : host.System().CreatedPaths()) {
    EXPECT_EQ(path.rfind(host.Folder(), 0), 0u) << path;
    EXPECT_EQ(path.find('\\', host.Folder().size()), std::string::npos) << path;
  }
}

INSTANTIATE_TEST_SUITE_P(BadInput, PublishedPaths, ::testing::ValuesIn(PathCases()), NameOfCase());

}  // namespace
}  // namespace ww::test
