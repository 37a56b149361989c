#include "support/unique_name.h"

#include <chrono>
#include <cstdint>
#include <random>

namespace ww::test {

std::string ProcessUniqueName(const std::string& base) {
  static const std::string token = [] {
    // Some runtimes' random_device is deterministic; the clock tells two runs of one program apart.
    std::random_device device;
    const auto now = static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
    return std::to_string((uint64_t{device()} << 32) ^ device() ^ now);
  }();
  return base + "-" + token;
}

}  // namespace ww::test
