// The scripted user on POSIX: the platform's UI hook, answering each dialog as it is asked, on the thread
// that asks. Nothing is waited for inside the hook, so a dialog never blocks the code under test, save an
// answer a test scripted to come late: the hook then holds the asking thread as a dialog that stays up
// would, and the host's timers of that thread fire in it as in a dialog's modal loop.
#include <cstring>
#include <string>
#include <utility>

#include "platform/platform.h"
#include "hostlib/dialog_script.h"
#include "hostlib/dialog_user.h"
#include "hostlib/host_timer.h"

namespace host {

struct DialogUser::Impl {
  explicit Impl(DialogScript& script) : script(script) {}

  HookInstaller install = nullptr;
  DialogScript& script;

  static int32_t OnMessageBox(void* context, void* owner, const char* text, const char* caption, uint32_t type) {
    SeenDialog dialog;
    dialog.kind = SeenDialog::Kind::kMessageBox;
    dialog.caption = caption != nullptr ? caption : "";
    dialog.text = text != nullptr ? text : "";
    dialog.hasCancel = (type & 0xF) == ww::platform::kMbOkCancel;
    dialog.type = type;
    dialog.owner = owner;
    ScriptedAnswer answer;
    const bool hasCancel = dialog.hasCancel;
    const int delayMs = static_cast<Impl*>(context)->script.NextDelayMs(SeenDialog::Kind::kMessageBox);
    KeepDialogUp(delayMs);
    const bool scripted = static_cast<Impl*>(context)->script.TakeAndRecord(std::move(dialog), &answer);
    int32_t button = scripted ? answer.button : ww::platform::kIdCancel;
    // A box with OK alone can only be closed with OK, as a person would.
    if (button == ww::platform::kIdCancel && !hasCancel) button = ww::platform::kIdOk;
    return button;
  }

  static int32_t OnFolderBrowser(void* context, void* owner, const char* title, char* path, uint32_t capacity) {
    SeenDialog dialog;
    dialog.kind = SeenDialog::Kind::kFolderBrowser;
    dialog.text = title != nullptr ? title : "";
    dialog.hasCancel = true;
    dialog.owner = owner;
    ScriptedAnswer answer;
    KeepDialogUp(static_cast<Impl*>(context)->script.NextDelayMs(SeenDialog::Kind::kFolderBrowser));
    if (!static_cast<Impl*>(context)->script.TakeAndRecord(std::move(dialog), &answer) || !answer.choose) return 0;
    if (path == nullptr || answer.folder.size() + 1 > capacity) return 0;
    std::memcpy(path, answer.folder.c_str(), answer.folder.size() + 1);
    return 1;
  }
};

DialogUser::DialogUser(HookInstaller installer)
    : script_(std::make_unique<DialogScript>()), impl_(std::make_unique<Impl>(*script_)) {
  impl_->install = installer != nullptr ? installer : &WaveWriterSetUiHook;
  const WaveWriterUiHook hook = {&Impl::OnMessageBox, &Impl::OnFolderBrowser, impl_.get()};
  impl_->install(&hook);
}

DialogUser::~DialogUser() {
  // Returns only when no call is inside this hook any more, so the script can go.
  impl_->install(nullptr);
}

void DialogUser::ChooseFolder(const std::string& path) {
  std::string folder = path;
  // The browser gives a folder without its trailing separator; a root keeps its own ("\", "C:\").
  while (folder.size() > 1 && folder.back() == '\\' && !(folder.size() == 3 && folder[1] == ':')) {
    folder.pop_back();
  }
  script_->ChooseFolder(std::move(folder));
}

}  // namespace host
