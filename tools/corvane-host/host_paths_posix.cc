// POSIX: the plug-in's platform layer takes '\' paths and turns them back into '/' ones, so the host hands
// it the absolute path with its separators swapped.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "host_paths.h"

namespace corvane {
namespace {

// For ENOENT on Linux this gives "No such file or directory (system error 2)".
std::string ErrorText(int code) {
  return std::string(std::strerror(code)) + " (system error " + std::to_string(code) + ")";
}


}  // namespace

bool RunningUnderWine() { return false; }

std::string HostPath(const std::string& argument) { return argument; }

std::string PluginForm(const std::string& hostPath) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(hostPath, error);
  std::string result = error ? hostPath : absolute.lexically_normal().string();
  for (char& c : result) {
    if (c == '/') c = '\\';
  }
  return result;
}

std::string HostFormOf(const std::string& pluginPath) {
  std::string result = pluginPath;
  for (char& c : result) {
    if (c == '\\') c = '/';
  }
  return result;
}

// Has to be called right after the failure, before another call overwrites errno.
std::string LastSystemError() { return ErrorText(errno); }

std::string FolderProblem(const std::string& folder) {
  struct stat about {};
  if (::stat(folder.c_str(), &about) != 0) {
    return errno == ENOENT ? std::string("does not exist") : "cannot be reached: " + ErrorText(errno);
  }
  if (!S_ISDIR(about.st_mode)) return "is not a folder";
  // Asking the file system is the only sure answer: permissions say nothing to root, a read-only mount or
  // an immutable folder refuses root too.
  std::string probe = JoinPath(folder, ".corvane-host-probe-" + std::to_string(::getpid()));
  // O_EXCL refuses a name that already exists, so no existing file is opened, and the unlink below
  // removes only the probe made here.
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd < 0) return "cannot be written: " + ErrorText(errno);
  ::close(fd);
  ::unlink(probe.c_str());
  return std::string();
}

bool ListFiles(const std::string& folder, std::vector<FolderEntry>* entries) {
  entries->clear();
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return false;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat about {};
    // stat follows links, so a link to a regular file is listed too. An entry that vanished since
    // readdir is skipped.
    if (::stat(JoinPath(folder, name).c_str(), &about) != 0 || !S_ISREG(about.st_mode)) continue;
    FolderEntry found;
    found.name = name;
    found.size = static_cast<uint64_t>(about.st_size);
    // Nanoseconds: 3 s and 5 ns become 3000000005.
    found.modified = static_cast<int64_t>(about.st_mtim.tv_sec) * 1000000000 + about.st_mtim.tv_nsec;
    entries->push_back(found);
  }
  ::closedir(dir);
  return true;
}

bool ReadFileStart(const std::string& path, size_t most, std::vector<uint8_t>* bytes, uint64_t* size) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  struct stat about {};
  bool ok = ::fstat(fd, &about) == 0;
  if (ok) {
    *size = static_cast<uint64_t>(about.st_size);
    // The smaller of the two lengths: a 100-byte file with `most` 44 gives 44.
    bytes->resize(static_cast<size_t>(*size < most ? *size : most));
    size_t got = 0;
    while (got < bytes->size()) {
      const ssize_t read = ::read(fd, bytes->data() + got, bytes->size() - got);
      // A signal interrupted the read before any data came, so it is tried again.
      if (read < 0 && errno == EINTR) continue;
      if (read <= 0) break;
      got += static_cast<size_t>(read);
    }
    // Cuts the buffer to what was really read, as the file may have shrunk since fstat.
    bytes->resize(got);
  }
  ::close(fd);
  return ok;
}

// An empty folder gives the bare name, and "/" with "a" gives "/a", not "//a".
std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

std::string CurrentDirectory() {
  std::error_code error;
  const std::filesystem::path here = std::filesystem::current_path(error);
  return error ? std::string(".") : here.string();
}

bool ChangeDirectory(const std::string& folder) { return ::chdir(folder.c_str()) == 0; }

std::string MakeScratchFolder(std::string* error) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = JoinPath(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp", "corvane-host.XXXXXX");
  // mkdtemp replaces the X's in place, so `pattern` then holds the name of the new folder, which
  // only this user can enter.
  if (::mkdtemp(&pattern[0]) == nullptr) {
    *error = "cannot make a scratch folder: " + ErrorText(errno);
    return std::string();
  }
  return pattern;
}

void RemoveScratchFolder(const std::string& folder) {
  if (folder.empty()) return;
  // With an error_code a failed removal is not thrown, which matters because the ScratchDirectory
  // destructor calls this.
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

// A terminal stays open after its program ends: nothing to wait for.
bool ConsoleOpenedForThisProgram() { return false; }
void WaitForKeyBeforeClosing() {}

}  // namespace corvane
