// The build's own platform with faults on demand, for proving what the plug-in does when the world goes
// wrong: files that cannot be created (a missing, read-only or vanished folder, a file another program
// holds), a disk that fills up in the middle of a file, and a scripted user who answers every dialog and
// is recorded. Everything not faulted goes to the real backend unchanged, so files land on disk for real.
//
// It also keeps the plug-in's settings file and information block to itself (its own current folder, its
// own mapping name), so that test programs running side by side never share them.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/forwarding_platform.h"

namespace ww::test {

using SeenBox = MessageBoxCall;

// What fails when the plug-in rewrites the header of a file that already holds audio.
enum class RewriteFault { kNone, kSeekToStart, kHeaderWrite, kSeekBackToEnd };

class FaultPlatform : public ForwardingPlatform {
 public:
  // Installed as the current platform while it lives. `currentDirectory` ('\' form) is what the plug-in
  // finds as the process's folder, where its settings file goes.
  explicit FaultPlatform(std::string currentDirectory);
  ~FaultPlatform() override;

  // --- the user ---
  // Answers of the next message boxes, in order; once used up, every box is answered OK.
  void AnswerBoxes(std::vector<int32_t> answers);
  // The folder browser's next answer: a folder ('\' form), or cancel. Unscripted, it is cancelled.
  void ChooseFolder(const std::string& folder);
  void CancelFolder();
  std::vector<SeenBox> Boxes() const;
  size_t CountBoxes(const std::string& text) const;
  size_t Browses() const;

  // --- files ---
  // Creating any file whose path starts with `prefix` fails, as for a folder that is missing, read-only or
  // gone, or a file held open by another program without sharing.
  void RefuseCreationUnder(const std::string& prefix);
  void AllowCreation();
  // Bytes by which files may still grow, in all; negative: no limit. A write that would grow a file past
  // it fails; with `partial`, the part that fits is written first (as a nearly full disk does on POSIX),
  // otherwise nothing is (as on Windows).
  void SetFreeSpace(int64_t bytes, bool partial = false);
  // Paths the plug-in created (or tried to), in order.
  std::vector<std::string> CreatedPaths() const;
  size_t FailedWrites() const { return failedWrites_.load(); }
  // Files still open.
  size_t OpenFiles() const;

  // While set, that step of every header rewrite fails: a move to the start of a file, a write at the start
  // of a file that holds more than a header, or a move to the end of a file not at its end.
  void FailRewrites(RewriteFault fault);
  // Header rewrites that reached a file.
  size_t HeaderRewrites() const { return headerRewrites_.load(); }

  // --- the clock ---
  // From now on TickCount reads `ms` and moves only by AdvanceClock.
  void StopClock(uint32_t ms);
  void AdvanceClock(uint32_t ms);

  // The mapping name the plug-in's information block gets in this process.
  std::string MappingName(const char* name) const;

  // --- Platform (what it changes; the rest goes to the backend) ---
  uint32_t GetCurrentDirectory(char* buffer, uint32_t capacity) override;
  int32_t ShowMessageBox(platform::WindowHandle owner, const char* text, const char* caption,
                         uint32_t type) override;
  bool BrowseForFolder(platform::WindowHandle owner, const char* title, char* path, uint32_t capacity) override;
  platform::Handle CreateFileForWriting(const char* path) override;
  bool WriteFile(platform::Handle file, const void* data, uint32_t byteCount, uint32_t* written) override;
  bool SeekToStart(platform::Handle file) override;
  bool SeekToEnd(platform::Handle file) override;
  uint32_t TickCount() override;
  bool CloseFile(platform::Handle file) override;
  platform::Handle CreateNamedMapping(const char* name, uint32_t byteCount) override;
  platform::Handle CreateNamedEvent(const char* name) override;

 private:
  struct FileState {
    uint64_t position = 0;
    uint64_t length = 0;
  };

  const std::string currentDirectory_;
  const std::string nameSuffix_;
  mutable std::mutex mutex_;
  std::deque<int32_t> answers_;
  bool folderScripted_ = false;
  std::string folder_;
  std::vector<SeenBox> boxes_;
  size_t browses_ = 0;
  std::vector<std::string> refusedPrefixes_;
  int64_t freeSpace_ = -1;
  bool partialWrites_ = false;
  std::vector<std::string> created_;
  std::map<platform::Handle, FileState> files_;
  std::atomic<size_t> failedWrites_{0};
  RewriteFault rewriteFault_ = RewriteFault::kNone;
  std::atomic<size_t> headerRewrites_{0};
  std::atomic<bool> clockStopped_{false};
  std::atomic<uint32_t> clock_{0};
  platform::ScopedPlatformOverride override_;
};

}  // namespace ww::test
