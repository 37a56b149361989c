// The user behind the fake platform's dialogs, who answers only what a test has stated: the answers of the
// next message boxes in order, then, if the test states one, an answer for every further box; the folder
// browser's next answers in order. A box or browser that comes up with nothing stated for it fails the test
// that is running, names the box, and is cancelled, so that no test passes on an answer nobody chose.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ww::test {

class StatedDialogs {
 public:
  struct BoxAnswer {
    int32_t answer = 0;
    bool stated = false;
  };
  struct FolderAnswer {
    bool chosen = false;  // false: cancelled
    std::string path;
    bool stated = false;
  };

  // The answers of the next boxes, in order, after those stated before.
  void AnswerBoxes(const std::vector<int32_t>& answers);
  void AnswerBox(int32_t answer) { AnswerBoxes({answer}); }
  // The answer of every box once the ones stated one by one are used up.
  void AnswerEveryBox(int32_t answer);
  // The next browser's answer, after those stated before: a folder ('\' form), or cancel.
  void ChooseFolder(const std::string& path);
  void CancelFolder();

  // Takes the answer for a box that came up now.
  BoxAnswer TakeBoxAnswer(const char* text, const char* caption);
  // Takes the answer for a folder browser that came up now.
  FolderAnswer TakeFolderAnswer(const char* title);

 private:
  std::mutex mutex_;
  std::deque<int32_t> boxAnswers_;
  std::optional<int32_t> everyBox_;
  std::deque<FolderAnswer> folderAnswers_;
};

}  // namespace ww::test
