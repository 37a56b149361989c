/*
 * Chooses the platform that callers reach: a replacement held in one process-wide atomic pointer,
 * or the build's backend while that is null.
 */
#include "platform/platform.h"

#include <atomic>

namespace ww::platform {
namespace {

std::atomic<Platform*> override_platform{nullptr};

}  // namespace

Platform& Current() {
  Platform* replacement = override_platform.load(std::memory_order_acquire);
  return replacement != nullptr ? *replacement : Backend();
}

ScopedPlatformOverride::ScopedPlatformOverride(Platform& replacement)
    : previous_(override_platform.exchange(&replacement, std::memory_order_acq_rel)) {}

// Restores what the constructor displaced, so nested overrides must end in the reverse order of
// their start.
ScopedPlatformOverride::~ScopedPlatformOverride() {
  override_platform.store(previous_, std::memory_order_release);
}

}  // namespace ww::platform
