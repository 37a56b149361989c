// The user's choice of the folder that receives the recordings, through the shell's folder browser.
#include "settings_ui/folder_picker.h"

#include <cstring>

#include "engine/stream_queue.h"
#include "host/ansi_text.h"
#include "platform/platform.h"
#include "settings_ui/target_folder.h"

namespace ww {

bool BrowseForTargetDirectory(TargetFolder& folder) {
  // The browser writes into a buffer of our own, so a cancelled or failed choice leaves the directory the
  // writer thread may be reading exactly as it was.
  char chosen[kPathCapacity] = {};
  if (!platform::Current().BrowseForFolder(folder.OwnerWindow(), kBrowseTitle, chosen, kPathCapacity)) return false;
  chosen[text::CutLength(chosen, kPathCapacity, kPathCapacity - 1)] = '\0';

  const size_t length = std::strlen(chosen);
  if (length == 0) return false;
  // The last character, not the last byte: in a double-byte code page that may end a character.
  if (text::NeedsSeparator(chosen, length)) {
    // No room for the separator: a directory that cannot be completed is no choice.
    if (length + 2 > kPathCapacity) return false;
    chosen[length] = '\\';
    chosen[length + 1] = '\0';
  }
  folder.ReplaceDirectory(chosen);
  return true;
}

}  // namespace ww
