/*
 * Stands between the code under test and either an in-memory system or the real backend, recording
 * calls and imposing conditions such as a filling disk, held allocations, a stopped clock or
 * prepared dialog answers. The file table mirrors the position and length of each open file, which
 * the disk-space arithmetic and the facts given to rules both read. One mutex guards the records
 * and is released before a call is forwarded or a test's action runs. Tests on other threads wait
 * for boxes and posts through one condition variable.
 */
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
  // The counter gives each instance its own number: the first name carries "-fake-0", the next
  // "-fake-1".
  static std::atomic<uint32_t> instances{0};
  return ProcessUniqueName("-fake-" + std::to_string(instances.fetch_add(1)));
}

// A std::string must not be built from a null pointer, so null text is recorded as empty.
std::string Text(const char* text) { return text != nullptr ? text : ""; }

// Evaluated for the base class initialiser, before this class's own members are built, so it must
// not read any state of inMemory.
platform::Platform& TargetOf(Backing backing, InMemorySystem& inMemory) {
  if (backing == Backing::kInMemory) return inMemory;
  return platform::Backend();
}

}  // namespace

// The initialiser of nameSuffix_ reads inMemory_, so inMemory_ has to be declared before it in the
// class.
FakePlatform::FakePlatform(Backing backing)
    : ForwardingPlatform(TargetOf(backing, inMemory)),
      inMemory_(backing == Backing::kInMemory),
      nameSuffix_(inMemory_ ? std::string() : UniqueSuffix()),
      override_(*this) {
  // From here TickCount returns ticks, which does not move by itself, so time in such a test
  // passes only when something changes it.
  if (inMemory_) clockStopped_ = true;
  // The hook is looked up at each sleep rather than copied here, so a test can set or replace
  // onThreadSleep after construction.
  inMemory.onThreadSleep = [this] {
    if (onThreadSleep) onThreadSleep();
  };
}

FakePlatform::FakePlatform(std::string directory) : FakePlatform(Backing::kRealSystem) {
  fakeCurrentDirectory = true;
  currentDirectory = std::move(directory);
}

// The order matters: a thread blocked in Allocating cannot end until the hold is lifted, so
// joining first could wait forever.
FakePlatform::~FakePlatform() {
  // A test that failed half-way may leave a writer allocating: never leave it held.
  ReleaseMovable();
  // A thread of the in-memory system still running would outlive this platform's records it uses.
  inMemory.JoinThreads();
}

// The failure is non-fatal and the in-memory object is still returned, so the test runs on and is
// reported as failed.
InMemorySystem& FakePlatform::Memory() {
  if (!inMemory_) ADD_FAILURE() << "the test reads the in-memory system, but its platform goes to the real one";
  return inMemory;
}

const InMemorySystem& FakePlatform::Memory() const { return const_cast<FakePlatform*>(this)->Memory(); }

// Serves events as well as mappings. The suffix is added only to the name that is forwarded;
// MappingNames() lists names as the code under test gave them.
std::string FakePlatform::MappingName(const char* name) const { return std::string(name) + nameSuffix_; }

// --- what a rule sees of a call, and what a failed call returns ---

CallFacts FakePlatform::Seen(const char* path, const char* name, uint32_t byteCount) {
  CallFacts facts;
  facts.path = Text(path);
  facts.name = Text(name);
  facts.byteCount = byteCount;
  return facts;
}

// A file call carries just a handle, so the path and offsets are looked up here for rules that
// choose by them. A handle that is not in files_ leaves those facts at their defaults, with the
// byte count still filled in.
CallFacts FakePlatform::SeenFile(platform::Handle file, uint32_t byteCount) {
  CallFacts facts = Seen(nullptr, nullptr, byteCount);
  std::lock_guard<std::mutex> guard(mutex_);
  auto it = files_.find(file);
  if (it != files_.end()) {
    facts.path = it->second.path;
    facts.position = it->second.position;
    facts.length = it->second.length;
  }
  return facts;
}

// The path is noted without knowing the outcome, so CreatedPaths() can name a file that was never
// created, while files_ holds successes only. Seen takes no lock, which is why it can be called
// with mutex_ held.
CallFacts FakePlatform::Creating(const char* path) {
  std::lock_guard<std::mutex> guard(mutex_);
  created_.push_back(Text(path));
  return Seen(path);
}

CallFacts FakePlatform::Allocating(uint32_t byteCount) {
  std::unique_lock<std::mutex> guard(mutex_);
  // The wait gives up mutex_ while it sleeps, so ReleaseMovable can take it. The predicate is
  // needed because boxes and posts notify the same condition variable.
  changed_.wait(guard, [this] { return !holdMovable_; });
  return Seen(nullptr, nullptr, byteCount);
}

CallFacts FakePlatform::Starting(uint32_t stackSize) {
  std::lock_guard<std::mutex> guard(mutex_);
  stackSizes_.push_back(stackSize);
  return Seen();
}

CallFacts FakePlatform::Waiting(uint32_t milliseconds) {
  std::lock_guard<std::mutex> guard(mutex_);
  threadWaits_.push_back(milliseconds);
  // The timeout travels in byteCount, so that is the field in which a rule finds the milliseconds
  // of a wait.
  return Seen(nullptr, nullptr, milliseconds);
}

CallFacts FakePlatform::Posting(uint32_t threadId, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    posts_.push_back(PostedMessage{threadId, message, wParam, lParam});
  }
  // Wakes WaitForPosts after the lock is gone, so the woken thread does not run straight into a
  // held mutex.
  changed_.notify_all();
  CallFacts facts = Seen();
  facts.message = message;
  return facts;
}

CallFacts FakePlatform::MappingNamed(const char* name, uint32_t byteCount) {
  std::lock_guard<std::mutex> guard(mutex_);
  mappingNames_.push_back(Text(name));
  return Seen(nullptr, name, byteCount);
}

// The output is cleared along with the failure because a failed call must leave no object; Checked
// in the call helpers fails a test otherwise. Here out must point somewhere, while the count of
// the next overload may be null.
platform::CallResult FakePlatform::Refused(uint32_t fault, void** out) {
  *out = nullptr;
  return Refused(fault);
}

platform::CallResult FakePlatform::Refused(uint32_t fault, uint32_t* count) {
  if (count != nullptr) *count = 0;
  return Refused(fault);
}

// The file is really closed even though the caller is told that it was not, so the refusal leaks
// no handle and OpenFiles() no longer counts it.
platform::CallResult FakePlatform::CloseRefused(uint32_t fault, platform::Handle file) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    files_.erase(file);
  }
  // What the system says of the close itself is not the failure the rule made.
  (void)ForwardingPlatform::CloseFile(file);
  return Refused(fault);
}

// Leaves an empty string and a length of 0; with a capacity of 0 not even the terminator may be
// written.
uint32_t FakePlatform::NoText(char* text, uint32_t capacity) {
  if (text != nullptr && capacity > 0) text[0] = '\0';
  return 0;
}

void FakePlatform::UseCodePage(uint32_t codePage) {
  // The table is filled before the flag is raised, so a thread that sees ownCodePage_ set in
  // IsLeadByte reads the new page's bytes.
  leadBytes_.Use(codePage);
  ownCodePage_.store(true);
}

// A negative number of bytes means no limit, since the space checks apply only from 0 upwards.
// With partial set, a write that does not fit stores the part that does; otherwise it stores
// nothing.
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
  // Set before the flag, so that a clock just seen as stopped does not show the old count.
  ticks = ms;
  clockStopped_ = true;
}

// Has a visible effect only on a stopped clock; a running one takes its time from the forwarded
// call and ignores ticks.
void FakePlatform::AdvanceClock(uint32_t ms) { ticks += ms; }

// --- records ---

std::vector<BoxRequest> FakePlatform::Boxes() const {
  // Like the other record getters, this returns a copy made under the lock, so a test can walk it
  // while other threads go on recording.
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
  // Returns at once if enough boxes were recorded before the call, and false if the time runs out
  // first. WaitForPosts works the same way.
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

uint32_t FakePlatform::MakeGetCurrentDirectory(char* buffer, uint32_t capacity) {
  if (!fakeCurrentDirectory) return ForwardingPlatform::GetCurrentDirectory(buffer, capacity);
  return ReportDirectory(currentDirectory, buffer, capacity);
}

bool FakePlatform::IsLeadByte(uint8_t byte) {
  return ownCodePage_.load() ? leadBytes_.IsLead(byte) : ForwardingPlatform::IsLeadByte(byte);
}

uint32_t FakePlatform::MakeReadProfileString(const char* section, const char* key, const char* fallback, char* out,
                                             uint32_t capacity, const char* file) {
  return ForwardingPlatform::ReadProfileString(section, key, fallback, out, capacity, file);
}

bool FakePlatform::MakeWriteProfileString(const char* section, const char* key, const char* value,
                                          const char* file) {
  return ForwardingPlatform::WriteProfileString(section, key, value, file);
}

// --- Dialogs ---

// A box that could not be shown takes no stated answer and is not recorded: nobody saw it.
int32_t FakePlatform::MakeShowMessageBox(platform::WindowHandle owner, const char* text, const char* caption,
                                         uint32_t type) {
  BoxRequest request{{owner, Text(text), Text(caption), type}, 0, false};
  {
    std::lock_guard<std::mutex> guard(mutex_);
    dialogOrder_.push_back("box");
  }
  if (realDialogs) {
    // A real box is recorded only after it was answered, because the record carries the answer;
    // WaitForBoxes therefore cannot see it while it is still up.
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
  // Runs after the box is recorded and before it is answered, so the action finds the box in
  // Boxes() while the caller is still inside the call.
  RunInsideDialog();
  // The box loop reads the queue beneath this recorder, so its re-post is not counted as the host's.
  if (heldBoxes_.Holding()) heldBoxes_.Stay(Target());
  return request.answer;
}

void FakePlatform::InsideNextDialog(std::function<void()> action) {
  std::lock_guard<std::mutex> guard(mutex_);
  // Holds one action for one dialog, box or folder browser; setting another before it ran replaces
  // it.
  insideNextDialog_ = std::move(action);
}

void FakePlatform::RunInsideDialog() {
  std::function<void()> action;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    // The swap empties the slot under the lock, so the action runs once. It is called without the
    // lock because it may use this platform itself, even opening another dialog.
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

bool FakePlatform::MakeBrowseForFolder(platform::WindowHandle owner, const char* title, char* path,
                                       uint32_t capacity) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    browses_.push_back(BrowseRequest{owner, Text(title), capacity});
    dialogOrder_.push_back("browse");
  }
  if (realDialogs) return ForwardingPlatform::BrowseForFolder(owner, title, path, capacity);
  const StatedDialogs::FolderAnswer answer = dialogs_.TakeFolderAnswer(title);
  RunInsideDialog();
  // The extra 1 is the terminator: a path of 259 characters needs a capacity of 260. A path that
  // does not fit is reported like a cancelled dialog, with the caller's buffer untouched, instead
  // of being cut short.
  if (!answer.chosen || capacity == 0 || answer.path.size() + 1 > capacity) return false;
  std::memcpy(path, answer.path.c_str(), answer.path.size() + 1);
  return true;
}

// --- Files ---

platform::CallResult FakePlatform::MakeCreateFileForWriting(const char* path, platform::Handle* file) {
  const platform::CallResult created = ForwardingPlatform::CreateFileForWriting(path, file);
  if (created.ok()) {
    std::lock_guard<std::mutex> guard(mutex_);
    // Entered only on success, so a failed create does not count as an open file. The assignment
    // also replaces anything kept under a reused handle value.
    files_[*file] = FileState{Text(path)};
  }
  return created;
}

platform::CallResult FakePlatform::MakeWriteFile(platform::Handle file, const void* data, uint32_t byteCount,
                                                 uint32_t* written) {
  uint32_t allowed = byteCount;
  bool full = false;
  bool rewrite = false;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    auto it = files_.find(file);
    // A write at the start of a file already longer than 46 bytes counts as a header rewrite. This
    // must be judged now, since the write below moves the position.
    rewrite = it != files_.end() && it->second.position == 0 && it->second.length > 46;
    if (it != files_.end() && spaceLeft_ >= 0) {
      const uint64_t space = static_cast<uint64_t>(spaceLeft_);
      const uint64_t end = it->second.position + byteCount;
      // Only bytes past the present length use up space; overwriting is free. With length 1000,
      // position 900 and a write of 300, end is 1200 and growth is 200.
      const uint64_t growth = end > it->second.length ? end - it->second.length : 0;
      if (growth > space) {
        full = true;
        // Continuing with 50 bytes free: 300 - (200 - 50) = 150 fit, 100 of them overwriting and
        // 50 new. A partial write passes on those 150, any other passes on 0.
        const uint64_t fits = byteCount - (growth - space);
        allowed = partialWrites_ ? static_cast<uint32_t>(fits) : 0;
      }
    }
  }
  uint32_t done = 0;
  platform::CallResult result = platform::CallResult::Done();
  // Skipped only when the disk is full and nothing may be stored; an ordinary write of zero bytes
  // still reaches the target.
  if (allowed > 0 || !full) result = ForwardingPlatform::WriteFile(file, data, allowed, &done);
  {
    std::lock_guard<std::mutex> guard(mutex_);
    // Looked up again because the lock was released during the write, and the entry may have gone
    // or the old iterator become invalid.
    auto it = files_.find(file);
    if (it != files_.end()) {
      FileState& state = it->second;
      // Advances by what the target reported as written, not by what was asked, so a short or
      // failed write keeps the mirror in step.
      state.position += done;
      if (state.position > state.length) {
        // Charged before length is updated, since the difference is the growth. In the example the
        // position reaches 1050, the 50 free bytes drop to 0 and the length becomes 1050.
        if (spaceLeft_ >= 0) spaceLeft_ -= static_cast<int64_t>(state.position - state.length);
        state.length = state.position;
      }
    }
  }
  if (written != nullptr) *written = done;
  // A full disk takes precedence over the forwarded result: the caller gets the failure even when
  // the allowed part was stored, with that part's size already in written.
  if (full) {
    FailWith(kInjectedDiskFull);
    return Refused(kInjectedDiskFull);
  }
  if (!result.ok()) return result;
  if (rewrite) headerRewrites_.fetch_add(1);
  return result;
}

platform::CallResult FakePlatform::MakeSeekToStart(platform::Handle file) {
  const platform::CallResult moved = ForwardingPlatform::SeekToStart(file);
  if (moved.ok()) {
    std::lock_guard<std::mutex> guard(mutex_);
    auto it = files_.find(file);
    if (it != files_.end()) it->second.position = 0;
  }
  return moved;
}

platform::CallResult FakePlatform::MakeSeekToEnd(platform::Handle file) {
  const platform::CallResult moved = ForwardingPlatform::SeekToEnd(file);
  if (moved.ok()) {
    std::lock_guard<std::mutex> guard(mutex_);
    auto it = files_.find(file);
    // The end is taken from the mirrored length, which is right as long as the file is changed
    // only through this platform.
    if (it != files_.end()) it->second.position = it->second.length;
  }
  return moved;
}

platform::CallResult FakePlatform::MakeGetFileSize(platform::Handle file, uint32_t* size) {
  return ForwardingPlatform::GetFileSize(file, size);
}

platform::CallResult FakePlatform::MakeTruncateFile(platform::Handle file, uint32_t length) {
  const platform::CallResult cut = ForwardingPlatform::TruncateFile(file, length);
  if (cut.ok()) {
    std::lock_guard<std::mutex> guard(mutex_);
    auto it = files_.find(file);
    if (it != files_.end()) {
      FileState& state = it->second;
      // What the cut frees is free again on a disk that was filling.
      if (spaceLeft_ >= 0 && state.length > length) spaceLeft_ += static_cast<int64_t>(state.length - length);
      // The mirror places the position at the cut, so the next write is counted as growth from
      // there. Cutting 1050 bytes to 1000 has just given 50 back to a limited disk.
      state.length = length;
      state.position = length;
    }
  }
  return cut;
}

platform::CallResult FakePlatform::MakeCloseFile(platform::Handle file) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    // Erased before the handle is closed: once closed, its value may be given to a file that
    // another thread creates, and a later erase would drop that file's entry.
    files_.erase(file);
  }
  return ForwardingPlatform::CloseFile(file);
}

platform::CallResult FakePlatform::MakeRemoveFile(const char* path) { return ForwardingPlatform::RemoveFile(path); }

// --- Memory blocks ---

platform::CallResult FakePlatform::MakeAllocateMovable(uint32_t byteCount, platform::Handle* block) {
  const platform::CallResult allocated = ForwardingPlatform::AllocateMovable(byteCount, block);
  // Set whether or not the allocation succeeded, so it says that a call came back, not that a
  // block exists.
  movableAllocated_.store(true);
  return allocated;
}

platform::CallResult FakePlatform::MakeLockMovable(platform::Handle block, void** data) {
  return ForwardingPlatform::LockMovable(block, data);
}

void* FakePlatform::MakeAllocateFixed(uint32_t byteCount) {
  void* block = ForwardingPlatform::AllocateFixed(byteCount);
  // Failures are not counted, and FreeFixed ignores null in the same way, so openFixed_ returns to
  // 0 when each block has been freed once.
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

bool FakePlatform::MakeStartThread(platform::ThreadRoutine routine, void* argument, uint32_t stackSize,
                                   platform::Handle* thread, uint32_t* threadId) {
  // Read once into a local, so the null test and the start use the same routine even if a test
  // changes the override meanwhile.
  const platform::ThreadRoutine replacement = routineOverride.load();
  return ForwardingPlatform::StartThread(replacement != nullptr ? replacement : routine, argument, stackSize, thread,
                                         threadId);
}

platform::WaitResult FakePlatform::MakeWaitForThread(platform::Handle thread, uint32_t milliseconds) {
  return ForwardingPlatform::WaitForThread(thread, milliseconds);
}

platform::CallResult FakePlatform::MakePostThreadMessage(uint32_t threadId, uint32_t message, uintptr_t wParam,
                                                         intptr_t lParam) {
  const platform::CallResult posted = ForwardingPlatform::PostThreadMessage(threadId, message, wParam, lParam);
  // Counts calls that have come back, refused ones included, whereas posts_ is filled by Posting,
  // which does no forwarding.
  ++postsDone_;
  return posted;
}

bool FakePlatform::MakePeekThreadMessage(platform::ThreadMessage* message) {
  const bool taken = ForwardingPlatform::PeekThreadMessage(message);
  if (taken) ++messagesTaken_;
  return taken;
}

uint32_t FakePlatform::TickCount() { return clockStopped_ ? ticks.load() : ForwardingPlatform::TickCount(); }

// --- Named shared memory and events ---

platform::Handle FakePlatform::MakeCreateNamedMapping(const char* name, uint32_t byteCount) {
  platform::Handle mapping = ForwardingPlatform::CreateNamedMapping(MappingName(name).c_str(), byteCount);
  // Mappings, views and events are counted alike: up for a non-null result, down for a non-null
  // close, so a balanced run ends at 0.
  if (mapping != nullptr) ++openMappings_;
  return mapping;
}

void* FakePlatform::MakeMapView(platform::Handle mapping) {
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

platform::Handle FakePlatform::MakeCreateNamedEvent(const char* name) {
  // Takes the same suffix as the mappings, so one instance's event and mapping names change
  // together and a name opened twice still matches itself.
  platform::Handle event = ForwardingPlatform::CreateNamedEvent(MappingName(name).c_str());
  if (event != nullptr) ++openEvents_;
  return event;
}

void FakePlatform::CloseEvent(platform::Handle event) {
  if (event != nullptr) --openEvents_;
  ForwardingPlatform::CloseEvent(event);
}

// --- Errors and diagnostics ---

uint32_t FakePlatform::MakeDescribeError(uint32_t code, char* text, uint32_t capacity) {
  return ForwardingPlatform::DescribeError(code, text, capacity);
}

// The line is kept for the test and not forwarded to the target; a null line is stored as an empty
// one.
void FakePlatform::WriteDebugLine(const char* line) { debugLog_.Add(line); }

}  // namespace ww::test
