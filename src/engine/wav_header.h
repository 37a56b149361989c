// The 46-byte header of our PCM WAV files ("RIFF", "WAVE", an 18-byte "fmt " chunk, "data") and the
// arithmetic of the format fields. Pure functions: no files, no state.
#pragma once

#include <cstdint>

namespace ww {

inline constexpr uint32_t kWavHeaderSize = 46;
// The largest data chunk a file may hold. The header states the RIFF size as the file's length less 8,
// and that length is read back as a 32-bit value, so the whole file (header included) must fit 32 bits.
inline constexpr uint32_t kMaxDataBytes = 0xFFFFFFFFu - kWavHeaderSize;

// The RIFF chunk's size for a file of the 46-byte header and `dataBytes` of audio: everything after the
// chunk's own id and size, which is the file's length less 8. The writer and the repair both state it so.
inline constexpr uint32_t RiffSize(uint32_t dataBytes) { return dataBytes + (kWavHeaderSize - 8); }

// Whole bytes per sample, rounded up (12 bits take 2 bytes).
uint32_t BytesPerSample(uint16_t bitsPerSample);
// Bytes of one frame (one sample of every channel), as a 16-bit block alignment.
uint16_t BlockAlign(uint16_t channels, uint16_t bitsPerSample);
// Bytes per second, as the header's 32-bit field.
uint32_t AverageBytesPerSecond(uint32_t sampleRate, uint16_t channels, uint16_t bitsPerSample);
// Milliseconds of audio that `dataBytes` hold, truncated; 0 when the byte rate is 0.
uint32_t PositionMilliseconds(uint32_t dataBytes, uint32_t sampleRate, uint16_t channels, uint16_t bitsPerSample);

// Serialises the header, field by field, little-endian.
void BuildWavHeader(uint8_t (&out)[kWavHeaderSize], uint32_t riffSize, uint32_t sampleRate, uint16_t channels,
                    uint16_t bitsPerSample, uint32_t dataBytes);

}  // namespace ww
