// The three-control page the host draws inside its settings dialog.
#pragma once

#include <cstdint>

#include "host/config_page.h"

namespace ww {

class TargetFolder;

// Builds the page for `folder` into `request->page` and attaches `folder` to it: the page's events reach
// the folder of the object that last built a page, and nothing else. Returns 0, or 1001 (page 0) when out of
// memory.
int32_t BuildConfigPage(TargetFolder& folder, ConfigRequest* request);
// The folder's owner is going: a page it built shows no folder from now on. A folder not attached is left
// alone (another object built a page since).
void DetachPageFolder(const TargetFolder& folder);
// The folder a page's events reach now, or null.
TargetFolder* AttachedPageFolder();

// The page's event callback, handed to the host in ConfigPage::callback.
int32_t PageCallback(uintptr_t context, uint32_t event, uintptr_t param, uint32_t reserved,
                     ServiceFunction service);

}  // namespace ww
