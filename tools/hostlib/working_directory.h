// Runs a block of a host program in another current directory (where the plug-in keeps "WaveWriter.ini")
// and goes back to the previous one afterwards.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace host {

class ScopedWorkingDirectory {
 public:
  explicit ScopedWorkingDirectory(const std::string& nativePath) : previous_(std::filesystem::current_path()) {
    std::error_code error;
    std::filesystem::current_path(nativePath, error);
    entered_ = !error;
  }
  ~ScopedWorkingDirectory() {
    std::error_code error;
    std::filesystem::current_path(previous_, error);
  }
  ScopedWorkingDirectory(const ScopedWorkingDirectory&) = delete;
  ScopedWorkingDirectory& operator=(const ScopedWorkingDirectory&) = delete;

  bool Entered() const { return entered_; }

 private:
  std::filesystem::path previous_;
  bool entered_ = false;
};

}  // namespace host
