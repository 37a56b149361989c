// The three-control page the host draws inside its settings dialog.
#pragma once

#include <cstdint>

#include "host/config_page.h"

namespace ww {

class WaveWriter;

// Builds the page for `writer` into `request->page`. Returns 0, or 1001 (page 0) when out of memory.
int32_t BuildConfigPage(WaveWriter& writer, ConfigRequest* request);

// The page's event callback, handed to the host in ConfigPage::callback.
int32_t PageCallback(uintptr_t context, uint32_t event, uintptr_t param, uint32_t reserved,
                     ServiceFunction service);

}  // namespace ww
