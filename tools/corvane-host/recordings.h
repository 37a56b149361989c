// What a play run left on disk, and the verdict the host gives on it. The plug-in says nothing of where its
// files go, so the target folder is looked at before and after the run; each track that reached the plug-in
// is matched with the recording it made (by name first, the plug-in's names come from the published path,
// then by the format and the size its header states) and checked to hold every byte delivered. A track that
// is missing or short is put down to the plug-in's debug line or error box that came while it played, or
// that names its file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "host_paths.h"
#include "wav_input.h"

namespace corvane {

// The same folder, with or without a separator at its end.
bool SameFolder(const std::string& a, const std::string& b);

struct FolderSnapshot {
  std::string folder;  // empty: none taken
  std::vector<FolderEntry> entries;
  void Take(const std::string& where);
};

// Counts of the debug lines and dialogs seen when a track's last block had been taken.
struct TrackWindow {
  size_t debugLines = 0;
  size_t dialogs = 0;
};

// A dialog the plug-in showed; an empty caption stands for one that reports no failure (the warning, the
// folder browser).
struct ShownBox {
  std::string caption;
  std::string text;
};

struct TrackRecord {
  std::string path;       // the source, as this program opened it
  std::string published;  // the path the information block carried for it
  WavFormat format;
  uint64_t delivered = 0;
};

struct RunRecord {
  std::string folder;                   // where the plug-in recorded, in this program's form
  const FolderSnapshot* before = nullptr;  // the same folder before the run, when it was known then
  std::vector<std::string> debugLines;
  std::vector<ShownBox> dialogs;        // every dialog seen, in order
  std::vector<TrackWindow> windows;     // one per track that was played to its end
  std::vector<std::string> failedCalls;
  std::vector<TrackRecord> tracks;      // the tracks that reached the plug-in
};

// Prints each recording's path and size and the verdict (`out`), or what failed (`failures`). True when
// every track is on disk whole, no error box came up and no call failed.
bool PrintVerdict(const RunRecord& run, FILE* out, FILE* failures);

// The cause behind one of the plug-in's debug lines: in plain words where the system's code has them
// ("the folder cannot be written"), and the system's own reason ("Access is denied. (system error 5)").
struct Cause {
  std::string plain;   // empty: no plain words for it
  std::string reason;  // what the line says after the file it names
  std::string Text() const { return plain.empty() ? reason : plain + " (" + reason + ")"; }
};
Cause CauseOf(const std::string& debugLine);

}  // namespace corvane
