// Everything a writer thread needs, as the plug-in object would hand it over: a scripted host source and
// the recording it shares with the host's side (queue, target directory, WAV file, pause gate). The thread
// is started and stopped through the platform in use, and is always stopped (bounded) when the rig goes away.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/recording.h"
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
    ASSERT_TRUE(recording.AppendStream(record));
  }
  uint32_t QueueCount() { return recording.StreamCount(); }
  void SetDirectory(const std::string& directory) { recording.SetTargetDirectory(directory.c_str()); }

  void Start() {
    recording.WriterStarting();
    ASSERT_TRUE(platform::Current().StartThread(WriterThreadMain, &link, kWriterStackSize, &thread_, &threadId_));
    // As the plug-in's Open does: the thread has its buffer before anything else happens.
    ASSERT_TRUE(WaitUntil([this] { return recording.WriterReady(); }, kBoundMs)) << "the writer never reported ready";
  }
  // Posts the stop message as the plug-in's Close does: counted first. False while the writer shows a box.
  bool Stop(uintptr_t when) { return recording.Stops().Post(threadId_, when); }
  // True when the thread has ended within the bound.
  bool WaitForExit(uint32_t milliseconds = kBoundMs) {
    return thread_ != nullptr &&
           platform::Current().WaitForThread(thread_, milliseconds) == platform::WaitResult::kEnded;
  }

  uint32_t BytesWritten() const {
    uint32_t bytes = 0xDEADBEEF;
    recording.File().GetBytesWritten(&bytes);
    return bytes;
  }
  uint32_t Position() const {
    uint32_t ms = 0xDEADBEEF;
    recording.File().GetPosition(&ms);
    return ms;
  }

  ScriptedSource source;
  Recording recording;
  PauseGate& pause = recording.Gate();
  WriterStart link{recording, &source};

 private:
  platform::Handle thread_ = nullptr;
  uint32_t threadId_ = 0;
};

}  // namespace ww::test
