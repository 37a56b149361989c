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
    // Without a source there is nothing to pull; the starter must still not wait forever.
    if (source_ == nullptr) {
      recording_.MarkWriterReady();
      return;
    }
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
    // Audio lost in the middle of a stream is told once: a full disk fails every write after the first.
    if (status.box == FileBox::kWriting && !writingBoxShown_) {
      writingBoxShown_ = true;
      ShowError(kWriteErrorText);
    }
  }

 private:
  void ReportNoBuffer(uint32_t bytes, unsigned long code) {
    platform::Platform& system = platform::Current();
    char text[400] = "";
    if (code != 0) system.DescribeError(code, text, sizeof text);
    char line[600];
    std::snprintf(line, sizeof line, "WaveWriter: no transfer block of %lu bytes could be had: %s (system error %lu)",
                  static_cast<unsigned long>(bytes), text, code);
    system.WriteDebugLine(line);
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
      Report(LockFailed(file.Path(), locked.code()));
      // What follows the lost delivery must not join what came before it in one file.
      file.LoseDelivery();
      return;
    }
    // The host is trusted to stay within the block, as it has allocated it by now; what it claims beyond
    // it is not ours to read.
    const FileStatus written =
        file.Append(static_cast<const uint8_t*>(data), std::min(buffer_.size, buffer_.BlockSize()), *this);
    buffer_.Unlock();
    if (!written.ok()) Report(written);
  }

  FileStatus LockFailed(const char* path, uint32_t systemCode) const {
    FileStatus status;
    status.step = FileStep::kLock;
    status.path = path;
    status.box = FileBox::kWriting;
    // Without a block there was no lock to fail, and the thread's last code is whatever the host left.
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
