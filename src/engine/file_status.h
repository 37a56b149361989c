// What a file operation of the recording engine did: nothing wrong, or the step that failed, the file it
// concerned, the system's code for why and, where the system reported nothing, the engine's own reason. The
// writer thread acts on every one it is handed, and one reporter turns a failure into the debug line and,
// from the step and where in the stream's life it came, the box.
#pragma once

#include <cstdint>

namespace ww {

// The step of a file's life at which it failed, or the step of the run that writes them.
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
  kBlock,   // the writer got no transfer block of `blockBytes` bytes, so the run never began
  kThread,  // the writer's thread could not be started, so the run never began
};

// "name", "create", "size", "header", "seek", "write", "close", "lock", "cut" ("" for kNone, kNoFile, kBlock
// and kThread, whose lines say it in words).
const char* FileStepName(FileStep step);

struct [[nodiscard]] FileStatus {
  FileStep step = FileStep::kNone;
  // The file it concerned (for kName, the source the name was to be made from). Points into the file
  // layer's own record of it (for a stream's first name, the caller's source), which stays as it is until
  // that layer opens its next file.
  const char* path = "";
  // The system's error code, read at the failure; 0 when the system reported none and `reason` says what
  // was wrong instead.
  uint32_t systemCode = 0;
  const char* reason = "";
  // A file created and then found unusable could not be removed again: it lies there, holding no audio.
  bool leftBehind = false;
  // For kBlock: the size of the block asked for.
  uint32_t blockBytes = 0;

  bool ok() const { return step == FileStep::kNone; }
};

// Capacity of a formatted failure line: a path of the plug-in's longest, the system's text and the rest.
inline constexpr uint32_t kFailureLineCapacity = 2048 + 768;

// A failure of `step` that the system reported with `code`, for `path` ("" when it concerns no file); with
// code 0 the reason says that the system gave none.
FileStatus SystemFailure(FileStep step, const char* path, uint32_t code);

// The debug line for a failure, e.g. `WaveWriter: write failed for "D:\Rec\A.wav": There is not enough
// space on the disk. (system error 112)`. `systemText` is the system's own words for the code ("" when it has
// none). Cut to the capacity, always terminated.
void FormatFailureLine(const FileStatus& status, const char* systemText, char* line, uint32_t capacity);

// Writes that line, with the system's words for its code, to the platform's debug output.
void WriteFailureLine(const FileStatus& status);

}  // namespace ww
