// Dialogs of the POSIX backend: they go to the UI hook, which the scripted user installs. These prove both
// sides at once: the backend passes on what it is asked to show and keeps the Windows answers, and the
// scripted user records and answers as scripted.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hostlib/dialog_user.h"
#include "platform/platform.h"
#include "platform/posix/ui_hook.h"
#include "support/wait_until.h"

namespace ww::platform {
namespace {

using host::DialogUser;
using host::SeenDialog;

// Sends message boxes and folder browsers through the backend and compares both what the hook was
// shown and what the caller got back. Where the answers are ordinary, a DialogUser is scripted
// first, the backend is called, and the recorded dialogs are read with Seen(). Where the answers
// are odd or the timing matters, a small hook is installed directly with WaveWriterSetUiHook
// instead. The installed hook is state shared by the tests, so each one takes its own hook away
// before it ends, by scope or by an explicit null.
constexpr char kUntouched[] = "keep";  // shorter than any capacity below, so a write past one shows
// A made-up pointer that is only passed along and compared, so it needs no window behind it.
void* const kOwner = reinterpret_cast<void*>(static_cast<uintptr_t>(0x1234));

// One row of the box table. `answer` is what the scripted user gives and `expectedResult` what the
// backend returns; the two differ when the box lacks the button that was answered. With `scripted`
// false, `answer` is not used.
struct MessageBoxCase {
  const char* name;
  uint32_t type;
  void* owner;
  bool scripted;
  int32_t answer;
  int32_t expectedResult;
  bool expectedCancel;
};

class PosixMessageBoxTest : public ::testing::TestWithParam<MessageBoxCase> {};

// Shows one box per row and checks the return value first, then the single record the user kept of
// it.
TEST_P(PosixMessageBoxTest, HookSeesEverythingAndItsAnswerComesBack) {
  const MessageBoxCase& c = GetParam();
  DialogUser user;
  // Left out for the unscripted rows, so that the box meets a user with no answer queued.
  if (c.scripted) user.AnswerMessageBox(c.answer);

  // The line break checks that a text of several lines arrives whole, and the case name makes text
  // and caption differ from row to row.
  const std::string text = std::string("Line one of ") + c.name + "\nand line two.";
  const std::string caption = std::string("Caption ") + c.name;
  EXPECT_EQ(Backend().ShowMessageBox(c.owner, text.c_str(), caption.c_str(), c.type), c.expectedResult);

  ASSERT_TRUE(user.WaitForDialogs(1, 1000));
  const std::vector<SeenDialog> seen = user.Seen();
  // An ASSERT, because the lines below index seen[0] and must not run on an empty list.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].kind, SeenDialog::Kind::kMessageBox);
  EXPECT_EQ(seen[0].caption, caption);
  EXPECT_EQ(seen[0].text, text);
  EXPECT_EQ(seen[0].type, c.type) << "icon and foreground flag reach the user";
  EXPECT_EQ(seen[0].owner, c.owner);
  EXPECT_EQ(seen[0].hasCancel, c.expectedCancel);
  EXPECT_EQ(seen[0].scripted, c.scripted);
  // Zero in both kinds of row: a scripted answer has been used up, and an unscripted row never
  // queued one.
  EXPECT_EQ(user.Pending(), 0u);
}

// A type without kMbOkCancel is a box with only OK. Such a box returns kIdOk even when the user
// answers kIdCancel, as in OkOnlyAnsweredCancelStillOk. Unscripted boxes give kIdCancel if they
// have a Cancel button and kIdOk if not.
INSTANTIATE_TEST_SUITE_P(
    Boxes, PosixMessageBoxTest,
    ::testing::Values(
        MessageBoxCase{"OkCancelWarningAnsweredCancel", kMbOkCancel | kMbIconWarning | kMbSetForeground, kOwner,
                       true, kIdCancel, kIdCancel, true},
        MessageBoxCase{"OkCancelAnsweredOk", kMbOkCancel | kMbSetForeground, nullptr, true, kIdOk, kIdOk, true},
        MessageBoxCase{"OkOnlyErrorAnsweredOk", kMbOk | kMbIconError | kMbSetForeground, kOwner, true, kIdOk, kIdOk,
                       false},
        MessageBoxCase{"OkOnlyAnsweredCancelStillOk", kMbSetForeground, nullptr, true, kIdCancel, kIdOk, false},
        MessageBoxCase{"OkCancelUnscripted", kMbOkCancel | kMbSetForeground, kOwner, false, 0, kIdCancel, true},
        MessageBoxCase{"OkOnlyUnscripted", kMbSetForeground, nullptr, false, 0, kIdOk, false}),
    [](const ::testing::TestParamInfo<MessageBoxCase>& info) { return std::string(info.param.name); });

// The queue holds OK, folder cancel, Cancel. Box 1 takes OK, box 2 finds the folder answer in
// front and leaves it there, the browser takes it, box 3 takes Cancel, and box 4 finds the queue
// empty.
TEST(PosixDialogs, AnswersAreUsedInOrderAndOnlyByTheirKind) {
  DialogUser user;
  user.AnswerMessageBox(kIdOk);
  user.CancelFolder();
  user.AnswerMessageBox(kIdCancel);

  EXPECT_EQ(Backend().ShowMessageBox(nullptr, "1", "c", kMbOkCancel), kIdOk);
  // The next answer is for a folder browser, so this box is not scripted and is cancelled.
  EXPECT_EQ(Backend().ShowMessageBox(nullptr, "2", "c", kMbOkCancel), kIdCancel);
  // Spelled out because a char array cannot be initialised from another array such as kUntouched;
  // the two must stay equal for the check below.
  char path[64] = "keep";
  EXPECT_FALSE(Backend().BrowseForFolder(nullptr, "t", path, sizeof(path)));
  EXPECT_EQ(Backend().ShowMessageBox(nullptr, "3", "c", kMbOkCancel), kIdCancel);
  EXPECT_EQ(Backend().ShowMessageBox(nullptr, "4", "c", kMbOkCancel), kIdCancel);

  const std::vector<SeenDialog> seen = user.Seen();
  ASSERT_EQ(seen.size(), 5u);
  // Boxes 2, 3 and 4 all return kIdCancel, so only this flag shows that box 3 was answered from
  // the script and the others were not.
  const bool expectedScripted[] = {true, false, true, true, false};
  for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i].scripted, expectedScripted[i]) << i;
  EXPECT_EQ(seen[2].kind, SeenDialog::Kind::kFolderBrowser);
  EXPECT_STREQ(path, kUntouched);
  EXPECT_EQ(user.Pending(), 0u);
}

constexpr char kTitle[] = "Browse for Disk Writer folder";

// One row of the browser table. `capacity` includes the terminating null, and a row that expects
// failure expects the buffer to still hold kUntouched.
struct BrowseCase {
  const char* name;
  bool choose;
  const char* chosen;  // as scripted
  uint32_t capacity;
  bool expectedResult;
  const char* expectedPath;
};

class PosixFolderBrowserTest : public ::testing::TestWithParam<BrowseCase> {};

// The buffer is larger than any capacity in the table and filled with '#', so the byte just past
// the capacity tells whether the backend wrote too far.
TEST_P(PosixFolderBrowserTest, ChosenFolderComesBackWhenItFits) {
  const BrowseCase& c = GetParam();
  DialogUser user;
  if (c.choose) {
    user.ChooseFolder(c.chosen);
  } else {
    user.CancelFolder();
  }
  char path[256];
  // The fill comes before the copy; the other way round it would wipe out the "keep" that refused
  // rows look for.
  std::memset(path, '#', sizeof(path));
  std::strcpy(path, kUntouched);
  EXPECT_EQ(Backend().BrowseForFolder(kOwner, kTitle, path, c.capacity), c.expectedResult);
  EXPECT_STREQ(path, c.expectedPath);
  // With capacity 9 this looks at path[9], the first byte the backend may not touch. The other arm
  // keeps the index inside the array for a capacity of 256 or more.
  EXPECT_EQ(path[c.capacity < sizeof(path) ? c.capacity : sizeof(path) - 1], '#') << "wrote past the capacity";

  const std::vector<SeenDialog> seen = user.Seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].kind, SeenDialog::Kind::kFolderBrowser);
  EXPECT_EQ(seen[0].text, kTitle);
  EXPECT_EQ(seen[0].owner, kOwner);
  // A scripted cancel counts as scripted too, unlike a browser that found no answer.
  EXPECT_TRUE(seen[0].scripted);
}

// The path \tmp\rec has 8 characters and needs 9 bytes with its null, so capacity 9 succeeds and 8
// is refused whole rather than cut. A trailing separator is dropped unless it is the entire path,
// as for the root.
INSTANTIATE_TEST_SUITE_P(
    Browsers, PosixFolderBrowserTest,
    ::testing::Values(BrowseCase{"Chosen", true, "\\tmp\\rec", 200, true, "\\tmp\\rec"},
                      BrowseCase{"TrailingSeparatorDropped", true, "\\tmp\\rec\\", 200, true, "\\tmp\\rec"},
                      BrowseCase{"RootKeepsItsSeparator", true, "\\", 200, true, "\\"},
                      BrowseCase{"ExactFit", true, "\\tmp\\rec", 9, true, "\\tmp\\rec"},
                      BrowseCase{"OneTooSmall", true, "\\tmp\\rec", 8, false, kUntouched},
                      BrowseCase{"Cancelled", false, "", 200, false, kUntouched}),
    [](const ::testing::TestParamInfo<BrowseCase>& info) { return std::string(info.param.name); });

// The caller sees the same as after a scripted cancel, false and an untouched buffer; only the
// record's `scripted` flag differs.
TEST(PosixDialogs, UnscriptedBrowserIsCancelledAndRecorded) {
  DialogUser user;
  char path[64] = "keep";
  EXPECT_FALSE(Backend().BrowseForFolder(nullptr, kTitle, path, sizeof(path)));
  EXPECT_STREQ(path, kUntouched);
  const std::vector<SeenDialog> seen = user.Seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_FALSE(seen[0].scripted);
}

// The count is of dialogs seen so far, not of new ones: after one box, waiting for 1 succeeds
// although that box has already returned, and waiting for 2 runs into the bound.
TEST(PosixDialogs, WaitForDialogsGivesUpAtItsBound) {
  DialogUser user;
  EXPECT_FALSE(user.WaitForDialogs(1, 20));
  Backend().ShowMessageBox(nullptr, "t", "c", kMbOk);
  EXPECT_TRUE(user.WaitForDialogs(1, 20));
  EXPECT_FALSE(user.WaitForDialogs(2, 20));
}

// A raw hook whose answers a test chooses, to see what the backend makes of them.
struct RawHook {
  // Handed back unchanged by Box, whatever buttons the box has.
  int32_t boxAnswer = 0;
  // Only 1 makes Folder write to the buffer; any other value is returned with the buffer left
  // alone.
  int32_t folderAnswer = 0;
  std::string folder;  // written when folderAnswer is 1
  // False fills the whole buffer with 'x' and leaves no null in it.
  bool terminate = true;
  uint32_t capacitySeen = 0;

  // Static, since the hook takes plain function pointers; the object comes back through `context`.
  static int32_t Box(void* context, void*, const char*, const char*, uint32_t) {
    return static_cast<RawHook*>(context)->boxAnswer;
  }
  static int32_t Folder(void* context, void*, const char*, char* path, uint32_t capacity) {
    auto* self = static_cast<RawHook*>(context);
    self->capacitySeen = capacity;
    if (self->folderAnswer == 1) {
      if (self->terminate) {
        // Copies the terminator as well. The length is not compared with `capacity`, so `folder`
        // has to be short enough to fit.
        std::memcpy(path, self->folder.c_str(), self->folder.size() + 1);
      } else {
        std::memset(path, 'x', capacity);
      }
    }
    return self->folderAnswer;
  }
  // Passes `this` as the context, so the object must stay where it is and outlive the time its
  // hook is installed.
  WaveWriterUiHook Hook() { return {&RawHook::Box, &RawHook::Folder, this}; }
};

// Keeps a RawHook installed for one scope. Declare it after the RawHook: it is then destroyed
// first, and the hook is gone before its context is.
class ScopedRawHook {
 public:
  explicit ScopedRawHook(RawHook& raw) {
    const WaveWriterUiHook hook = raw.Hook();
    WaveWriterSetUiHook(&hook);
  }
  ~ScopedRawHook() { WaveWriterSetUiHook(nullptr); }
};

// What a hook answers for a box, as the backend passes it on: only a button the box has counts.
struct HookBoxCase {
  const char* name;
  int32_t hookAnswer;
  uint32_t type;
  int32_t expected;
};

void PrintTo(const HookBoxCase& c, std::ostream* os) { *os << '"' << c.name << '"'; }

class PosixHookBox : public ::testing::TestWithParam<HookBoxCase> {};

TEST_P(PosixHookBox, AnswersOutsideTheBoxsButtonsBecomeNoBox) {
  const HookBoxCase& c = GetParam();
  RawHook raw;
  ScopedRawHook installed(raw);
  raw.boxAnswer = c.hookAnswer;
  EXPECT_EQ(Backend().ShowMessageBox(nullptr, "t", "c", c.type), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Answers, PosixHookBox,
                         ::testing::Values(HookBoxCase{"NoButton", 0, kMbOkCancel, 0},
                                           HookBoxCase{"NoButtonOfTheBox", 7, kMbOkCancel, 0},
                                           HookBoxCase{"Negative", -1, kMbOk, 0},
                                           HookBoxCase{"CancelOfAnOkBoxIsItsOk", kIdCancel, kMbOk, kIdOk},
                                           HookBoxCase{"Ok", kIdOk, kMbOkCancel, kIdOk}),
                         [](const ::testing::TestParamInfo<HookBoxCase>& info) {
                           return std::string(info.param.name);
                         });

// A browser answer that is no path leaves the caller's path as it was.
struct HookBrowseCase {
  const char* name;
  int32_t answer;
  bool terminate;
  std::string folder;
};

void PrintTo(const HookBrowseCase& c, std::ostream* os) { *os << '"' << c.name << '"'; }

class PosixHookBrowse : public ::testing::TestWithParam<HookBrowseCase> {};

TEST_P(PosixHookBrowse, AnswersThatAreNoPathAreRefused) {
  const HookBrowseCase& c = GetParam();
  RawHook raw;
  ScopedRawHook installed(raw);
  char path[32];
  raw.folderAnswer = c.answer;
  raw.terminate = c.terminate;
  raw.folder = c.folder;
  std::strcpy(path, kUntouched);
  EXPECT_FALSE(Backend().BrowseForFolder(nullptr, kTitle, path, sizeof(path)));
  EXPECT_STREQ(path, kUntouched);
  // However small the caller's buffer, the hook gets room for a whole path; the fit is the backend's check.
  EXPECT_GE(raw.capacitySeen, 4096u);
}

INSTANTIATE_TEST_SUITE_P(Answers, PosixHookBrowse,
                         ::testing::Values(HookBrowseCase{"Cancelled", 0, true, "\\a"},
                                           HookBrowseCase{"UnterminatedAnswer", 1, false, ""},
                                           HookBrowseCase{"EmptyPath", 1, true, ""}),
                         [](const ::testing::TestParamInfo<HookBrowseCase>& info) {
                           return std::string(info.param.name);
                         });

// A hook is installed here but both its functions are null, which is not the same as installing no
// hook. The box then returns 0 and the browser false.
TEST(PosixDialogs, NoHookButtonsMeansNoBox) {
  const WaveWriterUiHook empty = {nullptr, nullptr, nullptr};
  WaveWriterSetUiHook(&empty);
  char path[32] = "keep";
  EXPECT_EQ(Backend().ShowMessageBox(nullptr, "t", "c", kMbOk), 0);
  EXPECT_FALSE(Backend().BrowseForFolder(nullptr, kTitle, path, sizeof(path)));
  EXPECT_STREQ(path, kUntouched);
  // Reached even if a check above fails, because EXPECT does not leave the function.
  WaveWriterSetUiHook(nullptr);
}

// A hook that holds its caller until released, to see that replacing it waits for that call.
struct HoldingHook {
  // Guards `inside` and `release`, which the asking thread and the test thread share.
  std::mutex mutex;
  std::condition_variable changed;
  bool inside = false;
  bool release = false;

  static int32_t Box(void* context, void*, const char*, const char*, uint32_t) {
    auto* self = static_cast<HoldingHook*>(context);
    std::unique_lock<std::mutex> lock(self->mutex);
    self->inside = true;
    self->changed.notify_all();
    // The wait gives up the mutex, which lets the test lock it to set `release`. The time limit
    // frees the caller even if that never happens.
    self->changed.wait_for(lock, std::chrono::seconds(20), [self] { return self->release; });
    return kIdOk;
  }
};

// The order matters: the asker must be inside the hook before the replacer starts, or the
// replacement would have nothing to wait for and could return at once.
TEST(PosixDialogs, ReplacingAHookWaitsForTheCallsInsideIt) {
  HoldingHook holding;
  const WaveWriterUiHook hook = {&HoldingHook::Box, nullptr, &holding};
  WaveWriterSetUiHook(&hook);
  std::thread asker([] { Backend().ShowMessageBox(nullptr, "t", "c", kMbOk); });
  {
    std::unique_lock<std::mutex> lock(holding.mutex);
    ASSERT_TRUE(holding.changed.wait_for(lock, std::chrono::seconds(20), [&] { return holding.inside; }));
  }
  std::atomic<bool> replaced{false};
  // Runs on its own thread because the call is expected to block, and the test thread is the one
  // that must release the hook.
  std::thread replacer([&] {
    WaveWriterSetUiHook(nullptr);
    replaced = true;
  });
  // Not a measure of speed: however long it is given, the replacement must not return while the call is held.
  EXPECT_FALSE(test::WaitUntil([&] { return replaced.load(); }, 50))
      << "the replacement returned while the old hook was still in use";
  {
    // Set under the mutex, so the change cannot fall between the waiter's check of `release` and
    // its going to sleep.
    std::lock_guard<std::mutex> lock(holding.mutex);
    holding.release = true;
  }
  holding.changed.notify_all();
  // Both threads use locals of this test by reference or pointer, so they are joined before those
  // go away.
  asker.join();
  replacer.join();
  EXPECT_TRUE(replaced.load());
}

// What a host that loads the plug-in with dlopen does: the scripted user installs its hook through the
// library's own installer, and takes it away again the same way.
std::vector<bool> installerCalls;  // true: a hook, false: back to the console
// Notes whether it was given a hook or null, then passes it on, so the dialogs still work while
// the calls are counted.
void RecordingInstaller(const WaveWriterUiHook* hook) {
  installerCalls.push_back(hook != nullptr);
  WaveWriterSetUiHook(hook);
}

TEST(PosixDialogs, TheGivenInstallerIsTheOneUsed) {
  // The list is global and would otherwise keep entries from an earlier run of this test in the
  // same process.
  installerCalls.clear();
  {
    DialogUser user(&RecordingInstaller);
    user.AnswerMessageBox(kIdOk);
    EXPECT_EQ(Backend().ShowMessageBox(nullptr, "t", "c", kMbOkCancel), kIdOk);
    EXPECT_EQ(user.Seen().size(), 1u);
  }
  // Checked after the inner scope, since the second call comes from the DialogUser's destructor.
  EXPECT_EQ(installerCalls, (std::vector<bool>{true, false}));
}

}  // namespace
}  // namespace ww::platform
