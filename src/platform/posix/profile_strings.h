// Profile (INI) files read and written one key at a time, the way the Windows profile calls treat them.
#pragma once

#include <cstdint>

namespace ww::platform::posix {

uint32_t ReadProfileString(const char* section, const char* key, const char* fallback, char* out,
                           uint32_t capacity, const char* file);
bool WriteProfileString(const char* section, const char* key, const char* value, const char* file);

}  // namespace ww::platform::posix
