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
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
class File {
 public:
  explicit File(HANDLE handle) : handle_(handle) {}
  ~File() {
    if (IsOpen()) CloseHandle(/*hObject=*/handle_);
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE Get() const { return handle_; }

 private:
  HANDLE handle_;
};

// The same creation the plug-in asks for: write access, no sharing, always created, sequential.
bool Copy(const char* from, const char* to, std::vector<char>& block, uint64_t* copied) {
  File source(CreateFileA(/*lpFileName=*/from, /*dwDesiredAccess=*/GENERIC_READ, /*dwShareMode=*/FILE_SHARE_READ,
                          /*lpSecurityAttributes=*/nullptr, /*dwCreationDisposition=*/OPEN_EXISTING,
                          /*dwFlagsAndAttributes=*/FILE_FLAG_SEQUENTIAL_SCAN, /*hTemplateFile=*/nullptr));
  if (!source.IsOpen()) {
    std::fprintf(stderr, "ww-bench-copy: cannot open %s (error %lu)\n", from, GetLastError());
    return false;
  }
  File target(CreateFileA(/*lpFileName=*/to, /*dwDesiredAccess=*/GENERIC_WRITE, /*dwShareMode=*/0,
                          /*lpSecurityAttributes=*/nullptr, /*dwCreationDisposition=*/CREATE_ALWAYS,
                          /*dwFlagsAndAttributes=*/FILE_FLAG_SEQUENTIAL_SCAN, /*hTemplateFile=*/nullptr));
  if (!target.IsOpen()) {
    std::fprintf(stderr, "ww-bench-copy: cannot create %s (error %lu)\n", to, GetLastError());
    return false;
  }
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(/*hFile=*/source.Get(), /*lpBuffer=*/block.data(), /*nNumberOfBytesToRead=*/block.size(),
                  /*lpNumberOfBytesRead=*/&got, /*lpOverlapped=*/nullptr)) {
      std::fprintf(stderr, "ww-bench-copy: reading %s failed (error %lu)\n", from, GetLastError());
      return false;
    }
    if (got == 0) return true;
    DWORD put = 0;
    if (!WriteFile(/*hFile=*/target.Get(), /*lpBuffer=*/block.data(), /*nNumberOfBytesToWrite=*/got,
                   /*lpNumberOfBytesWritten=*/&put, /*lpOverlapped=*/nullptr) ||
        put != got) {
      std::fprintf(stderr, "ww-bench-copy: writing %s failed (error %lu)\n", to, GetLastError());
      return false;
    }
    *copied += put;
  }
}
#else
class File {
 public:
  explicit File(int descriptor) : descriptor_(descriptor) {}
  ~File() {
    if (IsOpen()) close(descriptor_);
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  bool IsOpen() const { return descriptor_ >= 0; }
  int Get() const { return descriptor_; }

 private:
  int descriptor_;
};

bool Copy(const char* from, const char* to, std::vector<char>& block, uint64_t* copied) {
  File source(open(from, O_RDONLY | O_CLOEXEC));
  if (!source.IsOpen()) {
    std::perror(from);
    return false;
  }
  File target(open(to, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!target.IsOpen()) {
    std::perror(to);
    return false;
  }
  for (;;) {
    const ssize_t got = read(source.Get(), block.data(), block.size());
    if (got < 0) {
      std::perror(from);
      return false;
    }
    if (got == 0) return true;
    // A short write is finished off, as a write loop on a real disk has to.
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = write(target.Get(), block.data() + done, static_cast<size_t>(got - done));
      if (put <= 0) {
        std::perror(to);
        return false;
      }
      done += put;
    }
    *copied += static_cast<uint64_t>(got);
  }
}
#endif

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
  if (!Copy(argv[1], argv[2], block, &copied)) return 1;
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  std::printf("bytes=%llu seconds=%.6f\n", static_cast<unsigned long long>(copied), elapsed.count());
  return 0;
}
