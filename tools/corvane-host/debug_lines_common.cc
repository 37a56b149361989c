#include "debug_lines.h"

namespace corvane {

size_t DebugLines::Count() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return lines_.size();
}

std::vector<std::string> DebugLines::Since(size_t from) const {
  std::lock_guard<std::mutex> hold(mutex_);
  if (from >= lines_.size()) return {};
  return std::vector<std::string>(lines_.begin() + static_cast<std::ptrdiff_t>(from), lines_.end());
}

void DebugLines::Add(const std::string& line) {
  std::lock_guard<std::mutex> hold(mutex_);
  lines_.push_back(line);
  // Printed under the lock, so that lines of two threads keep their order and never interleave.
  if (echo_ != nullptr) {
    std::fprintf(echo_, "[debug] %s\n", line.c_str());
    std::fflush(echo_);
  }
}

}  // namespace corvane
