// The system's error of the last failed call, its text, and the debug output (standard error here).
#pragma once

#include <cstdint>

namespace ww::platform::posix {

uint32_t LastError();
uint32_t DescribeError(uint32_t code, char* text, uint32_t capacity);
void WriteDebugLine(const char* line);

}  // namespace ww::platform::posix
