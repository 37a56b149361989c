// The plug-in's dialogs as the user meets them: real windows on Windows (found by the scripted user's
// watcher, read back and answered), the UI hook natively. One test per kind of dialog; the other tests
// answer through the recording platform, which needs no window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "host/status.h"
#include "hostlib/dialog_user.h"
#include "plugin_fixture.h"
#include "settings_ui/settings_page.h"
#include "support/wait_until.h"

namespace ww::test {
namespace {

using host::DialogUser;
using host::SeenDialog;

constexpr int kDialogWaitMs = 30000;

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

class RealDialogTest : public PluginTest {
 protected:
  RealDialogTest() { platform.realDialogs = true; }
  // The object goes while the user still watches: nothing it shows on the way is left unanswered.
  ~RealDialogTest() override { Destroy(); }
  DialogUser user;
};

TEST_F(RealDialogTest, WarningIsFoundByItsCaptionReadBackAndCancelled) {
  user.AnswerMessageBox(platform::kIdCancel);
  Ready();
  EXPECT_EQ(OpenStream(1), OUTPUT_FAILED);
  ASSERT_TRUE(user.WaitForDialogs(1, kDialogWaitMs));

  const std::vector<SeenDialog> seen = user.Seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].kind, SeenDialog::Kind::kMessageBox);
  EXPECT_TRUE(seen[0].scripted);
  EXPECT_EQ(seen[0].caption, "Corvane WAV Writer warning");
  EXPECT_EQ(seen[0].text,
            "You are about to write to disk!\nIf you actually wanted to HEAR the sound\n"
            "Go to settings->Audio and set it to\nWindows Audio Output");
  EXPECT_TRUE(seen[0].hasCancel);
  const std::vector<BoxRequest> boxes = platform.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].type, platform::kMbOkCancel | platform::kMbIconWarning | platform::kMbSetForeground);
  EXPECT_EQ(boxes[0].answer, platform::kIdCancel);
  EXPECT_EQ(QueueCount(), 0u);
  EXPECT_EQ(Active(), 0);
}

TEST_F(RealDialogTest, WarningAnsweredOkThenTheFolderBrowserChoosesWhereTheRecordingGoes) {
  user.AnswerMessageBox(platform::kIdOk);
  user.ChooseFolder(recordings.PluginPath());
  Create();
  ASSERT_EQ(writer->Initialize(nullptr, &source), 0);
  Publish("C:\\Music\\chosen.mp3");
  ASSERT_EQ(OpenStream(1), 0);
  ASSERT_TRUE(user.WaitForDialogs(2, kDialogWaitMs));

  const std::vector<SeenDialog> seen = user.Seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].kind, SeenDialog::Kind::kMessageBox);
  EXPECT_EQ(seen[0].caption, "Corvane WAV Writer warning");
  EXPECT_EQ(seen[1].kind, SeenDialog::Kind::kFolderBrowser);
  EXPECT_TRUE(seen[1].scripted);
  EXPECT_EQ(seen[1].text, "Browse for Disk Writer folder");
  // The shell may spell the folder in another case; it is the same folder, ending in the separator.
  EXPECT_EQ(Lower(Inside().TargetDirectory()), Lower(recordings.PluginPath()));

  const std::vector<uint8_t> audio = PatternBytes(1, 0, 4096);
  source.PushAudio(1, audio);
  source.PushEndOfData();
  EXPECT_EQ(writer->Close(0), 0);
  EXPECT_TRUE(IsFinalisedWav(recordings.Read("chosen.wav"), Format(), audio));
}

TEST_F(RealDialogTest, FolderBrowserCancelledFromTheSettingsPageStillRefreshesTheField) {
  static std::vector<std::string> shown;
  shown.clear();
  const ServiceFunction service = [](uintptr_t, uint32_t code, uint32_t, uintptr_t value) -> int32_t {
    if (code == kServiceSetText) shown.push_back(reinterpret_cast<const char*>(value));
    return 0;
  };
  user.CancelFolder();
  Create();
  writer->SetTargetDirectory("K:\\Kept\\");
  ConfigRequest request{};
  ASSERT_EQ(writer->GetConfigPage(&request), 0);

  EXPECT_EQ(PageCallback(1, kPageEventCommand, kDirectoryControlId, 0, service), 0);
  ASSERT_TRUE(user.WaitForDialogs(1, kDialogWaitMs));
  const std::vector<SeenDialog> seen = user.Seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].kind, SeenDialog::Kind::kFolderBrowser);
  EXPECT_EQ(seen[0].text, "Browse for Disk Writer folder");
  EXPECT_EQ(shown, std::vector<std::string>{"K:\\Kept\\"});
  EXPECT_STREQ(Inside().TargetDirectory(), "K:\\Kept\\");
  PageCallback(1, kPageEventDiscard, reinterpret_cast<uintptr_t>(request.page), 0, service);
}

TEST_F(RealDialogTest, InitializeFailureShowsTheFatalErrorBox) {
  platform.AddRule(FailAlways(Call::kCreateNamedMapping));
  user.AnswerMessageBox(platform::kIdOk);
  Create();
  EXPECT_EQ(writer->Initialize(nullptr, &source), OUTPUT_FAILED);
  ASSERT_TRUE(user.WaitForDialogs(1, kDialogWaitMs));
  const std::vector<SeenDialog> seen = user.Seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].caption, "Fatal Error...");
  EXPECT_EQ(seen[0].text, "Error opening information interface");
  EXPECT_FALSE(seen[0].hasCancel);
}

TEST_F(RealDialogTest, WritersClosingBoxStaysUpUntilAnsweredThoughCloseWaitsLongerThanItsRepost) {
  user.AnswerMessageBox(platform::kIdOk);  // the run's warning
  // Longer than Close's 2000 ms between stop messages: a stop message reaching the box would end it first.
  user.AnswerMessageBoxAfter(platform::kIdOk, 3000);
  std::vector<uint8_t> audio;
  ASSERT_NO_FATAL_FAILURE(StartRecording("C:\\Music\\held.mp3", 1024, &audio));
  platform.AddRule(FailAlways(Call::kSeekToStart));
  source.PushEndOfData();
  const auto boxesAsked = [this] {
    const std::vector<std::string> order = platform.DialogOrder();
    return std::count(order.begin(), order.end(), "box");
  };
  ASSERT_TRUE(WaitUntil([&] { return boxesAsked() >= 2; }, kDialogWaitMs)) << "the writer showed no closing box";

  EXPECT_EQ(writer->Close(1), 0);
  // A box ended by a stop message is gone before its answer is due, and is never seen answered.
  ASSERT_TRUE(user.WaitForDialogs(2, kDialogWaitMs)) << "the closing box was gone before the user answered it";
  const std::vector<SeenDialog> seen = user.Seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].caption, "Wave Writer Error...");
  EXPECT_EQ(seen[1].text, "There was an error closing the file...");
  EXPECT_TRUE(seen[1].scripted);
  EXPECT_EQ(user.Pending(), 0u);
  const std::vector<BoxRequest> boxes = platform.Boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].answer, platform::kIdOk);
  EXPECT_EQ(Active(), 0);
}

}  // namespace
}  // namespace ww::test
