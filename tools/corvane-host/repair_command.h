// `corvane-host repair FILE...`: mends the header of a recording that its host never let finish.
//
// A recording is created with a provisional header whose RIFF and data sizes are 0 and gets its real sizes
// only when it is finalised, so a player that is killed in the middle of a file leaves its audio on disk
// behind a header that says "no audio". Repair restores the two sizes from the file's length. It touches
// only files that carry exactly the 46-byte header the plug-in writes ("RIFF", "WAVE", an 18-byte "fmt "
// chunk of format 1, "data" at offset 38), and only those two sizes: no byte of audio is moved, cut or
// dropped. The header is read from the file's bytes; nothing of the plug-in's own declarations is used.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace corvane {

inline constexpr uint32_t kRepairHeaderSize = 46;

// What the header and the length of one file call for.
struct RepairPlan {
  enum class Verdict {
    kRepair,          // ours, and the sizes differ from what the length gives: write riffSize and dataSize
    kAlreadyCorrect,  // ours, and both sizes already agree with the length
    kNotOurs,         // not the plug-in's header (or shorter than it): leave the file alone
  };
  Verdict verdict = Verdict::kNotOurs;
  std::string reason;  // for kNotOurs: which part of the header disagrees
  uint32_t oldRiffSize = 0;
  uint32_t oldDataSize = 0;
  uint32_t riffSize = 0;
  uint32_t dataSize = 0;
  uint16_t blockAlign = 0;   // as the header gives it
  uint64_t tailBytes = 0;    // bytes after the last whole frame (or past what a header can state), kept
};

// Pure: the verdict for a file of `fileLength` bytes starting with `header` (`headerLength` of its bytes,
// fewer than 46 when the file is that short). The data size is the audio after the header, cut down to a
// whole number of frames (block alignment; a block alignment of 0 counts frames of one byte) and to the
// largest size whose RIFF size still fits 32 bits; the RIFF size is then 38 more, the length the file
// would have up to its last whole frame, less 8.
RepairPlan PlanRepair(const uint8_t* header, uint32_t headerLength, uint64_t fileLength);

// What happened to one file.
struct RepairResult {
  enum class Outcome { kRepaired, kAlreadyCorrect, kNotOurs, kCannotOpen, kCannotWrite };
  Outcome outcome = Outcome::kCannotOpen;
  RepairPlan plan;
  std::string message;  // one line for the user, starting with the file's name
  int systemError = 0;  // kCannotOpen: the C library's reason, when it gave one
};

// Repairs one file in place: reads its header and length, and when the plan says so rewrites the RIFF size
// (offset 4) and the data size (offset 42). Every other byte is left as it was, and a file that is not
// ours is not opened for writing at all.
RepairResult RepairWaveFile(const std::string& path);

// The command: repairs each file, prints one line per file (to standard output, or to standard error for
// a file left untouched or failing), and returns 0 when every file ended with correct sizes, 1 when any
// was left untouched or could not be written, 2 when no file was named.
int RunRepair(const std::vector<std::string>& files);

}  // namespace corvane
