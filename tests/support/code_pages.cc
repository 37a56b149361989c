/*
 * Turns a code page number into lead byte ranges and spreads them over a table of 256 flags.
 */
#include "support/code_pages.h"

namespace ww::test {

std::vector<LeadByteRange> LeadBytesOf(uint32_t codePage) {
  switch (codePage) {
    case 932:
      return {{0x81, 0x9F}, {0xE0, 0xFC}};
    case 936:
    case 949:
    case 950:
      return {{0x81, 0xFE}};
    default:
      return {};
  }
}

void LeadByteTable::Use(uint32_t codePage) {
  bool lead[256] = {};
  for (const LeadByteRange& range : LeadBytesOf(codePage)) {
    for (unsigned byte = range.first; byte <= range.last; ++byte) lead[byte] = true;
  }
  // Stored from a finished local copy, so a concurrent reader never sees a lead byte of both pages
  // cleared.
  for (unsigned byte = 0; byte < 256; ++byte) lead_[byte].store(lead[byte], std::memory_order_relaxed);
}

}  // namespace ww::test
