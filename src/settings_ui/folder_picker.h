// Lets the user choose the directory that receives the recordings.
#pragma once

#include <cstdint>

namespace ww {

class TargetFolder;

inline constexpr const char* kBrowseTitle = "Browse for Disk Writer folder";

// Shows the folder browser owned by `folder.OwnerWindow()`. True when a folder was chosen and stored in
// `folder` (always ending in '\'); false otherwise, leaving the directory as it was.
bool BrowseForTargetDirectory(TargetFolder& folder);

}  // namespace ww
