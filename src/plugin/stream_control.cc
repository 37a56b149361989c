// Open, Close, Pause and Resume: starting and stopping a recording run from the host's calls.
#include <cstring>

#include "host/status.h"
#include "platform/platform.h"
#include "plugin/wave_writer.h"
#include "settings_ui/folder_picker.h"

namespace ww {

namespace {

constexpr uint32_t kReadyPollMs = 10;
constexpr uint32_t kStopRepostMs = 2000;
constexpr uint32_t kDialogPollMs = 50;

}  // namespace

int32_t WaveWriter::Open(uint32_t tag, uint32_t* rate, uint16_t* channelCount, uint16_t* bits) {
  if (InsideHostCall()) return OUTPUT_FAILED;
  HostCall call(*this);
  // Before Initialize there is nothing a writer thread could pull from.
  if (start_.source == nullptr) return OUTPUT_FAILED;
  if (rate == nullptr || channelCount == nullptr || bits == nullptr) return OUTPUT_FAILED;

  PendingStream stream;
  if (!QueueStream(tag, *rate, *channelCount, *bits, &stream)) return OUTPUT_FAILED;
  // The running writer reaches the new entry when the host's data switches to it.
  if (writerThread_.IsSet()) return OUTPUT_OK;

  // The object may have been released inside either dialog: it goes when this call returns, and starts
  // nothing before.
  if (!ConfirmWithUser(stream) || destroyAsked_) return OUTPUT_FAILED;
  if (!EnsureTargetDirectory() || destroyAsked_) return OUTPUT_FAILED;
  if (!StartWriter()) return OUTPUT_FAILED;
  return WaitForWriter() ? OUTPUT_OK : OUTPUT_FAILED;
}

bool WaveWriter::QueueStream(uint32_t tag, uint32_t rate, uint16_t channelCount, uint16_t bits,
                             PendingStream* stream) {
  std::memset(stream, 0, sizeof *stream);
  // With the block not open the path stays empty, as zeroed above.
  information_.ReadSourcePath(stream->sourcePath);
  stream->tag = tag;
  stream->sampleRate = rate;
  stream->channels = channelCount;
  stream->bitsPerSample = bits;
  return recording_.AppendStream(*stream);
}

// The warning that the sound goes to disk. Cancelled, the stream is taken back; answered, the run starts
// with only this stream.
bool WaveWriter::ConfirmWithUser(const PendingStream& stream) {
  const int32_t answer = platform::Current().ShowMessageBox(
      folder_.OwnerWindow(), kWarningText, kWarningCaption,
      platform::kMbOkCancel | platform::kMbIconWarning | platform::kMbSetForeground);
  if (answer != platform::kIdOk) {
    recording_.RemoveLastStream();
    return false;
  }
  recording_.KeepOnly(stream);
  return true;
}

// Without a folder chosen yet the user is asked for one; cancelling the picker leaves the stream queued.
bool WaveWriter::EnsureTargetDirectory() {
  return recording_.HasTargetDirectory() || BrowseForTargetDirectory(folder_);
}

bool WaveWriter::StartWriter() {
  platform::Platform& system = platform::Current();
  recording_.WriterStarting();
  platform::Handle thread = nullptr;
  uint32_t threadId = 0;
  if (!system.StartThread(WriterThreadMain, &start_, kWriterStackSize, &thread, &threadId)) return false;
  writerThread_.Reset(thread, system);
  writerThreadId_ = threadId;
  return true;
}

// The writer reports ready once it holds its buffer. One that ends without getting that far (it got no
// buffer) must not hold the host here forever: its own mark of its end says so, or the system says its
// thread is gone. A wait the system fails says neither: the thread may still be on its way.
bool WaveWriter::WaitForWriter() {
  platform::Platform& system = platform::Current();
  while (!recording_.WriterReady()) {
    const bool ended = recording_.WriterEnded() ||
                       system.WaitForThread(writerThread_.Get(), /*milliseconds=*/0) == platform::WaitResult::kEnded;
    if (ended) {
      if (recording_.WriterReady()) break;
      AwaitMarkedWriter();
      writerThread_.Reset();
      writerThreadId_ = 0;
      return false;
    }
    system.Sleep(kReadyPollMs);
  }
  return true;
}

int32_t WaveWriter::Close(uint32_t immediate) {
  // From inside the host's FillBuffer, on the writer's own thread: it cannot wait for itself. The run ends
  // when FillBuffer returns (that delivery is still written), and its file is finalised as usual.
  if (recording_.OnWriterThread()) {
    recording_.Stops().AskFromWriter();
    return OUTPUT_OK;
  }
  if (InsideHostCall()) return OUTPUT_FAILED;
  return CloseRun(immediate);
}

int32_t WaveWriter::CloseRun(uint32_t immediate) {
  if (!writerThread_.IsSet()) return OUTPUT_OK;

  // A paused writer never reads the stop message: let it go however many pauses are outstanding.
  recording_.Gate().ResumeAll();

  const uintptr_t when = (immediate & 0xFFu) == 1u ? kStopNow : kStopAtEnd;
  WriterEnd end = WriterEnd::kRunning;
  while (end == WriterEnd::kRunning) {
    // While the writer shows an error box the stop message is held back: the box's modal loop would take
    // it and end the box before the user has read it.
    const bool posted = recording_.Stops().Post(writerThreadId_, when);
    // Posted again every 2000 ms for as long as the thread runs: a running writer drops a stop-at-end
    // message and goes on until the host's data ends. Behind a box the waits are short, so that the stop
    // follows soon after the answer.
    end = WaitForWriterEnd(posted ? kStopRepostMs : kDialogPollMs);
  }
  if (end == WriterEnd::kMarked) AwaitMarkedWriter();
  writerThread_.Reset();
  writerThreadId_ = 0;
  return OUTPUT_OK;
}

// Gone once its thread has ended, or once it has marked its end (it touches nothing of this object after
// that). A wait the system fails is no answer: the mark is watched instead, for as long as the wait
// would have been.
WaveWriter::WriterEnd WaveWriter::WaitForWriterEnd(uint32_t milliseconds) {
  platform::Platform& system = platform::Current();
  switch (system.WaitForThread(writerThread_.Get(), milliseconds)) {
    case platform::WaitResult::kEnded:
      return WriterEnd::kGone;
    case platform::WaitResult::kTimedOut:
      return recording_.WriterEnded() ? WriterEnd::kMarked : WriterEnd::kRunning;
    case platform::WaitResult::kFailed:
      break;
  }
  for (uint32_t waited = 0; waited < milliseconds; waited += kReadyPollMs) {
    if (recording_.WriterEnded()) return WriterEnd::kMarked;
    system.Sleep(kReadyPollMs);
  }
  return recording_.WriterEnded() ? WriterEnd::kMarked : WriterEnd::kRunning;
}

// The writer has marked its end: all its thread has left to do is return. That is awaited too, so that no
// thread of this object outlives the call; a wait that fails cannot be helped, and the mark says the thread
// touches nothing of ours any more.
void WaveWriter::AwaitMarkedWriter() {
  platform::Platform& system = platform::Current();
  while (system.WaitForThread(writerThread_.Get(), kStopRepostMs) == platform::WaitResult::kTimedOut) {
  }
}

int32_t WaveWriter::Pause() {
  // With no writer there is nothing to hold; counting it would start the next run paused.
  if (writerThread_.IsSet()) recording_.Gate().Pause();
  return OUTPUT_OK;
}

int32_t WaveWriter::Resume() {
  if (writerThread_.IsSet()) recording_.Gate().Resume();
  return OUTPUT_OK;
}

}  // namespace ww
