// The output object: its construction and destruction with the one setting, and the operations that are
// neither stream control nor the settings page.
#include "plugin/wave_writer.h"

#include <cstring>
#include <new>

#include "engine/file_status.h"
#include "host/ansi_text.h"
#include "host/status.h"
#include "platform/platform.h"
#include "settings_ui/settings_page.h"

namespace ww {

namespace {

// "<directory>\WaveWriter.ini" into `out`, or false when the directory cannot be read or the path would not
// fit: the setting is then neither read nor written, rather than landing in some other folder.
bool BuildIniPath(char (&out)[kPathCapacity]) {
  char directory[kPathCapacity] = {};
  const uint32_t length = platform::Current().GetCurrentDirectory(directory, kPathCapacity);
  if (length == 0 || length >= kPathCapacity) return false;
  // The last character, not the last byte: in a double-byte code page that may end a character.
  const bool addSeparator = text::NeedsSeparator(directory, length);
  const size_t needed = length + (addSeparator ? 1 : 0) + std::strlen(kIniFileName) + 1;
  if (needed > kPathCapacity) return false;
  std::memcpy(out, directory, length);
  size_t at = length;
  if (addSeparator) out[at++] = '\\';
  std::memcpy(out + at, kIniFileName, std::strlen(kIniFileName) + 1);
  return true;
}

}  // namespace

WaveWriter::WaveWriter() {
  if (BuildIniPath(iniPath_)) {
    char directory[kPathCapacity] = {};
    const uint32_t length =
        platform::Current().ReadProfileString(kIniSection, kIniKey, "", directory, kPathCapacity, iniPath_);
    // A value longer than the buffer is cut to its size, which may leave the first half of a character.
    if (length < kPathCapacity && text::EndsInHalfCharacter(directory, length)) directory[length - 1] = '\0';
    recording_.SetTargetDirectory(directory);
  } else {
    iniPath_[0] = '\0';
  }
}

WaveWriter::~WaveWriter() {
  // The host should have closed and shut down first; if it did not, the run ends the way Close(1) ends it,
  // so the file is finalised and the thread no longer reads this object. Destroyed by the writer's own
  // thread, the run is over already: its thread is returning, and its handle goes with the member.
  if (!recording_.OnWriterThread()) StopRun(1);

  if (iniPath_[0] != '\0') {
    char directory[kPathCapacity];
    CopyTargetDirectory(directory);
    platform::Platform& system = platform::Current();
    // The object is going and shows nothing more: the line says why the next one may ask for the folder.
    if (!system.WriteProfileString(kIniSection, kIniKey, directory, iniPath_)) {
      WriteFailureLine(SystemFailure(FileStep::kWrite, iniPath_, system.LastError()));
    }
  }
  // The queue's storage and the information block go with their members, once no call can reach them.
  DetachPageFolder(folder_);
  // A call that came in while the object was going has been refused; it leaves before the memory does.
  platform::LockGuard guard(callLock_);
  while (calls_ != 0) changed_.Wait(callLock_);
}

WaveWriter::HostCall::HostCall(WaveWriter& writer) : writer_(writer) {
  platform::LockGuard guard(writer_.callLock_);
  writer_.EnterCallLocked(nullptr);
  going_ = writer_.destroyAsked_;
  reentry_ = writer_.InDialogLocked(platform::Current().CurrentThreadId());
}

WaveWriter::HostCall::~HostCall() { writer_.LeaveCall(nullptr); }

WaveWriter::DialogScope::DialogScope(WaveWriter& writer) : writer_(writer) {
  platform::LockGuard guard(writer_.callLock_);
  writer_.LinkDialogLocked(&mark_);
}

WaveWriter::DialogScope::~DialogScope() {
  platform::LockGuard guard(writer_.callLock_);
  writer_.UnlinkDialogLocked(&mark_);
}

void WaveWriter::EnterCallLocked(DialogMark* dialog) {
  ++calls_;
  if (dialog != nullptr) LinkDialogLocked(dialog);
}

void WaveWriter::LinkDialogLocked(DialogMark* dialog) {
  dialog->thread = platform::Current().CurrentThreadId();
  dialog->next = dialogs_;
  dialogs_ = dialog;
}

bool WaveWriter::InDialogLocked(uint32_t thread) const {
  for (const DialogMark* mark = dialogs_; mark != nullptr; mark = mark->next) {
    if (mark->thread == thread) return true;
  }
  return false;
}

void WaveWriter::UnlinkDialogLocked(DialogMark* dialog) {
  for (DialogMark** link = &dialogs_; *link != nullptr; link = &(*link)->next) {
    if (*link == dialog) {
      *link = dialog->next;
      return;
    }
  }
}

void WaveWriter::LeaveCall(DialogMark* dialog) {
  uint32_t flags = 0;
  {
    platform::LockGuard guard(callLock_);
    if (dialog != nullptr) UnlinkDialogLocked(dialog);
    --calls_;
    if (calls_ != 0 || !destroyAsked_) return;
    // A destruction under way waits for the last call out.
    if (destroying_) {
      changed_.NotifyAll();
      return;
    }
    // The writer's thread cannot wait for itself: it destroys the object at its end.
    if (recording_.OnWriterThread()) return;
    destroying_ = true;
    flags = destroyFlags_;
  }
  Destroy(flags);
}

void WaveWriter::AskDestruction(uint32_t flags) {
  {
    platform::LockGuard guard(callLock_);
    if (destroyAsked_) return;
    destroyAsked_ = true;
    destroyFlags_ = flags;
    const bool later = calls_ != 0 || recording_.OnWriterThread();
    if (later) {
      // Whoever does it later must not wait for a run that nothing ends: it ends now (a start under way
      // starts nothing more).
      EndRunFromAnyThreadLocked();
      return;
    }
    destroying_ = true;
  }
  Destroy(flags);
}

void* WaveWriter::DeletingDestructor(uint32_t flags) {
  void* const self = this;
  AskDestruction(flags);
  return self;
}

void WaveWriter::Destroy(uint32_t flags) {
  void* const self = this;
  this->~WaveWriter();
  if ((flags & 1u) != 0) ::operator delete(self);
}

bool WriterFolder::EnterCall(DialogMark* dialog) {
  platform::LockGuard guard(writer_.callLock_);
  if (writer_.destroyAsked_) return false;
  writer_.EnterCallLocked(dialog);
  return true;
}

void WriterFolder::LeaveCall(DialogMark* dialog) { writer_.LeaveCall(dialog); }

bool WriterEnd::ClaimDestructionAtWriterEnd() {
  platform::LockGuard guard(writer_.callLock_);
  if (!writer_.destroyAsked_ || writer_.destroying_ || writer_.calls_ != 0) return false;
  writer_.destroying_ = true;
  return true;
}

void WriterEnd::DestroyFromWriter() {
  uint32_t flags = 0;
  {
    platform::LockGuard guard(writer_.callLock_);
    flags = writer_.destroyFlags_;
  }
  writer_.Destroy(flags);
}

int32_t WaveWriter::Release() {
  // A host may call this slot with a null object; `this` is read through a volatile copy so the check is
  // not optimised away on the assumption that it cannot be null.
  WaveWriter* volatile self = this;
  if (self == nullptr) return OUTPUT_OK;
  AskDestruction(1);
  return OUTPUT_OK;
}

int32_t WaveWriter::Initialize(void* owner, DataSource* dataSource) {
  HostCall call(*this);
  if (call.Refused()) return OUTPUT_FAILED;
  // From inside the host's callbacks the run cannot be ended and waited for on its own thread, and its
  // source and queue must not change under it: refused, nothing changed.
  if (recording_.OnWriterThread()) return OUTPUT_FAILED;
  bool opened = false;
  for (;;) {
    // A run still held would keep reading the source and the queue while they change under it, and its
    // handle would be lost: it ends first, as Close(1) ends it (and a start under way starts nothing).
    StopRun(1);
    platform::LockGuard guard(callLock_);
    // Another thread's Open may have started a run meanwhile: it is ended too. A start already stopped
    // starts nothing more, and its Open leaves the queue alone, even from inside its dialog.
    if (phase_ == Phase::kRunning || (phase_ == Phase::kStarting && !startCancelled_)) continue;
    // A run's end closes its file whatever became of its header, so nothing is left open here; were it
    // otherwise, a forgotten handle would leak, and the next run could open no file while it is held.
    recording_.File().Abandon();
    folder_.SetOwnerWindow(owner);
    start_.source = dataSource;
    writerThreadId_ = 0;
    recording_.ClearStreams();
    ++queueEpoch_;
    opened = information_.Open();
    break;
  }
  if (!opened) {
    DialogScope dialog(*this);
    platform::Current().ShowMessageBox(owner, kInitializeErrorText, kInitializeErrorCaption,
                                       platform::kMbOk | platform::kMbIconError | platform::kMbSetForeground);
    return OUTPUT_FAILED;
  }
  return OUTPUT_OK;
}

int32_t WaveWriter::Shutdown() {
  HostCall call(*this);
  if (call.Refused()) return OUTPUT_FAILED;
  platform::LockGuard guard(callLock_);
  information_.Close();
  return OUTPUT_OK;
}

int32_t WaveWriter::GetInfo(PluginInfo* out) {
  if (out == nullptr) return OUTPUT_FAILED;
  out->name = kPluginName;
  out->copyright = kPluginCopyright;
  out->id = kPluginGuid;
  out->trailer = 1;
  return OUTPUT_OK;
}

int32_t WaveWriter::GetConfigPage(ConfigRequest* request) {
  HostCall call(*this);
  if (call.Going() || request == nullptr) return OUTPUT_FAILED;
  return BuildConfigPage(folder_, request);
}

int32_t WaveWriter::NoOperation() {
  HostCall call(*this);
  return call.Going() ? OUTPUT_FAILED : OUTPUT_OK;
}

int32_t WaveWriter::GetPosition(uint32_t* milliseconds) {
  HostCall call(*this);
  if (call.Going() || milliseconds == nullptr) return OUTPUT_FAILED;
  return recording_.File().GetPosition(milliseconds);
}

int32_t WaveWriter::GetBytesWritten(uint32_t* bytes) {
  HostCall call(*this);
  if (call.Going() || bytes == nullptr) return OUTPUT_FAILED;
  return recording_.File().GetBytesWritten(bytes);
}

int32_t WaveWriter::AcceptValue(uint32_t /*value*/) {
  HostCall call(*this);
  return call.Going() ? OUTPUT_FAILED : OUTPUT_OK;
}

int32_t WaveWriter::QueryValue(int32_t* out) {
  HostCall call(*this);
  if (call.Going() || out == nullptr) return OUTPUT_FAILED;
  *out = 0;
  return OUTPUT_OK;
}

int32_t WaveWriter::IsActive(int32_t* out) {
  HostCall call(*this);
  if (call.Going() || out == nullptr) return OUTPUT_FAILED;
  platform::LockGuard guard(callLock_);
  *out = writerThread_.IsSet() ? 1 : 0;
  return OUTPUT_OK;
}

void WaveWriter::CopyTargetDirectory(char (&out)[kPathCapacity]) const { recording_.CopyTargetDirectory(out); }

void WaveWriter::SetTargetDirectory(const char* directory) { recording_.SetTargetDirectory(directory); }

}  // namespace ww
