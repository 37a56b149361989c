// `corvane-host settings`: the player's settings dialog with the plug-in's page in it. The page's records
// are read as the player reads them, in place; its events and the service function follow the same codes.
#include <cinttypes>
#include <cstdio>
#include <string>

#include "commands.h"
#include "debug_lines.h"
#include "dialog_stand_in.h"
#include "host_paths.h"
#include "hostlib/raw_plugin.h"
#include "settings_view.h"

namespace corvane {
namespace {

const char* KindName(uint32_t kind) {
  switch (kind) {
    case host::kControlStaticText: return "text";
    case host::kControlField: return "field";
    default: return "unknown kind";
  }
}

const char* EventName(uint32_t event) {
  switch (event) {
    case host::kPageEventOpened: return "page opened";
    case host::kPageEventCommand: return "control clicked";
    case host::kPageEventClosing: return "page closing";
    default: return "event";
  }
}

// Relies on CheckPage having passed the page: a count above 0 then comes with an array. A null
// text prints as empty.
void PrintControls(const host::RawConfigPage& page) {
  std::printf("Page: %" PRIu32 " control(s)\n", page.controlCount);
  for (uint32_t i = 0; i < page.controlCount; ++i) {
    const host::RawConfigControl& control = page.controls[i];
    std::printf("  control id %" PRIu32 ": kind 0x%" PRIx32 " (%s) at %" PRIu32 ",%" PRIu32 " size %" PRIu32
                "x%" PRIu32 ", host values %" PRId32 ",%" PRId32 ", text \"%s\"\n",
                control.id, control.kind, KindName(control.kind), control.left, control.top, control.width,
                control.height, control.hostValueA, control.hostValueB,
                control.text != nullptr ? control.text : "");
  }
  std::fflush(stdout);
}

// The page's records come from the plug-in: check what the view will rely on before drawing anything.
bool CheckPage(const host::RawConfigPage* page, std::string* error) {
  if (page == nullptr) {
    *error = "GetConfigPage returned 0 but no page";
    return false;
  }
  if (page->callback == nullptr) {
    *error = "the settings page has no callback";
    return false;
  }
  // A page without controls may come without an array, since the loops over the controls then
  // never read it.
  if (page->controlCount > 0 && page->controls == nullptr) {
    *error = "the settings page has " + std::to_string(page->controlCount) + " controls but no control array";
    return false;
  }
  // Bounds the loops that walk the array by the plug-in's own count; 64 still passes, 65 does not.
  if (page->controlCount > 64) {
    *error = "the settings page claims " + std::to_string(page->controlCount) + " controls";
    return false;
  }
  return true;
}

int Fail(const std::string& message) {
  // Flushed first so that the normal output so far comes before the error when both go to the same
  // place.
  std::fflush(stdout);
  std::fprintf(stderr, "corvane-host: %s\n", message.c_str());
  return 1;
}

}  // namespace

// The page callback receives this function from SendPageEvent, along with the address of the
// PageState as the context. It returns 1 for a text it has set and 0 for the codes it only prints.
int32_t PageService(uintptr_t context, uint32_t code, uint32_t id, uintptr_t value) {
  PageState& state = *reinterpret_cast<PageState*>(context);
  ++state.serviceCalls;
  if (code == host::kServiceSetControlText) {
    const char* text = reinterpret_cast<const char*>(value);
    // Keeps a copy, with null as an empty text. This must come before TextChanged, as the Windows
    // view reads the new text from state.texts.
    state.texts[id] = text != nullptr ? text : "";
    std::printf("  service 0x%" PRIx32 ": control %" PRIu32 " shows \"%s\"\n", code, id, state.texts[id].c_str());
    std::fflush(stdout);
    SettingsView::TextChanged(state, id);
    return 1;
  }
  // The other codes the page uses belong to the player's dialog; this stand-in has nothing behind them.
  std::printf("  service 0x%" PRIx32 " (id %" PRIu32 ", value %" PRIuPTR ")\n", code, id, value);
  std::fflush(stdout);
  return 0;
}

// state.page must still be set: the views clear it after the closing event, so no event may follow
// that one. For closing, param is the page's address and is not printed.
void SendPageEvent(PageState& state, uint32_t event, uintptr_t param) {
  if (event == host::kPageEventClosing) {
    std::printf("event 0x%" PRIx32 " (%s)\n", event, EventName(event));
  } else {
    std::printf("event 0x%" PRIx32 " (%s), param %" PRIuPTR "\n", event, EventName(event), param);
  }
  std::fflush(stdout);
  // The callback may call PageService before it returns, so service lines can appear between the
  // event line and the result, and state can change during the call.
  const int32_t result = state.page->callback(reinterpret_cast<uintptr_t>(&state), event, param,
                                              /*reserved=*/0, &PageService);
  if (result != 0) std::printf("  callback returned %" PRId32 "\n", result);
  std::fflush(stdout);
}

int RunSettings(const Options& options) {
  const std::string library = PluginPathOf(options);
  host::RawPlugin plugin;
  std::string error;
  if (!plugin.Create(library, &error)) return Fail(error);
  std::printf("Plug-in: %s\n", library.c_str());
  DebugLines debug;
  std::string note;
  if (!debug.Start(plugin.Library(), options.hideDebug ? nullptr : stderr, &note)) {
    std::printf("Note: %s\n", note.c_str());
  }

  DialogStandIn user;
  if (!options.interactive) {
    const std::string folder = options.folder.empty() ? std::string() : PluginForm(HostPath(options.folder));
    if (!user.Start(plugin.Library(), /*messageBoxAnswers=*/0, folder, &error)) return Fail(error);
  }

  SettingsView view;
  if (!view.Create(&error)) return Fail(error);

  host::RawConfigRequest request{};
  request.ownerWindow = view.OwnerWindow();
  const int32_t status = plugin.GetConfigPage(&request);
  if (status != host::kOk) return Fail("GetConfigPage failed with status " + std::to_string(status));
  if (!CheckPage(request.page, &error)) return Fail(error);
  PrintControls(*request.page);

  PageState state;
  state.page = request.page;
  const bool shown = view.Run(state, options.interactive, options.click, &error);
  user.Report(stdout);

  const int32_t released = plugin.Release();
  user.Stop(stdout);
  debug.Stop();
  plugin.Unload();
  if (!shown) return Fail(error);
  if (released != host::kOk) return Fail("Release failed with status " + std::to_string(released));
  std::printf("Released: the plug-in has saved its settings\n");
  return 0;
}

}  // namespace corvane
