// When memory runs out, a backend call that needs some fails as its contract says -- its failure value, with
// the system's code for "not enough memory" as the reason -- instead of throwing into the host or aborting
// it, and the calls that need none go on working. Each call is made on a thread of its own, as by a host's
// thread that has never called the backend before, while every allocation fails.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "failing_allocations.h"
#include "platform/platform.h"
#include "support/temp_dir.h"
#include "support/unique_name.h"

#ifdef _WIN32
#include <windows.h>
// The backend's interface has members of these names; the macros would rename them.
#undef GetCurrentDirectory
#undef PostThreadMessage
#else
#include <cerrno>
#endif

namespace ww::platform {
namespace {

#ifdef _WIN32
constexpr uint32_t kOutOfMemory = ERROR_NOT_ENOUGH_MEMORY;
void SetLastError(uint32_t code) { ::SetLastError(code); }
#else
constexpr uint32_t kOutOfMemory = ENOMEM;
void SetLastError(uint32_t code) { errno = static_cast<int>(code); }
#endif

struct Outcome {
  bool asDocumented = false;
  uint32_t error = 0;
};

// `call()` on a new thread while every allocation fails, with the thread's last error right after it.
template <class Call>
Outcome ShortOfMemory(Call call) {
  Outcome outcome;
  std::thread stranger([&] {
    test::FailingAllocations failing;
    outcome.asDocumented = call();
    outcome.error = Backend().LastError();
  });
  stranger.join();
  return outcome;
}

// A call that returns its code failed for the want of memory, and says so itself.
bool RefusedFor(const CallResult& result) { return !result.ok() && result.code() == kOutOfMemory; }

// A creation that failed, with nothing handed back.
CallResult CreateRefused(Platform& os, const std::string& path) {
  Handle file = &file;
  const CallResult made = os.CreateFileForWriting(path.c_str(), &file);
  if (file != nullptr) ADD_FAILURE() << "a failed creation handed back a handle";
  return made;
}

constexpr char kProfile[] = "[S]\r\nK=value\r\n";

// What the calls work on, made while memory is plentiful.
class Scene {
 public:
  Scene() {
    std::ofstream(folder.NativePath("a.ini"), std::ios::binary) << kProfile;
    profile = folder.PluginPath() + "a.ini";
    missing = folder.PluginPath() + "missing.ini";
    file = folder.PluginPath() + "a.wav";
    // Past MAX_PATH, where the Win32 backend needs the wide form of the path.
    longPath = folder.PluginPath() + std::string(150, 'a') + "\\" + std::string(150, 'b') + ".wav";
    mapping = Backend().CreateNamedMapping(test::ProcessUniqueName("WaveWriterTestShort").c_str(), 64);
    otherName = test::ProcessUniqueName("WaveWriterTestNoRoom");
    started = Backend().StartThread(HeldUntilReleased, &release, 4096, &thread, &threadId);
  }
  ~Scene() {
    if (mapping != nullptr) Backend().CloseMapping(mapping);
    release = true;
    if (started) {
      Backend().WaitForThread(thread, 20000);
      Backend().CloseThread(thread);
    }
  }
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  bool Ready() const { return mapping != nullptr && started; }

  test::TempDir folder;
  std::string profile;
  std::string missing;
  std::string file;
  std::string longPath;
  Handle mapping = nullptr;
  std::string otherName;  // of no object yet
  // A thread with a message queue into which nothing has been posted yet.
  Handle thread = nullptr;
  uint32_t threadId = 0;

 private:
  static uint32_t HeldUntilReleased(void* argument) {
    while (!static_cast<std::atomic<bool>*>(argument)->load()) Backend().Sleep(1);
    return 0;
  }

  std::atomic<bool> release{false};
  bool started = false;
};

struct Case {
  const char* name;
  // Makes the call; true when it returned what its contract gives for a failure.
  bool (*failsAsDocumented)(Platform& os, const Scene& scene);
};

class OutOfMemoryTest : public ::testing::TestWithParam<Case> {};

TEST_P(OutOfMemoryTest, FailsWithItsFailureValueAndSaysWhy) {
  const Scene scene;
  ASSERT_TRUE(scene.Ready());
  const Outcome outcome = ShortOfMemory([&] { return GetParam().failsAsDocumented(Backend(), scene); });
  EXPECT_TRUE(outcome.asDocumented);
  EXPECT_EQ(outcome.error, kOutOfMemory);
  const std::vector<uint8_t> profile(kProfile, kProfile + std::strlen(kProfile));
  EXPECT_EQ(scene.folder.Read("a.ini"), profile) << "a failed call leaves the settings as they were";
}

INSTANTIATE_TEST_SUITE_P(
    Calls, OutOfMemoryTest,
    ::testing::Values(
#ifdef _WIN32
        Case{"CreateFileForWritingALongPath",
             [](Platform& os, const Scene& scene) { return RefusedFor(CreateRefused(os, scene.longPath)); }},
        Case{"RemoveFileALongPath",
             [](Platform& os, const Scene& scene) { return RefusedFor(os.RemoveFile(scene.longPath.c_str())); }}
#else
        Case{"CreateFileForWriting",
             [](Platform& os, const Scene& scene) { return RefusedFor(CreateRefused(os, scene.file)); }},
        Case{"ReadProfileStringGivesNothing",
             [](Platform& os, const Scene& scene) {
               char out[16] = "untouched";
               return os.ReadProfileString("S", "K", "fallback", out, sizeof out, scene.profile.c_str()) == 0 &&
                      out[0] == '\0';
             }},
        Case{"WriteProfileString",
             [](Platform& os, const Scene& scene) {
               return !os.WriteProfileString("S", "K", "other", scene.profile.c_str());
             }},
        Case{"ShowMessageBox",
             [](Platform& os, const Scene&) { return os.ShowMessageBox(nullptr, "text", "caption", kMbOk) == 0; }},
        Case{"BrowseForFolder",
             [](Platform& os, const Scene&) {
               char path[64] = "untouched";
               return !os.BrowseForFolder(nullptr, "title", path, sizeof path) &&
                      std::strcmp(path, "untouched") == 0;
             }},
        Case{"AllocateMovable",
             [](Platform& os, const Scene&) {
               Handle block = &block;
               return RefusedFor(os.AllocateMovable(16, &block)) && block == nullptr;
             }},
        Case{"StartThread",
             [](Platform& os, const Scene&) {
               Handle thread = reinterpret_cast<Handle>(0x1);
               uint32_t id = 77;
               return !os.StartThread([](void*) -> uint32_t { return 0; }, nullptr, 4096, &thread, &id) &&
                      thread == reinterpret_cast<Handle>(0x1) && id == 77;
             }},
        Case{"PostThreadMessage",
             [](Platform& os, const Scene& scene) {
               return RefusedFor(os.PostThreadMessage(scene.threadId, 0x0400, 1, 2));
             }},
        Case{"PeekThreadMessage",
             [](Platform& os, const Scene&) {
               ThreadMessage message;
               return !os.PeekThreadMessage(&message);
             }},
        Case{"CurrentThreadIdIsNone", [](Platform& os, const Scene&) { return os.CurrentThreadId() == 0; }},
        Case{"CreateNamedMapping",
             [](Platform& os, const Scene& scene) {
               return os.CreateNamedMapping(scene.otherName.c_str(), 64) == nullptr;
             }},
        Case{"MapView", [](Platform& os, const Scene& scene) { return os.MapView(scene.mapping) == nullptr; }},
        Case{"CreateNamedEvent",
             [](Platform& os, const Scene& scene) {
               return os.CreateNamedEvent(scene.otherName.c_str()) == nullptr;
             }},
        Case{"CreateUnnamedEvent", [](Platform& os, const Scene&) { return os.CreateNamedEvent(nullptr) == nullptr; }}
#endif
        ),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

struct NeedsNoMemoryCase {
  const char* name;
  bool (*succeeds)(Platform& os, const Scene& scene);
  bool profileRemains;
};

void PrintTo(const NeedsNoMemoryCase& c, std::ostream* os) { *os << '"' << c.name << '"'; }

class OutOfMemoryNeedsNone : public ::testing::TestWithParam<NeedsNoMemoryCase> {};

// What needs no heap memory keeps working when there is none.
TEST_P(OutOfMemoryNeedsNone, CallStillSucceeds) {
  const NeedsNoMemoryCase& c = GetParam();
  const Scene scene;
  EXPECT_TRUE(ShortOfMemory([&] { return c.succeeds(Backend(), scene); }).asDocumented);
  EXPECT_EQ(scene.folder.Exists("a.ini"), c.profileRemains);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, OutOfMemoryNeedsNone,
    ::testing::Values(NeedsNoMemoryCase{"GetCurrentDirectory",
                                        [](Platform& os, const Scene&) {
                                          char directory[4096];
                                          return os.GetCurrentDirectory(directory, sizeof directory) > 0;
                                        },
                                        true},
                      NeedsNoMemoryCase{"ReadProfileStringFallbackOfAMissingFile",
                                        [](Platform& os, const Scene& scene) {
                                          char out[16] = "";
                                          return os.ReadProfileString("S", "K", "fallback", out, sizeof out,
                                                                      scene.missing.c_str()) == 8 &&
                                                 std::strcmp(out, "fallback") == 0;
                                        },
                                        true},
                      NeedsNoMemoryCase{"RemoveFile",
                                        [](Platform& os, const Scene& scene) {
                                          return os.RemoveFile(scene.profile.c_str()).ok();
                                        },
                                        false}),
    [](const ::testing::TestParamInfo<NeedsNoMemoryCase>& info) { return std::string(info.param.name); });

// A debug line often tells of a failure: it is written even then, and leaves the failure's reason in place.
TEST(OutOfMemory, ADebugLineIsWrittenAndKeepsTheLastError) {
  constexpr uint32_t kEarlierError = kOutOfMemory + 1;
#ifndef _WIN32
  ::testing::internal::CaptureStderr();
#endif
  const Outcome outcome = ShortOfMemory([] {
    SetLastError(kEarlierError);
    Backend().WriteDebugLine("WaveWriter: out of memory");
    return true;
  });
#ifndef _WIN32
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "WaveWriter: out of memory\n");
#endif
  EXPECT_EQ(outcome.error, kEarlierError);
}

}  // namespace
}  // namespace ww::platform
