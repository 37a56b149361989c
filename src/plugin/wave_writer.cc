// The output object: its construction and destruction with the one setting, and the operations that are
// neither stream control nor the settings page.
#include "plugin/wave_writer.h"

#include <cstring>
#include <new>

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
  // The host should have closed and shut down first; if it did not, end the run the way Close(1) does so
  // the file is finalised and the thread no longer reads this object.
  if (writerThread_.IsSet()) CloseRun(1);
  information_.Close();

  if (iniPath_[0] != '\0') {
    char directory[kPathCapacity];
    CopyTargetDirectory(directory);
    platform::Current().WriteProfileString(kIniSection, kIniKey, directory, iniPath_);
  }
  // The queue's storage goes with the member itself.
  DetachPageFolder(folder_);
}

void* WaveWriter::DeletingDestructor(uint32_t flags) {
  // Asked for from inside a dialog of one of our own calls: that call still runs on this object.
  if (InsideHostCall()) {
    destroyAsked_ = true;
    destroyFlags_ |= flags;
    return this;
  }
  void* const self = this;
  Destroy(flags);
  return self;
}

void WaveWriter::Destroy(uint32_t flags) {
  void* const self = this;
  this->~WaveWriter();
  if ((flags & 1u) != 0) ::operator delete(self);
}

WaveWriter::HostCall::~HostCall() { writer_.LeaveHostCall(); }

void WaveWriter::LeaveHostCall() {
  if (--hostCalls_ == 0 && destroyAsked_) Destroy(destroyFlags_);
}

bool WriterFolder::EnterDialog() {
  if (writer_.destroyAsked_) return false;
  ++writer_.hostCalls_;
  return true;
}

void WriterFolder::LeaveDialog() { writer_.LeaveHostCall(); }

int32_t WaveWriter::Release() {
  // A host may call this slot with a null object; `this` is read through a volatile copy so the check is
  // not optimised away on the assumption that it cannot be null.
  WaveWriter* volatile self = this;
  if (self == nullptr) return OUTPUT_OK;
  DeletingDestructor(1);
  return OUTPUT_OK;
}

int32_t WaveWriter::Initialize(void* owner, DataSource* dataSource) {
  if (InsideHostCall()) return OUTPUT_FAILED;
  HostCall call(*this);
  // A run still held would keep reading the source and the queue while they change under it, and its handle
  // would be lost: end it first, as Close(1) does.
  if (writerThread_.IsSet()) CloseRun(1);
  // A run's end closes its file whatever became of its header, so nothing is left open here; were it
  // otherwise, a forgotten handle would leak, and the next run could open no file while it is held.
  recording_.File().Abandon();

  folder_.SetOwnerWindow(owner);
  start_.source = dataSource;
  writerThreadId_ = 0;
  recording_.ClearStreams();

  if (!information_.Open()) {
    platform::Current().ShowMessageBox(owner, kInitializeErrorText, kInitializeErrorCaption,
                                       platform::kMbOk | platform::kMbIconError | platform::kMbSetForeground);
    return OUTPUT_FAILED;
  }
  return OUTPUT_OK;
}

int32_t WaveWriter::Shutdown() {
  if (InsideHostCall()) return OUTPUT_FAILED;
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
  if (request == nullptr) return OUTPUT_FAILED;
  return BuildConfigPage(folder_, request);
}

int32_t WaveWriter::NoOperation() { return OUTPUT_OK; }

int32_t WaveWriter::GetPosition(uint32_t* milliseconds) {
  if (milliseconds == nullptr) return OUTPUT_FAILED;
  return recording_.File().GetPosition(milliseconds);
}

int32_t WaveWriter::GetBytesWritten(uint32_t* bytes) {
  if (bytes == nullptr) return OUTPUT_FAILED;
  return recording_.File().GetBytesWritten(bytes);
}

int32_t WaveWriter::AcceptValue(uint32_t /*value*/) { return OUTPUT_OK; }

int32_t WaveWriter::QueryValue(int32_t* out) {
  if (out == nullptr) return OUTPUT_FAILED;
  *out = 0;
  return OUTPUT_OK;
}

int32_t WaveWriter::IsActive(int32_t* out) {
  if (out == nullptr) return OUTPUT_FAILED;
  *out = writerThread_.IsSet() ? 1 : 0;
  return OUTPUT_OK;
}

void WaveWriter::CopyTargetDirectory(char (&out)[kPathCapacity]) const { recording_.CopyTargetDirectory(out); }

void WaveWriter::SetTargetDirectory(const char* directory) { recording_.SetTargetDirectory(directory); }

}  // namespace ww
