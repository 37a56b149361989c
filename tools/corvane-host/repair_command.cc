/*
 * Restores the RIFF and data sizes of recordings from the length of the file. RunRepair passes
 * each name to RepairWaveFile, which reads the header and length, lets PlanRepair decide without
 * touching the disk, and reopens the file for writing only if the plan asks for it. Describe then
 * turns the outcome and the plan into the line shown to the user. The plan has to be made before
 * anything is written, since it also records the old sizes for that line.
 */
#include "repair_command.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "engine/wav_header.h"
#include "hostlib/little_endian.h"

namespace corvane {
namespace {

using host::ReadLe16;
using host::ReadLe32;
using host::WriteLe32;

// Layout of the header the plug-in writes, little-endian.
constexpr uint32_t kRiffSizeOffset = 4;
constexpr uint32_t kFormatChunkSizeOffset = 16;
constexpr uint32_t kFormatTagOffset = 20;
constexpr uint32_t kBlockAlignOffset = 32;
// The 18 bytes of format data run from offset 20 up to 38, so their last two, the count of extra
// bytes, are at 36 and the data chunk follows directly at 38.
constexpr uint32_t kExtraSizeOffset = 36;
constexpr uint32_t kDataIdOffset = 38;
constexpr uint32_t kDataSizeOffset = 42;
static_assert(kRepairHeaderSize == ww::kWavHeaderSize, "repair mends the header the plug-in writes");
// The largest data chunk whose RIFF size still fits 32 bits.
constexpr uint64_t kMostDataBytes = 0xFFFFFFFFull - ww::RiffSize(0);

// Reads four bytes without a length check; NotOursReason tests the length before its first call.
bool HasTag(const uint8_t* header, uint32_t offset, const char* tag) {
  return std::memcmp(header + offset, tag, 4) == 0;
}

// Returns the first mismatch, or an empty string when the header fits, which PlanRepair takes as
// leave to go on. The length test must stay first, because the others read at fixed offsets up to
// the end of the header.
std::string NotOursReason(const uint8_t* header, uint32_t headerLength) {
  if (headerLength < kRepairHeaderSize) return "shorter than the 46-byte header";
  if (!HasTag(header, 0, "RIFF")) return "no \"RIFF\" at offset 0";
  if (!HasTag(header, 8, "WAVE")) return "not of form \"WAVE\"";
  if (!HasTag(header, 12, "fmt ")) return "no \"fmt \" chunk at offset 12";
  if (ReadLe32(header + kFormatChunkSizeOffset) != 18) return "its \"fmt \" chunk is not 18 bytes";
  if (ReadLe16(header + kFormatTagOffset) != 1) return "not PCM (format tag is not 1)";
  if (ReadLe16(header + kExtraSizeOffset) != 0) return "its format carries extra bytes";
  if (!HasTag(header, kDataIdOffset, "data")) return "no \"data\" chunk at offset 38";
  return "";
}

std::string Describe(const std::string& path, const RepairResult& result) {
  const RepairPlan& plan = result.plan;
  char line[512];
  switch (result.outcome) {
    case RepairResult::Outcome::kRepaired:
    case RepairResult::Outcome::kAlreadyCorrect: {
      const uint32_t align = plan.blockAlign != 0 ? plan.blockAlign : 1;
      if (result.outcome == RepairResult::Outcome::kRepaired) {
        std::snprintf(line, sizeof line,
                      "repaired: %lu audio bytes (%lu frames of %u byte%s); RIFF size %lu -> %lu, data size %lu -> %lu",
                      static_cast<unsigned long>(plan.dataSize), static_cast<unsigned long>(plan.dataSize / align),
                      static_cast<unsigned>(align), align == 1 ? "" : "s", static_cast<unsigned long>(plan.oldRiffSize),
                      static_cast<unsigned long>(plan.riffSize), static_cast<unsigned long>(plan.oldDataSize),
                      static_cast<unsigned long>(plan.dataSize));
      } else {
        std::snprintf(line, sizeof line, "already correct (%lu audio bytes): nothing changed",
                      static_cast<unsigned long>(plan.dataSize));
      }
      // The path is joined as a string, so a long one is not cut by the fixed buffer. The buffer's
      // text is copied here before the tail note reuses it.
      std::string text = path + ": " + line;
      if (plan.tailBytes != 0) {
        std::snprintf(line, sizeof line, "; the last %llu bytes are not a whole frame and stay outside the data",
                      static_cast<unsigned long long>(plan.tailBytes));
        text += line;
      }
      return text;
    }
    case RepairResult::Outcome::kNotOurs:
      return path + ": left untouched: not a recording of the WAV writer (" + plan.reason + ")";
    case RepairResult::Outcome::kCannotOpen:
      return path + ": left untouched: cannot be opened or read" +
             (result.systemError != 0 ? std::string(": ") + std::strerror(result.systemError) : std::string());
    case RepairResult::Outcome::kCannotWrite:
      return path + ": NOT repaired: the header could not be written";
  }
  return path;
}

}  // namespace

RepairPlan PlanRepair(const uint8_t* header, uint32_t headerLength, uint64_t fileLength) {
  RepairPlan plan;
  // Bytes beyond the file's end are not counted as header. It also means that a header accepted
  // below proves the file has at least 46 bytes, so the subtraction for the audio cannot wrap.
  if (fileLength < headerLength) headerLength = static_cast<uint32_t>(fileLength);
  plan.reason = NotOursReason(header, headerLength);
  // The verdict is still kNotOurs from the plan's initial value.
  if (!plan.reason.empty()) return plan;

  plan.oldRiffSize = ReadLe32(header + kRiffSizeOffset);
  plan.oldDataSize = ReadLe32(header + kDataSizeOffset);
  plan.blockAlign = ReadLe16(header + kBlockAlignOffset);
  const uint64_t frame = plan.blockAlign != 0 ? plan.blockAlign : 1;
  const uint64_t audio = fileLength - kRepairHeaderSize;
  const uint64_t stateable = audio < kMostDataBytes ? audio : kMostDataBytes;
  // Rounds down to whole frames. A file of 1049 bytes with 4-byte frames has 1003 bytes of audio:
  // the data size becomes 1000, the RIFF size 1038, and 3 bytes are left as the tail. Since the
  // cap was applied first, rounding cannot push the size over it again.
  const uint64_t data = stateable / frame * frame;
  plan.dataSize = static_cast<uint32_t>(data);
  // By the rule the plug-in states its own files with.
  plan.riffSize = ww::RiffSize(static_cast<uint32_t>(data));
  plan.tailBytes = audio - data;
  // Both sizes must agree. If only one was written before a failure, the next run still plans a
  // repair.
  plan.verdict = plan.oldRiffSize == plan.riffSize && plan.oldDataSize == plan.dataSize
                     ? RepairPlan::Verdict::kAlreadyCorrect
                     : RepairPlan::Verdict::kRepair;
  return plan;
}

RepairResult RepairWaveFile(const std::string& path) {
  RepairResult result;
  uint8_t header[kRepairHeaderSize] = {};
  uint64_t length = 0;
  uint32_t headerLength = 0;
  {
    // Cleared because opening a stream need not set it; an older error would otherwise be reported
    // as the reason.
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      result.systemError = errno;
      result.outcome = RepairResult::Outcome::kCannotOpen;
      result.message = Describe(path, result);
      return result;
    }
    in.seekg(0, std::ios::end);
    const std::streamoff end = in.tellg();
    in.seekg(0, std::ios::beg);
    if (end < 0 || !in) {
      result.outcome = RepairResult::Outcome::kCannotOpen;
      result.message = Describe(path, result);
      return result;
    }
    length = static_cast<uint64_t>(end);
    in.read(reinterpret_cast<char*>(header), kRepairHeaderSize);
    // A file shorter than the header puts the stream in a failed state, but the count still tells
    // how much arrived. An empty file passes the next test, with both lengths 0, and is later
    // turned down as too short.
    headerLength = static_cast<uint32_t>(in.gcount());
    // A folder opens but cannot be read.
    if (headerLength == 0 && length != 0) {
      result.outcome = RepairResult::Outcome::kCannotOpen;
      result.message = Describe(path, result);
      return result;
    }
  }
  // The reading stream is closed by now, so the file is not held open twice when it is reopened
  // for update.
  result.plan = PlanRepair(header, headerLength, length);
  switch (result.plan.verdict) {
    case RepairPlan::Verdict::kNotOurs:
      result.outcome = RepairResult::Outcome::kNotOurs;
      break;
    case RepairPlan::Verdict::kAlreadyCorrect:
      result.outcome = RepairResult::Outcome::kAlreadyCorrect;
      break;
    case RepairPlan::Verdict::kRepair: {
      // Opened for update: nothing is truncated, only the eight size bytes are overwritten.
      std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
      uint8_t size[4];
      bool ok = static_cast<bool>(out);
      WriteLe32(size, result.plan.riffSize);
      if (ok) ok = static_cast<bool>(out.seekp(kRiffSizeOffset).write(reinterpret_cast<const char*>(size), 4));
      WriteLe32(size, result.plan.dataSize);
      if (ok) ok = static_cast<bool>(out.seekp(kDataSizeOffset).write(reinterpret_cast<const char*>(size), 4));
      // Writes may sit in the stream's buffer until now, so a full or failing disk can show only
      // here or on closing. Success is therefore decided after both.
      if (ok) ok = static_cast<bool>(out.flush());
      out.close();
      ok = ok && !out.fail();
      result.outcome = ok ? RepairResult::Outcome::kRepaired : RepairResult::Outcome::kCannotWrite;
      break;
    }
  }
  result.message = Describe(path, result);
  return result;
}

int RunRepair(const std::vector<std::string>& files) {
  if (files.empty()) {
    std::fputs("corvane-host: repair needs at least one FILE\n", stderr);
    return 2;
  }
  // A file that fails does not stop the rest, and no later success resets the status.
  int status = 0;
  for (const std::string& file : files) {
    const RepairResult result = RepairWaveFile(file);
    // A file that needed nothing counts as success, so running the command again over repaired
    // files returns 0.
    const bool fine = result.outcome == RepairResult::Outcome::kRepaired ||
                      result.outcome == RepairResult::Outcome::kAlreadyCorrect;
    std::fprintf(fine ? stdout : stderr, "%s\n", result.message.c_str());
    if (!fine) status = 1;
  }
  return status;
}

}  // namespace corvane
