// The player's settings dialog loads every output plug-in to read its name and unloads it again, each time
// the dialog opens: a library whose runtime leaves a handle or a block behind per load grows the player
// without bound. This runs that cycle many times and compares the process's handle count and private memory
// (its commit charge) before and after. The library is $WAVEWRITER_DLL when set (so the packaged copy can be
// checked), else the built WaveWriter.dll beside this program.
//
// Windows only: the counters are the system's, and a shared object's unload is another loader's business.
#if defined(_WIN32)

#include <gtest/gtest.h>
#include <windows.h>
#include <psapi.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "hostlib/plugin_library.h"
#include "hostlib/raw_abi.h"
#include "hostlib/working_directory.h"
#include "support/case_name.h"
#include "support/temp_dir.h"

namespace {

// The first loads fill caches of the system's loader and heap once; they are not the library's to give back.
constexpr int kWarmUpCycles = 5;
constexpr int kMeasuredCycles = 200;

std::string LibraryUnderTest() {
  char named[MAX_PATH];
  const DWORD length = ::GetEnvironmentVariableA(/*lpName=*/"WAVEWRITER_DLL", /*lpBuffer=*/named, /*nSize=*/MAX_PATH);
  if (length > 0 && length < MAX_PATH) return std::string(named, length);
  return host::DefaultPluginPath();
}

std::string ErrorText(const char* call) {
  return std::string(call) + " failed, error " + std::to_string(::GetLastError());
}

// One cycle as the dialog makes it: load, create, GetInfo, Release, unload. Empty, or what failed.
std::string LoadQueryUnload(const std::string& path) {
  HMODULE module = ::LoadLibraryA(/*lpLibFileName=*/path.c_str());
  if (module == nullptr) return ErrorText("LoadLibrary");
  std::string failure;
  const auto create = reinterpret_cast<host::CreateOutputInterfaceFn>(
      reinterpret_cast<void*>(::GetProcAddress(/*hModule=*/module, /*lpProcName=*/"CreateOutputInterface")));
  void* object = nullptr;
  if (create == nullptr) {
    failure = "no export CreateOutputInterface";
  } else if (const int32_t status = create(&object); status != host::kOk || object == nullptr) {
    failure = "CreateOutputInterface returned " + std::to_string(status);
  } else {
    host::RawPluginInfo info{};
    const int32_t got = reinterpret_cast<host::PointerArgFn>(host::SlotOf(object, host::kSlotGetInfo))(object, &info);
    if (got != host::kOk || info.name == nullptr) failure = "GetInfo returned " + std::to_string(got);
    const int32_t released = reinterpret_cast<host::NoArgFn>(host::SlotOf(object, host::kSlotRelease))(object);
    if (released != host::kOk && failure.empty()) failure = "Release returned " + std::to_string(released);
  }
  if (!::FreeLibrary(/*hLibModule=*/module)) return ErrorText("FreeLibrary");
  // A library that pins itself, or a thread of its own that holds it, would make every later cycle a no-op.
  if (failure.empty() && ::GetModuleHandleA(/*lpModuleName=*/path.c_str()) != nullptr) {
    failure = "still loaded after FreeLibrary";
  }
  return failure;
}

struct Usage {
  uint64_t handles = 0;
  uint64_t commitBytes = 0;
};

// Wine (8.0) answers GetProcessHandleCount with 0; there the handles are counted one by one. Handle values are
// multiples of 4 that the system hands out from the lowest free one, so a process of a few hundred handles
// keeps them far below the end of the probe.
uint64_t CountOpenHandles() {
  constexpr uintptr_t kProbeEnd = 0x10000;
  uint64_t open = 0;
  for (uintptr_t value = 4; value < kProbeEnd; value += 4) {
    DWORD flags = 0;
    if (::GetHandleInformation(/*hObject=*/reinterpret_cast<HANDLE>(value), /*lpdwFlags=*/&flags)) ++open;
  }
  return open;
}

bool Measure(Usage* usage, std::string* error) {
  DWORD handles = 0;
  if (!::GetProcessHandleCount(/*hProcess=*/::GetCurrentProcess(), /*pdwHandleCount=*/&handles)) {
    *error = ErrorText("GetProcessHandleCount");
    return false;
  }
  usage->handles = handles != 0 ? handles : CountOpenHandles();
  // PagefileUsage is the commit charge: the process's private memory (the PrivateUsage field Windows fills
  // alike stays 0 under wine).
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (!::GetProcessMemoryInfo(/*Process=*/::GetCurrentProcess(), /*ppsmemCounters=*/&counters,
                              /*cb=*/sizeof counters)) {
    *error = ErrorText("GetProcessMemoryInfo");
    return false;
  }
  usage->commitBytes = counters.PagefileUsage;
  // A running process holds handles and memory; zero means the reading, not the library, failed.
  if (usage->handles == 0 || usage->commitBytes == 0) {
    *error = "the system reported " + std::to_string(usage->handles) + " handles and " +
             std::to_string(usage->commitBytes) + " committed bytes";
    return false;
  }
  return true;
}

// The cycles run once for every counter below: two hundred loads under wine take seconds.
struct CycleRun {
  std::string path;
  std::string error;  // empty when every cycle succeeded and both measurements were taken
  Usage before;
  Usage after;
};

const CycleRun& Cycles() {
  static const CycleRun run = [] {
    CycleRun made;
    made.path = LibraryUnderTest();
    if (::GetModuleHandleA(/*lpModuleName=*/made.path.c_str()) != nullptr) {
      made.error = made.path + " is loaded already, so the cycles would not unload it";
      return made;
    }
    // Construction reads WaveWriter.ini from the current directory and destruction writes it there.
    ww::test::TempDir folder;
    host::ScopedWorkingDirectory cwd(folder.NativePath(""));
    if (!cwd.Entered()) {
      made.error = "cannot enter the temporary folder";
      return made;
    }
    for (int cycle = 0; cycle < kWarmUpCycles + kMeasuredCycles; ++cycle) {
      if (cycle == kWarmUpCycles && !Measure(&made.before, &made.error)) return made;
      const std::string failure = LoadQueryUnload(made.path);
      if (!failure.empty()) {
        made.error = "cycle " + std::to_string(cycle) + " of " + made.path + ": " + failure;
        return made;
      }
    }
    if (!Measure(&made.after, &made.error)) made.error = "after the cycles: " + made.error;
    return made;
  }();
  return run;
}

struct CounterCase {
  const char* name;
  uint64_t Usage::*counter;
  // What the whole run may add: a constant of the system's, or so much per cycle.
  uint64_t allowedOnce;
  uint64_t allowedPerCycle;
};

void PrintTo(const CounterCase& counter, std::ostream* out) { *out << counter.name; }

class LoadCycles : public ::testing::TestWithParam<CounterCase> {};

TEST_P(LoadCycles, CounterEndsWhereItBegan) {
  const CycleRun& run = Cycles();
  ASSERT_EQ(run.error, "");
  const CounterCase& counter = GetParam();
  const uint64_t before = run.before.*counter.counter;
  const uint64_t after = run.after.*counter.counter;
  const uint64_t allowed = counter.allowedOnce + counter.allowedPerCycle * kMeasuredCycles;
  const uint64_t grown = after > before ? after - before : 0;
  EXPECT_LE(grown, allowed) << counter.name << " of " << run.path << " went from " << before << " to " << after
                            << " over " << kMeasuredCycles << " load and unload cycles ("
                            << grown / kMeasuredCycles << " a cycle)";
}

INSTANTIATE_TEST_SUITE_P(
    PlayerDialog, LoadCycles,
    ::testing::Values(CounterCase{"Handles", &Usage::handles, 8, 0},
                      CounterCase{"Committed bytes", &Usage::commitBytes, 0, 4096}),
    ww::test::NameOfCase());

}  // namespace

#endif  // _WIN32
