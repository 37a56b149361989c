// The scripted user on POSIX: the platform's UI hook, answering each dialog as it is asked, on the thread
// that asks. Nothing is ever waited for inside the hook, so a dialog never blocks the code under test.
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "support/dialog_user.h"

namespace ww::test {
namespace {

constexpr int32_t kOk = 1;
constexpr int32_t kCancel = 2;
constexpr uint32_t kOkCancel = 0x1;

struct ScriptedAnswer {
  SeenDialog::Kind kind = SeenDialog::Kind::kMessageBox;
  int32_t button = kCancel;  // message boxes
  bool choose = false;       // folder browser: choose `folder`, or cancel
  std::string folder;
};

}  // namespace

struct DialogUser::Impl {
  HookInstaller install = nullptr;
  mutable std::mutex mutex;
  std::condition_variable changed;
  std::deque<ScriptedAnswer> script;
  std::vector<SeenDialog> seen;

  // Records the dialog and takes the next answer when it is meant for this kind of dialog.
  bool Take(SeenDialog dialog, ScriptedAnswer* answer) {
    std::lock_guard<std::mutex> lock(mutex);
    dialog.scripted = !script.empty() && script.front().kind == dialog.kind;
    if (dialog.scripted) {
      *answer = script.front();
      script.pop_front();
    }
    seen.push_back(std::move(dialog));
    changed.notify_all();
    return seen.back().scripted;
  }

  static int32_t OnMessageBox(void* context, void* owner, const char* text, const char* caption, uint32_t type) {
    SeenDialog dialog;
    dialog.kind = SeenDialog::Kind::kMessageBox;
    dialog.caption = caption != nullptr ? caption : "";
    dialog.text = text != nullptr ? text : "";
    dialog.hasCancel = (type & 0xF) == kOkCancel;
    dialog.type = type;
    dialog.owner = owner;
    ScriptedAnswer answer;
    const bool hasCancel = dialog.hasCancel;
    int32_t button = static_cast<Impl*>(context)->Take(std::move(dialog), &answer) ? answer.button : kCancel;
    // A box with OK alone can only be closed with OK, as a person would.
    if (button == kCancel && !hasCancel) button = kOk;
    return button;
  }

  static int32_t OnFolderBrowser(void* context, void* owner, const char* title, char* path, uint32_t capacity) {
    SeenDialog dialog;
    dialog.kind = SeenDialog::Kind::kFolderBrowser;
    dialog.text = title != nullptr ? title : "";
    dialog.hasCancel = true;
    dialog.owner = owner;
    ScriptedAnswer answer;
    if (!static_cast<Impl*>(context)->Take(std::move(dialog), &answer) || !answer.choose) return 0;
    if (path == nullptr || answer.folder.size() + 1 > capacity) return 0;
    std::memcpy(path, answer.folder.c_str(), answer.folder.size() + 1);
    return 1;
  }
};

DialogUser::DialogUser(HookInstaller installer) : impl_(std::make_unique<Impl>()) {
  impl_->install = installer != nullptr ? installer : &WaveWriterSetUiHook;
  const WaveWriterUiHook hook = {&Impl::OnMessageBox, &Impl::OnFolderBrowser, impl_.get()};
  impl_->install(&hook);
}

DialogUser::~DialogUser() {
  // Returns only when no call is inside this hook any more, so the script can go.
  impl_->install(nullptr);
}

void DialogUser::AnswerMessageBox(int32_t answer) {
  ScriptedAnswer scripted;
  scripted.kind = SeenDialog::Kind::kMessageBox;
  scripted.button = answer == kOk ? kOk : kCancel;
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->script.push_back(scripted);
}

void DialogUser::ChooseFolder(const std::string& path) {
  ScriptedAnswer scripted;
  scripted.kind = SeenDialog::Kind::kFolderBrowser;
  scripted.choose = true;
  scripted.folder = path;
  // The browser gives a folder without its trailing separator; a root keeps its own ("\", "C:\").
  while (scripted.folder.size() > 1 && scripted.folder.back() == '\\' &&
         !(scripted.folder.size() == 3 && scripted.folder[1] == ':')) {
    scripted.folder.pop_back();
  }
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->script.push_back(scripted);
}

void DialogUser::CancelFolder() {
  ScriptedAnswer scripted;
  scripted.kind = SeenDialog::Kind::kFolderBrowser;
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->script.push_back(scripted);
}

bool DialogUser::WaitForDialogs(size_t count, int timeoutMs) {
  std::unique_lock<std::mutex> lock(impl_->mutex);
  return impl_->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs),
                                 [this, count] { return impl_->seen.size() >= count; });
}

std::vector<SeenDialog> DialogUser::Seen() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->seen;
}

size_t DialogUser::Pending() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->script.size();
}

}  // namespace ww::test
