// A player that tears its output down from its decoder: Release through the table from inside FillBuffer, on
// the writer's thread, and then, before that callback has even returned, the library unloaded. Release must
// return at once; the run then ends on that thread (the delivery written, the file finished, the object
// destroyed and its setting saved), and the code it runs must still be there while it does, so the library
// goes only once the thread has ended.
//
// Windows only: it is the system's loader that would pull the code from under the thread.
#if defined(_WIN32)

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "hostlib/data_source_object.h"
#include "hostlib/dialog_user.h"
#include "hostlib/plugin_library.h"
#include "hostlib/raw_abi.h"
#include "hostlib/working_directory.h"
#include "support/recorded_wav.h"
#include "support/temp_dir.h"

namespace {

constexpr int kWaitMs = 20000;
constexpr uint32_t kStream = 7;
constexpr uint32_t kBytes = 1000;

template <class Done>
bool WaitUntil(Done done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Delivers one block, then releases the plug-in from inside the first FillBuffer after the host's Open has
// returned, and stays there a while, as a decoder that goes on tearing down. (A release taken while Open is
// still under way makes that Open fail, as the table says; that is not the case this test is about.)
class ReleasingSource {
 public:
  void* Object() { return object_.Raw(); }
  void Attach(void* plugin) { plugin_ = plugin; }
  bool Released() const { return released_.load(); }
  void Opened() { opened_.store(true); }
  int32_t ReleaseResult() const { return releaseResult_.load(); }

 private:
  friend class host::DataSourceObject<ReleasingSource>;

  int32_t FillBuffer(host::RawTransferBuffer* buffer) {
    const uint32_t call = ++calls_;
    if (call == 1) {
      void* data = host::LockBlock(buffer);
      if (data != nullptr) {
        std::memset(data, 0x5A, kBytes);
        host::UnlockBlock(buffer);
      }
      buffer->streamId = kStream;
      buffer->flags = 0;
      buffer->size = data != nullptr ? kBytes : 0;
      return 0;
    }
    if (opened_.load() && !released_.load()) {
      releaseResult_.store(reinterpret_cast<host::NoArgFn>(host::SlotOf(plugin_, host::kSlotRelease))(plugin_));
      released_.store(true);
      // The host unloads the library meanwhile.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    return 1;
  }
  int32_t NegotiateBufferSize(uint32_t*) { return 0; }
  int32_t StreamChanged(uint32_t, uint32_t) { return 0; }

  host::DataSourceObject<ReleasingSource> object_{this};
  void* plugin_ = nullptr;
  std::atomic<uint32_t> calls_{0};
  std::atomic<bool> opened_{false};
  std::atomic<bool> released_{false};
  std::atomic<int32_t> releaseResult_{-1};
};

TEST(ReleaseInsideCallback, ReturnsAtOnceTheRunEndsOnItsThreadAndTheLibraryGoesOnlyAfter) {
  const std::string path = host::DefaultPluginPath();
  ASSERT_EQ(::GetModuleHandleA(path.c_str()), nullptr) << "the library is loaded already";
  ww::test::TempDir folder;
  host::ScopedWorkingDirectory cwd(folder.NativePath(""));
  ASSERT_TRUE(cwd.Entered());
  {
    FILE* ini = std::fopen(folder.NativePath("WaveWriter.ini").c_str(), "wb");
    ASSERT_NE(ini, nullptr);
    const std::string text = "[WaveWriterOutput]\r\nTargetDirectory=" + folder.PluginPath() + "\r\n";
    std::fwrite(text.data(), 1, text.size(), ini);
    std::fclose(ini);
  }
  host::DialogUser user;
  user.AnswerMessageBox(1);

  HMODULE module = ::LoadLibraryA(path.c_str());
  ASSERT_NE(module, nullptr) << "LoadLibrary failed, error " << ::GetLastError();
  // Whatever fails below, the library does not stay loaded for the suites after this one.
  struct Unload {
    HMODULE* module;
    ~Unload() {
      if (*module != nullptr) ::FreeLibrary(*module);
    }
  } unload{&module};
  const auto create = reinterpret_cast<host::CreateOutputInterfaceFn>(
      reinterpret_cast<void*>(::GetProcAddress(module, "CreateOutputInterface")));
  ASSERT_NE(create, nullptr);
  void* object = nullptr;
  ASSERT_EQ(create(&object), host::kOk);
  ReleasingSource source;
  source.Attach(object);
  ASSERT_EQ(reinterpret_cast<host::InitializeFn>(host::SlotOf(object, host::kSlotInitialize))(object, nullptr,
                                                                                             source.Object()),
            host::kOk);
  uint32_t rate = 44100;
  uint16_t channels = 2;
  uint16_t bits = 16;
  ASSERT_EQ(reinterpret_cast<host::OpenFn>(host::SlotOf(object, host::kSlotOpen))(object, 1, &rate, &channels, &bits),
            host::kOk)
      << user.Seen().size() << " dialogs seen";
  source.Opened();

  ASSERT_TRUE(WaitUntil([&] { return source.Released(); })) << "the writer asked for no delivery after Open returned";
  EXPECT_EQ(source.ReleaseResult(), host::kOk);
  // Gone for the host, at once: the writer is still inside its FillBuffer.
  ASSERT_TRUE(::FreeLibrary(module));
  module = nullptr;

  // The thread ends the run, destroys the object (its setting written), and only then lets the library go.
  EXPECT_TRUE(WaitUntil([&] { return ::GetModuleHandleA(path.c_str()) == nullptr; }))
      << "the library stayed loaded after the writer's end";
  const ww::test::RecordedWav wav = ww::test::ParseRecording(folder.Read(".wav"));
  EXPECT_TRUE(wav.valid) << wav.problem;
  EXPECT_EQ(wav.dataSize, kBytes);
  EXPECT_EQ(user.Seen().size(), 1u) << "only the warning";
}

}  // namespace

#endif  // defined(_WIN32)
