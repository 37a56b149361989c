// A platform that hands every call to another one, by default the build's real backend. Test platforms
// derive from it and override only the calls they record, fault or answer themselves, so whatever they do
// not touch behaves exactly as on the real system.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace ww::test {

// A message box as the code under test asked for it, as the test platforms record it.
struct MessageBoxCall {
  void* owner = nullptr;
  std::string text;
  std::string caption;
  uint32_t type = 0;
};

// Failures the test platforms make up, numbered where Windows leaves codes to applications (bit 29 set), so
// that they never meet a code of the real system on any build. Each fallible call has a code of its own for
// when a fault rule fails it (InjectedCode in support/fault_rules.h); the first of them are these.
inline constexpr uint32_t kInjectedCreateRefused = 0x20000001;
inline constexpr uint32_t kInjectedDiskFull = 0x20000002;
inline constexpr uint32_t kInjectedWriteFailed = 0x20000003;
inline constexpr uint32_t kInjectedSeekFailed = 0x20000004;
inline constexpr uint32_t kInjectedSizeFailed = 0x20000005;
// The text of one of those codes or of a call's, or nullptr for any other code.
const char* InjectedErrorText(uint32_t code);
// Puts `from` into `text` as DescribeError does: cut to capacity - 1 characters, terminated; returns its length.
uint32_t CopyErrorText(const char* from, char* text, uint32_t capacity);

class ForwardingPlatform : public platform::Platform {
 public:
  explicit ForwardingPlatform(platform::Platform& target = platform::Backend());
  ForwardingPlatform(const ForwardingPlatform&) = delete;
  ForwardingPlatform& operator=(const ForwardingPlatform&) = delete;

  uint32_t GetCurrentDirectory(char* buffer, uint32_t capacity) override;
  bool IsLeadByte(uint8_t byte) override;
  uint32_t ReadProfileString(const char* section, const char* key, const char* fallback, char* out,
                             uint32_t capacity, const char* file) override;
  bool WriteProfileString(const char* section, const char* key, const char* value, const char* file) override;
  int32_t ShowMessageBox(platform::WindowHandle owner, const char* text, const char* caption,
                         uint32_t type) override;
  bool BrowseForFolder(platform::WindowHandle owner, const char* title, char* path, uint32_t capacity) override;
  platform::Handle CreateFileForWriting(const char* path) override;
  bool WriteFile(platform::Handle file, const void* data, uint32_t byteCount, uint32_t* written) override;
  bool SeekToStart(platform::Handle file) override;
  bool SeekToEnd(platform::Handle file) override;
  bool GetFileSize(platform::Handle file, uint32_t* size) override;
  bool TruncateFile(platform::Handle file, uint32_t length) override;
  bool CloseFile(platform::Handle file) override;
  bool RemoveFile(const char* path) override;
  platform::Handle AllocateMovable(uint32_t byteCount) override;
  void* LockMovable(platform::Handle block) override;
  int32_t UnlockMovable(platform::Handle block) override;
  void FreeMovable(platform::Handle block) override;
  void* AllocateFixed(uint32_t byteCount) override;
  void FreeFixed(void* block) override;
  bool StartThread(platform::ThreadRoutine routine, void* argument, uint32_t stackSize, platform::Handle* thread,
                   uint32_t* threadId) override;
  platform::WaitResult WaitForThread(platform::Handle thread, uint32_t milliseconds) override;
  void CloseThread(platform::Handle thread) override;
  bool PostThreadMessage(uint32_t threadId, uint32_t message, uintptr_t wParam, intptr_t lParam) override;
  bool PeekThreadMessage(platform::ThreadMessage* message) override;
  uint32_t CurrentThreadId() override;
  void Sleep(uint32_t milliseconds) override;
  uint32_t TickCount() override;
  platform::Handle CreateNamedMapping(const char* name, uint32_t byteCount) override;
  void* MapView(platform::Handle mapping) override;
  void UnmapView(void* view) override;
  void CloseMapping(platform::Handle mapping) override;
  platform::Handle CreateNamedEvent(const char* name) override;
  void CloseEvent(platform::Handle event) override;
  // A failure made up with FailWith() wins until the system has one of its own; its codes are described here.
  uint32_t LastError() override;
  uint32_t DescribeError(uint32_t code, char* text, uint32_t capacity) override;
  void WriteDebugLine(const char* line) override;

 protected:
  // Where the calls go: what a derived platform uses to reach the system without recording the call itself.
  platform::Platform& Target() { return target_; }
  // For a failure a derived platform makes up: the calling thread's LastError() reports `code` (one of the
  // kInjected codes), as the system reports its own. Returns false, to end a failing call with.
  bool FailWith(uint32_t code);

 private:
  platform::Platform& target_;
};

// Answers a GetCurrentDirectory call with `directory` as the system would: its length when it fits with its
// terminator, otherwise the size needed (terminator included) and `buffer` untouched.
uint32_t ReportDirectory(const std::string& directory, char* buffer, uint32_t capacity);

}  // namespace ww::test
