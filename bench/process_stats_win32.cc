#include <windows.h>
#include <psapi.h>

#include "process_stats.h"

namespace bench {
namespace {

double Seconds(const FILETIME& time) {
  ULARGE_INTEGER value;
  value.LowPart = time.dwLowDateTime;
  value.HighPart = time.dwHighDateTime;
  return static_cast<double>(value.QuadPart) * 1e-7;  // 100 ns units
}

}  // namespace

double ProcessCpuSeconds() {
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(/*hProcess=*/GetCurrentProcess(), /*lpCreationTime=*/&created, /*lpExitTime=*/&exited,
                       /*lpKernelTime=*/&kernel, /*lpUserTime=*/&user)) {
    return 0.0;
  }
  return Seconds(kernel) + Seconds(user);
}

uint64_t ProcessMemoryBytes() {
  PROCESS_MEMORY_COUNTERS_EX counters{};
  counters.cb = sizeof counters;
  if (!GetProcessMemoryInfo(/*Process=*/GetCurrentProcess(),
                            /*ppsmemCounters=*/reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                            /*cb=*/sizeof counters)) {
    return 0;
  }
  // Wine leaves the commit charge at 0; its working set follows the process's resident pages.
  if (counters.PrivateUsage != 0) return counters.PrivateUsage;
  if (counters.PagefileUsage != 0) return counters.PagefileUsage;
  return counters.WorkingSetSize;
}

}  // namespace bench
