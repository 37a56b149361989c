// The lead bytes of the double-byte ANSI code pages, for tests that run the plug-in's text walks over
// them on any build, whatever code page the machine itself uses.
#pragma once

#include <cstdint>
#include <vector>

#include "support/forwarding_platform.h"

namespace ww::test {

struct LeadByteRange {
  uint8_t first;
  uint8_t last;  // included
};

// 932 (Japanese), 936 (Simplified Chinese), 949 (Korean) or 950 (Traditional Chinese); for any other
// number, none: a single-byte code page.
std::vector<LeadByteRange> LeadBytesOf(uint32_t codePage);

// Every call goes to the build's backend except the lead-byte test, which answers for `codePage`.
// Installed as the current platform while it lives.
class CodePagePlatform : public ForwardingPlatform {
 public:
  explicit CodePagePlatform(uint32_t codePage, platform::Platform& target = platform::Backend());
  bool IsLeadByte(uint8_t byte) override { return lead_[byte]; }

 private:
  bool lead_[256] = {};
  platform::ScopedPlatformOverride override_;
};

}  // namespace ww::test
