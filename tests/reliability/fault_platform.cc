/*
 * Each call is first checked against scripted answers and fault settings, then, unless refused,
 * passed to the real backend. For files, `files_` mirrors each open handle's position and length:
 * creation adds an entry, writes and seeks keep it current, and closing removes it. The write and
 * seek faults are judged from that model, so it must follow what the backend really did. One mutex
 * guards the scripts, records and model, and is released around forwarded file calls, which is why
 * those methods lock in separate blocks.
 */
#include "reliability/fault_platform.h"

#include <cstring>

#include "support/unique_name.h"

namespace ww::test {
namespace {

// Unique per process and per instance, so that side-by-side test programs (and wine's shared namespace)
// never meet in one information block.
std::string UniqueSuffix() {
  static std::atomic<uint32_t> instances{0};
  return ProcessUniqueName("-reliability-" + std::to_string(instances.fetch_add(1)));
}

}  // namespace

// `override_` is declared last, so the other members exist before this object becomes the current
// platform, and they outlive the override on destruction.
FaultPlatform::FaultPlatform(std::string currentDirectory)
    : currentDirectory_(std::move(currentDirectory)),
      nameSuffix_(UniqueSuffix()),
      override_(*this) {}

FaultPlatform::~FaultPlatform() = default;

void FaultPlatform::AnswerBoxes(std::vector<int32_t> answers) {
  std::lock_guard<std::mutex> guard(mutex_);
  answers_.assign(answers.begin(), answers.end());
}

void FaultPlatform::ChooseFolder(const std::string& folder) {
  std::lock_guard<std::mutex> guard(mutex_);
  folderScripted_ = true;
  folder_ = folder;
}

void FaultPlatform::CancelFolder() {
  std::lock_guard<std::mutex> guard(mutex_);
  folderScripted_ = false;
}

std::vector<SeenBox> FaultPlatform::Boxes() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return boxes_;
}

size_t FaultPlatform::CountBoxes(const std::string& text) const {
  std::lock_guard<std::mutex> guard(mutex_);
  size_t count = 0;
  for (const SeenBox& box : boxes_) count += box.text == text ? 1 : 0;
  return count;
}

size_t FaultPlatform::Browses() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return browses_;
}

// Prefixes add up until `AllowCreation` clears them all; an empty prefix matches every path.
void FaultPlatform::RefuseCreationUnder(const std::string& prefix) {
  std::lock_guard<std::mutex> guard(mutex_);
  refusedPrefixes_.push_back(prefix);
}

void FaultPlatform::AllowCreation() {
  std::lock_guard<std::mutex> guard(mutex_);
  refusedPrefixes_.clear();
}

void FaultPlatform::SetFreeSpace(int64_t bytes, bool partial) {
  std::lock_guard<std::mutex> guard(mutex_);
  freeSpace_ = bytes;
  partialWrites_ = partial;
}

void FaultPlatform::FailRewrites(RewriteFault fault) {
  std::lock_guard<std::mutex> guard(mutex_);
  rewriteFault_ = fault;
}

// The time is stored before the flag, so a `TickCount` that sees the clock stopped reads `ms` and
// not an older value.
void FaultPlatform::StopClock(uint32_t ms) {
  clock_ = ms;
  clockStopped_ = true;
}

void FaultPlatform::AdvanceClock(uint32_t ms) { clock_ += ms; }

uint32_t FaultPlatform::TickCount() { return clockStopped_ ? clock_.load() : ForwardingPlatform::TickCount(); }

std::vector<std::string> FaultPlatform::CreatedPaths() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return created_;
}

size_t FaultPlatform::OpenFiles() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return files_.size();
}

// Mappings and events both get their names here, so the two stay in step within one instance.
// `name` must not be null.
std::string FaultPlatform::MappingName(const char* name) const { return std::string(name) + nameSuffix_; }

uint32_t FaultPlatform::GetCurrentDirectory(char* buffer, uint32_t capacity) {
  return ReportDirectory(currentDirectory_, buffer, capacity);
}

int32_t FaultPlatform::ShowMessageBox(platform::WindowHandle owner, const char* text, const char* caption,
                                      uint32_t type) {
  std::lock_guard<std::mutex> guard(mutex_);
  boxes_.push_back(SeenBox{owner, text != nullptr ? text : "", caption != nullptr ? caption : "", type});
  int32_t answer = platform::kIdOk;
  if (!answers_.empty()) {
    answer = answers_.front();
    answers_.pop_front();
  }
  return answer;
}

bool FaultPlatform::BrowseForFolder(platform::WindowHandle, const char*, char* path, uint32_t capacity) {
  std::lock_guard<std::mutex> guard(mutex_);
  ++browses_;
  // The extra byte is the terminator: a folder of 259 characters needs a capacity of 260. On
  // refusal `path` is left untouched.
  if (!folderScripted_ || folder_.size() + 1 > capacity) return false;
  std::memcpy(path, folder_.c_str(), folder_.size() + 1);
  return true;
}

platform::Handle FaultPlatform::CreateFileForWriting(const char* path) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    const std::string name = path != nullptr ? path : "";
    created_.push_back(name);
    for (const std::string& prefix : refusedPrefixes_) {
      if (name.compare(0, prefix.size(), prefix) == 0) return nullptr;
    }
  }
  platform::Handle file = ForwardingPlatform::CreateFileForWriting(path);
  if (file != nullptr) {
    std::lock_guard<std::mutex> guard(mutex_);
    // Assigning a fresh state also resets whatever an earlier file left under a reused handle
    // value.
    files_[file] = FileState{};
  }
  return file;
}

bool FaultPlatform::WriteFile(platform::Handle file, const void* data, uint32_t byteCount, uint32_t* written) {
  uint32_t allowed = byteCount;
  bool refuse = false;
  bool rewrite = false;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    auto it = files_.find(file);
    // A file's first write also starts at position 0, but its length is still 0, so it does not
    // count as a rewrite.
    rewrite = it != files_.end() && it->second.position == 0 && it->second.length > 46;
    if (rewrite && rewriteFault_ == RewriteFault::kHeaderWrite) {
      refuse = true;
      allowed = 0;
    } else if (it != files_.end() && freeSpace_ >= 0) {
      const uint64_t end = it->second.position + byteCount;
      // Overwritten bytes cost no space. With position 0, length 10, 30 bytes to write and 5 free,
      // growth is 20 and `fits` is 30 - (20 - 5) = 15: ten overwritten and five new.
      const uint64_t growth = end > it->second.length ? end - it->second.length : 0;
      if (growth > static_cast<uint64_t>(freeSpace_)) {
        refuse = true;
        const uint64_t fits = byteCount - (growth - static_cast<uint64_t>(freeSpace_));
        allowed = partialWrites_ ? static_cast<uint32_t>(fits) : 0;
      }
    }
  }
  uint32_t done = 0;
  bool ok = true;
  // A refused write with nothing allowed never reaches the backend, while an ordinary write of
  // zero bytes still does.
  if (allowed > 0 || !refuse) ok = ForwardingPlatform::WriteFile(file, data, allowed, &done);
  {
    std::lock_guard<std::mutex> guard(mutex_);
    auto it = files_.find(file);
    if (it != files_.end()) {
      FileState& state = it->second;
      // Uses the count the backend reported, so the part written by a failing write also moves the
      // position and uses up space.
      state.position += done;
      if (state.position > state.length) {
        if (freeSpace_ >= 0) freeSpace_ -= static_cast<int64_t>(state.position - state.length);
        state.length = state.position;
      }
    }
  }
  if (written != nullptr) *written = done;
  if (refuse || !ok) {
    failedWrites_.fetch_add(1);
    return false;
  }
  if (rewrite) headerRewrites_.fetch_add(1);
  return true;
}

bool FaultPlatform::SeekToStart(platform::Handle file) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (rewriteFault_ == RewriteFault::kSeekToStart) return false;
  }
  const bool ok = ForwardingPlatform::SeekToStart(file);
  if (ok) {
    std::lock_guard<std::mutex> guard(mutex_);
    auto it = files_.find(file);
    if (it != files_.end()) it->second.position = 0;
  }
  return ok;
}

bool FaultPlatform::SeekToEnd(platform::Handle file) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    auto it = files_.find(file);
    // A seek that would not move the position still goes through while the fault is set.
    const bool away = it != files_.end() && it->second.position != it->second.length;
    if (away && rewriteFault_ == RewriteFault::kSeekBackToEnd) return false;
  }
  const bool ok = ForwardingPlatform::SeekToEnd(file);
  if (ok) {
    std::lock_guard<std::mutex> guard(mutex_);
    auto it = files_.find(file);
    if (it != files_.end()) it->second.position = it->second.length;
  }
  return ok;
}

bool FaultPlatform::CloseFile(platform::Handle file) {
  {
    // The entry goes before the handle is closed. Afterwards the system may give the same value to
    // a file created on another thread, whose entry would then be erased.
    std::lock_guard<std::mutex> guard(mutex_);
    files_.erase(file);
  }
  return ForwardingPlatform::CloseFile(file);
}

platform::Handle FaultPlatform::CreateNamedMapping(const char* name, uint32_t byteCount) {
  return ForwardingPlatform::CreateNamedMapping(MappingName(name).c_str(), byteCount);
}
platform::Handle FaultPlatform::CreateNamedEvent(const char* name) {
  return ForwardingPlatform::CreateNamedEvent(MappingName(name).c_str());
}

}  // namespace ww::test
