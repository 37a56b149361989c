// The lines the code under test wrote to the debug output, as the test platforms keep them for the tests.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace ww::test {

class DebugLog {
 public:
  void Add(const char* line) {
    std::lock_guard<std::mutex> guard(mutex_);
    lines_.emplace_back(line != nullptr ? line : "");
  }
  std::vector<std::string> Lines() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return lines_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace ww::test
