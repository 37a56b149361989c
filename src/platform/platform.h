// The one door to the operating system. Everything above this layer talks to files, memory blocks, threads,
// shared memory, profile strings and dialogs only through `Platform`, so the same code runs over the real
// Win32 API (win32/) and over a POSIX stand-in (posix/) on which the unit tests and sanitizers run.
//
// Paths crossing this interface always use '\' as separator, as on Windows; the POSIX backend converts them
// to '/' at its own boundary. Values of flags and results are the Win32 ones, so callers can pass them
// through unchanged.
#pragma once

#include <cstdint>

namespace ww::platform {

// Opaque system handle (file, thread, mapping, event, movable memory block). nullptr is "none".
using Handle = void*;
// Window handle of the host (owner of dialogs). nullptr is "no owner".
using WindowHandle = void*;

// Message box types and answers, with their Win32 values.
inline constexpr uint32_t kMbOk = 0x0;
inline constexpr uint32_t kMbOkCancel = 0x1;
inline constexpr uint32_t kMbIconError = 0x10;
inline constexpr uint32_t kMbIconWarning = 0x30;
inline constexpr uint32_t kMbSetForeground = 0x10000;
inline constexpr int32_t kIdOk = 1;
inline constexpr int32_t kIdCancel = 2;

// The system's quit message; it doubles as the writer thread's stop message.
inline constexpr uint32_t kWmQuit = 0x12;

struct ThreadMessage {
  uint32_t message = 0;
  uintptr_t wParam = 0;
  intptr_t lParam = 0;
};

enum class WaitResult { kEnded, kTimedOut, kFailed };

// What a call that can fail did, as LevelDB's Status says it: done, or failed with the system's code for why
// (GetLastError on Windows, errno natively), taken inside the call at the failure. The caller need not read
// the thread's last error afterwards, when whatever it ran in between (a debug line, a close, a lock) may
// have replaced it. A failure always carries a code: where the system gave none, the backend names one.
class [[nodiscard]] CallResult {
 public:
  static CallResult Done() { return CallResult(true, 0); }
  static CallResult Failed(uint32_t code) { return CallResult(false, code); }

  bool ok() const { return ok_; }
  // The system's code of a failure; 0 when the call was done.
  uint32_t code() const { return code_; }
  explicit operator bool() const { return ok_; }

 private:
  CallResult(bool ok, uint32_t code) : ok_(ok), code_(code) {}

  bool ok_;
  uint32_t code_;
};

// Thread entry point; the value returned is the thread's exit code.
using ThreadRoutine = uint32_t (*)(void* argument);

class Platform {
 public:
  virtual ~Platform() = default;

  // --- Process ------------------------------------------------------------------------------------------
  // Like GetCurrentDirectoryA: writes the directory (no trailing separator unless it is a root) and returns
  // its length, or the size needed (terminator included) when it does not fit, or 0 on failure.
  virtual uint32_t GetCurrentDirectory(char* buffer, uint32_t capacity) = 0;

  // --- Text ---------------------------------------------------------------------------------------------
  // Like IsDBCSLeadByte: whether `byte` starts a two-byte character in the system's ANSI code page. Always
  // false in a single-byte code page.
  virtual bool IsLeadByte(uint8_t byte) = 0;

  // --- Profile (INI) strings, one key of one section --------------------------------------------------------
  // Like GetPrivateProfileStringA: copies the value (or `fallback` when the file, section or key is
  // missing) into `out`, cut to capacity - 1 characters and always terminated; returns the characters copied.
  virtual uint32_t ReadProfileString(const char* section, const char* key, const char* fallback, char* out,
                                     uint32_t capacity, const char* file) = 0;
  // Like WritePrivateProfileStringA with a non-null key and value: replaces or adds the key, keeps every other
  // section and key, creates the file when missing.
  virtual bool WriteProfileString(const char* section, const char* key, const char* value, const char* file) = 0;

  // --- Dialogs --------------------------------------------------------------------------------------------
  // Like MessageBoxA; returns kIdOk, kIdCancel, or 0 when no box could be shown. An owner that is no longer a
  // window (one destroyed since it was handed over) is replaced by no owner, so the box is still shown.
  virtual int32_t ShowMessageBox(WindowHandle owner, const char* text, const char* caption, uint32_t type) = 0;
  // The shell's folder browser rooted at the computer's drives, only file-system folders, new dialog style.
  // Returns true and the chosen folder's path (no trailing separator added) in `path` when the user picked
  // a folder that has a file-system path; false on cancel or failure, with `path` untouched. An owner that is
  // no longer a window is replaced by no owner, so the browser is still shown.
  virtual bool BrowseForFolder(WindowHandle owner, const char* title, char* path, uint32_t capacity) = 0;

  // --- Files ----------------------------------------------------------------------------------------------
  // Each of these also leaves its failure's code as the thread's last error, as the system's calls do.
  // Creates `path` for writing: no sharing, an existing file truncated, sequential access hint. `file`
  // receives the handle, or nullptr when the call failed.
  virtual CallResult CreateFileForWriting(const char* path, Handle* file) = 0;
  // Writes at the current position; `written` receives the bytes actually written.
  virtual CallResult WriteFile(Handle file, const void* data, uint32_t byteCount, uint32_t* written) = 0;
  virtual CallResult SeekToStart(Handle file) = 0;
  // Moves to the end of the file, so that the next write appends.
  virtual CallResult SeekToEnd(Handle file) = 0;
  virtual CallResult GetFileSize(Handle file, uint32_t* size) = 0;
  // Like SetFilePointer to `length` from the start and then SetEndOfFile: the file ends after its first
  // `length` bytes, and the next write appends there.
  virtual CallResult TruncateFile(Handle file, uint32_t length) = 0;
  // The handle is gone whatever the result, as CloseHandle leaves it.
  virtual CallResult CloseFile(Handle file) = 0;
  // Like DeleteFileA: removes the (closed) file at `path`.
  virtual CallResult RemoveFile(const char* path) = 0;

  // --- Memory blocks --------------------------------------------------------------------------------------
  // Movable, zero-filled block (GlobalAlloc with GMEM_MOVEABLE | GMEM_ZEROINIT); `block` receives its handle,
  // or nullptr when the call failed (out of memory).
  virtual CallResult AllocateMovable(uint32_t byteCount, Handle* block) = 0;
  // Like GlobalLock: `data` receives the block's address, or nullptr when the call failed.
  virtual CallResult LockMovable(Handle block, void** data) = 0;
  // Returns what GlobalUnlock returns: non-zero while the block is still locked.
  virtual int32_t UnlockMovable(Handle block) = 0;
  virtual void FreeMovable(Handle block) = 0;
  // Fixed, zero-filled block (GlobalAlloc with GMEM_FIXED | GMEM_ZEROINIT); nullptr when out of memory.
  virtual void* AllocateFixed(uint32_t byteCount) = 0;
  virtual void FreeFixed(void* block) = 0;

  // --- Threads and thread messages ------------------------------------------------------------------------
  // Starts `routine(argument)` asking for `stackSize` bytes of initial stack. The new thread can receive
  // thread messages from the moment this returns. On failure returns false and leaves the outputs alone.
  virtual bool StartThread(ThreadRoutine routine, void* argument, uint32_t stackSize, Handle* thread,
                           uint32_t* threadId) = 0;
  virtual WaitResult WaitForThread(Handle thread, uint32_t milliseconds) = 0;
  virtual void CloseThread(Handle thread) = 0;
  virtual CallResult PostThreadMessage(uint32_t threadId, uint32_t message, uintptr_t wParam, intptr_t lParam) = 0;
  // Takes one thread message (not a window message) of the calling thread without waiting.
  virtual bool PeekThreadMessage(ThreadMessage* message) = 0;
  virtual uint32_t CurrentThreadId() = 0;
  virtual void Sleep(uint32_t milliseconds) = 0;
  // Milliseconds since some fixed moment, as GetTickCount counts them: cheap to read, wraps after 49.7 days,
  // never set back by a change of the clock.
  virtual uint32_t TickCount() = 0;

  // --- Named shared memory and events ---------------------------------------------------------------------
  // Creates the named read/write mapping backed by the paging file, or opens it when it exists; new memory
  // reads as zeros. The mapping lives while any process holds a handle to it.
  virtual Handle CreateNamedMapping(const char* name, uint32_t byteCount) = 0;
  // Maps the whole mapping with full access.
  virtual void* MapView(Handle mapping) = 0;
  virtual void UnmapView(void* view) = 0;
  virtual void CloseMapping(Handle mapping) = 0;
  // Creates or opens a named auto-reset event, initially not signalled.
  virtual Handle CreateNamedEvent(const char* name) = 0;
  virtual void CloseEvent(Handle event) = 0;

  // --- Errors and diagnostics -----------------------------------------------------------------------------
  // The system's code for why the calling thread's last failed call failed, in the system's own numbering
  // (GetLastError on Windows, errno natively), for the calls that return no CallResult: read it right after
  // the failure, before another call can replace it.
  virtual uint32_t LastError() = 0;
  // The system's text for `code` (FormatMessageA, strerror) on one line, without a line break at its end,
  // cut to capacity - 1 characters and always terminated when capacity > 0; returns the characters written,
  // 0 when the system has no text for it.
  virtual uint32_t DescribeError(uint32_t code, char* text, uint32_t capacity) = 0;
  // One line, written whole, to where developers and support look (OutputDebugStringA on Windows, standard
  // error natively); `line` carries no line break of its own.
  virtual void WriteDebugLine(const char* line) = 0;
};

// The platform in use: the backend of this build, unless a test has put another in its place.
Platform& Current();

// Swaps in `replacement` (a fault seam for tests) while this object lives.
class ScopedPlatformOverride {
 public:
  explicit ScopedPlatformOverride(Platform& replacement);
  ~ScopedPlatformOverride();
  ScopedPlatformOverride(const ScopedPlatformOverride&) = delete;
  ScopedPlatformOverride& operator=(const ScopedPlatformOverride&) = delete;

 private:
  Platform* previous_;
};

// The backend of this build (what Current() returns when nothing overrides it).
Platform& Backend();

}  // namespace ww::platform
