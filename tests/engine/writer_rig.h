// Everything a writer thread needs, as the plug-in object would hand it over: a scripted host source, the
// queue and target directory under their lock, the WAV file, the pause gate. The thread is started and
// stopped through the platform in use, and is always stopped (bounded) when the rig goes away.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>

#include "engine/pause_gate.h"
#include "engine/stream_queue.h"
#include "engine/wav_file.h"
#include "engine/writer_thread.h"
#include "platform/platform.h"
#include "support/scripted_source.h"
#include "support/wait_until.h"

namespace ww::test {

inline constexpr int kBoundMs = 10000;

class WriterRig {
 public:
  explicit WriterRig(const char* directory = "D:\\Rec\\") {
    SetDirectory(directory);
    link.source = &source;
    link.queue = &queue;
    link.targetDirectory = targetDirectory;
    link.lock = &lock;
    link.wav = &wav;
    link.pause = &pause;
    link.dialogLock = &dialogLock;
  }
  ~WriterRig() {
    if (thread_ == nullptr) return;
    // Whatever the test left behind, the thread goes: pauses released, stop posted until it ends.
    pause.ResumeAll();
    for (int i = 0; i < 5 && platform::Current().WaitForThread(thread_, 0) != platform::WaitResult::kEnded; ++i) {
      Stop(kStopNow);
      platform::Current().WaitForThread(thread_, 2000);
    }
    platform::Current().CloseThread(thread_);
  }
  WriterRig(const WriterRig&) = delete;
  WriterRig& operator=(const WriterRig&) = delete;

  void Queue(const char* sourcePath, uint32_t rate, uint16_t channels, uint16_t bits) {
    PendingStream record{};
    std::strncpy(record.sourcePath, sourcePath, kPathCapacity - 1);
    record.tag = 0;
    record.sampleRate = rate;
    record.channels = channels;
    record.bitsPerSample = bits;
    std::lock_guard<std::mutex> guard(lock);
    ASSERT_TRUE(queue.Append(record));
  }
  void ClearQueue() {
    std::lock_guard<std::mutex> guard(lock);
    queue.Clear();
  }
  uint32_t QueueCount() {
    std::lock_guard<std::mutex> guard(lock);
    return queue.Count();
  }
  void SetDirectory(const std::string& directory) {
    std::lock_guard<std::mutex> guard(lock);
    std::memset(targetDirectory, 0, sizeof targetDirectory);
    std::strncpy(targetDirectory, directory.c_str(), kPathCapacity - 1);
  }

  void Start() {
    writerReady = false;
    ASSERT_TRUE(platform::Current().StartThread(WriterThreadMain, &link, kWriterStackSize, &thread_, &threadId_));
    // As the plug-in's Open does: the thread has its buffer before anything else happens.
    ASSERT_TRUE(WaitUntil([] { return writerReady.load(); }, kBoundMs)) << "the writer never reported ready";
  }
  // Posts the stop message as the plug-in's Close does: counted first.
  void Stop(uintptr_t when) {
    link.stopsPosted.fetch_add(1);
    platform::Current().PostThreadMessage(threadId_, platform::kWmQuit, /*wParam=*/0, static_cast<intptr_t>(when));
  }
  // True when the thread has ended within the bound.
  bool WaitForExit(uint32_t milliseconds = kBoundMs) {
    return thread_ != nullptr &&
           platform::Current().WaitForThread(thread_, milliseconds) == platform::WaitResult::kEnded;
  }

  uint32_t BytesWritten() const {
    uint32_t bytes = 0xDEADBEEF;
    wav.GetBytesWritten(&bytes);
    return bytes;
  }
  uint32_t Position() const {
    uint32_t ms = 0xDEADBEEF;
    wav.GetPosition(&ms);
    return ms;
  }

  ScriptedSource source;
  StreamQueue queue;
  std::mutex lock;
  char targetDirectory[kPathCapacity] = {};
  WavFile wav;
  PauseGate pause;
  WriterLink link;
  std::mutex dialogLock;

 private:
  platform::Handle thread_ = nullptr;
  uint32_t threadId_ = 0;
};

}  // namespace ww::test
