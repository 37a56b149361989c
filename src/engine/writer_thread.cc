#include "engine/writer_thread.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/stream_file.h"
#include "engine/transfer_buffer.h"
#include "host/data_source.h"
#include "host/status.h"
#include "platform/platform.h"

namespace ww {

std::atomic<uint32_t> pollCounter{0};

namespace {

constexpr uint32_t kPollsPerSleep = 16;
constexpr uint32_t kWaitingSleepMs = 10;
constexpr uint32_t kRunningSleepMs = 2;
// A message from a sender that does not count its stops is still taken within this many turns.
constexpr uint32_t kTurnsPerLook = 256;

// What a look into the thread's queue found: no stop (nothing, or a message that is none), or a stop now
// or at the end of the data.
enum class StopRequest { kNone, kNow, kAtEnd };

StopRequest StopRequestOf(uintptr_t when) { return when == kStopNow ? StopRequest::kNow : StopRequest::kAtEnd; }

StopRequest StopRequestOf(const platform::ThreadMessage& message) {
  if (message.message != platform::kWmQuit) return StopRequest::kNone;
  return StopRequestOf(static_cast<uintptr_t>(message.lParam));
}

class Writer final : public FailureReporter {
 public:
  // Stops posted before this thread existed were meant for an earlier writer: they are not awaited here.
  explicit Writer(const WriterStart& start)
      : recording_(start.recording), source_(start.source), stopsTaken_(start.recording.StopsPosted()) {
    uintptr_t stale = 0;
    recording_.TakeUndeliveredStop(&stale);
    recording_.File().StartRun(start.fileDataLimit);
  }

  void Run() {
    // Without a source there is nothing to pull; the starter must still not wait forever.
    if (source_ == nullptr) {
      recording_.MarkWriterReady();
      return;
    }
    uint32_t requestedSize = kProposedBufferSize;
    source_->NegotiateBufferSize(&requestedSize);
    // Without a block the host has nowhere to put its audio: the run ends before it starts, and Open says
    // so to the host.
    if (buffer_.Allocate(requestedSize) == nullptr) {
      ReportNoBuffer(requestedSize);
      return;
    }
    recording_.MarkWriterReady();

    if (recording_.StreamCount() == 0 && !WaitForFirstStream()) return;
    RunUntilFinished();
    FileStatus finished = recording_.File().Finish();
    // A file whose close failed holds its whole header already: the line says so, and the user is not
    // told of an error the finished file does not show.
    finished.box = finished.step == FileStep::kClose ? FileBox::kNone : FileBox::kClosing;
    if (!finished.ok()) Report(finished);
  }

  // The one way a failure reaches the user: the debug line that says which file, which step and why, and
  // the box where the plug-in shows one.
  void Report(const FileStatus& status) override {
    platform::Platform& system = platform::Current();
    char text[400] = "";
    if (status.systemCode != 0) system.DescribeError(status.systemCode, text, sizeof text);
    char line[kFailureLineCapacity];
    FormatFailureLine(status, text, line, sizeof line);
    system.WriteDebugLine(line);
    if (status.box == FileBox::kOpening) ShowError(kOpenErrorText);
    if (status.box == FileBox::kClosing) ShowError(kCloseErrorText);
  }

 private:
  void ReportNoBuffer(uint32_t bytes) {
    platform::Platform& system = platform::Current();
    const unsigned long code = system.LastError();
    char text[400] = "";
    if (code != 0) system.DescribeError(code, text, sizeof text);
    char line[600];
    std::snprintf(line, sizeof line, "WaveWriter: no transfer block of %lu bytes could be had: %s (system error %lu)",
                  static_cast<unsigned long>(bytes), text, code);
    system.WriteDebugLine(line);
  }

  // The box's modal loop would end the box at once on a stop message it finds in this thread's queue, and
  // post a stop at the end in its place. So the queue is emptied first, the strongest stop in it kept for
  // the main loop, and the flag tells the host not to post again until the box has been answered.
  void ShowError(const char* text) {
    platform::Platform& system = platform::Current();
    recording_.EnterDialog([&] {
      platform::ThreadMessage message;
      while (system.PeekThreadMessage(&message)) Keep(Take(message));
      uintptr_t when = 0;
      if (recording_.TakeUndeliveredStop(&when)) Keep(TakeUndelivered(when));
    });
    system.ShowMessageBox(/*owner=*/nullptr, text, kWriterErrorCaption,
                          platform::kMbOk | platform::kMbSetForeground);
    recording_.LeaveDialog();
  }

  void Keep(StopRequest request) {
    if (request == StopRequest::kNone) return;
    if (request == StopRequest::kNow || keptStop_ == StopRequest::kNone) keptStop_ = request;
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
    uintptr_t when = 0;
    if (stopAwaited && recording_.TakeUndeliveredStop(&when)) return TakeUndelivered(when);
    platform::ThreadMessage message;
    // Whatever was taken may have more behind it: the next turn looks again.
    lookDue_ = platform::Current().PeekThreadMessage(&message);
    return lookDue_ ? Take(message) : StopRequest::kNone;
  }

  StopRequest Take(const platform::ThreadMessage& message) {
    const StopRequest request = StopRequestOf(message);
    if (request != StopRequest::kNone) CountTaken();
    return request;
  }

  StopRequest TakeUndelivered(uintptr_t when) {
    CountTaken();
    return StopRequestOf(when);
  }

  // A stop from a sender that does not count its stops must not put the count ahead of the poster's, or
  // the poster's next stop would not be awaited.
  void CountTaken() {
    if (stopsTaken_ != recording_.StopsPosted()) ++stopsTaken_;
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

  // Until a stop now or the end of the data; the file is finished after it either way.
  void RunUntilFinished() {
    for (;;) {
      HonourPause();
      if (NextStopRequest() == StopRequest::kNow) return;
      if (source_->FillBuffer(&buffer_) != 0) {
        CountEmptyPoll(kRunningSleepMs);
        continue;
      }
      if ((buffer_.flags & kEndOfDataFlag) != 0) return;
      if (buffer_.streamId != currentStreamId_ && !SwitchStream()) continue;
      Append();
    }
  }

  // A delivery with a new stream id. Returns false when the delivery is empty: the id is then not taken,
  // and the next delivery counts as a switch again.
  bool SwitchStream() {
    const Recording::Switch taken = recording_.TakeHeadAtSwitch(&head_, directory_);
    head_.sourcePath[kPathCapacity - 1] = '\0';
    directory_[kPathCapacity - 1] = '\0';
    StreamFile& file = recording_.File();
    // A finished stream's file is closed for good, whatever became of its header.
    if (taken.droppedHead && file.IsOpen()) {
      const FileStatus finished = file.Finish();
      if (!finished.ok()) Report(finished);
    }
    if (buffer_.size == 0) return false;

    FileStatus opened;
    if (taken.haveHead) {
      const WavFormat format{head_.sampleRate, head_.channels, head_.bitsPerSample};
      opened = file.Open(directory_, head_.sourcePath, format);
    } else {
      // An empty queue (an Initialize emptied it while recording) names no file at all.
      opened.step = FileStep::kName;
      opened.reason = "no stream was announced for it";
    }
    if (!opened.ok()) {
      opened.box = FileBox::kOpening;
      Report(opened);
    }
    source_->StreamChanged(currentStreamId_, buffer_.streamId);
    currentStreamId_ = buffer_.streamId;
    return true;
  }

  // The delivery into the stream's file. A stream whose file could not be made has had its say in the
  // opening box: its audio has nowhere to go.
  void Append() {
    StreamFile& file = recording_.File();
    if (!file.IsOpen()) return;
    void* data = buffer_.Lock();
    if (data == nullptr) {
      Report(LockFailed(file.Path()));
      return;
    }
    // The host is trusted to stay within the block, as it has allocated it by now; what it claims beyond
    // it is not ours to read.
    const FileStatus written =
        file.Append(static_cast<const uint8_t*>(data), std::min(buffer_.size, buffer_.BlockSize()), *this);
    buffer_.Unlock();
    if (!written.ok()) Report(written);
  }

  static FileStatus LockFailed(const char* path) {
    FileStatus status;
    status.step = FileStep::kLock;
    status.path = path;
    status.systemCode = platform::Current().LastError();
    status.reason = "the host's block could not be read";
    return status;
  }

  Recording& recording_;
  DataSource* const source_;
  StopRequest keptStop_ = StopRequest::kNone;
  uint32_t stopsTaken_;
  uint32_t turnsSinceLook_ = 0;
  bool lookDue_ = true;
  TransferBuffer buffer_;
  uint32_t currentStreamId_ = 0;
  PendingStream head_{};
  char directory_[kPathCapacity] = {};
};

}  // namespace

uint32_t WriterThreadMain(void* argument) {
  const WriterStart& start = *static_cast<const WriterStart*>(argument);
  Recording& recording = start.recording;
  {
    Writer writer(start);
    writer.Run();
  }
  // The last act: after it nothing of the object is touched, so the host's thread may let it go.
  recording.MarkWriterEnded();
  return 0;
}

}  // namespace ww
