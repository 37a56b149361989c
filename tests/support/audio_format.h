// The format a host announces with Open, as the tests write it down: `Format{48000, 1, 24}`.
#pragma once

#include <cstdint>

namespace ww::test {

struct Format {
  uint32_t sampleRate = 44100;
  uint16_t channels = 2;
  uint16_t bitsPerSample = 16;
};

}  // namespace ww::test
