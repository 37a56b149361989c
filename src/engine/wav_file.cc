#include "engine/wav_file.h"

#include "engine/wav_header.h"
#include "host/status.h"

namespace ww {
namespace {

// Writes the header at the file's current position, for a file `length` bytes long.
bool WriteHeader(platform::Handle file, bool final, uint32_t length, uint32_t sampleRate, uint16_t channels,
                 uint16_t bitsPerSample, uint32_t dataBytes) {
  // The file is at least a header long once this write is done, even when the header written at open
  // never reached the disk.
  const uint32_t finalLength = length > kWavHeaderSize ? length : kWavHeaderSize;
  const uint32_t riffSize = final ? finalLength - 8 : 0;
  uint8_t header[kWavHeaderSize];
  BuildWavHeader(header, riffSize, sampleRate, channels, bitsPerSample, final ? dataBytes : 0);
  uint32_t written = 0;
  return platform::Current().WriteFile(file, header, kWavHeaderSize, &written) && written == kWavHeaderSize;
}

}  // namespace

int32_t WavFile::OpenWaveFile(const char* path, uint32_t rate, uint16_t channelCount, uint16_t bits) {
  if (file.IsSet()) return OUTPUT_FAILED;
  dataBytes.store(0);
  platform::Handle created = platform::Current().CreateFileForWriting(path);
  if (created == nullptr) return OUTPUT_FAILED;
  file.Reset(created);
  atEnd_ = true;
  sampleRate.store(rate);
  channels.store(channelCount);
  bitsPerSample.store(bits);
  uint32_t length = 0;
  if (!platform::Current().GetFileSize(file.Get(), &length)) return OUTPUT_FAILED;
  if (!WriteHeader(file.Get(), /*final=*/false, length, rate, channelCount, bits, 0)) return OUTPUT_FAILED;
  return OUTPUT_OK;
}

int32_t WavFile::WriteAudio(const void* data, uint32_t byteCount) {
  if (!file.IsSet()) return OUTPUT_FAILED;
  // Past this the header could no longer state the file's sizes; the writer thread moves on to the next
  // part before it gets here.
  if (byteCount > kMaxDataBytes - dataBytes.load()) return OUTPUT_FAILED;
  if (!atEnd_) {
    atEnd_ = platform::Current().SeekToEnd(file.Get());
    if (!atEnd_) return OUTPUT_FAILED;
  }
  uint32_t written = 0;
  const bool ok = platform::Current().WriteFile(file.Get(), data, byteCount, &written);
  // A write that fails part way (a disk filling up) has still put `written` bytes into the file: the header
  // must describe them, or the finished file would hide audio that is on disk.
  dataBytes.fetch_add(written);
  return ok ? OUTPUT_OK : OUTPUT_FAILED;
}

bool WavFile::WriteSizes(bool backToEnd) {
  platform::Platform& os = platform::Current();
  // The length is read while the position is still at the end, so that a failure to read it leaves the file
  // as it was.
  uint32_t length = 0;
  if (!os.GetFileSize(file.Get(), &length)) return false;
  const bool written = os.SeekToStart(file.Get()) &&
                       WriteHeader(file.Get(), /*final=*/true, length, sampleRate.load(), channels.load(),
                                   bitsPerSample.load(), dataBytes.load());
  if (written && !backToEnd) return true;
  // The file may yet be written to: back to its end, or the next audio would land on the header and the
  // audio at the start of the file.
  atEnd_ = os.SeekToEnd(file.Get());
  return written && atEnd_;
}

int32_t WavFile::FinalizeWaveFile() {
  if (!file.IsSet()) return OUTPUT_FAILED;
  // On failure the file stays open for another try.
  if (!WriteSizes(/*backToEnd=*/false)) return OUTPUT_FAILED;
  // The header is on disk; a failing close cannot be retried usefully, so the file counts as finished.
  file.Reset();
  return OUTPUT_OK;
}

bool WavFile::RefreshHeader() { return file.IsSet() && WriteSizes(/*backToEnd=*/true); }

int32_t WavFile::GetPosition(uint32_t* milliseconds) const {
  *milliseconds = PositionMilliseconds(dataBytes.load(), sampleRate.load(), channels.load(), bitsPerSample.load());
  return OUTPUT_OK;
}

int32_t WavFile::GetBytesWritten(uint32_t* bytes) const {
  *bytes = dataBytes.load();
  return OUTPUT_OK;
}

}  // namespace ww
