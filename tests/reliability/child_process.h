// Another program run by a test, and killed the way a crash or the task manager ends a player: at once,
// with no chance to clean up (SIGKILL, TerminateProcess).
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace ww::test {

class ChildProcess {
 public:
  ChildProcess();
  ~ChildProcess();  // kills the program if it still runs
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts `program` with `arguments` in `folder` (native paths), its output going to `logFile`.
  bool Start(const std::string& program, const std::vector<std::string>& arguments, const std::string& folder,
             const std::string& logFile, std::string* error);
  void Kill();
  // True when the program has ended within `milliseconds`.
  bool WaitForExit(int milliseconds);
  // Its exit status once it has ended normally, or -1 (still running, or killed).
  int ExitCode() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// The file name of a program of this build ("corvane-host" becomes "corvane-host.exe" on Windows) in the
// folder of this test program.
std::string ProgramBesideThisOne(const std::string& name);

}  // namespace ww::test
