// The real dialogs of the Win32 backend, answered by the scripted user's watcher thread. These tests prove
// both sides at once: the backend shows what it is asked to, and the watcher finds, reads and answers it.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "hostlib/dialog_user.h"
#include "platform/platform.h"
#include "support/temp_dir.h"

namespace ww::platform {
namespace {

using host::DialogUser;
using host::SeenDialog;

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

struct BrowserFitCase {
  const char* name;
  uint32_t room;  // the capacity beyond the path's own length
  bool fits;
};

void PrintTo(const BrowserFitCase& c, std::ostream* os) { *os << '"' << c.name << '"'; }

class Win32FolderBrowserFit : public Win32FolderBrowserTest, public ::testing::WithParamInterface<BrowserFitCase> {};

TEST_P(Win32FolderBrowserFit, ChosenFolderComesBackOnlyWhenItFitsWithItsTerminator) {
  const BrowserFitCase& c = GetParam();
  // The path comes back without a trailing separator: one character shorter than the folder's own form.
  const uint32_t length = static_cast<uint32_t>(folder_.PluginPath().size() - 1);
  user_.ChooseFolder(folder_.PluginPath());
  EXPECT_EQ(Browse(length + c.room), c.fits);
  if (c.fits) {
    EXPECT_TRUE(SameFolder(path_, folder_.PluginPath())) << path_;
  } else {
    EXPECT_STREQ(path_, kUntouched);
  }
  ExpectOneBrowserSeen(/*scripted=*/true);
}

INSTANTIATE_TEST_SUITE_P(Capacities, Win32FolderBrowserFit,
                         ::testing::Values(BrowserFitCase{"RoomForTheTerminator", 1, true},
                                           BrowserFitCase{"NoRoomForTheTerminator", 0, false}),
                         [](const ::testing::TestParamInfo<BrowserFitCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(Win32FolderBrowserTest, UnscriptedBrowserIsCancelled) {
  EXPECT_FALSE(Browse(sizeof(path_)));
  EXPECT_STREQ(path_, kUntouched);
  ExpectOneBrowserSeen(/*scripted=*/false);
}

// A real top-level window of this thread that notes when something disables it, as a modal box does to its
// owner. Destroy() leaves a handle that is no longer a window, as the host's settings dialog leaves behind
// once it has closed.
class OwnerWindow {
 public:
  OwnerWindow() {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = &OwnerWindow::Procedure;
    windowClass.hInstance = ::GetModuleHandleA(/*lpModuleName=*/nullptr);
    windowClass.lpszClassName = kClassName;
    ::RegisterClassA(/*lpWndClass=*/&windowClass);  // fails harmlessly when an earlier test registered it
    window_ = ::CreateWindowExA(/*dwExStyle=*/0, /*lpClassName=*/kClassName, /*lpWindowName=*/"Owner",
                                /*dwStyle=*/WS_OVERLAPPEDWINDOW, /*X=*/0, /*Y=*/0, /*nWidth=*/200,
                                /*nHeight=*/100, /*hWndParent=*/nullptr, /*hMenu=*/nullptr,
                                /*hInstance=*/windowClass.hInstance, /*lpParam=*/nullptr);
    disabled_ = 0;
  }
  ~OwnerWindow() { Destroy(); }
  OwnerWindow(const OwnerWindow&) = delete;
  OwnerWindow& operator=(const OwnerWindow&) = delete;

  HWND Get() const { return window_; }
  void Destroy() {
    if (window_ != nullptr && ::IsWindow(/*hWnd=*/window_)) ::DestroyWindow(/*hWnd=*/window_);
  }
  // Times the window was disabled since it was made.
  static int Disabled() { return disabled_; }

 private:
  static constexpr char kClassName[] = "WaveWriterTestOwner";
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_ENABLE && wParam == FALSE) ++disabled_;
    return ::DefWindowProcA(/*hWnd=*/window, /*Msg=*/message, /*wParam=*/wParam, /*lParam=*/lParam);
  }
  static inline int disabled_ = 0;
  HWND window_ = nullptr;
};

struct OwnerCase {
  const char* name;
  bool destroyed;
};

class Win32DialogOwnerTest : public ::testing::TestWithParam<OwnerCase> {
 protected:
  void SetUp() override {
    ASSERT_NE(owner_.Get(), nullptr) << ::GetLastError();
    if (GetParam().destroyed) {
      owner_.Destroy();
      ASSERT_FALSE(::IsWindow(/*hWnd=*/owner_.Get()));
    }
  }
  // A live owner is kept: the modal dialog disables it while it is up. A dead one cannot be disabled.
  void ExpectOwnerKeptWhenLive() {
    EXPECT_EQ(OwnerWindow::Disabled() > 0, !GetParam().destroyed) << OwnerWindow::Disabled();
  }
  OwnerWindow owner_;
  DialogUser user_;
};

TEST_P(Win32DialogOwnerTest, MessageBoxIsShownAndAnswered) {
  user_.AnswerMessageBox(kIdOk);
  const int32_t result = Backend().ShowMessageBox(owner_.Get(), "Owned text", "Owned caption",
                                                  kMbOkCancel | kMbIconWarning | kMbSetForeground);
  EXPECT_EQ(result, kIdOk);
  ASSERT_TRUE(user_.WaitForDialogs(1, kDialogWaitMs));
  const std::vector<SeenDialog> seen = user_.Seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].kind, SeenDialog::Kind::kMessageBox);
  EXPECT_EQ(seen[0].caption, "Owned caption");
  EXPECT_TRUE(seen[0].scripted);
  ExpectOwnerKeptWhenLive();
}

TEST_P(Win32DialogOwnerTest, FolderBrowserIsShownAndAnswered) {
  test::TempDir folder;
  ASSERT_EQ(folder.PluginPath().rfind("C:\\", 0), 0u) << "the browser reaches folders on C: only";
  user_.ChooseFolder(folder.PluginPath());
  char path[2048] = "untouched";
  EXPECT_TRUE(Backend().BrowseForFolder(owner_.Get(), "Owned title", path, sizeof(path)));
  EXPECT_TRUE(SameFolder(path, folder.PluginPath())) << path;
  ASSERT_TRUE(user_.WaitForDialogs(1, kDialogWaitMs));
  const std::vector<SeenDialog> seen = user_.Seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].kind, SeenDialog::Kind::kFolderBrowser);
  EXPECT_EQ(seen[0].text, "Owned title");
  EXPECT_TRUE(seen[0].scripted);
  ExpectOwnerKeptWhenLive();
}

INSTANTIATE_TEST_SUITE_P(Owners, Win32DialogOwnerTest,
                         ::testing::Values(OwnerCase{"LiveWindow", false}, OwnerCase{"DestroyedWindow", true}),
                         [](const ::testing::TestParamInfo<OwnerCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ww::platform
