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

#define WW_CALL_NONE(...)
#define WW_CALL_ENTRY(way, Result, Name, parameters, arguments, code, text, ...) {Call::k##Name, #Name, code, text},
constexpr CallEntry kCalls[] = {WW_PLATFORM_CALLS(WW_CALL_NONE, WW_CALL_ENTRY)};
#undef WW_CALL_ENTRY
#undef WW_CALL_NONE

// A code two calls shared would make a hit of one read as the other's, and give both one text.
constexpr bool CodesDistinct() {
  for (size_t i = 0; i < std::size(kCalls); ++i) {
    for (size_t j = i + 1; j < std::size(kCalls); ++j) {
      if (kCalls[i].code == kCalls[j].code) return false;
    }
  }
  return true;
}
static_assert(CodesDistinct(), "every fallible call fails with a code of its own");

// Indexes without a range check; the assertion above is what makes the enum value a valid row
// number.
const CallEntry& EntryOf(Call call) { return kCalls[static_cast<size_t>(call)]; }

}  // namespace

const char* CallName(Call call) { return EntryOf(call).name; }

// Built once, on first use. FaultTable sizes its counters from this list, which gives every Call a
// slot.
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

// The 0 leaves the code open, so Decide falls back to InjectedCode. `nth` starts at 1: with 0 this
// rule would never fire, because a match is counted before the comparison.
FaultRule FailNth(Call call, uint32_t nth, CallPredicate when) {
  return FaultRule{call, nth, false, 0, std::move(when)};
}

FaultRule FailFrom(Call call, uint32_t nth, CallPredicate when) {
  return FaultRule{call, nth, true, 0, std::move(when)};
}

FaultRule FailAlways(Call call, CallPredicate when) { return FailFrom(call, 1, std::move(when)); }

// A path shorter than the prefix compares unequal, and an empty prefix matches every path, even an
// empty one.
CallPredicate PathStartsWith(std::string prefix) {
  return [prefix = std::move(prefix)](const CallFacts& facts) {
    return facts.path.compare(0, prefix.size(), prefix) == 0;
  };
}

CallPredicate PathContains(std::string text) {
  return [text = std::move(text)](const CallFacts& facts) { return facts.path.find(text) != std::string::npos; };
}

// The comparison is strict: with `bytes` 100, a file of 100 bytes does not match and one of 101
// does. The first write to an empty file never matches, as its length is still 0.
CallPredicate WriteAtStartOfFileLongerThan(uint64_t bytes) {
  return [bytes](const CallFacts& facts) { return facts.position == 0 && facts.length > bytes; };
}

CallPredicate AwayFromTheEnd() {
  return [](const CallFacts& facts) { return facts.position != facts.length; };
}

// Matching starts at 0 here, so calls made before the rule was added do not count towards its
// `nth`.
void FaultTable::Add(FaultRule rule) {
  std::lock_guard<std::mutex> guard(mutex_);
  rules_.push_back(Entry{std::move(rule), ++rulesAdded_, 0});
}

// Counts, hits and rulesAdded_ stay, so rule numbers in older hits are not handed out again.
void FaultTable::Clear() {
  std::lock_guard<std::mutex> guard(mutex_);
  rules_.clear();
}

// With FailNth(kWriteFile, 2) added first and FailFrom(kWriteFile, 3) second, the first write
// returns 0, the second fails by rule 1 and the third by rule 2.
uint32_t FaultTable::Decide(const CallFacts& facts) {
  std::lock_guard<std::mutex> guard(mutex_);
  // Counted whether or not a rule matches, so a hit's ordinal can be higher than the rule's `nth`
  // when a predicate skipped earlier calls.
  const uint32_t ordinal = ++counts_[static_cast<size_t>(facts.call)];
  const Entry* failing = nullptr;
  for (Entry& entry : rules_) {
    if (entry.rule.call != facts.call || (entry.rule.when && !entry.rule.when(facts))) continue;
    ++entry.matched;
    const bool fires = entry.rule.andLater ? entry.matched >= entry.rule.nth : entry.matched == entry.rule.nth;
    // The loop goes on after a rule has fired, because later rules must count this call too;
    // stopping here would shift the call their `nth` refers to.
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

// Keeps the vector's size, which Decide and Count index by Call. Rules keep their own match
// counts, so only the ordinals start again from 1.
void FaultTable::ResetCounts() {
  std::lock_guard<std::mutex> guard(mutex_);
  counts_.assign(counts_.size(), 0);
}

std::vector<FaultHit> FaultTable::Hits() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return hits_;
}

}  // namespace ww::test
