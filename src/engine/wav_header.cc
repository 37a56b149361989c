/*
 * Lays out a WAV header in the caller's buffer and derives its byte rate and block alignment from
 * the sample rate, channels and bit depth. The same byte rate turns a byte count into playing
 * time. Both sizes are written as passed in, zeros included.
 */
#include "engine/wav_header.h"

#include <limits>

namespace ww {
namespace {

// Four characters and the literal's terminating zero, which is not copied.
void PutTag(uint8_t* at, const char (&tag)[5]) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(tag[i]);
}

void Put16(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

void Put32(uint8_t* at, uint32_t value) {
  // Shifting puts the low byte first whatever the machine's own byte order: 46 becomes 2E 00 00
  // 00.
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// The format chunk carries the 2-byte extra-size field, so it is 18 bytes, not 16.
constexpr uint32_t kFormatChunkSize = 18;
constexpr uint16_t kFormatPcm = 1;

}  // namespace

uint32_t BytesPerSample(uint16_t bitsPerSample) { return (uint32_t{bitsPerSample} + 7) / 8; }

uint16_t BlockAlign(uint16_t channels, uint16_t bitsPerSample) {
  return static_cast<uint16_t>(BytesPerSample(bitsPerSample) * channels);
}

uint32_t AverageBytesPerSecond(uint32_t sampleRate, uint16_t channels, uint16_t bitsPerSample) {
  return BytesPerSample(bitsPerSample) * channels * sampleRate;
}

uint32_t PositionMilliseconds(uint32_t dataBytes, uint32_t sampleRate, uint16_t channels, uint16_t bitsPerSample) {
  const uint64_t bytesPerSecond = AverageBytesPerSecond(sampleRate, channels, bitsPerSample);
  // A position asked for before the first open arrives with a format of all zeros.
  if (bytesPerSecond == 0) return 0;
  // Widened first, as the product passes 32 bits from about 4.3 million bytes; 88200 bytes at
  // 176400 per second give 500.
  const uint64_t milliseconds = uint64_t{dataBytes} * 1000 / bytesPerSecond;
  // Only a byte rate under 1000 per second can take the count past 32 bits; it then stays at the top.
  constexpr uint64_t kMost = std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(milliseconds < kMost ? milliseconds : kMost);
}

void BuildWavHeader(uint8_t (&out)[kWavHeaderSize], uint32_t riffSize, uint32_t sampleRate, uint16_t channels,
                    uint16_t bitsPerSample, uint32_t dataBytes) {
  PutTag(out + 0, "RIFF");
  Put32(out + 4, riffSize);
  PutTag(out + 8, "WAVE");
  PutTag(out + 12, "fmt ");
  Put32(out + 16, kFormatChunkSize);
  Put16(out + 20, kFormatPcm);
  Put16(out + 22, channels);
  Put32(out + 24, sampleRate);
  Put32(out + 28, AverageBytesPerSecond(sampleRate, channels, bitsPerSample));
  Put16(out + 32, BlockAlign(channels, bitsPerSample));
  Put16(out + 34, bitsPerSample);
  // The extra-size field: no extension bytes follow, so "data" starts at 38.
  Put16(out + 36, 0);
  PutTag(out + 38, "data");
  Put32(out + 42, dataBytes);
}

}  // namespace ww
