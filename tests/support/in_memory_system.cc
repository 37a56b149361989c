/*
 * Plays the operating system for code under test, with files, memory blocks, threads, mappings and
 * events held in containers behind one mutex. A handle is the address of a record such as OpenFile
 * or Block, and calls that take one look it up by that address. File contents live apart from the
 * open files, keyed by path, so they outlast the handle and can be inspected afterwards. Threads
 * are real system threads that also carry a made-up id and a message queue; their records stay
 * until the system is destroyed. The mutex is not recursive, so thread routines, joins and the
 * sleep hook run without it.
 */
#include "support/in_memory_system.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "support/fault_rules.h"
#include "support/forwarding_platform.h"

namespace ww::test {
namespace {

// Per thread, as the system keeps its own.
thread_local uint32_t lastError = 0;

// Sets the calling thread's error before returning the failure, so that LastError() and the
// returned result carry the same code. Calls that succeed leave the previous error standing.
platform::CallResult Refuse(uint32_t code) {
  lastError = code;
  return platform::CallResult::Failed(code);
}

}  // namespace

// The handle's side of a file: the bytes are in disk_ under `path`, and that entry exists for as
// long as the file is open, because RemoveFile refuses open paths.
struct InMemorySystem::OpenFile {
  std::string path;
  uint32_t position = 0;
};

struct InMemorySystem::Block {
  std::vector<uint8_t> bytes;
  // Nested locks add up: two LockMovable calls need two UnlockMovable calls before the block
  // counts as unlocked.
  int locks = 0;
};

// Shared between threads_ and the running thread's own lambda, so the record is there for
// whichever of them needs it last.
struct InMemorySystem::Thread {
  uint32_t id = 0;
  std::deque<platform::ThreadMessage> messages;
  // Set under mutex_ once the routine has returned. From then on posts to this thread are refused
  // and CloseThread may join it.
  bool ended = false;
  std::thread native;
};

// One per name, shared by all handles and views of that name. It leaves mappings_ when both counts
// are 0, so a view keeps the name alive after the last handle is closed, and the other way round.
struct InMemorySystem::Mapping {
  std::string name;
  std::vector<uint8_t> bytes;
  int handles = 0;
  int views = 0;
};

// Each CreateNamedMapping call gets one of its own, so that two openers of the same name hold
// different handles and close them separately.
struct InMemorySystem::MappingHandle {
  std::shared_ptr<Mapping> mapping;
};

struct InMemorySystem::EventHandle {
  std::string name;
};

namespace {

// The id of the fake thread running on this system thread (0 for a thread the fake did not start).
thread_local uint32_t currentFakeThread = 0;

// Compares addresses and never reads through `handle`, so a value that matches no item simply
// gives nullptr. Call it with mutex_ held; the result lasts as long as the item stays owned.
template <typename T>
T* Find(const std::vector<std::unique_ptr<T>>& owned, const void* handle) {
  for (const auto& item : owned) {
    if (item.get() == handle) return item.get();
  }
  return nullptr;
}

// With nullptr as the handle it drops the slots whose owner has been moved out, which is how
// FreeMovable and CreateMappingAsHost tidy up after moving an item elsewhere.
template <typename T>
void Erase(std::vector<std::unique_ptr<T>>& owned, const void* handle) {
  owned.erase(std::remove_if(owned.begin(), owned.end(), [handle](const auto& item) { return item.get() == handle; }),
              owned.end());
}

}  // namespace

InMemorySystem::InMemorySystem() = default;

// The threads use this object's mutex and containers, so they must have finished before the
// members are destroyed.
InMemorySystem::~InMemorySystem() { JoinThreads(); }

void InMemorySystem::JoinThreads() {
  std::vector<std::shared_ptr<Thread>> threads;
  {
    // The list is copied so that the joins happen without the lock: an ending thread takes mutex_
    // to mark itself ended, and joining it with the lock held would wait forever.
    std::lock_guard<std::mutex> guard(mutex_);
    threads = threads_;
  }
  for (auto& thread : threads) {
    if (thread->native.joinable()) thread->native.join();
  }
}

bool InMemorySystem::HasFile(const std::string& path) const {
  std::lock_guard<std::mutex> guard(mutex_);
  return disk_.count(path) != 0;
}

// Returns a copy. A missing file and an empty one both give an empty vector; HasFile tells them
// apart.
std::vector<uint8_t> InMemorySystem::FileBytes(const std::string& path) const {
  std::lock_guard<std::mutex> guard(mutex_);
  auto found = disk_.find(path);
  return found != disk_.end() ? found->second : std::vector<uint8_t>{};
}

std::vector<std::string> InMemorySystem::Files() const {
  std::lock_guard<std::mutex> guard(mutex_);
  std::vector<std::string> names;
  for (const auto& entry : disk_) names.push_back(entry.first);
  return names;
}

std::vector<uint32_t> InMemorySystem::ThreadSleeps() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return threadSleeps_;
}

int InMemorySystem::PeekCalls() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return peekCalls_;
}

// Messages left behind in the queue of an ended thread are still counted, since its record stays
// in threads_.
size_t InMemorySystem::MessagesWaiting() const {
  std::lock_guard<std::mutex> guard(mutex_);
  size_t waiting = 0;
  for (const auto& thread : threads_) waiting += thread->messages.size();
  return waiting;
}

int InMemorySystem::LiveMovableBlocks() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return static_cast<int>(blocks_.size());
}

// Counts blocks, not locks: a block locked twice adds 1.
int InMemorySystem::LockedMovableBlocks() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return static_cast<int>(std::count_if(blocks_.begin(), blocks_.end(), [](const auto& b) { return b->locks > 0; }));
}

std::vector<uint8_t> InMemorySystem::MovableBytes(platform::Handle block) const {
  std::lock_guard<std::mutex> guard(mutex_);
  Block* found = Find(blocks_, block);
  return found != nullptr ? found->bytes : std::vector<uint8_t>{};
}

bool InMemorySystem::IsLiveMovable(platform::Handle block) const {
  std::lock_guard<std::mutex> guard(mutex_);
  return Find(blocks_, block) != nullptr;
}

bool InMemorySystem::MappingExists(const std::string& name) const {
  std::lock_guard<std::mutex> guard(mutex_);
  return mappings_.count(name) != 0;
}

// The pointer stays good while the mapping exists, because its bytes are sized once, at creation,
// and not resized later.
uint8_t* InMemorySystem::MappingBytes(const std::string& name) {
  std::lock_guard<std::mutex> guard(mutex_);
  auto found = mappings_.find(name);
  return found != mappings_.end() ? found->second->bytes.data() : nullptr;
}

void InMemorySystem::CreateMappingAsHost(const std::string& name, uint32_t byteCount) {
  // CreateNamedMapping takes mutex_ itself, so the lock here can come only after it has returned.
  platform::Handle handle = CreateNamedMapping(name.c_str(), byteCount);
  std::lock_guard<std::mutex> guard(mutex_);
  for (auto& owned : mappingHandles_) {
    if (owned.get() == handle) {
      // CloseMapping does not search hostMappings_, so the host's handle keeps its count for the
      // life of this system. If the code under test opens the same name, the count goes to 2 and
      // back to 1, and the mapping stays.
      hostMappings_.push_back(std::move(owned));
      break;
    }
  }
  Erase(mappingHandles_, nullptr);
}

// --- Text: a single-byte code page (the fake platform above puts another in its place) ---

bool InMemorySystem::IsLeadByte(uint8_t) { return false; }

// --- Process and profile: not used by the engine; answered plainly. ---

uint32_t InMemorySystem::GetCurrentDirectory(char* buffer, uint32_t capacity) {
  // The path has 7 characters: a capacity of 8 takes it with its terminator and returns 7, while a
  // capacity of 7 returns 8 and writes nothing.
  return ReportDirectory("C:\\Fake", buffer, capacity);
}

// Every key reads as its fallback, cut to fit: "12345" with capacity 4 stores "123" and returns 3.
// What WriteProfileString was given is not kept.
uint32_t InMemorySystem::ReadProfileString(const char*, const char*, const char* fallback, char* out, uint32_t capacity,
                                       const char*) {
  if (capacity == 0) return 0;
  const uint32_t length = std::min<uint32_t>(static_cast<uint32_t>(std::strlen(fallback)), capacity - 1);
  std::memcpy(out, fallback, length);
  out[length] = '\0';
  return length;
}

bool InMemorySystem::WriteProfileString(const char*, const char*, const char*, const char*) { return true; }

// --- Dialogs: never shown here; the fake platform above answers them. ---

int32_t InMemorySystem::ShowMessageBox(platform::WindowHandle, const char*, const char*, uint32_t) { return 0; }

bool InMemorySystem::BrowseForFolder(platform::WindowHandle, const char*, char*, uint32_t) { return false; }

// --- Files ---

platform::CallResult InMemorySystem::CreateFileForWriting(const char* path, platform::Handle* file) {
  std::lock_guard<std::mutex> guard(mutex_);
  *file = nullptr;
  const std::string name = path;
  // No sharing: a file that is open cannot be created again.
  for (const auto& open : files_) {
    if (open->path == name) return Refuse(kInjectedCreateRefused);
  }
  // Creates the entry or empties an existing one. It comes after the check for open files, so a
  // refused call leaves the contents as they were.
  disk_[name].clear();
  files_.push_back(std::make_unique<OpenFile>(OpenFile{name, 0}));
  *file = files_.back().get();
  return platform::CallResult::Done();
}

platform::CallResult InMemorySystem::WriteFile(platform::Handle file, const void* data, uint32_t byteCount,
                                               uint32_t* written) {
  std::lock_guard<std::mutex> guard(mutex_);
  *written = 0;
  OpenFile* open = Find(files_, file);
  if (open == nullptr) return Refuse(kInjectedNoSuchHandle);
  std::vector<uint8_t>& bytes = disk_[open->path];
  // Writing overwrites in place and grows the file just when it passes the end: with 10 bytes,
  // position 8 and 4 bytes to write, the end is 12, so the file grows to 12 and the position moves
  // there. Bytes beyond a shorter write are kept.
  const uint64_t end = uint64_t{open->position} + byteCount;
  if (end > bytes.size()) bytes.resize(static_cast<size_t>(end));
  if (byteCount != 0) std::memcpy(bytes.data() + open->position, data, byteCount);
  open->position = static_cast<uint32_t>(end);
  *written = byteCount;
  return platform::CallResult::Done();
}

platform::CallResult InMemorySystem::SeekToStart(platform::Handle file) {
  std::lock_guard<std::mutex> guard(mutex_);
  OpenFile* open = Find(files_, file);
  if (open == nullptr) return Refuse(kInjectedNoSuchHandle);
  open->position = 0;
  return platform::CallResult::Done();
}

platform::CallResult InMemorySystem::SeekToEnd(platform::Handle file) {
  std::lock_guard<std::mutex> guard(mutex_);
  OpenFile* open = Find(files_, file);
  if (open == nullptr) return Refuse(kInjectedNoSuchHandle);
  open->position = static_cast<uint32_t>(disk_[open->path].size());
  return platform::CallResult::Done();
}

platform::CallResult InMemorySystem::GetFileSize(platform::Handle file, uint32_t* size) {
  std::lock_guard<std::mutex> guard(mutex_);
  OpenFile* open = Find(files_, file);
  if (open == nullptr) return Refuse(kInjectedNoSuchHandle);
  *size = static_cast<uint32_t>(disk_[open->path].size());
  return platform::CallResult::Done();
}

// Also moves the position to the new end, so the next write continues there. A length above the
// current size extends the file with zeros.
platform::CallResult InMemorySystem::TruncateFile(platform::Handle file, uint32_t length) {
  std::lock_guard<std::mutex> guard(mutex_);
  OpenFile* open = Find(files_, file);
  if (open == nullptr) return Refuse(kInjectedNoSuchHandle);
  disk_[open->path].resize(length);
  open->position = length;
  return platform::CallResult::Done();
}

// Gives up the handle but leaves the contents in disk_; the path can now be created again or
// removed.
platform::CallResult InMemorySystem::CloseFile(platform::Handle file) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (Find(files_, file) == nullptr) return Refuse(kInjectedNoSuchHandle);
  Erase(files_, file);
  return platform::CallResult::Done();
}

platform::CallResult InMemorySystem::RemoveFile(const char* path) {
  std::lock_guard<std::mutex> guard(mutex_);
  const std::string name = path != nullptr ? path : "";
  // An open file is not removed, as Windows refuses to delete a file opened without sharing.
  for (const auto& file : files_) {
    if (file->path == name) return Refuse(InjectedCode(Call::kRemoveFile));
  }
  if (disk_.erase(name) == 0) return Refuse(kInjectedNoSuchHandle);
  return platform::CallResult::Done();
}

// --- Memory blocks ---

platform::CallResult InMemorySystem::AllocateMovable(uint32_t byteCount, platform::Handle* block) {
  std::lock_guard<std::mutex> guard(mutex_);
  blocks_.push_back(std::make_unique<Block>());
  blocks_.back()->bytes.assign(byteCount, 0);
  *block = blocks_.back().get();
  return platform::CallResult::Done();
}

platform::CallResult InMemorySystem::LockMovable(platform::Handle block, void** data) {
  std::lock_guard<std::mutex> guard(mutex_);
  *data = nullptr;
  Block* found = Find(blocks_, block);
  if (found == nullptr) return Refuse(kInjectedNoSuchHandle);
  ++found->locks;
  // A zero-byte block still has an address to hand out.
  *data = found->bytes.empty() ? static_cast<void*>(found) : found->bytes.data();
  return platform::CallResult::Done();
}

// Returns the locks that remain: after two locks, the first call gives 1 and the second 0. An
// unknown or unlocked block also gives 0, with the thread's error left alone.
int32_t InMemorySystem::UnlockMovable(platform::Handle block) {
  std::lock_guard<std::mutex> guard(mutex_);
  Block* found = Find(blocks_, block);
  if (found == nullptr || found->locks == 0) return 0;
  return --found->locks;
}

void InMemorySystem::FreeMovable(platform::Handle block) {
  std::lock_guard<std::mutex> guard(mutex_);
  // Kept aside rather than deleted, so that a new block never reuses a freed block's handle.
  for (auto& owned : blocks_) {
    if (owned.get() == block) freedBlocks_.push_back(std::move(owned));
  }
  Erase(blocks_, nullptr);
}

// Zeroed memory. Zero bytes are asked for as one, since calloc(0) may return null, which a caller
// could take for a failure.
void* InMemorySystem::AllocateFixed(uint32_t byteCount) { return std::calloc(byteCount == 0 ? 1 : byteCount, 1); }

void InMemorySystem::FreeFixed(void* block) { std::free(block); }

// --- Threads ---

bool InMemorySystem::StartThread(platform::ThreadRoutine routine, void* argument, uint32_t, platform::Handle* thread,
                             uint32_t* threadId) {
  auto record = std::make_shared<Thread>();
  // Held until `native` is assigned. The new thread may already be running, but it cannot mark
  // itself ended before then, so whoever sees `ended` also finds a thread to join.
  std::lock_guard<std::mutex> guard(mutex_);
  record->id = ++lastThreadId_;
  threads_.push_back(record);
  // The queue exists before the thread runs, so a message posted at once is not lost.
  record->native = std::thread([this, record, routine, argument] {
    // Gives this system thread its identity before the routine runs; peeks, sleeps and
    // CurrentThreadId depend on it. Ids begin at 1001, which leaves 0 for threads not started
    // here.
    currentFakeThread = record->id;
    routine(argument);
    std::lock_guard<std::mutex> ended(mutex_);
    record->ended = true;
    threadEnded_.notify_all();
  });
  *thread = record.get();
  *threadId = record->id;
  return true;
}

platform::WaitResult InMemorySystem::WaitForThread(platform::Handle thread, uint32_t milliseconds) {
  std::unique_lock<std::mutex> guard(mutex_);
  auto found = std::find_if(threads_.begin(), threads_.end(), [thread](const auto& t) { return t.get() == thread; });
  if (found == threads_.end()) return platform::WaitResult::kFailed;
  std::shared_ptr<Thread> record = *found;
  // The wait releases mutex_ while it sleeps, so the thread can post, peek and mark itself ended.
  // A thread that has already ended is reported at once, even with a timeout of 0 or after
  // CloseThread.
  const bool ended = threadEnded_.wait_for(guard, std::chrono::milliseconds(milliseconds),
                                           [&record] { return record->ended; });
  return ended ? platform::WaitResult::kEnded : platform::WaitResult::kTimedOut;
}

void InMemorySystem::CloseThread(platform::Handle thread) {
  std::shared_ptr<Thread> record;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    auto found =
        std::find_if(threads_.begin(), threads_.end(), [thread](const auto& t) { return t.get() == thread; });
    if (found == threads_.end() || !(*found)->ended) return;  // a running thread is joined at the end
    record = *found;
  }
  // The routine is over, so this waits just for the system thread to exit. A second close finds
  // nothing joinable and does nothing.
  if (record->native.joinable()) record->native.join();
}

platform::CallResult InMemorySystem::PostThreadMessage(uint32_t threadId, uint32_t message, uintptr_t wParam,
                                                       intptr_t lParam) {
  std::lock_guard<std::mutex> guard(mutex_);
  for (auto& thread : threads_) {
    if (thread->id == threadId && !thread->ended) {
      thread->messages.push_back(platform::ThreadMessage{message, wParam, lParam});
      return platform::CallResult::Done();
    }
  }
  return Refuse(kInjectedNoSuchHandle);
}

// Takes the oldest message of the calling thread's own queue. A thread not started here has no
// queue, so it gets false and its call is not counted.
bool InMemorySystem::PeekThreadMessage(platform::ThreadMessage* message) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (currentFakeThread != 0) ++peekCalls_;
  for (auto& thread : threads_) {
    if (thread->id == currentFakeThread && currentFakeThread != 0) {
      if (thread->messages.empty()) return false;
      *message = thread->messages.front();
      thread->messages.pop_front();
      return true;
    }
  }
  return false;
}

uint32_t InMemorySystem::CurrentThreadId() { return currentFakeThread; }

uint32_t InMemorySystem::TickCount() { return 0; }  // the fake platform above keeps the clock

void InMemorySystem::Sleep(uint32_t milliseconds) {
  if (currentFakeThread != 0) {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      threadSleeps_.push_back(milliseconds);
    }
    // Called with the lock released, so the hook may use the query methods or post messages, which
    // take mutex_ themselves.
    if (onThreadSleep) onThreadSleep();
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// --- Named shared memory and events ---

platform::Handle InMemorySystem::CreateNamedMapping(const char* name, uint32_t byteCount) {
  std::lock_guard<std::mutex> guard(mutex_);
  // The first creator decides the size: asking for 128 bytes under a name that already has 64
  // gives another handle to the same 64, contents untouched.
  std::shared_ptr<Mapping>& mapping = mappings_[name];
  if (!mapping) {
    mapping = std::make_shared<Mapping>();
    mapping->name = name;
    mapping->bytes.assign(byteCount, 0);
  }
  ++mapping->handles;
  mappingHandles_.push_back(std::make_unique<MappingHandle>(MappingHandle{mapping}));
  return mappingHandles_.back().get();
}

void* InMemorySystem::MapView(platform::Handle handle) {
  std::lock_guard<std::mutex> guard(mutex_);
  MappingHandle* found = Find(mappingHandles_, handle);
  if (found == nullptr) found = Find(hostMappings_, handle);
  if (found == nullptr) return nullptr;
  ++found->mapping->views;
  void* view = found->mapping->bytes.data();
  // Views of one mapping share one address, so each MapView adds its own entry and UnmapView
  // removes one of them; which one makes no difference.
  views_.emplace_back(view, found->mapping);
  return view;
}

void InMemorySystem::UnmapView(void* view) {
  std::lock_guard<std::mutex> guard(mutex_);
  auto found = std::find_if(views_.begin(), views_.end(), [view](const auto& v) { return v.first == view; });
  if (found == views_.end()) return;
  // This copy keeps the mapping, and the name used as the key below, alive while its entries in
  // views_ and mappings_ are erased.
  std::shared_ptr<Mapping> mapping = found->second;
  views_.erase(found);
  if (--mapping->views == 0 && mapping->handles == 0) mappings_.erase(mapping->name);
}

void InMemorySystem::CloseMapping(platform::Handle handle) {
  std::lock_guard<std::mutex> guard(mutex_);
  MappingHandle* found = Find(mappingHandles_, handle);
  if (found == nullptr) return;
  // Copied before the handle is erased, as the handle holds its own reference and `found` dangles
  // afterwards.
  std::shared_ptr<Mapping> mapping = found->mapping;
  Erase(mappingHandles_, handle);
  if (--mapping->handles == 0 && mapping->views == 0) mappings_.erase(mapping->name);
}

// Each call makes a separate handle, even for a name already in use; the name is stored but not
// looked up.
platform::Handle InMemorySystem::CreateNamedEvent(const char* name) {
  std::lock_guard<std::mutex> guard(mutex_);
  events_.push_back(std::make_unique<EventHandle>(EventHandle{name}));
  return events_.back().get();
}

void InMemorySystem::CloseEvent(platform::Handle event) {
  std::lock_guard<std::mutex> guard(mutex_);
  Erase(events_, event);
}

// --- Errors and diagnostics ---

uint32_t InMemorySystem::LastError() { return lastError; }

uint32_t InMemorySystem::DescribeError(uint32_t code, char* text, uint32_t capacity) {
  const char* made = InjectedErrorText(code);
  // CopyErrorText measures its source with strlen, so a code without a made-up text must not reach
  // it as a null pointer.
  return CopyErrorText(made != nullptr ? made : "", text, capacity);
}

void InMemorySystem::WriteDebugLine(const char*) {}  // kept by the fake platform above

}  // namespace ww::test
