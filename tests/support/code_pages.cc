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

CodePagePlatform::CodePagePlatform(uint32_t codePage, platform::Platform& target)
    : ForwardingPlatform(target), override_(*this) {
  for (const LeadByteRange& range : LeadBytesOf(codePage)) {
    for (unsigned byte = range.first; byte <= range.last; ++byte) lead_[byte] = true;
  }
}

}  // namespace ww::test
