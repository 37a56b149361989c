// Under wine, what the Windows calls that the writer makes on every turn cost: looking at the thread's
// message queue (PeekMessageA with PM_REMOVE on an empty queue), and locking and unlocking the transfer
// buffer's movable block. These are the costs the polling design puts on each delivery beyond the write.
//
//   ww-bench-win32-calls [CALLS]     prints "peek_ns=... lock_unlock_ns=..."
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

template <typename Body>
double NanosecondsPerCall(long calls, Body body) {
  const auto start = std::chrono::steady_clock::now();
  for (long i = 0; i < calls; ++i) body();
  const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
  return elapsed.count() / static_cast<double>(calls);
}

}  // namespace

int main(int argc, char** argv) {
  const long calls = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 20000;
  if (calls <= 0) return 2;
  MSG message;
  // The first look gives the thread its message queue, as the writer's first turn does.
  PeekMessageA(/*lpMsg=*/&message, /*hWnd=*/reinterpret_cast<HWND>(static_cast<intptr_t>(-1)),
               /*wMsgFilterMin=*/0, /*wMsgFilterMax=*/0, /*wRemoveMsg=*/PM_REMOVE);
  long found = 0;
  const double peek = NanosecondsPerCall(calls, [&] {
    found += PeekMessageA(/*lpMsg=*/&message, /*hWnd=*/reinterpret_cast<HWND>(static_cast<intptr_t>(-1)),
                          /*wMsgFilterMin=*/0, /*wMsgFilterMax=*/0, /*wRemoveMsg=*/PM_REMOVE);
  });
  HGLOBAL block = GlobalAlloc(/*uFlags=*/GMEM_MOVEABLE | GMEM_ZEROINIT, /*dwBytes=*/32768);
  if (block == nullptr) return 1;
  volatile char sink = 0;
  const double lock = NanosecondsPerCall(calls, [&] {
    char* data = static_cast<char*>(GlobalLock(/*hMem=*/block));
    if (data != nullptr) sink = sink + data[0];
    GlobalUnlock(/*hMem=*/block);
  });
  GlobalFree(/*hMem=*/block);
  std::printf("peek_ns=%.0f\nlock_unlock_ns=%.0f\nmessages_found=%ld\n", peek, lock, found);
  return 0;
}
