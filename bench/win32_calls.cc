// Under wine, what the Windows calls of the writer's polling loop cost:
// - on every turn, looking at the thread's message queue (PeekMessageA with PM_REMOVE on an empty queue),
//   and locking and unlocking the transfer buffer's movable block: the costs the polling design puts on each
//   delivery beyond the write;
// - while idle, its 2 ms sleeps (one per 16 empty polls): the process CPU time one Sleep(2) costs, the floor
//   under the writer's idle cost that no cheaper poll can go below.
//
//   ww-bench-win32-calls [CALLS]         prints "peek_ns=... lock_unlock_ns=... messages_found=..."
//   ww-bench-win32-calls sleep [SLEEPS]  prints "sleeps=... sleep_cpu_ns=... sleep_wall_ns=...
//                                              sleeps_cpu_total_ns=..."
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

template <typename Body>
double NanosecondsPerCall(long calls, Body body) {
  const auto start = std::chrono::steady_clock::now();
  for (long i = 0; i < calls; ++i) body();
  const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
  return elapsed.count() / static_cast<double>(calls);
}

// A count from the command line: a whole number above 0, or 0 for anything else.
long CountArgument(const char* text) {
  char* end = nullptr;
  const long count = std::strtol(text, &end, 10);
  return end != text && *end == '\0' && count > 0 ? count : 0;
}

int CallCosts(long calls) {
  MSG message;
  // The first look gives the thread its message queue, as the writer's first turn does; what it finds is
  // counted with the rest.
  long found = PeekMessageA(/*lpMsg=*/&message, /*hWnd=*/reinterpret_cast<HWND>(static_cast<intptr_t>(-1)),
                            /*wMsgFilterMin=*/0, /*wMsgFilterMax=*/0, /*wRemoveMsg=*/PM_REMOVE);
  const double peek = NanosecondsPerCall(calls, [&] {
    found += PeekMessageA(/*lpMsg=*/&message, /*hWnd=*/reinterpret_cast<HWND>(static_cast<intptr_t>(-1)),
                          /*wMsgFilterMin=*/0, /*wMsgFilterMax=*/0, /*wRemoveMsg=*/PM_REMOVE);
  });
  HGLOBAL block = GlobalAlloc(/*uFlags=*/GMEM_MOVEABLE | GMEM_ZEROINIT, /*dwBytes=*/32768);
  if (block == nullptr) {
    std::fprintf(stderr, "GlobalAlloc failed (error %lu)\n", GetLastError());
    return 1;
  }
  volatile char sink = 0;
  long lockFailures = 0;
  const double lock = NanosecondsPerCall(calls, [&] {
    char* data = static_cast<char*>(GlobalLock(/*hMem=*/block));
    if (data == nullptr) {
      ++lockFailures;
      return;
    }
    sink = sink + data[0];
    GlobalUnlock(/*hMem=*/block);
  });
  if (GlobalFree(/*hMem=*/block) != nullptr) {
    std::fprintf(stderr, "GlobalFree failed (error %lu)\n", GetLastError());
    return 1;
  }
  if (lockFailures != 0) {
    std::fprintf(stderr, "GlobalLock failed %ld times of %ld\n", lockFailures, calls);
    return 1;
  }
  std::printf("peek_ns=%.0f\nlock_unlock_ns=%.0f\nmessages_found=%ld\n", peek, lock, found);
  return 0;
}

// The process's CPU time so far (kernel and user), in nanoseconds; false when the system does not say.
bool ProcessCpuNanoseconds(double* nanoseconds) {
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(/*hProcess=*/GetCurrentProcess(), /*lpCreationTime=*/&created, /*lpExitTime=*/&exited,
                       /*lpKernelTime=*/&kernel, /*lpUserTime=*/&user)) {
    return false;
  }
  ULARGE_INTEGER k, u;
  k.LowPart = kernel.dwLowDateTime;
  k.HighPart = kernel.dwHighDateTime;
  u.LowPart = user.dwLowDateTime;
  u.HighPart = user.dwHighDateTime;
  *nanoseconds = static_cast<double>(k.QuadPart + u.QuadPart) * 100.0;  // 100 ns units
  return true;
}

// The sleeps are made the way the writer makes them, from one thread, one after the other; the process
// CPU time over all of them is divided out, since one sleep costs less than the clock's step.
int SleepCost(long sleeps) {
  Sleep(/*dwMilliseconds=*/2);  // the first sleep of a thread may set up what later ones reuse
  double cpuBefore = 0.0, cpuAfter = 0.0;
  if (!ProcessCpuNanoseconds(&cpuBefore)) {
    std::fprintf(stderr, "GetProcessTimes failed (error %lu)\n", GetLastError());
    return 1;
  }
  const double wall = NanosecondsPerCall(sleeps, [] { Sleep(/*dwMilliseconds=*/2); });
  if (!ProcessCpuNanoseconds(&cpuAfter)) {
    std::fprintf(stderr, "GetProcessTimes failed (error %lu)\n", GetLastError());
    return 1;
  }
  // The total too: wine's process times move in clock ticks (10 ms), which bounds what the figure can tell.
  std::printf("sleeps=%ld\nsleep_cpu_ns=%.0f\nsleep_wall_ns=%.0f\nsleeps_cpu_total_ns=%.0f\n", sleeps,
              (cpuAfter - cpuBefore) / static_cast<double>(sleeps), wall, cpuAfter - cpuBefore);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool sleepMode = argc > 1 && std::strcmp(argv[1], "sleep") == 0;
  const int countAt = sleepMode ? 2 : 1;
  const long count = argc > countAt ? CountArgument(argv[countAt]) : (sleepMode ? 2000 : 20000);
  if (count == 0 || argc > countAt + 1) {
    std::fprintf(stderr, "usage: ww-bench-win32-calls [CALLS] | ww-bench-win32-calls sleep [SLEEPS]\n");
    return 2;
  }
  return sleepMode ? SleepCost(count) : CallCosts(count);
}
