// The three-control page the host draws inside its settings dialog.
#pragma once

#include <cstdint>

#include "host/config_page.h"

namespace ww {

class TargetFolder;

// The folder of the plug-in object that last built a settings page, or null. The page's events reach the
// plug-in only through it; the object clears it when it goes.
extern TargetFolder* currentPlugin;

// Builds the page for `folder` into `request->page`. Returns 0, or 1001 (page 0) when out of memory.
int32_t BuildConfigPage(TargetFolder& folder, ConfigRequest* request);

// The page's event callback, handed to the host in ConfigPage::callback.
int32_t PageCallback(uintptr_t context, uint32_t event, uintptr_t param, uint32_t reserved,
                     ServiceFunction service);

}  // namespace ww
