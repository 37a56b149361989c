#include "engine/stream_file.h"

#include <algorithm>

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
  FileStatus status;
  status.step = FileStep::kName;
  status.path = source;
  status.reason = reason;
  return status;
}

FileStatus StreamFile::Open(const char* directory, const char* sourcePath, const WavFormat& format) {
  // A new id that no stream was announced for: the open file refuses (naming itself), and the audio goes on
  // into it, which keeps what it knows of its losses.
  if (wav_.IsOpen()) return wav_.OpenWaveFile(wav_.Path(), format);
  gap_ = false;
  failedBefore_ = false;
  lostPath_ = nullptr;
  // No file is open, so no part is made from the stream name until this one's file exists.
  if (!BuildOutputPath(directory, sourcePath, streamPath_, kPathCapacity)) return NoName(sourcePath, "");
  return OpenNamed(streamPath_, sourcePath, format);
}

FileStatus StreamFile::OpenNamed(const char* wanted, const char* source, const WavFormat& format) {
  // A name this run has already written goes on with a number, so that one recording never replaces
  // another of the same run.
  // Every caller has the file closed by now, so the name can be picked into its own path.
  if (!runNames_.Pick(wanted, wav_.NextPathBuffer(), kPathCapacity)) return NoName(source, "");
  // Room to remember the name is found before the file exists: a file made under a name the run then
  // forgets could be replaced by the run's next stream of that name.
  if (!runNames_.Reserve()) return NoName(source, "no memory was left to remember the name");
  const FileStatus status = wav_.OpenWaveFile(wav_.NextPathBuffer(), format);
  if (!status.ok()) return status;
  runNames_.Add(wav_.Path());
  // The header written at open states the file until the first refresh.
  statedBytes_ = 0;
  refreshTick_ = platform::Current().TickCount();
  return status;
}

FileStatus StreamFile::Append(const uint8_t* data, uint32_t size, FailureReporter& reporter) {
  if (!wav_.IsOpen()) {
    // Without a file the write fails, as every write of a stream whose file could not be made; one whose
    // next part could not be made says so.
    FileStatus status = wav_.WriteAudio(data, size);
    if (lostPath_ != nullptr) {
      status.path = lostPath_;
      status.reason = "the stream's next part could not be made";
    }
    return status;
  }
  if (gap_) {
    gap_ = false;
    const FileStatus opened = NextPart(reporter);
    if (!opened.ok()) return opened;
  }
  for (;;) {
    const uint32_t used = wav_.DataBytes();
    const uint32_t limit = Limit();
    const bool fits = used <= limit && size <= limit - used;
    // A part that would grow past its limit takes what fits on whole frames, and the rest goes on in the
    // next part.
    uint32_t chunk = size;
    if (!fits) {
      const uint32_t frame = FrameBytes();
      const uint32_t wholeFrames = limit / frame * frame;
      chunk = wholeFrames > used ? wholeFrames - used : 0;
    }
    if (chunk > 0 || fits) {
      const FileStatus written = wav_.WriteAudio(data, chunk);
      if (!written.ok()) {
        const uint32_t kept = CutToWholeFrames(used, reporter);
        data += kept;
        size -= kept;
        // An empty part can begin anywhere, so it needs no successor. After the stream's first failure (the
        // one its box is shown for) it is tried once more, as the user may have made room meanwhile; after
        // any other the rest of the delivery is lost.
        const bool empty = wav_.DataBytes() == 0;
        const bool first = !failedBefore_;
        failedBefore_ = true;
        if (empty && !first) return written;
        reporter.Report(written, FilePhase::kDelivery);
        if (empty) continue;
        const FileStatus opened = NextPart(reporter);
        if (!opened.ok()) return opened;
        continue;
      }
      data += chunk;
      size -= chunk;
      if (fits) {
        RefreshWhenDue();
        return written;
      }
    }
    const FileStatus opened = NextPart(reporter);
    if (!opened.ok()) return opened;
  }
}

uint32_t StreamFile::CutToWholeFrames(uint32_t used, FailureReporter& reporter) {
  const uint32_t frame = FrameBytes();
  const uint32_t onDisk = wav_.DataBytes();
  const uint32_t whole = std::max(used, onDisk / frame * frame);
  if (whole < onDisk) {
    // A part that cannot be cut keeps the piece of a frame: its header still states exactly what is on
    // disk, and the next part begins after it.
    const FileStatus cut = wav_.CutTo(whole);
    if (!cut.ok()) reporter.Report(cut, FilePhase::kPartEnd);
  }
  return wav_.DataBytes() - used;
}

FileStatus StreamFile::NextPart(FailureReporter& reporter) {
  // The next part takes the format of this one (the queue's head may already name another stream).
  const WavFormat format = wav_.Format();
  const FileStatus finished = wav_.FinalizeWaveFile();
  if (!finished.ok()) reporter.Report(finished, FilePhase::kPartEnd);
  // Named by the rule of the streams, so that a part and a later stream never take the same name.
  const FileStatus opened = OpenNamed(streamPath_, streamPath_, format);
  if (!opened.ok()) lostPath_ = opened.path;
  return opened;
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
