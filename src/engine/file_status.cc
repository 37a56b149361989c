/*
 * Turns a failed step of the recording engine into one line of debug output. A FileStatus carries
 * the step, the path and either a system code or the engine's own reason. WriteFailureLine asks
 * the platform for the code's text, has FormatFailureLine build the line in a stack buffer and
 * passes it to the debug output.
 */
#include "engine/file_status.h"

#include <cstdio>

#include "platform/platform.h"

namespace ww {

const char* FileStepName(FileStep step) {
  switch (step) {
    case FileStep::kName:
      return "name";
    case FileStep::kCreate:
      return "create";
    case FileStep::kSize:
      return "size";
    case FileStep::kHeader:
      return "header";
    case FileStep::kSeek:
      return "seek";
    case FileStep::kWrite:
      return "write";
    case FileStep::kClose:
      return "close";
    case FileStep::kLock:
      return "lock";
    case FileStep::kCut:
      return "cut";
    // With no default label, a compiler that checks enum switches can report a new step that is
    // not handled here.
    case FileStep::kNoFile:
    case FileStep::kBlock:
    case FileStep::kThread:
    case FileStep::kNone:
      break;
  }
  return "";
}

FileStatus SystemFailure(FileStep step, const char* path, uint32_t code) {
  FileStatus status;
  status.step = step;
  status.path = path;
  status.systemCode = code;
  // The reason is filled in only for code 0, because FormatFailureLine ignores it whenever there
  // is a code.
  status.reason = code == 0 ? "the system gave no reason" : "";
  return status;
}

void FormatFailureLine(const FileStatus& status, const char* systemText, char* line, uint32_t capacity) {
  if (capacity == 0) return;
  // Text from WriteFailureLine fits whole: at most 399 characters plus 26 for " (system error
  // 4294967295)" makes 425.
  char why[640];
  const unsigned long code = status.systemCode;
  if (code == 0) {
    std::snprintf(why, sizeof why, "%s", status.reason);
  } else if (systemText != nullptr && systemText[0] != '\0') {
    std::snprintf(why, sizeof why, "%s (system error %lu)", systemText, code);
  } else {
    std::snprintf(why, sizeof why, "system error %lu", code);
  }
  const char* const behind = status.leftBehind ? "; the empty file could not be removed" : "";
  if (status.step == FileStep::kNoFile) {
    std::snprintf(line, capacity, "WaveWriter: the recording ended with no file open to finish");
    return;
  }
  if (status.step == FileStep::kBlock) {
    std::snprintf(line, capacity, "WaveWriter: no transfer block of %lu bytes could be had: %s",
                  static_cast<unsigned long>(status.blockBytes), why);
    return;
  }
  if (status.step == FileStep::kThread) {
    std::snprintf(line, capacity, "WaveWriter: the writer thread could not be started: %s", why);
    return;
  }
  if (status.step == FileStep::kName) {
    // An empty reason drops the colon too, so the line ends at the quoted path.
    std::snprintf(line, capacity, "WaveWriter: no file name could be made from \"%s\"%s%s", status.path,
                  why[0] != '\0' ? ": " : "", why);
    return;
  }
  std::snprintf(line, capacity, "WaveWriter: %s failed for \"%s\": %s%s", FileStepName(status.step), status.path,
                why, behind);
}

void WriteFailureLine(const FileStatus& status) {
  platform::Platform& system = platform::Current();
  // Starts empty, so code 0, which skips the lookup, still hands over a terminated string.
  char text[400] = "";
  if (status.systemCode != 0) system.DescribeError(status.systemCode, text, sizeof text);
  char line[kFailureLineCapacity];
  FormatFailureLine(status, text, line, sizeof line);
  system.WriteDebugLine(line);
}

}  // namespace ww
