#include "platform/posix/code_page.h"

#include <array>
#include <atomic>

namespace ww::platform::posix {
namespace {

// Read by every thread that walks a text, set by a test between runs: each byte's answer is an atomic.
std::array<std::atomic<bool>, 256>& LeadBytes() {
  static std::array<std::atomic<bool>, 256> table{};
  return table;
}

}  // namespace

void SetLeadByteRanges(const ByteRange* ranges, size_t count) {
  std::array<bool, 256> lead{};
  for (size_t i = 0; i < count; ++i) {
    for (unsigned byte = ranges[i].first; byte <= ranges[i].last; ++byte) lead[byte] = true;
  }
  for (size_t byte = 0; byte < lead.size(); ++byte) LeadBytes()[byte].store(lead[byte], std::memory_order_relaxed);
}

bool IsLeadByte(uint8_t byte) { return LeadBytes()[byte].load(std::memory_order_relaxed); }

}  // namespace ww::platform::posix
