#include "platform/posix/posix_files.h"

#include <cerrno>
#include <new>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/native_path.h"

namespace ww::platform::posix {
namespace {

// A heap record rather than the descriptor itself: descriptor 0 is valid, and null must mean "none".
struct OpenFile {
  int descriptor;
};

int DescriptorOf(Handle file) { return file != nullptr ? static_cast<OpenFile*>(file)->descriptor : -1; }

// Ends a call refused before it reached the system, with the code the system would have given.
bool Refuse(int code) {
  errno = code;
  return false;
}

}  // namespace

Handle CreateFileForWriting(const char* path) {
  if (path == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  const NativePath native(path);
  if (!native.Ok()) return nullptr;
  // Truncated only once it is ours: a file that another handle of ours is writing is refused untouched, as
  // Windows refuses a file opened without sharing. (The lock binds our own opens only; other programs may
  // still read the file, which is all the tests do.)
  const int descriptor = ::open(native.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (descriptor < 0) return nullptr;
  if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0 || ::ftruncate(descriptor, 0) != 0) {
    ::close(descriptor);
    return nullptr;
  }
  ::posix_fadvise(descriptor, 0, 0, POSIX_FADV_SEQUENTIAL);
  auto* file = new (std::nothrow) OpenFile{descriptor};
  if (file == nullptr) {
    ::close(descriptor);
    errno = ENOMEM;
  }
  return file;
}

bool WriteAll(int descriptor, const void* data, size_t size, size_t* written) {
  size_t done = 0;
  bool ok = true;
  while (done < size) {
    const ssize_t result = ::write(descriptor, static_cast<const char*>(data) + done, size - done);
    if (result < 0 && errno == EINTR) continue;
    if (result <= 0) {
      // A write that takes nothing without saying why has met the end of what the file can hold.
      if (result == 0) errno = ENOSPC;
      ok = false;
      break;
    }
    done += static_cast<size_t>(result);
  }
  if (written != nullptr) *written = done;
  return ok;
}

bool WriteFile(Handle file, const void* data, uint32_t byteCount, uint32_t* written) {
  size_t done = 0;
  bool ok = false;
  if (file == nullptr) {
    ok = Refuse(EBADF);
  } else if (data == nullptr && byteCount != 0) {
    ok = Refuse(EINVAL);
  } else {
    ok = WriteAll(DescriptorOf(file), data, byteCount, &done);
  }
  if (written != nullptr) *written = static_cast<uint32_t>(done);
  return ok;
}

bool SeekToStart(Handle file) {
  if (file == nullptr) return Refuse(EBADF);
  return ::lseek(DescriptorOf(file), 0, SEEK_SET) == 0;
}

bool SeekToEnd(Handle file) {
  if (file == nullptr) return Refuse(EBADF);
  return ::lseek(DescriptorOf(file), 0, SEEK_END) >= 0;
}

bool GetFileSize(Handle file, uint32_t* size) {
  struct stat status {};
  if (file == nullptr) return Refuse(EBADF);
  if (size == nullptr) return Refuse(EINVAL);
  if (::fstat(DescriptorOf(file), &status) != 0) return false;
  // A length past 32 bits cannot be reported (the Win32 backend refuses it too); the writer never lets a file
  // grow that far.
  if (static_cast<uint64_t>(status.st_size) > 0xFFFFFFFFu) {
    errno = EFBIG;
    return false;
  }
  *size = static_cast<uint32_t>(status.st_size);
  return true;
}

bool TruncateFile(Handle file, uint32_t length) {
  if (file == nullptr) return Refuse(EBADF);
  const int descriptor = DescriptorOf(file);
  return ::ftruncate(descriptor, static_cast<off_t>(length)) == 0 &&
         ::lseek(descriptor, static_cast<off_t>(length), SEEK_SET) >= 0;
}

bool CloseFile(Handle file) {
  if (file == nullptr) return Refuse(EBADF);
  auto* open = static_cast<OpenFile*>(file);
  const bool ok = ::close(open->descriptor) == 0;
  delete open;
  return ok;
}

bool RemoveFile(const char* path) {
  if (path == nullptr) return Refuse(EINVAL);
  const NativePath native(path);
  return native.Ok() && ::unlink(native.c_str()) == 0;
}

}  // namespace ww::platform::posix
