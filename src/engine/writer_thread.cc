#include "engine/writer_thread.h"

#include <algorithm>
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

// The box the user sees for a failure: none, or one of the plug-in's file-error boxes.
enum class FileBox { kNone, kOpening, kClosing, kWriting };

// Decided here alone, from what failed and where in the stream's life. A stream's file that cannot be made
// (its first or a next part) brings the opening box; audio lost in the middle of a stream, by a write or an
// unreadable block, the writing box; the last file's finalisation at the end of the run the closing box,
// unless only its close failed after the finished header (the file on disk is whole). A part finished or
// cut back on the way, and a delivery with nowhere to go after its stream's box, only have their lines.
FileBox BoxFor(const FileStatus& status, FilePhase phase) {
  switch (phase) {
    case FilePhase::kStreamOpen:
      return FileBox::kOpening;
    case FilePhase::kDelivery:
      switch (status.step) {
        case FileStep::kName:
        case FileStep::kCreate:
        case FileStep::kSize:
        case FileStep::kHeader:
          return FileBox::kOpening;
        case FileStep::kSeek:
        case FileStep::kWrite:
        case FileStep::kLock:
          return FileBox::kWriting;
        case FileStep::kNone:
        case FileStep::kClose:
        case FileStep::kCut:
        case FileStep::kNoFile:
        case FileStep::kBlock:
        case FileStep::kThread:
          return FileBox::kNone;
      }
      return FileBox::kNone;
    case FilePhase::kRunEnd:
      return status.step == FileStep::kClose ? FileBox::kNone : FileBox::kClosing;
    case FilePhase::kLostDelivery:
    case FilePhase::kPartEnd:
      return FileBox::kNone;
  }
  return FileBox::kNone;
}

class Writer final : public FailureReporter {
 public:
  // Stops posted before this thread existed were meant for an earlier writer: they are not awaited here.
  explicit Writer(const WriterStart& start)
      : recording_(start.recording), stops_(start.recording.Stops()), source_(start.source) {
    stops_.StartWriter();
    recording_.File().StartRun(start.fileDataLimit);
  }

  void Run() {
    recording_.MarkWriterThread(platform::Current().CurrentThreadId());
    uint32_t requestedSize = kProposedBufferSize;
    source_->NegotiateBufferSize(&requestedSize);
    // Without a block the host has nowhere to put its audio: the run ends before it starts, and Open says
    // so to the host.
    const platform::CallResult allocated = buffer_.AllocateBlock(requestedSize);
    if (!allocated) {
      ReportNoBuffer(requestedSize, allocated.code());
      return;
    }
    recording_.MarkWriterReady();
    // Stopped while its Open still waited: nothing was taken, so nothing is finalised or reported.
    if (recording_.RunCancelled()) return;

    if (recording_.StreamCount() == 0 && !WaitForFirstStream()) return;
    RunUntilFinished();
    const FileStatus finished = recording_.File().Finish();
    if (!finished.ok()) Report(finished, FilePhase::kRunEnd);
  }

  // The one way a failure reaches the user: the debug line that says which file, which step and why, and
  // the box where the plug-in shows one.
  void Report(const FileStatus& status, FilePhase phase) override {
    WriteFailureLine(status);
    const FileBox box = BoxFor(status, phase);
    if (box == FileBox::kOpening) ShowError(kOpenErrorText);
    if (box == FileBox::kClosing) ShowError(kCloseErrorText);
    // Audio lost in the middle of a stream is told once: a full disk fails every write after the first.
    if (box == FileBox::kWriting && !writingBoxShown_) {
      writingBoxShown_ = true;
      ShowError(kWriteErrorText);
    }
  }

 private:
  // No box: the run has not begun, and the host hears of it from Open.
  static void ReportNoBuffer(uint32_t bytes, uint32_t code) {
    FileStatus status = SystemFailure(FileStep::kBlock, "", code);
    status.blockBytes = bytes;
    WriteFailureLine(status);
  }

  // The box's modal loop would take a stop message from this thread's queue: the stop is held back
  // around it (see StopSignal).
  void ShowError(const char* text) {
    stops_.EnterBox();
    platform::Current().ShowMessageBox(/*owner=*/nullptr, text, kWriterErrorCaption,
                                       platform::kMbOk | platform::kMbSetForeground);
    stops_.LeaveBox();
  }

  // Counts one empty poll; every sixteenth gives the processor back for a moment.
  void CountEmptyPoll(uint32_t sleepMs) {
    if (pollCounter.fetch_add(1) % kPollsPerSleep != 0) return;
    platform::Current().Sleep(sleepMs);
  }

  void HonourPause() { recording_.Gate().WaitWhilePaused(); }

  // False when a stop message came first: the thread then ends without finalising anything.
  bool WaitForFirstStream() {
    do {
      HonourPause();
      if (stops_.Next() != StopRequest::kNone) return false;
      CountEmptyPoll(kWaitingSleepMs);
    } while (recording_.StreamCount() == 0);
    return true;
  }

  // Until a stop now or the end of the data; the file is finished after it either way.
  void RunUntilFinished() {
    for (;;) {
      HonourPause();
      if (stops_.Next() == StopRequest::kNow) return;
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
    const bool droppedHead = recording_.TakeHeadAtSwitch(&head_, directory_);
    StreamFile& file = recording_.File();
    // A finished stream's file is closed for good, whatever became of its header.
    if (droppedHead && file.IsOpen()) {
      const FileStatus finished = file.Finish();
      if (!finished.ok()) Report(finished, FilePhase::kPartEnd);
    }
    if (buffer_.size == 0) return false;

    const WavFormat format{head_.sampleRate, head_.channels, head_.bitsPerSample};
    const FileStatus opened = file.Open(directory_, head_.sourcePath, format);
    if (!opened.ok()) Report(opened, FilePhase::kStreamOpen);
    source_->StreamChanged(currentStreamId_, buffer_.streamId);
    currentStreamId_ = buffer_.streamId;
    writingBoxShown_ = false;
    return true;
  }

  // The delivery into the stream's file. A stream whose first file could not be made has had its say in
  // the opening box: its audio has nowhere to go. One that lost its file on the way says so at each loss.
  void Append() {
    StreamFile& file = recording_.File();
    if (!file.IsOpen() && !file.PartLost()) return;
    const platform::CallResult locked = buffer_.LockBlock();
    void* const data = buffer_.lockedData;
    if (!locked) {
      Report(LockFailed(file.Path(), locked.code()), FilePhase::kDelivery);
      // What follows the lost delivery must not join what came before it in one file.
      file.LoseDelivery();
      return;
    }
    const FilePhase phase = file.IsOpen() ? FilePhase::kDelivery : FilePhase::kLostDelivery;
    // The host is trusted to stay within the block, as it has allocated it by now; what it claims beyond
    // it is not ours to read.
    const FileStatus written =
        file.Append(static_cast<const uint8_t*>(data), std::min(buffer_.size, buffer_.BlockSize()), *this);
    buffer_.Unlock();
    if (!written.ok()) Report(written, phase);
  }

  FileStatus LockFailed(const char* path, uint32_t systemCode) const {
    FileStatus status;
    status.step = FileStep::kLock;
    status.path = path;
    // Without a block there was no lock to fail: no call was made, so there is no code to give.
    if (buffer_.memory == nullptr) {
      status.reason = "the host left no block to read";
    } else {
      status.systemCode = systemCode;
      status.reason = "the host's block could not be read";
    }
    return status;
  }

  Recording& recording_;
  StopSignal& stops_;
  // Never null: Open starts no writer before Initialize has named the source.
  DataSource* const source_;
  TransferBuffer buffer_;
  uint32_t currentStreamId_ = 0;
  // The writing box was shown for the current stream.
  bool writingBoxShown_ = false;
  PendingStream head_{};
  char directory_[kPathCapacity] = {};
};

}  // namespace

uint32_t WriterThreadMain(void* argument) {
  const WriterStart& start = *static_cast<const WriterStart*>(argument);
  Recording& recording = start.recording;
  WriterOwner* const owner = start.owner;
  {
    Writer writer(start);
    writer.Run();
  }
  if (owner != nullptr && owner->ClaimDestructionAtWriterEnd()) {
    owner->DestroyFromWriter();
    return 0;
  }
  // The last act: after it nothing of the object is touched, so the host's thread may let it go.
  recording.MarkWriterEnded();
  return 0;
}

}  // namespace ww
