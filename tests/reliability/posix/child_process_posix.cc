/*
 * Runs another program as a child through fork and exec, and follows it by polling until it ends.
 * The process id and the reaped flag are shared by all the steps: once the child has been
 * collected, it is neither signalled nor waited for again.
 */
#include "reliability/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace ww::test {

struct ChildProcess::Impl {
  pid_t pid = -1;
  bool reaped = false;
  // Stays -1 unless the child exits by itself; a child ended by a signal leaves it unchanged.
  int exitCode = -1;
};

ChildProcess::ChildProcess() : impl_(std::make_unique<Impl>()) {}

ChildProcess::~ChildProcess() {
  if (impl_->pid > 0 && !impl_->reaped) {
    Kill();
    WaitForExit(10000);
  }
}

bool ChildProcess::Start(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& folder, const std::string& logFile, std::string* error) {
  std::vector<std::string> all = {program};
  all.insert(all.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& argument : all) argv.push_back(argument.data());
  // The list is finished before the fork because allocating in the child could deadlock. Its
  // pointers lead into the strings of `all`, which must not change after this.
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) {
    *error = std::string("fork: ") + std::strerror(errno);
    return false;
  }
  if (pid == 0) {
    // Only async-signal-safe calls from here on.
    const int log = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (log >= 0) {
      ::dup2(log, 1);
      ::dup2(log, 2);
    }
    // A bad folder shows up as exit code 126 and a failed exec as 127, while Start itself still
    // returns true.
    if (::chdir(folder.c_str()) != 0) ::_exit(126);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  impl_->pid = pid;
  impl_->reaped = false;
  return true;
}

void ChildProcess::Kill() {
  // After reaping, the system may give the same id to another process, hence the check.
  if (impl_->pid > 0 && !impl_->reaped) ::kill(impl_->pid, SIGKILL);
}

bool ChildProcess::WaitForExit(int milliseconds) {
  if (impl_->pid <= 0 || impl_->reaped) return true;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(impl_->pid, &status, WNOHANG);
    // ECHILD means there is no such child left to collect, so waiting ends, but the exit code
    // stays unknown.
    if (done == impl_->pid || (done < 0 && errno == ECHILD)) {
      impl_->reaped = true;
      if (done == impl_->pid && WIFEXITED(status)) impl_->exitCode = WEXITSTATUS(status);
      return true;
    }
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

int ChildProcess::ExitCode() const { return impl_->exitCode; }

std::string ProgramBesideThisOne(const std::string& name) {
  std::vector<char> buffer(4096);
  // readlink adds no terminator, so the returned length marks the end of the path.
  const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (length <= 0) return name;
  std::string self(buffer.data(), static_cast<size_t>(length));
  return self.substr(0, self.rfind('/') + 1) + name;
}

}  // namespace ww::test
