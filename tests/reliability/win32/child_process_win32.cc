/*
 * Runs another program as a child process with its output sent to a log file, and finds programs
 * that sit in the same folder as the running one. Start builds one command line and keeps the
 * process handle, which waiting, killing and reading the exit code all work on. Before a
 * successful Start there is no handle, and those calls then return at once. The destructor ends a
 * child that still runs.
 */
#include "reliability/child_process.h"

#include <windows.h>

#include <vector>

namespace ww::test {

struct ChildProcess::Impl {
  HANDLE process = nullptr;
  bool killed = false;
};

namespace {

// One argument as the C runtime of the child splits its command line again.
std::string Quoted(const std::string& argument) {
  // An empty argument needs the quotes too, or it would vanish from the command line.
  if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos) return argument;
  std::string quoted = "\"";
  size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are special only before a quote: there a run of n becomes 2n+1, elsewhere it
    // stays n. So one backslash and a quote come out as three backslashes and the quote.
    quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    quoted.push_back(c);
  }
  // Doubled, so that the closing quote still ends the argument.
  quoted.append(backslashes * 2, '\\');
  quoted.push_back('"');
  return quoted;
}

}  // namespace

ChildProcess::ChildProcess() : impl_(std::make_unique<Impl>()) {}

ChildProcess::~ChildProcess() {
  if (impl_->process != nullptr) {
    Kill();
    // TerminateProcess only starts the ending, so the wait gives the child up to ten seconds to be
    // gone.
    WaitForExit(10000);
    ::CloseHandle(impl_->process);
  }
}

bool ChildProcess::Start(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& folder, const std::string& logFile, std::string* error) {
  std::string commandLine = Quoted(program);
  for (const std::string& argument : arguments) commandLine += " " + Quoted(argument);
  std::vector<char> mutableLine(commandLine.begin(), commandLine.end());
  mutableLine.push_back('\0');

  SECURITY_ATTRIBUTES inherit{};
  inherit.nLength = sizeof inherit;
  // Without this the child could not use the log handle as its output.
  inherit.bInheritHandle = TRUE;
  HANDLE log = ::CreateFileA(/*lpFileName=*/logFile.c_str(), /*dwDesiredAccess=*/GENERIC_WRITE,
                             /*dwShareMode=*/FILE_SHARE_READ, /*lpSecurityAttributes=*/&inherit,
                             /*dwCreationDisposition=*/CREATE_ALWAYS, /*dwFlagsAndAttributes=*/FILE_ATTRIBUTE_NORMAL,
                             /*hTemplateFile=*/nullptr);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  if (log != INVALID_HANDLE_VALUE) {
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = log;
    startup.hStdError = log;
    startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  }
  PROCESS_INFORMATION created{};
  const BOOL ok = ::CreateProcessA(/*lpApplicationName=*/program.c_str(), /*lpCommandLine=*/mutableLine.data(),
                                   /*lpProcessAttributes=*/nullptr, /*lpThreadAttributes=*/nullptr,
                                   /*bInheritHandles=*/log != INVALID_HANDLE_VALUE, /*dwCreationFlags=*/0,
                                   /*lpEnvironment=*/nullptr, /*lpCurrentDirectory=*/folder.c_str(),
                                   /*lpStartupInfo=*/&startup, /*lpProcessInformation=*/&created);
  // The child has its own inherited copy by now.
  if (log != INVALID_HANDLE_VALUE) ::CloseHandle(log);
  if (!ok) {
    *error = "CreateProcessA failed with error " + std::to_string(::GetLastError());
    return false;
  }
  ::CloseHandle(created.hThread);
  impl_->process = created.hProcess;
  return true;
}

void ChildProcess::Kill() {
  // Fails for a child that has already ended, so its real exit code stays readable.
  if (impl_->process != nullptr && ::TerminateProcess(/*hProcess=*/impl_->process, /*uExitCode=*/137)) {
    impl_->killed = true;
  }
}

bool ChildProcess::WaitForExit(int milliseconds) {
  if (impl_->process == nullptr) return true;
  return ::WaitForSingleObject(/*hHandle=*/impl_->process, /*dwMilliseconds=*/static_cast<DWORD>(milliseconds)) ==
         WAIT_OBJECT_0;
}

int ChildProcess::ExitCode() const {
  DWORD code = 0;
  if (impl_->process == nullptr || impl_->killed ||
      !::GetExitCodeProcess(/*hProcess=*/impl_->process, /*lpExitCode=*/&code) || code == STILL_ACTIVE) {
    // -1 stands for no exit code of the child's own: not started, killed here, or still running.
    return -1;
  }
  return static_cast<int>(code);
}

std::string ProgramBesideThisOne(const std::string& name) {
  std::vector<char> buffer(MAX_PATH);
  for (;;) {
    const DWORD length = ::GetModuleFileNameA(/*hModule=*/nullptr, /*lpFilename=*/buffer.data(),
                                              /*nSize=*/static_cast<DWORD>(buffer.size()));
    if (length == 0) return name + ".exe";
    if (length < buffer.size()) {
      const std::string self(buffer.data(), length);
      return self.substr(0, self.find_last_of("\\/") + 1) + name + ".exe";
    }
    // A full buffer means the path was cut off, so try again with twice the room.
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace ww::test
