// What only the real Win32 backend can show: the system's own sharing, message-queue and event semantics,
// observed from outside the backend through the system's calls.
#include <windows.h>
// The backend's interface has members of these names; the macros would rename them.
#undef GetCurrentDirectory
#undef PostThreadMessage

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/scoped_handle.h"
#include "platform/win32/scoped_handle.h"
#include "support/call_results.h"
#include "support/temp_dir.h"
#include "support/unique_name.h"

namespace ww::platform {
namespace {

constexpr DWORD kBoundMs = 10000;

using KernelHandle = win32::ScopedHandle;

HANDLE OpenForReading(const std::string& path, DWORD* error) {
  HANDLE file = ::CreateFileA(/*lpFileName=*/path.c_str(), /*dwDesiredAccess=*/GENERIC_READ,
                              /*dwShareMode=*/FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              /*lpSecurityAttributes=*/nullptr, /*dwCreationDisposition=*/OPEN_EXISTING,
                              /*dwFlagsAndAttributes=*/0, /*hTemplateFile=*/nullptr);
  *error = file == INVALID_HANDLE_VALUE ? ::GetLastError() : ERROR_SUCCESS;
  return file;
}

// A WAV file being written is the writer's alone: the player or a virus scanner must not read a half-written
// header. Other openers are refused until the writer closes it.
TEST(Win32Files, FileBeingWrittenIsNotSharedUntilClosed) {
  test::TempDir folder;
  const std::string path = folder.PluginPath() + "held.wav";

  ScopedFile file(test::CreatedFile(Backend(), path.c_str()), Backend());
  ASSERT_TRUE(file.IsSet());
  uint32_t written = 0;
  ASSERT_TRUE(Backend().WriteFile(file.Get(), "RIFF", 4, &written));

  DWORD error = ERROR_SUCCESS;
  {
    KernelHandle reader(OpenForReading(path, &error));
    EXPECT_FALSE(reader.IsSet());
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  }

  ASSERT_TRUE(file.Reset());
  KernelHandle reader(OpenForReading(path, &error));
  ASSERT_TRUE(reader.IsSet()) << "error " << error;
  DWORD high = 0;
  EXPECT_EQ(::GetFileSize(/*hFile=*/reader.Get(), /*lpFileSizeHigh=*/&high), 4u);
}

// --- Paths past MAX_PATH ----------------------------------------------------------------------------------

std::wstring Widened(const std::string& path) {
  const int size = ::MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, nullptr, 0);
  std::wstring wide(static_cast<size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, &wide[0], size);
  wide.pop_back();
  return L"\\\\?\\" + wide;
}

// A file path of exactly `length` bytes below `base`, through folders of 150 characters (a name on the
// machine running wine may hold 255 bytes at most), made here with the wide calls. Removes them again.
class DeepPath {
 public:
  DeepPath(const std::string& base, size_t length) : path_(base) {
    while (length - path_.size() > 250) {
      path_ += std::string(150, static_cast<char>('a' + folders_.size() % 26)) + "\\";
      folders_.push_back(path_);
      ::CreateDirectoryW(Widened(path_).c_str(), nullptr);
    }
    path_ += std::string(length - path_.size() - 4, 'n') + ".wav";
  }
  ~DeepPath() {
    ::DeleteFileW(Widened(path_).c_str());
    for (auto folder = folders_.rbegin(); folder != folders_.rend(); ++folder) {
      ::RemoveDirectoryW(Widened(*folder).c_str());
    }
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  std::vector<std::string> folders_;
};

// CreateFileA refuses a path of MAX_PATH characters or more; an absolute one is opened all the same, with
// the same access and sharing as a short one.
TEST(Win32Files, LongAbsolutePathsAreCreatedWithTheSameAccessAndSharing) {
  test::TempDir folder;
  for (const size_t length : {size_t{259}, size_t{260}, size_t{261}, size_t{1000}, size_t{2047}}) {
    SCOPED_TRACE(length);
    DeepPath deep(folder.PluginPath(), length);
    ASSERT_EQ(deep.Path().size(), length);
    ScopedFile file(test::CreatedFile(Backend(), deep.Path().c_str()), Backend());
    ASSERT_TRUE(file.IsSet()) << "error " << ::GetLastError();
    uint32_t written = 0;
    ASSERT_TRUE(Backend().WriteFile(file.Get(), "RIFF", 4, &written));
    const auto openForReading = [&] {
      return ::CreateFileW(Widened(deep.Path()).c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    };
    {
      KernelHandle reader(openForReading());
      EXPECT_FALSE(reader.IsSet());
      EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    }
    ASSERT_TRUE(file.Reset());
    KernelHandle reader(openForReading());
    ASSERT_TRUE(reader.IsSet());
    char bytes[8] = {};
    DWORD read = 0;
    ASSERT_TRUE(::ReadFile(reader.Get(), bytes, sizeof bytes, &read, nullptr));
    EXPECT_EQ(std::string(bytes, read), "RIFF");
  }
}

struct CleanUpCase {
  const char* name;
  // Where the path starts: nowhere (relative to the test's folder, the current directory), at the test's
  // folder, or at the test's folder written with '/'.
  enum class Base { kNone, kFolder, kSlashedFolder } base;
  const char* between;  // from there to the file's name
  const char* lands;    // the folder the file lands in, below the test's folder ("" or ending in '/')
};

void PrintTo(const CleanUpCase& c, std::ostream* os) { *os << '"' << c.name << '"'; }

class Win32LongPathCleanUp : public ::testing::TestWithParam<CleanUpCase> {};

// The prefix takes a path as it stands, with no clean-up: a relative one, or one with a "." or ".." part, an
// empty part or a '/', is first made the full path that CreateFileA would make of it, so that it too is
// created (and removed) past MAX_PATH, where the short form would put it.
TEST_P(Win32LongPathCleanUp, IsMadeFullFirst) {
  const CleanUpCase& c = GetParam();
  test::TempDir folder;
  const std::string name = std::string(250, 'n') + ".wav";
  std::string base;
  if (c.base == CleanUpCase::Base::kFolder) base = folder.PluginPath();
  if (c.base == CleanUpCase::Base::kSlashedFolder) {
    base = folder.PluginPath();
    std::replace(base.begin(), base.end(), '\\', '/');
  }
  const std::string path = base + c.between + name;
  const std::string lands = c.lands + name;
  ASSERT_TRUE(::CreateDirectoryA((folder.PluginPath() + "sub").c_str(), nullptr));
  ASSERT_TRUE(::CreateDirectoryA((folder.PluginPath() + "relative").c_str(), nullptr));
  ASSERT_TRUE(::CreateDirectoryA((folder.PluginPath() + "relative\\folder").c_str(), nullptr));
  char before[MAX_PATH] = "";
  ASSERT_NE(::GetCurrentDirectoryA(sizeof before, before), 0u);
  ASSERT_TRUE(::SetCurrentDirectoryA(folder.PluginPath().c_str()));
  {
    SCOPED_TRACE(path.substr(0, 40));
    ASSERT_GT(path.size(), 260u);
    ScopedFile file(test::CreatedFile(Backend(), path.c_str()), Backend());
    ASSERT_TRUE(file.IsSet()) << "error " << ::GetLastError();
    ASSERT_TRUE(file.Reset());
    EXPECT_TRUE(folder.Exists(lands));
    EXPECT_TRUE(Backend().RemoveFile(path.c_str())) << "error " << ::GetLastError();
    EXPECT_FALSE(folder.Exists(lands));
  }
  ASSERT_TRUE(::SetCurrentDirectoryA(before));
  ASSERT_TRUE(::RemoveDirectoryA((folder.PluginPath() + "sub").c_str()));
  ASSERT_TRUE(::RemoveDirectoryA((folder.PluginPath() + "relative\\folder").c_str()));
  ASSERT_TRUE(::RemoveDirectoryA((folder.PluginPath() + "relative").c_str()));
  EXPECT_TRUE(folder.List().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Paths, Win32LongPathCleanUp,
    ::testing::Values(
        CleanUpCase{"Relative", CleanUpCase::Base::kNone, "relative\\folder\\", "relative/folder/"},
        CleanUpCase{"DotDotPart", CleanUpCase::Base::kFolder, "sub\\..\\", ""},
        CleanUpCase{"DotPart", CleanUpCase::Base::kFolder, ".\\", ""},
        CleanUpCase{"EmptyPart", CleanUpCase::Base::kFolder, "\\", ""},
        CleanUpCase{"RelativeFromDot", CleanUpCase::Base::kNone, ".\\relative\\", "relative/"},
        CleanUpCase{"ForwardSlashes", CleanUpCase::Base::kSlashedFolder, "relative/", "relative/"}),
    [](const ::testing::TestParamInfo<CleanUpCase>& info) { return std::string(info.param.name); });

// The writer thread takes its stop message with PeekThreadMessage. Window messages of the same thread
// (the message boxes it may show create windows) must stay where they are: taking one would swallow it from
// its window and could be mistaken for a stop.
TEST(Win32ThreadMessages, PeekTakesThreadMessagesAndLeavesWindowMessages) {
  HWND window = ::CreateWindowExA(/*dwExStyle=*/0, /*lpClassName=*/"STATIC", /*lpWindowName=*/"",
                                  /*dwStyle=*/0, /*X=*/0, /*Y=*/0, /*nWidth=*/0, /*nHeight=*/0,
                                  /*hWndParent=*/HWND_MESSAGE, /*hMenu=*/nullptr, /*hInstance=*/nullptr,
                                  /*lpParam=*/nullptr);
  ASSERT_NE(window, nullptr);
  constexpr UINT kWindowMessage = WM_USER + 7;
  constexpr UINT kThreadMessage = WM_USER + 8;

  // The window's message is queued first, so a peek that does not keep to thread messages would take it.
  ASSERT_TRUE(::PostMessageA(/*hWnd=*/window, /*Msg=*/kWindowMessage, /*wParam=*/1, /*lParam=*/2));
  ASSERT_TRUE(Backend().PostThreadMessage(Backend().CurrentThreadId(), kThreadMessage, 33, -44));

  ThreadMessage taken;
  ASSERT_TRUE(Backend().PeekThreadMessage(&taken));
  EXPECT_EQ(taken.message, kThreadMessage);
  EXPECT_EQ(taken.wParam, 33u);
  EXPECT_EQ(taken.lParam, -44);
  EXPECT_FALSE(Backend().PeekThreadMessage(&taken)) << "message " << taken.message;

  MSG left;
  ASSERT_TRUE(::PeekMessageA(/*lpMsg=*/&left, /*hWnd=*/window, /*wMsgFilterMin=*/0, /*wMsgFilterMax=*/0,
                             /*wRemoveMsg=*/PM_REMOVE));
  EXPECT_EQ(left.message, kWindowMessage);
  EXPECT_EQ(left.wParam, 1u);
  EXPECT_EQ(left.lParam, 2);
  ::DestroyWindow(window);
}

struct GatedThread {
  HANDLE gate = nullptr;
  DWORD received = 0;
};

// Touches nothing of the system's user side until the test opens the gate: whatever message queue the
// thread has by then is the one the backend made for it.
uint32_t WaitAtGateThenTakeOneMessage(void* argument) {
  GatedThread* state = static_cast<GatedThread*>(argument);
  if (::WaitForSingleObject(/*hHandle=*/state->gate, /*dwMilliseconds=*/kBoundMs) != WAIT_OBJECT_0) return 1;
  ThreadMessage message;
  if (!Backend().PeekThreadMessage(&message)) return 2;
  state->received = message.message;
  return 0;
}

// A thread gets its message queue only when it first calls into the user side of the system; until then
// PostThreadMessageA fails. The stop message is posted right after the start, so the queue must already
// be there when StartThread returns.
TEST(Win32Threads, NewThreadCanBePostedToBeforeItRunsAnyCode) {
  KernelHandle gate(::CreateEventA(/*lpEventAttributes=*/nullptr, /*bManualReset=*/TRUE,
                                   /*bInitialState=*/FALSE, /*lpName=*/nullptr));
  ASSERT_TRUE(gate.IsSet());
  GatedThread state;
  state.gate = gate.Get();

  Handle thread = nullptr;
  uint32_t threadId = 0;
  ASSERT_TRUE(Backend().StartThread(WaitAtGateThenTakeOneMessage, &state, 4096, &thread, &threadId));
  ScopedThread owner;
  owner.Reset(thread, Backend());

  EXPECT_TRUE(Backend().PostThreadMessage(threadId, kWmQuit, 0, 0)) << "error " << ::GetLastError();
  ::SetEvent(gate.Get());

  ASSERT_EQ(Backend().WaitForThread(thread, kBoundMs), WaitResult::kEnded);
  DWORD exitCode = 99;
  ASSERT_TRUE(::GetExitCodeThread(/*hThread=*/thread, /*lpExitCode=*/&exitCode));
  EXPECT_EQ(exitCode, 0u);
  EXPECT_EQ(state.received, static_cast<DWORD>(kWmQuit));
}

// Close loops while the wait times out; a wait that cannot be made must say so rather than look like one
// still running, or Close would post and wait forever.
TEST(Win32Threads, WaitOnAHandleThatIsNoThreadFails) {
  // No handle, and a value far beyond any handle table this process fills.
  const HANDLE notThreads[] = {nullptr, reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x3FFFFFFC))};
  for (HANDLE handle : notThreads) {
    EXPECT_EQ(Backend().WaitForThread(handle, 50), WaitResult::kFailed) << handle;
  }
}

// The host signals "CorvaneInformationEvent" with SetEvent after it has published a path; the plug-in's
// event must be that same kernel object and let each signal through exactly once.
TEST(Win32NamedEvents, EventIsTheNamedAutoResetObjectStartingUnsignalled) {
  const std::string name = test::ProcessUniqueName("WaveWriterTestEvent");
  Handle created = Backend().CreateNamedEvent(name.c_str());
  ASSERT_NE(created, nullptr);

  KernelHandle host(::OpenEventA(/*dwDesiredAccess=*/EVENT_MODIFY_STATE | SYNCHRONIZE,
                                 /*bInheritHandle=*/FALSE, /*lpName=*/name.c_str()));
  ASSERT_TRUE(host.IsSet()) << "the event is not known by its name";

  EXPECT_EQ(::WaitForSingleObject(/*hHandle=*/created, /*dwMilliseconds=*/0), static_cast<DWORD>(WAIT_TIMEOUT));
  ASSERT_TRUE(::SetEvent(host.Get()));
  EXPECT_EQ(::WaitForSingleObject(/*hHandle=*/created, /*dwMilliseconds=*/0), WAIT_OBJECT_0);
  EXPECT_EQ(::WaitForSingleObject(/*hHandle=*/created, /*dwMilliseconds=*/0), static_cast<DWORD>(WAIT_TIMEOUT))
      << "a manual-reset event stays signalled";

  // A second creation opens the existing event, with its state.
  ASSERT_TRUE(::SetEvent(host.Get()));
  Handle opened = Backend().CreateNamedEvent(name.c_str());
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(::WaitForSingleObject(/*hHandle=*/opened, /*dwMilliseconds=*/0), WAIT_OBJECT_0);
  Backend().CloseEvent(opened);
  Backend().CloseEvent(created);
}

// The host creates "CorvaneInformation" itself and writes into it; the plug-in's view must be that memory.
TEST(Win32NamedMappings, MappingIsTheNamedObjectTheHostOpens) {
  const std::string name = test::ProcessUniqueName("WaveWriterTestMapping");
  constexpr uint32_t kSize = 1317;
  Handle mapping = Backend().CreateNamedMapping(name.c_str(), kSize);
  ASSERT_NE(mapping, nullptr);
  auto* view = static_cast<unsigned char*>(Backend().MapView(mapping));
  ASSERT_NE(view, nullptr);

  KernelHandle host(::OpenFileMappingA(/*dwDesiredAccess=*/FILE_MAP_ALL_ACCESS, /*bInheritHandle=*/FALSE,
                                       /*lpName=*/name.c_str()));
  ASSERT_TRUE(host.IsSet()) << "the mapping is not known by its name";
  auto* hostView = static_cast<unsigned char*>(::MapViewOfFile(/*hFileMappingObject=*/host.Get(),
                                                               /*dwDesiredAccess=*/FILE_MAP_ALL_ACCESS,
                                                               /*dwFileOffsetHigh=*/0, /*dwFileOffsetLow=*/0,
                                                               /*dwNumberOfBytesToMap=*/0));
  ASSERT_NE(hostView, nullptr);

  MEMORY_BASIC_INFORMATION region{};
  ASSERT_NE(::VirtualQuery(/*lpAddress=*/view, /*lpBuffer=*/&region, /*dwLength=*/sizeof(region)), 0u);
  EXPECT_GE(region.RegionSize, kSize);
  EXPECT_EQ(region.Protect, static_cast<DWORD>(PAGE_READWRITE));
  EXPECT_EQ(region.State, static_cast<DWORD>(MEM_COMMIT));
  EXPECT_EQ(region.Type, static_cast<DWORD>(MEM_MAPPED));

  hostView[kSize - 1] = 0x5A;
  view[0] = 0xA5;
  EXPECT_EQ(view[kSize - 1], 0x5A);
  EXPECT_EQ(hostView[0], 0xA5);

  ::UnmapViewOfFile(hostView);
  Backend().UnmapView(view);
  Backend().CloseMapping(mapping);
}

// Movable blocks are real movable global memory: the handle is not the address, and locks are counted.
TEST(Win32MemoryBlocks, MovableBlockIsHandleWithCountedLocks) {
  constexpr uint32_t kSize = 32768;
  Handle block = test::MovableBlock(Backend(), kSize);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(::GlobalFlags(/*hMem=*/block) & GMEM_LOCKCOUNT, 0u);
  EXPECT_GE(::GlobalSize(/*hMem=*/block), kSize);

  void* first = test::LockedBlock(Backend(), block);
  ASSERT_NE(first, nullptr);
  EXPECT_NE(first, block);
  void* second = test::LockedBlock(Backend(), block);
  EXPECT_EQ(second, first);
  EXPECT_EQ(::GlobalFlags(/*hMem=*/block) & GMEM_LOCKCOUNT, 2u);

  EXPECT_NE(Backend().UnlockMovable(block), 0) << "one lock is still held";
  EXPECT_EQ(Backend().UnlockMovable(block), 0);
  EXPECT_EQ(::GlobalFlags(/*hMem=*/block) & GMEM_LOCKCOUNT, 0u);
  Backend().FreeMovable(block);

  void* fixed = Backend().AllocateFixed(kSize);
  ASSERT_NE(fixed, nullptr);
  EXPECT_EQ(::GlobalHandle(/*pMem=*/fixed), fixed) << "a fixed block's handle is its address";
  EXPECT_GE(::GlobalSize(/*hMem=*/fixed), kSize);
  Backend().FreeFixed(fixed);
}

}  // namespace
}  // namespace ww::platform
