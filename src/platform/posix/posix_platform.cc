// The POSIX stand-in for the Win32 backend: each operation keeps the contract of the Win32 call it stands
// for (see platform.h); the pieces live in the files of this folder, and this class only routes to them.
#include <cerrno>
#include <cstring>

#include "platform/platform.h"
#include "platform/posix/code_page.h"
#include "platform/posix/diagnostics.h"
#include "platform/posix/movable_blocks.h"
#include "platform/posix/native_path.h"
#include "platform/posix/posix_files.h"
#include "platform/posix/profile_strings.h"
#include "platform/posix/shared_objects.h"
#include "platform/posix/short_of_memory.h"
#include "platform/posix/threads.h"
#include "platform/posix/ui_hook.h"

namespace ww::platform {
namespace {

// The result of a call of this folder's pieces, which report a failure through errno as the system does. A
// failure with no code (none of them should make one) still says that it failed.
CallResult ResultOf(bool ok) {
  if (ok) return CallResult::Done();
  const int code = errno;
  return CallResult::Failed(code != 0 ? static_cast<uint32_t>(code) : EIO);
}

class PosixPlatform final : public Platform {
 public:
  // The result has two meanings: with "\tmp" as the directory, capacity 5 copies it and returns 4,
  // while capacity 4 leaves the buffer alone and returns 5, the room needed with the terminator. 0
  // is a failure.
  uint32_t GetCurrentDirectory(char* buffer, uint32_t capacity) override {
    return posix::CurrentDirectory(buffer, capacity);
  }

  bool IsLeadByte(uint8_t byte) override { return posix::IsLeadByte(byte); }

  uint32_t ReadProfileString(const char* section, const char* key, const char* fallback, char* out,
                             uint32_t capacity, const char* file) override {
    return posix::ReadProfileString(section, key, fallback, out, capacity, file);
  }
  bool WriteProfileString(const char* section, const char* key, const char* value, const char* file) override {
    return posix::WriteProfileString(section, key, value, file);
  }

  int32_t ShowMessageBox(WindowHandle owner, const char* text, const char* caption, uint32_t type) override {
    // Anything but OK or Cancel becomes 0, even for a box with only OK, so this test has to come
    // before the one that turns Cancel into OK.
    const int32_t answer = posix::AskMessageBox(owner, text, caption, type);
    // The mask keeps only the low four bits, which choose the buttons; a flag such as 0x10 does
    // not affect the comparison.
    if (answer != kIdOk && answer != kIdCancel) return 0;
    // A box whose only button is OK cannot answer anything else, however it was closed.
    if ((type & 0xF) == kMbOk) return kIdOk;
    return answer;
  }

  bool BrowseForFolder(WindowHandle owner, const char* title, char* path, uint32_t capacity) override {
    // The hook gets room for any path, whatever the caller's own buffer holds: a path that does not fit the
    // caller is refused here, as the Win32 backend refuses it, rather than cut by the hook.
    char answer[posix::kPathRoom] = {};
    if (posix::AskForFolder(owner, title, answer, sizeof answer) == 0) return false;
    // The search stops at the array's end, so an answer without a terminator is refused instead of
    // being read past.
    const void* end = std::memchr(answer, '\0', sizeof answer);
    if (end == nullptr || path == nullptr) return false;
    const size_t length = static_cast<const char*>(end) - answer;
    // The terminator counts: "\tmp" has length 4 and needs a capacity of 5. On each refusal the
    // caller's buffer stays as it was.
    if (length == 0 || length + 1 > capacity) return false;
    std::memcpy(path, answer, length + 1);
    return true;
  }

  CallResult CreateFileForWriting(const char* path, Handle* file) override {
    *file = posix::CreateFileForWriting(path);
    return ResultOf(*file != nullptr);
  }
  CallResult WriteFile(Handle file, const void* data, uint32_t byteCount, uint32_t* written) override {
    return ResultOf(posix::WriteFile(file, data, byteCount, written));
  }
  CallResult SeekToStart(Handle file) override { return ResultOf(posix::SeekToStart(file)); }
  CallResult SeekToEnd(Handle file) override { return ResultOf(posix::SeekToEnd(file)); }
  CallResult GetFileSize(Handle file, uint32_t* size) override { return ResultOf(posix::GetFileSize(file, size)); }
  CallResult TruncateFile(Handle file, uint32_t length) override {
    return ResultOf(posix::TruncateFile(file, length));
  }
  CallResult CloseFile(Handle file) override { return ResultOf(posix::CloseFile(file)); }
  CallResult RemoveFile(const char* path) override { return ResultOf(posix::RemoveFile(path)); }

  CallResult AllocateMovable(uint32_t byteCount, Handle* block) override {
    *block = posix::AllocateMovable(byteCount);
    return ResultOf(*block != nullptr);
  }
  CallResult LockMovable(Handle block, void** data) override {
    *data = posix::LockMovable(block);
    return ResultOf(*data != nullptr);
  }
  int32_t UnlockMovable(Handle block) override { return posix::UnlockMovable(block); }
  void FreeMovable(Handle block) override { posix::FreeMovable(block); }
  void* AllocateFixed(uint32_t byteCount) override { return posix::AllocateFixed(byteCount); }
  void FreeFixed(void* block) override { posix::FreeFixed(block); }

  bool StartThread(ThreadRoutine routine, void* argument, uint32_t stackSize, Handle* thread,
                   uint32_t* threadId) override {
    return posix::StartThread(routine, argument, stackSize, thread, threadId);
  }
  WaitResult WaitForThread(Handle thread, uint32_t milliseconds) override {
    return posix::WaitForThread(thread, milliseconds);
  }
  void CloseThread(Handle thread) override { posix::CloseThread(thread); }
  CallResult PostThreadMessage(uint32_t threadId, uint32_t message, uintptr_t wParam, intptr_t lParam) override {
    return ResultOf(posix::PostThreadMessage(threadId, message, wParam, lParam));
  }
  bool PeekThreadMessage(ThreadMessage* message) override { return posix::PeekThreadMessage(message); }
  uint32_t CurrentThreadId() override { return posix::CurrentThreadId(); }
  void Sleep(uint32_t milliseconds) override { posix::Sleep(milliseconds); }
  uint32_t TickCount() override { return posix::TickCount(); }

  // A name already in use in the same namespace yields the existing object with its contents,
  // grown if it is smaller than `byteCount`. Zero bytes are refused.
  Handle CreateNamedMapping(const char* name, uint32_t byteCount) override {
    return posix::CreateNamedMapping(posix::ObjectNamespace(), name, byteCount);
  }
  // Maps the object's whole current size, which may exceed what this handle asked for. The view
  // keeps the object alive, so the mapping handle may be closed first.
  void* MapView(Handle mapping) override { return posix::MapView(mapping); }
  void UnmapView(void* view) override { posix::UnmapView(view); }
  void CloseMapping(Handle mapping) override { posix::CloseMapping(mapping); }
  // Opening the same name again gives a new handle to the same event, so each successful call
  // needs its own CloseEvent.
  Handle CreateNamedEvent(const char* name) override {
    return posix::CreateNamedEvent(posix::ObjectNamespace(), name);
  }
  void CloseEvent(Handle event) override { posix::CloseEvent(event); }

  // This is errno, which belongs to the calling thread: ask on the thread that failed, before
  // another call can replace it. WriteDebugLine preserves it, so logging in between is harmless.
  uint32_t LastError() override { return posix::LastError(); }
  uint32_t DescribeError(uint32_t code, char* text, uint32_t capacity) override {
    return posix::DescribeError(code, text, capacity);
  }
  void WriteDebugLine(const char* line) override { posix::WriteDebugLine(line); }
};

}  // namespace

Platform& Backend() {
  return posix::Immortal<PosixPlatform>();
}

}  // namespace ww::platform
