#include "platform/win32/thread_start.h"

#include "platform/win32/scoped_handle.h"

namespace ww::platform::win32 {
namespace {

// Lives on the starter's stack; the new thread reads it before it signals `queueReady` and never after.
struct StartRecord {
  ThreadRoutine routine;
  void* argument;
  HANDLE queueReady;
  // This library, held for the thread (see StartThreadWithQueue), or null when it could not be held.
  HMODULE library;
};

DWORD WINAPI Trampoline(LPVOID parameter) {
  const StartRecord* record = static_cast<const StartRecord*>(parameter);
  const ThreadRoutine routine = record->routine;
  void* const argument = record->argument;

  // A thread has no message queue until it first calls a user function; this peek creates it.
  MSG message;
  ::PeekMessageA(&message, /*hWnd=*/nullptr, /*wMsgFilterMin=*/WM_USER, /*wMsgFilterMax=*/WM_USER,
                 /*wRemoveMsg=*/PM_NOREMOVE);
  HMODULE const library = record->library;
  ::SetEvent(record->queueReady);

  const DWORD code = routine(argument);
  // The library's code runs until the thread is gone: the reference goes with the thread itself.
  if (library != nullptr) ::FreeLibraryAndExitThread(library, code);
  return code;
}

// A reference to the library this code is in. A host may release the plug-in from inside its own callbacks
// on the thread, which then finishes the run and destroys the object by itself after the host's Release
// has returned; the host may unload the library meanwhile. The thread's reference keeps the code there.
HMODULE HoldThisLibrary() {
  HMODULE library = nullptr;
  if (!::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCSTR>(&Trampoline),
                            &library)) {
    return nullptr;
  }
  return library;
}

}  // namespace

bool StartThreadWithQueue(ThreadRoutine routine, void* argument, uint32_t stackSize, HANDLE* thread,
                          DWORD* threadId) {
  ScopedHandle queueReady(::CreateEventA(/*lpEventAttributes=*/nullptr, /*bManualReset=*/FALSE,
                                         /*bInitialState=*/FALSE, /*lpName=*/nullptr));
  if (!queueReady.IsSet()) return false;

  StartRecord record{routine, argument, queueReady.Get(), HoldThisLibrary()};
  DWORD id = 0;
  ScopedHandle started(::CreateThread(/*lpThreadAttributes=*/nullptr, /*dwStackSize=*/stackSize,
                                      /*lpStartAddress=*/Trampoline, /*lpParameter=*/&record,
                                      /*dwCreationFlags=*/0, /*lpThreadId=*/&id));
  if (!started.IsSet()) {
    if (record.library != nullptr) ::FreeLibrary(record.library);
    return false;
  }

  // The thread handle is in the set too: should the thread be killed before it signals, the wait still ends
  // (and it no longer reads the record).
  const HANDLE waitFor[2] = {queueReady.Get(), started.Get()};
  ::WaitForMultipleObjects(/*nCount=*/2, /*lpHandles=*/waitFor, /*bWaitAll=*/FALSE,
                           /*dwMilliseconds=*/INFINITE);

  *thread = started.Release();
  *threadId = id;
  return true;
}

}  // namespace ww::platform::win32
