/*
 * Start refuses an empty callback and raises a negative delay to 0, then leaves the rest to Arm.
 */
#include "hostlib/host_timer.h"

#include <algorithm>
#include <utility>

namespace host {

std::unique_ptr<HostTimer> HostTimer::Start(int delayMs, std::function<void()> callback, std::string* error) {
  if (!callback) {
    if (error != nullptr) *error = "a host timer needs a callback";
    return nullptr;
  }
  return Arm(std::max(delayMs, 0), std::move(callback), error);
}

}  // namespace host
