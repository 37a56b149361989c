#include "platform/posix/threads.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include <pthread.h>
#include <time.h>
#include <unistd.h>

namespace ww::platform::posix {
namespace {

// A Windows caller's stack size is a hint for a stack that grows on demand (the writer asks for 4 KiB); a
// pthread stack does not grow, and the sanitizers need far more than that, so it is never less than the
// system's default.
constexpr size_t kMinimumStack = size_t{1} << 20;
// Windows refuses posts to a queue that already holds this many (its default quota); a thread that never
// looks at its messages cannot make a poster grow this process without bound.
constexpr size_t kQueueLimit = 10000;

// One per thread that has an id: started here, or any other thread once it asks for its id or its queue.
// As on Windows, a thread has an id from the start but a message queue only once it looks at its messages
// (threads started here have one from the start), and posting to a thread without a queue fails.
struct ThreadRecord {
  uint32_t id = 0;
  bool hasQueue = false;               // guarded by Registry::lock
  std::deque<ThreadMessage> messages;  // guarded by Registry::lock
  // Mirrors hasQueue and messages.size() for the owner's look without the lock: the writer looks once per
  // turn, thousands of times a second, and nearly always finds nothing. Written only under Registry::lock.
  std::atomic<bool> queueSeen{false};
  std::atomic<size_t> pending{0};
  bool ended = false;                  // guarded by Registry::lock
  std::condition_variable endedChanged;
};

// What a thread handle points to. The record is shared with the running thread, so closing the handle
// early leaves the thread its own bookkeeping.
struct ThreadHandle {
  std::shared_ptr<ThreadRecord> record;
  pthread_t native;
};

struct Registry {
  std::mutex lock;
  std::unordered_map<uint32_t, std::shared_ptr<ThreadRecord>> live;  // threads that can receive messages
  std::unordered_set<ThreadHandle*> handles;                         // open handles, to refuse bad ones
  uint32_t lastId = 0;
};

// Never destroyed: threads that end during the process's exit still find it.
Registry& TheRegistry() {
  static Registry* registry = new Registry;
  return *registry;
}

std::shared_ptr<ThreadRecord> NewRecord(Registry& registry, bool withQueue) {
  auto record = std::make_shared<ThreadRecord>();
  std::lock_guard<std::mutex> hold(registry.lock);
  record->hasQueue = withQueue;
  do {
    ++registry.lastId;
  } while (registry.lastId == 0 || registry.live.count(registry.lastId) != 0);
  record->id = registry.lastId;
  registry.live.emplace(record->id, record);
  return record;
}

void Unregister(Registry& registry, ThreadRecord& record) {
  std::lock_guard<std::mutex> hold(registry.lock);
  registry.live.erase(record.id);
  record.ended = true;
  record.endedChanged.notify_all();
}

// The calling thread's record. A thread that was not started here gets one on first use and gives it
// up when it ends.
struct SelfHolder {
  std::shared_ptr<ThreadRecord> record;
  bool adopted = false;
  ~SelfHolder() {
    if (record && adopted) Unregister(TheRegistry(), *record);
  }
};
thread_local SelfHolder self;

ThreadRecord& Self() {
  if (!self.record) {
    self.record = NewRecord(TheRegistry(), /*withQueue=*/false);
    self.adopted = true;
  }
  return *self.record;
}

struct StartBlock {
  ThreadRoutine routine;
  void* argument;
  std::shared_ptr<ThreadRecord> record;
};

void* RunThread(void* raw) {
  std::unique_ptr<StartBlock> start(static_cast<StartBlock*>(raw));
  self.record = start->record;
  self.adopted = false;
  start->routine(start->argument);
  // From here on posts fail and waiters see the end; the thread's exit code is not kept.
  Unregister(TheRegistry(), *start->record);
  self.record.reset();
  return nullptr;
}

ThreadHandle* CheckedHandle(Registry& registry, Handle thread) {
  auto* handle = static_cast<ThreadHandle*>(thread);
  return registry.handles.count(handle) != 0 ? handle : nullptr;
}

}  // namespace

bool StartThread(ThreadRoutine routine, void* argument, uint32_t stackSize, Handle* thread, uint32_t* threadId) {
  if (routine == nullptr || thread == nullptr || threadId == nullptr) return false;
  Registry& registry = TheRegistry();
  // The queue exists before the thread runs, so a message posted right after this returns is kept.
  std::shared_ptr<ThreadRecord> record = NewRecord(registry, /*withQueue=*/true);
  auto* start = new (std::nothrow) StartBlock{routine, argument, record};
  if (start == nullptr) {
    Unregister(registry, *record);
    return false;
  }

  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  size_t systemDefault = 0;
  if (pthread_attr_getstacksize(&attributes, &systemDefault) != 0) systemDefault = 0;
  const long page = ::sysconf(_SC_PAGESIZE) > 0 ? ::sysconf(_SC_PAGESIZE) : 4096;
  size_t stack = std::max<size_t>({stackSize, kMinimumStack, systemDefault});
  stack = (stack + page - 1) / page * page;
  pthread_attr_setstacksize(&attributes, stack);
  pthread_t native;
  const int failed = pthread_create(&native, &attributes, RunThread, start);
  pthread_attr_destroy(&attributes);
  if (failed != 0) {
    delete start;
    Unregister(registry, *record);
    return false;
  }

  auto* handle = new ThreadHandle{record, native};
  {
    std::lock_guard<std::mutex> hold(registry.lock);
    registry.handles.insert(handle);
  }
  *thread = handle;
  *threadId = record->id;
  return true;
}

WaitResult WaitForThread(Handle thread, uint32_t milliseconds) {
  Registry& registry = TheRegistry();
  std::unique_lock<std::mutex> hold(registry.lock);
  ThreadHandle* handle = CheckedHandle(registry, thread);
  if (handle == nullptr) return WaitResult::kFailed;
  // Keep the record alive across the wait, should another thread close the handle meanwhile.
  std::shared_ptr<ThreadRecord> record = handle->record;
  const auto ended = [&record] { return record->ended; };
  if (milliseconds == 0xFFFFFFFFu) {
    record->endedChanged.wait(hold, ended);
  } else {
    record->endedChanged.wait_for(hold, std::chrono::milliseconds(milliseconds), ended);
  }
  return record->ended ? WaitResult::kEnded : WaitResult::kTimedOut;
}

void CloseThread(Handle thread) {
  Registry& registry = TheRegistry();
  ThreadHandle* handle = nullptr;
  bool ended = false;
  {
    std::lock_guard<std::mutex> hold(registry.lock);
    handle = CheckedHandle(registry, thread);
    if (handle == nullptr) return;
    registry.handles.erase(handle);
    ended = handle->record->ended;
  }
  // A thread that has returned from its routine only has its last few instructions left: join it, so it
  // leaves nothing behind. One still running goes on by itself and cleans up after itself.
  if (ended) {
    pthread_join(handle->native, nullptr);
  } else {
    pthread_detach(handle->native);
  }
  delete handle;
}

bool PostThreadMessage(uint32_t threadId, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> hold(registry.lock);
  const auto found = registry.live.find(threadId);
  if (found == registry.live.end() || !found->second->hasQueue) return false;
  if (found->second->messages.size() >= kQueueLimit) return false;
  found->second->messages.push_back(ThreadMessage{message, wParam, lParam});
  found->second->pending.store(found->second->messages.size(), std::memory_order_release);
  return true;
}

bool PeekThreadMessage(ThreadMessage* message) {
  ThreadRecord& record = Self();
  if (record.queueSeen.load(std::memory_order_acquire) && record.pending.load(std::memory_order_acquire) == 0) {
    return false;
  }
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> hold(registry.lock);
  record.hasQueue = true;
  record.queueSeen.store(true, std::memory_order_release);
  if (record.messages.empty()) return false;
  if (message != nullptr) *message = record.messages.front();
  record.messages.pop_front();
  record.pending.store(record.messages.size(), std::memory_order_release);
  return true;
}

uint32_t CurrentThreadId() { return Self().id; }

void Sleep(uint32_t milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

uint32_t TickCount() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  // Cut to 32 bits on purpose: the count wraps as the Windows one does.
  return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000u +
                               static_cast<uint64_t>(now.tv_nsec) / 1000000u);
}

}  // namespace ww::platform::posix
