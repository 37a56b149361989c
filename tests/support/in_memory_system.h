// The in-memory parts a FakePlatform puts in place of the real system when a test asks for them: a disk of
// named files (no sharing: an open file cannot be created again), movable blocks that know whether they
// are locked, threads with their own message queues, and named mappings and events that count their open
// handles. It touches nothing of the real system, so a fault injected above it shows in the same way on
// every build. Dialogs, faults, the clock, the code page and the debug output are the FakePlatform's.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace ww::test {

class InMemorySystem : public platform::Platform {
 public:
  InMemorySystem();
  ~InMemorySystem() override;
  InMemorySystem(const InMemorySystem&) = delete;
  InMemorySystem& operator=(const InMemorySystem&) = delete;

  // Waits for every thread it started (tests stop their threads): one still running would outlive the state
  // it uses.
  void JoinThreads();
  // Runs on a thread this system started as each of its sleeps begins (set before that thread starts).
  std::function<void()> onThreadSleep;

  // --- what the code under test did ---
  bool HasFile(const std::string& path) const;
  std::vector<uint8_t> FileBytes(const std::string& path) const;
  // Every path on the disk, sorted.
  std::vector<std::string> Files() const;
  // The sleeps of the threads this system started, in milliseconds, in order.
  std::vector<uint32_t> ThreadSleeps() const;
  // Looks into their message queues by the threads this system started.
  int PeekCalls() const;
  // Thread messages posted and not yet taken, over every thread.
  size_t MessagesWaiting() const;
  int LiveMovableBlocks() const;
  int LockedMovableBlocks() const;
  // A movable block's bytes, and whether the handle is a live block.
  std::vector<uint8_t> MovableBytes(platform::Handle block) const;
  bool IsLiveMovable(platform::Handle block) const;
  bool MappingExists(const std::string& name) const;
  // The shared bytes behind a named mapping (as another process would see them); null when none exists.
  uint8_t* MappingBytes(const std::string& name);
  // Creates a mapping as a host that runs before the plug-in would, and keeps it open.
  void CreateMappingAsHost(const std::string& name, uint32_t byteCount);

  // --- Platform ---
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
  bool CloseFile(platform::Handle file) override;
  bool TruncateFile(platform::Handle file, uint32_t length) override;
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
  uint32_t LastError() override;
  uint32_t DescribeError(uint32_t code, char* text, uint32_t capacity) override;
  void WriteDebugLine(const char* line) override;

  struct OpenFile;
  struct Block;
  struct Thread;
  struct Mapping;
  struct MappingHandle;
  struct EventHandle;

 private:
  mutable std::mutex mutex_;
  std::condition_variable threadEnded_;
  std::map<std::string, std::vector<uint8_t>> disk_;
  std::vector<std::unique_ptr<OpenFile>> files_;
  std::vector<uint32_t> threadSleeps_;
  int peekCalls_ = 0;
  std::vector<std::unique_ptr<Block>> blocks_;
  std::vector<std::unique_ptr<Block>> freedBlocks_;
  std::vector<std::shared_ptr<Thread>> threads_;
  uint32_t lastThreadId_ = 1000;
  std::map<std::string, std::shared_ptr<Mapping>> mappings_;
  std::vector<std::unique_ptr<MappingHandle>> mappingHandles_;
  std::vector<std::pair<void*, std::shared_ptr<Mapping>>> views_;
  std::vector<std::unique_ptr<EventHandle>> events_;
  std::vector<std::unique_ptr<MappingHandle>> hostMappings_;
};

}  // namespace ww::test
