#include "platform/posix/threads.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include "platform/posix/short_of_memory.h"

namespace ww::platform::posix {
namespace {

// A Windows caller's stack size is a hint for a stack that grows on demand (the writer asks for 4 KiB); a
// pthread stack does not grow, and the sanitizers need far more than that, so it is never less than the
// system's default.
constexpr size_t kMinimumStack = size_t{1} << 20;
// Windows refuses posts to a queue that already holds this many (its default quota); a thread that never
// looks at its messages cannot make a poster grow this process without bound.
constexpr size_t kQueueLimit = 10000;
// A queue's room at its first message; it doubles as it fills, up to the limit.
constexpr size_t kFirstQueueRoom = 16;

// One per thread that has an id: started here, or any other thread once it asks for its id or its queue.
// As on Windows, a thread has an id from the start but a message queue only once it looks at its messages
// (threads started here have one from the start), and posting to a thread without a queue fails.
//
// Records, handles and queues come from `new (std::nothrow)` and are kept in plain lists, and a thread finds
// its own record through a pthread key: no call here throws when memory runs out, it fails with ENOMEM.
// (Not a thread_local: in a library loaded at run time its storage is made on a thread's first use, and
// glibc aborts the process when it cannot allocate that.)
struct ThreadRecord {
  ~ThreadRecord() { delete[] slots; }

  uint32_t id = 0;
  bool hasQueue = false;  // guarded by Registry::lock
  // The queue, guarded by Registry::lock: `count` messages from `head` in a ring of `room` slots.
  ThreadMessage* slots = nullptr;
  size_t room = 0;
  size_t head = 0;
  size_t count = 0;
  // Mirror hasQueue and count for the owner's look without the lock: the writer looks once per turn,
  // thousands of times a second, and nearly always finds nothing. Written only under Registry::lock.
  std::atomic<bool> queueSeen{false};
  std::atomic<size_t> pending{0};
  // Guarded by Registry::lock, and `changed` is signalled when either changes. A thread started here sets
  // startError once it knows itself (0) or could not (why); no other thread ever changes it.
  int startError = -1;
  bool ended = false;
  std::condition_variable changed;
  // Guarded by Registry::lock: one for the list of live threads, one for each handle and each waiter.
  int references = 1;
  ThreadRecord* next = nullptr;  // in the list of live threads
};

// What a thread handle points to. The record is counted, so closing the handle early leaves the thread its
// own bookkeeping.
struct ThreadHandle {
  ThreadRecord* record = nullptr;
  pthread_t native{};
  ThreadHandle* next = nullptr;  // in the list of open handles
};

struct Registry {
  std::mutex lock;
  ThreadRecord* live = nullptr;     // threads that can receive messages
  ThreadHandle* handles = nullptr;  // open handles, to refuse bad ones
  uint32_t lastId = 0;
};

Registry& TheRegistry() { return Immortal<Registry>(); }

ThreadRecord* FindLive(Registry& registry, uint32_t id) {
  ThreadRecord* record = registry.live;
  while (record != nullptr && record->id != id) record = record->next;
  return record;
}

// With registry.lock held.
void ReleaseLocked(ThreadRecord* record) {
  if (--record->references == 0) delete record;
}

void Release(Registry& registry, ThreadRecord* record) {
  std::lock_guard<std::mutex> hold(registry.lock);
  ReleaseLocked(record);
}

// A live record with a new id; `references` counts the list's and, for a thread started here, its starter's.
ThreadRecord* NewRecord(Registry& registry, bool startedHere) {
  auto* record = new (std::nothrow) ThreadRecord;
  if (record == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  std::lock_guard<std::mutex> hold(registry.lock);
  record->hasQueue = startedHere;
  record->references = startedHere ? 2 : 1;
  do {
    ++registry.lastId;
  } while (registry.lastId == 0 || FindLive(registry, registry.lastId) != nullptr);
  record->id = registry.lastId;
  record->next = registry.live;
  registry.live = record;
  return record;
}

// From here on posts fail and waiters see the end; the thread's exit code is not kept.
void Unregister(Registry& registry, ThreadRecord* record) {
  std::lock_guard<std::mutex> hold(registry.lock);
  ThreadRecord** link = &registry.live;
  while (*link != record) link = &(*link)->next;
  *link = record->next;
  record->ended = true;
  record->changed.notify_all();
  ReleaseLocked(record);
}

// Runs when a thread that still has its record ends: only one not started here keeps it that long.
void ForgetAdopted(void* record) { Unregister(TheRegistry(), static_cast<ThreadRecord*>(record)); }

struct SelfKey {
  pthread_key_t key;
  bool made;
};

const SelfKey& TheSelfKey() {
  static const SelfKey self = [] {
    SelfKey made{};
    made.made = pthread_key_create(&made.key, ForgetAdopted) == 0;
    return made;
  }();
  return self;
}

// The calling thread's record, or null (errno says why). A thread that was not started here gets one on
// first use and gives it up when it ends.
ThreadRecord* Self() {
  const SelfKey& self = TheSelfKey();
  if (!self.made) {
    errno = EAGAIN;
    return nullptr;
  }
  if (auto* known = static_cast<ThreadRecord*>(pthread_getspecific(self.key))) return known;
  ThreadRecord* record = NewRecord(TheRegistry(), /*startedHere=*/false);
  if (record == nullptr) return nullptr;
  if (const int failed = pthread_setspecific(self.key, record); failed != 0) {
    Unregister(TheRegistry(), record);
    errno = failed;
    return nullptr;
  }
  return record;
}

// Lives on the starter's stack; the new thread reads it before it reports its start and never after.
struct StartBlock {
  ThreadRoutine routine;
  void* argument;
  ThreadRecord* record;
};

void* RunThread(void* raw) {
  const StartBlock start = *static_cast<const StartBlock*>(raw);
  Registry& registry = TheRegistry();
  // Setting the key may need memory (past the first few keys of a process); a thread that cannot know
  // itself could not take its own messages, so it ends before its routine and its starter reports that.
  const int failed = pthread_setspecific(TheSelfKey().key, start.record);
  {
    std::lock_guard<std::mutex> hold(registry.lock);
    start.record->startError = failed;
    start.record->changed.notify_all();
  }
  if (failed != 0) return nullptr;
  start.routine(start.argument);
  pthread_setspecific(TheSelfKey().key, nullptr);
  Unregister(registry, start.record);
  return nullptr;
}

ThreadHandle** FindHandle(Registry& registry, Handle thread) {
  ThreadHandle** link = &registry.handles;
  while (*link != nullptr && *link != thread) link = &(*link)->next;
  return *link != nullptr ? link : nullptr;
}

bool GrowQueue(ThreadRecord& record) {
  const size_t room = std::min(kQueueLimit, record.room == 0 ? kFirstQueueRoom : record.room * 2);
  auto* slots = new (std::nothrow) ThreadMessage[room];
  if (slots == nullptr) return false;
  for (size_t i = 0; i < record.count; ++i) slots[i] = record.slots[(record.head + i) % record.room];
  delete[] record.slots;
  record.slots = slots;
  record.room = room;
  record.head = 0;
  return true;
}

}  // namespace

bool StartThread(ThreadRoutine routine, void* argument, uint32_t stackSize, Handle* thread, uint32_t* threadId) {
  if (routine == nullptr || thread == nullptr || threadId == nullptr) return false;
  if (!TheSelfKey().made) {
    errno = EAGAIN;
    return false;
  }
  Registry& registry = TheRegistry();
  // Everything the start needs is had before the thread exists, so a thread never runs without its handle.
  auto* handle = new (std::nothrow) ThreadHandle;
  if (handle == nullptr) {
    errno = ENOMEM;
    return false;
  }
  // The queue exists before the thread runs, so a message posted right after this returns is kept.
  ThreadRecord* record = NewRecord(registry, /*startedHere=*/true);
  if (record == nullptr) {
    delete handle;
    return false;
  }
  StartBlock start{routine, argument, record};

  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  size_t systemDefault = 0;
  if (pthread_attr_getstacksize(&attributes, &systemDefault) != 0) systemDefault = 0;
  const long page = ::sysconf(_SC_PAGESIZE) > 0 ? ::sysconf(_SC_PAGESIZE) : 4096;
  size_t stack = std::max<size_t>({stackSize, kMinimumStack, systemDefault});
  stack = (stack + page - 1) / page * page;
  pthread_attr_setstacksize(&attributes, stack);
  int failed = pthread_create(&handle->native, &attributes, RunThread, &start);
  pthread_attr_destroy(&attributes);
  if (failed == 0) {
    std::unique_lock<std::mutex> hold(registry.lock);
    record->changed.wait(hold, [record] { return record->startError >= 0; });
    failed = record->startError;
    if (failed == 0) {
      handle->record = record;  // the starter's reference becomes the handle's
      handle->next = registry.handles;
      registry.handles = handle;
      *thread = handle;
      *threadId = record->id;
      return true;
    }
    hold.unlock();
    pthread_join(handle->native, nullptr);
  }
  Unregister(registry, record);
  Release(registry, record);
  delete handle;
  errno = failed;
  return false;
}

WaitResult WaitForThread(Handle thread, uint32_t milliseconds) {
  Registry& registry = TheRegistry();
  std::unique_lock<std::mutex> hold(registry.lock);
  ThreadHandle** handle = FindHandle(registry, thread);
  if (handle == nullptr) return WaitResult::kFailed;
  // Keep the record alive across the wait, should another thread close the handle meanwhile.
  ThreadRecord* record = (*handle)->record;
  ++record->references;
  const auto ended = [record] { return record->ended; };
  if (milliseconds == 0xFFFFFFFFu) {
    record->changed.wait(hold, ended);
  } else {
    record->changed.wait_for(hold, std::chrono::milliseconds(milliseconds), ended);
  }
  const bool hasEnded = record->ended;
  ReleaseLocked(record);
  return hasEnded ? WaitResult::kEnded : WaitResult::kTimedOut;
}

void CloseThread(Handle thread) {
  Registry& registry = TheRegistry();
  ThreadHandle* handle = nullptr;
  bool ended = false;
  {
    std::lock_guard<std::mutex> hold(registry.lock);
    ThreadHandle** link = FindHandle(registry, thread);
    if (link == nullptr) return;
    handle = *link;
    *link = handle->next;
    ended = handle->record->ended;
  }
  // A thread that has returned from its routine only has its last few instructions left: join it, so it
  // leaves nothing behind. One still running goes on by itself and cleans up after itself.
  if (ended) {
    pthread_join(handle->native, nullptr);
  } else {
    pthread_detach(handle->native);
  }
  Release(registry, handle->record);
  delete handle;
}

bool PostThreadMessage(uint32_t threadId, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> hold(registry.lock);
  ThreadRecord* record = FindLive(registry, threadId);
  // As Windows refuses them: no such thread (or none with a queue yet), and a queue that is full.
  if (record == nullptr || !record->hasQueue) {
    errno = EINVAL;
    return false;
  }
  if (record->count >= kQueueLimit) {
    errno = EAGAIN;
    return false;
  }
  if (record->count == record->room && !GrowQueue(*record)) {
    errno = ENOMEM;
    return false;
  }
  record->slots[(record->head + record->count) % record->room] = ThreadMessage{message, wParam, lParam};
  ++record->count;
  record->pending.store(record->count, std::memory_order_release);
  return true;
}

bool PeekThreadMessage(ThreadMessage* message) {
  ThreadRecord* record = Self();
  if (record == nullptr) return false;
  if (record->queueSeen.load(std::memory_order_acquire) && record->pending.load(std::memory_order_acquire) == 0) {
    return false;
  }
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> hold(registry.lock);
  record->hasQueue = true;
  record->queueSeen.store(true, std::memory_order_release);
  if (record->count == 0) return false;
  if (message != nullptr) *message = record->slots[record->head];
  record->head = (record->head + 1) % record->room;
  --record->count;
  record->pending.store(record->count, std::memory_order_release);
  return true;
}

// Ids are never 0, so 0 is the failure; errno says why.
uint32_t CurrentThreadId() {
  const ThreadRecord* record = Self();
  return record != nullptr ? record->id : 0;
}

void Sleep(uint32_t milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

uint32_t TickCount() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  // Cut to 32 bits on purpose: the count wraps as the Windows one does.
  return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000u +
                               static_cast<uint64_t>(now.tv_nsec) / 1000000u);
}

}  // namespace ww::platform::posix
