#include "engine/wav_file.h"

#include "engine/wav_header.h"
#include "host/status.h"

namespace ww {
namespace {

constexpr const char* kPartWritten = "the system wrote only part of it";

// Writes the header at the file's current position, for a file `length` bytes long. `*partWritten` tells
// a write that the system cut short without failing from one that failed.
bool WriteHeader(platform::Handle file, bool final, uint32_t length, uint32_t sampleRate, uint16_t channels,
                 uint16_t bitsPerSample, uint32_t dataBytes, bool* partWritten) {
  // The file is at least a header long once this write is done, even when the header written at open
  // never reached the disk.
  const uint32_t finalLength = length > kWavHeaderSize ? length : kWavHeaderSize;
  const uint32_t riffSize = final ? finalLength - 8 : 0;
  uint8_t header[kWavHeaderSize];
  BuildWavHeader(header, riffSize, sampleRate, channels, bitsPerSample, final ? dataBytes : 0);
  uint32_t written = 0;
  const bool ok = platform::Current().WriteFile(file, header, kWavHeaderSize, &written);
  *partWritten = ok && written != kWavHeaderSize;
  return ok && written == kWavHeaderSize;
}

}  // namespace

const char* WavStepName(WavStep step) {
  switch (step) {
    case WavStep::kCreate:
      return "create";
    case WavStep::kHeader:
      return "header";
    case WavStep::kWrite:
      return "write";
    case WavStep::kSize:
      return "size";
    case WavStep::kSeek:
      return "seek";
    case WavStep::kNone:
      break;
  }
  return "";
}

int32_t WavFile::Fail(WavStep step, const char* reason) {
  failure_.step = step;
  failure_.path = path_;
  // Read before anything else runs on this thread: the next call of the platform may replace it.
  failure_.systemError = reason[0] == '\0' ? platform::Current().LastError() : 0;
  failure_.reason = reason;
  return OUTPUT_FAILED;
}

int32_t WavFile::OpenWaveFile(const char* path, uint32_t rate, uint16_t channelCount, uint16_t bits) {
  if (file.IsSet()) {
    Fail(WavStep::kCreate, "the previous file is still open");
    failure_.path = path != nullptr ? path : "";
    return OUTPUT_FAILED;
  }
  dataBytes.store(0);
  platform::Platform& os = platform::Current();
  path_ = path != nullptr ? path : "";
  platform::Handle created = os.CreateFileForWriting(path);
  if (created == nullptr) return Fail(WavStep::kCreate);
  file.Reset(created, os);
  atEnd_ = true;
  sampleRate.store(rate);
  channels.store(channelCount);
  bitsPerSample.store(bits);
  uint32_t length = 0;
  if (!os.GetFileSize(file.Get(), &length)) return Fail(WavStep::kSize);
  bool partWritten = false;
  if (!WriteHeader(file.Get(), /*final=*/false, length, rate, channelCount, bits, 0, &partWritten)) {
    return Fail(WavStep::kHeader, partWritten ? kPartWritten : "");
  }
  return OUTPUT_OK;
}

int32_t WavFile::WriteAudio(const void* data, uint32_t byteCount) {
  if (!file.IsSet()) return Fail(WavStep::kWrite, "no file is open");
  // Past this the header could no longer state the file's sizes; the writer thread moves on to the next
  // part before it gets here.
  if (byteCount > kMaxDataBytes - dataBytes.load()) {
    return Fail(WavStep::kWrite, "the file would outgrow what its header can state");
  }
  if (!atEnd_) {
    atEnd_ = platform::Current().SeekToEnd(file.Get());
    if (!atEnd_) return Fail(WavStep::kSeek);
  }
  uint32_t written = 0;
  const bool ok = platform::Current().WriteFile(file.Get(), data, byteCount, &written);
  // A write that fails part way (a disk filling up) has still put `written` bytes into the file: the header
  // must describe them, or the finished file would hide audio that is on disk.
  if (!ok) Fail(WavStep::kWrite);
  dataBytes.fetch_add(written);
  return ok ? OUTPUT_OK : OUTPUT_FAILED;
}

int32_t WavFile::WriteSizes(bool backToEnd) {
  platform::Platform& os = platform::Current();
  // The length is read while the position is still at the end, so that a failure to read it leaves the file
  // as it was.
  uint32_t length = 0;
  if (!os.GetFileSize(file.Get(), &length)) return Fail(WavStep::kSize);
  bool partWritten = false;
  const bool sought = os.SeekToStart(file.Get());
  if (!sought) Fail(WavStep::kSeek);
  const bool written = sought && WriteHeader(file.Get(), /*final=*/true, length, sampleRate.load(),
                                             channels.load(), bitsPerSample.load(), dataBytes.load(),
                                             &partWritten);
  if (sought && !written) Fail(WavStep::kHeader, partWritten ? kPartWritten : "");
  if (written && !backToEnd) return OUTPUT_OK;
  // The file may yet be written to: back to its end, or the next audio would land on the header and the
  // audio at the start of the file.
  atEnd_ = os.SeekToEnd(file.Get());
  if (!atEnd_ && written) return Fail(WavStep::kSeek);
  return written && atEnd_ ? OUTPUT_OK : OUTPUT_FAILED;
}

int32_t WavFile::FinalizeWaveFile() {
  if (!file.IsSet()) return Fail(WavStep::kHeader, "no file is open");
  // On failure the file stays open for another try.
  if (WriteSizes(/*backToEnd=*/false) != OUTPUT_OK) return OUTPUT_FAILED;
  // The header is on disk; a failing close cannot be retried usefully, so the file counts as finished.
  file.Reset();
  return OUTPUT_OK;
}

bool WavFile::RefreshHeader() { return file.IsSet() && WriteSizes(/*backToEnd=*/true) == OUTPUT_OK; }

int32_t WavFile::GetPosition(uint32_t* milliseconds) const {
  *milliseconds = PositionMilliseconds(dataBytes.load(), sampleRate.load(), channels.load(), bitsPerSample.load());
  return OUTPUT_OK;
}

int32_t WavFile::GetBytesWritten(uint32_t* bytes) const {
  *bytes = dataBytes.load();
  return OUTPUT_OK;
}

}  // namespace ww
