// The one place the tests look inside a WaveWriter, at what the host cannot see. Header only: it is for
// the test programs that link the plug-in.
#pragma once

#include <cstdint>

#include "platform/lock.h"
#include "platform/platform.h"
#include "plugin/wave_writer.h"

namespace ww::test {

class WaveWriterProbe {
 public:
  explicit WaveWriterProbe(WaveWriter& writer) : writer_(writer) {}
  Recording& Shared() const { return writer_.recording_; }
  const char* TargetDirectory() const { return writer_.recording_.TargetDirectoryText(); }
  TargetFolder& Folder() const { return writer_.folder_; }
  const char* IniPath() const { return writer_.iniPath_; }
  DataSource* Source() const { return writer_.start_.source; }
  InformationInterface& Information() const { return writer_.information_; }
  const platform::ScopedThread& WriterThread() const { return writer_.writerThread_; }
  uint32_t WriterThreadId() const { return writer_.writerThreadId_; }
  // Whether the object holds a writer thread that has not ended, as a host's thread would see it now.
  bool WriterRunning() const {
    platform::LockGuard guard(writer_.callLock_);
    return writer_.writerThread_.IsSet() &&
           platform::Backend().WaitForThread(writer_.writerThread_.Get(), 0) != platform::WaitResult::kEnded;
  }
  // A copy of queued record `index`; false when there is none.
  bool CopyStream(uint32_t index, PendingStream* out) const { return writer_.recording_.CopyStream(index, out); }

 private:
  WaveWriter& writer_;
};

}  // namespace ww::test
