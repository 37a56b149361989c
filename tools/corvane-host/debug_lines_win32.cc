// Windows and wine: the debug viewer's side of OutputDebugStringA. A sender takes the mutex "DBWinMutex",
// waits for "DBWIN_BUFFER_READY", writes its process id and the text into the 4096-byte mapping
// "DBWIN_BUFFER" and signals "DBWIN_DATA_READY"; the viewer reads it and makes the buffer ready again. Only
// one viewer can listen in a session: with another already there, this one stays out of its way.
#include <windows.h>

#include <cstring>
#include <thread>

#include "debug_lines.h"
#include "hostlib/system_message.h"

namespace corvane {

namespace {
constexpr DWORD kBufferBytes = 4096;
}  // namespace

struct DebugLines::Impl {
  HANDLE mutex = nullptr;
  HANDLE mapping = nullptr;
  void* view = nullptr;
  HANDLE bufferReady = nullptr;
  HANDLE dataReady = nullptr;
  HANDLE quit = nullptr;
  std::thread listener;
  std::string pending;  // listener thread only: a line sent in pieces, up to its line break

  void Close() {
    if (view != nullptr) UnmapViewOfFile(/*lpBaseAddress=*/view);
    for (HANDLE* handle : {&mapping, &bufferReady, &dataReady, &quit, &mutex}) {
      if (*handle != nullptr) CloseHandle(/*hObject=*/*handle);
      *handle = nullptr;
    }
    view = nullptr;
  }

  // Hands each whole line of this process to `owner`.
  void Take(DebugLines& owner, const char* text) {
    pending += text;
    size_t end;
    while ((end = pending.find('\n')) != std::string::npos) {
      std::string line = pending.substr(0, end);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      owner.Add(line);
      pending.erase(0, end + 1);
    }
  }

  void Listen(DebugLines& owner) {
    const DWORD self = GetCurrentProcessId();
    const HANDLE waits[2] = {dataReady, quit};
    SetEvent(/*hEvent=*/bufferReady);
    for (;;) {
      const DWORD woken = WaitForMultipleObjects(/*nCount=*/2, /*lpHandles=*/waits, /*bWaitAll=*/FALSE,
                                                 /*dwMilliseconds=*/INFINITE);
      if (woken != WAIT_OBJECT_0) break;
      const char* buffer = static_cast<const char*>(view);
      DWORD sender = 0;
      std::memcpy(&sender, buffer, sizeof sender);
      char text[kBufferBytes - sizeof(DWORD) + 1];
      std::memcpy(text, buffer + sizeof(DWORD), sizeof text - 1);
      text[sizeof text - 1] = '\0';
      SetEvent(/*hEvent=*/bufferReady);
      // Another process's lines are not this run's: they are taken (a sender would wait for nobody
      // otherwise) and left out.
      if (sender == self) Take(owner, text);
    }
    if (!pending.empty()) owner.Add(pending);
    pending.clear();
  }
};

DebugLines::DebugLines() : impl_(std::make_unique<Impl>()) {}

DebugLines::~DebugLines() { Stop(); }

bool DebugLines::Start(const host::PluginLibrary&, FILE* echo, std::string* note) {
  echo_ = echo;
  Impl& impl = *impl_;
  impl.mutex = CreateMutexA(/*lpMutexAttributes=*/nullptr, /*bInitialOwner=*/FALSE, /*lpName=*/"DBWinMutex");
  impl.mapping = CreateFileMappingA(/*hFile=*/INVALID_HANDLE_VALUE, /*lpFileMappingAttributes=*/nullptr,
                                    /*flProtect=*/PAGE_READWRITE, /*dwMaximumSizeHigh=*/0,
                                    /*dwMaximumSizeLow=*/kBufferBytes, /*lpName=*/"DBWIN_BUFFER");
  const DWORD mappingError = GetLastError();
  if (impl.mutex == nullptr || impl.mapping == nullptr) {
    *note = "cannot listen for the plug-in's debug lines: " + host::SystemMessage(GetLastError());
    impl.Close();
    return false;
  }
  if (mappingError == ERROR_ALREADY_EXISTS) {
    *note = "another debug viewer is listening, so the plug-in's debug lines go to it";
    impl.Close();
    return false;
  }
  impl.view = MapViewOfFile(/*hFileMappingObject=*/impl.mapping, /*dwDesiredAccess=*/FILE_MAP_READ,
                            /*dwFileOffsetHigh=*/0, /*dwFileOffsetLow=*/0, /*dwNumberOfBytesToMap=*/0);
  impl.bufferReady = CreateEventA(/*lpEventAttributes=*/nullptr, /*bManualReset=*/FALSE, /*bInitialState=*/FALSE,
                                  /*lpName=*/"DBWIN_BUFFER_READY");
  impl.dataReady = CreateEventA(/*lpEventAttributes=*/nullptr, /*bManualReset=*/FALSE, /*bInitialState=*/FALSE,
                                /*lpName=*/"DBWIN_DATA_READY");
  impl.quit = CreateEventA(/*lpEventAttributes=*/nullptr, /*bManualReset=*/TRUE, /*bInitialState=*/FALSE,
                           /*lpName=*/nullptr);
  if (impl.view == nullptr || impl.bufferReady == nullptr || impl.dataReady == nullptr || impl.quit == nullptr) {
    *note = "cannot listen for the plug-in's debug lines: " + host::SystemMessage(GetLastError());
    impl.Close();
    return false;
  }
  impl.listener = std::thread([this] { impl_->Listen(*this); });
  return true;
}

void DebugLines::Stop() {
  Impl& impl = *impl_;
  if (impl.listener.joinable()) {
    // A line already sent is waiting in the buffer: the listener takes it before it sees the quit.
    SetEvent(/*hEvent=*/impl.quit);
    impl.listener.join();
  }
  impl.Close();
}

}  // namespace corvane
