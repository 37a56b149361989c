// The yardstick for recording speed: copies a file into another in blocks of one size, with nothing but the
// system's own read and write calls (ReadFile/WriteFile on Windows, read/write elsewhere). Whatever the
// plug-in does beyond moving bytes from the player to the disk shows as the gap to this program.
//
//   ww-bench-copy SOURCE DESTINATION [BLOCK_BYTES]
//
// Prints "bytes=N seconds=S" (the copy loop alone, without process start-up) and exits 0, or a reason and 1.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

#include "plain_write.h"

namespace {

#ifdef _WIN32
class Source {
 public:
  explicit Source(const char* path)
      : handle_(CreateFileA(/*lpFileName=*/path, /*dwDesiredAccess=*/GENERIC_READ, /*dwShareMode=*/FILE_SHARE_READ,
                            /*lpSecurityAttributes=*/nullptr, /*dwCreationDisposition=*/OPEN_EXISTING,
                            /*dwFlagsAndAttributes=*/FILE_FLAG_SEQUENTIAL_SCAN, /*hTemplateFile=*/nullptr)) {
    if (!IsOpen()) why_ = "cannot open " + std::string(path) + " (error " + std::to_string(GetLastError()) + ")";
  }
  ~Source() {
    if (IsOpen()) CloseHandle(/*hObject=*/handle_);
  }
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;
  bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
  // Bytes read into `block` (0 at the end of the file), or -1.
  int64_t Read(std::vector<char>& block) {
    DWORD got = 0;
    if (ReadFile(/*hFile=*/handle_, /*lpBuffer=*/block.data(), /*nNumberOfBytesToRead=*/block.size(),
                 /*lpNumberOfBytesRead=*/&got, /*lpOverlapped=*/nullptr)) {
      return got;
    }
    why_ = "reading failed (error " + std::to_string(GetLastError()) + ")";
    return -1;
  }
  const std::string& Why() const { return why_; }

 private:
  HANDLE handle_;
  std::string why_;
};
#else
class Source {
 public:
  explicit Source(const char* path) : descriptor_(open(path, O_RDONLY | O_CLOEXEC)) {
    if (!IsOpen()) why_ = "cannot open " + std::string(path) + ": " + std::strerror(errno);
  }
  ~Source() {
    if (IsOpen()) close(descriptor_);
  }
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;
  bool IsOpen() const { return descriptor_ >= 0; }
  // Bytes read into `block` (0 at the end of the file), or -1.
  int64_t Read(std::vector<char>& block) {
    const ssize_t got = read(descriptor_, block.data(), block.size());
    if (got < 0) why_ = std::string("reading failed: ") + std::strerror(errno);
    return got;
  }
  const std::string& Why() const { return why_; }

 private:
  int descriptor_;
  std::string why_;
};
#endif

// The target is created and written exactly as the measuring host's plain write loop does it: the same
// creation the plug-in asks for (write access, no sharing, always created, sequential), and a short write
// finished off, as a write loop on a real disk has to.
bool Copy(const char* from, const char* to, std::vector<char>& block, uint64_t* copied, std::string* why) {
  Source source(from);
  if (!source.IsOpen()) {
    *why = source.Why();
    return false;
  }
  const intptr_t target = bench::CreatePlainFile(to, why);
  if (target == -1) return false;
  bool ok = true;
  for (;;) {
    const int64_t got = source.Read(block);
    if (got < 0) {
      *why = std::string(from) + ": " + source.Why();
      ok = false;
      break;
    }
    if (got == 0) break;
    if (!bench::WritePlainFile(target, block.data(), static_cast<uint32_t>(got), why)) {
      *why = std::string(to) + ": " + *why;
      ok = false;
      break;
    }
    *copied += static_cast<uint64_t>(got);
  }
  if (!bench::ClosePlainFile(target) && ok) {
    *why = "closing " + std::string(to) + " failed";
    ok = false;
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: ww-bench-copy SOURCE DESTINATION [BLOCK_BYTES]\n");
    return 2;
  }
  const long blockBytes = argc == 4 ? std::strtol(argv[3], nullptr, 10) : 32768;
  if (blockBytes <= 0 || blockBytes > 64L * 1024 * 1024) {
    std::fprintf(stderr, "ww-bench-copy: BLOCK_BYTES must lie between 1 and 67108864\n");
    return 2;
  }
  std::vector<char> block(static_cast<size_t>(blockBytes));
  uint64_t copied = 0;
  const auto start = std::chrono::steady_clock::now();
  std::string why;
  if (!Copy(argv[1], argv[2], block, &copied, &why)) {
    std::fprintf(stderr, "ww-bench-copy: %s\n", why.c_str());
    return 1;
  }
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  std::printf("bytes=%llu seconds=%.6f\n", static_cast<unsigned long long>(copied), elapsed.count());
  return 0;
}
