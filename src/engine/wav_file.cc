#include "engine/wav_file.h"

#include <cstring>

#include "engine/wav_header.h"
#include "host/ansi_text.h"
#include "host/status.h"

namespace ww {
namespace {

constexpr const char* kPartWritten = "the system wrote only part of it";

}  // namespace

FileStatus WavFile::Failed(FileStep step, uint32_t systemCode) const {
  FileStatus status;
  status.step = step;
  status.path = path_;
  status.systemCode = systemCode;
  return status;
}

FileStatus WavFile::Failed(FileStep step, const char* reason) const {
  FileStatus status = Failed(step, uint32_t{0});
  status.reason = reason;
  return status;
}

FileStatus WavFile::WriteHeader(bool final, const WavFormat& format, uint32_t dataBytes) const {
  uint8_t header[kWavHeaderSize];
  BuildWavHeader(header, final ? RiffSize(dataBytes) : 0, format.sampleRate, format.channels, format.bitsPerSample,
                 final ? dataBytes : 0);
  uint32_t written = 0;
  const platform::CallResult wrote = platform::Current().WriteFile(file_.Get(), header, kWavHeaderSize, &written);
  if (!wrote) return Failed(FileStep::kHeader, wrote.code());
  // Cut short without a failure the system reported: the header is not there all the same.
  if (written != kWavHeaderSize) return Failed(FileStep::kHeader, kPartWritten);
  return FileStatus{};
}

FileStatus WavFile::OpenWaveFile(const char* path, const WavFormat& format) {
  if (file_.IsSet()) {
    // The failure names the open file, which goes on receiving the audio: the one asked for was never tried.
    return Failed(FileStep::kCreate, "the previous file is still open, and the audio goes on into it");
  }
  // Until the format changes below, the host reads the last file's format with no count: nothing yet.
  dataBytes_.store(0, std::memory_order_relaxed);
  if (path != path_) {
    const char* const wanted = path != nullptr ? path : "";
    const size_t length = text::CutLength(wanted, std::strlen(wanted), kPathCapacity - 1);
    std::memcpy(path_, wanted, length);
    path_[length] = '\0';
  }

  platform::Platform& os = platform::Current();
  platform::Handle created = nullptr;
  const platform::CallResult made = os.CreateFileForWriting(path_, &created);
  if (!made) return Failed(FileStep::kCreate, made.code());
  file_.Reset(created, os);
  atEnd_ = true;
  {
    platform::LockGuard guard(progressLock_);
    format_ = format;
  }

  uint32_t fileLength = 0;
  const platform::CallResult measured = os.GetFileSize(file_.Get(), &fileLength);
  FileStatus status = measured ? WriteHeader(/*final=*/false, format, 0) : Failed(FileStep::kSize, measured.code());
  if (status.ok()) return status;
  // Not recorded into: its first bytes would be taken for the header that is missing.
  file_.Reset();
  status.leftBehind = !os.RemoveFile(path_).ok();
  return status;
}

FileStatus WavFile::WriteAudio(const void* data, uint32_t byteCount) {
  if (!file_.IsSet()) return Failed(FileStep::kWrite, "no file is open");
  // Past this the header could no longer state the file's sizes; the file layer moves on to the next
  // part before it gets here.
  if (byteCount > kMaxDataBytes - DataBytes()) {
    return Failed(FileStep::kWrite, "the file would outgrow what its header can state");
  }
  if (!atEnd_) {
    const platform::CallResult moved = platform::Current().SeekToEnd(file_.Get());
    atEnd_ = moved.ok();
    if (!atEnd_) return Failed(FileStep::kSeek, moved.code());
  }
  uint32_t written = 0;
  const platform::CallResult wrote = platform::Current().WriteFile(file_.Get(), data, byteCount, &written);
  const FileStatus status = wrote ? FileStatus{} : Failed(FileStep::kWrite, wrote.code());
  // A write that fails part way (a disk filling up) has still put `written` bytes into the file: the header
  // must describe them, or the finished file would hide audio that is on disk.
  dataBytes_.fetch_add(written, std::memory_order_relaxed);
  return status;
}

FileStatus WavFile::WriteSizes(bool backToEnd) {
  platform::Platform& os = platform::Current();
  // The sizes are the count of what reached the disk: every byte written went to the end of the file
  // behind the header, so the file is the header and that count long.
  const platform::CallResult rewound = os.SeekToStart(file_.Get());
  const FileStatus status =
      rewound ? WriteHeader(/*final=*/true, Format(), DataBytes()) : Failed(FileStep::kSeek, rewound.code());
  if (status.ok() && !backToEnd) return status;
  // The file may yet be written to: back to its end, or the next audio would land on the header and the
  // audio at the start of the file.
  const platform::CallResult moved = os.SeekToEnd(file_.Get());
  atEnd_ = moved.ok();
  if (!atEnd_ && status.ok()) return Failed(FileStep::kSeek, moved.code());
  return status;
}

FileStatus WavFile::CutTo(uint32_t dataBytes) {
  if (!file_.IsSet()) return Failed(FileStep::kCut, "no file is open");
  if (dataBytes >= DataBytes()) return FileStatus{};
  const platform::CallResult cut = platform::Current().TruncateFile(file_.Get(), kWavHeaderSize + dataBytes);
  if (!cut) {
    // The position may have moved without the end: the next write looks for the end first. The count
    // still states what is on disk.
    atEnd_ = false;
    return Failed(FileStep::kCut, cut.code());
  }
  dataBytes_.store(dataBytes, std::memory_order_relaxed);
  atEnd_ = true;
  return FileStatus{};
}

FileStatus WavFile::FinalizeWaveFile() {
  if (!file_.IsSet()) return Failed(FileStep::kNoFile, "no file is open");
  FileStatus status = WriteSizes(/*backToEnd=*/false);
  // A system that refused once may not refuse again (a moment's shortage, a busy device).
  if (!status.ok()) status = WriteSizes(/*backToEnd=*/false);
  const platform::CallResult closed = file_.Close(platform::CallResult::Done());
  if (!closed && status.ok()) status = Failed(FileStep::kClose, closed.code());
  return status;
}

FileStatus WavFile::RefreshHeader() {
  if (!file_.IsSet()) return Failed(FileStep::kHeader, "no file is open");
  return WriteSizes(/*backToEnd=*/true);
}

void WavFile::Abandon() { file_.Reset(); }

WavProgress WavFile::Progress() const {
  platform::LockGuard guard(progressLock_);
  WavProgress progress;
  progress.dataBytes = dataBytes_.load(std::memory_order_relaxed);
  progress.format = format_;
  return progress;
}

int32_t WavFile::GetPosition(uint32_t* milliseconds) const {
  const WavProgress now = Progress();
  *milliseconds = PositionMilliseconds(now.dataBytes, now.format.sampleRate, now.format.channels,
                                       now.format.bitsPerSample);
  return OUTPUT_OK;
}

int32_t WavFile::GetBytesWritten(uint32_t* bytes) const {
  *bytes = Progress().dataBytes;
  return OUTPUT_OK;
}

}  // namespace ww
