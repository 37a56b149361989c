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
  // Before Initialize there is nothing a writer thread could pull from.
  if (source == nullptr) return OUTPUT_FAILED;
  if (rate == nullptr || channelCount == nullptr || bits == nullptr) return OUTPUT_FAILED;

  PendingStream stream;
  std::memset(&stream, 0, sizeof stream);
  // With the block not open the path stays empty, as zeroed above.
  information.ReadSourcePath(stream.sourcePath);
  stream.tag = tag;
  stream.sampleRate = *rate;
  stream.channels = *channelCount;
  stream.bitsPerSample = *bits;

  {
    std::lock_guard<std::mutex> guard(lock);
    if (!queue.Append(stream)) return OUTPUT_FAILED;
  }
  // The running writer reaches the new entry when the host's data switches to it.
  if (writerThread.IsSet()) return OUTPUT_OK;

  platform::Platform& system = platform::Current();
  const int32_t answer =
      system.ShowMessageBox(ownerWindow, kWarningText, kWarningCaption,
                            platform::kMbOkCancel | platform::kMbIconWarning | platform::kMbSetForeground);
  if (answer != platform::kIdOk) {
    std::lock_guard<std::mutex> guard(lock);
    queue.RemoveLast();
    return OUTPUT_FAILED;
  }
  {
    // A new run starts with only its own stream: a record left by an earlier run (announced but never
    // played, or left by a failed Open) would otherwise name, and give its format to, this run's first file.
    // With the storage kept, the new Append cannot need memory.
    std::lock_guard<std::mutex> guard(lock);
    if (queue.Count() > 1) {
      queue.Clear();
      queue.Append(stream);
    }
  }

  writerReady.store(false);

  bool haveDirectory;
  {
    std::lock_guard<std::mutex> guard(lock);
    haveDirectory = targetDirectory[0] != '\0';
  }
  if (!haveDirectory && BrowseForTargetDirectory(*this) == 0) return OUTPUT_FAILED;

  platform::Handle thread = nullptr;
  uint32_t threadId = 0;
  if (!system.StartThread(WriterThreadMain, &link, kWriterStackSize, &thread, &threadId)) return OUTPUT_FAILED;
  writerThread.Reset(thread, system);
  writerThreadId = threadId;

  // The writer reports ready once it holds its buffer. A writer that ended without ever getting that far
  // must not hold the host here forever, so each check also looks whether the thread is still there.
  while (!writerReady.load()) {
    if (system.WaitForThread(thread, /*milliseconds=*/0) != platform::WaitResult::kTimedOut) {
      if (writerReady.load()) break;
      writerThread.Reset();
      writerThreadId = 0;
      return OUTPUT_FAILED;
    }
    system.Sleep(kReadyPollMs);
  }
  return OUTPUT_OK;
}

int32_t WaveWriter::Close(uint32_t immediate) {
  if (!writerThread.IsSet()) return OUTPUT_OK;

  // A paused writer never reads the stop message: let it go however many pauses are outstanding.
  pauseGate.ResumeAll();

  platform::Platform& system = platform::Current();
  const intptr_t when = (immediate & 0xFFu) == 1u ? static_cast<intptr_t>(kStopNow)
                                                   : static_cast<intptr_t>(kStopAtEnd);
  for (;;) {
    // While the writer shows an error box the stop message is held back: the box's modal loop would take
    // it and end the box before the user has read it. The check and the post are one step under the dialog
    // lock, against the writer emptying its queue as it puts the box up.
    bool posted = false;
    {
      std::lock_guard<std::mutex> guard(dialogLock);
      if (!link.inDialog.load()) {
        // Counted first, so that the writer knows to look into its queue before the message can be there.
        link.stopsPosted.fetch_add(1);
        system.PostThreadMessage(writerThreadId, platform::kWmQuit, /*wParam=*/0, /*lParam=*/when);
        posted = true;
      }
    }
    // Posted again every 2000 ms for as long as the thread runs: a running writer drops a stop-at-end
    // message and goes on until the host's data ends. Behind a box the waits are short, so that the stop
    // follows soon after the answer; an ended thread ends either wait.
    const uint32_t wait = posted ? kStopRepostMs : kDialogPollMs;
    if (system.WaitForThread(writerThread.Get(), wait) != platform::WaitResult::kTimedOut) break;
  }
  writerThread.Reset();
  writerThreadId = 0;
  return OUTPUT_OK;
}

int32_t WaveWriter::Pause() {
  // With no writer there is nothing to hold; counting it would start the next run paused.
  if (writerThread.IsSet()) pauseGate.Pause();
  return OUTPUT_OK;
}

int32_t WaveWriter::Resume() {
  if (writerThread.IsSet()) pauseGate.Resume();
  return OUTPUT_OK;
}

}  // namespace ww
