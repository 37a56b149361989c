// The fake platform's one fault seam: a table of rules, each naming a platform call and which of its calls
// fail, the way SQLite's test_syscall can fail any entry of its system-call table. A test states what fails
// as rules instead of a switch per call, and reads back which calls were made and which ones a rule failed.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "support/platform_calls.h"

namespace ww::test {

// Every platform call that can fail, by name (the FALLIBLE rows of support/platform_calls.h).
#define WW_CALL_NONE(...)
#define WW_CALL_ENUMERATOR(way, Result, Name, ...) k##Name,
enum class Call { WW_PLATFORM_CALLS(WW_CALL_NONE, WW_CALL_ENUMERATOR) };
#undef WW_CALL_ENUMERATOR
#undef WW_CALL_NONE

const char* CallName(Call call);           // "WriteFile", "CreateFileForWriting", ...
const std::vector<Call>& FallibleCalls();  // all of the above, in that order

// The code a failure of `call` leaves for LastError() unless its rule names another; each has a text in
// InjectedErrorText (support/forwarding_platform.h).
uint32_t InjectedCode(Call call);
// The text of one of those codes, or nullptr for any other code.
const char* InjectedCallText(uint32_t code);

// What a rule's predicate sees of one call, as the fake knows it before the call is made.
struct CallFacts {
  Call call = Call::kGetCurrentDirectory;
  // The file's path: the one created or removed, the one a handle was created for (writes, seeks, size,
  // close), the profile file; empty when there is none or the fake did not create the handle.
  std::string path;
  // What else the call names: a mapping's or event's name as the plug-in asked for it, the profile key, a
  // box's text, the folder browser's title.
  std::string name;
  // Writes, seeks, size and close: where the file stands and how long it is, as the fake tracks it.
  uint64_t position = 0;
  uint64_t length = 0;
  // Bytes written or asked for (writes, blocks, mappings), or a wait's milliseconds.
  uint32_t byteCount = 0;
  // The thread message posted (the writer's stop is kWmQuit).
  uint32_t message = 0;
};

using CallPredicate = std::function<bool(const CallFacts&)>;

struct FaultRule {
  Call call;
  uint32_t nth = 1;          // the nth matching call from when the rule is added, 1-based
  bool andLater = false;     // and every later matching call too
  uint32_t systemCode = 0;   // what LastError() reports after it; 0: the call's usual injected code
  // Optional: only calls for which this holds count and fail (e.g. a path prefix, a write at offset 0).
  CallPredicate when;
};

// Shorthands for the rules tests state, all of one form: which call, from which matching call on, for which
// calls.
FaultRule FailNth(Call call, uint32_t nth, CallPredicate when = nullptr);
FaultRule FailFrom(Call call, uint32_t nth, CallPredicate when = nullptr);
FaultRule FailAlways(Call call, CallPredicate when = nullptr);

// Predicates for the usual cases.
CallPredicate PathStartsWith(std::string prefix);
CallPredicate PathContains(std::string text);
// A write at the start of a file that holds more than `bytes` (a header rewritten over audio).
CallPredicate WriteAtStartOfFileLongerThan(uint64_t bytes);
// A move made from anywhere but the file's end.
CallPredicate AwayFromTheEnd();

// Which rule failed which call.
struct FaultHit {
  Call call = Call::kGetCurrentDirectory;
  uint32_t ordinal = 0;  // the call's place among the calls of its kind, as CallCount counts them
  std::string path;      // as in CallFacts
  uint32_t rule = 0;     // 1 for the first rule added to the table, counting on across Clear()
};

// The rules, the counts of calls and the hits, shared by every thread that calls the fake. A predicate runs
// under the table's lock, so it must not call back into the table.
class FaultTable {
 public:
  void Add(FaultRule rule);
  void Clear();
  // Counts the call against its kind and every rule it matches; returns the code the call fails with, or 0
  // when no rule fails it. Of several rules that fire on one call, the first added decides.
  uint32_t Decide(const CallFacts& facts);
  uint32_t Count(Call call) const;
  void ResetCounts();
  std::vector<FaultHit> Hits() const;

 private:
  struct Entry {
    FaultRule rule;
    uint32_t number = 0;
    uint32_t matched = 0;
  };

  mutable std::mutex mutex_;
  std::vector<Entry> rules_;
  uint32_t rulesAdded_ = 0;
  std::vector<uint32_t> counts_ = std::vector<uint32_t>(FallibleCalls().size());
  std::vector<FaultHit> hits_;
};

}  // namespace ww::test
