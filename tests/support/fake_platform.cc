#include "support/fake_platform.h"

#include <chrono>
#include <cstring>

#include <gtest/gtest.h>

#include "support/unique_name.h"

namespace ww::test {
namespace {

// Unique per process and per instance: two platforms of one test program never share a block either. The
// in-memory system is this platform's own, so its names stay as the code under test gave them.
std::string UniqueSuffix() {
  static std::atomic<uint32_t> instances{0};
  return ProcessUniqueName("-fake-" + std::to_string(instances.fetch_add(1)));
}

std::string Text(const char* text) { return text != nullptr ? text : ""; }

CallFacts Facts(Call call, std::string path = "", std::string name = "", uint32_t byteCount = 0) {
  CallFacts facts;
  facts.call = call;
  facts.path = std::move(path);
  facts.name = std::move(name);
  facts.byteCount = byteCount;
  return facts;
}

platform::Platform& TargetOf(Backing backing, InMemorySystem& inMemory) {
  if (backing == Backing::kInMemory) return inMemory;
  return platform::Backend();
}

}  // namespace

FakePlatform::FakePlatform(Backing backing)
    : ForwardingPlatform(TargetOf(backing, inMemory)),
      inMemory_(backing == Backing::kInMemory),
      nameSuffix_(inMemory_ ? std::string() : UniqueSuffix()),
      override_(*this) {
  if (inMemory_) clockStopped_ = true;
  inMemory.onThreadSleep = [this] {
    if (onThreadSleep) onThreadSleep();
  };
}

FakePlatform::FakePlatform(std::string directory) : FakePlatform(Backing::kRealSystem) {
  fakeCurrentDirectory = true;
  currentDirectory = std::move(directory);
}

FakePlatform::~FakePlatform() {
  // A test that failed half-way may leave a writer allocating: never leave it held.
  ReleaseMovable();
  // A thread of the in-memory system still running would outlive this platform's records it uses.
  inMemory.JoinThreads();
}

InMemorySystem& FakePlatform::Memory() {
  if (!inMemory_) ADD_FAILURE() << "the test reads the in-memory system, but its platform goes to the real one";
  return inMemory;
}

const InMemorySystem& FakePlatform::Memory() const { return const_cast<FakePlatform*>(this)->Memory(); }

std::string FakePlatform::MappingName(const char* name) const { return std::string(name) + nameSuffix_; }

// --- faults and settings ---

uint32_t FakePlatform::Fault(CallFacts facts) { return faults_.Decide(facts); }

uint32_t FakePlatform::Fault(Call call) { return Fault(Facts(call)); }

uint32_t FakePlatform::FileFault(Call call, platform::Handle file, uint32_t byteCount) {
  CallFacts facts = Facts(call, "", "", byteCount);
  {
    std::lock_guard<std::mutex> guard(mutex_);
    auto it = files_.find(file);
    if (it != files_.end()) {
      facts.path = it->second.path;
      facts.position = it->second.position;
      facts.length = it->second.length;
    }
  }
  return Fault(std::move(facts));
}

void FakePlatform::UseCodePage(uint32_t codePage) {
  leadBytes_.Use(codePage);
  ownCodePage_.store(true);
}

void FakePlatform::SetFreeSpace(int64_t bytes, bool partial) {
  std::lock_guard<std::mutex> guard(mutex_);
  spaceLeft_ = bytes;
  partialWrites_ = partial;
}

void FakePlatform::HoldMovable() {
  std::lock_guard<std::mutex> guard(mutex_);
  holdMovable_ = true;
}

void FakePlatform::ReleaseMovable() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    holdMovable_ = false;
  }
  changed_.notify_all();
}

void FakePlatform::StopClock(uint32_t ms) {
  ticks = ms;
  clockStopped_ = true;
}

void FakePlatform::AdvanceClock(uint32_t ms) { ticks += ms; }

// --- records ---

std::vector<BoxRequest> FakePlatform::Boxes() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return boxes_;
}

size_t FakePlatform::CountBoxes(const std::string& text) const {
  std::lock_guard<std::mutex> guard(mutex_);
  size_t count = 0;
  for (const BoxRequest& box : boxes_) count += box.text == text ? 1 : 0;
  return count;
}

bool FakePlatform::WaitForBoxes(size_t count, int timeoutMs) const {
  std::unique_lock<std::mutex> guard(mutex_);
  return changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                           [this, count] { return boxes_.size() >= count; });
}

std::vector<BrowseRequest> FakePlatform::Browses() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return browses_;
}

std::vector<std::string> FakePlatform::DialogOrder() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return dialogOrder_;
}

std::vector<std::string> FakePlatform::CreatedPaths() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return created_;
}

size_t FakePlatform::OpenFiles() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return files_.size();
}

std::vector<PostedMessage> FakePlatform::Posts() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return posts_;
}

bool FakePlatform::WaitForPosts(size_t count, int timeoutMs) const {
  std::unique_lock<std::mutex> guard(mutex_);
  return changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                           [this, count] { return posts_.size() >= count; });
}

std::vector<uint32_t> FakePlatform::ThreadWaits() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return threadWaits_;
}

std::vector<uint32_t> FakePlatform::StackSizes() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return stackSizes_;
}

std::vector<std::string> FakePlatform::MappingNames() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return mappingNames_;
}

// --- Process, text and profile ---

uint32_t FakePlatform::GetCurrentDirectory(char* buffer, uint32_t capacity) {
  if (const uint32_t code = Fault(Call::kGetCurrentDirectory)) return Failed(code, 0u);
  if (!fakeCurrentDirectory) return ForwardingPlatform::GetCurrentDirectory(buffer, capacity);
  return ReportDirectory(currentDirectory, buffer, capacity);
}

bool FakePlatform::IsLeadByte(uint8_t byte) {
  return ownCodePage_.load() ? leadBytes_.IsLead(byte) : ForwardingPlatform::IsLeadByte(byte);
}

uint32_t FakePlatform::ReadProfileString(const char* section, const char* key, const char* fallback, char* out,
                                         uint32_t capacity, const char* file) {
  if (const uint32_t code = Fault(Facts(Call::kReadProfileString, Text(file), Text(key)))) {
    // As for a settings file that is missing: the caller gets its fallback.
    return Failed(code, CopyErrorText(fallback != nullptr ? fallback : "", out, capacity));
  }
  return ForwardingPlatform::ReadProfileString(section, key, fallback, out, capacity, file);
}

bool FakePlatform::WriteProfileString(const char* section, const char* key, const char* value, const char* file) {
  if (const uint32_t code = Fault(Facts(Call::kWriteProfileString, Text(file), Text(key)))) return FailWith(code);
  return ForwardingPlatform::WriteProfileString(section, key, value, file);
}

// --- Dialogs ---

int32_t FakePlatform::ShowMessageBox(platform::WindowHandle owner, const char* text, const char* caption,
                                     uint32_t type) {
  // A box that could not be shown takes no stated answer and is not recorded: nobody saw it.
  if (const uint32_t code = Fault(Facts(Call::kShowMessageBox, "", Text(text)))) return Failed(code, int32_t{0});
  BoxRequest request{{owner, Text(text), Text(caption), type}, 0, false};
  {
    std::lock_guard<std::mutex> guard(mutex_);
    dialogOrder_.push_back("box");
  }
  if (realDialogs) {
    request.answer = ForwardingPlatform::ShowMessageBox(owner, text, caption, type);
    request.scripted = true;
    Record(request);
    return request.answer;
  }
  const StatedDialogs::BoxAnswer answer = dialogs_.TakeBoxAnswer(text, caption);
  request.answer = answer.answer;
  request.scripted = answer.stated;
  // Recorded as it comes up, so that a test sees a held box; answered when it is let go.
  Record(request);
  RunInsideDialog();
  // The box loop reads the queue beneath this recorder, so its re-post is not counted as the host's.
  if (heldBoxes_.Holding()) heldBoxes_.Stay(Target());
  return request.answer;
}

void FakePlatform::InsideNextDialog(std::function<void()> action) {
  std::lock_guard<std::mutex> guard(mutex_);
  insideNextDialog_ = std::move(action);
}

void FakePlatform::RunInsideDialog() {
  std::function<void()> action;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    action.swap(insideNextDialog_);
  }
  if (action) action();
}

void FakePlatform::Record(const BoxRequest& box) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    boxes_.push_back(box);
  }
  changed_.notify_all();
}

bool FakePlatform::BrowseForFolder(platform::WindowHandle owner, const char* title, char* path,
                                   uint32_t capacity) {
  if (const uint32_t code = Fault(Facts(Call::kBrowseForFolder, "", Text(title)))) return FailWith(code);
  {
    std::lock_guard<std::mutex> guard(mutex_);
    browses_.push_back(BrowseRequest{owner, Text(title), capacity});
    dialogOrder_.push_back("browse");
  }
  if (realDialogs) return ForwardingPlatform::BrowseForFolder(owner, title, path, capacity);
  const StatedDialogs::FolderAnswer answer = dialogs_.TakeFolderAnswer(title);
  RunInsideDialog();
  if (!answer.chosen || capacity == 0 || answer.path.size() + 1 > capacity) return false;
  std::memcpy(path, answer.path.c_str(), answer.path.size() + 1);
  return true;
}

// --- Files ---

platform::Handle FakePlatform::CreateFileForWriting(const char* path) {
  const std::string name = Text(path);
  {
    std::lock_guard<std::mutex> guard(mutex_);
    created_.push_back(name);
  }
  if (const uint32_t code = Fault(Facts(Call::kCreateFileForWriting, name))) return Failed(code, nullptr);
  platform::Handle file = ForwardingPlatform::CreateFileForWriting(path);
  if (file != nullptr) {
    std::lock_guard<std::mutex> guard(mutex_);
    files_[file] = FileState{name};
  }
  return file;
}

bool FakePlatform::WriteFile(platform::Handle file, const void* data, uint32_t byteCount, uint32_t* written) {
  if (const uint32_t code = FileFault(Call::kWriteFile, file, byteCount)) {
    if (written != nullptr) *written = 0;
    return FailWith(code);
  }
  uint32_t allowed = byteCount;
  bool full = false;
  bool rewrite = false;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    auto it = files_.find(file);
    rewrite = it != files_.end() && it->second.position == 0 && it->second.length > 46;
    if (it != files_.end() && spaceLeft_ >= 0) {
      const uint64_t space = static_cast<uint64_t>(spaceLeft_);
      const uint64_t end = it->second.position + byteCount;
      const uint64_t growth = end > it->second.length ? end - it->second.length : 0;
      if (growth > space) {
        full = true;
        const uint64_t fits = byteCount - (growth - space);
        allowed = partialWrites_ ? static_cast<uint32_t>(fits) : 0;
      }
    }
  }
  uint32_t done = 0;
  bool ok = true;
  if (allowed > 0 || !full) ok = ForwardingPlatform::WriteFile(file, data, allowed, &done);
  {
    std::lock_guard<std::mutex> guard(mutex_);
    auto it = files_.find(file);
    if (it != files_.end()) {
      FileState& state = it->second;
      state.position += done;
      if (state.position > state.length) {
        if (spaceLeft_ >= 0) spaceLeft_ -= static_cast<int64_t>(state.position - state.length);
        state.length = state.position;
      }
    }
  }
  if (written != nullptr) *written = done;
  if (full) return FailWith(kInjectedDiskFull);
  if (!ok) return false;
  if (rewrite) headerRewrites_.fetch_add(1);
  return true;
}

bool FakePlatform::SeekToStart(platform::Handle file) {
  if (const uint32_t code = FileFault(Call::kSeekToStart, file)) return FailWith(code);
  const bool ok = ForwardingPlatform::SeekToStart(file);
  if (ok) {
    std::lock_guard<std::mutex> guard(mutex_);
    auto it = files_.find(file);
    if (it != files_.end()) it->second.position = 0;
  }
  return ok;
}

bool FakePlatform::SeekToEnd(platform::Handle file) {
  if (const uint32_t code = FileFault(Call::kSeekToEnd, file)) return FailWith(code);
  const bool ok = ForwardingPlatform::SeekToEnd(file);
  if (ok) {
    std::lock_guard<std::mutex> guard(mutex_);
    auto it = files_.find(file);
    if (it != files_.end()) it->second.position = it->second.length;
  }
  return ok;
}

bool FakePlatform::GetFileSize(platform::Handle file, uint32_t* size) {
  if (const uint32_t code = FileFault(Call::kGetFileSize, file)) return FailWith(code);
  return ForwardingPlatform::GetFileSize(file, size);
}

bool FakePlatform::TruncateFile(platform::Handle file, uint32_t length) {
  if (const uint32_t code = FileFault(Call::kTruncateFile, file)) return FailWith(code);
  const bool ok = ForwardingPlatform::TruncateFile(file, length);
  if (ok) {
    std::lock_guard<std::mutex> guard(mutex_);
    auto it = files_.find(file);
    if (it != files_.end()) {
      FileState& state = it->second;
      // What the cut frees is free again on a disk that was filling.
      if (spaceLeft_ >= 0 && state.length > length) spaceLeft_ += static_cast<int64_t>(state.length - length);
      state.length = length;
      state.position = length;
    }
  }
  return ok;
}

bool FakePlatform::CloseFile(platform::Handle file) {
  const uint32_t code = FileFault(Call::kCloseFile, file);
  {
    std::lock_guard<std::mutex> guard(mutex_);
    files_.erase(file);
  }
  // A close that fails still releases the handle, as the system's does, or the file would stay locked.
  const bool closed = ForwardingPlatform::CloseFile(file);
  return code != 0 ? FailWith(code) : closed;
}

bool FakePlatform::RemoveFile(const char* path) {
  if (const uint32_t code = Fault(Facts(Call::kRemoveFile, Text(path)))) return FailWith(code);
  return ForwardingPlatform::RemoveFile(path);
}

// --- Memory blocks ---

platform::Handle FakePlatform::AllocateMovable(uint32_t byteCount) {
  {
    std::unique_lock<std::mutex> guard(mutex_);
    changed_.wait(guard, [this] { return !holdMovable_; });
  }
  if (const uint32_t code = Fault(Facts(Call::kAllocateMovable, "", "", byteCount))) return Failed(code, nullptr);
  platform::Handle block = ForwardingPlatform::AllocateMovable(byteCount);
  movableAllocated_.store(true);
  return block;
}

void* FakePlatform::LockMovable(platform::Handle block) {
  if (const uint32_t code = Fault(Call::kLockMovable)) return Failed(code, nullptr);
  return ForwardingPlatform::LockMovable(block);
}

void* FakePlatform::AllocateFixed(uint32_t byteCount) {
  if (const uint32_t code = Fault(Facts(Call::kAllocateFixed, "", "", byteCount))) return Failed(code, nullptr);
  void* block = ForwardingPlatform::AllocateFixed(byteCount);
  if (block != nullptr) ++openFixed_;
  return block;
}

void FakePlatform::FreeFixed(void* block) {
  if (block != nullptr) {
    --openFixed_;
    ++fixedFrees_;
  }
  ForwardingPlatform::FreeFixed(block);
}

// --- Threads ---

bool FakePlatform::StartThread(platform::ThreadRoutine routine, void* argument, uint32_t stackSize,
                               platform::Handle* thread, uint32_t* threadId) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    stackSizes_.push_back(stackSize);
  }
  if (const uint32_t code = Fault(Call::kStartThread)) return FailWith(code);
  const platform::ThreadRoutine replacement = routineOverride.load();
  return ForwardingPlatform::StartThread(replacement != nullptr ? replacement : routine, argument, stackSize, thread,
                                         threadId);
}

platform::WaitResult FakePlatform::WaitForThread(platform::Handle thread, uint32_t milliseconds) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    threadWaits_.push_back(milliseconds);
  }
  if (const uint32_t code = Fault(Facts(Call::kWaitForThread, "", "", milliseconds))) {
    return Failed(code, platform::WaitResult::kFailed);
  }
  return ForwardingPlatform::WaitForThread(thread, milliseconds);
}

bool FakePlatform::PostThreadMessage(uint32_t threadId, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    posts_.push_back(PostedMessage{threadId, message, wParam, lParam});
  }
  changed_.notify_all();
  CallFacts facts = Facts(Call::kPostThreadMessage);
  facts.message = message;
  if (const uint32_t code = Fault(std::move(facts))) return FailWith(code);
  const bool posted = ForwardingPlatform::PostThreadMessage(threadId, message, wParam, lParam);
  ++postsDone_;
  return posted;
}

bool FakePlatform::PeekThreadMessage(platform::ThreadMessage* message) {
  if (const uint32_t code = Fault(Call::kPeekThreadMessage)) return FailWith(code);
  const bool taken = ForwardingPlatform::PeekThreadMessage(message);
  if (taken) ++messagesTaken_;
  return taken;
}

uint32_t FakePlatform::TickCount() { return clockStopped_ ? ticks.load() : ForwardingPlatform::TickCount(); }

// --- Named shared memory and events ---

platform::Handle FakePlatform::CreateNamedMapping(const char* name, uint32_t byteCount) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    mappingNames_.push_back(Text(name));
  }
  if (const uint32_t code = Fault(Facts(Call::kCreateNamedMapping, "", Text(name), byteCount))) {
    return Failed(code, nullptr);
  }
  platform::Handle mapping = ForwardingPlatform::CreateNamedMapping(MappingName(name).c_str(), byteCount);
  if (mapping != nullptr) ++openMappings_;
  return mapping;
}

void* FakePlatform::MapView(platform::Handle mapping) {
  if (const uint32_t code = Fault(Call::kMapView)) return Failed(code, nullptr);
  void* view = ForwardingPlatform::MapView(mapping);
  if (view != nullptr) ++openViews_;
  return view;
}

void FakePlatform::UnmapView(void* view) {
  if (view != nullptr) --openViews_;
  ForwardingPlatform::UnmapView(view);
}

void FakePlatform::CloseMapping(platform::Handle mapping) {
  if (mapping != nullptr) --openMappings_;
  ForwardingPlatform::CloseMapping(mapping);
}

platform::Handle FakePlatform::CreateNamedEvent(const char* name) {
  if (const uint32_t code = Fault(Facts(Call::kCreateNamedEvent, "", Text(name)))) return Failed(code, nullptr);
  platform::Handle event = ForwardingPlatform::CreateNamedEvent(MappingName(name).c_str());
  if (event != nullptr) ++openEvents_;
  return event;
}

void FakePlatform::CloseEvent(platform::Handle event) {
  if (event != nullptr) --openEvents_;
  ForwardingPlatform::CloseEvent(event);
}

// --- Errors and diagnostics ---

uint32_t FakePlatform::DescribeError(uint32_t code, char* text, uint32_t capacity) {
  if (const uint32_t injected = Fault(Call::kDescribeError)) {
    if (text != nullptr && capacity > 0) text[0] = '\0';
    return Failed(injected, 0u);
  }
  return ForwardingPlatform::DescribeError(code, text, capacity);
}

void FakePlatform::WriteDebugLine(const char* line) { debugLog_.Add(line); }

}  // namespace ww::test
