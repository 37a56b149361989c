// A platform that hands every call to another one, by default the build's real backend. Test platforms
// derive from it and override only the calls they record, fault or answer themselves, so whatever they do
// not touch behaves exactly as on the real system.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"
#include "support/platform_calls.h"

namespace ww::test {

// A message box as the code under test asked for it, as the test platforms record it.
struct MessageBoxCall {
  void* owner = nullptr;
  std::string text;
  std::string caption;
  uint32_t type = 0;
};

// Failures the test platforms make up, numbered where Windows leaves codes to applications (bit 29 set), so
// that they never meet a code of the real system on any build. Each fallible call has a code of its own for
// when a fault rule fails it (InjectedCode in support/fault_rules.h); the first of them are these.
inline constexpr uint32_t kInjectedCreateRefused = 0x20000001;
inline constexpr uint32_t kInjectedDiskFull = 0x20000002;
inline constexpr uint32_t kInjectedWriteFailed = 0x20000003;
inline constexpr uint32_t kInjectedSeekFailed = 0x20000004;
inline constexpr uint32_t kInjectedSizeFailed = 0x20000005;
// The in-memory system's failure for a handle, thread or file it does not hold (where Windows says
// ERROR_INVALID_HANDLE).
inline constexpr uint32_t kInjectedNoSuchHandle = 0x20000006;
// The text of one of those codes or of a call's, or nullptr for any other code.
const char* InjectedErrorText(uint32_t code);
// Puts `from` into `text` as DescribeError does: cut to capacity - 1 characters, terminated; returns its length.
uint32_t CopyErrorText(const char* from, char* text, uint32_t capacity);

class ForwardingPlatform : public platform::Platform {
 public:
  explicit ForwardingPlatform(platform::Platform& target = platform::Backend());
  ForwardingPlatform(const ForwardingPlatform&) = delete;
  ForwardingPlatform& operator=(const ForwardingPlatform&) = delete;

  // Every call of the platform (support/platform_calls.h). LastError: a failure made up with FailWith()
  // wins until the system has one of its own. DescribeError: the made-up codes are described here.
#define WW_FORWARD_DECLARE(way, Result, Name, parameters, ...) Result Name parameters override;
  WW_PLATFORM_CALLS(WW_FORWARD_DECLARE, WW_FORWARD_DECLARE)
#undef WW_FORWARD_DECLARE

 protected:
  // Where the calls go: what a derived platform uses to reach the system without recording the call itself.
  platform::Platform& Target() { return target_; }
  // For a failure a derived platform makes up: the calling thread's LastError() reports `code` (one of the
  // kInjected codes), as the system reports its own. Returns false, to end a failing call with.
  bool FailWith(uint32_t code);

 private:
  platform::Platform& target_;
};

// Answers a GetCurrentDirectory call with `directory` as the system would: its length when it fits with its
// terminator, otherwise the size needed (terminator included) and `buffer` untouched.
uint32_t ReportDirectory(const std::string& directory, char* buffer, uint32_t capacity);

}  // namespace ww::test
