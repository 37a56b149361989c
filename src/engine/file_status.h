// What a file operation of the recording engine did: nothing wrong, or the step that failed, the file it
// concerned, the system's code for why and, where the system reported nothing, the engine's own reason. The
// writer thread acts on every one it is handed, and one reporter turns a failure into the debug line and,
// where the plug-in shows one, the box.
#pragma once

#include <cstdint>

namespace ww {

// The step of a file's life at which it failed.
enum class FileStep {
  kNone,
  kName,    // no file name could be made (or remembered) for the stream
  kCreate,
  kSize,
  kHeader,
  kSeek,
  kWrite,
  kClose,
  kLock,    // the host's block could not be locked, so a delivery could not be read
  kCut,     // a part could not be cut back to whole frames after a write that stopped inside one
  kNoFile,  // the run ended with no file open to finish
};

// "name", "create", "size", "header", "seek", "write", "close", "lock", "cut" ("" for kNone and kNoFile,
// whose line says it in words).
const char* FileStepName(FileStep step);

// The box the user sees for a failure: none, or one of the plug-in's file-error boxes. The writing box comes
// once per stream, however much of it is lost.
enum class FileBox { kNone, kOpening, kClosing, kWriting };

struct [[nodiscard]] FileStatus {
  FileStep step = FileStep::kNone;
  // The file it concerned (for kName, the source the name was to be made from). Points into the file
  // layer's own record of it, which stays as it is until that layer opens its next file.
  const char* path = "";
  // The system's error code, read at the failure; 0 when the system reported none and `reason` says what
  // was wrong instead.
  uint32_t systemCode = 0;
  const char* reason = "";
  // A file created and then found unusable could not be removed again: it lies there, holding no audio.
  bool leftBehind = false;
  FileBox box = FileBox::kNone;

  bool ok() const { return step == FileStep::kNone; }
};

// Capacity of a formatted failure line: a path of the plug-in's longest, the system's text and the rest.
inline constexpr uint32_t kFailureLineCapacity = 2048 + 768;

// The debug line for a failure, e.g. `WaveWriter: write failed for "D:\Rec\A.wav": There is not enough
// space on the disk. (system error 112)`. `systemText` is the system's own words for the code ("" when it has
// none). Cut to the capacity, always terminated.
void FormatFailureLine(const FileStatus& status, const char* systemText, char* line, uint32_t capacity);

}  // namespace ww
