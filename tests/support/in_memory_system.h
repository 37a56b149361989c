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
#include "support/platform_calls.h"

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
#define WW_IN_MEMORY_DECLARE(way, Result, Name, parameters, ...) Result Name parameters override;
  WW_PLATFORM_CALLS(WW_IN_MEMORY_DECLARE, WW_IN_MEMORY_DECLARE)
#undef WW_IN_MEMORY_DECLARE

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
