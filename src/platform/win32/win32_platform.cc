// The platform over the real Win32 API. Each operation is the one system call its contract names, with the
// flags passed through; the translations are INVALID_HANDLE_VALUE from CreateFileA, which is "none"
// (nullptr) above this layer, and the wide call that opens a file whose path is too long for CreateFileA.
#include <windows.h>

#include <cstring>
// These two are macros that pick the A or W function; here they would rename the interface's members.
#undef GetCurrentDirectory
#undef PostThreadMessage

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>

#include "platform/platform.h"
#include "platform/win32/folder_browser.h"
#include "platform/win32/thread_start.h"

namespace ww::platform {
namespace {

// The result of a call whose failure the system has just reported through its last error. A failure with no
// code of the system's (none of the calls here should make one) still says that it failed.
CallResult ResultOf(bool ok) {
  if (ok) return CallResult::Done();
  const DWORD code = ::GetLastError();
  return CallResult::Failed(code != NO_ERROR ? code : ERROR_GEN_FAILURE);
}

// Moves the file position to its start or its end (`method`, with no distance).
bool MoveFilePointer(HANDLE file, DWORD method) {
  // A length of exactly 0xFFFFFFFF is a real position too; only the error code tells them apart.
  ::SetLastError(/*dwErrCode=*/NO_ERROR);
  const DWORD position = ::SetFilePointer(/*hFile=*/file, /*lDistanceToMove=*/0,
                                          /*lpDistanceToMoveHigh=*/nullptr, /*dwMoveMethod=*/method);
  return !(position == INVALID_SET_FILE_POINTER && ::GetLastError() != NO_ERROR);
}

// Whether the long-path prefix can take `path` as it stands: a drive letter and a separator, or
// \\server\share, followed by plain names only. The prefix turns off the system's own clean-up of a path,
// so a path that needs it (a '.' or '..' part, an empty part, a '/') is made a full path first.
bool TakesLongPathPrefix(const char* path) {
  const char* at = path;
  size_t partsBefore = 0;
  if (((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) && path[1] == ':' &&
      path[2] == '\\') {
    at = path + 3;
  } else if (path[0] == '\\' && path[1] == '\\') {
    // The server and the share come first; "\\?\" and "\\.\" name no server.
    at = path + 2;
    if ((at[0] == '?' || at[0] == '.') && (at[1] == '\\' || at[1] == '\0')) return false;
    partsBefore = 2;
  } else {
    return false;
  }
  size_t parts = 0;
  while (*at != '\0') {
    // One part, walked by characters: the second byte of a character is never a separator.
    const char* start = at;
    size_t characters = 0;
    bool dotsOnly = true;
    while (*at != '\0' && *at != '\\') {
      if (*at == '/') return false;
      if (*at != '.') dotsOnly = false;
      ++characters;
      at = ::CharNextA(/*lpsz=*/at);
    }
    if (at == start || (dotsOnly && characters <= 2)) return false;
    ++parts;
    if (*at == '\\') ++at;
    if (*at == '\0' && at[-1] == '\\') return false;
  }
  return parts > partsBefore;
}

// `path` in UTF-16 behind the long-path prefix ("\\?\" or "\\?\UNC\"), or no text when the short form
// takes it: a path short enough for CreateFileA, or one already in a form of the system's own ("\\?\",
// "\\.\"). The prefix turns off the system's clean-up of a path, so a path that needs it (a '/', a '.' or
// '..' part, an empty part, one relative to the current directory or drive) is first made the full path
// that CreateFileA would make of it, by the same call, at the moment of the open. Such a path may hold 32767
// UTF-16 units, too many for the stack, so the text comes from `new (std::nothrow)`: the plug-in runs in
// the host's process, and a call that throws when memory runs out would end it. `failed` says it ran out,
// with ERROR_NOT_ENOUGH_MEMORY as the reason.
struct LongPath {
  std::unique_ptr<wchar_t[]> text;
  bool failed = false;
};

std::unique_ptr<wchar_t[]> NewText(size_t units, bool* failed) {
  std::unique_ptr<wchar_t[]> text(new (std::nothrow) wchar_t[units]);
  if (text == nullptr) {
    ::SetLastError(/*dwErrCode=*/ERROR_NOT_ENOUGH_MEMORY);
    *failed = true;
  }
  return text;
}

// "\\?\..." and "\\.\...": the caller has said exactly what the system is to open.
bool IsSystemForm(const wchar_t* path) {
  return path[0] == L'\\' && path[1] == L'\\' && (path[2] == L'?' || path[2] == L'.') && path[3] == L'\\';
}

// `wide` behind the prefix that its form takes: "\\server\share\..." goes on after "\\?\UNC" from its
// second backslash.
LongPath Prefixed(const wchar_t* wide, size_t length) {
  LongPath form;
  const bool share = wide[0] == L'\\' && wide[1] == L'\\';
  const wchar_t* const prefix = share ? L"\\\\?\\UNC" : L"\\\\?\\";
  const size_t prefixLength = share ? 7 : 4;
  const wchar_t* const from = share ? wide + 1 : wide;
  const size_t fromLength = share ? length - 1 : length;
  form.text = NewText(prefixLength + fromLength + 1, &form.failed);
  if (form.text == nullptr) return form;
  std::copy(prefix, prefix + prefixLength, form.text.get());
  std::copy(from, from + fromLength + 1, form.text.get() + prefixLength);
  return form;
}

LongPath LongPathForm(const char* path) {
  LongPath form;
  const bool plain = TakesLongPathPrefix(path);
  const int size = ::MultiByteToWideChar(/*CodePage=*/CP_ACP, /*dwFlags=*/0, /*lpMultiByteStr=*/path,
                                         /*cbMultiByte=*/-1, /*lpWideCharStr=*/nullptr, /*cchWideChar=*/0);
  // A plain path short enough for CreateFileA is left to it; one that needs the full path is measured by it.
  if (size <= 0 || (plain && size <= MAX_PATH)) return form;
  std::unique_ptr<wchar_t[]> wide = NewText(static_cast<size_t>(size), &form.failed);
  if (wide == nullptr) return form;
  if (::MultiByteToWideChar(/*CodePage=*/CP_ACP, /*dwFlags=*/0, /*lpMultiByteStr=*/path, /*cbMultiByte=*/-1,
                            /*lpWideCharStr=*/wide.get(), /*cchWideChar=*/size) != size) {
    return form;
  }
  if (plain) return Prefixed(wide.get(), static_cast<size_t>(size) - 1);
  if (IsSystemForm(wide.get())) return form;
  // With too small a buffer the call returns the room it needs, terminator included.
  const DWORD needed = ::GetFullPathNameW(/*lpFileName=*/wide.get(), /*nBufferLength=*/0, /*lpBuffer=*/nullptr,
                                          /*lpFilePart=*/nullptr);
  // A full path short enough is what CreateFileA makes of the path itself; one the call cannot make is
  // left for CreateFileA to refuse.
  if (needed == 0 || needed <= MAX_PATH) return form;
  std::unique_ptr<wchar_t[]> full = NewText(needed, &form.failed);
  if (full == nullptr) return form;
  const DWORD length = ::GetFullPathNameW(/*lpFileName=*/wide.get(), /*nBufferLength=*/needed,
                                          /*lpBuffer=*/full.get(), /*lpFilePart=*/nullptr);
  if (length == 0 || length >= needed || IsSystemForm(full.get())) return form;
  return Prefixed(full.get(), length);
}

// `path` opened as every recording is: made new or emptied, shared with no one, written front to back.
// `create` is CreateFileA or CreateFileW, whichever takes `path`'s form.
template <typename Create, typename Character>
Handle CreateForWriting(Create create, const Character* path) {
  HANDLE file = create(/*lpFileName=*/path, /*dwDesiredAccess=*/GENERIC_WRITE, /*dwShareMode=*/0,
                       /*lpSecurityAttributes=*/nullptr, /*dwCreationDisposition=*/CREATE_ALWAYS,
                       /*dwFlagsAndAttributes=*/FILE_FLAG_SEQUENTIAL_SCAN, /*hTemplateFile=*/nullptr);
  return file == INVALID_HANDLE_VALUE ? nullptr : file;
}

class Win32Platform final : public Platform {
 public:
  uint32_t GetCurrentDirectory(char* buffer, uint32_t capacity) override {
    return ::GetCurrentDirectoryA(/*nBufferLength=*/capacity, /*lpBuffer=*/buffer);
  }

  bool IsLeadByte(uint8_t byte) override { return ::IsDBCSLeadByte(/*TestChar=*/byte) != FALSE; }

  uint32_t ReadProfileString(const char* section, const char* key, const char* fallback, char* out,
                             uint32_t capacity, const char* file) override {
    return ::GetPrivateProfileStringA(/*lpAppName=*/section, /*lpKeyName=*/key, /*lpDefault=*/fallback,
                                      /*lpReturnedString=*/out, /*nSize=*/capacity, /*lpFileName=*/file);
  }

  bool WriteProfileString(const char* section, const char* key, const char* value, const char* file) override {
    return ::WritePrivateProfileStringA(/*lpAppName=*/section, /*lpKeyName=*/key, /*lpString=*/value,
                                        /*lpFileName=*/file) != FALSE;
  }

  int32_t ShowMessageBox(WindowHandle owner, const char* text, const char* caption, uint32_t type) override {
    const int result = ::MessageBoxA(/*hWnd=*/win32::LiveOwnerOrNone(static_cast<HWND>(owner)), /*lpText=*/text,
                                     /*lpCaption=*/caption, /*uType=*/type);
    // Only the two buttons this interface offers are answers; anything else (0 when the box failed, or a
    // button of a type the callers never ask for) means no answer was given.
    return result == IDOK || result == IDCANCEL ? result : 0;
  }

  bool BrowseForFolder(WindowHandle owner, const char* title, char* path, uint32_t capacity) override {
    return win32::BrowseForFileSystemFolder(static_cast<HWND>(owner), title, path, capacity);
  }

  CallResult CreateFileForWriting(const char* path, Handle* file) override {
    // CreateFileA refuses a path of MAX_PATH characters or more; the wide call takes one behind the prefix.
    const LongPath longForm = LongPathForm(path);
    if (longForm.failed) {
      *file = nullptr;
    } else if (longForm.text != nullptr) {
      *file = CreateForWriting(::CreateFileW, longForm.text.get());
    } else {
      *file = CreateForWriting(::CreateFileA, path);
    }
    return ResultOf(*file != nullptr);
  }

  CallResult WriteFile(Handle file, const void* data, uint32_t byteCount, uint32_t* written) override {
    DWORD done = 0;
    const BOOL ok = ::WriteFile(/*hFile=*/file, /*lpBuffer=*/data, /*nNumberOfBytesToWrite=*/byteCount,
                                /*lpNumberOfBytesWritten=*/&done, /*lpOverlapped=*/nullptr);
    const CallResult result = ResultOf(ok != FALSE);
    if (written != nullptr) *written = done;
    return result;
  }

  CallResult SeekToStart(Handle file) override { return ResultOf(MoveFilePointer(file, FILE_BEGIN)); }
  CallResult SeekToEnd(Handle file) override { return ResultOf(MoveFilePointer(file, FILE_END)); }

  CallResult GetFileSize(Handle file, uint32_t* size) override {
    DWORD high = 0;
    const DWORD low = ::GetFileSize(/*hFile=*/file, /*lpFileSizeHigh=*/&high);
    if (low == INVALID_FILE_SIZE && ::GetLastError() != NO_ERROR) return ResultOf(false);
    // A size past 32 bits cannot be reported; the writer never lets a file grow that far.
    if (high != 0) {
      ::SetLastError(/*dwErrCode=*/ERROR_FILE_TOO_LARGE);
      return ResultOf(false);
    }
    *size = low;
    return CallResult::Done();
  }

  CallResult TruncateFile(Handle file, uint32_t length) override {
    // The distance is read as signed 32 bits unless its high half is given.
    LONG high = 0;
    ::SetLastError(/*dwErrCode=*/NO_ERROR);
    const DWORD position = ::SetFilePointer(/*hFile=*/file, /*lDistanceToMove=*/static_cast<LONG>(length),
                                            /*lpDistanceToMoveHigh=*/&high, /*dwMoveMethod=*/FILE_BEGIN);
    if (position == INVALID_SET_FILE_POINTER && ::GetLastError() != NO_ERROR) return ResultOf(false);
    return ResultOf(::SetEndOfFile(/*hFile=*/file) != FALSE);
  }

  CallResult CloseFile(Handle file) override { return ResultOf(::CloseHandle(file) != FALSE); }

  CallResult RemoveFile(const char* path) override {
    // A path too long for the ANSI call was created through the wide one, and goes the same way.
    const LongPath longForm = LongPathForm(path);
    if (longForm.failed) return ResultOf(false);
    if (longForm.text != nullptr) return ResultOf(::DeleteFileW(/*lpFileName=*/longForm.text.get()) != FALSE);
    return ResultOf(::DeleteFileA(/*lpFileName=*/path) != FALSE);
  }

  CallResult AllocateMovable(uint32_t byteCount, Handle* block) override {
    *block = ::GlobalAlloc(/*uFlags=*/GMEM_MOVEABLE | GMEM_ZEROINIT, /*dwBytes=*/byteCount);
    return ResultOf(*block != nullptr);
  }
  CallResult LockMovable(Handle block, void** data) override {
    // Not every system says why it refuses no block at all.
    if (block == nullptr) ::SetLastError(/*dwErrCode=*/ERROR_INVALID_HANDLE);
    *data = ::GlobalLock(block);
    return ResultOf(*data != nullptr);
  }
  int32_t UnlockMovable(Handle block) override { return ::GlobalUnlock(block); }
  void FreeMovable(Handle block) override { ::GlobalFree(block); }

  void* AllocateFixed(uint32_t byteCount) override {
    return ::GlobalAlloc(/*uFlags=*/GMEM_FIXED | GMEM_ZEROINIT, /*dwBytes=*/byteCount);
  }
  void FreeFixed(void* block) override { ::GlobalFree(block); }

  bool StartThread(ThreadRoutine routine, void* argument, uint32_t stackSize, Handle* thread,
                   uint32_t* threadId) override {
    HANDLE started = nullptr;
    DWORD id = 0;
    if (!win32::StartThreadWithQueue(routine, argument, stackSize, &started, &id)) return false;
    *thread = started;
    *threadId = id;
    return true;
  }

  WaitResult WaitForThread(Handle thread, uint32_t milliseconds) override {
    switch (::WaitForSingleObject(/*hHandle=*/thread, /*dwMilliseconds=*/milliseconds)) {
      case WAIT_OBJECT_0:
        return WaitResult::kEnded;
      case WAIT_TIMEOUT:
        return WaitResult::kTimedOut;
      default:
        return WaitResult::kFailed;
    }
  }

  void CloseThread(Handle thread) override { ::CloseHandle(thread); }

  CallResult PostThreadMessage(uint32_t threadId, uint32_t message, uintptr_t wParam, intptr_t lParam) override {
    return ResultOf(::PostThreadMessageA(/*idThread=*/threadId, /*Msg=*/message, /*wParam=*/wParam,
                                         /*lParam=*/lParam) != FALSE);
  }

  bool PeekThreadMessage(ThreadMessage* message) override {
    MSG taken;
    // A window handle of -1 takes only messages posted to the thread itself, never a window's.
    if (!::PeekMessageA(/*lpMsg=*/&taken, /*hWnd=*/reinterpret_cast<HWND>(static_cast<intptr_t>(-1)),
                        /*wMsgFilterMin=*/0, /*wMsgFilterMax=*/0, /*wRemoveMsg=*/PM_REMOVE)) {
      return false;
    }
    message->message = taken.message;
    message->wParam = taken.wParam;
    message->lParam = taken.lParam;
    return true;
  }

  uint32_t CurrentThreadId() override { return ::GetCurrentThreadId(); }
  void Sleep(uint32_t milliseconds) override { ::Sleep(/*dwMilliseconds=*/milliseconds); }
  uint32_t TickCount() override { return ::GetTickCount(); }

  Handle CreateNamedMapping(const char* name, uint32_t byteCount) override {
    return ::CreateFileMappingA(/*hFile=*/INVALID_HANDLE_VALUE, /*lpFileMappingAttributes=*/nullptr,
                                /*flProtect=*/PAGE_READWRITE | SEC_COMMIT, /*dwMaximumSizeHigh=*/0,
                                /*dwMaximumSizeLow=*/byteCount, /*lpName=*/name);
  }
  void* MapView(Handle mapping) override {
    return ::MapViewOfFile(/*hFileMappingObject=*/mapping, /*dwDesiredAccess=*/FILE_MAP_ALL_ACCESS,
                           /*dwFileOffsetHigh=*/0, /*dwFileOffsetLow=*/0, /*dwNumberOfBytesToMap=*/0);
  }
  void UnmapView(void* view) override { ::UnmapViewOfFile(view); }
  void CloseMapping(Handle mapping) override { ::CloseHandle(mapping); }

  Handle CreateNamedEvent(const char* name) override {
    return ::CreateEventA(/*lpEventAttributes=*/nullptr, /*bManualReset=*/FALSE, /*bInitialState=*/FALSE,
                          /*lpName=*/name);
  }
  void CloseEvent(Handle event) override { ::CloseHandle(event); }

  uint32_t LastError() override { return ::GetLastError(); }

  uint32_t DescribeError(uint32_t code, char* text, uint32_t capacity) override {
    if (text == nullptr || capacity == 0) return 0;
    // FormatMessageA fails rather than cut a text that does not fit; the system's texts fit this one.
    char whole[1024];
    DWORD length = ::FormatMessageA(/*dwFlags=*/FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                                        FORMAT_MESSAGE_MAX_WIDTH_MASK,
                                    /*lpSource=*/nullptr, /*dwMessageId=*/code, /*dwLanguageId=*/0,
                                    /*lpBuffer=*/whole, /*nSize=*/sizeof whole, /*Arguments=*/nullptr);
    // The texts end in a line break, or on one line in a space; a line of ours goes on after them.
    while (length > 0 && (whole[length - 1] == '\r' || whole[length - 1] == '\n' || whole[length - 1] == ' ')) {
      --length;
    }
    if (length > capacity - 1) length = capacity - 1;
    std::memcpy(text, whole, length);
    text[length] = '\0';
    return length;
  }

  void WriteDebugLine(const char* line) override {
    // Viewers of the debug output show each call as it comes; the line break ends ours for those that
    // join them. The two go in one call from a buffer on the stack, as heap memory may have run out; a line
    // too long for it goes in two calls, the line and then its break, and so is never cut.
    const DWORD error = ::GetLastError();  // a line about a failure must not change the failure's reason
    const char* const text = line != nullptr ? line : "";
    const size_t length = std::strlen(text);
    char whole[1024];
    if (length + 2 <= sizeof whole) {
      std::memcpy(whole, text, length);
      std::memcpy(whole + length, "\n", 2);
      ::OutputDebugStringA(/*lpOutputString=*/whole);
    } else {
      ::OutputDebugStringA(/*lpOutputString=*/text);
      ::OutputDebugStringA(/*lpOutputString=*/"\n");
    }
    ::SetLastError(/*dwErrCode=*/error);
  }
};

}  // namespace

Platform& Backend() {
  static Win32Platform backend;
  return backend;
}

}  // namespace ww::platform
