// The settings page: three controls in fixed, zero-filled system memory that the host reads in place, and
// the callback through which the host reports the page's events.
#include "settings_ui/settings_page.h"

#include <atomic>

#include "host/status.h"
#include "platform/platform.h"
#include "settings_ui/folder_picker.h"
#include "settings_ui/target_folder.h"

namespace ww {

namespace {

// Written only here: by BuildConfigPage and DetachPageFolder, from any of the host's threads.
std::atomic<TargetFolder*> pageFolder{nullptr};
// Page callbacks between their read of pageFolder and their EnterCall on it: a detach waits for them, so a
// folder read here is still alive when asked (and, its owner going, refuses).
std::atomic<uint32_t> folderReads{0};
constexpr uint32_t kDetachPollMs = 1;

constexpr uint32_t kControlCount = 3;
constexpr uint32_t kServiceFirstValue = 12;

struct ControlValues {
  int32_t hostValueA;
  int32_t hostValueB;
  uint32_t top;
  const char* text;
  uint32_t kind;
  uint32_t id;
};

// The title, the prompt and the directory field; the field's text arrives through the service function.
constexpr ControlValues kControls[kControlCount] = {
    {-300, 100, 25, ".WAV Writer Plugin 1.0", kControlKindText, 0},
    {-450, 200, 65, "Select output directory:", kControlKindText, 3},
    {-600, 300, 80, "", kControlKindField, kDirectoryControlId},
};
constexpr uint32_t kControlLeft = 20;
constexpr uint32_t kControlWidth = 200;
constexpr uint32_t kControlHeight = 15;

// What the directory field shows when the page has outlived its plug-in.
constexpr char kNoDirectory[] = "";

// The page's folder, entered as a call (see TargetFolder::EnterCall), or null when the page has outlived its
// plug-in or the plug-in is going.
TargetFolder* EnterPageFolder(DialogMark* dialog) {
  folderReads.fetch_add(1);
  TargetFolder* folder = pageFolder.load();
  if (folder != nullptr && !folder->EnterCall(dialog)) folder = nullptr;
  folderReads.fetch_sub(1);
  return folder;
}

// Sets the directory field to the folder as it stands; the text is read by the host while the service call
// lasts, and the folder's owner cannot go meanwhile.
void ShowDirectory(uintptr_t context, ServiceFunction service) {
  TargetFolder* const folder = EnterPageFolder(nullptr);
  const char* const text = folder == nullptr ? kNoDirectory : folder->DirectoryText();
  service(context, kServiceSetText, kDirectoryControlId, reinterpret_cast<uintptr_t>(text));
  if (folder != nullptr) folder->LeaveCall(nullptr);
}

// The browser's modal loop may deliver the host's calls, the folder owner's Release among them: the owner
// holds off until the browser is done, and after it the page asks again which folder (if any) it shows.
void BrowseFromPage() {
  DialogMark dialog;
  TargetFolder* const folder = EnterPageFolder(&dialog);
  if (folder == nullptr) return;
  BrowseForTargetDirectory(*folder);
  folder->LeaveCall(&dialog);
}

}  // namespace

void DetachPageFolder(const TargetFolder& folder) {
  TargetFolder* attached = const_cast<TargetFolder*>(&folder);
  pageFolder.compare_exchange_strong(attached, nullptr);
  // A page callback that read the folder before the exchange is about to ask it; it is not freed under it.
  platform::Platform& system = platform::Current();
  while (folderReads.load() != 0) system.Sleep(kDetachPollMs);
}

TargetFolder* AttachedPageFolder() { return pageFolder.load(); }

int32_t BuildConfigPage(TargetFolder& folder, ConfigRequest* request) {
  platform::Platform& system = platform::Current();
  auto* page = static_cast<ConfigPage*>(system.AllocateFixed(sizeof(ConfigPage)));
  auto* controls = page == nullptr
                       ? nullptr
                       : static_cast<ConfigControl*>(system.AllocateFixed(kControlCount * sizeof(ConfigControl)));
  if (controls == nullptr) {
    if (page != nullptr) system.FreeFixed(page);
    request->page = nullptr;
    return OUTPUT_FAILED;
  }

  // The blocks come zero-filled: fields not set here stay 0.
  for (uint32_t i = 0; i < kControlCount; ++i) {
    ConfigControl& control = controls[i];
    control.hostValueA = kControls[i].hostValueA;
    control.hostValueB = kControls[i].hostValueB;
    control.left = kControlLeft;
    control.top = kControls[i].top;
    control.width = kControlWidth;
    control.height = kControlHeight;
    control.text = kControls[i].text;
    control.kind = kControls[i].kind;
    control.id = kControls[i].id;
  }
  page->controls = controls;
  page->controlCount = kControlCount;
  page->callback = PageCallback;
  request->page = page;

  // The page's picker and the next run's warning are then owned by the settings dialog.
  pageFolder = &folder;
  folder.SetOwnerWindow(request->ownerWindow);
  return OUTPUT_OK;
}

int32_t PageCallback(uintptr_t context, uint32_t event, uintptr_t param, uint32_t /*reserved*/,
                     ServiceFunction service) {
  switch (event) {
    case kPageEventShow:
      if (service == nullptr) break;
      service(context, kServiceFirst, 0, kServiceFirstValue);
      {
        const int32_t answer = service(context, kServiceQuery, 0, 0);
        service(context, kServiceApply, 0, static_cast<uintptr_t>(static_cast<uint32_t>(answer)));
      }
      ShowDirectory(context, service);
      break;
    case kPageEventCommand:
      if (param != kDirectoryControlId) break;
      BrowseFromPage();
      // Shown as it now stands, chosen or not.
      if (service != nullptr) ShowDirectory(context, service);
      break;
    case kPageEventDiscard: {
      auto* page = reinterpret_cast<ConfigPage*>(param);
      if (page == nullptr) break;
      platform::Platform& system = platform::Current();
      if (page->controls != nullptr) system.FreeFixed(page->controls);
      system.FreeFixed(page);
      break;
    }
    default:
      break;
  }
  return 0;
}

}  // namespace ww
