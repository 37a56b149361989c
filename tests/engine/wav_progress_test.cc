// The host's thread asks for the progress of the file being written (GetPosition: its count at its own
// format's byte rate) while the writer thread finishes one file and opens the next. What can go wrong there
// goes wrong only for a thread stopped between two of its reads or writes, which a scheduler does too seldom
// for a test to wait for it. So the WavFile here lies across two pages, everything up to its count on the
// first and its format on the second, and the page a thread is not on is kept unreadable: the fault stops
// that thread as it steps onto the format's page, the n-th time it does, for as long as the test wants.
// Page protection and its fault signal are POSIX's; the Windows build leaves these tests out.
#include <gtest/gtest.h>

#if !defined(_WIN32)

#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <new>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/wav_file.h"
#include "support/fake_platform.h"
#include "support/fault_rules.h"
#include "support/wait_until.h"

#if defined(__SANITIZE_THREAD__)
#define WW_ATOMICS_BEHIND_A_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define WW_ATOMICS_BEHIND_A_SANITIZER 1
#endif
#endif

namespace ww {
namespace {

using test::FakePlatform;
using test::WaitUntil;

constexpr int kBoundMs = 10000;

// The file the host is shown first, and the one opened after it; a count read with the other file's
// format gives neither position.
constexpr WavFormat kFirstFormat{8000, 1, 8};
constexpr uint32_t kFirstBytes = 4000;
constexpr uint32_t kFirstMs = 500;  // 4000 bytes at 8000 bytes a second
constexpr WavFormat kSecondFormat{48000, 2, 16};
constexpr uint32_t kSecondBytes = 48000;
constexpr uint32_t kSecondMs = 250;  // 48000 bytes at 192000 bytes a second

// Where in a WavFile a value lies, found from the bytes of one that holds it: a rate or a count nothing
// else in the object could hold. npos unless it lies in exactly one place.
size_t OffsetOfWord(const WavFile& wav, uint32_t word) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(&wav);
  size_t found = std::string::npos;
  for (size_t at = 0; at + sizeof word <= sizeof wav; at += alignof(uint32_t)) {
    uint32_t value = 0;
    std::memcpy(&value, bytes + at, sizeof value);
    if (value != word) continue;
    if (found != std::string::npos) return std::string::npos;
    found = at;
  }
  return found;
}

// What the fault handler works with. A handler may only touch lock-free atomics.
struct Split {
  std::atomic<char*> pages{nullptr};
  size_t pageSize = 0;
  std::atomic<int> crossings{0};
  std::atomic<int> stopAt{0};
  std::atomic<bool> stopped{false};
  std::atomic<bool> released{false};
  struct sigaction previous {};
};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free &&
              std::atomic<char*>::is_always_lock_free);
Split g_split;

// A refused protection would bring the same fault back for ever: the previous handler takes it instead.
void Protect(char* page, size_t size, int access) {
  if (mprotect(page, size, access) != 0) sigaction(SIGSEGV, &g_split.previous, nullptr);
}

void OnFault(int, siginfo_t* info, void*) {
  char* const first = g_split.pages.load();
  const size_t size = g_split.pageSize;
  char* const at = static_cast<char*>(info->si_addr);
  if (first == nullptr || at < first || at >= first + 2 * size) {
    // Not one of ours: the access is made again and meets whatever handled faults before (the
    // sanitizer's report, or the end of the program).
    sigaction(SIGSEGV, &g_split.previous, nullptr);
    return;
  }
  char* const second = first + size;
  if (at < second) {
    Protect(first, size, PROT_READ | PROT_WRITE);
    Protect(second, size, PROT_NONE);
    return;
  }
  if (g_split.crossings.fetch_add(1) + 1 != g_split.stopAt.load()) {
    Protect(second, size, PROT_READ | PROT_WRITE);
    Protect(first, size, PROT_NONE);
    return;
  }
  // Stopped before the access is made; the other threads meet open pages from now on.
  Protect(first, 2 * size, PROT_READ | PROT_WRITE);
  g_split.stopped.store(true);
  while (!g_split.released.load()) sched_yield();
}

// A WavFile whose count and format lie on two pages, and a fault handler that stops threads between them.
class SplitWavFile {
 public:
  SplitWavFile() {
    size_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    formatOffset_ = FindFormat();
    if (!problem_.empty()) return;
    void* pages = mmap(nullptr, 2 * size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED) {
      problem_ = "no pages could be mapped";
      return;
    }
    pages_ = static_cast<char*>(pages);
    file_ = new (pages_ + size_ - formatOffset_) WavFile;
    g_split.pageSize = size_;
    g_split.pages.store(pages_);
    struct sigaction action {};
    action.sa_sigaction = OnFault;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    if (sigaction(SIGSEGV, &action, &g_split.previous) != 0) problem_ = "no fault handler could be set";
  }
  ~SplitWavFile() {
    if (pages_ == nullptr) return;
    OpenPages();
    file_->~WavFile();
    g_split.pages.store(nullptr);
    sigaction(SIGSEGV, &g_split.previous, nullptr);
    munmap(pages_, 2 * size_);
  }
  SplitWavFile(const SplitWavFile&) = delete;
  SplitWavFile& operator=(const SplitWavFile&) = delete;

  // Why the file could not be split ("" when it is).
  const std::string& Problem() const { return problem_; }
  // A new WavFile in the same place, every page open.
  WavFile& Renew() {
    OpenPages();
    file_->~WavFile();
    file_ = new (pages_ + size_ - formatOffset_) WavFile;
    return *file_;
  }
  // From now on the `n`-th step of any thread onto the format's page stops that thread before it reads or
  // writes there.
  void StopAtCrossing(int n) {
    g_split.crossings.store(0);
    g_split.stopAt.store(n);
    g_split.stopped.store(false);
    g_split.released.store(false);
    EXPECT_EQ(mprotect(pages_ + size_, size_, PROT_NONE), 0);
  }
  bool Stopped() const { return g_split.stopped.load(); }
  // Lets a stopped thread go on.
  void Release() { g_split.released.store(true); }
  // No thread is stopped from now on. Needed before the test itself touches the file again.
  void OpenPages() {
    g_split.stopAt.store(0);
    EXPECT_EQ(mprotect(pages_, 2 * size_, PROT_READ | PROT_WRITE), 0);
  }

 private:
  // The format's offset, checked against what the split needs: the count lies before it (a reader takes
  // the count first), and an object placed there is aligned.
  size_t FindFormat() {
    constexpr uint32_t kProbeRate = 0xC0DE5EEDu;
    constexpr uint32_t kProbeBytes = 0xA5C3u;
    FakePlatform system{test::Backing::kInMemory};
    WavFile probe;
    const std::vector<uint8_t> audio(kProbeBytes);
    if (!probe.OpenWaveFile("D:\\probe.wav", WavFormat{kProbeRate, 1, 8}).ok() ||
        !probe.WriteAudio(audio.data(), kProbeBytes).ok()) {
      problem_ = "the probe file could not be recorded";
      return 0;
    }
    const size_t rate = OffsetOfWord(probe, kProbeRate);
    const size_t count = OffsetOfWord(probe, kProbeBytes);
    if (rate == std::string::npos || count == std::string::npos || count >= rate) {
      problem_ = "the count no longer lies before the format";
    } else if (rate > size_ || (size_ - rate) % alignof(WavFile) != 0) {
      problem_ = "a WavFile cannot start where its format would begin a page";
    }
    return rate;
  }

  size_t size_ = 0;
  size_t formatOffset_ = 0;
  std::string problem_;
  char* pages_ = nullptr;
  WavFile* file_ = nullptr;
};

// One side of the race on a thread of its own.
class Side {
 public:
  explicit Side(std::function<void()> action)
      : thread_([this, action = std::move(action)] {
          action();
          done_.store(true);
        }) {}
  ~Side() { Join(); }
  Side(const Side&) = delete;
  Side& operator=(const Side&) = delete;

  bool Done() const { return done_.load(); }
  // Only once a stopped side has been let go.
  void Join() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::atomic<bool> done_{false};
  std::thread thread_;
};

class WavProgressMidOpen : public ::testing::Test {
 protected:
  void SetUp() override {
#if defined(WW_ATOMICS_BEHIND_A_SANITIZER)
    // Its atomic operations run inside the sanitizer, under locks of its own: a thread stopped in one would
    // keep the other waiting for the lock, not for the file.
    GTEST_SKIP() << "a thread stopped inside ThreadSanitizer's atomics holds its locks";
#endif
    ASSERT_EQ(split.Problem(), "");
  }

  // A new WavFile holding the first file (after a file the system refused to create, with
  // `refusedBefore`); from now on the `crossing`-th step onto the format's page stops the thread that
  // makes it.
  WavFile& RecordFirst(int crossing, bool refusedBefore = false) {
    WavFile& wav = split.Renew();
    if (refusedBefore) {
      system.AddRule(test::FailNth(test::Call::kCreateFileForWriting, 1));
      EXPECT_FALSE(wav.OpenWaveFile("D:\\refused.wav", kSecondFormat).ok());
      system.ClearRules();
    }
    EXPECT_TRUE(wav.OpenWaveFile("D:\\first.wav", kFirstFormat).ok());
    EXPECT_TRUE(wav.WriteAudio(audio.data(), kFirstBytes).ok());
    split.StopAtCrossing(crossing);
    return wav;
  }
  // The writer's next steps: the first file finished, the second opened and recorded into.
  void RecordSecond(WavFile& wav) {
    EXPECT_TRUE(wav.FinalizeWaveFile().ok());
    EXPECT_TRUE(wav.OpenWaveFile("D:\\second.wav", kSecondFormat).ok());
    EXPECT_TRUE(wav.WriteAudio(audio.data(), kSecondBytes).ok());
  }
  // Whether `side` was stopped on its way (false: it got through).
  bool Stopped(const Side& side) {
    EXPECT_TRUE(WaitUntil([&] { return split.Stopped() || side.Done(); }, kBoundMs)) << "neither stopped nor done";
    return split.Stopped();
  }

  FakePlatform system{test::Backing::kInMemory};
  SplitWavFile split;
  const std::vector<uint8_t> audio = std::vector<uint8_t>(kSecondBytes, 0x5A);
};

// A host's thread stopped after reading the count, while the writer finishes its file and opens and records
// into the next, reads the format of the new file when it goes on: the reading it reports is still one
// file's, whichever of its tries was stopped (and past the last one it makes). So it is after an open whose
// create the system refused: that open must leave nothing that lets later readings through unchecked.
struct HistoryCase {
  const char* name;
  bool refusedBefore;
};

void PrintTo(const HistoryCase& c, std::ostream* os) { *os << '"' << c.name << '"'; }

class WavProgressHostStopped : public WavProgressMidOpen, public ::testing::WithParamInterface<HistoryCase> {};

TEST_P(WavProgressHostStopped, BetweenTheCountAndTheFormatReportsOneFile) {
  int stops = 0;
  for (int crossing = 1; crossing <= 100; ++crossing) {
    SCOPED_TRACE("stopped at its step number " + std::to_string(crossing) + " onto the format");
    WavFile& wav = RecordFirst(crossing, GetParam().refusedBefore);
    uint32_t milliseconds = 0;
    Side host([&] { wav.GetPosition(&milliseconds); });
    const bool stopped = Stopped(host);
    split.OpenPages();
    if (stopped) {
      ++stops;
      RecordSecond(wav);
    }
    split.Release();
    host.Join();
    EXPECT_TRUE(milliseconds == kFirstMs || milliseconds == kSecondMs)
        << milliseconds << " ms: the count of one file at the byte rate of the other";
  }
  EXPECT_GT(stops, 0) << "the host's reads never stepped onto the format's page";
}

INSTANTIATE_TEST_SUITE_P(Histories, WavProgressHostStopped,
                         ::testing::Values(HistoryCase{"FirstFileOfTheRun", false},
                                           HistoryCase{"AfterACreateThatFailed", true}),
                         [](const ::testing::TestParamInfo<HistoryCase>& info) { return std::string(info.param.name); });

// A writer stopped anywhere in finishing one file and opening the next (its thread held by the system)
// keeps no host waiting: the host's query returns at once, with the last file's position or nothing yet of
// the new one's.
TEST_F(WavProgressMidOpen, WriterStoppedAnywhereInTheNextOpenKeepsNoHostWaiting) {
  int stops = 0;
  for (int crossing = 1; crossing <= 32; ++crossing) {
    SCOPED_TRACE("stopped at its step number " + std::to_string(crossing) + " onto the format");
    WavFile& wav = RecordFirst(crossing);
    Side writer([&] { RecordSecond(wav); });
    if (Stopped(writer)) {
      ++stops;
      uint32_t milliseconds = 1;
      Side host([&] { wav.GetPosition(&milliseconds); });
      EXPECT_TRUE(WaitUntil([&] { return host.Done(); }, kBoundMs)) << "the host's query waited for the writer";
      split.Release();
      host.Join();
      EXPECT_TRUE(milliseconds == kFirstMs || milliseconds == 0) << milliseconds << " ms";
    }
    split.Release();
    writer.Join();
    split.OpenPages();
    uint32_t milliseconds = 0;
    wav.GetPosition(&milliseconds);
    EXPECT_EQ(milliseconds, kSecondMs);
  }
  EXPECT_GT(stops, 0) << "the writer never stepped onto the format's page";
}

}  // namespace
}  // namespace ww

#endif  // !defined(_WIN32)
