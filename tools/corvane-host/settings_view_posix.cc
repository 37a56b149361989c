// POSIX: no windows, so the page is the printed list of its controls, and the events are replayed in the
// order a user would cause them. The folder browser that a click runs goes through the plug-in's UI hook.
#include <cstdio>
#include <string>

#include "settings_view.h"

namespace corvane {

SettingsView::SettingsView() = default;
SettingsView::~SettingsView() = default;

bool SettingsView::Create(std::string* /*error*/) { return true; }

void* SettingsView::OwnerWindow() const { return nullptr; }

bool SettingsView::Run(PageState& state, bool /*interactive*/, bool click, std::string* /*error*/) {
  SendPageEvent(state, host::kPageEventOpened, 0);
  if (click) {
    for (uint32_t i = 0; i < state.page->controlCount; ++i) {
      const host::RawConfigControl& control = state.page->controls[i];
      if (control.kind == host::kControlField) SendPageEvent(state, host::kPageEventCommand, control.id);
    }
  }
  SendPageEvent(state, host::kPageEventClosing, reinterpret_cast<uintptr_t>(state.page));
  state.page = nullptr;
  return true;
}

void SettingsView::TextChanged(PageState& /*state*/, uint32_t /*id*/) {}

}  // namespace corvane
