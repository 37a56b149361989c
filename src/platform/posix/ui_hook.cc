// The installed UI hook. Calls copy it under the lock and run outside it, so a slow console answer blocks
// nobody else. Replacing a hook waits for the calls still inside the hooks it replaces (not for calls that
// have already reached the new one), so a test may destroy the old hook's context as soon as the
// replacement returns. A hook must therefore not install another hook from inside one of its own calls.
#include "platform/posix/ui_hook.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>

#include "platform/posix/console_user.h"
#include "platform/posix/short_of_memory.h"

namespace ww::platform::posix {
namespace {

constexpr WaveWriterUiHook kConsole = {ConsoleMessageBox, ConsoleBrowseForFolder, nullptr};

struct HookState {
  std::mutex lock;
  std::condition_variable callEnded;
  WaveWriterUiHook hook = kConsole;
  uint64_t generation = 0;               // bumped by every installation
  std::map<uint64_t, int> callsByGeneration;  // calls still running, by the generation they started in
};

HookState& State() { return Immortal<HookState>(); }

// Takes the current hook for one call and hands it back afterwards.
class HookCall {
 public:
  HookCall() : state_(State()) {
    std::lock_guard<std::mutex> hold(state_.lock);
    hook_ = state_.hook;
    generation_ = state_.generation;
    ++state_.callsByGeneration[generation_];
  }
  ~HookCall() {
    std::lock_guard<std::mutex> hold(state_.lock);
    const auto found = state_.callsByGeneration.find(generation_);
    if (--found->second == 0) {
      state_.callsByGeneration.erase(found);
      state_.callEnded.notify_all();
    }
  }
  HookCall(const HookCall&) = delete;
  HookCall& operator=(const HookCall&) = delete;

  const WaveWriterUiHook& Hook() const { return hook_; }

 private:
  HookState& state_;
  WaveWriterUiHook hook_{};
  uint64_t generation_ = 0;
};

void Install(const WaveWriterUiHook* hook) {
  HookState& state = State();
  std::unique_lock<std::mutex> hold(state.lock);
  state.hook = hook != nullptr ? *hook : kConsole;
  const uint64_t installed = ++state.generation;
  state.callEnded.wait(hold, [&state, installed] {
    return state.callsByGeneration.empty() || state.callsByGeneration.begin()->first >= installed;
  });
}

}  // namespace

// The book of calls by generation takes memory, and a hook may be anyone's code: a call that runs out of
// memory on the way shows no box.
int32_t AskMessageBox(void* owner, const char* text, const char* caption, uint32_t type) {
  return FailsOnOutOfMemory(0, [&] {
    HookCall call;
    if (call.Hook().messageBox == nullptr) return 0;
    return call.Hook().messageBox(call.Hook().context, owner, text, caption, type);
  });
}

int32_t AskForFolder(void* owner, const char* title, char* path, uint32_t capacity) {
  return FailsOnOutOfMemory(0, [&] {
    HookCall call;
    if (call.Hook().browseForFolder == nullptr) return 0;
    return call.Hook().browseForFolder(call.Hook().context, owner, title, path, capacity);
  });
}

}  // namespace ww::platform::posix

extern "C" void WaveWriterSetUiHook(const WaveWriterUiHook* hook) { ww::platform::posix::Install(hook); }
