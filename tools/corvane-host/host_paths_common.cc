/*
 * Enters a temporary working directory and goes back from it on destruction.
 */
#include "host_paths.h"

namespace corvane {

ScratchDirectory::~ScratchDirectory() {
  if (folder_.empty()) return;
  // Left first, because Windows cannot remove a process's current directory.
  ChangeDirectory(previous_);
  RemoveScratchFolder(folder_);
}

bool ScratchDirectory::Enter(std::string* error) {
  previous_ = CurrentDirectory();
  folder_ = MakeScratchFolder(error);
  if (folder_.empty()) return false;
  if (!ChangeDirectory(folder_)) {
    *error = "cannot enter the scratch folder " + folder_ + ": " + LastSystemError();
    RemoveScratchFolder(folder_);
    // An empty folder_ tells the destructor to undo nothing.
    folder_.clear();
    return false;
  }
  return true;
}

}  // namespace corvane
