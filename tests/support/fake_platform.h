// The platform of every suite that needs a fake one. By default every call goes to the build's real backend;
// a test that wants nothing of the real system asks for the in-memory one instead (support/in_memory_system.h:
// a disk, blocks, threads, mappings and events in this process alone). Either way the fault rules a test adds
// (support/fault_rules.h) fail the calls they name, a few settings below fake or hold what no rule can
// express, and the calls the tests look at are counted and recorded. Dialogs are answered only as the
// test states (support/stated_dialogs.h) unless it asks for the real ones; a dialog nobody stated an answer
// for fails the test.
//
// Over the real system it keeps the plug-in's information block and events to itself (a name of this
// process and instance), so that test programs running side by side, and wine's shared namespace, never
// meet in one of them.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "support/code_pages.h"
#include "support/debug_log.h"
#include "support/fault_rules.h"
#include "support/forwarding_platform.h"
#include "support/held_boxes.h"
#include "support/in_memory_system.h"
#include "support/stated_dialogs.h"

namespace ww::test {

struct BoxRequest : MessageBoxCall {
  int32_t answer = 0;
  bool scripted = false;  // false: nothing was stated for it, so the test failed and the box was cancelled
};
using RecordedBox = BoxRequest;

struct BrowseRequest {
  void* owner = nullptr;
  std::string title;
  uint32_t capacity = 0;
};

struct PostedMessage {
  uint32_t threadId = 0;
  uint32_t message = 0;
  uintptr_t wParam = 0;
  intptr_t lParam = 0;
};

// What the calls that no switch fakes go to.
enum class Backing { kRealSystem, kInMemory };

// Holds the in-memory system, so that it exists before the forwarding base that may be pointed at it.
struct InMemoryHolder {
  InMemorySystem inMemory;
};

class FakePlatform : private InMemoryHolder, public ForwardingPlatform {
 public:
  // Installed as the current platform while it lives. Over the in-memory system the clock stands still
  // until the test moves it.
  explicit FakePlatform(Backing backing = Backing::kRealSystem);
  // As above; `currentDirectory` ('\' form) is what the plug-in finds as the process's folder, where its
  // settings file goes.
  explicit FakePlatform(std::string currentDirectory);
  ~FakePlatform() override;

  // --- the user ---
  // The answers the test states (see StatedDialogs).
  void AnswerBoxes(const std::vector<int32_t>& answers) { dialogs_.AnswerBoxes(answers); }
  void AnswerBox(int32_t answer) { dialogs_.AnswerBox(answer); }
  void AnswerEveryBox(int32_t answer) { dialogs_.AnswerEveryBox(answer); }
  void ChooseFolder(const std::string& path) { dialogs_.ChooseFolder(path); }
  void CancelFolder() { dialogs_.CancelFolder(); }
  // Message boxes and the folder browser go to the real backend (real windows on Windows, the UI hook
  // natively) instead of the stated answers.
  std::atomic<bool> realDialogs{false};
  // Runs `action` on the showing thread while the next box or folder browser (answered as stated) is up, as
  // the host's own code (a timer, a message of its window) runs inside a real dialog's modal loop.
  void InsideNextDialog(std::function<void()> action);
  // Waits until `count` boxes have been put up (held or not), at most `timeoutMs`.
  bool WaitForBoxes(size_t count, int timeoutMs) const;
  // Message boxes held up until ReleaseBoxes(), as a real one holds its thread (see HeldBoxes).
  void HoldBoxes() { heldBoxes_.Hold(); }
  void ReleaseBoxes() { heldBoxes_.Release(); }
  int BoxesUp() const { return heldBoxes_.Up(); }
  int BoxesEndedByQuit() const { return heldBoxes_.EndedByQuit(); }

  // --- faults ---
  // Rules that fail calls (see FaultRule): with none, every call goes through. Each failure returns the
  // call's failure value without reaching the backing system (a close still closes) and leaves its code for
  // LastError().
  void AddRule(FaultRule rule) { faults_.Add(std::move(rule)); }
  void ClearRules() { faults_.Clear(); }
  // Calls of that kind made through this platform since it was made or since ResetCallCounts().
  uint32_t CallCount(Call call) const { return faults_.Count(call); }
  void ResetCallCounts() { faults_.ResetCounts(); }
  // The calls a rule failed, in order.
  std::vector<FaultHit> FaultHits() const { return faults_.Hits(); }

  // --- process and text ---
  // When set, GetCurrentDirectory reports this instead.
  bool fakeCurrentDirectory = false;
  std::string currentDirectory;
  // The plug-in's walks over texts follow this code page (support/code_pages.h) instead of the system's;
  // the system's own calls still read paths in its code page.
  void UseCodePage(uint32_t codePage);

  // --- files ---
  // Bytes by which files may still grow, in all; negative: no limit. A write that would grow a file past
  // it fails with kInjectedDiskFull; with `partial`, the part that fits is written first (as a nearly full
  // disk does on POSIX), otherwise nothing is (as on Windows).
  void SetFreeSpace(int64_t bytes, bool partial = false);

  // --- memory, threads, named objects ---
  // When set, started threads run this instead of the routine the plug-in gave (the argument is kept).
  std::atomic<platform::ThreadRoutine> routineOverride{nullptr};
  // Holds every AllocateMovable call until ReleaseMovable(); MovableAllocated() tells whether one returned.
  void HoldMovable();
  void ReleaseMovable();
  bool MovableAllocated() const { return movableAllocated_.load(); }

  // Over the in-memory system: runs on a thread it started as each of its sleeps begins (set before that
  // thread starts).
  std::function<void()> onThreadSleep;

  // --- the clock ---
  // From now on TickCount reads `ms` and moves only by AdvanceClock (or by a test moving `ticks`).
  void StopClock(uint32_t ms);
  void AdvanceClock(uint32_t ms);
  // What TickCount reads while the clock is stopped.
  std::atomic<uint32_t> ticks{0};

  // --- what the code under test did ---
  std::vector<BoxRequest> Boxes() const;
  size_t CountBoxes(const std::string& text) const;
  std::vector<BrowseRequest> Browses() const;
  // "box" and "browse" in the order they were asked for.
  std::vector<std::string> DialogOrder() const;
  // Paths the plug-in created (or tried to), in order, and how many.
  std::vector<std::string> CreatedPaths() const;
  // Files still open.
  size_t OpenFiles() const;
  // Header rewrites that reached a file.
  size_t HeaderRewrites() const { return headerRewrites_.load(); }
  std::vector<PostedMessage> Posts() const;
  // Waits until at least `count` messages were posted, at most `timeoutMs`.
  bool WaitForPosts(size_t count, int timeoutMs) const;
  std::vector<uint32_t> ThreadWaits() const;  // milliseconds of every WaitForThread call
  // Posts that have returned: their message is in the queue by then.
  int PostsDone() const { return postsDone_.load(); }
  // Thread messages taken by PeekThreadMessage (a box's own loop, which reads beneath, not counted).
  int MessagesTaken() const { return messagesTaken_.load(); }
  std::vector<uint32_t> StackSizes() const;  // of every StartThread call
  // The names the plug-in asked for, before this platform made them its own.
  std::vector<std::string> MappingNames() const;
  int OpenMappings() const { return openMappings_.load(); }
  int OpenViews() const { return openViews_.load(); }
  int OpenEvents() const { return openEvents_.load(); }
  int OpenFixedBlocks() const { return openFixed_.load(); }
  int FixedFrees() const { return fixedFrees_.load(); }
  // The lines written to the debug output, in order; they are kept here instead of written out.
  std::vector<std::string> DebugLines() const { return debugLog_.Lines(); }

  // The name a mapping or event named `name` gets on the system through this platform.
  std::string MappingName(const char* name) const;

  // The in-memory system and what it holds (see InMemorySystem); asking for it fails a test whose platform
  // goes to the real system.
  InMemorySystem& Memory();
  const InMemorySystem& Memory() const;
  bool HasFile(const std::string& path) const { return Memory().HasFile(path); }
  std::vector<uint8_t> FileBytes(const std::string& path) const { return Memory().FileBytes(path); }
  std::vector<std::string> Files() const { return Memory().Files(); }
  std::vector<uint32_t> ThreadSleeps() const { return Memory().ThreadSleeps(); }
  int PeekCalls() const { return Memory().PeekCalls(); }
  size_t MessagesWaiting() const { return Memory().MessagesWaiting(); }
  int LiveMovableBlocks() const { return Memory().LiveMovableBlocks(); }
  int LockedMovableBlocks() const { return Memory().LockedMovableBlocks(); }
  std::vector<uint8_t> MovableBytes(platform::Handle block) const { return Memory().MovableBytes(block); }
  bool IsLiveMovable(platform::Handle block) const { return Memory().IsLiveMovable(block); }
  bool MappingExists(const std::string& name) const { return Memory().MappingExists(name); }
  uint8_t* MappingBytes(const std::string& name) { return Memory().MappingBytes(name); }
  void CreateMappingAsHost(const std::string& name, uint32_t byteCount) {
    Memory().CreateMappingAsHost(name, byteCount);
  }

  // --- Platform ---
  // A call a rule can fail (support/platform_calls.h) goes through one prologue: what the fake sees of it
  // (`facts`), the rules' verdict, and either the call's refusal or what the fake makes of it (Make...).
#define WW_FAKE_PLAIN(...)
#define WW_FAKE_FALLIBLE(way, Result, Name, parameters, arguments, code, text, facts, refusal) \
  Result Name parameters override {                                                           \
    CallFacts seen = facts;                                                                   \
    seen.call = Call::k##Name;                                                                \
    if (const uint32_t fault = faults_.Decide(seen)) {                                        \
      FailWith(fault);                                                                        \
      return refusal;                                                                         \
    }                                                                                         \
    return Make##Name arguments;                                                              \
  }
  WW_PLATFORM_CALLS(WW_FAKE_PLAIN, WW_FAKE_FALLIBLE)
#undef WW_FAKE_FALLIBLE

  // The calls no rule fails that it changes; the rest go to the backing system.
  bool IsLeadByte(uint8_t byte) override;
  void FreeFixed(void* block) override;
  uint32_t TickCount() override;
  void UnmapView(void* view) override;
  void CloseMapping(platform::Handle mapping) override;
  void CloseEvent(platform::Handle event) override;
  void WriteDebugLine(const char* line) override;

 private:
  struct FileState {
    std::string path;
    uint64_t position = 0;
    uint64_t length = 0;
  };

  void Record(const BoxRequest& box);
  // The action stated for the dialog coming up, taken once.
  void RunInsideDialog();

  // What a rule sees of a call (its `facts`): the texts it names and a count of bytes or milliseconds...
  static CallFacts Seen(const char* path = nullptr, const char* name = nullptr, uint32_t byteCount = 0);
  // ... where a file this platform created stands and how long it is ...
  CallFacts SeenFile(platform::Handle file, uint32_t byteCount = 0);
  // ... and, for these, what is recorded of every call, failed or not, before the verdict.
  CallFacts Creating(const char* path);
  CallFacts Allocating(uint32_t byteCount);  // held here while HoldMovable() holds
  CallFacts Starting(uint32_t stackSize);
  CallFacts Waiting(uint32_t milliseconds);
  CallFacts Posting(uint32_t threadId, uint32_t message, uintptr_t wParam, intptr_t lParam);
  CallFacts MappingNamed(const char* name, uint32_t byteCount);

  // What a call a rule failed returns (its `refusal`): the failure, with an output cleared.
  static platform::CallResult Refused(uint32_t fault) { return platform::CallResult::Failed(fault); }
  static platform::CallResult Refused(uint32_t fault, void** out);
  static platform::CallResult Refused(uint32_t fault, uint32_t* count);
  // A close that fails still releases the handle, as the system's does, or the file would stay locked.
  platform::CallResult CloseRefused(uint32_t fault, platform::Handle file);
  static uint32_t NoText(char* text, uint32_t capacity);

  // What it makes of a call no rule failed.
#define WW_FAKE_MAKE(way, Result, Name, parameters, ...) Result Make##Name parameters;
  WW_PLATFORM_CALLS(WW_FAKE_PLAIN, WW_FAKE_MAKE)
#undef WW_FAKE_MAKE
#undef WW_FAKE_PLAIN

  const bool inMemory_;
  const std::string nameSuffix_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  StatedDialogs dialogs_;
  std::function<void()> insideNextDialog_;
  HeldBoxes heldBoxes_;
  std::atomic<bool> ownCodePage_{false};
  LeadByteTable leadBytes_;
  std::vector<BoxRequest> boxes_;
  std::vector<BrowseRequest> browses_;
  std::vector<std::string> dialogOrder_;
  FaultTable faults_;
  int64_t spaceLeft_ = -1;
  bool partialWrites_ = false;
  std::vector<std::string> created_;
  std::map<platform::Handle, FileState> files_;
  std::atomic<size_t> headerRewrites_{0};
  bool holdMovable_ = false;
  std::atomic<bool> movableAllocated_{false};
  std::atomic<bool> clockStopped_{false};
  std::vector<PostedMessage> posts_;
  std::vector<uint32_t> threadWaits_;
  std::vector<uint32_t> stackSizes_;
  std::vector<std::string> mappingNames_;
  std::atomic<int> openMappings_{0};
  std::atomic<int> openViews_{0};
  std::atomic<int> openEvents_{0};
  std::atomic<int> openFixed_{0};
  std::atomic<int> fixedFrees_{0};
  std::atomic<int> postsDone_{0};
  std::atomic<int> messagesTaken_{0};
  DebugLog debugLog_;
  platform::ScopedPlatformOverride override_;
};

}  // namespace ww::test
