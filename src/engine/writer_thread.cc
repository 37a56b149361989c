#include "engine/writer_thread.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/output_name.h"
#include "engine/run_names.h"
#include "engine/transfer_buffer.h"
#include "host/data_source.h"
#include "host/status.h"
#include "platform/platform.h"

namespace ww {

std::atomic<bool> writerReady{false};
std::atomic<uint32_t> pollCounter{0};

namespace {

constexpr uint32_t kPollsPerSleep = 16;
constexpr uint32_t kWaitingSleepMs = 10;
constexpr uint32_t kRunningSleepMs = 2;
constexpr uint32_t kRefreshIntervalMs = 1000;
// A message from a sender that does not count its stops is still taken within this many turns.
constexpr uint32_t kTurnsPerLook = 256;

// What a look into the thread's queue found: no stop (nothing, or a message that is none), or a stop now
// or at the end of the data.
enum class StopRequest { kNone, kNow, kAtEnd };

StopRequest StopRequestOf(const platform::ThreadMessage& message) {
  if (message.message != platform::kWmQuit) return StopRequest::kNone;
  return static_cast<uintptr_t>(message.lParam) == kStopNow ? StopRequest::kNow : StopRequest::kAtEnd;
}

// The debug-output line beside an error box: which file, which step, and the system's own words for why.
void ReportFailure(const WavFailure& failure) {
  platform::Platform& system = platform::Current();
  char why[512];
  char text[400] = "";
  const unsigned long code = failure.systemError;
  if (code == 0) {
    std::snprintf(why, sizeof why, "%s", failure.reason);
  } else if (system.DescribeError(failure.systemError, text, sizeof text) != 0) {
    std::snprintf(why, sizeof why, "%s (system error %lu)", text, code);
  } else {
    std::snprintf(why, sizeof why, "system error %lu", code);
  }
  char line[kPathCapacity + sizeof why + 64];
  std::snprintf(line, sizeof line, "WaveWriter: %s failed for \"%s\": %s", WavStepName(failure.step),
                failure.path.c_str(), why);
  system.WriteDebugLine(line);
}

// The same for a file that could not even be named.
void ReportNoName(const char* source) {
  char line[2 * kPathCapacity + 64];
  std::snprintf(line, sizeof line, "WaveWriter: no file name could be made from \"%s\"", source);
  platform::Current().WriteDebugLine(line);
}

class Writer {
 public:
  // Stops posted before this thread existed were meant for an earlier writer: they are not awaited here.
  explicit Writer(const WriterStart& start)
      : recording_(start.recording),
        source_(start.source),
        fileDataLimit_(start.fileDataLimit),
        stopsTaken_(start.recording.StopsPosted()) {}

  void Run() {
    // Without a source there is nothing to pull; the starter must still not wait forever.
    if (source_ == nullptr) {
      writerReady.store(true);
      return;
    }
    uint32_t requestedSize = kProposedBufferSize;
    source_->NegotiateBufferSize(&requestedSize);
    buffer_.Allocate(requestedSize);
    writerReady.store(true);

    if (recording_.StreamCount() == 0 && !WaitForFirstStream()) return;
    WavFile& wav = recording_.Wav();
    if (RunUntilFinished() && wav.FinalizeWaveFile() != OUTPUT_OK) {
      ReportFailure(wav.LastFailure());
      ShowError(kCloseErrorText);
    }
  }

 private:
  // The box's modal loop would end the box at once on a stop message it finds in this thread's queue, and
  // post a stop at the end in its place. So the queue is emptied first, the strongest stop in it kept for
  // the main loop, and the flag tells the host not to post again until the box has been answered.
  void ShowError(const char* text) {
    platform::Platform& system = platform::Current();
    recording_.EnterDialog([&] {
      platform::ThreadMessage message;
      while (system.PeekThreadMessage(&message)) {
        const StopRequest request = Take(message);
        if (request == StopRequest::kNone) continue;
        if (request == StopRequest::kNow || keptStop_ == StopRequest::kNone) keptStop_ = request;
      }
    });
    system.ShowMessageBox(/*owner=*/nullptr, text, kWriterErrorCaption,
                          platform::kMbOk | platform::kMbSetForeground);
    recording_.LeaveDialog();
  }

  // A stop taken from the queue before a box comes first; then the queue, one message at a time.
  StopRequest NextStopRequest() {
    if (keptStop_ != StopRequest::kNone) {
      const StopRequest kept = keptStop_;
      keptStop_ = StopRequest::kNone;
      return kept;
    }
    return LookForMessage();
  }

  // Takes at most one thread message, and only when one may be waiting: a stop posted and not yet taken,
  // the turn after a sleep, or every kTurnsPerLook turns. The look is a system call; the steady turn
  // needs none.
  StopRequest LookForMessage() {
    const bool stopAwaited = stopsTaken_ != recording_.StopsPosted();
    if (!stopAwaited && !lookDue_ && ++turnsSinceLook_ < kTurnsPerLook) return StopRequest::kNone;
    turnsSinceLook_ = 0;
    platform::ThreadMessage message;
    // Whatever was taken may have more behind it: the next turn looks again.
    lookDue_ = platform::Current().PeekThreadMessage(&message);
    return lookDue_ ? Take(message) : StopRequest::kNone;
  }

  StopRequest Take(const platform::ThreadMessage& message) {
    const StopRequest request = StopRequestOf(message);
    // A stop from a sender that does not count its stops must not put the count ahead of the poster's,
    // or the poster's next stop would not be awaited.
    if (request != StopRequest::kNone && stopsTaken_ != recording_.StopsPosted()) ++stopsTaken_;
    return request;
  }

  // Counts one empty poll; every sixteenth gives the processor back for a moment, and the queue is looked
  // at after it.
  void CountEmptyPoll(uint32_t sleepMs) {
    if (pollCounter.fetch_add(1) % kPollsPerSleep != 0) return;
    platform::Current().Sleep(sleepMs);
    lookDue_ = true;
  }

  void HonourPause() { recording_.Gate().WaitWhilePaused(); }

  // False when a stop message came first: the thread then ends without finalising anything.
  bool WaitForFirstStream() {
    do {
      HonourPause();
      if (LookForMessage() != StopRequest::kNone) return false;
      CountEmptyPoll(kWaitingSleepMs);
    } while (recording_.StreamCount() == 0);
    return true;
  }

  // Returns true when the recording is to be finished (stop now, or the end of the data).
  bool RunUntilFinished() {
    for (;;) {
      HonourPause();
      if (NextStopRequest() == StopRequest::kNow) return true;
      if (source_->FillBuffer(&buffer_) != 0) {
        CountEmptyPoll(kRunningSleepMs);
        continue;
      }
      if ((buffer_.flags & kEndOfDataFlag) != 0) return true;
      if (buffer_.streamId != currentStreamId_ && !SwitchStream()) continue;
      void* data = buffer_.Lock();
      if (data == nullptr) continue;
      // The host is trusted to stay within the block, as it has allocated it by now; what it claims beyond
      // it is not ours to read.
      Write(static_cast<const uint8_t*>(data), std::min(buffer_.size, buffer_.BlockSize()));
      buffer_.Unlock();
    }
  }

  // A delivery with a new stream id. Returns false when the delivery is empty: the id is then not taken,
  // and the next delivery counts as a switch again.
  bool SwitchStream() {
    const Recording::Switch taken = recording_.TakeHeadAtSwitch(&head_, directory_);
    const bool haveHead = taken.haveHead;
    head_.sourcePath[kPathCapacity - 1] = '\0';
    directory_[kPathCapacity - 1] = '\0';
    // A finished stream's file is closed for good; whether its header made it is not the next stream's
    // business.
    WavFile& wav = recording_.Wav();
    if (taken.droppedHead) wav.FinalizeWaveFile();
    if (buffer_.size == 0) return false;

    // An empty queue (an Initialize emptied it while recording) names no file at all.
    // A name this run has already written goes on with a number, so that one recording never replaces
    // another of the same run.
    const bool named = haveHead && BuildOutputPath(directory_, head_.sourcePath, wantedPath_, kPathCapacity) &&
                       runNames_.Pick(wantedPath_, outputPath_, kPathCapacity);
    const bool wasOpen = wav.IsOpen();
    if (!named ||
        wav.OpenWaveFile(outputPath_, head_.sampleRate, head_.channels, head_.bitsPerSample) != OUTPUT_OK) {
      OpenFailed(named, haveHead ? head_.sourcePath : "");
    }
    if (!wasOpen && wav.IsOpen()) {
      std::memcpy(streamPath_, wantedPath_, kPathCapacity);
      Opened();
    }
    source_->StreamChanged(currentStreamId_, buffer_.streamId);
    currentStreamId_ = buffer_.streamId;
    return true;
  }

  // Writes a delivery into the current file, going on in the next part file whenever the current one
  // would grow past its limit. Parts end on whole frames counted from the start of their data; no byte is
  // dropped unless a file call fails.
  void Write(const uint8_t* data, uint32_t size) {
    WavFile& wav = recording_.Wav();
    for (;;) {
      // Without a file the write fails, silently, as every write of a stream whose file could not be made.
      const uint32_t used = wav.dataBytes.load();
      const uint32_t limit = Limit();
      if (!wav.IsOpen() || (used <= limit && size <= limit - used)) {
        wav.WriteAudio(data, size);
        RefreshWhenDue();
        return;
      }
      const uint32_t frame = FrameBytes();
      const uint32_t wholeFrames = limit / frame * frame;
      const uint32_t fits = wholeFrames > used ? wholeFrames - used : 0;
      if (fits > 0) {
        wav.WriteAudio(data, fits);
        data += fits;
        size -= fits;
      }
      // The next part takes the format of this one (the head record may already name another stream).
      const uint32_t sampleRate = wav.sampleRate.load();
      const uint16_t channels = wav.channels.load();
      const uint16_t bitsPerSample = wav.bitsPerSample.load();
      // A part that cannot be finalised stays open at its limit; the rest of this delivery has nowhere to go.
      if (wav.FinalizeWaveFile() != OUTPUT_OK) {
        RefreshWhenDue();
        return;
      }
      // Named by the rule of the streams, so that a part and a later stream never take the same name.
      const bool named = runNames_.Pick(streamPath_, outputPath_, kPathCapacity);
      if (!named || wav.OpenWaveFile(outputPath_, sampleRate, channels, bitsPerSample) != OUTPUT_OK) {
        OpenFailed(named, streamPath_);
      } else {
        Opened();
      }
    }
  }

  // A file of a stream or a part could not be made: the line that says why (`named`: a name was made, so
  // the file layer knows why it failed; otherwise the name made from `source` did not fit), then the box.
  void OpenFailed(bool named, const char* source) {
    if (named) {
      ReportFailure(recording_.Wav().LastFailure());
    } else {
      ReportNoName(source);
    }
    ShowError(kOpenErrorText);
  }

  // A file was created under `outputPath_`: the name is this run's now, and the header written at open
  // states the file until the first refresh.
  void Opened() {
    runNames_.Add(outputPath_);
    statedBytes_ = 0;
    refreshTick_ = platform::Current().TickCount();
  }

  // About once a second of recording, the header states what is on disk, so that a player killed in the
  // middle of a file leaves one that every reader opens. One look at the clock per delivery; the refresh
  // itself only when a second has passed and the file grew since. A failed one is tried again a second
  // later and otherwise changes nothing.
  void RefreshWhenDue() {
    WavFile& wav = recording_.Wav();
    if (!wav.IsOpen()) return;
    const uint32_t now = platform::Current().TickCount();
    // Only this thread adds to the count, so it stays what it is read as here.
    const uint32_t bytes = wav.dataBytes.load();
    if (now - refreshTick_ < kRefreshIntervalMs || bytes == statedBytes_) return;
    refreshTick_ = now;
    if (wav.RefreshHeader()) statedBytes_ = bytes;
  }

  // Audio bytes one part may hold: never more than its header can state, never less than one frame.
  uint32_t Limit() const {
    const uint32_t limit = std::min(fileDataLimit_, kMaxDataBytes);
    return std::max(limit, FrameBytes());
  }

  // The open file's frame: a part never ends inside one. A format without whole bytes counts byte by byte.
  uint32_t FrameBytes() const {
    const WavFile& wav = recording_.Wav();
    const uint32_t align = BlockAlign(wav.channels.load(), wav.bitsPerSample.load());
    return align != 0 ? align : 1;
  }

  Recording& recording_;
  DataSource* const source_;
  const uint32_t fileDataLimit_;
  StopRequest keptStop_ = StopRequest::kNone;
  uint32_t stopsTaken_;
  uint32_t turnsSinceLook_ = 0;
  bool lookDue_ = true;
  TransferBuffer buffer_;
  uint32_t currentStreamId_ = 0;
  PendingStream head_{};
  char directory_[kPathCapacity] = {};
  char outputPath_[kPathCapacity] = {};
  char wantedPath_[kPathCapacity] = {};
  // The name that the stream of the open file asked for, from which the names of its further parts are made.
  char streamPath_[kPathCapacity] = {};
  RunNames runNames_;
  // What the open file's header states, and when it was last brought up to date (or the file opened).
  uint32_t statedBytes_ = 0;
  uint32_t refreshTick_ = 0;
};

}  // namespace

uint32_t WriterThreadMain(void* argument) {
  Writer writer(*static_cast<const WriterStart*>(argument));
  writer.Run();
  return 0;
}

}  // namespace ww
