#include "support/forwarding_platform.h"

#include <algorithm>
#include <cstring>

#include "support/fault_rules.h"

namespace ww::test {
namespace {

// The made-up failure of this thread, and the system's own error when it was made: once the system's error
// has moved on, the system had a newer failure, and that one is the last.
struct InjectedFailure {
  uint32_t code = 0;
  uint32_t systemErrorThen = 0;
};
thread_local InjectedFailure injected;

}  // namespace

const char* InjectedErrorText(uint32_t code) {
  return code == kInjectedDiskFull ? "Injected fault: the disk is full" : InjectedCallText(code);
}

ForwardingPlatform::ForwardingPlatform(platform::Platform& target) : target_(target) {}

uint32_t ForwardingPlatform::GetCurrentDirectory(char* buffer, uint32_t capacity) {
  return target_.GetCurrentDirectory(buffer, capacity);
}
bool ForwardingPlatform::IsLeadByte(uint8_t byte) { return target_.IsLeadByte(byte); }

uint32_t ForwardingPlatform::ReadProfileString(const char* section, const char* key, const char* fallback,
                                               char* out, uint32_t capacity, const char* file) {
  return target_.ReadProfileString(section, key, fallback, out, capacity, file);
}
bool ForwardingPlatform::WriteProfileString(const char* section, const char* key, const char* value,
                                            const char* file) {
  return target_.WriteProfileString(section, key, value, file);
}
int32_t ForwardingPlatform::ShowMessageBox(platform::WindowHandle owner, const char* text, const char* caption,
                                           uint32_t type) {
  return target_.ShowMessageBox(owner, text, caption, type);
}
bool ForwardingPlatform::BrowseForFolder(platform::WindowHandle owner, const char* title, char* path,
                                         uint32_t capacity) {
  return target_.BrowseForFolder(owner, title, path, capacity);
}

platform::Handle ForwardingPlatform::CreateFileForWriting(const char* path) {
  return target_.CreateFileForWriting(path);
}
bool ForwardingPlatform::WriteFile(platform::Handle file, const void* data, uint32_t byteCount, uint32_t* written) {
  return target_.WriteFile(file, data, byteCount, written);
}
bool ForwardingPlatform::SeekToStart(platform::Handle file) { return target_.SeekToStart(file); }
bool ForwardingPlatform::SeekToEnd(platform::Handle file) { return target_.SeekToEnd(file); }
bool ForwardingPlatform::GetFileSize(platform::Handle file, uint32_t* size) { return target_.GetFileSize(file, size); }
bool ForwardingPlatform::CloseFile(platform::Handle file) { return target_.CloseFile(file); }
bool ForwardingPlatform::TruncateFile(platform::Handle file, uint32_t length) {
  return target_.TruncateFile(file, length);
}
bool ForwardingPlatform::RemoveFile(const char* path) { return target_.RemoveFile(path); }

platform::Handle ForwardingPlatform::AllocateMovable(uint32_t byteCount) { return target_.AllocateMovable(byteCount); }
void* ForwardingPlatform::LockMovable(platform::Handle block) { return target_.LockMovable(block); }
int32_t ForwardingPlatform::UnlockMovable(platform::Handle block) { return target_.UnlockMovable(block); }
void ForwardingPlatform::FreeMovable(platform::Handle block) { target_.FreeMovable(block); }
void* ForwardingPlatform::AllocateFixed(uint32_t byteCount) { return target_.AllocateFixed(byteCount); }
void ForwardingPlatform::FreeFixed(void* block) { target_.FreeFixed(block); }

bool ForwardingPlatform::StartThread(platform::ThreadRoutine routine, void* argument, uint32_t stackSize,
                                     platform::Handle* thread, uint32_t* threadId) {
  return target_.StartThread(routine, argument, stackSize, thread, threadId);
}
platform::WaitResult ForwardingPlatform::WaitForThread(platform::Handle thread, uint32_t milliseconds) {
  return target_.WaitForThread(thread, milliseconds);
}
void ForwardingPlatform::CloseThread(platform::Handle thread) { target_.CloseThread(thread); }
bool ForwardingPlatform::PostThreadMessage(uint32_t threadId, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  return target_.PostThreadMessage(threadId, message, wParam, lParam);
}
bool ForwardingPlatform::PeekThreadMessage(platform::ThreadMessage* message) {
  return target_.PeekThreadMessage(message);
}
uint32_t ForwardingPlatform::CurrentThreadId() { return target_.CurrentThreadId(); }
void ForwardingPlatform::Sleep(uint32_t milliseconds) { target_.Sleep(milliseconds); }
uint32_t ForwardingPlatform::TickCount() { return target_.TickCount(); }

platform::Handle ForwardingPlatform::CreateNamedMapping(const char* name, uint32_t byteCount) {
  return target_.CreateNamedMapping(name, byteCount);
}
void* ForwardingPlatform::MapView(platform::Handle mapping) { return target_.MapView(mapping); }
void ForwardingPlatform::UnmapView(void* view) { target_.UnmapView(view); }
void ForwardingPlatform::CloseMapping(platform::Handle mapping) { target_.CloseMapping(mapping); }
platform::Handle ForwardingPlatform::CreateNamedEvent(const char* name) { return target_.CreateNamedEvent(name); }
void ForwardingPlatform::CloseEvent(platform::Handle event) { target_.CloseEvent(event); }

uint32_t ReportDirectory(const std::string& directory, char* buffer, uint32_t capacity) {
  const uint32_t length = static_cast<uint32_t>(directory.size());
  if (length + 1 > capacity) return length + 1;
  std::memcpy(buffer, directory.c_str(), length + 1);
  return length;
}

uint32_t CopyErrorText(const char* from, char* text, uint32_t capacity) {
  if (text == nullptr || capacity == 0) return 0;
  const size_t length = std::min<size_t>(std::strlen(from), capacity - 1);
  std::memcpy(text, from, length);
  text[length] = '\0';
  return static_cast<uint32_t>(length);
}

uint32_t ForwardingPlatform::LastError() {
  const uint32_t system = target_.LastError();
  return injected.code != 0 && system == injected.systemErrorThen ? injected.code : system;
}

uint32_t ForwardingPlatform::DescribeError(uint32_t code, char* text, uint32_t capacity) {
  const char* made = InjectedErrorText(code);
  return made != nullptr ? CopyErrorText(made, text, capacity) : target_.DescribeError(code, text, capacity);
}

void ForwardingPlatform::WriteDebugLine(const char* line) { target_.WriteDebugLine(line); }

bool ForwardingPlatform::FailWith(uint32_t code) {
  injected = InjectedFailure{code, target_.LastError()};
  return false;
}

}  // namespace ww::test
