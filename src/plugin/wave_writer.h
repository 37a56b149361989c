// The one plug-in object the host drives.
#pragma once

#include <cstdint>

#include "engine/recording.h"
#include "engine/writer_thread.h"
#include "host/information_block.h"
#include "plugin/output_interface.h"
#include "settings_ui/target_folder.h"

namespace ww {

inline constexpr const char* kIniFileName = "WaveWriter.ini";
inline constexpr const char* kIniSection = "WaveWriterOutput";
inline constexpr const char* kIniKey = "TargetDirectory";

inline constexpr const char* kWarningCaption = "Corvane WAV Writer warning";
inline constexpr const char* kWarningText =
    "You are about to write to disk!\nIf you actually wanted to HEAR the sound\nGo to settings->Audio and set it "
    "to\nWindows Audio Output";
inline constexpr const char* kInitializeErrorText = "Error opening information interface";
inline constexpr const char* kInitializeErrorCaption = "Fatal Error...";

namespace test {
class WaveWriterProbe;
}  // namespace test

class WaveWriter;

// The folder picker's and the settings page's view of a WaveWriter: its recording's folder and the window
// that owns its dialogs. A member, not a base: the host reads the object's one table pointer at offset 0.
class WriterFolder final : public TargetFolder {
 public:
  WriterFolder(WaveWriter& writer, Recording& recording) : writer_(writer), recording_(recording) {}
  const char* DirectoryText() const override { return recording_.TargetDirectoryText(); }
  void ReplaceDirectory(const char* directory) override { recording_.SetTargetDirectory(directory); }
  void* OwnerWindow() const override { return ownerWindow_; }
  void SetOwnerWindow(void* window) override { ownerWindow_ = window; }
  bool EnterDialog() override;
  void LeaveDialog() override;

 private:
  WaveWriter& writer_;
  Recording& recording_;
  void* ownerWindow_ = nullptr;
};

class WaveWriter final : public OutputInterface {
 public:
  WaveWriter();
  ~WaveWriter();
  WaveWriter(const WaveWriter&) = delete;
  WaveWriter& operator=(const WaveWriter&) = delete;

  void* DeletingDestructor(uint32_t flags) override;
  int32_t Release() override;
  int32_t Initialize(void* owner, DataSource* dataSource) override;
  int32_t Shutdown() override;
  int32_t GetInfo(PluginInfo* out) override;
  int32_t GetConfigPage(ConfigRequest* request) override;
  int32_t Open(uint32_t tag, uint32_t* rate, uint16_t* channelCount, uint16_t* bits) override;
  int32_t Close(uint32_t immediate) override;
  int32_t Pause() override;
  int32_t Resume() override;
  int32_t NoOperation() override;
  int32_t GetPosition(uint32_t* milliseconds) override;
  int32_t GetBytesWritten(uint32_t* bytes) override;
  int32_t AcceptValue(uint32_t value) override;
  int32_t QueryValue(int32_t* out) override;
  int32_t IsActive(int32_t* out) override;

  // The target directory, under the recording's lock (the writer thread may read it at any time).
  void CopyTargetDirectory(char (&out)[kPathCapacity]) const;
  void SetTargetDirectory(const char* directory);

 private:
  // The steps of Open.
  bool QueueStream(uint32_t tag, uint32_t rate, uint16_t channelCount, uint16_t bits, PendingStream* stream);
  bool ConfirmWithUser(const PendingStream& stream);
  bool EnsureTargetDirectory();
  bool StartWriter();
  bool WaitForWriter();
  // The end of a run, on the host's thread.
  enum class WriterEnd { kRunning, kMarked, kGone };
  WriterEnd WaitForWriterEnd(uint32_t milliseconds);
  void AwaitMarkedWriter();

  // A call of the host, under way on the host's thread. While one of them shows a box or the folder browser,
  // the dialog's modal loop may run the host's own code (a timer, a message to its window), and that may call
  // the plug-in again. A call that would change the object under the one still running (Initialize,
  // Shutdown, Open, Close) is refused with 1001; a destruction asked for is done when the outermost call
  // returns, so nothing ever goes on with a freed object; the queries are answered.
  class HostCall {
   public:
    explicit HostCall(WaveWriter& writer) : writer_(writer) { ++writer_.hostCalls_; }
    // May destroy the object: nothing of it is touched after this, by the call that held it.
    ~HostCall();
    HostCall(const HostCall&) = delete;
    HostCall& operator=(const HostCall&) = delete;

   private:
    WaveWriter& writer_;
  };
  bool InsideHostCall() const { return hostCalls_ > 0; }
  // The end of a host's call, or of a dialog shown outside one: the last to end does a destruction asked
  // for meanwhile, and the object may be gone after it.
  void LeaveHostCall();
  void Destroy(uint32_t flags);
  int32_t CloseRun(uint32_t immediate);

  // What the tests look at that the host cannot see.
  friend class test::WaveWriterProbe;
  friend class WriterFolder;

  InformationInterface information_;
  char iniPath_[kPathCapacity] = {};
  Recording recording_;
  WriterFolder folder_{*this, recording_};
  WriterStart start_{recording_};
  platform::ScopedThread writerThread_;
  uint32_t writerThreadId_ = 0;
  // Host's thread only.
  uint32_t hostCalls_ = 0;
  bool destroyAsked_ = false;
  uint32_t destroyFlags_ = 0;
};

}  // namespace ww
