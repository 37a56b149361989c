// The stand-in's ANSI code page. Linux has none, so it is single-byte (as 1252) until a test gives it the
// lead-byte ranges of a double-byte one (932, 936, 949, 950), which every walk over a text then follows.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ww::platform::posix {

struct ByteRange {
  uint8_t first;
  uint8_t last;  // included
};

// Makes the bytes of `ranges` the lead bytes; no ranges makes the code page single-byte again.
void SetLeadByteRanges(const ByteRange* ranges, size_t count);
bool IsLeadByte(uint8_t byte);

}  // namespace ww::platform::posix
