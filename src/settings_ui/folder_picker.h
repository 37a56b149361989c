// Lets the user choose the directory that receives the recordings.
#pragma once

#include <cstdint>

namespace ww {

class WaveWriter;

inline constexpr const char* kBrowseTitle = "Browse for Disk Writer folder";

// Shows the folder browser owned by `writer.ownerWindow`. Returns 1 when a folder was chosen and stored in
// `writer.targetDirectory` (always ending in '\'), 0 otherwise, leaving the directory as it was.
int32_t BrowseForTargetDirectory(WaveWriter& writer);

}  // namespace ww
