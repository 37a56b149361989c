// The lead bytes of the double-byte ANSI code pages, for tests that run the plug-in's text walks over
// them on any build, whatever code page the machine itself uses.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>


namespace ww::test {

struct LeadByteRange {
  uint8_t first;
  uint8_t last;  // included
};

// 932 (Japanese), 936 (Simplified Chinese), 949 (Korean) or 950 (Traditional Chinese); for any other
// number, none: a single-byte code page.
std::vector<LeadByteRange> LeadBytesOf(uint32_t codePage);

// The lead bytes of one code page, for a test platform to answer IsLeadByte with. Set while the code
// under test may read it, so each byte's answer is an atomic.
class LeadByteTable {
 public:
  void Use(uint32_t codePage);
  bool IsLead(uint8_t byte) const { return lead_[byte].load(std::memory_order_relaxed); }

 private:
  std::atomic<bool> lead_[256] = {};
};

}  // namespace ww::test
