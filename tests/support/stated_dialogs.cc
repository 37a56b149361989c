/*
 * Hands out dialog answers that a test queued beforehand, first in, first out. A mutex guards the
 * queues, so a dialog may come up on another thread than the one stating answers. With nothing
 * left to give, a Take method records a test failure and returns a cancel whose stated is false.
 */
#include "support/stated_dialogs.h"

#include <gtest/gtest.h>

#include "platform/platform.h"

namespace ww::test {
namespace {

// A std::string must not be built from a null pointer, so null becomes visible text in the failure
// message.
std::string Text(const char* text) { return text != nullptr ? text : "(null)"; }

}  // namespace

void StatedDialogs::AnswerBoxes(const std::vector<int32_t>& answers) {
  std::lock_guard<std::mutex> guard(mutex_);
  boxAnswers_.insert(boxAnswers_.end(), answers.begin(), answers.end());
}

void StatedDialogs::AnswerEveryBox(int32_t answer) {
  std::lock_guard<std::mutex> guard(mutex_);
  everyBox_ = answer;
}

void StatedDialogs::ChooseFolder(const std::string& path) {
  std::lock_guard<std::mutex> guard(mutex_);
  folderAnswers_.push_back(FolderAnswer{true, path, true});
}

void StatedDialogs::CancelFolder() {
  std::lock_guard<std::mutex> guard(mutex_);
  folderAnswers_.push_back(FolderAnswer{false, std::string(), true});
}

StatedDialogs::BoxAnswer StatedDialogs::TakeBoxAnswer(const char* text, const char* caption) {
  {
    // The inner scope releases the mutex before the failure is reported.
    std::lock_guard<std::mutex> guard(mutex_);
    if (!boxAnswers_.empty()) {
      const int32_t answer = boxAnswers_.front();
      boxAnswers_.pop_front();
      return BoxAnswer{answer, true};
    }
    // Unlike the queued answers, this one is not used up.
    if (everyBox_) return BoxAnswer{*everyBox_, true};
  }
  ADD_FAILURE() << "the message box \"" << Text(text) << "\" (caption \"" << Text(caption)
                << "\") came up with no answer stated for it; it was answered Cancel";
  return BoxAnswer{platform::kIdCancel, false};
}

StatedDialogs::FolderAnswer StatedDialogs::TakeFolderAnswer(const char* title) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (!folderAnswers_.empty()) {
      FolderAnswer answer = folderAnswers_.front();
      folderAnswers_.pop_front();
      return answer;
    }
  }
  ADD_FAILURE() << "the folder browser \"" << Text(title)
                << "\" came up with no answer stated for it; it was cancelled";
  return FolderAnswer{};
}

}  // namespace ww::test
