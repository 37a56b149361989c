// The one plug-in object the host drives.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/recording.h"
#include "engine/writer_thread.h"
#include "host/information_block.h"
#include "platform/lock.h"
#include "platform/scoped_handle.h"
#include "platform/thread_annotations.h"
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
  void* OwnerWindow() const override { return ownerWindow_.load(); }
  void SetOwnerWindow(void* window) override { ownerWindow_.store(window); }
  bool EnterCall(DialogMark* dialog) override;
  void LeaveCall(DialogMark* dialog) override;

 private:
  WaveWriter& writer_;
  Recording& recording_;
  // Set by Initialize and by a settings page, read by the dialogs of any thread.
  std::atomic<void*> ownerWindow_{nullptr};
};

// The writer's end as its owner sees it: a release from inside the host's callbacks is done here.
class WriterEnd final : public WriterOwner {
 public:
  explicit WriterEnd(WaveWriter& writer) : writer_(writer) {}
  bool ClaimDestructionAtWriterEnd() override;
  void DestroyFromWriter() override;

 private:
  WaveWriter& writer_;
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
  // A call of the host, from any of its threads, for as long as it runs: a release waits until no call is
  // under way, so nothing goes on with a freed object. A call that arrives on a thread inside one of the
  // plug-in's own dialogs comes from that dialog's modal loop (re-entry): the calls that would change the
  // object under the dialog's own call (Initialize, Shutdown, Open, Close) refuse it. Once the object is
  // going, every call but GetInfo and another release is refused.
  class HostCall {
   public:
    explicit HostCall(WaveWriter& writer);
    // May destroy the object: nothing of it is touched after this, by the call that held it.
    ~HostCall();
    HostCall(const HostCall&) = delete;
    HostCall& operator=(const HostCall&) = delete;
    // The object is going: the call does nothing.
    bool Going() const { return going_; }
    // Going, or re-entry: a call that changes the object does nothing.
    bool Refused() const { return going_ || reentry_; }

   private:
    WaveWriter& writer_;
    bool going_;
    bool reentry_;
  };
  // One of the plug-in's dialogs, up on the calling thread while this lives (it is not a call of its own).
  class DialogScope {
   public:
    explicit DialogScope(WaveWriter& writer);
    ~DialogScope();
    DialogScope(const DialogScope&) = delete;
    DialogScope& operator=(const DialogScope&) = delete;

   private:
    WaveWriter& writer_;
    DialogMark mark_;
  };

  // Under callLock_.
  void EnterCallLocked(DialogMark* dialog) WW_REQUIRES(callLock_);
  bool InDialogLocked(uint32_t thread) const WW_REQUIRES(callLock_);
  // A dialog of the calling thread, marked up and taken down.
  void LinkDialogLocked(DialogMark* dialog) WW_REQUIRES(callLock_);
  void UnlinkDialogLocked(DialogMark* dialog) WW_REQUIRES(callLock_);
  // The end of a call: the last one out does a destruction asked for meanwhile, unless it runs on the
  // writer's thread, which does it at its end. The object may be gone after it.
  void LeaveCall(DialogMark* dialog);
  // A release: done now, or when the calls under way have returned; either way the run ends.
  void AskDestruction(uint32_t flags);
  void Destroy(uint32_t flags);

  // The run's life, from any thread.
  enum class Phase { kIdle, kStarting, kRunning };
  // The steps of Open.
  bool QueueStream(uint32_t tag, uint32_t rate, uint16_t channelCount, uint16_t bits, uint32_t* index)
      WW_REQUIRES(callLock_);
  bool ConfirmWithUser(uint32_t index, uint32_t queueEpoch);
  bool EnsureTargetDirectory();
  bool StartWriter(platform::Handle* thread, uint32_t* threadId);
  // The start's end, under callLock_: back to idle, and the calls waiting on it may go on.
  void EndStartLocked() WW_REQUIRES(callLock_);
  // A start that did not come to a run: its writer (if any) is stopped, and the start ends.
  int32_t FailStart(platform::Handle thread, uint32_t threadId, bool writerReady);
  bool WaitForWriter(platform::Handle thread);
  // Ends the run, whatever its phase, and returns once no writer of this object runs (from the writer's own
  // thread it only asks). `immediate` as Close's.
  void StopRun(uint32_t immediate);
  // Under callLock_: asks the run to end without waiting for it, as a call must where it cannot wait (on the
  // writer's thread) or need not (a release that others' calls hold up). A start whose writer is not yet
  // ready starts nothing more; a run under way stops now.
  void EndRunFromAnyThreadLocked() WW_REQUIRES(callLock_);
  // The stop itself, outside the lock, by the one call that stops the run.
  void EndWriter(platform::Handle thread, uint32_t threadId);
  enum class WriterGone { kRunning, kMarked, kEnded };
  WriterGone WaitForWriterEnd(platform::Handle thread, uint32_t milliseconds);
  void AwaitMarkedWriter(platform::Handle thread);
  uintptr_t StopWhen() const WW_REQUIRES(callLock_);

  // What the tests look at that the host cannot see.
  friend class test::WaveWriterProbe;
  friend class WriterFolder;
  friend class WriterEnd;

  // --- Shared by every thread that calls the object, and its writer's end ---
  // Guards every field below it to the end of the object, and the information block. Never held across a
  // dialog, a wait for the writer or a call into the host; taken before the recording's own lock.
  mutable platform::Lock callLock_;
  // A run's change (a start that ends, a run stopped) and the last call out of a going object.
  platform::Condition changed_;
  InformationInterface information_ WW_GUARDED_BY(callLock_);
  char iniPath_[kPathCapacity] = {};
  Recording recording_;
  WriterFolder folder_{*this, recording_};
  WriterEnd writerEnd_{*this};
  WriterStart start_{recording_, nullptr, &writerEnd_};
  Phase phase_ WW_GUARDED_BY(callLock_) = Phase::kIdle;
  // A Close, Initialize or release came while the run was starting: its Open starts nothing more.
  bool startCancelled_ WW_GUARDED_BY(callLock_) = false;
  // A call is ending the run (it alone uses the thread handle meanwhile); others wait for runNumber_.
  bool stopping_ WW_GUARDED_BY(callLock_) = false;
  // The stop that call posts: a stop now asked by any waiting call outranks one at the end of the data.
  bool stopNow_ WW_GUARDED_BY(callLock_) = false;
  // Counts the runs (started or not) that have ended, so a waiting call knows its run is over.
  uint32_t runNumber_ WW_GUARDED_BY(callLock_) = 0;
  // Changed by Initialize's emptying of the queue, so a starting Open knows its record's index still holds.
  uint32_t queueEpoch_ WW_GUARDED_BY(callLock_) = 0;
  // The starting Open is in the system's thread start: a writer may exist before its handle is here.
  bool threadStarting_ WW_GUARDED_BY(callLock_) = false;
  platform::ScopedThread writerThread_ WW_GUARDED_BY(callLock_);
  uint32_t writerThreadId_ WW_GUARDED_BY(callLock_) = 0;
  uint32_t calls_ WW_GUARDED_BY(callLock_) = 0;
  DialogMark* dialogs_ WW_GUARDED_BY(callLock_) = nullptr;
  bool destroyAsked_ WW_GUARDED_BY(callLock_) = false;
  // The destruction is under way, on the one thread that does it.
  bool destroying_ WW_GUARDED_BY(callLock_) = false;
  uint32_t destroyFlags_ WW_GUARDED_BY(callLock_) = 0;
};

}  // namespace ww
