// Above the platform layer every path is written the Windows way; the POSIX system wants '/'. The two
// conversions happen here and nowhere else. Only separators change: a drive letter ("C:\x" gives "C:/x")
// is not expected on this system and means nothing special here.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>

namespace ww::platform::posix {

// Room for one path in either form, terminator included: the system takes none longer, and above this layer
// no path is longer than 2048 bytes. A path is converted in place, so no call needs heap memory for it.
constexpr size_t kPathRoom = PATH_MAX;

// "\tmp\rec\a.wav" as "/tmp/rec/a.wav"; null gives "".
class NativePath {
 public:
  explicit NativePath(const char* pluginPath);
  NativePath(const NativePath&) = delete;
  NativePath& operator=(const NativePath&) = delete;

  // False (errno ENAMETOOLONG, as the system says of such a path) when the path does not fit the room.
  bool Ok() const { return ok_; }
  const char* c_str() const { return text_; }

 private:
  char text_[kPathRoom];
  bool ok_ = true;
};

// "/tmp/rec" -> "\tmp\rec", in place.
void ToPluginPath(char* path);

// GetCurrentDirectoryA's contract, in the plug-in's form: the root is "\".
uint32_t CurrentDirectory(char* buffer, uint32_t capacity);

}  // namespace ww::platform::posix
