// The plug-in's debug lines, as a developer's debug viewer shows them: on Windows (and under wine) a thread
// of this program takes what the process sends to OutputDebugStringA; natively the plug-in's platform layer
// hands each line to the listener this program installs instead of writing it to standard error. Each line
// is kept for the run's summary and, unless hidden, printed to standard error as it comes.
#pragma once

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace host {
class PluginLibrary;
}

namespace corvane {

class DebugLines {
 public:
  DebugLines();
  ~DebugLines();
  DebugLines(const DebugLines&) = delete;
  DebugLines& operator=(const DebugLines&) = delete;

  // Starts listening (`echo` null: the lines are kept, not printed). False, with the reason in `note`, when
  // the lines cannot be had; the run goes on without them.
  bool Start(const host::PluginLibrary& library, FILE* echo, std::string* note);
  // Stops listening; lines already sent are taken first.
  void Stop();

  size_t Count() const;
  // The lines from index `from` on.
  std::vector<std::string> Since(size_t from) const;

  // From the listener: one whole line.
  void Add(const std::string& line);

  struct Impl;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;  // under mutex_
  FILE* echo_ = nullptr;
  std::unique_ptr<Impl> impl_;
};

}  // namespace corvane
