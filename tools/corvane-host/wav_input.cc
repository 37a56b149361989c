#include "wav_input.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "hostlib/little_endian.h"

namespace corvane {
namespace {

using host::ReadLe16;
using host::ReadLe32;

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatExtensible = 0xFFFE;
// KSDATAFORMAT_SUBTYPE_PCM in its in-file byte order.
constexpr uint8_t kPcmSubFormat[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                       0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
// Enough for any sane header: chunks that precede "data" (LIST, fact, ...) rarely take more.
constexpr size_t kHeaderWindow = 1 << 20;

std::string FormatName(uint16_t tag) {
  switch (tag) {
    case 2: return "MS ADPCM";
    case 3: return "IEEE float";
    case 6: return "A-law";
    case 7: return "mu-law";
    case 0x11: return "IMA ADPCM";
    case 0x55: return "MPEG layer 3";
    default: return "format tag " + std::to_string(tag);
  }
}

// What corvane-host can play of an integer PCM format.
bool CheckPlayable(const WavFormat& format, uint16_t blockAlign, std::string* reason) {
  const uint16_t bits = format.bitsPerSample;
  if (bits != 8 && bits != 16 && bits != 24 && bits != 32) {
    *reason = "unsupported sample width of " + std::to_string(bits) + " bits (8, 16, 24 or 32 are played)";
    return false;
  }
  if (format.channels < 1 || format.channels > 8) {
    *reason = "unsupported channel count " + std::to_string(format.channels) + " (1 to 8 are played)";
    return false;
  }
  if (format.sampleRate == 0) {
    *reason = "sample rate 0";
    return false;
  }
  // TakeDataChunk cuts the audio by BlockAlign(), so a header that states another frame size is
  // refused.
  if (blockAlign != format.BlockAlign()) {
    *reason = "inconsistent block alignment " + std::to_string(blockAlign);
    return false;
  }
  return true;
}

// The fields of a "fmt " chunk's body of `chunkSize` bytes, all of which are in memory; refuses anything
// but integer PCM of the widths and channel counts played.
bool ReadFormatChunk(const uint8_t* f, uint32_t chunkSize, WavFormat* format, std::string* reason) {
  // Needs at least 16 bytes at f, which ParseWavHeader has checked. The format may be filled in
  // even when the answer is false.
  uint16_t tag = ReadLe16(f);
  format->channels = ReadLe16(f + 2);
  format->sampleRate = ReadLe32(f + 4);
  const uint16_t blockAlign = ReadLe16(f + 12);
  format->bitsPerSample = ReadLe16(f + 14);
  if (tag == kFormatExtensible) {
    // The extensible body is 16 + 2 + 22 = 40 bytes, with the 16-byte sub-format at 24 to 39. The
    // chunk size is tested first, because a 16-byte chunk has no field at offset 16.
    if (chunkSize < 40 || ReadLe16(f + 16) < 22) {
      *reason = "damaged extensible format chunk";
      return false;
    }
    if (std::memcmp(f + 24, kPcmSubFormat, sizeof kPcmSubFormat) != 0) {
      *reason = "not integer PCM (extensible format with another sub-format)";
      return false;
    }
    tag = kFormatPcm;
  }
  if (tag != kFormatPcm) {
    *reason = "not integer PCM (" + FormatName(tag) + ")";
    return false;
  }
  return CheckPlayable(*format, blockAlign, reason);
}

// The audio that a data chunk starting its body at `body` holds: what it claims, less what the file lacks,
// in whole frames.
void TakeDataChunk(const WavFormat& format, size_t body, uint32_t chunkSize, uint64_t fileSize, WavInfo* info) {
  info->format = format;
  info->dataOffset = body;
  // For a body at 44 in a file of 1047 bytes with 4-byte frames, a claim of 2000 finds 1003
  // available, sets truncated and gives 1000 bytes. Dropping a partial frame alone does not set
  // truncated.
  const uint64_t available = fileSize > body ? fileSize - body : 0;
  uint64_t bytesOfData = chunkSize;
  info->truncated = bytesOfData > available;
  if (info->truncated) bytesOfData = available;
  info->dataBytes = static_cast<uint32_t>(bytesOfData - bytesOfData % format.BlockAlign());
}

}  // namespace

// Here size is what is in memory and fileSize the length of the whole file. The info is written
// only on success, by TakeDataChunk.
bool ParseWavHeader(const uint8_t* bytes, size_t size, uint64_t fileSize, WavInfo* info, std::string* reason) {
  if (size < 12 || std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "WAVE", 4) != 0) {
    *reason = "not a WAV file (no RIFF/WAVE header)";
    return false;
  }
  bool haveFormat = false;
  WavFormat format;
  size_t at = 12;
  while (at + 8 <= size) {
    const uint8_t* chunk = bytes + at;
    const uint32_t chunkSize = ReadLe32(chunk + 4);
    const size_t body = at + 8;
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      // The format body must be in memory in full; the audio need not be, as only its chunk head
      // is read here.
      if (chunkSize < 16 || body + chunkSize > size) {
        *reason = "damaged format chunk";
        return false;
      }
      if (!ReadFormatChunk(bytes + body, chunkSize, &format, reason)) return false;
      haveFormat = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      if (!haveFormat) {
        *reason = "audio data before the format chunk";
        return false;
      }
      TakeDataChunk(format, body, chunkSize, fileSize, info);
      return true;
    }
    // A 5-byte chunk at 36 has its body at 44, so the next chunk starts at 44 + 5 + 1 = 50.
    at = body + chunkSize + (chunkSize & 1u);  // chunks are padded to an even length
  }
  *reason = haveFormat ? "no audio data chunk" : "no format chunk";
  return false;
}

bool ReadWavInfo(const std::string& path, WavInfo* info, std::string* reason) {
  errno = 0;
  std::ifstream stream(path, std::ios::binary);
  if (!stream) {
    const int error = errno;
    *reason = "cannot be opened for reading";
    if (error != 0) *reason += std::string(": ") + std::strerror(error);
    return false;
  }
  stream.seekg(0, std::ios::end);
  const std::streamoff length = stream.tellg();
  if (length < 0) {
    *reason = "cannot be read";
    return false;
  }
  stream.seekg(0, std::ios::beg);
  std::vector<uint8_t> header(static_cast<size_t>(std::min<std::streamoff>(length, kHeaderWindow)));
  if (!stream.read(reinterpret_cast<char*>(header.data()), static_cast<std::streamsize>(header.size()))) {
    *reason = "cannot be read";
    return false;
  }
  return ParseWavHeader(header.data(), header.size(), static_cast<uint64_t>(length), info, reason);
}

bool WavReader::Open(const std::string& path, const WavInfo& info) {
  Close();
  stream_.open(path, std::ios::binary);
  if (stream_) stream_.seekg(static_cast<std::streamoff>(info.dataOffset), std::ios::beg);
  failed_ = !stream_;
  remaining_ = failed_ ? 0 : info.dataBytes;
  return !failed_;
}

uint32_t WavReader::Read(uint8_t* out, uint32_t count) {
  // With 1000 bytes remaining, a request for 4096 returns 1000 and the next one 0.
  if (count > remaining_) count = remaining_;
  if (count == 0) return 0;
  stream_.read(reinterpret_cast<char*>(out), count);
  // A short read gives up the whole piece and ends the stream. The normal end also returns 0, and
  // failed_ tells the two apart.
  if (static_cast<uint32_t>(stream_.gcount()) != count) {
    failed_ = true;
    remaining_ = 0;
    return 0;
  }
  remaining_ -= count;
  return count;
}

void WavReader::Close() {
  if (stream_.is_open()) stream_.close();
  stream_.clear();
  remaining_ = 0;
  // Closing also forgets a failure, so failed_ has to be looked at before it.
  failed_ = false;
}

}  // namespace corvane
