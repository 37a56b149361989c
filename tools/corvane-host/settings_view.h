// Where the settings page is shown: a real window on Windows, the console elsewhere. The view owns the
// window that the plug-in gets as the page's owner, lays out the page's controls, and sends the page events
// (0x103 when the page opens, 0x100 with the control id when the field is clicked, 0x104 when it closes).
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "hostlib/raw_abi.h"

namespace corvane {

// The host's side of one open page: what the service function has set, for the view and the report.
struct PageState {
  host::RawConfigPage* page = nullptr;
  std::map<uint32_t, std::string> texts;  // control id -> text set through service 0x1010e
  void* viewData = nullptr;               // the view's own (its window, natively nothing)
  uint32_t serviceCalls = 0;
};

// The service function offered to the page callback. `context` is the PageState.
int32_t PageService(uintptr_t context, uint32_t code, uint32_t id, uintptr_t value);

// Sends one page event and prints it.
void SendPageEvent(PageState& state, uint32_t event, uintptr_t param);

class SettingsView {
 public:
  SettingsView();
  ~SettingsView();
  SettingsView(const SettingsView&) = delete;
  SettingsView& operator=(const SettingsView&) = delete;

  // The frame of the host's settings dialog; its handle is the page's owner. Natively there is none.
  bool Create(std::string* error);
  void* OwnerWindow() const;
  // Shows `state.page` until it is closed. Scripted (`interactive` false): opens it, clicks the field once
  // when `click` is set, and closes it. Returns false with a message when the page could not be shown.
  bool Run(PageState& state, bool interactive, bool click, std::string* error);
  // Called by PageService when a control's text changes.
  static void TextChanged(PageState& state, uint32_t id);

 private:
  void* window_ = nullptr;
};

}  // namespace corvane
