// Natively: the plug-in library's own listener export, found by name as its UI hook is.
#include "debug_lines.h"

#include "hostlib/plugin_library.h"

namespace corvane {

using SetListenerFn = void (*)(void (*)(void*, const char*), void*);

struct DebugLines::Impl {
  SetListenerFn install = nullptr;

  static void OnLine(void* context, const char* text) { static_cast<DebugLines*>(context)->Add(text); }
};

DebugLines::DebugLines() : impl_(std::make_unique<Impl>()) {}

DebugLines::~DebugLines() { Stop(); }

bool DebugLines::Start(const host::PluginLibrary& library, FILE* echo, std::string* note) {
  echo_ = echo;
  impl_->install = reinterpret_cast<SetListenerFn>(library.Symbol("WaveWriterSetDebugListener"));
  if (impl_->install == nullptr) {
    *note = "the plug-in library has no export WaveWriterSetDebugListener; its debug lines go to standard error "
            "as they are and are not counted";
    return false;
  }
  impl_->install(&Impl::OnLine, this);
  return true;
}

void DebugLines::Stop() {
  // Returns once no line is inside OnLine any more.
  if (impl_->install != nullptr) impl_->install(nullptr, nullptr);
  impl_->install = nullptr;
}

}  // namespace corvane
