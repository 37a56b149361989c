// Above the platform layer every path is written the Windows way; the POSIX system wants '/'. The two
// conversions happen here and nowhere else. Only separators change: a drive letter ("C:\x" gives "C:/x")
// is not expected on this system and means nothing special here.
#pragma once

#include <cstdint>
#include <string>

namespace ww::platform::posix {

// "\tmp\rec\a.wav" -> "/tmp/rec/a.wav"; null gives "".
std::string ToNativePath(const char* pluginPath);
// "/tmp/rec" -> "\tmp\rec".
std::string ToPluginPath(const std::string& nativePath);

// GetCurrentDirectoryA's contract, in the plug-in's form: the root is "\".
uint32_t CurrentDirectory(char* buffer, uint32_t capacity);

}  // namespace ww::platform::posix
