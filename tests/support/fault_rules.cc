#include "support/fault_rules.h"

#include <iterator>
#include <utility>

#include "support/forwarding_platform.h"

namespace ww::test {
namespace {

struct CallEntry {
  Call call;
  const char* name;
  uint32_t code;
  const char* text;
};

// Where forwarding_platform.h names a code for a failure (a refused creation, a write, a move to the start, a
// size), the call fails with that one, so that a rule and the in-memory disk report a refused file alike;
// every other call has a code of its own past those, where Windows leaves codes to applications.
constexpr uint32_t kFirstCallCode = 0x20000100;

constexpr CallEntry kCalls[] = {
    {Call::kGetCurrentDirectory, "GetCurrentDirectory", kFirstCallCode + 0,
     "Injected fault: the current directory cannot be read"},
    {Call::kReadProfileString, "ReadProfileString", kFirstCallCode + 1,
     "Injected fault: the settings file cannot be read"},
    {Call::kWriteProfileString, "WriteProfileString", kFirstCallCode + 2,
     "Injected fault: the settings file cannot be written"},
    {Call::kShowMessageBox, "ShowMessageBox", kFirstCallCode + 3, "Injected fault: the message box cannot be shown"},
    {Call::kBrowseForFolder, "BrowseForFolder", kFirstCallCode + 4,
     "Injected fault: the folder browser cannot be shown"},
    {Call::kCreateFileForWriting, "CreateFileForWriting", kInjectedCreateRefused,
     "Injected fault: the file cannot be created"},
    {Call::kWriteFile, "WriteFile", kInjectedWriteFailed, "Injected fault: the write failed"},
    {Call::kSeekToStart, "SeekToStart", kInjectedSeekFailed, "Injected fault: the file position cannot be moved"},
    {Call::kSeekToEnd, "SeekToEnd", kFirstCallCode + 8,
     "Injected fault: the file position cannot be moved to the end"},
    {Call::kGetFileSize, "GetFileSize", kInjectedSizeFailed, "Injected fault: the file size cannot be read"},
    {Call::kCloseFile, "CloseFile", kFirstCallCode + 10, "Injected fault: the file was closed with an error"},
    {Call::kRemoveFile, "RemoveFile", kFirstCallCode + 11, "Injected fault: the file cannot be removed"},
    {Call::kTruncateFile, "TruncateFile", kFirstCallCode + 23, "Injected fault: the file cannot be cut short"},
    {Call::kAllocateMovable, "AllocateMovable", kFirstCallCode + 12,
     "Injected fault: no memory for a movable block"},
    {Call::kLockMovable, "LockMovable", kFirstCallCode + 13, "Injected fault: the movable block cannot be locked"},
    {Call::kAllocateFixed, "AllocateFixed", kFirstCallCode + 14, "Injected fault: no memory for a fixed block"},
    {Call::kStartThread, "StartThread", kFirstCallCode + 15, "Injected fault: the thread cannot be started"},
    {Call::kWaitForThread, "WaitForThread", kFirstCallCode + 16, "Injected fault: the wait for the thread failed"},
    {Call::kPostThreadMessage, "PostThreadMessage", kFirstCallCode + 17,
     "Injected fault: the thread message cannot be posted"},
    {Call::kPeekThreadMessage, "PeekThreadMessage", kFirstCallCode + 18,
     "Injected fault: the message queue cannot be read"},
    {Call::kCreateNamedMapping, "CreateNamedMapping", kFirstCallCode + 19,
     "Injected fault: the shared memory cannot be created"},
    {Call::kMapView, "MapView", kFirstCallCode + 20, "Injected fault: the shared memory cannot be mapped"},
    {Call::kCreateNamedEvent, "CreateNamedEvent", kFirstCallCode + 21, "Injected fault: the event cannot be created"},
    {Call::kDescribeError, "DescribeError", kFirstCallCode + 22, "Injected fault: the error has no text"},
};

constexpr bool InEnumOrder() {
  for (size_t i = 0; i < std::size(kCalls); ++i) {
    if (static_cast<size_t>(kCalls[i].call) != i) return false;
  }
  return std::size(kCalls) == static_cast<size_t>(Call::kDescribeError) + 1;
}
static_assert(InEnumOrder(), "a call's entry stands at its place in Call");

const CallEntry& EntryOf(Call call) { return kCalls[static_cast<size_t>(call)]; }

}  // namespace

const char* CallName(Call call) { return EntryOf(call).name; }

const std::vector<Call>& FallibleCalls() {
  static const std::vector<Call> calls = [] {
    std::vector<Call> all;
    for (const CallEntry& entry : kCalls) all.push_back(entry.call);
    return all;
  }();
  return calls;
}

uint32_t InjectedCode(Call call) { return EntryOf(call).code; }

const char* InjectedCallText(uint32_t code) {
  for (const CallEntry& entry : kCalls) {
    if (entry.code == code) return entry.text;
  }
  return nullptr;
}

FaultRule FailNth(Call call, uint32_t nth, CallPredicate when) {
  return FaultRule{call, nth, false, 0, std::move(when)};
}

FaultRule FailFrom(Call call, uint32_t nth, CallPredicate when) {
  return FaultRule{call, nth, true, 0, std::move(when)};
}

FaultRule FailAlways(Call call, CallPredicate when) { return FailFrom(call, 1, std::move(when)); }

CallPredicate PathStartsWith(std::string prefix) {
  return [prefix = std::move(prefix)](const CallFacts& facts) {
    return facts.path.compare(0, prefix.size(), prefix) == 0;
  };
}

CallPredicate PathContains(std::string text) {
  return [text = std::move(text)](const CallFacts& facts) { return facts.path.find(text) != std::string::npos; };
}

CallPredicate WriteAtStartOfFileLongerThan(uint64_t bytes) {
  return [bytes](const CallFacts& facts) { return facts.position == 0 && facts.length > bytes; };
}

CallPredicate AwayFromTheEnd() {
  return [](const CallFacts& facts) { return facts.position != facts.length; };
}

void FaultTable::Add(FaultRule rule) {
  std::lock_guard<std::mutex> guard(mutex_);
  rules_.push_back(Entry{std::move(rule), ++rulesAdded_, 0});
}

void FaultTable::Clear() {
  std::lock_guard<std::mutex> guard(mutex_);
  rules_.clear();
}

uint32_t FaultTable::Decide(const CallFacts& facts) {
  std::lock_guard<std::mutex> guard(mutex_);
  const uint32_t ordinal = ++counts_[static_cast<size_t>(facts.call)];
  const Entry* failing = nullptr;
  for (Entry& entry : rules_) {
    if (entry.rule.call != facts.call || (entry.rule.when && !entry.rule.when(facts))) continue;
    ++entry.matched;
    const bool fires = entry.rule.andLater ? entry.matched >= entry.rule.nth : entry.matched == entry.rule.nth;
    if (fires && failing == nullptr) failing = &entry;
  }
  if (failing == nullptr) return 0;
  hits_.push_back(FaultHit{facts.call, ordinal, facts.path, failing->number});
  return failing->rule.systemCode != 0 ? failing->rule.systemCode : InjectedCode(facts.call);
}

uint32_t FaultTable::Count(Call call) const {
  std::lock_guard<std::mutex> guard(mutex_);
  return counts_[static_cast<size_t>(call)];
}

void FaultTable::ResetCounts() {
  std::lock_guard<std::mutex> guard(mutex_);
  counts_.assign(counts_.size(), 0);
}

std::vector<FaultHit> FaultTable::Hits() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return hits_;
}

}  // namespace ww::test
