/*
 * Overrides platform calls in one repeated pattern: note the call, apply a switch or scripted
 * answer, then forward the rest to ForwardingPlatform. The plug-in's threads and the test thread
 * meet here, so mutex_ guards the queues and record vectors, while plain counters are atomics. No
 * forwarded call runs with mutex_ held, since dialogs, waits and allocations can block while the
 * test reads the records. changed_ serves two kinds of waiter, held allocations and WaitForPosts.
 * Scripts and switches must be set before the call they are meant to affect.
 */
#include "test_platform.h"

#include <chrono>
#include <cstring>

#include "support/unique_name.h"

namespace ww::test {

TestPlatform::TestPlatform() : override_(*this) {}

TestPlatform::~TestPlatform() {
  // A test that failed half-way may leave a writer allocating: never leave it held.
  ReleaseMovable();
}

std::string TestPlatform::Isolated(const char* name) const {
  return ProcessUniqueName(std::string(name) + "-plugin-tests");
}

void TestPlatform::AnswerBox(int32_t answer) {
  std::lock_guard<std::mutex> guard(mutex_);
  boxAnswers_.push_back(answer);
}

void TestPlatform::ChooseFolder(const std::string& path) {
  std::lock_guard<std::mutex> guard(mutex_);
  folderAnswers_.push_back(FolderAnswer{true, path});
}

// A scripted cancel takes its own place in the queue: CancelFolder() followed by ChooseFolder()
// cancels the first browser and answers the second.
void TestPlatform::CancelFolder() {
  std::lock_guard<std::mutex> guard(mutex_);
  folderAnswers_.push_back(FolderAnswer{false, std::string()});
}

void TestPlatform::HoldMovable() {
  std::lock_guard<std::mutex> guard(mutex_);
  holdMovable_ = true;
}

// The flag changes under the mutex so that an allocating thread cannot test it, miss the
// notification and then sleep on. Calling this with nothing held is harmless.
void TestPlatform::ReleaseMovable() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    holdMovable_ = false;
  }
  // Must wake all: a single notification could go to a thread in WaitForPosts and leave a held
  // allocation asleep.
  changed_.notify_all();
}

// Like the other record getters, returns a copy made under the lock, so a test can walk it while
// plug-in threads keep appending.
std::vector<std::string> TestPlatform::DialogOrder() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return dialogOrder_;
}

std::vector<PostedMessage> TestPlatform::Posts() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return posts_;
}

// Counts all posts since construction, not new ones: with two already recorded, a count of 2
// returns true at once and waiting for one more takes 3. False means the time ran out first.
bool TestPlatform::WaitForPosts(size_t count, int timeoutMs) const {
  std::unique_lock<std::mutex> guard(mutex_);
  return changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                           [this, count] { return posts_.size() >= count; });
}

std::vector<uint32_t> TestPlatform::ThreadWaits() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return threadWaits_;
}

std::vector<uint32_t> TestPlatform::StackSizes() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return stackSizes_;
}

std::vector<std::string> TestPlatform::MappingNames() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return mappingNames_;
}

std::vector<BoxRequest> TestPlatform::Boxes() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return boxes_;
}

std::vector<BrowseRequest> TestPlatform::Browses() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return browses_;
}

void TestPlatform::UseCodePage(uint32_t codePage) {
  leadBytes_.Use(codePage);
  // Set only after the table is filled, so a thread that sees the flag for the first time finds
  // the chosen code page in leadBytes_.
  ownCodePage_.store(true);
}

bool TestPlatform::IsLeadByte(uint8_t byte) {
  return ownCodePage_.load() ? leadBytes_.IsLead(byte) : ForwardingPlatform::IsLeadByte(byte);
}

uint32_t TestPlatform::GetCurrentDirectory(char* buffer, uint32_t capacity) {
  if (!fakeCurrentDirectory) return ForwardingPlatform::GetCurrentDirectory(buffer, capacity);
  // Only zero matters here. Any other value lets ReportDirectory work out the result from the text
  // and the capacity.
  if (currentDirectoryResult == 0) return 0;
  return ReportDirectory(currentDirectory, buffer, capacity);
}

uint32_t TestPlatform::ReadProfileString(const char* section, const char* key, const char* fallback, char* out,
                                         uint32_t capacity, const char* file) {
  ++profileReads_;
  return ForwardingPlatform::ReadProfileString(section, key, fallback, out, capacity, file);
}

bool TestPlatform::WriteProfileString(const char* section, const char* key, const char* value, const char* file) {
  ++profileWrites_;
  return ForwardingPlatform::WriteProfileString(section, key, value, file);
}

// Notes the dialog in dialogOrder_ when it is asked for, but adds it to boxes_ only once answered.
// A box still up therefore shows in DialogOrder() and not yet in Boxes().
int32_t TestPlatform::ShowMessageBox(platform::WindowHandle owner, const char* text, const char* caption,
                                     uint32_t type) {
  BoxRequest request{{owner, text, caption, type}, 0, false};
  if (realDialogs) {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      dialogOrder_.push_back("box");
    }
    request.answer = ForwardingPlatform::ShowMessageBox(owner, text, caption, type);
    request.scripted = true;
  } else {
    std::lock_guard<std::mutex> guard(mutex_);
    dialogOrder_.push_back("box");
    if (!boxAnswers_.empty()) {
      request.answer = boxAnswers_.front();
      request.scripted = true;
      boxAnswers_.pop_front();
    } else {
      // The low four bits of type hold the button set; masking drops icon and other flags. Type
      // 0x11 leaves 1, which is not the OK-only set, so the box is cancelled.
      request.answer = (type & 0xF) == platform::kMbOk ? platform::kIdOk : platform::kIdCancel;
    }
  }
  // The box loop reads the queue beneath this recorder, so its re-post is not counted as the host's.
  if (!realDialogs && heldBoxes_.Holding()) heldBoxes_.Stay(Target());
  std::lock_guard<std::mutex> guard(mutex_);
  boxes_.push_back(request);
  return request.answer;
}

bool TestPlatform::BrowseForFolder(platform::WindowHandle owner, const char* title, char* path,
                                   uint32_t capacity) {
  FolderAnswer answer;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    browses_.push_back(BrowseRequest{owner, title, capacity});
    dialogOrder_.push_back("browse");
    if (!realDialogs && !folderAnswers_.empty()) {
      // Taken in the same locked section that records the request, so answers match requests in
      // order. If the queue is empty, the default FolderAnswer stands, which is a cancel.
      answer = folderAnswers_.front();
      folderAnswers_.pop_front();
    }
  }
  if (realDialogs) return ForwardingPlatform::BrowseForFolder(owner, title, path, capacity);
  // The terminator needs room too: an 8-character path fits a capacity of 9 but not 8. A path that
  // does not fit is reported as a cancel and leaves the buffer untouched.
  if (!answer.choose || capacity == 0 || answer.path.size() + 1 > capacity) return false;
  std::memcpy(path, answer.path.c_str(), answer.path.size() + 1);
  return true;
}

bool TestPlatform::SeekToStart(platform::Handle file) {
  if (failSeek) return FailWith(kInjectedSeekFailed);
  return ForwardingPlatform::SeekToStart(file);
}

platform::Handle TestPlatform::AllocateMovable(uint32_t byteCount) {
  {
    std::unique_lock<std::mutex> guard(mutex_);
    // Waits in a scope of its own, so the lock is gone before the real allocation. The predicate
    // also sends the thread back to sleep when changed_ was signalled for a post.
    changed_.wait(guard, [this] { return !holdMovable_; });
  }
  platform::Handle block = ForwardingPlatform::AllocateMovable(byteCount);
  // Set once the backend has returned, whatever it returned, and never reset.
  movableAllocated_.store(true);
  return block;
}

void* TestPlatform::AllocateFixed(uint32_t byteCount) {
  int left = fixedBlocksLeft.load();
  // Claims one block from the budget without a lock. When the exchange fails, left is reloaded and
  // tested again, so two threads cannot both take the last block. Starting at 2, two calls go
  // through, the third gets null and the budget stays 0; a negative budget skips the loop.
  while (left >= 0) {
    if (left == 0) return nullptr;
    if (fixedBlocksLeft.compare_exchange_weak(left, left - 1)) break;
  }
  void* block = ForwardingPlatform::AllocateFixed(byteCount);
  if (block != nullptr) ++openFixed_;
  return block;
}

void TestPlatform::FreeFixed(void* block) {
  if (block != nullptr) {
    --openFixed_;
    ++fixedFrees_;
  }
  ForwardingPlatform::FreeFixed(block);
}

bool TestPlatform::StartThread(platform::ThreadRoutine routine, void* argument, uint32_t stackSize,
                               platform::Handle* thread, uint32_t* threadId) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    stackSizes_.push_back(stackSize);
  }
  // The stack size is already recorded, so a refused start still shows in StackSizes(). thread and
  // threadId are not written.
  if (failStartThread) return false;
  const platform::ThreadRoutine replacement = routineOverride.load();
  return ForwardingPlatform::StartThread(replacement != nullptr ? replacement : routine, argument, stackSize, thread,
                                         threadId);
}

platform::WaitResult TestPlatform::WaitForThread(platform::Handle thread, uint32_t milliseconds) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    // Recorded before the wait begins, so a test can see that a thread is waiting while it is
    // still blocked.
    threadWaits_.push_back(milliseconds);
  }
  return ForwardingPlatform::WaitForThread(thread, milliseconds);
}

bool TestPlatform::PostThreadMessage(uint32_t threadId, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    // Recorded before forwarding, so Posts() may list a message that is not in the queue yet.
    // postsDone_ rises only after the backend call returns.
    posts_.push_back(PostedMessage{threadId, message, wParam, lParam});
  }
  changed_.notify_all();
  const bool posted = ForwardingPlatform::PostThreadMessage(threadId, message, wParam, lParam);
  ++postsDone_;
  return posted;
}

bool TestPlatform::PeekThreadMessage(platform::ThreadMessage* message) {
  const bool taken = ForwardingPlatform::PeekThreadMessage(message);
  if (taken) ++messagesTaken_;
  return taken;
}

platform::Handle TestPlatform::CreateNamedMapping(const char* name, uint32_t byteCount) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    // Keeps the name as the plug-in gave it; only the backend sees the isolated one.
    mappingNames_.push_back(name);
  }
  if (failMapping) return nullptr;
  platform::Handle mapping = ForwardingPlatform::CreateNamedMapping(Isolated(name).c_str(), byteCount);
  if (mapping != nullptr) ++openMappings_;
  return mapping;
}

void* TestPlatform::MapView(platform::Handle mapping) {
  if (failMapView) return nullptr;
  void* view = ForwardingPlatform::MapView(mapping);
  if (view != nullptr) ++openViews_;
  return view;
}

void TestPlatform::UnmapView(void* view) {
  if (view != nullptr) --openViews_;
  ForwardingPlatform::UnmapView(view);
}

void TestPlatform::CloseMapping(platform::Handle mapping) {
  // Null handles are not counted on creation, so they must not be subtracted here. Views, events
  // and fixed blocks follow the same rule, which lets a test expect zero once all are given back.
  if (mapping != nullptr) --openMappings_;
  ForwardingPlatform::CloseMapping(mapping);
}

platform::Handle TestPlatform::CreateNamedEvent(const char* name) {
  if (failEvent) return nullptr;
  platform::Handle event = ForwardingPlatform::CreateNamedEvent(Isolated(name).c_str());
  if (event != nullptr) ++openEvents_;
  return event;
}

void TestPlatform::CloseEvent(platform::Handle event) {
  if (event != nullptr) --openEvents_;
  ForwardingPlatform::CloseEvent(event);
}

void TestPlatform::WriteDebugLine(const char* line) { debugLog_.Add(line); }

}  // namespace ww::test
