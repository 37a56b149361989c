#include "support/forwarding_platform.h"

#include <algorithm>
#include <cstring>

#include "support/fault_rules.h"

namespace ww::test {
namespace {

// The made-up failure of this thread, and the system's own error when it was made: once the system's error
// has moved on, the system had a newer failure, and that one is the last.
struct InjectedFailure {
  // 0 means that no failure has been made up on this thread, and LastError then reports the
  // target's error.
  uint32_t code = 0;
  uint32_t systemErrorThen = 0;
};
// Standing outside the class, this is shared by all ForwardingPlatform objects used on one thread,
// while a failure made up on one thread stays unseen by the others.
thread_local InjectedFailure injected;

}  // namespace

const char* InjectedErrorText(uint32_t code) {
  if (code == kInjectedDiskFull) return "Injected fault: the disk is full";
  if (code == kInjectedNoSuchHandle) return "Injected fault: no such handle";
  return InjectedCallText(code);
}

ForwardingPlatform::ForwardingPlatform(platform::Platform& target) : target_(target) {}

// The calls handed on as they are; the others are answered below.
#define WW_FORWARD_TARGET(Result, Name, parameters, arguments) \
  Result ForwardingPlatform::Name parameters { return target_.Name arguments; }
#define WW_FORWARD_OWN(Result, Name, parameters, arguments)
#define WW_FORWARD_PLAIN(way, Result, Name, parameters, arguments) \
  WW_FORWARD_##way(Result, Name, parameters, arguments)
#define WW_FORWARD_FALLIBLE(way, Result, Name, parameters, arguments, ...) \
  WW_FORWARD_##way(Result, Name, parameters, arguments)
WW_PLATFORM_CALLS(WW_FORWARD_PLAIN, WW_FORWARD_FALLIBLE)
#undef WW_FORWARD_FALLIBLE
#undef WW_FORWARD_PLAIN
#undef WW_FORWARD_OWN
#undef WW_FORWARD_TARGET

uint32_t ReportDirectory(const std::string& directory, char* buffer, uint32_t capacity) {
  const uint32_t length = static_cast<uint32_t>(directory.size());
  // A capacity of 0 always leaves here, before the buffer is touched.
  if (length + 1 > capacity) return length + 1;
  std::memcpy(buffer, directory.c_str(), length + 1);
  return length;
}

// Ten characters into a capacity of 5 give four characters, a terminator at index 4 and a result
// of 4.
uint32_t CopyErrorText(const char* from, char* text, uint32_t capacity) {
  // Without this check a capacity of 0 would make `capacity - 1` wrap round to the largest
  // uint32_t and lift the limit on the copy.
  if (text == nullptr || capacity == 0) return 0;
  const size_t length = std::min<size_t>(std::strlen(from), capacity - 1);
  std::memcpy(text, from, length);
  text[length] = '\0';
  return static_cast<uint32_t>(length);
}

// If the target's error was 5 when kInjectedWriteFailed was made up, that code is reported while
// the target still says 5; once it says 2, the answer is 2.
uint32_t ForwardingPlatform::LastError() {
  const uint32_t system = target_.LastError();
  return injected.code != 0 && system == injected.systemErrorThen ? injected.code : system;
}

// Made-up codes are answered here and never reach the target, which is asked about all the others.
uint32_t ForwardingPlatform::DescribeError(uint32_t code, char* text, uint32_t capacity) {
  const char* made = InjectedErrorText(code);
  return made != nullptr ? CopyErrorText(made, text, capacity) : target_.DescribeError(code, text, capacity);
}

bool ForwardingPlatform::FailWith(uint32_t code) {
  // The target's error is read before the record is replaced, and each new failure overwrites the
  // thread's previous one. The false suits calls that return bool; an override with another result
  // type has to return its own failing value.
  injected = InjectedFailure{code, target_.LastError()};
  return false;
}

}  // namespace ww::test
