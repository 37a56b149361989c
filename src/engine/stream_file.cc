#include "engine/stream_file.h"

#include <algorithm>
#include <cstring>

#include "engine/output_name.h"
#include "platform/platform.h"

namespace ww {
namespace {

constexpr uint32_t kRefreshIntervalMs = 1000;

}  // namespace

void StreamFile::StartRun(uint32_t partLimit) {
  runNames_.Forget();
  partLimit_ = partLimit;
}

FileStatus StreamFile::NoName(const char* source, const char* reason) {
  std::strncpy(source_, source, kPathCapacity - 1);
  source_[kPathCapacity - 1] = '\0';
  FileStatus status;
  status.step = FileStep::kName;
  status.path = source_;
  status.reason = reason;
  return status;
}

FileStatus StreamFile::Open(const char* directory, const char* sourcePath, const WavFormat& format) {
  if (!BuildOutputPath(directory, sourcePath, wantedPath_, kPathCapacity)) return NoName(sourcePath, "");
  const FileStatus status = OpenNamed(wantedPath_, sourcePath, format);
  if (status.ok()) std::memcpy(streamPath_, wantedPath_, kPathCapacity);
  return status;
}

FileStatus StreamFile::OpenNamed(const char* wanted, const char* source, const WavFormat& format) {
  // A name this run has already written goes on with a number, so that one recording never replaces
  // another of the same run.
  if (!runNames_.Pick(wanted, outputPath_, kPathCapacity)) return NoName(source, "");
  // Room to remember the name is found before the file exists: a file made under a name the run then
  // forgets could be replaced by the run's next stream of that name.
  if (!runNames_.Reserve()) return NoName(source, "no memory was left to remember the name");
  const FileStatus status = wav_.OpenWaveFile(outputPath_, format);
  if (!status.ok()) return status;
  // Cannot fail: the room is reserved.
  runNames_.Add(outputPath_);
  // The header written at open states the file until the first refresh.
  statedBytes_ = 0;
  refreshTick_ = platform::Current().TickCount();
  return status;
}

FileStatus StreamFile::Append(const uint8_t* data, uint32_t size, FailureReporter& reporter) {
  for (;;) {
    // Without a file the write fails, as every write of a stream whose file could not be made.
    const uint32_t used = wav_.DataBytes();
    const uint32_t limit = Limit();
    if (!wav_.IsOpen() || (used <= limit && size <= limit - used)) {
      const FileStatus status = wav_.WriteAudio(data, size);
      RefreshWhenDue();
      return status;
    }
    // The part is full: what fits on whole frames ends it, and the recording goes on in the next part.
    const uint32_t frame = FrameBytes();
    const uint32_t wholeFrames = limit / frame * frame;
    const uint32_t fits = wholeFrames > used ? wholeFrames - used : 0;
    if (fits > 0) {
      const FileStatus written = wav_.WriteAudio(data, fits);
      if (!written.ok()) reporter.Report(written);
      data += fits;
      size -= fits;
    }
    // The next part takes the format of this one (the queue's head may already name another stream).
    const WavFormat format = wav_.Format();
    // A part that cannot be finished is reported and closed all the same, so the rest still gets a file.
    const FileStatus finished = wav_.FinalizeWaveFile();
    if (!finished.ok()) reporter.Report(finished);
    // Named by the rule of the streams, so that a part and a later stream never take the same name.
    FileStatus opened = OpenNamed(streamPath_, streamPath_, format);
    if (!opened.ok()) {
      // The rest of the delivery has no file to go to.
      opened.box = FileBox::kOpening;
      return opened;
    }
  }
}

void StreamFile::RefreshWhenDue() {
  if (!wav_.IsOpen()) return;
  // About once a second of recording, the header states what is on disk, so that a player killed in the
  // middle of a file leaves one that every reader opens. One look at the clock per delivery; the refresh
  // itself only when a second has passed and the file grew since. A failed one is tried again a second
  // later and otherwise changes nothing, so it is neither shown nor written out.
  const uint32_t now = platform::Current().TickCount();
  // Only this thread adds to the count, so it stays what it is read as here.
  const uint32_t bytes = wav_.DataBytes();
  if (now - refreshTick_ < kRefreshIntervalMs || bytes == statedBytes_) return;
  refreshTick_ = now;
  if (wav_.RefreshHeader().ok()) statedBytes_ = bytes;
}

FileStatus StreamFile::Finish() { return wav_.FinalizeWaveFile(); }

// Audio bytes one part may hold: never more than its header can state, never less than one frame.
uint32_t StreamFile::Limit() const {
  const uint32_t limit = std::min(partLimit_, kMaxDataBytes);
  return std::max(limit, FrameBytes());
}

// The open file's frame: a part never ends inside one. A format without whole bytes counts byte by byte.
uint32_t StreamFile::FrameBytes() const {
  const WavFormat format = wav_.Format();
  const uint32_t align = BlockAlign(format.channels, format.bitsPerSample);
  return align != 0 ? align : 1;
}

}  // namespace ww
