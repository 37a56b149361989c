// The real dialogs of the Win32 backend, answered by the scripted user's watcher thread. These tests prove
// both sides at once: the backend shows what it is asked to, and the watcher finds, reads and answers it.
#if defined(_WIN32)

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/dialog_user.h"
#include "support/temp_dir.h"

namespace ww::platform {
namespace {

using test::DialogUser;
using test::SeenDialog;

constexpr int kDialogWaitMs = 20000;

struct MessageBoxCase {
  const char* name;
  uint32_t type;
  bool scripted;
  int32_t answer;  // what the watcher is told to press, when scripted
  int32_t expectedResult;
  bool expectedCancel;
};

class Win32MessageBoxTest : public ::testing::TestWithParam<MessageBoxCase> {};

TEST_P(Win32MessageBoxTest, ShowsTextAndCaptionAndReturnsThePressedButton) {
  const MessageBoxCase& c = GetParam();
  DialogUser user;
  if (c.scripted) user.AnswerMessageBox(c.answer);

  const std::string text = std::string("Line one of ") + c.name + "\nand line two.";
  const std::string caption = std::string("Caption ") + c.name;
  const int32_t result = Backend().ShowMessageBox(nullptr, text.c_str(), caption.c_str(), c.type);

  EXPECT_EQ(result, c.expectedResult);
  ASSERT_TRUE(user.WaitForDialogs(1, kDialogWaitMs));
  const std::vector<SeenDialog> seen = user.Seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].kind, SeenDialog::Kind::kMessageBox);
  EXPECT_EQ(seen[0].caption, caption);
  EXPECT_EQ(seen[0].text, text);
  EXPECT_EQ(seen[0].hasCancel, c.expectedCancel);
  EXPECT_EQ(seen[0].scripted, c.scripted);
  EXPECT_EQ(user.Pending(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, Win32MessageBoxTest,
    ::testing::Values(
        MessageBoxCase{"OkCancelWarningAnsweredCancel", kMbOkCancel | kMbIconWarning | kMbSetForeground, true,
                       kIdCancel, kIdCancel, true},
        MessageBoxCase{"OkCancelAnsweredOk", kMbOkCancel | kMbSetForeground, true, kIdOk, kIdOk, true},
        MessageBoxCase{"OkOnlyErrorAnsweredOk", kMbOk | kMbIconError | kMbSetForeground, true, kIdOk, kIdOk,
                       false},
        // Unscripted boxes are cancelled when they can be, and closed with OK when OK is all they have.
        MessageBoxCase{"OkCancelUnscripted", kMbOkCancel | kMbSetForeground, false, 0, kIdCancel, true},
        MessageBoxCase{"OkOnlyUnscripted", kMbSetForeground, false, 0, kIdOk, false}),
    [](const ::testing::TestParamInfo<MessageBoxCase>& info) { return std::string(info.param.name); });

bool SameFolder(std::string a, std::string b) {
  auto normalise = [](std::string& path) {
    while (path.size() > 3 && path.back() == '\\') path.pop_back();
    std::transform(path.begin(), path.end(), path.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  };
  normalise(a);
  normalise(b);
  return a == b;
}

constexpr char kTitle[] = "Pick the folder for the test";
constexpr char kUntouched[] = "untouched";

class Win32FolderBrowserTest : public ::testing::Test {
 protected:
  bool Browse(uint32_t capacity) {
    std::memset(path_, 0, sizeof(path_));
    std::strcpy(path_, kUntouched);
    return Backend().BrowseForFolder(nullptr, kTitle, path_, capacity);
  }
  void ExpectOneBrowserSeen(bool scripted) {
    ASSERT_TRUE(user_.WaitForDialogs(1, kDialogWaitMs));
    const std::vector<SeenDialog> seen = user_.Seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].kind, SeenDialog::Kind::kFolderBrowser);
    EXPECT_EQ(seen[0].text, kTitle);
    EXPECT_TRUE(seen[0].hasCancel);
    EXPECT_EQ(seen[0].scripted, scripted);
    EXPECT_EQ(user_.Pending(), 0u);
  }

  test::TempDir folder_;
  DialogUser user_;
  char path_[2048];
};

TEST_F(Win32FolderBrowserTest, ChosenFolderComesBackAsItsPath) {
  ASSERT_EQ(folder_.PluginPath().rfind("C:\\", 0), 0u) << "the browser reaches folders on C: only";
  user_.ChooseFolder(folder_.PluginPath());

  ASSERT_TRUE(Browse(sizeof(path_)));
  EXPECT_TRUE(SameFolder(path_, folder_.PluginPath())) << path_ << " vs " << folder_.PluginPath();
  EXPECT_NE(path_[std::strlen(path_) - 1], '\\') << "no separator is added";
  ExpectOneBrowserSeen(/*scripted=*/true);
}

TEST_F(Win32FolderBrowserTest, CancelLeavesThePathUntouched) {
  user_.CancelFolder();
  EXPECT_FALSE(Browse(sizeof(path_)));
  EXPECT_STREQ(path_, kUntouched);
  ExpectOneBrowserSeen(/*scripted=*/true);
}

TEST_F(Win32FolderBrowserTest, ChosenFolderComesBackOnlyWhenItFitsWithItsTerminator) {
  // The path comes back without a trailing separator: one character shorter than the folder's own form.
  const uint32_t length = static_cast<uint32_t>(folder_.PluginPath().size() - 1);
  struct Case {
    uint32_t capacity;
    bool fits;
  };
  const Case cases[] = {{length + 1, true}, {length, false}};
  for (size_t i = 0; i < std::size(cases); ++i) user_.ChooseFolder(folder_.PluginPath());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.capacity);
    EXPECT_EQ(Browse(c.capacity), c.fits);
    if (c.fits) {
      EXPECT_TRUE(SameFolder(path_, folder_.PluginPath())) << path_;
    } else {
      EXPECT_STREQ(path_, kUntouched);
    }
  }
  ASSERT_TRUE(user_.WaitForDialogs(2, kDialogWaitMs));
  EXPECT_EQ(user_.Pending(), 0u);
}

TEST_F(Win32FolderBrowserTest, UnscriptedBrowserIsCancelled) {
  EXPECT_FALSE(Browse(sizeof(path_)));
  EXPECT_STREQ(path_, kUntouched);
  ExpectOneBrowserSeen(/*scripted=*/false);
}

}  // namespace
}  // namespace ww::platform

#endif  // defined(_WIN32)
