// The fake platform the suites run over answers dialogs only as a test states, so that no test passes on an
// answer nobody chose: what it does with stated answers, and what it does when none is left.
#include "support/fake_platform.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace ww::test {
namespace {

using platform::kIdCancel;
using platform::kIdOk;

int32_t Show(FakePlatform& fake, const char* text) {
  return fake.ShowMessageBox(nullptr, text, "Caption", platform::kMbOkCancel);
}

TEST(FakePlatformDialogs, BoxesTakeTheStatedAnswersInOrderThenTheAnswerForEveryBox) {
  FakePlatform fake{Backing::kInMemory};
  fake.AnswerBoxes({kIdCancel, kIdOk});
  fake.AnswerBox(kIdCancel);
  fake.AnswerEveryBox(kIdOk);
  std::vector<int32_t> answers;
  for (const char* text : {"one", "two", "three", "four", "five"}) answers.push_back(Show(fake, text));
  EXPECT_EQ(answers, (std::vector<int32_t>{kIdCancel, kIdOk, kIdCancel, kIdOk, kIdOk}));
  const std::vector<BoxRequest> boxes = fake.Boxes();
  ASSERT_EQ(boxes.size(), 5u);
  for (const BoxRequest& box : boxes) EXPECT_TRUE(box.scripted) << box.text;
  EXPECT_EQ(boxes[4].answer, kIdOk);
}

TEST(FakePlatformDialogs, ABoxWithNoAnswerStatedFailsTheTestNamingItAndIsCancelled) {
  FakePlatform fake{Backing::kInMemory};
  fake.AnswerBox(kIdOk);
  EXPECT_EQ(Show(fake, "stated"), kIdOk);
  int32_t answer = 0;
  // An OK-only box too: nobody chose OK for it.
  EXPECT_NONFATAL_FAILURE(answer = fake.ShowMessageBox(nullptr, "Nobody answers this", "Caption", platform::kMbOk),
                          "the message box \"Nobody answers this\"");
  EXPECT_EQ(answer, kIdCancel);
  const std::vector<BoxRequest> boxes = fake.Boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_FALSE(boxes[1].scripted);
  EXPECT_EQ(boxes[1].answer, kIdCancel);
}

TEST(FakePlatformDialogs, FolderBrowsersTakeTheStatedFoldersInOrderAndOneWithNoneStatedFails) {
  FakePlatform fake{Backing::kInMemory};
  fake.ChooseFolder("C:\\Rec");
  fake.CancelFolder();
  fake.ChooseFolder("C:\\A folder longer than the buffer");
  char path[16] = "untouched";
  ASSERT_TRUE(fake.BrowseForFolder(nullptr, "Pick", path, sizeof path));
  EXPECT_STREQ(path, "C:\\Rec");
  std::strcpy(path, "untouched");
  EXPECT_FALSE(fake.BrowseForFolder(nullptr, "Pick", path, sizeof path));
  EXPECT_FALSE(fake.BrowseForFolder(nullptr, "Pick", path, sizeof path));
  EXPECT_STREQ(path, "untouched");
  bool chosen = true;
  EXPECT_NONFATAL_FAILURE(chosen = fake.BrowseForFolder(nullptr, "Pick a folder", path, sizeof path),
                          "the folder browser \"Pick a folder\"");
  EXPECT_FALSE(chosen);
  EXPECT_STREQ(path, "untouched");
  EXPECT_EQ(fake.Browses().size(), 4u);
}

TEST(FakePlatformBacking, TheInMemoryRecordsCannotBeReadOverTheRealSystem) {
  FakePlatform fake;
  EXPECT_NONFATAL_FAILURE(fake.Files(), "its platform goes to the real one");
}

}  // namespace
}  // namespace ww::test
