// The fake platform the suites run over answers dialogs only as a test states, so that no test passes on an
// answer nobody chose: what it does with stated answers, and what it does when none is left. And its one
// fault seam, the table of rules every suite states its faults in: which calls fail, how, and what is left.
#include "support/fake_platform.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "support/call_results.h"
#include "support/temp_dir.h"

namespace ww::test {
namespace {

using platform::kIdCancel;
using platform::kIdOk;

// Offers both OK and Cancel, so either stated answer is one that this box could really give.
int32_t Show(FakePlatform& fake, const char* text) {
  return fake.ShowMessageBox(nullptr, text, "Caption", platform::kMbOkCancel);
}

TEST(FakePlatformDialogs, BoxesTakeTheStatedAnswersInOrderThenTheAnswerForEveryBox) {
  FakePlatform fake{Backing::kInMemory};
  fake.AnswerBoxes({kIdCancel, kIdOk});
  fake.AnswerBox(kIdCancel);
  fake.AnswerEveryBox(kIdOk);
  std::vector<int32_t> answers;
  // "one" and "two" take the pair given to AnswerBoxes, "three" takes the single answer queued
  // behind them, and "four" and "five" find the queue empty and fall back to the answer for every
  // box.
  for (const char* text : {"one", "two", "three", "four", "five"}) answers.push_back(Show(fake, text));
  EXPECT_EQ(answers, (std::vector<int32_t>{kIdCancel, kIdOk, kIdCancel, kIdOk, kIdOk}));
  const std::vector<BoxRequest> boxes = fake.Boxes();
  ASSERT_EQ(boxes.size(), 5u);
  // An answer from the standing rule counts as scripted too, not only the queued ones.
  for (const BoxRequest& box : boxes) EXPECT_TRUE(box.scripted) << box.text;
  EXPECT_EQ(boxes[4].answer, kIdOk);
}

TEST(FakePlatformDialogs, ABoxWithNoAnswerStatedFailsTheTestNamingItAndIsCancelled) {
  FakePlatform fake{Backing::kInMemory};
  fake.AnswerBox(kIdOk);
  EXPECT_EQ(Show(fake, "stated"), kIdOk);
  // Starts at a value that is not kIdCancel, so the check below proves that the call itself gave
  // the cancel.
  int32_t answer = 0;
  // An OK-only box too: nobody chose OK for it.
  EXPECT_NONFATAL_FAILURE(answer = fake.ShowMessageBox(nullptr, "Nobody answers this", "Caption", platform::kMbOk),
                          "the message box \"Nobody answers this\"");
  EXPECT_EQ(answer, kIdCancel);
  // The unanswered box is recorded as well, with scripted false, beside the stated one.
  const std::vector<BoxRequest> boxes = fake.Boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_FALSE(boxes[1].scripted);
  EXPECT_EQ(boxes[1].answer, kIdCancel);
}

TEST(FakePlatformDialogs, FolderBrowsersTakeTheStatedFoldersInOrderAndOneWithNoneStatedFails) {
  FakePlatform fake{Backing::kInMemory};
  fake.ChooseFolder("C:\\Rec");
  fake.CancelFolder();
  // With its terminator this path needs 35 bytes and the buffer below has 16, so this browse must
  // fail rather than hand back a cut path.
  fake.ChooseFolder("C:\\A folder longer than the buffer");
  char path[16] = "untouched";
  ASSERT_TRUE(fake.BrowseForFolder(nullptr, "Pick", path, sizeof path));
  EXPECT_STREQ(path, "C:\\Rec");
  // Puts the marker back over the folder just chosen, so that the cancelled, the too long and the
  // unanswered browse can each be seen to leave the buffer alone.
  std::strcpy(path, "untouched");
  EXPECT_FALSE(fake.BrowseForFolder(nullptr, "Pick", path, sizeof path));
  EXPECT_FALSE(fake.BrowseForFolder(nullptr, "Pick", path, sizeof path));
  EXPECT_STREQ(path, "untouched");
  bool chosen = true;
  EXPECT_NONFATAL_FAILURE(chosen = fake.BrowseForFolder(nullptr, "Pick a folder", path, sizeof path),
                          "the folder browser \"Pick a folder\"");
  EXPECT_FALSE(chosen);
  EXPECT_STREQ(path, "untouched");
  // All four browses are recorded, whether they were chosen, cancelled, too long or unanswered.
  EXPECT_EQ(fake.Browses().size(), 4u);
}

TEST(FakePlatformBacking, TheInMemoryRecordsCannotBeReadOverTheRealSystem) {
  // Built without Backing::kInMemory, so there is no in-memory disk for Files() to list; asking
  // for it has to fail the test instead of giving an empty list.
  FakePlatform fake;
  EXPECT_NONFATAL_FAILURE(fake.Files(), "its platform goes to the real one");
}

// --- the fault rules ---
//
// Every fallible call driven the same way over the real system, one row per call: what a rule fails, with
// which code, what the failure leaves behind, and what is counted.
struct CallRig {
  struct Outcome {
    bool failed = false;
    uint32_t error = 0;  // the failure's code: LastError() right after it, and the result's where it has one
  };

  explicit CallRig(FakePlatform& platform) : fake(platform), system(platform::Backend()) {
    ini = dir.PluginPath() + "rig.ini";
    EXPECT_TRUE(system.WriteProfileString("Rig", "Key", "value", ini.c_str()));
    file = CreatedFile(fake, (dir.PluginPath() + "open.bin").c_str());
    block = MovableBlock(fake, 16);
    EXPECT_TRUE(fake.StartThread(&EndAtOnce, nullptr, 0, &thread, &threadId));
    EXPECT_EQ(fake.WaitForThread(thread, 10000), platform::WaitResult::kEnded);
    mapping = fake.CreateNamedMapping("WwFaultRig", 64);
    fake.AnswerEveryBox(kIdOk);
    // The test thread's own queue, which the system makes on its first look into it.
    platform::ThreadMessage none;
    EXPECT_FALSE(system.PeekThreadMessage(&none));
    EXPECT_TRUE(file != nullptr && block != nullptr && mapping != nullptr);
    fake.ResetCallCounts();
  }

  ~CallRig() {
    EXPECT_TRUE(fake.CloseFile(file));
    fake.FreeMovable(block);
    fake.CloseThread(thread);
    fake.CloseMapping(mapping);
  }

  Outcome Result(bool succeeded) { return succeeded ? Outcome{} : Outcome{true, fake.LastError()}; }
  // A call that returns its code: the same code as the thread's last error.
  Outcome Result(const platform::CallResult& result) {
    const Outcome outcome = Result(result.ok());
    if (outcome.failed) {
      EXPECT_EQ(result.code(), outcome.error) << "the code that came back with the call";
    }
    return outcome;
  }

  // A name no earlier drive of this rig used.
  std::string NewName() { return "made" + std::to_string(++drives) + ".bin"; }
  std::string PathOf(const std::string& name) const { return dir.PluginPath() + name; }
  std::string ProfileValue(const std::string& key) {
    char value[32];
    system.ReadProfileString("Rig", key.c_str(), "", value, sizeof value, ini.c_str());
    return value;
  }
  uint32_t SizeOfFile() {
    uint32_t size = 0;
    EXPECT_TRUE(system.GetFileSize(file, &size));
    return size;
  }

  static constexpr uint32_t kRigMessage = 0x8123;  // WM_APP + 0x123
  static uint32_t EndAtOnce(void*) { return 0; }

  FakePlatform& fake;
  platform::Platform& system;
  TempDir dir;
  std::string ini;
  platform::Handle file = nullptr;
  platform::Handle block = nullptr;
  platform::Handle thread = nullptr;
  uint32_t threadId = 0;
  platform::Handle mapping = nullptr;
  uintptr_t drives = 0;
};

// Makes one call of its kind and, where it failed, checks that it failed with its failure value and left
// nothing behind.
struct CallRow {
  Call call;
  CallRig::Outcome (*drive)(CallRig& rig);
};

const CallRow kCallRows[] = {
    {Call::kGetCurrentDirectory,
     [](CallRig& rig) {
       char directory[1024];
       return rig.Result(rig.fake.GetCurrentDirectory(directory, sizeof directory) != 0);
     }},
    {Call::kReadProfileString,
     [](CallRig& rig) {
       char value[32];
       const uint32_t length =
           rig.fake.ReadProfileString("Rig", "Key", "fallback", value, sizeof value, rig.ini.c_str());
       const CallRig::Outcome outcome = rig.Result(std::string(value) == "value");
       if (outcome.failed) {
         EXPECT_STREQ(value, "fallback");
         EXPECT_EQ(length, 8u);
       }
       return outcome;
     }},
    {Call::kWriteProfileString,
     [](CallRig& rig) {
       const std::string key = rig.NewName();
       const CallRig::Outcome outcome =
           rig.Result(rig.fake.WriteProfileString("Rig", key.c_str(), "written", rig.ini.c_str()));
       EXPECT_EQ(rig.ProfileValue(key), outcome.failed ? "" : "written");
       return outcome;
     }},
    {Call::kShowMessageBox,
     [](CallRig& rig) {
       const size_t boxes = rig.fake.Boxes().size();
       const int32_t answer = rig.fake.ShowMessageBox(nullptr, "Rig", "Caption", platform::kMbOk);
       const CallRig::Outcome outcome = rig.Result(answer == kIdOk);
       if (outcome.failed) {
         EXPECT_EQ(answer, 0);
         EXPECT_EQ(rig.fake.Boxes().size(), boxes) << "no box came up";
       }
       return outcome;
     }},
    {Call::kBrowseForFolder,
     [](CallRig& rig) {
       rig.fake.ChooseFolder("C:\\Rec");
       char folder[64] = "untouched";
       const CallRig::Outcome outcome = rig.Result(rig.fake.BrowseForFolder(nullptr, "Rig", folder, sizeof folder));
       if (outcome.failed) {
         EXPECT_STREQ(folder, "untouched");
       }
       return outcome;
     }},
    {Call::kCreateFileForWriting,
     [](CallRig& rig) {
       const std::string name = rig.NewName();
       platform::Handle made = &made;  // a failure must not leave this in place
       const CallRig::Outcome outcome = rig.Result(rig.fake.CreateFileForWriting(rig.PathOf(name).c_str(), &made));
       if (outcome.failed) {
         EXPECT_EQ(made, nullptr);
         EXPECT_FALSE(rig.dir.Exists(name));
       } else {
         EXPECT_TRUE(rig.fake.CloseFile(made));
       }
       return outcome;
     }},
    {Call::kWriteFile,
     [](CallRig& rig) {
       const uint32_t sizeBefore = rig.SizeOfFile();
       uint32_t written = 99;
       const CallRig::Outcome outcome = rig.Result(rig.fake.WriteFile(rig.file, "abcd", 4, &written));
       if (outcome.failed) {
         EXPECT_EQ(written, 0u);
         EXPECT_EQ(rig.SizeOfFile(), sizeBefore) << "nothing written";
       }
       return outcome;
     }},
    {Call::kSeekToStart, [](CallRig& rig) { return rig.Result(rig.fake.SeekToStart(rig.file)); }},
    {Call::kSeekToEnd, [](CallRig& rig) { return rig.Result(rig.fake.SeekToEnd(rig.file)); }},
    {Call::kGetFileSize,
     [](CallRig& rig) {
       uint32_t size = 0;
       return rig.Result(rig.fake.GetFileSize(rig.file, &size));
     }},
    {Call::kTruncateFile,
     [](CallRig& rig) {
       const uint32_t sizeBefore = rig.SizeOfFile();
       const CallRig::Outcome outcome = rig.Result(rig.fake.TruncateFile(rig.file, 0));
       EXPECT_EQ(rig.SizeOfFile(), outcome.failed ? sizeBefore : 0u);
       return outcome;
     }},
    {Call::kCloseFile,
     [](CallRig& rig) {
       const std::string path = rig.PathOf(rig.NewName());
       platform::Handle made = CreatedFile(rig.fake, path.c_str());
       EXPECT_NE(made, nullptr);
       const CallRig::Outcome outcome = rig.Result(rig.fake.CloseFile(made));
       // A close that failed released the file all the same: it can be made again.
       platform::Handle again = CreatedFile(rig.system, path.c_str());
       EXPECT_NE(again, nullptr);
       if (again != nullptr) {
         EXPECT_TRUE(rig.system.CloseFile(again));
       }
       return outcome;
     }},
    {Call::kRemoveFile,
     [](CallRig& rig) {
       const std::string name = rig.NewName();
       platform::Handle made = CreatedFile(rig.system, rig.PathOf(name).c_str());
       EXPECT_TRUE(made != nullptr && rig.system.CloseFile(made));
       const CallRig::Outcome outcome = rig.Result(rig.fake.RemoveFile(rig.PathOf(name).c_str()));
       EXPECT_EQ(rig.dir.Exists(name), outcome.failed);
       return outcome;
     }},
    {Call::kAllocateMovable,
     [](CallRig& rig) {
       platform::Handle block = &block;
       const CallRig::Outcome outcome = rig.Result(rig.fake.AllocateMovable(8, &block));
       if (outcome.failed) {
         EXPECT_EQ(block, nullptr);
       } else {
         rig.fake.FreeMovable(block);
       }
       return outcome;
     }},
    {Call::kLockMovable,
     [](CallRig& rig) {
       void* bytes = &bytes;
       const CallRig::Outcome outcome = rig.Result(rig.fake.LockMovable(rig.block, &bytes));
       if (outcome.failed) {
         EXPECT_EQ(bytes, nullptr);
       } else {
         EXPECT_EQ(rig.fake.UnlockMovable(rig.block), 0);
       }
       return outcome;
     }},
    {Call::kAllocateFixed,
     [](CallRig& rig) {
       void* block = rig.fake.AllocateFixed(8);
       const CallRig::Outcome outcome = rig.Result(block != nullptr);
       rig.fake.FreeFixed(block);
       return outcome;
     }},
    {Call::kStartThread,
     [](CallRig& rig) {
       platform::Handle thread = nullptr;
       uint32_t id = 0;
       const CallRig::Outcome outcome = rig.Result(rig.fake.StartThread(&CallRig::EndAtOnce, nullptr, 0, &thread, &id));
       if (outcome.failed) {
         EXPECT_EQ(thread, nullptr) << "no thread";
       } else {
         EXPECT_EQ(rig.system.WaitForThread(thread, 10000), platform::WaitResult::kEnded);
         rig.system.CloseThread(thread);
       }
       return outcome;
     }},
    {Call::kWaitForThread,
     [](CallRig& rig) {
       const platform::WaitResult result = rig.fake.WaitForThread(rig.thread, 10000);
       const CallRig::Outcome outcome = rig.Result(result == platform::WaitResult::kEnded);
       if (outcome.failed) {
         EXPECT_EQ(result, platform::WaitResult::kFailed);
       }
       return outcome;
     }},
    {Call::kPostThreadMessage,
     [](CallRig& rig) {
       const CallRig::Outcome outcome =
           rig.Result(rig.fake.PostThreadMessage(rig.system.CurrentThreadId(), CallRig::kRigMessage, 0, 0));
       platform::ThreadMessage message;
       EXPECT_EQ(rig.system.PeekThreadMessage(&message), !outcome.failed) << "a failed post posts nothing";
       return outcome;
     }},
    {Call::kPeekThreadMessage,
     [](CallRig& rig) {
       const uintptr_t mark = ++rig.drives;
       EXPECT_TRUE(rig.system.PostThreadMessage(rig.system.CurrentThreadId(), CallRig::kRigMessage, mark, 0));
       platform::ThreadMessage message;
       const CallRig::Outcome outcome = rig.Result(rig.fake.PeekThreadMessage(&message));
       if (outcome.failed) {
         EXPECT_TRUE(rig.system.PeekThreadMessage(&message)) << "the message is still there";
         EXPECT_EQ(message.wParam, mark);
       }
       return outcome;
     }},
    {Call::kCreateNamedMapping,
     [](CallRig& rig) {
       platform::Handle mapping = rig.fake.CreateNamedMapping(("WwFaultRig" + rig.NewName()).c_str(), 64);
       if (mapping != nullptr) rig.fake.CloseMapping(mapping);
       return rig.Result(mapping != nullptr);
     }},
    {Call::kMapView,
     [](CallRig& rig) {
       void* view = rig.fake.MapView(rig.mapping);
       if (view != nullptr) rig.fake.UnmapView(view);
       return rig.Result(view != nullptr);
     }},
    {Call::kCreateNamedEvent,
     [](CallRig& rig) {
       platform::Handle event = rig.fake.CreateNamedEvent(("WwFaultRig" + rig.NewName()).c_str());
       if (event != nullptr) rig.fake.CloseEvent(event);
       return rig.Result(event != nullptr);
     }},
    {Call::kDescribeError,
     [](CallRig& rig) {
       char text[128] = "untouched";
       const CallRig::Outcome outcome =
           rig.Result(rig.fake.DescribeError(kInjectedWriteFailed, text, sizeof text) != 0);
       if (outcome.failed) {
         EXPECT_STREQ(text, "");
       }
       return outcome;
     }},
};

// A call added to the list without a row here would never be failed by this test.
TEST(FaultRuleRows, EveryFallibleCallHasOneRow) {
  std::vector<Call> rows;
  for (const CallRow& row : kCallRows) rows.push_back(row.call);
  EXPECT_EQ(rows, FallibleCalls());
}

class FaultRuleOfEveryCall : public ::testing::TestWithParam<CallRow> {
 protected:
  // Describing an error is a call of its own kind too.
  std::string Describe(uint32_t code) {
    char text[128] = "";
    const uint32_t length = fake.DescribeError(code, text, sizeof text);
    EXPECT_EQ(length, std::strlen(text));
    return text;
  }
  CallRig::Outcome Drive() { return GetParam().drive(rig); }

  // Must stay declared before rig, which calls it while being built and again in its destructor;
  // members are destroyed in reverse order, so fake outlives rig.
  FakePlatform fake;
  CallRig rig{fake};
};

TEST_P(FaultRuleOfEveryCall, FailsOnlyTheNthMatchingCallWithTheCallsOwnInjectedError) {
  const Call call = GetParam().call;
  fake.AddRule(FailNth(call, 2));
  EXPECT_FALSE(Drive().failed);
  const CallRig::Outcome second = Drive();
  ASSERT_TRUE(second.failed);
  EXPECT_EQ(second.error, InjectedCode(call));
  ASSERT_NE(InjectedCallText(second.error), nullptr);
  EXPECT_EQ(Describe(second.error), InjectedCallText(second.error));
  EXPECT_FALSE(Drive().failed) << "only the second";
  EXPECT_EQ(fake.CallCount(call), call == Call::kDescribeError ? 4u : 3u);
  const std::vector<FaultHit> hits = fake.FaultHits();
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].call, call);
  EXPECT_EQ(hits[0].ordinal, 2u);
  EXPECT_EQ(hits[0].rule, 1u);
}

TEST_P(FaultRuleOfEveryCall, FailsFromTheNthOnWithTheStatedCodeUntilTheRulesAreCleared) {
  const Call call = GetParam().call;
  // A code the system describes itself (access denied on Windows, EIO natively): not one of the fake's.
  const uint32_t systemCode = 5;
  fake.AddRule(FaultRule{call, 2, true, systemCode, nullptr});
  const std::vector<bool> failed = {Drive().failed, Drive().failed};
  const CallRig::Outcome third = Drive();
  EXPECT_EQ(failed, (std::vector<bool>{false, true}));
  EXPECT_TRUE(third.failed) << "and every later call";
  EXPECT_EQ(third.error, systemCode);
  fake.ClearRules();
  EXPECT_FALSE(Drive().failed);
  EXPECT_EQ(fake.FaultHits().size(), 2u);
  fake.ResetCallCounts();
  EXPECT_EQ(fake.CallCount(call), 0u);
}

INSTANTIATE_TEST_SUITE_P(Calls, FaultRuleOfEveryCall, ::testing::ValuesIn(kCallRows),
                         [](const ::testing::TestParamInfo<CallRow>& info) {
                           return std::string(CallName(info.param.call));
                         });

// What a predicate sees, over the in-memory disk: where each file stands and how long it is, as the fake
// tracks it, before the call.
TEST(FaultRulePredicates, SeeThePathPositionLengthAndByteCountOfEachFileCall) {
  FakePlatform fake{Backing::kInMemory};
  std::vector<CallFacts> seen;
  for (const Call call : {Call::kWriteFile, Call::kSeekToStart, Call::kSeekToEnd, Call::kGetFileSize}) {
    fake.AddRule(FailAlways(call, [&seen](const CallFacts& facts) {
      seen.push_back(facts);
      return false;
    }));
  }
  platform::Handle file = CreatedFile(fake, "D:\\a.wav");
  ASSERT_NE(file, nullptr);
  uint32_t written = 0;
  uint32_t size = 0;
  ASSERT_TRUE(fake.WriteFile(file, "0123456789", 10, &written));
  ASSERT_TRUE(fake.SeekToStart(file));
  ASSERT_TRUE(fake.WriteFile(file, "ab", 2, &written));
  ASSERT_TRUE(fake.GetFileSize(file, &size));
  ASSERT_TRUE(fake.SeekToEnd(file));
  ASSERT_TRUE(fake.CloseFile(file));
  struct Seen {
    Call call;
    uint64_t position, length;
    uint32_t byteCount;
  };
  const Seen expected[] = {{Call::kWriteFile, 0, 0, 10},
                           {Call::kSeekToStart, 10, 10, 0},
                           {Call::kWriteFile, 0, 10, 2},
                           {Call::kGetFileSize, 2, 10, 0},
                           {Call::kSeekToEnd, 2, 10, 0}};
  ASSERT_EQ(seen.size(), std::size(expected));
  for (size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(CallName(expected[i].call));
    EXPECT_EQ(seen[i].call, expected[i].call);
    EXPECT_EQ(seen[i].path, "D:\\a.wav");
    EXPECT_EQ(seen[i].position, expected[i].position);
    EXPECT_EQ(seen[i].length, expected[i].length);
    EXPECT_EQ(seen[i].byteCount, expected[i].byteCount);
  }
  EXPECT_TRUE(fake.FaultHits().empty());
}

// Only the calls a predicate holds for count towards a rule's nth, and a hit names the path it failed.
TEST(FaultRulePredicates, OnlyMatchingCallsCountTowardsTheNth) {
  FakePlatform fake{Backing::kInMemory};
  fake.AddRule(FailNth(Call::kCreateFileForWriting, 2, PathContains("B")));
  std::vector<bool> made;
  for (const char* path : {"D:\\A1", "D:\\B1", "D:\\A2", "D:\\B2", "D:\\B3"}) {
    platform::Handle file = CreatedFile(fake, path);
    made.push_back(file != nullptr);
    if (file != nullptr) {
      EXPECT_TRUE(fake.CloseFile(file));
    }
  }
  EXPECT_EQ(made, (std::vector<bool>{true, true, true, false, true}));
  EXPECT_EQ(fake.Files(), (std::vector<std::string>{"D:\\A1", "D:\\A2", "D:\\B1", "D:\\B3"}));
  const std::vector<FaultHit> hits = fake.FaultHits();
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].ordinal, 4u);
  EXPECT_EQ(hits[0].path, "D:\\B2");
  EXPECT_EQ(fake.CallCount(Call::kCreateFileForWriting), 5u);
}

// The rules a header rewrite meets: a write at the start of a file that holds more than a header, a move to
// the end from inside a file; the first write of a file and a move to the end from the end pass.
TEST(FaultRulePredicates, RewritePredicatesFailOnlyTheRewriteSteps) {
  FakePlatform fake{Backing::kInMemory};
  fake.AddRule(FailAlways(Call::kWriteFile, WriteAtStartOfFileLongerThan(4)));
  fake.AddRule(FailAlways(Call::kSeekToEnd, AwayFromTheEnd()));
  platform::Handle file = CreatedFile(fake, "D:\\a.wav");
  ASSERT_NE(file, nullptr);
  uint32_t written = 0;
  EXPECT_TRUE(fake.WriteFile(file, "head", 4, &written));
  EXPECT_TRUE(fake.SeekToStart(file));
  EXPECT_TRUE(fake.WriteFile(file, "HEAD", 4, &written)) << "the file holds no more than the header";
  EXPECT_TRUE(fake.SeekToEnd(file)) << "already at the end";
  EXPECT_TRUE(fake.WriteFile(file, "audio", 5, &written));
  EXPECT_TRUE(fake.SeekToStart(file));
  EXPECT_FALSE(fake.WriteFile(file, "HEAD", 4, &written));
  EXPECT_EQ(written, 0u);
  EXPECT_FALSE(fake.SeekToEnd(file));
  EXPECT_TRUE(fake.CloseFile(file));
  EXPECT_EQ(fake.FileBytes("D:\\a.wav"), (std::vector<uint8_t>{'H', 'E', 'A', 'D', 'a', 'u', 'd', 'i', 'o'}));
  const std::vector<FaultHit> hits = fake.FaultHits();
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].rule, 1u);
  EXPECT_EQ(hits[1].rule, 2u);
}

// Every rule counts the calls it matches; of two that fire on one call, the first added decides its code.
TEST(FaultRuleTable, EveryRuleCountsItsCallsAndTheFirstThatFiresDecides) {
  FakePlatform fake{Backing::kInMemory};
  fake.AddRule(FaultRule{Call::kGetFileSize, 2, false, 0x20007001, nullptr});
  fake.AddRule(FaultRule{Call::kGetFileSize, 1, true, 0x20007002, nullptr});
  platform::Handle file = CreatedFile(fake, "D:\\a.wav");
  ASSERT_NE(file, nullptr);
  uint32_t size = 0;
  std::vector<uint32_t> errors;
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(fake.GetFileSize(file, &size));
    errors.push_back(fake.LastError());
  }
  EXPECT_EQ(errors, (std::vector<uint32_t>{0x20007002, 0x20007001, 0x20007002}));
  fake.ClearRules();
  fake.AddRule(FailNth(Call::kGetFileSize, 1));
  EXPECT_FALSE(fake.GetFileSize(file, &size));
  EXPECT_TRUE(fake.CloseFile(file));
  std::vector<uint32_t> rules;
  for (const FaultHit& hit : fake.FaultHits()) rules.push_back(hit.rule);
  EXPECT_EQ(rules, (std::vector<uint32_t>{2, 1, 2, 3})) << "numbers go on across ClearRules";
}

// A rule can pick one thread message out of those posted: the stop, and not the messages before it.
TEST(FaultRulePredicates, PickOneThreadMessageOutOfThosePosted) {
  // Runs over the real system, because the messages pass through this thread's own queue.
  FakePlatform fake;
  fake.AddRule(FailAlways(Call::kPostThreadMessage,
                          [](const CallFacts& facts) { return facts.message == platform::kWmQuit; }));
  platform::ThreadMessage message;
  // The system makes the thread's queue on its first look into it.
  EXPECT_FALSE(fake.PeekThreadMessage(&message));
  const uint32_t self = fake.CurrentThreadId();
  EXPECT_TRUE(fake.PostThreadMessage(self, 0x8001, 1, 0));
  EXPECT_FALSE(fake.PostThreadMessage(self, platform::kWmQuit, 0, 0));
  EXPECT_TRUE(fake.PostThreadMessage(self, 0x8001, 2, 0));
  std::vector<uintptr_t> taken;
  while (fake.PeekThreadMessage(&message)) taken.push_back(message.wParam);
  // Messages 1 and 2 arrive in the order posted, with no trace of the quit message that was
  // refused between them.
  EXPECT_EQ(taken, (std::vector<uintptr_t>{1, 2}));
  EXPECT_EQ(fake.FaultHits().size(), 1u);
}

// A dialog that could not be shown takes none of the stated answers: the next one that comes up gets it.
TEST(FaultRuleDialogs, AFailedDialogTakesNoStatedAnswer) {
  FakePlatform fake{Backing::kInMemory};
  fake.AnswerBox(kIdCancel);
  fake.ChooseFolder("C:\\Rec");
  fake.AddRule(FailNth(Call::kShowMessageBox, 1));
  fake.AddRule(FailNth(Call::kBrowseForFolder, 1));
  char path[16] = "";
  EXPECT_EQ(Show(fake, "failed"), 0);
  EXPECT_FALSE(fake.BrowseForFolder(nullptr, "failed", path, sizeof path));
  // Dialogs that failed are not recorded either, so these lists hold only dialogs that came up.
  EXPECT_TRUE(fake.Boxes().empty());
  EXPECT_TRUE(fake.Browses().empty());
  // The cancel stated before the failure is still first in the queue, so this box gets it.
  EXPECT_EQ(Show(fake, "shown"), kIdCancel);
  ASSERT_TRUE(fake.BrowseForFolder(nullptr, "shown", path, sizeof path));
  EXPECT_STREQ(path, "C:\\Rec");
}

// A close that fails still releases the file, or the in-memory disk (which shares no open file) would
// refuse to make it again.
TEST(FaultRuleFiles, AFailedCloseStillReleasesTheFile) {
  FakePlatform fake{Backing::kInMemory};
  fake.AddRule(FailNth(Call::kCloseFile, 1));
  platform::Handle file = CreatedFile(fake, "D:\\a.wav");
  ASSERT_NE(file, nullptr);
  EXPECT_FALSE(fake.CloseFile(file));
  EXPECT_EQ(fake.LastError(), InjectedCode(Call::kCloseFile));
  EXPECT_EQ(fake.OpenFiles(), 0u);
  platform::Handle again = CreatedFile(fake, "D:\\a.wav");
  EXPECT_NE(again, nullptr);
  EXPECT_TRUE(fake.CloseFile(again));
}

}  // namespace
}  // namespace ww::test
