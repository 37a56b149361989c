// The build's own platform with a few switches for the plug-in tests. It records every message box, folder
// browser, thread start, stop message and thread wait the plug-in asks for, counts the shared-memory handles
// and fixed blocks it holds, answers dialogs as scripted (without a window) unless told to show the real
// ones, and can make chosen calls fail or hold. Everything else goes to the real backend unchanged.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/code_pages.h"
#include "support/debug_log.h"
#include "support/held_boxes.h"
#include "support/forwarding_platform.h"

namespace ww::test {

struct BoxRequest : MessageBoxCall {
  int32_t answer = 0;
  bool scripted = false;  // false: nothing was scripted for it and it was cancelled (OK for an OK-only box)
};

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

class TestPlatform : public ForwardingPlatform {
 public:
  // Installed as the current platform while it lives.
  TestPlatform();
  ~TestPlatform() override;
  TestPlatform(const TestPlatform&) = delete;
  TestPlatform& operator=(const TestPlatform&) = delete;

  // --- switches ---
  // Message boxes and the folder browser go to the real backend (real windows on Windows, the UI hook
  // natively) instead of the scripted answers below.
  std::atomic<bool> realDialogs{false};
  std::atomic<bool> failMapping{false};
  std::atomic<bool> failMapView{false};
  std::atomic<bool> failEvent{false};
  std::atomic<bool> failStartThread{false};
  // Rewinding a file fails, so a WAV file cannot be finalised.
  std::atomic<bool> failSeek{false};
  // When set, started threads run this instead of the routine the plug-in gave (the argument is kept).
  std::atomic<platform::ThreadRoutine> routineOverride{nullptr};
  // Fixed blocks still granted before AllocateFixed fails; negative: never fails.
  std::atomic<int> fixedBlocksLeft{-1};
  // When set, GetCurrentDirectory reports this instead (`currentDirectoryResult` 0 makes it fail).
  bool fakeCurrentDirectory = false;
  std::string currentDirectory;
  uint32_t currentDirectoryResult = 1;

  // The plug-in's walks over texts follow this code page (support/code_pages.h) instead of the system's;
  // the system's own calls still read paths in its code page.
  void UseCodePage(uint32_t codePage);
  // Scripted answers, used in order. A box with none left is cancelled (an OK-only box is answered OK);
  // a browser with none left is cancelled.
  void AnswerBox(int32_t answer);
  void ChooseFolder(const std::string& path);
  void CancelFolder();

  // Holds every AllocateMovable call until ReleaseMovable(); MovableAllocated() tells whether one returned.
  void HoldMovable();
  void ReleaseMovable();
  bool MovableAllocated() const { return movableAllocated_.load(); }

  // --- what the plug-in did ---
  std::vector<BoxRequest> Boxes() const;
  std::vector<BrowseRequest> Browses() const;
  // "box" and "browse" in the order they were asked for.
  std::vector<std::string> DialogOrder() const;
  std::vector<PostedMessage> Posts() const;
  // Waits until at least `count` messages were posted, at most `timeoutMs`.
  bool WaitForPosts(size_t count, int timeoutMs) const;
  std::vector<uint32_t> ThreadWaits() const;  // milliseconds of every WaitForThread call
  // Posts that have returned: their message is in the queue by then.
  int PostsDone() const { return postsDone_.load(); }
  // Thread messages taken by PeekThreadMessage (a box's own loop, which reads beneath, not counted).
  int MessagesTaken() const { return messagesTaken_.load(); }
  std::vector<uint32_t> StackSizes() const;   // of every StartThread call
  std::vector<std::string> MappingNames() const;
  int OpenMappings() const { return openMappings_.load(); }
  int OpenViews() const { return openViews_.load(); }
  int OpenEvents() const { return openEvents_.load(); }
  int OpenFixedBlocks() const { return openFixed_.load(); }
  int FixedFrees() const { return fixedFrees_.load(); }
  int ProfileReads() const { return profileReads_.load(); }
  int ProfileWrites() const { return profileWrites_.load(); }
  std::vector<std::string> DebugLines() const { return debugLog_.Lines(); }

  // --- Platform (what it changes; the rest goes to the backend) ---
  uint32_t GetCurrentDirectory(char* buffer, uint32_t capacity) override;
  bool IsLeadByte(uint8_t byte) override;
  uint32_t ReadProfileString(const char* section, const char* key, const char* fallback, char* out,
                             uint32_t capacity, const char* file) override;
  bool WriteProfileString(const char* section, const char* key, const char* value, const char* file) override;
  int32_t ShowMessageBox(platform::WindowHandle owner, const char* text, const char* caption,
                         uint32_t type) override;
  bool BrowseForFolder(platform::WindowHandle owner, const char* title, char* path, uint32_t capacity) override;
  bool SeekToStart(platform::Handle file) override;
  platform::Handle AllocateMovable(uint32_t byteCount) override;
  void* AllocateFixed(uint32_t byteCount) override;
  void FreeFixed(void* block) override;
  bool StartThread(platform::ThreadRoutine routine, void* argument, uint32_t stackSize, platform::Handle* thread,
                   uint32_t* threadId) override;
  platform::WaitResult WaitForThread(platform::Handle thread, uint32_t milliseconds) override;
  bool PostThreadMessage(uint32_t threadId, uint32_t message, uintptr_t wParam, intptr_t lParam) override;
  bool PeekThreadMessage(platform::ThreadMessage* message) override;
  platform::Handle CreateNamedMapping(const char* name, uint32_t byteCount) override;
  void* MapView(platform::Handle mapping) override;
  void UnmapView(void* view) override;
  void CloseMapping(platform::Handle mapping) override;
  platform::Handle CreateNamedEvent(const char* name) override;
  void CloseEvent(platform::Handle event) override;
  // Kept for the tests instead of written out.
  void WriteDebugLine(const char* line) override;

 private:
  struct FolderAnswer {
    bool choose = false;
    std::string path;
  };

  // Named objects get a suffix of this process, so that other test programs running at the same time
  // (each of them a "host") never share this program's information block.
  std::string Isolated(const char* name) const;

  mutable std::mutex mutex_;
  std::atomic<bool> ownCodePage_{false};
  LeadByteTable leadBytes_;
  mutable std::condition_variable changed_;
  std::deque<int32_t> boxAnswers_;
  std::deque<FolderAnswer> folderAnswers_;
  std::vector<BoxRequest> boxes_;
  std::vector<BrowseRequest> browses_;
  std::vector<std::string> dialogOrder_;
  std::vector<PostedMessage> posts_;
  std::vector<uint32_t> threadWaits_;
  std::vector<uint32_t> stackSizes_;
  std::vector<std::string> mappingNames_;
  bool holdMovable_ = false;
  std::atomic<bool> movableAllocated_{false};
  std::atomic<int> openMappings_{0};
  std::atomic<int> openViews_{0};
  std::atomic<int> openEvents_{0};
  std::atomic<int> openFixed_{0};
  std::atomic<int> fixedFrees_{0};
  std::atomic<int> profileReads_{0};
  std::atomic<int> profileWrites_{0};
  DebugLog debugLog_;
  std::atomic<int> postsDone_{0};
  std::atomic<int> messagesTaken_{0};
  platform::ScopedPlatformOverride override_;

 public:
  // Message boxes held up until ReleaseBoxes(), as a real one holds its thread (see HeldBoxes).
  void HoldBoxes() { heldBoxes_.Hold(); }
  void ReleaseBoxes() { heldBoxes_.Release(); }
  int BoxesUp() const { return heldBoxes_.Up(); }
  int BoxesEndedByQuit() const { return heldBoxes_.EndedByQuit(); }

 private:
  HeldBoxes heldBoxes_;
};

}  // namespace ww::test
