// The header's bounds: the bytes it may write, and the largest file a 32-bit length can state.
#include "engine/wav_header.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace ww {
namespace {

// The header in a block of exactly its size: under AddressSanitizer a field written one byte long (a 47th
// byte) is an overflow, not a byte of the caller's next variable.
TEST(WavHeaderBounds, WritesItsFortySixBytesAndNoMore) {
  std::unique_ptr<uint8_t[]> block(new uint8_t[kWavHeaderSize]);
  auto& header = *reinterpret_cast<uint8_t(*)[kWavHeaderSize]>(block.get());
  BuildWavHeader(header, 0x11223344u, 0x00055667u, 8, 24, 0xAABBCCDDu);
  const uint8_t expected[46] = {'R',  'I',  'F',  'F',  0x44, 0x33, 0x22, 0x11, 'W',  'A',  'V',  'E',
                                'f',  'm',  't',  ' ',  18,   0,    0,    0,    1,    0,    8,    0,
                                0x67, 0x56, 0x05, 0x00, 0xA8, 0x19, 0x80, 0x00, 24,   0,    24,   0,
                                0,    0,    'd',  'a',  't',  'a',  0xDD, 0xCC, 0xBB, 0xAA};
  EXPECT_EQ(std::vector<uint8_t>(block.get(), block.get() + kWavHeaderSize),
            std::vector<uint8_t>(expected, expected + sizeof expected));
}

// A reader takes the file's length, and the RIFF size plus its 8 bytes, as 32-bit values: the largest data
// chunk is the one that makes the whole file 4 GiB less one byte, not a byte more or less.
TEST(WavHeaderBounds, TheLargestFileIsTheLongestA32BitLengthStates) {
  EXPECT_EQ(uint64_t{kMaxDataBytes} + 46, uint64_t{0xFFFFFFFFu});
  EXPECT_EQ(uint64_t{RiffSize(kMaxDataBytes)} + 8, uint64_t{0xFFFFFFFFu});
}

}  // namespace
}  // namespace ww
